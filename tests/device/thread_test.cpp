// Threads, locks and semaphores: handles, join/detach/cancel rules, time-outs,
// contention on the global lock, suspend-all, run-on-OS and application end.
#include <vector>

#include "zavDeviceTestSupport.h"
#include "core/zavStackSwitch.h"
#include "device/zavThread_platform.h"
#include "platform/zavFault.h"
#include "services/events/zavEvents.h"

using zavtest::Locked;
using zavtest::Runtime;

namespace {

class Threads : public Runtime {};

std::atomic<int> g_release{0};

// Keeps a thread alive without entering the runtime, so a cancel finds no runtime call in which to
// end it. Set g_release to 0 before creating the thread, or it returns at once.
void* waitForRelease(void* result) {
    while (!g_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return result;
}

void* returnArg(void* arg) { return arg; }

// Addresses of local variables, noted by the body and the exit function to show which stack each
// ran on.
std::atomic<uintptr_t> g_bodyStack{0}, g_exitStack{0};
void* bodyOnItsStack(void* arg) {
    int local = 0;
    g_bodyStack = (uintptr_t)&local;
    return arg;
}

TEST_F(Threads, HandlesStartAtTheirBasesAndGrowInBlocksOf32) {
    EXPECT_EQ(zavThreadGetCurrent(), ZAV_THREAD_HANDLE_BASE) << "the main application thread";
    int32_t t = zavThreadCreate(returnArg, nullptr, nullptr, 0, nullptr);
    // The main application thread already holds the base handle, so the first created thread gets
    // the next one.
    EXPECT_EQ(t, ZAV_THREAD_HANDLE_BASE + 1);
    EXPECT_EQ(zavThreadJoin(t, nullptr), ZAV_OK);
    EXPECT_EQ(zavThreadLockCreate(), ZAV_LOCK_HANDLE_BASE);
    std::vector<int32_t> sems;
    // One more than a block holds, so the 33rd semaphore needs a second block; its handle only has
    // to lie beyond the first.
    for (int i = 0; i < 33; i++) sems.push_back(zavThreadSemCreate(0));
    EXPECT_EQ(sems[0], ZAV_SEM_HANDLE_BASE);
    EXPECT_GE(sems[32], ZAV_SEM_HANDLE_BASE + 32);
    for (int32_t s : sems) EXPECT_EQ(zavThreadSemDestroy(s), ZAV_OK);
    EXPECT_EQ(zavThreadSemDestroy(sems[5]), ZAV_FAIL) << "freed";
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_INVALID);
}

// Fails each failable platform call of a creation in turn (the start
// record's allocation and the platform thread; the platform lock or
// semaphore): the creation gives the 0 handle and leaves the thread count
// alone, and the handle it had taken is free again: 32 creations afterwards
// all fit the first block of 32 handles.
TEST_F(Threads, CreationsFailCleanlyWhicheverPlatformCallFails) {
    const uint64_t calls = ZAV_FAULT_BIT(ALLOC) | ZAV_FAULT_THREAD_ALL;
    const struct {
        const char* what;
        int32_t (*create)();
        zavResult (*destroy)(int32_t);
        int32_t base;
        int failable;
    } kinds[] = {
        {"thread", [] { return zavThreadCreate(returnArg, nullptr, nullptr, 0, nullptr); },
         [](int32_t t) { return zavThreadJoin(t, nullptr); }, ZAV_THREAD_HANDLE_BASE, 2},
        {"lock", [] { return zavThreadLockCreate(); }, zavThreadLockDestroy, ZAV_LOCK_HANDLE_BASE, 1},
        {"semaphore", [] { return zavThreadSemCreate(2); }, zavThreadSemDestroy, ZAV_SEM_HANDLE_BASE, 1},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        int failed = 0;
        // Moves the failure one call further on each pass until a creation succeeds with the fault
        // still pending. For a thread, n = 1 and n = 2 fail; n = 3 finds no third call, so the
        // creation succeeds and failed stays at 2.
        for (int n = 1;; ++n) {
            zavFaultFailNth(calls, n);
            const int32_t h = kind.create();
            // Read before the next line disarms the fault, since that would lose the answer.
            // Disarming has to come before the destroy below, which could otherwise run into the
            // fault itself.
            const bool fired = zavFaultPending() == 0;
            zavFaultFailNth(0, 0);
            if (!fired) {
                EXPECT_NE(h, 0);
                EXPECT_EQ(kind.destroy(h), ZAV_OK);
                break;
            }
            ++failed;
            EXPECT_EQ(h, 0) << "n=" << n;
            EXPECT_FALSE(zavThreadIsAppMultiThreaded()) << "n=" << n;
        }
        EXPECT_EQ(failed, kind.failable);
        // The main application thread holds one thread handle of the block.
        const int room = kind.base == ZAV_THREAD_HANDLE_BASE ? 31 : 32;
        std::vector<int32_t> made;
        // All are made before one is destroyed, so they hold their handles at the same time. A
        // handle lost by a failed creation would push the last one out of the first block and
        // break the upper limit below.
        for (int i = 0; i < room; ++i) made.push_back(kind.create());
        for (int32_t h : made) {
            EXPECT_GE(h, kind.base);
            EXPECT_LT(h, kind.base + 32);
            EXPECT_EQ(kind.destroy(h), ZAV_OK);
        }
    }
}

TEST_F(Threads, ACallersStackBlockIsUsedWithinItsSize) {
    // The extra 100 bytes make the size uneven on purpose: 262244 has to be cut to 262144, so the
    // body's local must lie below that. Static storage keeps the block off the test's own stack.
    static unsigned char block[256 * 1024 + 100] __attribute__((aligned(16)));
    int32_t t = zavThreadCreate(bodyOnItsStack, (void*)5, nullptr, sizeof(block), block);
    ASSERT_NE(t, 0);
    void* value = nullptr;
    EXPECT_EQ(zavThreadJoin(t, &value), ZAV_OK);
    EXPECT_EQ(value, (void*)5);
    uintptr_t sp = g_bodyStack.load();
    EXPECT_GE(sp, (uintptr_t)block);
    EXPECT_LT(sp, (uintptr_t)block + sizeof(block) - 100) << "the size was rounded down, not up";
    EXPECT_EQ(zavThreadCreate(bodyOnItsStack, nullptr, nullptr, 100, block), 0) << "too small a block";
    EXPECT_EQ(zavThreadCount(), 1);
}

// A successful join frees the handle, so a second join sees an invalid one. Joining oneself is a
// different error, because that handle is valid and the platform refuses the join.
TEST_F(Threads, JoinReturnsTheExitValueAndFreesTheHandle) {
    int32_t t = zavThreadCreate(returnArg, (void*)0x1234, nullptr, 0, nullptr);
    ASSERT_NE(t, 0);
    void* value = nullptr;
    EXPECT_EQ(zavThreadJoin(t, &value), ZAV_OK);
    EXPECT_EQ(value, (void*)0x1234);
    EXPECT_EQ(zavThreadCount(), 1);
    EXPECT_EQ(zavThreadJoin(t, nullptr), ZAV_FAIL);
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_INVALID);
    EXPECT_EQ(zavThreadJoin(zavThreadGetCurrent(), nullptr), ZAV_FAIL) << "the caller itself";
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_PLATFORM);
}

