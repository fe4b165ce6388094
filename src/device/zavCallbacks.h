// Calling application code from the runtime.
#ifndef ZAV_DEVICE_CALLBACKS_H
#define ZAV_DEVICE_CALLBACKS_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
// Calls an application function on the application's side (its stack, the
// global lock released) with five argument words; returns R0:R1.
uint64_t zavCallbacksInvoke(void* function, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5);
ZAV_EXTERN_C_END

#endif
