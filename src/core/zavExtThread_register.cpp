// "zavThread": the thread module's functions for applications.
#include "core/zavExt.h"
#include "device/zavThread.h"

// Publishes the thread functions to applications as one extension: a table of function addresses,
// a parallel table of attribute words, and the module's start and stop functions go to the
// registry in a single call.
ZAV_EXTERN_C_BEGIN

void zavExtThread_register(void) {
    // Position ties the two arrays together: entry 11, zavThreadLockAcquire, takes word 11, 0x50.
    // Insert, remove or reorder in both at once.
    static const void* const table[] = {
        (void*)&zavThreadGetErrorString, (void*)&zavThreadGetError,     (void*)&zavThreadCount,
        (void*)&zavThreadCreate,         (void*)&zavThreadGetCurrent,   (void*)&zavThreadExit,
        (void*)&zavThreadDetach,         (void*)&zavThreadJoin,         (void*)&zavThreadCancel,
        (void*)&zavThreadLockCreate,     (void*)&zavThreadLockDestroy,  (void*)&zavThreadLockAcquire,
        (void*)&zavThreadLockRelease,    (void*)&zavThreadSemCreate,    (void*)&zavThreadSemDestroy,
        (void*)&zavThreadSemWait,        (void*)&zavThreadSemPost,      (void*)&zavThreadSemGetValue,
        (void*)&zavThreadEnqueueCallback,
    };
    // Waits are entered without the global lock, so that a blocked wait never holds it.
    static const uintptr_t attributes[] = {0, 0, 0x40, 0, 0x50, 0, 0, 0, 0, 0, 0, 0x50, 0x50, 0, 0, 0x40, 0x40, 0x40, 0};
    // Catches a missing or extra word, but not two words in the wrong order.
    static_assert(sizeof table / sizeof table[0] == sizeof attributes / sizeof attributes[0], "one word each");
    zavExtRegister("zavThread", table, sizeof table, attributes,
                   zavThreadInit, zavThreadTerminate, 0);
}

ZAV_EXTERN_C_END