// The first thread is held by g_release, so it is certainly still running when it is detached and
// later joined in vain. The second is detached only after it has finished, which must free its
// handle there and then.
TEST_F(Threads, DetachAndJoinRules) {
    g_release = 0;
    int32_t running = zavThreadCreate(waitForRelease, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(running, 0);
    EXPECT_EQ(zavThreadDetach(running), ZAV_OK);
    EXPECT_EQ(zavThreadDetach(running), ZAV_FAIL) << "already detached";
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_INVALID);
    EXPECT_EQ(zavThreadJoin(running, nullptr), ZAV_FAIL) << "detached";
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_INVALID);
    g_release = 1;

    // Static because the thread body has to convert to a plain function pointer, so the lambda
    // cannot capture a local.
    static std::atomic<_zavThread*> record{nullptr};
    record = nullptr;
    int32_t finished = zavThreadCreate(
        [](void*) -> void* {
            record = zavThreadGetCurrent_internal();
            return nullptr;
        },
        nullptr, nullptr, 0, nullptr);
    ASSERT_NE(finished, 0);
    ASSERT_TRUE(zavtest::YieldUntil([&] {
        // Two remain at this point: the main thread and the finished one, which stays counted
        // until it is joined or detached. Its record is tested for null first, as the thread may
        // not have stored it yet.
        return zavThreadCount() <= 2 && record.load() && record.load()->finished;  // and the detached one is gone
    }));
    EXPECT_EQ(zavThreadDetach(finished), ZAV_OK) << "a finished thread is reaped";
    EXPECT_EQ(zavThreadJoin(finished, nullptr), ZAV_FAIL);
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_INVALID);
    EXPECT_EQ(zavThreadCount(), 1);
}

