// Device module: module bits, yield loop, properties.
#ifndef ZAV_DEVICE_DEVICE_H
#define ZAV_DEVICE_DEVICE_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
// Non-zero when every module in mask is initialised.
zavBool zavDeviceIsInitialised(uint32_t mask);
ZAV_EXTERN_C_END

#endif
