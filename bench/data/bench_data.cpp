// The runtime's SHA-1 against OpenSSL's, the decompression streams against
// zlib's inflate and the LZMA SDK's decoder called directly, on the same data
// in one run, the sides interleaved in rounds (min and median of each; a ratio
// above 1 means the runtime is faster).
//
// OpenSSL picks its fastest path for the processor; set OPENSSL_armcap=0x1
// (NEON only) or OPENSSL_ia32cap=:~0x20000000 (no SHA instructions) to
// measure against its other paths.
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include ZAV_LZMA_DEC_H
#include "data/zavCompression.h"
#include "data/zavCrypto.h"
#include "support/zavBenchRounds.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Ends the whole run, so a decoder that gave a wrong result never gets a time in the report.
void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Keeps a result alive so the work that made it is not optimised away.
template <class T>
void Keep(const T& value) {
    // The empty assembly takes the address and claims to touch memory, so the compiler must really
    // have stored the value by this point.
    asm volatile("" : : "r"(&value) : "memory");
}

Bytes Load(const char* name) {
    Bytes b;
    std::string path = std::string(ZAV_DATA_BENCH_INPUT) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "missing %s\n", path.c_str());
        std::exit(1);
    }
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) b.insert(b.end(), chunk, chunk + n);
    std::fclose(f);
    return b;
}

// Loaded on first use and then shared. Its size is the length each decoder must produce.
const Bytes& Plain() {
    static Bytes b = Load("bench.bin");
    return b;
}

// ---- SHA-1 on 16 MiB --------------------------------------------------------

const Bytes& Sha1Input() {
    // Repeats the plain data until there are at least 16 MiB, then cuts to exactly that: a 5 MiB
    // file is appended four times and 20 MiB trimmed to 16. The size is a multiple of 64, so it
    // divides into whole SHA-1 blocks.
    static Bytes b = [] {
        Bytes out;
        while (out.size() < (16u << 20)) out.insert(out.end(), Plain().begin(), Plain().end());
        out.resize(16u << 20);
        return out;
    }();
    return b;
}

void Sha1_Runtime() {
    const Bytes& in = Sha1Input();
    uint8_t digest[20];
    {
        zavSHA1* ctx = zavCryptoSha1Init();
        // The loader feeds its reads in pieces of at most 32 KiB.
        for (size_t off = 0; off < in.size(); off += 32768)
            zavCryptoSha1Update(ctx, in.data() + off, (int32_t)std::min<size_t>(32768, in.size() - off));
        zavCryptoSha1Final(ctx, digest);
        Keep(digest);
    }
}