// The thread sleeps outside the runtime, so the first cancel stays pending and the second finds it
// in that state. A cancelled thread must still be joined; that works once g_release lets the body
// return.
TEST_F(Threads, CancelRules) {
    g_release = 0;
    int32_t t = zavThreadCreate(waitForRelease, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(t, 0);
    EXPECT_EQ(zavThreadCancel(t), ZAV_OK);
    EXPECT_EQ(zavThreadCancel(t), ZAV_FAIL);
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_CANCELLING);
    EXPECT_EQ(zavThreadCancel(zavThreadGetCurrent()), ZAV_FAIL);
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_INVALID);
    EXPECT_EQ(zavThreadCancel(4999), ZAV_FAIL);
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_INVALID);
    g_release = 1;
    EXPECT_EQ(zavThreadJoin(t, nullptr), ZAV_OK);
}

// Shared by a test and its helper thread. Step 1 says the helper holds the lock, step 2 tells it
// to let go. The object is a local of the test, so the helper must be joined before the test
// returns.
struct LockCase {
    int32_t lock, sem;
    std::atomic<int> step{0};
    std::atomic<int> result{-1}, error{-1};
};
LockCase* g_lc;

// Takes the lock and keeps it until the test has tried its time-outs. The result of the release is
// stored because only the owner's release may succeed.
void* holdLock(void*) {
    Locked([] { return zavThreadLockAcquire(g_lc->lock, -1); });
    g_lc->step = 1;
    while (g_lc->step.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_lc->result = zavThreadLockRelease(g_lc->lock);
    return nullptr;
}

TEST_F(Threads, LockOwnershipAndTimeOuts) {
    LockCase lc;
    g_lc = &lc;
    lc.lock = zavThreadLockCreate();
    ASSERT_NE(lc.lock, 0);
    int32_t t = zavThreadCreate(holdLock, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(t, 0);
    ASSERT_TRUE(zavtest::YieldUntil([&] { return lc.step.load() == 1; }));
    struct Case {
        const char* what;
        int32_t timeout;
    } waits[] = {{"try", 0}, {"short wait", 20}, {"a time already past", -5}};
    // Only -1 waits without limit. Zero tries once, and -5 counts as a deadline already past, so
    // all three end with the time-out error while the other thread holds the lock.
    for (const Case& c : waits) {
        EXPECT_EQ(zavThreadLockAcquire(lc.lock, c.timeout), ZAV_FAIL) << c.what;
        EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_TIMEOUT) << c.what;
    }
    EXPECT_EQ(zavThreadLockRelease(lc.lock), ZAV_FAIL) << "owned by the other thread";
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_OWNER);
    lc.step = 2;
    EXPECT_EQ(zavThreadJoin(t, nullptr), ZAV_OK);
    EXPECT_EQ(lc.result.load(), ZAV_OK);
    EXPECT_EQ(zavThreadLockAcquire(lc.lock, 0), ZAV_OK);
    // The lock is not recursive. A second acquire by its owner would wait for itself, so it is
    // refused at once even with an unlimited wait.
    EXPECT_EQ(zavThreadLockAcquire(lc.lock, -1), ZAV_FAIL) << "already mine: no deadlock";
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_OWNER);
    EXPECT_EQ(zavThreadLockRelease(lc.lock), ZAV_OK);
    EXPECT_EQ(zavThreadLockRelease(lc.lock), ZAV_FAIL) << "no owner";
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_OWNER);
    EXPECT_EQ(zavThreadLockDestroy(lc.lock), ZAV_OK);
    EXPECT_EQ(zavThreadLockAcquire(lc.lock, 0), ZAV_FAIL);
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_INVALID);
}

