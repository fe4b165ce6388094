// The runtime's heaps against the C library's malloc on two traces of
// malloc, realloc and free: sizes spread on a log scale from 8 bytes to
// 64 KiB, and a small-object trace (90% of requests of at most 256 bytes).
// Three sides, interleaved in rounds: zavMalloc/zavRealloc/zavFree as
// applications call them (heap lookup, per-thread manager, the global lock
// the call boundary takes), DL_Malloc called bare, and glibc; and the first
// side's two parts on their own (the calls without the lock, the lock without
// the calls), to show where its time goes. As in the
// runtime, a second thread (standing for the OS thread) exists while they
// run: under qemu that makes atomic operations and barriers real ones, on
// both sides.
//
// Run it twice to compare with glibc both ways:
//   memory_bench
//   GLIBC_TUNABLES=glibc.malloc.tcache_count=0 memory_bench
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <future>
#include <random>
#include <thread>
#include <vector>

#include "config/zavConfig.h"
#include "core/zavGlobalLock.h"
#include "device/zavDevice.h"
#include "device/zavDeviceThreadState.h"
#include "memory/YtMemManagerDL.h"
#include "memory/zavMemory.h"
#include "support/zavBenchRounds.h"

namespace {

enum OpKind : uint8_t { kMalloc, kRealloc, kFree };
struct Op {
    OpKind kind;
    uint32_t slot;
    uint32_t size;
};

using Trace = std::vector<Op>;

const uint32_t kSlots = 2048;
const size_t kOps = 200000;
const size_t kRegion = 64u << 20;

template <class Size>
Trace MakeTrace(uint32_t seed, Size size) {
    Trace t;
    std::mt19937 rng(seed);
    std::vector<bool> live(kSlots, false);
    for (size_t i = 0; i < kOps; i++) {
        uint32_t slot = rng() % kSlots;
        if (!live[slot]) {
            t.push_back({kMalloc, slot, size(rng)});
            live[slot] = true;
        } else if (rng() % 100 < 15) {
            t.push_back({kRealloc, slot, size(rng)});
        } else {
            t.push_back({kFree, slot, 0});
            live[slot] = false;
        }
    }
    for (uint32_t s = 0; s < kSlots; s++)
        if (live[s]) t.push_back({kFree, s, 0});
    return t;
}

// Sizes spread evenly over the powers of two from 8 to 65536.
const Trace& LogTrace() {
    static Trace t = MakeTrace(2026, [](std::mt19937& rng) {
        return (uint32_t)__builtin_exp2(std::uniform_real_distribution<double>(3.0, 16.0)(rng));
    });
    return t;
}

// 90% of requests from 8 to 256 bytes, the rest up to 64 KiB on a log scale.
const Trace& SmallTrace() {
    static Trace t = MakeTrace(2027, [](std::mt19937& rng) {
        if (rng() % 100 < 90) return (uint32_t)(8 + rng() % 249);
        return (uint32_t)__builtin_exp2(std::uniform_real_distribution<double>(8.0, 16.0)(rng));
    });
    return t;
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
void Replay(const Trace& trace, Malloc m, Realloc r, Free f, void** slots) {
    for (const Op& op : trace) {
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

// The memory module started with one 64 MiB heap, on a thread known to the
// runtime, as the loader leaves it before an application's entry point.
struct RuntimeHeaps {
    zavDeviceThreadState state{};
    RuntimeHeaps() {
        zavDeviceSetTLS(&state);
        zavGlobalLockCreate();
        zavGlobalLockSetFast(1);  // the mode applications run with by default
        zavMemoryBootstrap();
        zavConfigInit();
        zavDeviceSetModuleBits_internal(ZAV_MODULE_CONFIG, 1);
        zavConfigSetString("zav", "MemSize0", "67108864", 1);
        if (zavMemoryInit() != 0) {
            fprintf(stderr, "the memory module did not start\n");
            exit(1);
        }
        zavDeviceSetModuleBits_internal(ZAV_MODULE_MEMORY, 1);
    }
};

// Peak footprint of each allocator over one replay (not timed), measured
// before the timed runs so that glibc starts from a fresh heap: for DL the
// highest address of its region ever used, for glibc the heap and mapped
// bytes it holds from the system beyond what it held before the replay.
void ReportPeakMemory(const Trace& trace) {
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
    if (peakGlibc == 0)
        printf("peak footprint: DL %zu KiB, glibc: met from memory it already held\n", peakDL / 1024);
    else
        printf("peak footprint: DL %zu KiB, glibc %zu KiB (ratio DL/glibc = %.3f)\n", peakDL / 1024,
               peakGlibc / 1024, (double)peakDL / (double)peakGlibc);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 9;
    const char* tunables = getenv("GLIBC_TUNABLES");
    printf("glibc: %s\n", tunables && strstr(tunables, "tcache_count=0") ? "thread cache off" : "defaults");
    struct Named {
        const char* name;
        const Trace& trace;
    } traces[] = {{"log-scale sizes 8 B - 64 KiB", LogTrace()}, {"small objects (90% <= 256 B)", SmallTrace()}};
    for (const Named& n : traces) {
        printf("== trace: %s, %zu operations\n", n.name, n.trace.size());
        ReportPeakMemory(n.trace);
    }
    // The OS thread of the runtime, idle: it only has to exist.
    std::promise<void> stop;
    std::thread osThread([f = stop.get_future()]() mutable { f.wait(); });
    RuntimeHeaps runtime;
    DLArena arena;
    DL_Malloc* dl = arena.dl;
    std::vector<void*> slots(kSlots);
    for (const Named& n : traces) {
        const Trace& t = n.trace;
        auto figures = zavbench::Rounds(
            {{"zavMalloc as applications call it",
              [&] {
                  Replay(
                      t,
                      [](size_t size) {
                          zavGlobalLock();
                          void* p = zavMalloc((uint32_t)size);
                          zavGlobalUnlock();
                          return p;
                      },
                      [](void* p, size_t size) {
                          zavGlobalLock();
                          void* q = zavRealloc(p, (uint32_t)size);
                          zavGlobalUnlock();
                          return q;
                      },
                      [](void* p) {
                          zavGlobalLock();
                          zavFree(p);
                          zavGlobalUnlock();
                      },
                      slots.data());
              }},
             {"DL_Malloc bare",
              [&] {
                  Replay(
                      t, [dl](size_t size) { return dl->malloc(size); },
                      [dl](void* p, size_t size) { return dl->realloc(p, size); }, [dl](void* p) { dl->free(p); },
                      slots.data());
              }},
             {"glibc malloc",
              [&] {
                  Replay(
                      t, [](size_t size) { return malloc(size); },
                      [](void* p, size_t size) { return realloc(p, size); }, [](void* p) { free(p); }, slots.data());
              }},
             // The first side's two parts, for the split of its cost.
             {"zavMalloc without the lock",
              [&] {
                  Replay(
                      t, [](size_t size) { return zavMalloc((uint32_t)size); },
                      [](void* p, size_t size) { return zavRealloc(p, (uint32_t)size); }, [](void* p) { zavFree(p); },
                      slots.data());
              }},
             {"the lock alone (a lock and unlock per op)",
              [&] {
                  for (size_t i = 0; i < t.size(); i++) {
                      zavGlobalLock();
                      __asm__ __volatile__("" ::: "memory");
                      zavGlobalUnlock();
                  }
              }}},
            rounds);
        zavbench::Report(n.name, figures, 1e9 / (double)t.size(), "ns/op");
        printf("  ratio DL bare vs glibc: min %.3f  median %.3f (goal >= 1.0)\n", figures[2].min / figures[1].min,
               figures[2].median / figures[1].median);
    }
    stop.set_value();
    osThread.join();
    return 0;
}
