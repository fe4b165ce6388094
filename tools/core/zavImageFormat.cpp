/*
 * Supplies the format-level operations for zav images: export lookup, version words, compression,
 * digests and signatures, and whole-file input and output. The only state kept between calls is a
 * pair of lookup maps, built on first use from the export list in the loader's header. A digest
 * from Sha1 goes into SignDigest when signing and into VerifyDigest when checking.
 * DetectCompression judges data by its leading bytes alone, so Compress has to write headers that
 * it recognises. A signature that does not match is an ordinary result of VerifyDigest and leaves
 * *err untouched.
 */
#include "zavImageFormat.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

extern "C" {
#include "LzmaDec.h"
#include "LzmaEnc.h"
}

namespace zavtool {

// Starts at 5381, then multiplies by 33 and adds each character, modulo 2^32: "a" gives 5381 * 33
// + 97 = 177670. Characters are widened as signed bytes, so 0xFF adds -1 whether or not plain char
// is signed on the host.
uint32_t NameHash(const std::string& name) {
  uint32_t h = 5381;
  for (char c : name) h = h * 33 + uint32_t(int32_t(int8_t(c)));
  return h;
}

namespace {
// The included list expands to one row per export; this definition of the macro keeps the index,
// the name as a string and the attribute, and drops the rest.
const ExportInfo kExports[] = {
#define ZAV_EXPORT(index, name, attribute, words, result, args) {index, #name, attribute},
#include "loader/zavExportList.h"
#undef ZAV_EXPORT
};
constexpr int kExportCount = int(sizeof kExports / sizeof kExports[0]);
static_assert(kExportCount == ZAV_EXPORT_COUNT, "export list count");

const std::unordered_map<std::string, int>& ByName() {
  // Built once, on the first call, and not freed, so references into the map stay valid until the
  // process ends.
  static const auto* m = [] {
    auto* r = new std::unordered_map<std::string, int>;
    for (int i = 0; i < kExportCount; ++i) (*r)[kExports[i].name] = i;
    return r;
  }();
  return *m;
}
const std::unordered_map<uint32_t, int>& ByHash() {
  static const auto* m = [] {
    auto* r = new std::unordered_map<uint32_t, int>;
    // Were two names to hash alike, the later one in the list would take the entry.
    for (int i = 0; i < kExportCount; ++i) (*r)[NameHash(kExports[i].name)] = i;
    return r;
  }();
  return *m;
}
}  // namespace

int ExportCount() { return kExportCount; }
// The caller keeps index between 0 and ExportCount() - 1; there is no check here.
const ExportInfo& ExportAt(int index) { return kExports[index]; }
const ExportInfo* FindExport(const std::string& name) {
  auto it = ByName().find(name);
  return it == ByName().end() ? nullptr : &kExports[it->second];
}
const ExportInfo* FindExportByHash(uint32_t hash) {
  auto it = ByHash().find(hash);
  return it == ByHash().end() ? nullptr : &kExports[it->second];
}

// Bits 16 to 23 choose the form. When they are nonzero the word holds major, minor and revision
// bytes: 0x00042201 is 4.34.1. When they are zero it is an early version with the major number
// from bit 12 up: 0x1005 is 1.5.
Version DecodeVersion(uint32_t w) {
  Version v;
  if ((w >> 16) & 0xFF) {
    v.major = int((w >> 16) & 0xFF);
    v.minor = int((w >> 8) & 0xFF);
    v.revision = int(w & 0xFF);
  } else {
    v.early = true;
    v.major = int(w >> 12);
    v.minor = int(w & 0xFF);
    // The major number here includes the top byte of the word, so stray bits up there make the
    // version unacceptable.
    v.accepted = (w >> 12) == 1 && v.minor <= 5;
  }
  return v;
}

// Each part is cut to 8 bits. A major of 0 gives a word that DecodeVersion reads as the early
// form.
uint32_t EncodeVersion(int major, int minor, int revision) {
  return uint32_t(major & 0xFF) << 16 | uint32_t(minor & 0xFF) << 8 | uint32_t(revision & 0xFF);
}

// Compares the numbers part by part, so 4.9 comes before 4.10.
bool HasExtendedHeader(const Version& v) {
  return v.major > 4 || (v.major == 4 && v.minor >= 10);
}

const char* CompressionName(Compression c) {
  switch (c) {
    case Compression::None: return "none";
    case Compression::Zlib: return "zlib";
    case Compression::Gzip: return "gzip";
    case Compression::Lzma: return "lzma";
  }
  return "?";
}

bool ParseCompression(const std::string& s, Compression* out) {
  for (Compression c : {Compression::None, Compression::Zlib, Compression::Gzip, Compression::Lzma})
    if (s == CompressionName(c)) {
      *out = c;
      return true;
    }
  return false;
}

bool LooksLikeLzmaAlone(const uint8_t* p, size_t n) {
  // The header is 13 bytes: 5 of properties and 8 of size. The test below needs the upper half of
  // the size to be zero, so only sizes under 4 GiB pass.
  if (n < 13) return false;
  return p[0] <= 225 && Rd32(p + 1) <= 0x900000u && Rd32(p + 9) == 0;
}

Compression DetectCompression(const uint8_t* p, size_t n) {
  if (n < 2) return Compression::None;
  if (p[0] == 0x1F && p[1] == 0x8B) return Compression::Gzip;
  // Deflate method, window of at most 32 KiB, no preset dictionary, and the two bytes as a
  // big-endian number divisible by 31: 0x78 0x9C is 30876 = 31 * 996. This goes before the LZMA
  // test, whose looser rule also admits a first byte of 0x78.
  if ((p[0] & 0x0F) == 8 && (p[0] >> 4) <= 7 && !(p[1] & 0x20) && (p[0] * 256u + p[1]) % 31 == 0)
    return Compression::Zlib;
  if (LooksLikeLzmaAlone(p, n)) return Compression::Lzma;
  return Compression::None;
}

namespace {
void* LzAlloc(void*, size_t size) { return malloc(size); }
void LzFree(void*, void* p) { free(p); }
ISzAlloc g_lzAlloc = {LzAlloc, LzFree};

bool Deflate(const Bytes& in, int windowBits, Bytes* out, std::string* err) {
  z_stream z;
  memset(&z, 0, sizeof z);
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    *err = "deflate set-up failed";
    return false;
  }
  // deflateBound gives the worst case, so a single call with Z_FINISH can write everything.
  out->resize(deflateBound(&z, uLong(in.size())) + 64);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out->data();
  z.avail_out = uInt(out->size());
  int rc = deflate(&z, Z_FINISH);
  out->resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) {
    *err = "deflate failed";
    return false;
  }
  return true;
}
}  // namespace