// The delay gives the test time to block in its wait before the post arrives.
void* postLater(void*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    zavThreadSemPost(g_lc->sem);
    return nullptr;
}

TEST_F(Threads, SemaphoreCountsAndTimeOuts) {
    LockCase lc;
    g_lc = &lc;
    lc.sem = zavThreadSemCreate(0);
    int32_t count = -1;
    EXPECT_EQ(zavThreadSemWait(lc.sem, 0), ZAV_FAIL);
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_TIMEOUT);
    EXPECT_EQ(zavThreadSemWait(lc.sem, 15), ZAV_FAIL);
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_TIMEOUT);
    EXPECT_EQ(zavThreadSemWait(lc.sem, -5), ZAV_FAIL) << "a time already past; only -1 waits for good";
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_TIMEOUT);
    EXPECT_EQ(zavThreadSemPost(lc.sem), ZAV_OK);
    EXPECT_EQ(zavThreadSemGetValue(lc.sem, &count), ZAV_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(zavThreadSemWait(lc.sem, 0), ZAV_OK);
    int32_t t = zavThreadCreate(postLater, nullptr, nullptr, 0, nullptr);
    // The test body runs with the global lock held. It is given up here because this direct call
    // may block, and taken back before the join, which expects it.
    zavGlobalUnlock();  // a blocked wait holds no global lock
    EXPECT_EQ(zavThreadSemWait(lc.sem, -1), ZAV_OK);
    zavGlobalLock();
    EXPECT_EQ(zavThreadJoin(t, nullptr), ZAV_OK);
    EXPECT_EQ(zavThreadSemGetValue(lc.sem, nullptr), ZAV_FAIL);
    EXPECT_EQ(zavThreadSemGetValue(6999, &count), ZAV_FAIL);
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_INVALID);
}

// Two threads increment a plain counter inside runtime calls: the global lock
// serialises them.
int g_counter;
// The read and the write are kept apart, and every 64th pass offers the processor to another
// thread in between. If the two threads could overlap there, one would write back an old value and
// increments would be lost.
void* countInRuntime(void*) {
    for (int i = 0; i < 2000; i++) Locked([i] {
            int v = g_counter;
            if ((i & 63) == 0) std::this_thread::yield();
            g_counter = v + 1;
            return 0;
        });
    return nullptr;
}

TEST_F(Threads, RuntimeCallsFromTwoThreadsAreSerialisedInBothLockModes) {
    // Each mode is set before its two threads exist. Two threads of 2000 passes must give exactly
    // 4000; a smaller sum means that calls overlapped.
    for (zavBool fast : {1, 0}) {
        zavGlobalLockSetFast(fast);
        g_counter = 0;
        int32_t a = zavThreadCreate(countInRuntime, nullptr, nullptr, 0, nullptr);
        int32_t b = zavThreadCreate(countInRuntime, nullptr, nullptr, 0, nullptr);
        ASSERT_NE(a, 0);
        ASSERT_NE(b, 0);
        EXPECT_EQ(zavThreadJoin(a, nullptr), ZAV_OK);
        EXPECT_EQ(zavThreadJoin(b, nullptr), ZAV_OK);
        EXPECT_EQ(g_counter, 4000) << (fast ? "fast" : "mutex");
    }
}

std::atomic<int> g_loops{0}, g_exitRan{0};
// Has no way out of its own: only a cancel taking effect inside the runtime call can end it.
// g_loops shows the tests that it has been through such calls.
void* loopInRuntimeCalls(void*) {
    for (;;) {
        Locked([] { return zavDeviceYield(2); });  // ends here once cancelled
        g_loops++;
    }
    return nullptr;
}
// Stores 1 for the null user data these threads are created with and 2 for anything else, so a 1
// proves both that it ran and what it was given.
void onExit(void* userData) { g_exitRan = userData == nullptr ? 1 : 2; }