// The C rounds alone, whatever the runtime chose.
void Sha1_RuntimeRounds() {
    const Bytes& in = Sha1Input();
    // SHA-1's standard starting state, set here because the block function is called without a
    // context.
    uint32_t state[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    // 262144 blocks in one call. No padding block is added, so state is not the finished digest;
    // one block fewer makes no visible difference to the time.
    zavCryptoSha1BlocksRounds_internal(state, in.data(), in.size() / 64);
    Keep(state);
}

void Sha1_OpenSSL() {
    const Bytes& in = Sha1Input();
    uint8_t digest[20];
    unsigned int n;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    {
        EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
        // The same piece size as the runtime's side, so both pay for the same number of update
        // calls.
        for (size_t off = 0; off < in.size(); off += 32768)
            EVP_DigestUpdate(ctx, in.data() + off, std::min<size_t>(32768, in.size() - off));
        EVP_DigestFinal_ex(ctx, digest, &n);
        Keep(digest);
    }
    EVP_MD_CTX_free(ctx);
}

// ---- Deflate ------------------------------------------------------------------

struct MemorySource {
    const Bytes* data;
    size_t pos;
};

// The stream's read callback. It copies what was asked for or what is left, whichever is less:
// with 100 bytes left, a request for 4096 gets 100 and the next gets 0, which marks the end of the
// input.
int32_t ReadMemory(void* request, void* userData) {
    auto* r = static_cast<zavCompressionReadRequest*>(request);
    auto* s = static_cast<MemorySource*>(userData);
    size_t n = std::min<size_t>((size_t)r->size, s->data->size() - s->pos);
    std::memcpy(r->buffer, s->data->data() + s->pos, n);
    s->pos += n;
    return (int32_t)n;
}

// Reads a whole stream in 64 KiB pieces, as an application reading a file would.
void StreamDecode(const Bytes& in, int32_t algorithm) {
    // Each read asks for a full 64 KiB, even when only the tail or nothing is left. The extra room
    // keeps a read that starts at the very end of the data inside the buffer.
    Bytes out(Plain().size() + 65536);
    {
        MemorySource src = {&in, 0};
        int32_t h = zavCompressionDecompInit(algorithm, ReadMemory, &src);
        size_t total = 0;
        for (;;) {
            // Holds the wanted size going in and the size produced coming out, so it is set again
            // for each read. For 150000 bytes the reads give 65536, 65536 and 18928; the short one
            // ends the loop.
            uint32_t got = 65536;
            if (zavCompressionDecompRead(h, out.data() + total, &got) != 0) break;
            total += got;
            if (got < 65536) break;
        }
        zavCompressionDecompFinal(h);
        // A read error also just leaves the loop, and is caught here when it cut the output short.
        // The length is compared, not the contents.
        if (total != Plain().size()) Fail("wrong length");
    }
}

void Inflate_Stream() {
    // Static, so the file is read on the first call only and later samples do not touch it.
    static Bytes in = Load("bench.zz");
    StreamDecode(in, ZAV_COMPRESSION_ALG_ZLIB);
}

void Inflate_Zlib() {
    static Bytes in = Load("bench.zz");
    Bytes out(Plain().size() + 65536);
    {
        z_stream z;
        // Zeroed allocator fields make zlib use its own default allocator.
        std::memset(&z, 0, sizeof(z));
        inflateInit(&z);
        z.next_in = in.data();
        z.avail_in = (uInt)in.size();
        z.next_out = out.data();
        z.avail_out = (uInt)out.size();
        // All the input and enough output room are given, so a single call must reach
        // Z_STREAM_END; any other result counts as a failure.
        int ret = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        if (ret != Z_STREAM_END || z.total_out != Plain().size()) Fail("inflate failed");
    }
}

// zlib streaming out the same 64 KiB pieces, with all the input at hand.
void Inflate_ZlibPieces() {
    static Bytes in = Load("bench.zz");
    Bytes out(Plain().size() + 65536);
    {
        z_stream z;
        std::memset(&z, 0, sizeof(z));
        inflateInit(&z);
        z.next_in = in.data();
        z.avail_in = (uInt)in.size();
        int ret = Z_OK;
        // total_out is both the count so far and the place for the next piece. The loop goes on
        // while zlib reports Z_OK; the end of the stream and an error both leave it, and the check
        // after inflateEnd tells them apart.
        while (ret == Z_OK) {
            z.next_out = out.data() + z.total_out;
            z.avail_out = 65536;
            ret = inflate(&z, Z_NO_FLUSH);
        }
        inflateEnd(&z);
        if (ret != Z_STREAM_END || z.total_out != Plain().size()) Fail("inflate failed");
    }
}

// ---- LZMA -------------------------------------------------------------------------

void Lzma_Stream() {
    static Bytes in = Load("bench.lzma");
    StreamDecode(in, ZAV_COMPRESSION_ALG_LZMA);
}

// The SDK passes the allocator object as the first argument; malloc and free need nothing from it.
void* SysAlloc(void*, size_t size) { return std::malloc(size); }
void SysFree(void*, void* p) { std::free(p); }

void Lzma_SdkDirect() {
    static Bytes in = Load("bench.lzma");
    ISzAlloc alloc = {SysAlloc, SysFree};
    Bytes out(Plain().size() + 65536);
    {
        CLzmaDec dec;
        LzmaDec_Construct(&dec);
        // The decoder's properties are the first five bytes of the file. An eight-byte size field
        // follows, so the compressed data starts at offset 13.
        LzmaDec_Allocate(&dec, in.data(), LZMA_PROPS_SIZE, &alloc);
        LzmaDec_Init(&dec);
        SizeT outLen = out.size(), inLen = in.size() - 13;
        ELzmaStatus status;
        // Both lengths go in as the space or bytes available and come back as the amounts used.
        // The buffer is larger than the data, so decoding may stop before it is full, and outLen
        // is then checked against the plain size.
        SRes res = LzmaDec_DecodeToBuf(&dec, out.data(), &outLen, in.data() + 13, &inLen, LZMA_FINISH_ANY, &status);
        LzmaDec_Free(&dec, &alloc);
        if (res != SZ_OK || outLen != Plain().size()) Fail("LzmaDec failed");
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    // Calling Plain here loads the file before the first round. sha must agree with the size
    // Sha1Input cuts to, as it is only printed.
    const double mib = (double)Plain().size() / (1 << 20), sha = 16.0;
    using zavbench::Report;
    using zavbench::Rounds;
    Report("SHA-1 of 16 MiB in 32 KiB pieces (ms)",
           Rounds({{"runtime (block function as chosen)", Sha1_Runtime},
                   {"runtime C rounds", Sha1_RuntimeRounds},
                   {"OpenSSL EVP, its path for this processor", Sha1_OpenSSL}},
                  rounds),
           1000, "ms");
    std::printf("  (the runtime uses %s here; %.0f MiB per sample)\n",
                zavCryptoSha1UsesLibcrypto_internal() ? "libcrypto's block function" : "its C rounds", sha);
    Report("inflate (ms)", Rounds({{"runtime stream, 64 KiB reads", Inflate_Stream},
                                   {"zlib inflate in one call", Inflate_Zlib},
                                   {"zlib inflate, 64 KiB pieces", Inflate_ZlibPieces}},
                                  rounds),
           1000, "ms");
    Report("LZMA (ms)", Rounds({{"runtime stream, 64 KiB reads", Lzma_Stream},
                                {"LzmaDec_DecodeToBuf in one call", Lzma_SdkDirect}},
                               rounds),
           1000, "ms");
    std::printf("(decompressed size %.1f MiB)\n", mib);
    return 0;
}