bool Compress(Compression c, const Bytes& in, Bytes* out, std::string* err) {
  switch (c) {
    case Compression::None:
      *out = in;
      return true;
    case Compression::Zlib: return Deflate(in, 15, out, err);
    // Adding 16 to the window bits makes zlib write a gzip header and trailer.
    case Compression::Gzip: return Deflate(in, 15 + 16, out, err);
    case Compression::Lzma: {
      CLzmaEncProps props;
      LzmaEncProps_Init(&props);
      props.level = 7;
      // The runtime only recognises LZMA data whose dictionary is at most 9 MiB.
      props.dictSize = 1u << 20;
      // With the end marker the runtime's decoder, which does not stop at
      // the size in the header, ends exactly at the end of the image.
      props.writeEndMark = 1;
      LzmaEncProps_Normalize(&props);
      // Leaves room for data that grow when encoded: 1000 bytes get 1000 + 500 + 4096 = 5596.
      SizeT destLen = in.size() + in.size() / 2 + 4096;
      Bytes buf(13 + destLen);
      SizeT propsSize = LZMA_PROPS_SIZE;
      // The data go in after the 13 header bytes, while the encoder puts the 5 properties bytes
      // straight at the front. destLen comes back as the length really written.
      SRes rc = LzmaEncode(buf.data() + 13, &destLen, in.data(), in.size(), &props, buf.data(),
                           &propsSize, 1, nullptr, &g_lzAlloc, &g_lzAlloc);
      if (rc != SZ_OK || propsSize != LZMA_PROPS_SIZE) {
        *err = "LZMA encoding failed";
        return false;
      }
      // The true size, so that the runtime's detection accepts the header.
      uint64_t size = in.size();
      // Low byte first, into bytes 5 to 12; a size under 4 GiB leaves 9 to 12 zero, as detection
      // requires.
      for (int i = 0; i < 8; ++i) buf[5 + i] = uint8_t(size >> (8 * i));
      buf.resize(13 + destLen);
      if (!LooksLikeLzmaAlone(buf.data(), buf.size())) {
        *err = "LZMA header would not be recognised";
        return false;
      }
      *out = std::move(buf);
      return true;
    }
  }
  return false;
}

