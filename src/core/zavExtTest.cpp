// "zavTest": functions for the kit's own test applications: callbacks of
// this extension's device, a check that eight arguments pass through a call
// thunk, work run on the OS thread, and a callback raised there.
#include "config/zavConfig.h"
#include "core/zavExt.h"
#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "device/zavThread.h"
#include "device/zavTimer.h"
#include "memory/zavMemory.h"

namespace {

// Gives test applications entry points that exercise callbacks, call thunks and work on the OS
// thread. Test callbacks are registered with the hash of the extension's name as their device. The
// longest path is zavTestOSThreadCallback, which has the OS thread register and raise a callback,
// waits for the flag that callback sets, and then unregisters it there. The suspend, wait, rotate
// and screenshot functions do no work and return a constant or their argument.
uint32_t testHash() { return zavExtHash("zavTest"); }

int startTest() { return 0; }
void stopTest() {}

enum : uint32_t { kOSDevice = 200, kOSIdCount = 108, kOSId = 100, kOSUserData = 0x1234567 };

// Written by the callback and polled by the waiting thread, hence the atomic accesses.
volatile int g_osCallbackRan = 0;

int osThreadCallback(void* systemData, void* userData) {
    (void)systemData;
    __atomic_store_n(&g_osCallbackRan, 1, __ATOMIC_SEQ_CST);
    // The user data comes back only where no runtime thread is current, which is how the test
    // knows that the callback ran on the OS thread. The value fits a positive int, so the casts
    // keep it intact.
    return zavThreadGetCurrent_internal() ? 0 : (int)(intptr_t)userData;
}

intptr_t registerAndRaiseOnOS() {
    // A failed registration returns 0, which differs from kOSUserData, so the test reports
    // failure.
    if (zavCallbacksRegisterInternal(kOSDevice, kOSIdCount, kOSId, osThreadCallback, (void*)(uintptr_t)kOSUserData,
                                     0) != ZAV_OK)
        return 0;
    zavEvent ev;
    zavEventInit(&ev, kOSDevice, kOSId);
    int result = 0;
    zavCallbacksNotifyEvent(&ev, &result);
    return result;
}

intptr_t unregisterOnOS() {
    // Device, id and function repeat those of the registration, so that this entry is the one
    // removed.
    zavCallbacksUnRegister(kOSDevice, kOSIdCount, (int32_t)kOSId, (void*)&osThreadCallback, 0);
    return 0;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

zavResult zavTestRegister(int32_t id, zavCallback function, void* userData) {
    return zavCallbacksRegister(testHash(), 1, (uint32_t)id, function, userData, 0);
}

zavResult zavTestUnRegister(int32_t id, zavCallback function) {
    return zavCallbacksUnRegister(testHash(), 1, id, (void*)function, 0);
}

const char* zavTestGetErrorString(void) { return nullptr; }
int32_t zavTestGetError(void) { return zavEdkErrorGet(testHash()); }

int32_t zavExtTestStackSwitch(void* function, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f,
                              int32_t g) {
    if (!function) return -2;
    // The seven numbers must be consecutive: a = 10 needs b = 11 up to g = 16. On 32-bit ARM the
    // first four arguments travel in registers and the others on the stack, so a thunk that shifts
    // or drops one is caught here as -3.
    if (b != a + 1 || c != a + 2 || d != a + 3 || e != a + 4 || f != a + 5 || g != a + 6) return -3;
    return (int32_t)zavCallbacksInvoke(function, (uintptr_t)a, (uintptr_t)b, (uintptr_t)c, (uintptr_t)(a + 3), 0);
}

int32_t zavExtTestDoCallback(void) {
    return zavCallbacksEnqueue(testHash(), 0, nullptr, 0, 0, 0, nullptr, nullptr);
}

int32_t zavExtTestSimulateSuspendResume(void) { return 0; }
int32_t zavExtTestSimulateMultipleSuspendResume(void) { return 0; }
int32_t zavExtTestQueryMultipleSuspendResumeFinished(void) { return 0; }

int32_t zavExtTestRunOnOSThread(void* function, int32_t async, uintptr_t a, uintptr_t b) {
    if (!function) return -1;
    if (async) {
        // The asynchronous form passes no result back; 0 only says that the work was handed over.
        zavThreadRunOnOSAsync(function, 2, a, b);
        return 0;
    }
    return (int32_t)zavThreadRunOnOS(function, 2, a, b);
}

int32_t zavExtTestDoOSWait(void) { return 0; }
int32_t zavExtTestPostRotate(int32_t value) { return value; }

int32_t zavTestOSThreadCallback(void) {
    // Reset before raising, or the flag left by an earlier run would end the wait at once.
    __atomic_store_n(&g_osCallbackRan, 0, __ATOMIC_SEQ_CST);
    intptr_t result = zavThreadRunOnOS((void*)&registerAndRaiseOnOS, 0);
    int64_t start = zavTimerGetMs_internal();
    // Ends when the callback has run, on a quit request or after 1000 ms. A timeout is no failure
    // in itself: the return value depends on result alone.
    while (!__atomic_load_n(&g_osCallbackRan, __ATOMIC_SEQ_CST) && !zavDeviceCheckQuitRequest() &&
           zavTimerGetMs_internal() - start < 1000)
        zavDeviceYield(10);
    zavThreadRunOnOS((void*)&unregisterOnOS, 0);
    return result == (intptr_t)kOSUserData ? 1 : 0;
}

int32_t zavExtTestTakeScreenShot(void) { return 0; }
int32_t zavExtTestReleaseScreenShot(void) { return 1; }

void zavExtTest_register(void) {
    // Applications copy this table and call by position, so the order is part of the interface and
    // new functions belong at the end.
    static const void* const table[] = {
        (void*)&zavTestRegister,
        (void*)&zavTestUnRegister,
        (void*)&zavTestGetErrorString,
        (void*)&zavTestGetError,
        (void*)&zavConfigSetString,
        (void*)&zavCallbacksEnqueueEvent,
        (void*)&zavCallbacksNotifyEvent,
        (void*)&zavMemoryProtect,
        (void*)&zavConfigReadFile,
        (void*)&zavCallbacksDispatch,
        (void*)&zavCallbacksRegister,
        (void*)&zavCallbacksUnRegister,
        (void*)&zavCallbacksRegisterSpecific,
        (void*)&zavExtTestStackSwitch,
        (void*)&zavExtTestDoCallback,
        (void*)&zavExtTestSimulateSuspendResume,
        (void*)&zavExtTestSimulateMultipleSuspendResume,
        (void*)&zavExtTestQueryMultipleSuspendResumeFinished,
        (void*)&zavExtTestRunOnOSThread,
        (void*)&zavExtTestDoOSWait,
        (void*)&zavExtTestPostRotate,
        (void*)&zavTestOSThreadCallback,
        (void*)&zavExtTestTakeScreenShot,
        (void*)&zavExtTestReleaseScreenShot,
    };
    // Static storage starts at zero, so the other functions keep the default of a locked, not fast
    // entry.
    static uintptr_t attributes[sizeof table / sizeof table[0]];
    // The index is the function's position in the table and must move with it. Entered without the
    // global lock, the function does not hold it while it waits for the OS thread.
    attributes[18] = ZAV_EXT_ATTR_NOLOCK;  // zavExtTestRunOnOSThread
    zavExtRegister("zavTest", table, sizeof table, attributes, startTest, stopTest, 0);
}

ZAV_EXTERN_C_END
