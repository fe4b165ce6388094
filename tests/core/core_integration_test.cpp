// Application threads of the real thread module calling the runtime through
// veneers and thunks with stack switching on: the crossing, callbacks and
// cancellation end to end.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/zavEntry.h"
#include "core/zavFibre.h"
#include "core/zavGlobalLock.h"
#include "core/zavStackSwitch.h"
#include "device/zavCallbacks.h"
#include "device/zavThread.h"
#include "zavDeviceTestSupport.h"

namespace {

typedef uint32_t (*App4)(uint32_t, uint32_t, uint32_t, uint32_t);

// Writes a four-word entry that jumps to the thunk with the function's address in IP (R12). In ARM
// state PC reads as the instruction's address plus 8, so the load at offset 0 fetches the word at
// 8, the function, and the load at offset 4 fetches the word at 12, the thunk. The two data words
// must therefore directly follow the two instructions.
void* veneer(void* function, void* thunk) {
    // The page has room for 256 entries of 16 bytes, and it stays mapped for the life of the
    // process.
    static uint32_t* area =
        (uint32_t*)mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    static int used = 0;
    uint32_t* v = area + 4 * used++;
    v[0] = 0xE59FC000u;  // LDR IP, [PC, #0]
    v[1] = 0xE59FF000u;  // LDR PC, [PC, #0]
    v[2] = (uint32_t)(uintptr_t)function;
    v[3] = (uint32_t)(uintptr_t)thunk;
    // The words were written as data; without this the processor could fetch stale instructions
    // from the same addresses.
    __builtin___clear_cache((char*)v, (char*)(v + 4));
    return v;
}

uintptr_t sp() {
    uintptr_t value;
    __asm__ volatile("mov %0, sp" : "=r"(value));
    return value;
}

class Crossing : public zavtest::Runtime {
protected:
    void SetUp() override {
        zavtest::Runtime::SetUp();
        zavStackSwitchReadConfig();  // stack switching on, as by default
        ASSERT_TRUE(zavStackSwitchIsEnabled());
        ASSERT_TRUE(zavGlobalLockIsFast());
    }
    void TearDown() override {
        zavtest::Runtime::TearDown();
        zavStackSwitchTerminate();
    }
};

// What the runtime side saw on the thread's last call.
std::atomic<int> g_calls{0};
// The first two flags start at the good value and are only ever moved to the bad one, so a single
// wrong call among many still shows at the end.
std::atomic<bool> g_lockedInside{true}, g_onLoaderStack{true}, g_ranOnAfterCancel{false};

// Runs as the runtime function behind the veneer. A missing record counts as being on the wrong
// stack, as does a stack pointer from gameStackBottom up to, but not including, gameStackTop.
uint32_t rtNote(uint32_t, uint32_t, uint32_t, uint32_t) {
    zavStackSwitchRecord* r = zavStackSwitchGetRecord();
    uintptr_t here = sp();
    if (!zavGlobalLockIsLocked_internal()) g_lockedInside = false;
    if (!r || (here >= r->gameStackBottom && here < r->gameStackTop)) g_onLoaderStack = false;
    g_calls++;
    return 0;
}

App4 g_note;
void* callForever(void*) {
    for (;;) {
        int before = g_calls.load();
        g_note(0, 0, 0, 0);
        if (g_calls.load() == before) g_ranOnAfterCancel = true;  // returned without running
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

TEST_F(Crossing, CancelledThreadEndsInsideItsNextLockingCall) {
    g_note = (App4)veneer((void*)rtNote, zavStackSwitchGetThunkAddress(1, 4, 0, 0));
    g_calls = 0;
    int32_t t = zavThreadCreate(callForever, nullptr, nullptr, 64 * 1024, nullptr);
    ASSERT_NE(t, 0);
    // The looping thread needs the lock for its calls, so the count can't reach 5 while this
    // thread holds it.
    zavGlobalUnlock();  // the test thread stands for application code now
    ASSERT_TRUE(zavtest::WaitFor([] { return g_calls.load() >= 5; }));
    zavGlobalLock();
    EXPECT_EQ(zavThreadCancel(t), ZAV_OK);
    // Starts non-null so that the null check below proves the join stored a value.
    void* value = (void*)1;
    EXPECT_EQ(zavThreadJoin(t, &value), ZAV_OK) << "the thread ended";
    EXPECT_EQ(value, nullptr);
    int calls = g_calls.load();
    zavGlobalUnlock();
    // The loop sleeps 1 ms per round, so with the lock free a thread still alive would raise the
    // count well within this wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    zavGlobalLock();
    EXPECT_EQ(g_calls.load(), calls);
    EXPECT_FALSE(g_ranOnAfterCancel);
    EXPECT_TRUE(g_lockedInside);
    EXPECT_TRUE(g_onLoaderStack);
}

std::atomic<uintptr_t> g_callbackSp{0}, g_bottom{0}, g_top{0};
// Starts true, so the test also fails if the callback never ran.
std::atomic<bool> g_callbackLocked{true};
int appCallback(void* systemData, void* userData) {
    g_callbackSp = sp();
    g_callbackLocked = zavGlobalLockIsLocked_internal();
    return (int)((uintptr_t)systemData + (uintptr_t)userData);
}

// Records the thread's stack bounds before the callback, for the test to compare with the
// callback's stack pointer. The sum 30 + 12 = 42 travels back from the callback through here, the
// thunk and the thread's exit value.
uint32_t rtInvoke(uint32_t a, uint32_t b, uint32_t, uint32_t) {
    zavStackSwitchRecord* r = zavStackSwitchGetRecord();
    g_bottom = r->gameStackBottom;
    g_top = r->gameStackTop;
    return (uint32_t)zavCallbacksInvoke((void*)appCallback, a, b, 0, 0, 0);
}

App4 g_invoke;
void* invokeOnce(void*) { return (void*)(uintptr_t)g_invoke(30, 12, 0, 0); }

TEST_F(Crossing, CallbackFromAnApplicationThreadRunsOnItsStackWithoutTheLock) {
    g_invoke = (App4)veneer((void*)rtInvoke, zavStackSwitchGetThunkAddress(1, 4, 0, 0));
    int32_t t = zavThreadCreate(invokeOnce, nullptr, nullptr, 64 * 1024, nullptr);
    ASSERT_NE(t, 0);
    void* value = nullptr;
    EXPECT_EQ(zavThreadJoin(t, &value), ZAV_OK);
    EXPECT_EQ((uintptr_t)value, 42u);
    EXPECT_FALSE(g_callbackLocked);
    EXPECT_TRUE(g_callbackSp >= g_bottom && g_callbackSp < g_top) << "on the thread's application stack";
}

}  // namespace
