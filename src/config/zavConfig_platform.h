// Platform side of the config module.
#ifndef ZAV_CONFIG_CONFIG_PLATFORM_H
#define ZAV_CONFIG_CONFIG_PLATFORM_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
// Tests: report this screen size instead of the device's (0, 0 restores it).
void zavConfigSetScreenSizeOverride_platform(int32_t width, int32_t height);
ZAV_EXTERN_C_END

#endif
