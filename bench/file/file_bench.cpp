// File throughput against the platform's own calls on the same file:
//   zavFileRead in 64 KiB blocks vs read(2)         (goal: ratio >= 0.9)
//   zavFileGetChar byte by byte vs glibc fgetc       (goal: ratio >= 1.0)
// The ratio printed at the end is peer time / our time: above 1 means faster.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "device/zavDevice.h"
#include "device/zavDeviceThreadState.h"
#include "file/zavFile.h"

namespace {

const size_t kFileSize = 16u << 20;
const size_t kBlock = 64u << 10;
std::string g_dir;
std::string g_osPath;  // the file as the operating system sees it
zavDeviceThreadState g_state;

void setUp() {
    char tmpl[] = "/tmp/zavbenchXXXXXX";
    if (!mkdtemp(tmpl)) abort();
    g_dir = tmpl;
    if (chdir(g_dir.c_str()) != 0 || mkdir("data", 0770) != 0) abort();
    g_osPath = "data/big.bin";
    std::vector<char> bytes(kFileSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)(i * 131 + (i >> 9));
    FILE* f = fopen(g_osPath.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
    fclose(f);
    g_state.errorEnable = 1;
    zavDeviceSetTLS(&g_state);
    zavFileInit();
    zavDeviceSetModuleBits_internal(ZAV_MODULE_FILE, 1);
    zavFileSetDrivePrefix("ram://", "data");
}

void tearDown() {
    zavFileTerminate();
    if (chdir("/") != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

// Each pair opens its file once and rewinds it for every pass, so that what
// is compared is the transfer, not the opening.
void BM_ZavFileRead64K(benchmark::State& state) {
    std::vector<char> buf(kBlock);
    zavFile* f = zavFileOpen("big.bin", "rb");
    for (auto _ : state) {
        zavFileSeek(f, 0, ZAV_FILE_SEEK_SET);
        size_t total = 0;
        uint32_t n;
        while ((n = zavFileRead(buf.data(), 1, (uint32_t)kBlock, f)) > 0) total += n;
        if (total != kFileSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buf.data());
    }
    zavFileClose(f);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kFileSize);
}

void BM_PosixRead64K(benchmark::State& state) {
    std::vector<char> buf(kBlock);
    int fd = open(g_osPath.c_str(), O_RDONLY);
    for (auto _ : state) {
        lseek(fd, 0, SEEK_SET);
        size_t total = 0;
        ssize_t n;
        while ((n = read(fd, buf.data(), kBlock)) > 0) total += (size_t)n;
        if (total != kFileSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buf.data());
    }
    close(fd);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kFileSize);
}

void BM_ZavFileGetChar(benchmark::State& state) {
    zavFile* f = zavFileOpen("big.bin", "rb");
    for (auto _ : state) {
        zavFileSeek(f, 0, ZAV_FILE_SEEK_SET);
        uint32_t sum = 0;
        size_t count = 0;
        for (int c; (c = zavFileGetChar(f)) >= 0; ++count) sum += (uint32_t)c;
        if (count != kFileSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(sum);
    }
    zavFileClose(f);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kFileSize);
}

void BM_Fgetc(benchmark::State& state) {
    FILE* f = fopen(g_osPath.c_str(), "rb");
    for (auto _ : state) {
        rewind(f);
        uint32_t sum = 0;
        size_t count = 0;
        for (int c; (c = fgetc(f)) != EOF; ++count) sum += (uint32_t)c;
        if (count != kFileSize) state.SkipWithError("short read");
        benchmark::DoNotOptimize(sum);
    }
    fclose(f);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kFileSize);
}

// Several repetitions, compared by their medians: the machine is shared, and
// a single pass of either side can be disturbed.
BENCHMARK(BM_ZavFileRead64K)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(5);
BENCHMARK(BM_PosixRead64K)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(5);
BENCHMARK(BM_ZavFileGetChar)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(5);
BENCHMARK(BM_Fgetc)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(5);

// Keeps each benchmark's median time per iteration so that the ratios can be printed.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> perIteration;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && r.iterations > 0)
                perIteration[r.run_name.function_name] = r.real_accumulated_time / (double)r.iterations;
        ConsoleReporter::ReportRuns(runs);
    }
};

void printRatio(const RatioReporter& rep, const char* ours, const char* peer, const char* label,
                double goal) {
    auto a = rep.perIteration.find(ours);
    auto b = rep.perIteration.find(peer);
    if (a == rep.perIteration.end() || b == rep.perIteration.end() || a->second <= 0) return;
    const double ratio = b->second / a->second;
    printf("ratio %s = %.3f (goal >= %.1f)\n", label, ratio, goal);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setUp();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatio(reporter, "BM_ZavFileRead64K", "BM_PosixRead64K", "read(2)/zavFileRead 64KiB", 0.9);
    printRatio(reporter, "BM_ZavFileGetChar", "BM_Fgetc", "fgetc/zavFileGetChar", 1.0);
    tearDown();
    benchmark::Shutdown();
    return 0;
}
