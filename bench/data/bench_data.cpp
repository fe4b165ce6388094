// The runtime's SHA-1 against OpenSSL's, the decompression streams against
// zlib's inflate and the LZMA SDK's decoder called directly, on the same data
// in one run. Each pair ends with a line "ratio runtime/peer = N" (throughput
// of the runtime over that of its peer: above 1 the runtime is faster).
#include <benchmark/benchmark.h>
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

namespace {

using Bytes = std::vector<uint8_t>;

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

const Bytes& Plain() {
    static Bytes b = Load("bench.bin");
    return b;
}

// ---- SHA-1 on 16 MiB --------------------------------------------------------

const Bytes& Sha1Input() {
    static Bytes b = [] {
        Bytes out;
        while (out.size() < (16u << 20)) out.insert(out.end(), Plain().begin(), Plain().end());
        out.resize(16u << 20);
        return out;
    }();
    return b;
}

void Sha1_Runtime(benchmark::State& state) {
    const Bytes& in = Sha1Input();
    uint8_t digest[20];
    for (auto _ : state) {
        zavSHA1* ctx = zavCryptoSha1Init();
        // The loader feeds its reads in pieces of at most 32 KiB.
        for (size_t off = 0; off < in.size(); off += 32768)
            zavCryptoSha1Update(ctx, in.data() + off, (int32_t)std::min<size_t>(32768, in.size() - off));
        zavCryptoSha1Final(ctx, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

void Sha1_OpenSSL(benchmark::State& state) {
    const Bytes& in = Sha1Input();
    uint8_t digest[20];
    unsigned int n;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
        for (size_t off = 0; off < in.size(); off += 32768)
            EVP_DigestUpdate(ctx, in.data() + off, std::min<size_t>(32768, in.size() - off));
        EVP_DigestFinal_ex(ctx, digest, &n);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

// ---- Deflate ------------------------------------------------------------------

struct MemorySource {
    const Bytes* data;
    size_t pos;
};

int32_t ReadMemory(void* request, void* userData) {
    auto* r = static_cast<zavCompressionReadRequest*>(request);
    auto* s = static_cast<MemorySource*>(userData);
    size_t n = std::min<size_t>((size_t)r->size, s->data->size() - s->pos);
    std::memcpy(r->buffer, s->data->data() + s->pos, n);
    s->pos += n;
    return (int32_t)n;
}

// Reads a whole stream in 64 KiB pieces, as an application reading a file would.
void StreamDecode(benchmark::State& state, const Bytes& in, int32_t algorithm) {
    Bytes out(Plain().size() + 65536);
    for (auto _ : state) {
        MemorySource src = {&in, 0};
        int32_t h = zavCompressionDecompInit(algorithm, ReadMemory, &src);
        size_t total = 0;
        for (;;) {
            uint32_t got = 65536;
            if (zavCompressionDecompRead(h, out.data() + total, &got) != 0) break;
            total += got;
            if (got < 65536) break;
        }
        zavCompressionDecompFinal(h);
        if (total != Plain().size()) state.SkipWithError("wrong length");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Plain().size());
}

void Inflate_Stream(benchmark::State& state) {
    static Bytes in = Load("bench.zz");
    StreamDecode(state, in, ZAV_COMPRESSION_ALG_ZLIB);
}

void Inflate_Zlib(benchmark::State& state) {
    static Bytes in = Load("bench.zz");
    Bytes out(Plain().size() + 65536);
    for (auto _ : state) {
        z_stream z;
        std::memset(&z, 0, sizeof(z));
        inflateInit(&z);
        z.next_in = in.data();
        z.avail_in = (uInt)in.size();
        z.next_out = out.data();
        z.avail_out = (uInt)out.size();
        int ret = inflate(&z, Z_FINISH);
        inflateEnd(&z);
        if (ret != Z_STREAM_END || z.total_out != Plain().size()) state.SkipWithError("inflate failed");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Plain().size());
}

// zlib streaming out the same 64 KiB pieces, with all the input at hand.
void Inflate_ZlibPieces(benchmark::State& state) {
    static Bytes in = Load("bench.zz");
    Bytes out(Plain().size() + 65536);
    for (auto _ : state) {
        z_stream z;
        std::memset(&z, 0, sizeof(z));
        inflateInit(&z);
        z.next_in = in.data();
        z.avail_in = (uInt)in.size();
        int ret = Z_OK;
        while (ret == Z_OK) {
            z.next_out = out.data() + z.total_out;
            z.avail_out = 65536;
            ret = inflate(&z, Z_NO_FLUSH);
        }
        inflateEnd(&z);
        if (ret != Z_STREAM_END || z.total_out != Plain().size()) state.SkipWithError("inflate failed");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Plain().size());
}

// ---- LZMA -------------------------------------------------------------------------

void Lzma_Stream(benchmark::State& state) {
    static Bytes in = Load("bench.lzma");
    StreamDecode(state, in, ZAV_COMPRESSION_ALG_LZMA);
}

void* SysAlloc(void*, size_t size) { return std::malloc(size); }
void SysFree(void*, void* p) { std::free(p); }

void Lzma_SdkDirect(benchmark::State& state) {
    static Bytes in = Load("bench.lzma");
    ISzAlloc alloc = {SysAlloc, SysFree};
    Bytes out(Plain().size() + 65536);
    for (auto _ : state) {
        CLzmaDec dec;
        LzmaDec_Construct(&dec);
        LzmaDec_Allocate(&dec, in.data(), LZMA_PROPS_SIZE, &alloc);
        LzmaDec_Init(&dec);
        SizeT outLen = out.size(), inLen = in.size() - 13;
        ELzmaStatus status;
        SRes res = LzmaDec_DecodeToBuf(&dec, out.data(), &outLen, in.data() + 13, &inLen, LZMA_FINISH_ANY, &status);
        LzmaDec_Free(&dec, &alloc);
        if (res != SZ_OK || outLen != Plain().size()) state.SkipWithError("LzmaDec failed");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Plain().size());
}

BENCHMARK(Sha1_Runtime)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Sha1_OpenSSL)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Inflate_Stream)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Inflate_Zlib)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Inflate_ZlibPieces)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Lzma_Stream)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Lzma_SdkDirect)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Remembers each benchmark's time per iteration (the median when repeated) so
// that the pairs can be compared.
class RatioReporter : public benchmark::ConsoleReporter {
   public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const std::string& name = r.run_name.function_name;
            if (r.aggregate_name == "median")
                median[name] = r.GetAdjustedRealTime();
            else if (r.aggregate_name.empty())
                single[name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Time(const std::string& name) const {
        auto m = median.find(name);
        if (m != median.end()) return m->second;
        auto s = single.find(name);
        return s != single.end() ? s->second : 0;
    }
    std::map<std::string, double> median, single;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* pairs[][3] = {
        {"SHA-1", "Sha1_Runtime", "Sha1_OpenSSL"},
        {"inflate (zlib in one call)", "Inflate_Stream", "Inflate_Zlib"},
        {"inflate (zlib in 64 KiB pieces)", "Inflate_Stream", "Inflate_ZlibPieces"},
        {"LZMA", "Lzma_Stream", "Lzma_SdkDirect"},
    };
    for (auto& p : pairs) {
        double ours = reporter.Time(p[1]), peer = reporter.Time(p[2]);
        if (ours > 0 && peer > 0) std::printf("ratio runtime/peer %s = %.3f\n", p[0], peer / ours);
    }
    benchmark::Shutdown();
    return 0;
}