namespace {
// Size of the gzip header at the start of `in` as the runtime's stream skips
// it (method 8, no reserved flag bits); false when the data do not start with
// one. Fields that run past the data end the header at the end of the data.
bool GzipHeaderSize(const Bytes& in, size_t* size) {
  const size_t n = in.size();
  if (n < 10 || in[0] != 0x1F || in[1] != 0x8B || in[2] != 8 || (in[3] & 0xE0)) return false;
  const uint8_t flags = in[3];
  size_t p = 10;
  if (flags & 4) {
    // The extra field starts with its own 2-byte length, low byte first: a length of 5 skips 7
    // bytes.
    size_t extra = p + 2 <= n ? size_t(in[p] | in[p + 1] << 8) : 0;
    p = std::min(n, p + 2 + extra);
  }
  // File name, then comment, in the order they are stored, each ending in a zero byte.
  for (uint8_t flag : {uint8_t(8), uint8_t(0x10)})
    if (flags & flag) {
      while (p < n && in[p]) ++p;
      p = std::min(n, p + 1);
    }
  if (flags & 2) p = std::min(n, p + 2);
  *size = p;
  return true;
}
}  // namespace

// The limit bounds the output, so a small file cannot expand without end. After a failure *out may
// hold the part decoded so far.
bool Decompress(Compression c, const Bytes& in, size_t limit, Bytes* out, std::string* err) {
  out->clear();
  if (c == Compression::None) {
    if (in.size() > limit) {
      *err = "file too large";
      return false;
    }
    *out = in;
    return true;
  }
  if (c == Compression::Zlib || c == Compression::Gzip) {
    // The runtime skips a gzip header itself, inflates the raw data after it
    // and then checks the member's trailer (CRC-32 and length); data that
    // only start like gzip go to the zlib format from their first byte.
    size_t start = 0;
    int windowBits = 15;
    const bool member = c == Compression::Gzip && GzipHeaderSize(in, &start);
    // Negative window bits select raw deflate, with neither header nor trailer, so the trailer is
    // left for the check below.
    if (member) windowBits = -15;
    z_stream z;
    memset(&z, 0, sizeof z);
    if (inflateInit2(&z, windowBits) != Z_OK) {
      *err = "inflate set-up failed";
      return false;
    }
    z.next_in = const_cast<Bytef*>(in.data() + start);
    z.avail_in = uInt(in.size() - start);
    uint8_t chunk[16384];
    int rc;
    do {
      z.next_out = chunk;
      z.avail_out = sizeof chunk;
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) break;
      size_t got = sizeof chunk - z.avail_out;
      // Checked before appending, so *out never grows past the limit.
      if (out->size() + got > limit) {
        inflateEnd(&z);
        *err = "decompressed data too large";
        return false;
      }
      out->insert(out->end(), chunk, chunk + got);
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    // The first byte the decoder did not consume: with 100 bytes in and 8 left over, the trailer
    // starts at 92. This must be worked out before the trailer is read.
    const size_t trailerAt = in.size() - z.avail_in;
    inflateEnd(&z);
    // Z_OK means the input ended before the stream did; the data inflated so far are kept, and the
    // trailer check below is skipped.
    if (rc != Z_STREAM_END && rc != Z_OK) {
      *err = std::string("corrupt ") + CompressionName(c) + " data";
      return false;
    }
    if (member && rc == Z_STREAM_END) {
      const uint32_t crc = uint32_t(crc32(crc32(0, Z_NULL, 0), out->data(), uInt(out->size())));
      if (in.size() - trailerAt < 8 || Rd32(in.data() + trailerAt) != crc ||
          Rd32(in.data() + trailerAt + 4) != uint32_t(out->size())) {
        *err = "gzip trailer missing or not matching the data";
        return false;
      }
    }
    return true;
  }
  // LZMA "alone": 5 properties bytes, 8-byte size, data.
  if (in.size() < 13) {
    *err = "LZMA header too short";
    return false;
  }
  CLzmaDec dec;
  LzmaDec_Construct(&dec);
  if (LzmaDec_Allocate(&dec, in.data(), LZMA_PROPS_SIZE, &g_lzAlloc) != SZ_OK) {
    *err = "bad LZMA properties";
    return false;
  }
  LzmaDec_Init(&dec);
  size_t pos = 13;
  uint8_t chunk[16384];
  bool ok = true;
  for (;;) {
    // Both values go in as the space and input available and come back as the amounts produced and
    // consumed, so they are set again in each round.
    SizeT outLen = sizeof chunk, inLen = in.size() - pos;
    ELzmaStatus status;
    SRes rc = LzmaDec_DecodeToBuf(&dec, chunk, &outLen, in.data() + pos, &inLen, LZMA_FINISH_ANY,
                                  &status);
    pos += inLen;
    if (rc != SZ_OK) {
      *err = "corrupt LZMA data";
      ok = false;
      break;
    }
    if (out->size() + outLen > limit) {
      *err = "decompressed data too large";
      ok = false;
      break;
    }
    out->insert(out->end(), chunk, chunk + outLen);
    // Like the runtime, decode until the end marker or the end of the input;
    // the size in the header does not stop the decoder.
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) break;
    // No progress in either direction means the input is used up without an end marker; going on
    // would loop forever.
    if (outLen == 0 && inLen == 0) break;
  }
  LzmaDec_Free(&dec, &g_lzAlloc);
  return ok;
}

