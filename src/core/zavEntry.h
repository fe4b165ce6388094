// The hooks every crossing between application code and runtime code runs:
// the global lock is held exactly while runtime code runs, the call-boundary
// word names the runtime function a thread is in, and a cancelled thread ends
// at its next locking runtime call. On a marked stack (zavStackSwitchDisable)
// all four do nothing.
#ifndef ZAV_CORE_ENTRY_H
#define ZAV_CORE_ENTRY_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
void zavDeviceLoaderCallStart(int lock, void* function);  // before a thunk calls a runtime function
void zavDeviceLoaderCallDone(int lock);                   // after it has returned
void zavDeviceCallbackStart(void);                        // before the runtime calls application code
void zavDeviceCallbackDone(void);                         // after application code has returned
ZAV_EXTERN_C_END

#endif
