// What the input modules need from the surface module, which is built
// separately: the native window buffer's size and the window's current angle.
// Weak references: while the surface module is not linked, the native size
// is the display size of the device profile and the angle is 0. Private to
// src/input and its platform part.
#ifndef ZAV_INPUT_EXTERNAL_H
#define ZAV_INPUT_EXTERNAL_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
#define ZAV_WEAK __attribute__((weak))
void zavSurfaceGetNativeSize_internal(int32_t* width, int32_t* height) ZAV_WEAK;
int32_t zavSurfaceGetAngle_internal(void) ZAV_WEAK;
int32_t zavSurfaceAngleToBlitDir(int32_t angle) ZAV_WEAK;
#undef ZAV_WEAK
ZAV_EXTERN_C_END

namespace zavinput {
// The native buffer's size (the profile's display size while the surface
// module is not linked).
void nativeSize(int32_t* width, int32_t* height);
// The blit direction of the window's current angle: 90 -> 1, 180 -> 2, 270 -> 3, else 0.
int32_t windowBlitDir();
}  // namespace zavinput

#endif
