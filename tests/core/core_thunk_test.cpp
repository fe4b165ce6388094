// Calls runtime functions the way application code does: through veneers
// (IP = function, jump to the thunk) from an application stack.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "core/zavEntry.h"
#include "core/zavFibre.h"
#include "core/zavGlobalLock.h"
#include "core/zavStackSwitch.h"
#include "device/zavDeviceThreadState.h"
#include "core_fakes.h"

// The probe exists because a plain C call cannot show what a thunk leaves in scratch registers. It
// calls entry with the four words of in, and the tests read out as R0, R1, R2, R3 and IP after the
// return.
extern "C" void coreTestProbe(void* entry, const uint32_t in[4], uint32_t out[5]);

namespace {

typedef void (*Thunk)(void);

// Executable memory for veneers, as the image reader writes them.
class VeneerArea {
public:
    VeneerArea() {
        base_ = (uint32_t*)mmap(nullptr, kBytes, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1,
                                0);
    }
    ~VeneerArea() { munmap(base_, kBytes); }
    // Each veneer takes four words: two instructions, then their two literals. In ARM state PC
    // reads as the instruction's address plus 8, so the load at offset 0 fetches v[2] and the load
    // at offset 4 fetches v[3]. Slots are not reused, so one area holds 256 veneers before they
    // would reach space().
    void* add(void* function, Thunk thunk) {
        uint32_t* v = base_ + 4 * used_++;
        v[0] = 0xE59FC000u;  // LDR IP, [PC, #0]
        v[1] = 0xE59FF000u;  // LDR PC, [PC, #0]
        v[2] = (uint32_t)(uintptr_t)function;
        v[3] = (uint32_t)(uintptr_t)thunk;
        // The words were written as data, and ARM does not keep the instruction cache coherent
        // with data writes. Without this the processor could run stale bytes.
        __builtin___clear_cache((char*)v, (char*)(v + 4));
        return v;
    }
    uint32_t* space() { return base_ + 4 * 256; }  // dynamic callback space lives after 256 veneers

private:
    static constexpr size_t kBytes = 256 * 16 + ZAV_DYNAMIC_CALLBACK_SPACE;
    uint32_t* base_;
    int used_ = 0;
};

// What a runtime function saw when it ran.
struct Observed {
    // Filled by observe(), except args, which each runtime function copies itself. A boundary of 0
    // can also mean the thread has no device record, and onLoaderStack is -1 when it has no
    // stack-switch record. args has 13 words to fit rt13.
    uintptr_t sp;
    bool locked;
    uintptr_t boundary;
    int onLoaderStack;
    uint32_t args[13];
    int calls;
};
// Shared by every thread in a test, so a later call overwrites it. Tests copy it when they need an
// earlier result, and reset calls before counting.
Observed g_seen;

__attribute__((noinline)) void observe() {
    g_seen.sp = (uintptr_t)currentSp();
    g_seen.locked = zavGlobalLockIsLocked_internal();
    zavDeviceThreadState* d = zavDeviceGetTLS();
    g_seen.boundary = d ? d->callBoundary : 0;
    zavStackSwitchRecord* r = zavStackSwitchGetRecord();
    g_seen.onLoaderStack = r ? r->onLoaderStack : -1;
    g_seen.calls++;
}

// A non-zero upper half lets a test tell a thunk that clears R1 from one that passes it through.
constexpr uint64_t kHigh = 0xA5A5A5A5ull << 32;

uint64_t rt4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    observe();
    uint32_t in[] = {a, b, c, d};
    memcpy(g_seen.args, in, sizeof in);
    return kHigh | (a + b + c + d);
}

