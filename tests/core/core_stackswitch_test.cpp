/*
 * Checks how settings select thunks and lock modes, how dynamic callback slots are filled, and how
 * stack bounds, the global cache and the boundary hooks change as control crosses between
 * application and runtime code. Most state is per thread, so the fixture builds it for the test's
 * thread and removes it afterwards. Settings take effect when readConfig runs, so a test stores
 * them with corefake::setConfig first. Error texts, exits and finished threads are observed
 * through the fakes' records and counters.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "config/zavConfig.h"
#include "core/zavEntry.h"
#include "core/zavFibre.h"
#include "core/zavGlobalLock.h"
#include "core/zavStackSwitch.h"
#include "device/zavDeviceThreadState.h"
#include "core_fakes.h"

namespace {

// Settings, lock and per-thread records as after start-up: the lock created
// and held by this thread, the configuration read.
class StackSwitch : public ::testing::Test {
protected:
    // The lock is created but not taken, and the settings aren't read yet, so each test can still
    // choose them. The fakes are reset first, so that no setting from an earlier test is seen.
    void SetUp() override {
        corefake::reset();
        zavFibreInit();
        zavGlobalLockCreate();
        zavFibreInitTLS();
        zavStackSwitchInitTLS();
        memset(&state_, 0, sizeof state_);
        zavDeviceSetTLS(&state_);
    }
    void TearDown() override {
        zavDeviceSetTLS(nullptr);
        // Removes a mark that a test may have left behind if it stopped early, while the thread's
        // record still exists.
        zavStackSwitchDisable(nullptr);
        zavStackSwitchTermTLS();
        zavFibreTermTLS();
        zavFibreTerminate();
        zavGlobalLockDestroy();
    }
    // Holds the lock during the read because the read can change the lock's mode. If the settings
    // disable the lock, disabling has already given up the hold, so there is nothing to release.
    void readConfig() {
        zavGlobalLock();
        zavStackSwitchReadConfig();
        if (!zavGlobalLockIsDisabled()) zavGlobalUnlock();
    }
    // The hooks store callBoundary here through the pointer given to zavDeviceSetTLS, which is why
    // TearDown withdraws that pointer first.
    zavDeviceThreadState state_;
};

// The first four numbers are arguments of zavStackSwitchGetThunkAddress; the last two are settings
// that must be read before the call.
struct ThunkCase {
    int switching, size, fast, nolock, fastLockDisabled, fastPathOff;
    void (*expected)(void);
};

TEST_F(StackSwitch, ThunkChoiceFollowsTheAttributeAndTheSettings) {
    // In the row {1, 8, 1, 0, 1, 0}, size 8 picks Int64Ret, the fast attribute picks the
    // 4Args_Fast form, and the disabled fast lock picks _Lock. Switching matters only to the
    // four-argument forms, where 0 adds NoSS; the general thunks are the same for both values. In
    // the last row the no-lock bit wins over the disabled fast lock, so the name has no lock
    // suffix.
    const ThunkCase cases[] = {
        // size 0, 1-4, 5-8 pick the return kind
        {1, 0, 0, 0, 0, 0, zavStackSwitchCallZAVFuncR12_Void_FastLock},
        {1, 1, 0, 0, 0, 0, zavStackSwitchCallZAVFuncR12_Int32Ret_FastLock},
        {1, 4, 0, 0, 0, 0, zavStackSwitchCallZAVFuncR12_Int32Ret_FastLock},
        {1, 8, 0, 0, 0, 0, zavStackSwitchCallZAVFuncR12_Int64Ret_FastLock},
        // the lock kind: no-lock bit, then the fast lock setting
        {1, 4, 0, 1, 0, 0, zavStackSwitchCallZAVFuncR12_Int32Ret},
        {1, 4, 0, 0, 1, 0, zavStackSwitchCallZAVFuncR12_Int32Ret_Lock},
        // the four-argument forms, with and without switching
        {1, 4, 1, 0, 0, 0, zavStackSwitchCallZAVFuncR12_4Args_Fast_Int32Ret_FastLock},
        {0, 4, 1, 0, 0, 0, zavStackSwitchCallZAVFuncR12_4Args_Fast_Int32Ret_NoSS_FastLock},
        {0, 0, 1, 1, 0, 0, zavStackSwitchCallZAVFuncR12_4Args_Fast_Void_NoSS},
        {1, 8, 1, 0, 1, 0, zavStackSwitchCallZAVFuncR12_4Args_Fast_Int64Ret_Lock},
        {0, 2, 0, 0, 0, 0, zavStackSwitchCallZAVFuncR12_Int32Ret_FastLock},
        // "SysStackSwitchFastDisable": every export takes a general thunk
        {1, 4, 1, 0, 0, 1, zavStackSwitchCallZAVFuncR12_Int32Ret_FastLock},
        {0, 0, 1, 1, 1, 1, zavStackSwitchCallZAVFuncR12_Void},
    };
    for (const ThunkCase& c : cases) {
        // Both settings are written for each row, so nothing carries over from the row before.
        corefake::setConfig("SysFastLockDisable", c.fastLockDisabled);
        corefake::setConfig("SysStackSwitchFastDisable", c.fastPathOff);
        readConfig();
        EXPECT_EQ(zavStackSwitchGetThunkAddress(c.switching, c.size, c.fast, c.nolock), (void*)c.expected)
            << "switching " << c.switching << " size " << c.size << " fast " << c.fast << " nolock " << c.nolock
            << " fast lock off " << c.fastLockDisabled << " fast path off " << c.fastPathOff;
    }
}

TEST_F(StackSwitch, SettingsAreReadWrittenBackAndDisableWhatTheySay) {
    struct Case {
        int stackSwitch, disableThunks, fastLockDisable;
        bool switching, thunks, fastLock, lockDisabled;
    } cases[] = {
        {1, 0, 0, true, true, true, false},
        {0, 0, 1, false, true, false, false},  // threads are available: thunks stay on
        {1, 1, 0, true, false, true, true},
    };
    for (const Case& c : cases) {
        // A case with thunks off leaves the lock disabled, and this flag has to be cleared before
        // the next read can be judged on its own.
        zavGlobalLockSetDisabled(0);
        // Any non-zero value counts as on. Storing 7 and reading back 1 shows that the setting was
        // rewritten and not just interpreted.
        corefake::setConfig("SysStackSwitch", c.stackSwitch ? 7 : 0);
        corefake::setConfig("DisableThunks", c.disableThunks);
        corefake::setConfig("SysFastLockDisable", c.fastLockDisable);
        readConfig();
        EXPECT_EQ(zavStackSwitchIsEnabled(), c.switching);
        EXPECT_EQ(zavConfigGet("SysStackSwitch", -1), c.switching ? 1 : 0) << "written back as 1 or 0";
        EXPECT_EQ(zavStackSwitchThunksEnabled(), c.thunks);
        EXPECT_EQ(zavGlobalLockIsFast(), c.fastLock);
        EXPECT_EQ(zavGlobalLockIsDisabled(), c.lockDisabled);
    }
}

int runtimeA(int) { return 1; }
int runtimeB(int) { return 2; }

TEST_F(StackSwitch, DynamicCallbacksShareSlotsPerFunctionAndRunOut) {
    readConfig();
    // Filled with ones, so the zero function words checked below must have been written by
    // zavStackSwitchSetDynamicSpace.
    std::vector<uint32_t> space(ZAV_DYNAMIC_CALLBACK_SPACE / 4, 0xFFFFFFFFu);
    EXPECT_EQ(zavStackSwitchGetDynamicCallbackAddr((void*)runtimeA, 4, 0, 0), (void*)runtimeA)
        << "no space yet: the function itself";
    zavStackSwitchSetDynamicSpace(space.data());
    // A slot is four words: two instructions, the function and its thunk. A function word of 0
    // marks the slot as free.
    for (int i = 0; i < ZAV_DYNAMIC_CALLBACK_SLOTS; ++i) {
        ASSERT_EQ(space[4 * i], 0xE59FC000u);
        ASSERT_EQ(space[4 * i + 1], 0xE59FF000u);
        ASSERT_EQ(space[4 * i + 2], 0u);
    }
    void* a = zavStackSwitchGetDynamicCallbackAddr((void*)runtimeA, 4, 1, 0);
    // The second function takes the next slot, which starts at word 4, so its thunk is word 4 + 3
    // = 7. The size, fast and no-lock arguments pass on to the thunk choice, with switching on.
    void* b = zavStackSwitchGetDynamicCallbackAddr((void*)runtimeB, 0, 0, 1);
    EXPECT_EQ(a, &space[0]);
    EXPECT_EQ(b, &space[4]);
    EXPECT_EQ(zavStackSwitchGetDynamicCallbackAddr((void*)runtimeA, 4, 1, 0), a) << "same function, same slot";
    EXPECT_EQ(space[2], (uint32_t)(uintptr_t)runtimeA);
    EXPECT_EQ(space[3], (uint32_t)(uintptr_t)zavStackSwitchGetThunkAddress(1, 4, 1, 0));
    EXPECT_EQ(space[7], (uint32_t)(uintptr_t)zavStackSwitchGetThunkAddress(1, 0, 0, 1));
    EXPECT_EQ(zavStackSwitchGetDynamicCallbackAddr(nullptr, 4, 0, 0), nullptr);

    // Fill the rest with distinct (never called) addresses.
    for (int i = 2; i < ZAV_DYNAMIC_CALLBACK_SLOTS; ++i)
        ASSERT_NE(zavStackSwitchGetDynamicCallbackAddr((void*)(uintptr_t)(0x1000 + 4 * i), 4, 0, 0), nullptr);
    EXPECT_TRUE(corefake::messages().empty());
    // The table is full now, so a new function gets null and one error text, while a known one is
    // still found.
    EXPECT_EQ(zavStackSwitchGetDynamicCallbackAddr((void*)(uintptr_t)0x900000, 4, 0, 0), nullptr);
    ASSERT_EQ(corefake::messages().size(), 1u);
    EXPECT_EQ(corefake::messages()[0], "Out of dynamic callback space!");
    EXPECT_EQ(zavStackSwitchGetDynamicCallbackAddr((void*)runtimeB, 0, 0, 1), b) << "known functions still found";
    // The module must drop its pointer before the vector is destroyed at the end of the test.
    zavStackSwitchSetDynamicSpace(nullptr);
}

// Even with space available, thunks being off returns the function itself and leaves the first
// slot unused.
TEST_F(StackSwitch, DynamicCallbacksAreThePlainFunctionWithThunksOff) {
    std::vector<uint32_t> space(ZAV_DYNAMIC_CALLBACK_SPACE / 4);
    corefake::setConfig("DisableThunks", 1);
    readConfig();
    zavStackSwitchSetDynamicSpace(space.data());
    EXPECT_EQ(zavStackSwitchGetDynamicCallbackAddr((void*)runtimeA, 4, 0, 0), (void*)runtimeA);
    EXPECT_EQ(space[2], 0u);
    zavStackSwitchSetDynamicSpace(nullptr);
}

// Calls zavStackSwitchIsDisabled from at least 8192 bytes further down the stack. It must not be
// inlined, or the array could end up in the caller's frame. The byte at the given index, which
// must be below 8192, is set to 1, so the final term adds 0 to the result.
__attribute__((noinline)) int isDisabledAtDepth(int bytes) {
    volatile char pad[8192];
    pad[bytes] = 1;
    int result = zavStackSwitchIsDisabled();
    return result + (pad[bytes] - 1);  // keeps the frame alive across the call
}

TEST_F(StackSwitch, MarkedStackCoversTheNext4096BytesOfTheMarkingThread) {
    readConfig();
    // Without a loader stack the answer would be 1 even on an unmarked stack, as the second thread
    // shows.
    zavStackSwitchSetLoaderStack((uintptr_t)currentSp());
    EXPECT_EQ(zavStackSwitchIsDisabled(), 0);
    // The call on the next line runs within 4096 bytes below this address and reports 2; the
    // deeper probe is beyond the window.
    zavStackSwitchDisable((void*)currentSp());
    EXPECT_EQ(zavStackSwitchIsDisabled(), 2);
    EXPECT_NE(isDisabledAtDepth(100), 2) << "8 KiB further down is outside the marked window";
    int other = -1;
    std::thread([&] { other = zavStackSwitchIsDisabled(); }).join();
    EXPECT_EQ(other, 1) << "the mark is the marking thread's own; a thread without a loader stack does not switch";
    zavStackSwitchDisable(nullptr);
    EXPECT_EQ(zavStackSwitchIsDisabled(), 0);
}

TEST_F(StackSwitch, SwitchingOffReportsOne) {
    corefake::setConfig("SysStackSwitch", 0);
    readConfig();
    zavStackSwitchSetLoaderStack((uintptr_t)currentSp());
    EXPECT_EQ(zavStackSwitchIsDisabled(), 1);
}

TEST_F(StackSwitch, SettingTheLoaderStackRewritesTheCacheAndEndingTheThreadClearsIt) {
    readConfig();
    zavStackSwitchSetGameStackBounds(0x10000, 0x20000);
    zavStackSwitchSetLoaderStack(0x7000);
    EXPECT_EQ(g_GameStackCacheBottom, 0x10000u);
    EXPECT_EQ(g_GameStackCacheTop, 0x20000u);
    EXPECT_EQ(g_LoaderStack, 0x7000u);
    zavStackSwitchSetGameStackBounds(0x8000, 0x9000);
    // Entering the loader stack also copies the thread's record to the global cache, so bounds
    // changed since the last copy become visible here.
    zavStackSwitchEnterLoaderStack();
    EXPECT_EQ(g_GameStackCacheBottom, 0x8000u);
    EXPECT_EQ(g_GameStackCacheTop, 0x9000u);
    EXPECT_EQ(zavStackSwitchGetRecord()->onLoaderStack, 1);
    zavStackSwitchTermTLS();
    EXPECT_EQ(g_GameStackCacheBottom, 0u);
    EXPECT_EQ(g_GameStackCacheTop, 0u);
    EXPECT_EQ(g_LoaderStack, 0u);
    // The test ended the thread's record itself; TearDown expects one to exist.
    zavStackSwitchInitTLS();
}

TEST_F(StackSwitch, CacheIsWrittenUnderAnOddVersionAndLeftToAWriterAtWork) {
    readConfig();
    uint32_t before = g_GameStackCacheVersion;
    ASSERT_EQ(before & 1, 0u);
    zavStackSwitchSetGameStackBounds(0x10000, 0x20000);
    zavStackSwitchSetLoaderStack(0x7000);
    // The version goes up once before the words are written and once after, so it is odd during
    // the write and even again when the set is complete.
    EXPECT_EQ(g_GameStackCacheVersion, before + 2) << "readers can tell that the words changed";
    // Another thread in the middle of writing: its consistent set wins, ours is dropped.
    g_GameStackCacheVersion = before + 3;
    // With the version odd, these calls update the thread's record but leave the cache alone, so
    // the old bounds and loader stack stay in place together.
    zavStackSwitchSetGameStackBounds(0x30000, 0x40000);
    zavStackSwitchSetLoaderStack(0x9000);
    EXPECT_EQ(g_GameStackCacheBottom, 0x10000u);
    EXPECT_EQ(g_LoaderStack, 0x7000u);
    // An even version means the other writer is done. The next entry publishes the values kept in
    // the record, so the skipped update was only postponed.
    g_GameStackCacheVersion = before + 4;
    zavStackSwitchEnterLoaderStack();
    EXPECT_EQ(g_GameStackCacheBottom, 0x30000u);
    EXPECT_EQ(g_GameStackCacheTop, 0x40000u);
    EXPECT_EQ(g_LoaderStack, 0x9000u);
}

TEST_F(StackSwitch, EnteringTheGameStackOffTheLoaderStackIsAStackSwitchError) {
    readConfig();
    // A fresh record isn't on the loader stack, so the entry reports 1 and raises the error.
    // zavStackSwitchExitGameStack restores the loader side, after which the same entry succeeds
    // without a second message.
    EXPECT_EQ(zavStackSwitchEnterGameStack(), 1);
    ASSERT_EQ(corefake::messages().size(), 1u);
    EXPECT_EQ(corefake::messages()[0], "stack switch error");
    zavStackSwitchExitGameStack();
    EXPECT_EQ(zavStackSwitchEnterGameStack(), 0);
    EXPECT_EQ(corefake::messages().size(), 1u);
}

// The boundary hooks.
TEST_F(StackSwitch, HooksHoldTheLockExactlyWhileRuntimeCodeRuns) {
    readConfig();
    // The boundary address is recorded for locking and no-lock calls alike; only the locking call
    // takes the lock, so the callback pair is tried just there.
    for (int lock : {1, 0}) {
        zavDeviceLoaderCallStart(lock, (void*)runtimeA);
        EXPECT_EQ(state_.callBoundary, (uintptr_t)runtimeA);
        EXPECT_EQ(zavGlobalLockIsLocked_internal(), lock == 1);
        if (lock) {
            zavDeviceCallbackStart();
            EXPECT_FALSE(zavGlobalLockIsLocked_internal()) << "released for the callback";
            zavDeviceCallbackDone();
            EXPECT_TRUE(zavGlobalLockIsLocked_internal()) << "taken again after it";
        }
        zavDeviceLoaderCallDone(lock);
        EXPECT_EQ(state_.callBoundary, 0u);
        EXPECT_FALSE(zavGlobalLockIsLocked_internal());
    }
}

TEST_F(StackSwitch, CancelledThreadEndsAtItsFirstLockingCallOnlyOnce) {
    readConfig();
    _zavThread thread;
    // Clears cancelRequested and exitStarted, so the first call passes without an exit.
    memset(&thread, 0, sizeof thread);
    corefake::setCurrentThread(&thread);
    zavDeviceLoaderCallStart(1, (void*)runtimeA);
    zavDeviceLoaderCallDone(1);
    EXPECT_EQ(corefake::exitCalls(), 0);

    // The next no-lock call ignores the request, and the locking call after it starts the exit.
    // Because exitStarted is set by then, later locking calls on the ending thread don't start a
    // second one.
    thread.cancelRequested = 1;
    zavDeviceLoaderCallStart(0, (void*)runtimeA);  // a no-lock call does not check
    zavDeviceLoaderCallDone(0);
    EXPECT_EQ(corefake::exitCalls(), 0);
    zavDeviceLoaderCallStart(1, (void*)runtimeA);
    EXPECT_EQ(corefake::exitCalls(), 1);
    EXPECT_EQ(thread.exitStarted, 1);
    EXPECT_TRUE(zavGlobalLockIsLocked_internal()) << "the exit path runs with the lock held";
    zavDeviceLoaderCallDone(1);
    zavDeviceLoaderCallStart(1, (void*)runtimeB);  // runtime calls made while it ends (the fake exit returns)
    EXPECT_EQ(corefake::exitCalls(), 1);
    zavDeviceLoaderCallDone(1);
    // The record is a local variable, so the fake must forget its address before the test returns.
    corefake::setCurrentThread(nullptr);
}

// The start hook must neither take the lock nor record a boundary. The lock is then taken by hand,
// to show that the callback and done hooks leave a hold alone that they didn't create.
TEST_F(StackSwitch, HooksDoNothingOnAMarkedStack) {
    readConfig();
    zavStackSwitchDisable((void*)currentSp());
    zavDeviceLoaderCallStart(1, (void*)runtimeA);
    EXPECT_FALSE(zavGlobalLockIsLocked_internal());
    EXPECT_EQ(state_.callBoundary, 0u);
    zavGlobalLock();
    zavDeviceCallbackStart();  // must not release someone else's hold
    EXPECT_TRUE(zavGlobalLockIsLocked_internal());
    zavDeviceLoaderCallDone(1);
    EXPECT_TRUE(zavGlobalLockIsLocked_internal());
    zavStackSwitchDisable(nullptr);
    zavGlobalUnlock();
}

struct BodyProbe {
    uintptr_t frame, loaderStack, bottom, top;
};

// Runs as the thread body and notes where it is and what the record says at that moment, since the
// bounds are cleared once the body has returned. The value 0x1234 must come back unchanged from
// zavStackSwitchThreadNew.
void* probeBody(void* arg) {
    BodyProbe* p = (BodyProbe*)arg;
    p->frame = (uintptr_t)currentSp();
    p->loaderStack = zavStackSwitchGetLoaderStack();
    p->bottom = zavStackSwitchGetRecord()->gameStackBottom;
    p->top = zavStackSwitchGetRecord()->gameStackTop;
    return (void*)0x1234;
}

TEST_F(StackSwitch, ThreadNewRunsTheBodyOnANewApplicationStack) {
    readConfig();
    _zavThread mainThread, other;
    memset(&mainThread, 0, sizeof mainThread);
    memset(&other, 0, sizeof other);
    corefake::setMainThread(&mainThread);
    // Runs once as the main application thread and once as another; only the second round adds to
    // the finished count, which therefore ends at 1.
    for (bool onMain : {true, false}) {
        corefake::setCurrentThread(onMain ? &mainThread : &other);
        BodyProbe p = {};
        uintptr_t here = (uintptr_t)currentSp();
        EXPECT_EQ((uintptr_t)zavStackSwitchThreadNew(probeBody, &p, 32768, nullptr), 0x1234u);
        EXPECT_EQ(p.top - p.bottom, 32768u);
        EXPECT_TRUE(p.frame > p.bottom && p.frame < p.top) << "the body ran on the new stack";
        // The loader stack is placed less than 4096 bytes below the caller's stack pointer. Stacks
        // grow down, so runtime code called from the body works beneath the waiting caller's
        // frames and doesn't overwrite them.
        EXPECT_TRUE(p.loaderStack < here && here - p.loaderStack < 4096) << "runtime code continues below the joiner";
        EXPECT_EQ(zavStackSwitchGetRecord()->gameStackBottom, 0u) << "the freed stack is forgotten";
        EXPECT_EQ(g_GameStackCacheTop, 0u);
    }
    // Only a thread other than the main application thread is finished here.
    EXPECT_EQ(corefake::finishedCalls(), 1);
    corefake::setCurrentThread(nullptr);
}

}  // namespace
