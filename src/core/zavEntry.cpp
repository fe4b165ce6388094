// Runtime-call boundary hooks.
#include "core/zavEntry.h"

#include "core/zavGlobalLock.h"
#include "core/zavStackSwitch.h"
#include "device/zavDeviceThreadState.h"
#include "device/zavThread.h"

extern "C" void zavDeviceLoaderCallStart(int lock, void* function) {
    if (zavStackSwitchIsDisabled() == 2) return;
    if (lock) {
        zavGlobalLock();
        // Cancellation is cooperative: the thread ends here, lock held as the
        // exit path expects. Exit-started keeps the runtime calls made while
        // it ends from starting the exit again.
        _zavThread* self = zavThreadGetCurrent_internal();
        if (self && self->cancelRequested && !self->exitStarted) {
            self->exitStarted = 1;
            zavThreadExit(nullptr);
        }
    }
    zavDeviceThreadState* state = zavDeviceGetTLS();
    if (state) state->callBoundary = (uintptr_t)function;
}

extern "C" void zavDeviceLoaderCallDone(int lock) {
    if (zavStackSwitchIsDisabled() == 2) return;
    if (lock) zavGlobalUnlock();
    zavDeviceThreadState* state = zavDeviceGetTLS();
    if (state) state->callBoundary = 0;
}

extern "C" void zavDeviceCallbackStart(void) {
    if (zavStackSwitchIsDisabled() == 2) return;
    zavGlobalUnlock();
}

extern "C" void zavDeviceCallbackDone(void) {
    if (zavStackSwitchIsDisabled() == 2) return;
    zavGlobalLock();
}