void Sha1(const uint8_t* data, size_t size, uint8_t out[20]) { SHA1(data, size, out); }

namespace {
std::string OpenSslError() {
  unsigned long e = ERR_get_error();
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}
// These deleters release the OpenSSL objects on each early return of the functions below.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

Pkey LoadKey(const std::string& path, bool isPrivate, std::string* err) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    *err = "cannot open key file " + path;
    return nullptr;
  }
  EVP_PKEY* k = isPrivate ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr)
                          : PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
  fclose(f);
  if (!k) {
    *err = "cannot read " + std::string(isPrivate ? "private" : "public") + " key " + path;
    return nullptr;
  }
  if (EVP_PKEY_base_id(k) != EVP_PKEY_RSA) {
    // The key is still a raw pointer here, so it has to be freed by hand; the return below passes
    // ownership to the caller.
    EVP_PKEY_free(k);
    *err = "key " + path + " is not an RSA key";
    return nullptr;
  }
  return Pkey(k);
}
}  // namespace

bool SignDigest(const std::string& keyPath, const uint8_t digest[20], Bytes* sig, std::string* err) {
  Pkey key = LoadKey(keyPath, true, err);
  if (!key) return false;
  Ctx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  size_t len = 0;
  // The last call has no output buffer and only asks for the largest signature length, which sizes
  // the buffer for the real one.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha1()) <= 0 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &len, digest, 20) <= 0) {
    *err = "signing set-up failed: " + OpenSslError();
    return false;
  }
  sig->resize(len);
  if (EVP_PKEY_sign(ctx.get(), sig->data(), &len, digest, 20) <= 0) {
    *err = "signing failed: " + OpenSslError();
    return false;
  }
  // The second call may set a smaller length than the first reported.
  sig->resize(len);
  return true;
}

SigCheck VerifyDigest(const std::string& keyPath, const uint8_t* sig, size_t sigSize,
                      const uint8_t digest[20], std::string* err) {
  Pkey key = LoadKey(keyPath, false, err);
  // NoKey also covers a failed set-up below, which keeps "could not check" apart from "checked and
  // wrong".
  if (!key) return SigCheck::NoKey;
  Ctx ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  if (!ctx || EVP_PKEY_verify_recover_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0) {
    *err = "verification set-up failed";
    return SigCheck::NoKey;
  }
  // The runtime's public-key decryption takes a signature of any length up
  // to the modulus size (a shorter one is the same number without its
  // leading zero bytes); a longer one cannot be decrypted.
  const size_t keySize = size_t(EVP_PKEY_get_size(key.get()));
  if (sigSize == 0 || sigSize > keySize) return SigCheck::Invalid;
  Bytes padded(keySize, 0);
  // Puts the signature at the end of the zeroed buffer: 127 bytes for a 128-byte key leave one
  // zero in front, the same number at full length.
  memcpy(padded.data() + keySize - sigSize, sig, sigSize);
  sig = padded.data();
  sigSize = keySize;
  Bytes msg(sigSize);
  size_t len = msg.size();
  if (EVP_PKEY_verify_recover(ctx.get(), msg.data(), &len, sig, sigSize) <= 0) {
    // Empties OpenSSL's error queue, so that a later OpenSslError() does not report this failure.
    ERR_clear_error();
    return SigCheck::Invalid;
  }
  // The recovered message ends with the digest; what signing put in front of it takes up the
  // earlier bytes.
  if (len < 20 || memcmp(msg.data() + len - 20, digest, 20) != 0) return SigCheck::Invalid;
  return SigCheck::Valid;
}

bool ReadFile(const std::string& path, Bytes* out, std::string* err) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    *err = "cannot open " + path;
    return false;
  }
  out->clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  // fread returns 0 both at the end of the file and on an error; only ferror tells them apart, and
  // it has to be asked before fclose.
  bool bad = ferror(f);
  fclose(f);
  if (bad) *err = "cannot read " + path;
  return !bad;
}

bool WriteFile(const std::string& path, const Bytes& data, std::string* err) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    *err = "cannot create " + path;
    return false;
  }
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  // Closing flushes buffered data and can fail too. fclose stands first so that it runs even when
  // fwrite has already failed.
  ok = (fclose(f) == 0) && ok;
  if (!ok) *err = "cannot write " + path;
  return ok;
}

}  // namespace zavtool
