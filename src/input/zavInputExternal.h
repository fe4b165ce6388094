// What the input modules need from the surface module: the native window
// buffer's size and the window's current angle, with the fallback used when
// the surface cannot say.
#ifndef ZAV_INPUT_EXTERNAL_H
#define ZAV_INPUT_EXTERNAL_H

#include "core/zavTypes.h"

namespace zavinput {
// The native buffer's size; the device profile's display size when the
// surface cannot say.
void nativeSize(int32_t* width, int32_t* height);
// The blit direction of the window's current angle: 90 -> 1, 180 -> 2, 270 -> 3, else 0.
int32_t windowBlitDir();
}  // namespace zavinput

#endif