// The cancel only marks the thread. Its next runtime call ends it, and since the loop never
// returns by itself, the join coming back is the proof.
TEST_F(Threads, CancelEndsAThreadAtItsNextLockingCall) {
    g_loops = 0;
    g_exitRan = 0;
    int32_t t = zavThreadCreate(loopInRuntimeCalls, nullptr, onExit, 0, nullptr);
    ASSERT_NE(t, 0);
    ASSERT_TRUE(zavtest::YieldUntil([] { return g_loops.load() > 3; }));
    EXPECT_EQ(zavThreadCancel(t), ZAV_OK);
    EXPECT_EQ(zavThreadJoin(t, nullptr), ZAV_OK);
    EXPECT_EQ(g_exitRan.load(), 1) << "the exit function ran";
    EXPECT_EQ(zavThreadCount(), 1);
}

TEST_F(Threads, ApplicationEndCancelsAndWaitsForRunningThreads) {
    g_loops = 0;
    g_exitRan = 0;
    int32_t t = zavThreadCreate(loopInRuntimeCalls, nullptr, onExit, 0, nullptr);
    ASSERT_NE(t, 0);
    ASSERT_TRUE(zavtest::YieldUntil([] { return g_loops.load() > 0; }));
    // No join follows: the call itself cancels the remaining thread and waits for it, so its exit
    // function has run and only the main thread is counted on return.
    zavThreadMainAppThreadDone();
    EXPECT_EQ(g_exitRan.load(), 1);
    EXPECT_EQ(zavThreadCount(), 1);
}

void* exitsEarly(void*) {
    Locked([] {
        zavThreadExit((void*)0x77);
        return 0;
    });
    return (void*)0x1;  // not reached
}
void recordUserData(void* userData) { g_exitRan = (int)(intptr_t)userData; }

// Three different values show where each one goes: 0x77 from zavThreadExit reaches the join, 0x55
// reaches the exit function, and 0x1 would appear only if zavThreadExit returned to the body.
TEST_F(Threads, ThreadExitEndsTheThreadWithItsValue) {
    g_exitRan = 0;
    int32_t t = zavThreadCreate(exitsEarly, (void*)0x55, recordUserData, 0, nullptr);
    ASSERT_NE(t, 0);
    void* value = nullptr;
    EXPECT_EQ(zavThreadJoin(t, &value), ZAV_OK);
    EXPECT_EQ(value, (void*)0x77);
    EXPECT_EQ(g_exitRan.load(), 0x55) << "the exit function gets the thread's user data";
}

// Counts its calls instead of setting a flag, so that a second run would show as 2.
void exitOnTheSameStack(void*) {
    int local = 0;
    g_exitStack = (uintptr_t)&local;
    g_exitRan++;
}

TEST_F(Threads, WithStackSwitchingTheBodyAndExitFunctionRunOnTheThreadsApplicationStack) {
    // The setting is read here, before the creation, so that the new thread gets a stack of its
    // own to switch to. It is ended again only after the join, when that stack is no longer in
    // use.
    zavStackSwitchReadConfig();  // on by default
    ASSERT_TRUE(zavStackSwitchIsEnabled());
    g_exitRan = 0;
    int32_t t = zavThreadCreate(bodyOnItsStack, (void*)0x99, exitOnTheSameStack, 65536, nullptr);
    ASSERT_NE(t, 0);
    void* value = nullptr;
    EXPECT_EQ(zavThreadJoin(t, &value), ZAV_OK);
    zavStackSwitchTerminate();
    EXPECT_EQ(value, (void*)0x99);
    EXPECT_EQ(g_exitRan.load(), 1) << "once, not again when the thread finished";
    uintptr_t a = g_bodyStack.load(), b = g_exitStack.load();
    // The larger address comes first in the subtraction because unsigned values would wrap round
    // otherwise. Two locals on one 64 KiB stack are less than 65536 bytes apart.
    EXPECT_LT(a > b ? a - b : b - a, 65536u) << "both on the 64 KiB application stack";
    EXPECT_EQ(zavThreadCount(), 1);
}

std::atomic<int> g_bodyRuns{0};
void* countRun(void*) {
    g_bodyRuns++;
    return nullptr;
}

