// Crossing costs of the execution environment, each against its peer in the
// same run; the ratios are printed after the table.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>
#if defined(__arm__)
#include <sys/mman.h>
#endif

#include <chrono>
#include <map>
#include <string>

#include "core/zavFibre.h"
#include "core/zavGlobalLock.h"
#include "core/zavStackSwitch.h"
#include "core_fakes.h"

namespace {

// Lock: uncontended acquire and release in the fast mode, and in the mutex
// mode, against a bare pair of atomic exchanges on a word of our own.
void BM_LockUnlockFast(benchmark::State& state) {
    zavGlobalLockCreate();
    // The mode is chosen once the lock exists and before the timed loop, so neither creation nor
    // selection is measured.
    zavGlobalLockSetFast(1);
    for (auto _ : state) {
        zavGlobalLock();
        zavGlobalUnlock();
    }
    zavGlobalLockDestroy();
}
BENCHMARK(BM_LockUnlockFast);

void BM_LockUnlockMutex(benchmark::State& state) {
    // Same loop without the call to zavGlobalLockSetFast, which leaves the lock in its mutex mode.
    zavGlobalLockCreate();
    for (auto _ : state) {
        zavGlobalLock();
        zavGlobalUnlock();
    }
    zavGlobalLockDestroy();
}
BENCHMARK(BM_LockUnlockMutex);

volatile int32_t g_word;
void BM_AtomicExchangePair(benchmark::State& state) {
    for (auto _ : state) {
        // Acquire on the way in and release on the way out, the ordering a lock needs at least;
        // this is the floor both lock modes are compared with.
        benchmark::DoNotOptimize(__atomic_exchange_n(&g_word, 1, __ATOMIC_ACQUIRE));
        benchmark::DoNotOptimize(__atomic_exchange_n(&g_word, 0, __ATOMIC_RELEASE));
    }
}
BENCHMARK(BM_AtomicExchangePair);

#if defined(__arm__)
// The callee behind each kind of call. It is kept out of line and does almost nothing, so the time
// measured is that of the crossing. Its four arguments all fit in core registers.
__attribute__((noinline)) uint32_t runtimeGetter(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a + b + c + d;
}
typedef uint32_t (*Getter)(uint32_t, uint32_t, uint32_t, uint32_t);

// Thunks: the loop runs on an application stack, as application code does,
// and calls through a veneer (IP = function, jump to the thunk).
struct ThunkRun {
    benchmark::State* state;
    Getter call;
};

// Entry point on the application stack. The timed loop is in here, so the switch to that stack is
// not part of the result. Each sum is an argument of the next call, which chains the calls and
// keeps them from being dropped.
void* runLoop(void* arg) {
    ThunkRun* run = (ThunkRun*)arg;
    Getter call = run->call;
    uint32_t sum = 0;
    for (auto _ : *run->state) {
        sum += call(1, 2, 3, (uint32_t)sum);
        benchmark::DoNotOptimize(sum);
    }
    return nullptr;
}

// Builds a veneer of four words: two load instructions, then the two addresses they load. The pc
// reads eight bytes ahead on ARM, so each instruction picks up the word two places after itself:
// the first gets function, the second gets thunk and jumps there. Each call takes the next 16
// bytes of one page, mapped on first use.
void* makeVeneer(void* function, void* thunk) {
    static uint32_t* area =
        (uint32_t*)mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    static int used = 0;
    uint32_t* v = area + 4 * used++;
    v[0] = 0xE59FC000u;
    v[1] = 0xE59FF000u;
    v[2] = (uint32_t)(uintptr_t)function;
    v[3] = (uint32_t)(uintptr_t)thunk;
    // The words were written as data; without this the processor could fetch stale instructions
    // from that address.
    __builtin___clear_cache((char*)v, (char*)(v + 4));
    return v;
}

// Ratios to the plain indirect call, kept for main to print after the table: fast thunk, fast
// thunk without lock, general thunk.
double g_interleaved[3];

// The global lock is created first, then held while this thread's fibre and stack switching
// records are set up. runThunkTearDown undoes the steps in reverse order.
void runThunkSetUp() {
    corefake::reset();
    zavFibreInit();
    zavGlobalLockCreate();
    zavGlobalLock();
    zavFibreInitTLS();
    zavStackSwitchInitTLS();
    zavStackSwitchReadConfig();  // switching on, fast lock
    zavGlobalUnlock();
}

void runThunkTearDown() {
    zavStackSwitchTermTLS();
    zavFibreTermTLS();
    zavFibreTerminate();
    zavGlobalLockDestroy();
}

// A null thunk gives the baseline: runtimeGetter is called straight through the pointer, with no
// veneer. run lives in this frame, so the loop has to be finished when zavStackSwitchThreadNew
// returns.
void runThunkBench(benchmark::State& state, void* thunk) {
    runThunkSetUp();
    ThunkRun run = {&state, thunk ? (Getter)makeVeneer((void*)runtimeGetter, thunk) : runtimeGetter};
    zavStackSwitchThreadNew(runLoop, &run, 64 * 1024, nullptr);
    runThunkTearDown();
}

void BM_IndirectCall(benchmark::State& state) { runThunkBench(state, nullptr); }
void BM_FastThunk(benchmark::State& state) {
    runThunkBench(state, (void*)zavStackSwitchCallZAVFuncR12_4Args_Fast_Int32Ret_FastLock);
}
void BM_GeneralThunk(benchmark::State& state) {
    runThunkBench(state, (void*)zavStackSwitchCallZAVFuncR12_Int32Ret_FastLock);
}
void BM_FastThunkNoLock(benchmark::State& state) {
    runThunkBench(state, (void*)zavStackSwitchCallZAVFuncR12_4Args_Fast_Int32Ret);
}
// The same three crossings in alternating batches, so that the machine's
// load, which varies over a run, weighs on each of them alike.
struct InterleavedRun {
    benchmark::State* state;
    // Index 0 is the plain call, 1 the fast thunk, 2 the fast thunk without lock, 3 the general
    // thunk; ns adds up the time of each under the same index.
    Getter calls[4];
    double ns[4];
};

void* runInterleaved(void* arg) {
    InterleavedRun* run = (InterleavedRun*)arg;
    // Two clock reads are shared by 200 calls, so they weigh little on each. One benchmark
    // iteration is therefore 800 calls, and the time in the table is for all of them.
    constexpr int kBatch = 200;
    uint32_t sum = 0;
    for (auto _ : *run->state) {
        for (int k = 0; k < 4; ++k) {
            Getter call = run->calls[k];
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kBatch; ++i) sum += call(1, 2, 3, sum);
            run->ns[k] += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        }
        benchmark::DoNotOptimize(sum);
    }
    return nullptr;
}