uint32_t rt10(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6, uint32_t a7, uint32_t a8,
              uint32_t a9, uint32_t a10) {
    observe();
    uint32_t in[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
    memcpy(g_seen.args, in, sizeof in);
    return a10;
}

// Returns a12, the last word the general form carries over, and records a13 so the test can see
// that the caller's value did not arrive.
uint32_t rt13(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6, uint32_t a7, uint32_t a8,
              uint32_t a9, uint32_t a10, uint32_t a11, uint32_t a12, uint32_t a13) {
    observe();
    uint32_t in[] = {a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13};
    memcpy(g_seen.args, in, sizeof in);
    return a12;
}

// Floating-point exports take their values in core registers.
ZAV_SOFTFP float rtMulAdd(float a, float b, float c) {
    observe();
    return a * b + c;
}
// The first two doubles use up R0 to R3 and the third takes two stack words, so this one needs a
// general form.
ZAV_SOFTFP double rtSum3(double a, double b, double c) {
    observe();
    return a + b + c;
}
typedef float(ZAV_SOFTFP* AppMulAdd)(float, float, float);
typedef double(ZAV_SOFTFP* AppSum3)(double, double, double);
typedef uint32_t (*App10)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                          uint32_t);
typedef uint32_t (*App13)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                          uint32_t, uint32_t, uint32_t, uint32_t);
typedef uint64_t (*App4)(uint32_t, uint32_t, uint32_t, uint32_t);

// arg points at a local of AppThread::run, so it is valid only while that call is still active.
void* runClosure(void* arg) {
    (*(std::function<void()>*)arg)();
    return nullptr;
}

// One application thread: fibre and stack records, its device record, and
// a body run on an application stack with the lock released.
struct AppThread {
    // The thread's TLS points at this member from begin() to end(), so the AppThread must outlive
    // that span. begin, run and end have to be called on the same thread.
    zavDeviceThreadState state;
    uintptr_t bottom = 0, top = 0;

    void begin() {
        memset(&state, 0, sizeof state);
        zavDeviceSetTLS(&state);
        zavFibreInitTLS();
        zavStackSwitchInitTLS();
    }
    void run(std::function<void()> body) {
        // The bounds are read on the new stack before body starts, so onAppStack works inside body
        // and still works after run returns.
        std::function<void()> wrapped = [&] {
            bottom = zavStackSwitchGetRecord()->gameStackBottom;
            top = zavStackSwitchGetRecord()->gameStackTop;
            body();
        };
        zavStackSwitchThreadNew(runClosure, &wrapped, 256 * 1024, nullptr);
    }
    void end() {
        zavStackSwitchTermTLS();
        zavFibreTermTLS();
        zavDeviceSetTLS(nullptr);
    }
    // The range is half open. Before run both bounds are 0, so the answer is false for any
    // address.
    bool onAppStack(uintptr_t sp) const { return sp >= bottom && sp < top; }
};

class Thunks : public ::testing::Test {
protected:
    // As at start-up: the lock taken before the settings are read, the
    // settings read while it is held, then released around the application.
    void start(int stackSwitch = 1, int fastLockDisable = 0) {
        corefake::reset();
        corefake::setConfig("SysStackSwitch", stackSwitch);
        corefake::setConfig("SysFastLockDisable", fastLockDisable);
        zavFibreInit();
        zavGlobalLockCreate();
        zavGlobalLock();
        app_.begin();
        zavStackSwitchReadConfig();
        zavStackSwitchSetDynamicSpace(veneers_.space());
        zavGlobalUnlock();
        // g_seen is a global, so without this a test would start with the values of the one
        // before.
        memset(&g_seen, 0, sizeof g_seen);
    }
    // Undoes start() in reverse order: the thread's records go before the fibre support and the
    // lock. It relies on the test having called start().
    void TearDown() override {
        app_.end();
        zavFibreTerminate();
        zavGlobalLockDestroy();
    }
    VeneerArea veneers_;
    AppThread app_;
};

struct FormCase {
    const char* name;
    Thunk thunk;
    int ret;   // 0 void, 4, 8
    int lock;  // 0 none, 1 hooks, 2 inline word
    int form;  // 0 general, 1 fast, 2 fast without switching
};

