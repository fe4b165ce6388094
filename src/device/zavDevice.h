// Device module: module bits, yield loop, properties.
#ifndef ZAV_DEVICE_DEVICE_H
#define ZAV_DEVICE_DEVICE_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
// Non-zero when every module in mask is initialised.
zavBool zavDeviceIsInitialised(uint32_t mask);
// Sets (on != 0) or clears the given module bits; used by zavDeviceInit/Terminate and by tests.
void zavDeviceSetModuleBits_internal(uint32_t mask, int on);
ZAV_EXTERN_C_END

#endif