void BM_InterleavedRatios(benchmark::State& state) {
    InterleavedRun run = {&state,
                          {runtimeGetter,
                           (Getter)makeVeneer((void*)runtimeGetter,
                                              (void*)zavStackSwitchCallZAVFuncR12_4Args_Fast_Int32Ret_FastLock),
                           (Getter)makeVeneer((void*)runtimeGetter, (void*)zavStackSwitchCallZAVFuncR12_4Args_Fast_Int32Ret),
                           (Getter)makeVeneer((void*)runtimeGetter, (void*)zavStackSwitchCallZAVFuncR12_Int32Ret_FastLock)},
                          {0, 0, 0, 0}};
    runThunkSetUp();
    zavStackSwitchThreadNew(runInterleaved, &run, 64 * 1024, nullptr);
    runThunkTearDown();
    // Every entry has made the same number of calls, so the totals can be divided directly: 9000
    // ns against 3000 ns gives 3.
    state.counters["fast/indirect"] = run.ns[1] / run.ns[0];
    state.counters["fastNoLock/indirect"] = run.ns[2] / run.ns[0];
    state.counters["general/indirect"] = run.ns[3] / run.ns[0];
    g_interleaved[0] = run.ns[1] / run.ns[0];
    g_interleaved[1] = run.ns[2] / run.ns[0];
    g_interleaved[2] = run.ns[3] / run.ns[0];
}

BENCHMARK(BM_InterleavedRatios);
BENCHMARK(BM_IndirectCall);
BENCHMARK(BM_FastThunk);
BENCHMARK(BM_FastThunkNoLock);
BENCHMARK(BM_GeneralThunk);
#endif

// Prints the usual console table and also remembers the time of each benchmark by function name,
// so that ratios can be worked out once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions, the median stands for the benchmark.
        for (const Run& r : runs)
            if (r.aggregate_name.empty() || r.aggregate_name == "median")
                ns[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints nothing when either benchmark did not run, as with a filter or, for the thunks, on a
    // processor other than ARM. The + 3 drops the BM_ prefix.
    void ratio(const char* a, const char* b) {
        if (ns.count(a) && ns.count(b) && ns[b] > 0)
            printf("ratio %s/%s = %.2f\n", a + 3, b + 3, ns[a] / ns[b]);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("BM_LockUnlockFast", "BM_AtomicExchangePair");
    reporter.ratio("BM_LockUnlockMutex", "BM_AtomicExchangePair");
    reporter.ratio("BM_FastThunk", "BM_IndirectCall");
    reporter.ratio("BM_FastThunkNoLock", "BM_IndirectCall");
    reporter.ratio("BM_GeneralThunk", "BM_IndirectCall");
#if defined(__arm__)
    // These stay at 0.00 when BM_InterleavedRatios was filtered out.
    printf("ratio interleaved FastThunk/IndirectCall = %.2f\n", g_interleaved[0]);
    printf("ratio interleaved FastThunkNoLock/IndirectCall = %.2f\n", g_interleaved[1]);
    printf("ratio interleaved GeneralThunk/IndirectCall = %.2f\n", g_interleaved[2]);
#endif
    benchmark::Shutdown();
    return 0;
}
