// DL_Malloc against the C library's malloc on one mixed trace of malloc,
// realloc and free with sizes from 8 bytes to 64 KiB.
//
// Run it twice to compare with glibc both ways:
//   memory_bench
//   GLIBC_TUNABLES=glibc.malloc.tcache_count=0 memory_bench
// Each run prints "ratio DL/glibc = N" (throughput of DL over glibc's).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <vector>

#include "memory/YtMemManagerDL.h"

namespace {

enum OpKind : uint8_t { kMalloc, kRealloc, kFree };
struct Op {
    OpKind kind;
    uint32_t slot;
    uint32_t size;
};

const uint32_t kSlots = 2048;
const size_t kOps = 200000;
const size_t kRegion = 64u << 20;

// Sizes spread evenly over the powers of two from 8 to 65536.
const std::vector<Op>& Trace() {
    static std::vector<Op> ops = [] {
        std::vector<Op> t;
        std::mt19937 rng(2026);
        std::uniform_real_distribution<double> exponent(3.0, 16.0);
        std::vector<bool> live(kSlots, false);
        auto size = [&] { return (uint32_t)__builtin_exp2(exponent(rng)); };
        for (size_t i = 0; i < kOps; i++) {
            uint32_t slot = rng() % kSlots;
            if (!live[slot]) {
                t.push_back({kMalloc, slot, size()});
                live[slot] = true;
            } else if (rng() % 100 < 15) {
                t.push_back({kRealloc, slot, size()});
            } else {
                t.push_back({kFree, slot, 0});
                live[slot] = false;
            }
        }
        for (uint32_t s = 0; s < kSlots; s++) {
            if (live[s]) t.push_back({kFree, s, 0});
        }
        return t;
    }();
    return ops;
}

struct DLArena {
    std::vector<uint64_t> storage;
    DL_Malloc* dl;
    DLArena() : storage((sizeof(DL_Malloc) + kRegion) / 8 + 2) {
        char* base = (char*)storage.data();
        dl = DL_Malloc_construct(base, base + ((sizeof(DL_Malloc) + 7) & ~(size_t)7), kRegion);
    }
};

template <typename Malloc, typename Realloc, typename Free>
void Replay(Malloc m, Realloc r, Free f, void** slots) {
    for (const Op& op : Trace()) {
        switch (op.kind) {
            case kMalloc: {
                char* p = (char*)m(op.size);
                p[0] = 1;
                p[op.size - 1] = 1;
                slots[op.slot] = p;
                break;
            }
            case kRealloc: {
                char* p = (char*)r(slots[op.slot], op.size);
                p[op.size - 1] = 2;
                slots[op.slot] = p;
                break;
            }
            case kFree:
                f(slots[op.slot]);
                slots[op.slot] = nullptr;
                break;
        }
    }
}

void BM_Trace_DL(benchmark::State& state) {
    DLArena arena;
    std::vector<void*> slots(kSlots);
    DL_Malloc* dl = arena.dl;
    for (auto _ : state) {
        Replay([dl](size_t n) { return dl->malloc(n); }, [dl](void* p, size_t n) { return dl->realloc(p, n); },
               [dl](void* p) { dl->free(p); }, slots.data());
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * Trace().size()));
}

void BM_Trace_Glibc(benchmark::State& state) {
    std::vector<void*> slots(kSlots);
    for (auto _ : state) {
        Replay([](size_t n) { return malloc(n); }, [](void* p, size_t n) { return realloc(p, n); },
               [](void* p) { free(p); }, slots.data());
    }
    state.SetItemsProcessed((int64_t)(state.iterations() * Trace().size()));
}

BENCHMARK(BM_Trace_DL)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_Trace_Glibc)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// Remembers each run's time per iteration to print the ratio at the end.
class RatioReporter : public benchmark::ConsoleReporter {
   public:
    double dl = 0, glibc = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            double t = run.GetAdjustedRealTime();
            if (run.benchmark_name().find("BM_Trace_DL") == 0) dl = t;
            if (run.benchmark_name().find("BM_Trace_Glibc") == 0) glibc = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Peak footprint of each allocator over one replay (not timed), measured
// before the timed runs so that glibc starts from a fresh heap: for DL the
// highest address of its region ever used, for glibc the heap and mapped
// bytes it holds from the system beyond what it held before the replay.
void ReportPeakMemory() {
    const std::vector<Op>& trace = Trace();
    std::vector<void*> slots(kSlots);
    std::vector<uint32_t> sizes(kSlots);

    struct mallinfo2 before = mallinfo2();
    const size_t baseline = before.arena + before.hblkhd;
    size_t peakGlibc = 0;
    size_t i = 0;
    for (const Op& op : trace) {
        if (op.kind == kMalloc) {
            slots[op.slot] = malloc(op.size);
        } else if (op.kind == kRealloc) {
            slots[op.slot] = realloc(slots[op.slot], op.size);
        } else {
            free(slots[op.slot]);
        }
        if (++i % 64 == 0) {
            struct mallinfo2 mi = mallinfo2();
            size_t held = mi.arena + mi.hblkhd;
            if (held > baseline && held - baseline > peakGlibc) peakGlibc = held - baseline;
        }
    }

    DLArena arena;
    DL_Malloc* dl = arena.dl;
    size_t live = 0, peakLive = 0, peakDL = 0;
    for (const Op& op : trace) {
        if (op.kind == kMalloc) {
            slots[op.slot] = dl->malloc(op.size);
            live += op.size;
            sizes[op.slot] = op.size;
        } else if (op.kind == kRealloc) {
            slots[op.slot] = dl->realloc(slots[op.slot], op.size);
            live = live + op.size - sizes[op.slot];
            sizes[op.slot] = op.size;
        } else {
            dl->free(slots[op.slot]);
            live -= sizes[op.slot];
        }
        if (live > peakLive) peakLive = live;
        size_t used = (size_t)((char*)dl->top - dl->regionBase);
        if (used > peakDL) peakDL = used;
    }
    printf("peak live bytes requested: %zu KiB\n", peakLive / 1024);
    printf("peak footprint: DL %zu KiB, glibc %zu KiB (ratio DL/glibc = %.3f)\n", peakDL / 1024, peakGlibc / 1024,
           (double)peakDL / (double)peakGlibc);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    ReportPeakMemory();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* tunables = getenv("GLIBC_TUNABLES");
    printf("glibc: %s\n", tunables && strstr(tunables, "tcache_count=0") ? "thread cache off" : "defaults");
    if (reporter.dl > 0 && reporter.glibc > 0)
        printf("ratio DL/glibc = %.3f (throughput; above 1 means DL is faster)\n", reporter.glibc / reporter.dl);
    benchmark::Shutdown();
    return 0;
}
