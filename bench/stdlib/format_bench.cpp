// YtSnprintf against the C library's snprintf on the runtime's typical
// formats, the two sides interleaved in rounds (min and median of each; a
// ratio above 1 means YtSnprintf is faster).
//
// The kit's %f prints at most four decimals, each truncated, never rounded;
// glibc's %f prints six rounded ones. Both are reported: against glibc's %f
// and against its %.4f, the nearest like-for-like (which still rounds).
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "stdlib/YtStdlib.h"
#include "support/zavBenchRounds.h"

namespace {

char g_buf[256];
const char* g_name = "rom://data/level03.dat";
const int kCalls = 100000;

template <class F>
void calls(F f) {
    for (int i = 0; i < kCalls; i++) {
        f(i & 1023);
        asm volatile("" : : "r"(g_buf) : "memory");
    }
}

struct Case {
    const char* name;
    void (*yt)();
    void (*crt)();
};

#define ZAV_FORMAT_CASE(name, ytCall, crtCall)                              \
    {name, [] { calls([](int i) { ytCall; }); }, [] { calls([](int i) { crtCall; }); }}

const Case kCases[] = {
    ZAV_FORMAT_CASE("\"%s (error %d)\" message", YtSnprintf(g_buf, sizeof g_buf, "Failed to open file %s (error %d)", g_name, i),
                    snprintf(g_buf, sizeof g_buf, "Failed to open file %s (error %d)", g_name, i)),
    ZAV_FORMAT_CASE("\"%s%d\" key name", YtSnprintf(g_buf, sizeof g_buf, "%s%d", "SoundChannel", i),
                    snprintf(g_buf, sizeof g_buf, "%s%d", "SoundChannel", i)),
    ZAV_FORMAT_CASE("\"%p\"", YtSnprintf(g_buf, sizeof g_buf, "block %p", (void*)(uintptr_t)(0x10000 + i * 16)),
                    snprintf(g_buf, sizeof g_buf, "block %p", (void*)(uintptr_t)(0x10000 + i * 16))),
    ZAV_FORMAT_CASE("\"%x\"", YtSnprintf(g_buf, sizeof g_buf, "hash %x", 0x9e3779b9u * (unsigned)i),
                    snprintf(g_buf, sizeof g_buf, "hash %x", 0x9e3779b9u * (unsigned)i)),
    ZAV_FORMAT_CASE("\"%f\" vs glibc \"%f\"", YtSnprintf(g_buf, sizeof g_buf, "%f", 1234.5678 + i * 0.25),
                    snprintf(g_buf, sizeof g_buf, "%f", 1234.5678 + i * 0.25)),
    ZAV_FORMAT_CASE("\"%f\" vs glibc \"%.4f\"", YtSnprintf(g_buf, sizeof g_buf, "%f", 1234.5678 + i * 0.25),
                    snprintf(g_buf, sizeof g_buf, "%.4f", 1234.5678 + i * 0.25)),
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 9;
    for (const Case& c : kCases) {
        auto f = zavbench::Rounds({{"YtSnprintf", c.yt}, {"glibc snprintf", c.crt}}, rounds);
        zavbench::Report(c.name, f, 1e9 / kCalls, "ns/call");
    }
    return 0;
}
