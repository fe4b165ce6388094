// The per-thread device record of every thread known to the runtime, and the
// lookup of the calling thread's record.
#ifndef ZAV_DEVICE_THREADSTATE_H
#define ZAV_DEVICE_THREADSTATE_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

typedef struct zavErrorSlot {
    int32_t code;
    int32_t level;
} zavErrorSlot;

typedef struct zavDeviceThreadState {
    // Runtime-call boundary.
    uintptr_t callBoundary;  // runtime function the thread is inside, 0 in application code
    int32_t callDepth;
    uint8_t busy;
    // Error reporting.
    int32_t errorEnable;      // errors are recorded only while > 0
    uint8_t internalDepth;    // non-zero while a runtime call is made on the runtime's own behalf
    zavErrorSlot errors[ZAV_ID_BUILTIN_COUNT];
    // Yield and suspend.
    uint8_t unYield;
    uint8_t yieldUntilEventDepth;
    uint8_t audioStop;
    uint8_t suspending;
    uint8_t suspendMarker;
    uint8_t immediateDelivery;
    void* wakeSemaphore;
} zavDeviceThreadState;

// The calling thread's record, or null for a thread the runtime does not know.
zavDeviceThreadState* zavDeviceGetTLS(void);
// Installs (or, with null, removes) the calling thread's record.
void zavDeviceSetTLS(zavDeviceThreadState* state);

ZAV_EXTERN_C_END

#endif
