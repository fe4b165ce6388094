// Loading a 16 MiB signed image (read, SHA-1, RSA, 100 000 internal
// relocations and 50 000 import entries) against the runtime's SHA-1 alone
// over the same bytes. Goal: load / SHA-1 <= 1.3.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <map>
#include <string>

#include "data/zavCrypto.h"
#include "loader/YtZAV.h"
#include "loader/zavExportTable.h"
#include "loader/zavLoaderKey.h"
#include "zavTestImage.h"

using namespace zavtest;

namespace {

const uint32_t kImageBytes = 16u << 20;

struct BenchImage {
    Bytes file;
    BenchImage() {
        Image im;
        im.linkBase = 0x10000;
        im.code.resize(kImageBytes);
        for (uint32_t i = 0; i < kImageBytes; i += 4) put32(im.code, i, 0x10000 + ((i * 2654435761u) % kImageBytes & ~3u));
        std::vector<uint32_t> internal;
        for (uint32_t i = 0; i < 100000; i++) internal.push_back(i * 160);
        std::vector<std::string> names;
        for (int k = 266; k < 266 + 200; k++) names.push_back(g_zavExportNames[k]);
        std::vector<Import> imports;
        for (uint32_t i = 0; i < 50000; i++) imports.push_back({i * 320 + 4, (uint16_t)(i % names.size())});
        im.relocations = namesSection(names);
        Bytes a = internalSection(internal), d = importSection(YTZAV_SECTION_DATA, imports);
        im.relocations.insert(im.relocations.end(), a.begin(), a.end());
        im.relocations.insert(im.relocations.end(), d.begin(), d.end());
        file = build(im);
    }
};

const BenchImage& image() {
    static BenchImage b;
    return b;
}

// The runtime's own SHA-1 and RSA, as the loader uses them.
void* shaBegin() { return zavCryptoSha1Init(); }
void shaUpdate(void* c, const void* d, uint32_t n) { zavCryptoSha1Update((zavSHA1*)c, d, (int32_t)n); }
void shaEnd(void* c, uint8_t* out) { zavCryptoSha1Final((zavSHA1*)c, out); }
int rsa(const uint8_t* sig, uint32_t n, const uint8_t digest[20]) {
    return zavCryptoVerifyRsa(sig, (int32_t)n, digest, 20, ZAV_LOADER_KEY_MODULUS, 128, ZAV_LOADER_KEY_EXPONENT, 3);
}

std::map<std::string, double> g_times;

void BM_LoadSignedImage(benchmark::State& state) {
    const Bytes& file = image().file;
    Harness h;
    h.allocationLimit = 64u << 20;
    std::vector<std::string> names;
    std::vector<uint32_t> functions;
    for (int k = 0; k < ZAV_EXPORT_COUNT; k++) {
        names.push_back(g_zavExportNames[k]);
        functions.push_back(0x100 + 8 * (uint32_t)k);
    }
    h.setExports(names, functions);
    h.services.sha1Begin = shaBegin;
    h.services.sha1Update = shaUpdate;
    h.services.sha1End = shaEnd;
    h.services.verify = rsa;
    for (auto _ : state) {
        YtZAV* zav = h.read(file);
        if (!zav) {
            state.SkipWithError(h.messages.empty() ? "refused" : h.messages[0].c_str());
            break;
        }
        YtZAVDelete(zav);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}

void BM_Sha1Alone(benchmark::State& state) {
    const Bytes& file = image().file;
    uint8_t digest[20];
    for (auto _ : state) {
        zavCryptoSha1(file.data(), (int32_t)file.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}

BENCHMARK(BM_LoadSignedImage)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Sha1Alone)->Unit(benchmark::kMillisecond)->MinTime(1.0);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) g_times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double load = g_times["BM_LoadSignedImage/min_time:1.000"], sha = g_times["BM_Sha1Alone/min_time:1.000"];
    if (load > 0 && sha > 0) printf("ratio load/sha1 = %.3f (goal <= 1.3)\n", load / sha);
    benchmark::Shutdown();
    return 0;
}
