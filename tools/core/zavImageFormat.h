// The application image format as the runtime's reader consumes it, shared by
// zavpack (writer) and zavinfo (reader). Host tool code: plain C++17.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zavtool {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kMagic = 0x5851565A;  // "ZVQX"
constexpr size_t kHeaderSize = 64;
constexpr uint32_t kNoSignature = 0xFFFFFFFFu;

// Header field offsets.
enum HeaderOffset : size_t {
  kOffMagic = 0,
  kOffVersion = 4,
  kOffArch = 10,
  kOffFpu = 11,
  kOffRelocSize = 16,
  kOffFileImageSize = 24,
  kOffMemorySize = 28,
  kOffSignatureSize = 36,
  kOffEntry = 40,
  kOffConfigOffset = 44,
  kOffConfigSize = 48,
  kOffLinkBase = 52,
  kOffExtraFlag = 56,
  kOffExtraSize = 60,
};

enum RelocSectionType : uint32_t {
  kSecSymbolNames = 0,
  kSecInternal = 1,
  kSecArmCall = 2,
  kSecThumbCall = 3,
  kSecData = 4,
};

constexpr size_t kSectionHeaderSize = 12;
constexpr size_t kSymbolNamesStart = 10;  // the name list overlaps the third word's upper half
constexpr size_t kImportEntrySize = 6;

inline uint32_t Rd32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Rd16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void Wr32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
inline void Wr16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Put32(Bytes& b, uint32_t v) {
  size_t n = b.size();
  b.resize(n + 4);
  Wr32(&b[n], v);
}
inline void Put16(Bytes& b, uint16_t v) {
  size_t n = b.size();
  b.resize(n + 2);
  Wr16(&b[n], v);
}

// djb2 over bytes taken as signed 8-bit values.
uint32_t NameHash(const std::string& name);

// The runtime's export table, from the one export list.
struct ExportInfo {
  int index;
  const char* name;
  uint8_t attribute;
};
int ExportCount();
const ExportInfo* FindExport(const std::string& name);  // null when not exported
const ExportInfo* FindExportByHash(uint32_t hash);
const ExportInfo& ExportAt(int index);

// Version word.
struct Version {
  bool early = false;  // early form (bits 16-23 zero)
  int major = 0, minor = 0, revision = 0;
  bool accepted = true;  // early forms other than 1.0-1.5 are refused
};
Version DecodeVersion(uint32_t word);
uint32_t EncodeVersion(int major, int minor, int revision);
inline uint32_t EncodeEarlyVersion(int minor) { return 0x1000u | uint32_t(minor & 0xFF); }
// The reader expects an extended header from 4.10 on.
bool HasExtendedHeader(const Version& v);

// Compression of whole files, recognised as the runtime's decompression
// stream does: gzip, zlib, LZMA "alone", else stored.
enum class Compression { None, Zlib, Gzip, Lzma };
const char* CompressionName(Compression c);
bool ParseCompression(const std::string& s, Compression* out);
Compression DetectCompression(const uint8_t* data, size_t size);
bool LooksLikeLzmaAlone(const uint8_t* data, size_t size);
bool Compress(Compression c, const Bytes& in, Bytes* out, std::string* err);
// Decompresses at most limit bytes; fails on corrupt data or a larger output.
bool Decompress(Compression c, const Bytes& in, size_t limit, Bytes* out, std::string* err);

// Crypto (OpenSSL).
void Sha1(const uint8_t* data, size_t size, uint8_t out[20]);
// PKCS#1 v1.5 signature over a SHA-1 digest with a private key file (PEM path).
bool SignDigest(const std::string& privateKeyPath, const uint8_t digest[20], Bytes* sig,
                std::string* err);
// Public-key decryption with block type 1 padding; true when the message's
// last 20 bytes equal the digest.
enum class SigCheck { Valid, Invalid, NoKey };
SigCheck VerifyDigest(const std::string& publicKeyPath, const uint8_t* sig, size_t sigSize,
                      const uint8_t digest[20], std::string* err);
bool ReadFile(const std::string& path, Bytes* out, std::string* err);
bool WriteFile(const std::string& path, const Bytes& data, std::string* err);

}  // namespace zavtool