TEST_F(Threads, WithStackSwitchingAStackThatCannotBeMadeFailsTheCreation) {
    zavStackSwitchReadConfig();  // on by default
    ASSERT_TRUE(zavStackSwitchIsEnabled());
    g_bodyRuns = 0;
    // Seen as a signed 32-bit int these are -2147483648 and -1. Both must be refused before a
    // thread starts: the body count at the end includes only the 16384-byte thread created
    // afterwards.
    for (uint32_t size : {0x80000000u, 0xFFFFFFFFu}) {  // negative as the application's int
        zavThreadGetError();
        EXPECT_EQ(zavThreadCreate(countRun, nullptr, nullptr, size, nullptr), 0) << size;
        EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_INVALID) << size;
    }
    int32_t t = zavThreadCreate(countRun, nullptr, nullptr, 16384, nullptr);
    ASSERT_NE(t, 0);
    EXPECT_EQ(zavThreadJoin(t, nullptr), ZAV_OK);
    zavStackSwitchTerminate();
    EXPECT_EQ(g_bodyRuns.load(), 1) << "only the thread with a stack ran";
    EXPECT_EQ(zavThreadCount(), 1);
}

std::atomic<int> g_enqueuedRuns{0};
std::atomic<_zavThread*> g_ranOn{nullptr};
// Notes how often and on which thread it ran, so that the test can compare that thread with
// g_target.
int enqueued(void*, void* user) {
    g_enqueuedRuns++;
    g_ranOn = zavThreadGetCurrent_internal();
    (void)user;
    return 0;
}
std::atomic<_zavThread*> g_target{nullptr};
// Publishes its own record first, which tells the test that it is running, then yields again and
// again so that the runtime has a chance to deliver callbacks on this thread.
void* yieldUntilReleased(void*) {
    g_target = zavThreadGetCurrent_internal();
    while (!g_release.load()) Locked([] { return zavDeviceYield(5); });
    return nullptr;
}

TEST_F(Threads, EnqueuedCallbackRunsOnceOnTheTargetThread) {
    g_release = 0;
    g_enqueuedRuns = 0;
    int32_t t = zavThreadCreate(yieldUntilReleased, nullptr, nullptr, 0, nullptr);
    ASSERT_TRUE(zavtest::YieldUntil([] { return g_target.load() != nullptr; }));
    EXPECT_EQ(zavThreadEnqueueCallback(t, enqueued, nullptr), ZAV_OK);
    ASSERT_TRUE(zavtest::YieldUntil([] { return g_enqueuedRuns.load() == 1; }));
    // The target goes through several of its 5 ms yields in this time. The count must stay at 1,
    // so the callback has to leave the queue once it has run.
    zavDeviceYield(30);
    EXPECT_EQ(g_enqueuedRuns.load(), 1);
    EXPECT_EQ(g_ranOn.load(), g_target.load());
    EXPECT_EQ(zavThreadEnqueueCallback(t, nullptr, nullptr), ZAV_FAIL);
    EXPECT_EQ(zavThreadGetError(), ZAV_THREAD_ERR_INVALID);
    EXPECT_EQ(zavThreadEnqueueCallback(4777, enqueued, nullptr), ZAV_FAIL);
    g_release = 1;
    EXPECT_EQ(zavThreadJoin(t, nullptr), ZAV_OK);
}

// Adds the first, second and twelfth arguments, so a lost or shifted argument changes the sum: 1 +
// 2 + 40 = 43. Off the OS thread it returns -1 instead.
intptr_t onOS(uintptr_t a, uintptr_t b, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
              uintptr_t, uintptr_t, uintptr_t l) {
    return zavThreadIsOSThread_internal() ? (intptr_t)(a + b + l) : -1;
}

// Phase 1 is set just before the OS thread asks for the suspend, 2 once the application has
// suspended and 3 after the resume. The application suspends only when it yields, so until then
// the OS thread is stuck in its wait and must serve requests from inside it.
TEST_F(Threads, RunOnOSIsServedWhileTheOSThreadWaitsForASuspend) {
    std::atomic<int> phase{0};
    std::thread os([&] {
        zavThreadSetOSThread();
        phase = 1;
        zavDeviceSignalSuspend(1);  // waits for the application to suspend
        phase = 2;
        zavDeviceSignalResume(1);
        phase = 3;
    });
    // Waits without yielding, because a yield could let the suspend complete before the request is
    // made.
    ASSERT_TRUE(zavtest::WaitFor([&] { return phase.load() == 1; }));
    // Phase 1 is set before the suspend call, so the OS thread gets a moment to reach the wait
    // itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The OS thread is inside its suspend wait; the request still runs there.
    intptr_t r = zavThreadRunOnOS((void*)onOS, 12, (uintptr_t)1, (uintptr_t)2, 0, 0, 0, 0, 0, 0, 0, 0, 0, (uintptr_t)40);
    EXPECT_EQ(r, 43);
    EXPECT_EQ(phase.load(), 1) << "served before the suspend completed";
    ASSERT_TRUE(zavtest::YieldUntil([&] { return phase.load() == 3; }));
    os.join();
    EXPECT_EQ(zavDeviceGetInt(5), ZAV_DEVICE_STATE_RUNNING);
}

