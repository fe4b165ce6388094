// YtSnprintf against the C library's snprintf on the runtime's typical
// formats. Each case runs both in the same process; the summary prints
// "ratio glibc/Yt = N" per case (above 1 means YtSnprintf is faster).
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <chrono>
#include <string>
#include <vector>

#include "stdlib/YtStdlib.h"

namespace {

char g_buf[256];
const char* g_name = "rom://data/level03.dat";

// The message, key-name, pointer, hex and float cases.
int ytMessage(int i) { return YtSnprintf(g_buf, sizeof g_buf, "Failed to open file %s (error %d)", g_name, i); }
int crtMessage(int i) { return snprintf(g_buf, sizeof g_buf, "Failed to open file %s (error %d)", g_name, i); }
int ytKey(int i) { return YtSnprintf(g_buf, sizeof g_buf, "%s%d", "SoundChannel", i); }
int crtKey(int i) { return snprintf(g_buf, sizeof g_buf, "%s%d", "SoundChannel", i); }
int ytPointer(int i) { return YtSnprintf(g_buf, sizeof g_buf, "block %p", (void*)(uintptr_t)(0x10000 + i * 16)); }
int crtPointer(int i) { return snprintf(g_buf, sizeof g_buf, "block %p", (void*)(uintptr_t)(0x10000 + i * 16)); }
int ytHex(int i) { return YtSnprintf(g_buf, sizeof g_buf, "hash %x", 0x9e3779b9u * (unsigned)i); }
int crtHex(int i) { return snprintf(g_buf, sizeof g_buf, "hash %x", 0x9e3779b9u * (unsigned)i); }
int ytFloat(int i) { return YtSnprintf(g_buf, sizeof g_buf, "%f", 1234.5678 + i * 0.25); }
int crtFloat(int i) { return snprintf(g_buf, sizeof g_buf, "%f", 1234.5678 + i * 0.25); }

typedef int (*Fn)(int);

void run(benchmark::State& state, Fn fn) {
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fn(i++ & 1023));
        benchmark::ClobberMemory();
    }
}

struct Case {
    const char* name;
    Fn yt;
    Fn crt;
};
const Case kCases[] = {
    {"message_s_d", ytMessage, crtMessage}, {"key_s_d", ytKey, crtKey}, {"pointer_p", ytPointer, crtPointer},
    {"hex_x", ytHex, crtHex},               {"float_f", ytFloat, crtFloat},
};

// Time per call of fn, best of a few rounds, for the ratio summary.
double nsPerCall(Fn fn) {
    const int n = 200000;
    double best = 1e30;
    for (int round = 0; round < 5; round++) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < n; i++) {
            benchmark::DoNotOptimize(fn(i & 1023));
            benchmark::ClobberMemory();
        }
        double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / n;
        if (ns < best) best = ns;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    for (const Case& c : kCases) {
        benchmark::RegisterBenchmark((std::string("YtSnprintf/") + c.name).c_str(), run, c.yt);
        benchmark::RegisterBenchmark((std::string("glibc_snprintf/") + c.name).c_str(), run, c.crt);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printf("\n");
    for (const Case& c : kCases) {
        double yt = nsPerCall(c.yt), crt = nsPerCall(c.crt);
        printf("%-12s YtSnprintf %7.1f ns  glibc %7.1f ns  ratio glibc/Yt = %.2f\n", c.name, yt, crt, crt / yt);
    }
    return 0;
}
