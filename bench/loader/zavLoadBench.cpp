// Loading a 16 MiB signed image (read, SHA-1, RSA, 100 000 internal
// relocations and 50 000 import entries) against the runtime's SHA-1 alone
// over the same bytes. Goal: load / SHA-1 <= 1.3.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <chrono>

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

struct LoadHarness {
    Harness h;
    LoadHarness() {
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
    }
    bool load(const Bytes& file) {
        YtZAV* zav = h.read(file);
        if (!zav) return false;
        YtZAVDelete(zav);
        return true;
    }
};

double sha1Once(const Bytes& file) {
    uint8_t digest[20];
    zavCryptoSha1(file.data(), (int32_t)file.size(), digest);
    benchmark::DoNotOptimize(digest);
    return digest[0];
}

void BM_LoadSignedImage(benchmark::State& state) {
    const Bytes& file = image().file;
    LoadHarness l;
    for (auto _ : state)
        if (!l.load(file)) {
            state.SkipWithError(l.h.messages.empty() ? "refused" : l.h.messages[0].c_str());
            break;
        }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}

void BM_Sha1Alone(benchmark::State& state) {
    const Bytes& file = image().file;
    for (auto _ : state) benchmark::DoNotOptimize(sha1Once(file));
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)file.size());
}

// Both in turn, each iteration timing one load and one SHA-1 of the same
// bytes, so that both see the same machine; the ratio is of the sums.
void BM_LoadVsSha1(benchmark::State& state) {
    const Bytes& file = image().file;
    LoadHarness l;
    double loadSeconds = 0, shaSeconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        bool ok = l.load(file);
        auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sha1Once(file));
        auto t2 = std::chrono::steady_clock::now();
        if (!ok) {
            state.SkipWithError("refused");
            break;
        }
        loadSeconds += std::chrono::duration<double>(t1 - t0).count();
        shaSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    if (shaSeconds > 0) {
        state.counters["load_ms"] = 1000 * loadSeconds / (double)state.iterations();
        state.counters["sha1_ms"] = 1000 * shaSeconds / (double)state.iterations();
        state.counters["ratio"] = loadSeconds / shaSeconds;
        g_times["ratio"] = loadSeconds / shaSeconds;
    }
}

BENCHMARK(BM_LoadSignedImage)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_Sha1Alone)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_LoadVsSha1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_times.count("ratio")) printf("ratio load/sha1 = %.3f (interleaved; goal <= 1.3)\n", g_times["ratio"]);
    benchmark::Shutdown();
    return 0;
}