// A value is stored as negative when it was added off the OS thread, so one comparison checks both
// the order and the thread.
std::vector<int> g_osOrder;
intptr_t appendOnOS(uintptr_t v) {
    g_osOrder.push_back(zavThreadIsOSThread_internal() ? (int)v : -(int)v);
    return (intptr_t)v * 2;
}

TEST_F(Threads, RunOnOSRequestsWakeTheOSEventLoop) {
    g_osOrder.clear();
    std::atomic<int> up{0};
    std::thread os([&] {
        zavThreadSetOSThread();
        // The outcome is 1 or 2, never left at 0, so a failed start ends the wait below at once
        // and is reported by the assertion.
        up = zavDeviceInitOSThread() == 0 ? 1 : 2;
        if (up.load() == 1) zavDeviceRunOSThread();
    });
    ASSERT_TRUE(zavtest::WaitFor([&] { return up.load() != 0; }));
    ASSERT_EQ(up.load(), 1);
    zavThreadRunOnOSAsync((void*)appendOnOS, 1, (uintptr_t)1);
    // Returns 2 * 2 = 4 once the request has run. The vector is read only after this call, when
    // the asynchronous request before it has been served too.
    EXPECT_EQ(zavThreadRunOnOS((void*)appendOnOS, 1, (uintptr_t)2), 4) << "waits for the asynchronous one first";
    EXPECT_EQ(g_osOrder, (std::vector<int>{1, 2}));
    zavDeviceShutdown();
    os.join();
}

// Without its event queue the OS loop cannot wait for events: the
// application is asked to quit, and run-on-OS requests are still served
// until the application has ended (a synchronous caller would otherwise
// wait for ever).
TEST_F(Threads, AFailedEventQueueAsksToQuitAndKeepsServingRunOnOS) {
    g_osOrder.clear();
    std::atomic<int> up{0};
    std::thread os([&] {
        zavThreadSetOSThread();
        up = zavDeviceInitOSThread() == 0 ? 1 : 2;
        if (up.load() == 1) zavDeviceRunOSThread();
        // Set only after the loop has returned. While up is still 1 the loop is running, and the 3
        // checked after the join shows that zavDeviceShutdown ended it.
        up = 3;
    });
    ASSERT_TRUE(zavtest::WaitFor([&] { return up.load() != 0; }));
    ASSERT_EQ(up.load(), 1);
    zavEvtShutdown();  // the queue fails from now on
    ASSERT_TRUE(zavtest::YieldUntil([] { return zavDeviceCheckQuitRequest() != 0; }));
    // The quit request alone must not stop the loop. This synchronous call is still answered, with
    // 5 * 2 = 10, and would block for good if the OS thread had left.
    EXPECT_EQ(zavThreadRunOnOS((void*)appendOnOS, 1, (uintptr_t)5), 10);
    EXPECT_EQ(g_osOrder, (std::vector<int>{5}));
    EXPECT_EQ(up.load(), 1) << "the loop still runs";
    zavDeviceShutdown();
    os.join();
    EXPECT_EQ(up.load(), 3);
}

// The -1 is onOS's own answer, not an error code: the function did run, but on a thread that is
// not the OS thread. Had it run there, the result would have started from 1 + 2.
TEST_F(Threads, RunOnOSWithoutAnOSThreadRunsOnTheCaller) {
    EXPECT_EQ(zavThreadRunOnOS((void*)onOS, 2, (uintptr_t)1, (uintptr_t)2), -1);
}

}  // namespace