// Gives nine rows for one return kind: three forms, each with no lock, _Lock and _FastLock. The
// general _FastLock row has lock 1, not 2, because that form is expected to go through the hooks
// as well.
#define ZAV_FORMS(ret, size)                                                                      \
    {"General" #ret, zavStackSwitchCallZAVFuncR12##ret, size, 0, 0},                              \
    {"General" #ret "_Lock", zavStackSwitchCallZAVFuncR12##ret##_Lock, size, 1, 0},               \
    {"General" #ret "_FastLock", zavStackSwitchCallZAVFuncR12##ret##_FastLock, size, 1, 0},       \
    {"Fast" #ret, zavStackSwitchCallZAVFuncR12_4Args_Fast##ret, size, 0, 1},                      \
    {"Fast" #ret "_Lock", zavStackSwitchCallZAVFuncR12_4Args_Fast##ret##_Lock, size, 1, 1},       \
    {"Fast" #ret "_FastLock", zavStackSwitchCallZAVFuncR12_4Args_Fast##ret##_FastLock, size, 2, 1}, \
    {"NoSS" #ret, zavStackSwitchCallZAVFuncR12_4Args_Fast##ret##_NoSS, size, 0, 2},               \
    {"NoSS" #ret "_Lock", zavStackSwitchCallZAVFuncR12_4Args_Fast##ret##_NoSS_Lock, size, 1, 2},  \
    {"NoSS" #ret "_FastLock", zavStackSwitchCallZAVFuncR12_4Args_Fast##ret##_NoSS_FastLock, size, 2, 2}

const FormCase kForms[] = {ZAV_FORMS(_Void, 0), ZAV_FORMS(_Int32Ret, 4), ZAV_FORMS(_Int64Ret, 8)};

TEST_F(Thunks, EveryFormPassesArgumentsReturnsItsKindAndClearsScratchRegisters) {
    start();
    // The caller must already be on an application stack, otherwise the check of which stack rt4
    // ran on would mean nothing.
    app_.run([&] {
        for (const FormCase& c : kForms) {
            SCOPED_TRACE(c.name);
            void* v = veneers_.add((void*)rt4, c.thunk);
            const uint32_t in[4] = {1, 20, 300, 4000};
            uint32_t out[5];
            g_seen.calls = 0;
            coreTestProbe(v, in, out);
            ASSERT_EQ(g_seen.calls, 1);
            EXPECT_EQ(0, memcmp(g_seen.args, in, sizeof in));
            // rt4 returns 64 bits whatever the form, so the thunk decides what survives. 1 + 20 +
            // 300 + 4000 gives 4321 in the low word. Void forms clear both words, Int32Ret keeps
            // 4321 and clears R1, and Int64Ret keeps both.
            uint32_t low = c.ret == 0 ? 0 : 4321, high = c.ret == 8 ? 0xA5A5A5A5u : 0;
            EXPECT_EQ(out[0], low);
            EXPECT_EQ(out[1], high);
            EXPECT_EQ(out[2], 0u);
            EXPECT_EQ(out[3], 0u);
            EXPECT_EQ(out[4], 0u) << "IP";
            EXPECT_EQ(g_seen.locked, c.lock != 0);
            EXPECT_EQ(app_.onAppStack(g_seen.sp), c.form == 2) << "loader stack unless the form never switches";
            // Only the general path records the crossing; the hooks note the function.
            EXPECT_EQ(g_seen.onLoaderStack, c.form == 0 ? 1 : 0);
            // For example, Fast_Void_Lock records rt4 as the boundary, Fast_Void_FastLock leaves
            // it 0, and a general form records it even without a lock.
            bool hooks = c.form == 0 || c.lock == 1;
            EXPECT_EQ(g_seen.boundary, hooks ? (uintptr_t)rt4 : 0u);
            EXPECT_FALSE(zavGlobalLockIsLocked_internal()) << "released on the way back";
            EXPECT_EQ(app_.state.callBoundary, 0u);
        }
        // A dynamic callback slot is a veneer too.
        void* slot = zavStackSwitchGetDynamicCallbackAddr((void*)rt4, 8, 1, 0);
        ASSERT_NE(slot, nullptr);
        // 5 + 6 + 7 + 8 = 26, and the surviving upper word shows that the slot was built for an
        // 8-byte return.
        EXPECT_EQ(((App4)slot)(5, 6, 7, 8), kHigh | 26);
        EXPECT_TRUE(g_seen.locked);
        EXPECT_FALSE(app_.onAppStack(g_seen.sp));
    });
}

TEST_F(Thunks, GeneralFormPassesTwelveArgumentWordsAndNoMore) {
    start();
    app_.run([&] {
        // Four arguments travel in registers and the other six must be copied from the application
        // stack to the loader stack. Returning a10 checks the last of them.
        App10 f10 = (App10)veneers_.add((void*)rt10, zavStackSwitchCallZAVFuncR12_Int32Ret_FastLock);
        EXPECT_EQ(f10(1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 10u);
        for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(g_seen.args[i], i + 1);
        EXPECT_FALSE(app_.onAppStack(g_seen.sp));

        App13 f13 = (App13)veneers_.add((void*)rt13, zavStackSwitchCallZAVFuncR12_Int32Ret_Lock);
        // Nine of these words lie on the stack and eight are copied, making twelve with the
        // registers. The odd last value is a marker that would be recognised if it came through.
        EXPECT_EQ(f13(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xDEAD1313u), 12u);
        for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(g_seen.args[i], i + 1);
        EXPECT_NE(g_seen.args[12], 0xDEAD1313u) << "the 13th word stays behind on the application stack";
    });
}

TEST_F(Thunks, FloatsPassInCoreRegistersThroughFastAndGeneralForms) {
    start();
    app_.run([&] {
        AppMulAdd fast = (AppMulAdd)veneers_.add((void*)rtMulAdd, zavStackSwitchCallZAVFuncR12_4Args_Fast_Int32Ret_FastLock);
        AppMulAdd general = (AppMulAdd)veneers_.add((void*)rtMulAdd, zavStackSwitchCallZAVFuncR12_Int32Ret_Lock);
        AppSum3 sum = (AppSum3)veneers_.add((void*)rtSum3, zavStackSwitchCallZAVFuncR12_Int64Ret_FastLock);
        // The operands are exact in binary, so comparing for equality is sound: 1.5 * 4 + 0.25 =
        // 6.25.
        EXPECT_EQ(fast(1.5f, 4.0f, 0.25f), 6.25f);
        EXPECT_EQ(general(-2.0f, 3.0f, 0.5f), -5.5f);
        EXPECT_EQ(sum(0.5, 1.25, 1e10), 1e10 + 1.75) << "the third double travels on the stack";
    });
}

// Application callback: records where it ran and whether the lock was held.
Observed g_callback;
// Each argument has its own weight, so a lost or swapped one changes the sum. For 1 to 7 the
// result is 1 + 4 + 9 + 16 + 25 + 36 + 49 = 140.
int appCallback(int a1, int a2, int a3, int a4, int a5, int a6, int a7) {
    g_callback.sp = (uintptr_t)currentSp();
    g_callback.locked = zavGlobalLockIsLocked_internal();
    g_callback.calls++;
    return a1 + 2 * a2 + 3 * a3 + 4 * a4 + 5 * a5 + 6 * a6 + 7 * a7;
}

// Must be set before rtCallsBack is called with a non-zero which, since the callback jumps through
// it.
void* g_nestedVeneer;
int appCallbackCallingIn(int x) {
    g_callback.sp = (uintptr_t)currentSp();
    g_callback.locked = zavGlobalLockIsLocked_internal();
    return (int)((App4)g_nestedVeneer)(x, 0, 0, 0);
}

uint64_t rtCallsBack(uint32_t which, uint32_t, uint32_t, uint32_t) {
    observe();
    // The callback may enter rt4, whose observe() overwrites g_seen. The outer call's view is kept
    // here and put back below, so after the return g_seen describes rtCallsBack and not the nested
    // call.
    Observed runtimeSide = g_seen;
    // The start and done calls bracket the application code: the callback is expected to see the
    // lock free between them, and the runtime to hold it again afterwards.
    zavDeviceCallbackStart();
    uint64_t r = which == 0 ? zavStackSwitchCallCallback((void*)appCallback, 1, 2, 3, 4, 5, 6, 7)
                            : zavStackSwitchCallCallback((void*)appCallbackCallingIn, 40, 0, 0, 0, 0, 0, 0);
    zavDeviceCallbackDone();
    // Stays true only if the lock was held on entry and is held again after the callback.
    runtimeSide.locked = runtimeSide.locked && zavGlobalLockIsLocked_internal();
    g_seen = runtimeSide;
    return r;
}

TEST_F(Thunks, CallbacksRunOnTheApplicationStackWithoutTheLock) {
    start();
    app_.run([&] {
        App4 f = (App4)veneers_.add((void*)rtCallsBack, zavStackSwitchCallZAVFuncR12_Int32Ret_FastLock);
        g_nestedVeneer = veneers_.add((void*)rt4, zavStackSwitchCallZAVFuncR12_4Args_Fast_Int32Ret_FastLock);
        uintptr_t appSp = (uintptr_t)currentSp();
        EXPECT_EQ(f(0, 0, 0, 0), 1u + 4 + 9 + 16 + 25 + 36 + 49);
        EXPECT_TRUE(g_seen.locked) << "runtime side held the lock before and after";
        EXPECT_FALSE(app_.onAppStack(g_seen.sp));
        EXPECT_TRUE(app_.onAppStack(g_callback.sp));
        // The stack grows down, so a lower address shows that the callback continued beneath the
        // live application frames and did not overwrite them.
        EXPECT_LT(g_callback.sp, appSp) << "below the frame that called the runtime";
        EXPECT_FALSE(g_callback.locked);

        // The callback calls the runtime again: loader stack, lock held, then back.
        memset(&g_seen, 0, sizeof g_seen);
        // 40 goes out through the callback, into rt4 as 40 + 0 + 0 + 0, and back through both
        // crossings.
        EXPECT_EQ(f(1, 0, 0, 0), 40u);
        EXPECT_FALSE(g_callback.locked);
        EXPECT_TRUE(app_.onAppStack(g_callback.sp));
        EXPECT_TRUE(corefake::messages().empty());
        EXPECT_FALSE(zavGlobalLockIsLocked_internal());
    });
}

TEST_F(Thunks, FastFunctionCallingBackIsAStackSwitchError) {
    start();
    app_.run([&] {
        // A fast form does not record the crossing to the loader stack. A callback made from it
        // therefore has no recorded switch to undo, and it is reported and run on the current
        // stack.
        App4 f = (App4)veneers_.add((void*)rtCallsBack, zavStackSwitchCallZAVFuncR12_4Args_Fast_Int32Ret_Lock);
        g_callback.calls = 0;
        EXPECT_EQ(f(0, 0, 0, 0), 1u + 4 + 9 + 16 + 25 + 36 + 49) << "the callback still runs, in place";
        EXPECT_EQ(g_callback.calls, 1);
        ASSERT_EQ(corefake::messages().size(), 1u);
        EXPECT_EQ(corefake::messages()[0], "stack switch error");

        // The callback run in place calls the runtime again, both ways: the
        // runtime's frames below it must survive.
        Thunk nested[] = {zavStackSwitchCallZAVFuncR12_Int32Ret_FastLock,
                          zavStackSwitchCallZAVFuncR12_4Args_Fast_Int32Ret_FastLock};
        // One nested call goes through a general form and one through a fast form. Both start from
        // a callback already running on the loader stack, so neither may restart that stack from
        // its top, or the frames of rtCallsBack would be lost.
        for (Thunk t : nested) {
            g_nestedVeneer = veneers_.add((void*)rt4, t);
            EXPECT_EQ(f(1, 0, 0, 0), 40u);
            EXPECT_FALSE(app_.onAppStack(g_seen.sp));
        }
        EXPECT_EQ(f(0, 0, 0, 0), 1u + 4 + 9 + 16 + 25 + 36 + 49) << "and the thread goes on as before";
        EXPECT_FALSE(zavGlobalLockIsLocked_internal());
    });
}

TEST_F(Thunks, WithoutStackSwitchingCallsStayOnTheCallersStack) {
    // The calls are made without app_.run, so the bounds in app_ stay 0 and onAppStack is of no
    // use. The test compares stack addresses directly.
    start(/*stackSwitch=*/0);
    void* general = veneers_.add((void*)rt4, zavStackSwitchCallZAVFuncR12_Int64Ret_FastLock);
    void* fast = veneers_.add((void*)rt4, (Thunk)zavStackSwitchGetThunkAddress(zavStackSwitchIsEnabled(), 8, 1, 0));
    for (void* v : {general, fast}) {
        uintptr_t here = (uintptr_t)currentSp();
        EXPECT_EQ(((App4)v)(1, 1, 1, 1), kHigh | 4);
        // The function's frame must lie below the caller's and within 4096 bytes of it, which a
        // separate stack would not satisfy.
        EXPECT_TRUE(g_seen.sp < here && here - g_seen.sp < 4096);
        EXPECT_TRUE(g_seen.locked);
    }
}

TEST_F(Thunks, MutexModeLockIsHeldInsideAndReleasedAfter) {
    start(1, /*fastLockDisable=*/1);
    EXPECT_FALSE(zavGlobalLockIsFast());
    app_.run([&] {
        // The low four bits are the return size and bit 4 is passed as the third argument: 0x14
        // gives 4 and 1, 0x08 gives 8 and 0. The lock must be held for each combination.
        for (int attr : {0x04, 0x14, 0x08, 0x00}) {
            void* v = veneers_.add((void*)rt4, (Thunk)zavStackSwitchGetThunkAddress(1, attr & 0xF, (attr >> 4) & 1, 0));
            ((App4)v)(1, 2, 3, 4);
            EXPECT_TRUE(g_seen.locked) << attr;
            EXPECT_FALSE(zavGlobalLockIsLocked_internal());
            EXPECT_EQ(g_GlobalLock, 0) << "the word is not used in this mode";
        }
    });
}

// A second application thread calling a fast function while the cache holds
// the first thread's stacks takes the general path and becomes the cached one.
TEST_F(Thunks, SecondThreadTakesTheGeneralPathThenBecomesTheCachedThread) {
    start();
    // Both veneers are written before the threads start, because add() has no locking of its own.
    void* general = veneers_.add((void*)rt4, zavStackSwitchCallZAVFuncR12_Int32Ret_FastLock);
    void* fast = veneers_.add((void*)rt4, zavStackSwitchCallZAVFuncR12_4Args_Fast_Int32Ret_FastLock);
    std::mutex m;
    std::condition_variable cv;
    // Guarded by m, this fixes the order: thread two starts (1), thread one makes its call (2),
    // thread two makes two fast calls (3), thread one leaves.
    int phase = 0;
    auto waitFor = [&](int p) {
        std::unique_lock<std::mutex> hold(m);
        // Testing for at least p means a thread arriving after the notification does not wait for
        // ever.
        cv.wait(hold, [&] { return phase >= p; });
    };
    auto advance = [&](int p) {
        std::lock_guard<std::mutex> hold(m);
        phase = p;
        cv.notify_all();
    };
    Observed firstCall{}, secondCall{};
    // Declared outside its thread because the checks after the joins still need its stack bounds.
    AppThread second;
    std::thread one([&] {
        AppThread first;
        first.begin();
        first.run([&] {
            waitFor(1);                   // the second thread has started (and was cached)
            ((App4)general)(0, 0, 0, 0);  // now the cache holds this thread
            advance(2);
            // Thread one stays inside run so that its stacks still exist while the cache refers to
            // them.
            waitFor(3);
        });
        first.end();
    });
    std::thread two([&] {
        second.begin();
        second.run([&] {
            advance(1);
            waitFor(2);
            EXPECT_NE(g_GameStackCacheBottom, second.bottom);
            ((App4)fast)(0, 0, 0, 0);
            // Copied at once, since the next call overwrites g_seen. The phases keep thread one
            // from calling in meanwhile.
            firstCall = g_seen;
            EXPECT_EQ(g_GameStackCacheBottom, second.bottom);
            EXPECT_EQ(g_GameStackCacheTop, second.top);
            ((App4)fast)(0, 0, 0, 0);
            secondCall = g_seen;
            advance(3);
        });
        second.end();
    });
    one.join();
    two.join();
    EXPECT_EQ(firstCall.onLoaderStack, 1) << "first call: general path";
    EXPECT_EQ(secondCall.onLoaderStack, 0) << "second call: fast path";
    for (const Observed& o : {firstCall, secondCall}) {
        EXPECT_FALSE(second.onAppStack(o.sp));
        EXPECT_TRUE(o.locked);
    }
}

long g_counter;
uint64_t rtIncrement(uint32_t, uint32_t, uint32_t, uint32_t) {
    long v = g_counter;
    // Makes the compiler keep the load and the store apart. It gives no exclusion: without the
    // lock two threads could both read 5 and both store 6, and the final count would fall short.
    asm volatile("" ::: "memory");
    g_counter = v + 1;
    return 0;
}

TEST_F(Thunks, ThreadsCallingInAreSerialisedByTheGlobalLock) {
    start();
    constexpr int kRounds = 3000;
    g_counter = 0;
    void* fast = veneers_.add((void*)rtIncrement, zavStackSwitchCallZAVFuncR12_4Args_Fast_Void_FastLock);
    void* general = veneers_.add((void*)rtIncrement, zavStackSwitchCallZAVFuncR12_Void_Lock);
    std::thread threads[3];
    for (int t = 0; t < 3; ++t)
        threads[t] = std::thread([&, t] {
            AppThread app;
            app.begin();
            app.run([&] {
                // Threads 0 and 1 use the fast form with the inline lock word, thread 2 the
                // general form with the hooks. The total is right only if the two ways of locking
                // exclude each other.
                for (int i = 0; i < kRounds; ++i) ((App4)(t == 2 ? general : fast))(0, 0, 0, 0);
            });
            app.end();
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(g_counter, 3L * kRounds);
    EXPECT_EQ(g_GlobalLock, 0);
}

TEST_F(Thunks, MarkedStackCallsNeitherBlockNorTouchTheCallBoundary) {
    start();
    void* v = veneers_.add((void*)rt4, zavStackSwitchCallZAVFuncR12_Int32Ret_FastLock);
    // Held until after the join, so if the marked thread tried to take the lock the test would
    // hang instead of failing a check.
    zavGlobalLock();  // the application thread is inside the runtime
    // A recognisable value, so any write to this thread's boundary by the other thread shows up at
    // the end.
    app_.state.callBoundary = 0x1234;
    std::atomic<bool> done{false};
    std::thread audio([&] {
        zavDeviceThreadState mine;
        memset(&mine, 0, sizeof mine);
        zavDeviceSetTLS(&mine);
        // Marks the stack this thread is already running on. The thread has a device record but
        // never sets up fibre or stack-switch records.
        zavStackSwitchDisable((void*)currentSp());
        EXPECT_EQ(((App4)v)(2, 2, 2, 2), 8u);
        EXPECT_EQ(mine.callBoundary, 0u);
        // Application code called from here runs in place, without complaint.
        zavDeviceCallbackStart();
        // Only a1 is non-zero and its weight is 1, so the result is 1.
        EXPECT_EQ((uint32_t)zavStackSwitchCallCallback((void*)appCallback, 1, 0, 0, 0, 0, 0, 0), 1u);
        zavDeviceCallbackDone();
        EXPECT_TRUE(zavGlobalLockIsLocked_internal()) << "the application thread's hold is untouched";
        EXPECT_TRUE(corefake::messages().empty());
        done = true;
    });
    audio.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(app_.state.callBoundary, 0x1234u);
    zavGlobalUnlock();
}

}  // namespace
