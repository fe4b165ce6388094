// Screen size for the configuration's screen keys and screen conditions.
#include "config/zavConfig.h"
#include "config/zavConfig_platform.h"
#include "services/profile/zavProfile.h"

namespace {
int32_t g_overrideWidth = 0;
int32_t g_overrideHeight = 0;

// The screen the device profile describes; the tablet's panel when the
// profile gives no usable size.
void profileScreenSize(int32_t* width, int32_t* height) {
    const zavProfile* p = zavProfileGet();
    if (p && p->screenWidth > 0 && p->screenHeight > 0) {
        *width = p->screenWidth;
        *height = p->screenHeight;
    } else {
        *width = 1024;
        *height = 600;
    }
}
}  // namespace

extern "C" void zavConfigSetScreenSizeOverride_platform(int32_t width, int32_t height) {
    g_overrideWidth = width;
    g_overrideHeight = height;
}

extern "C" void zavConfigGetScreenSize_platform(int32_t* width, int32_t* height) {
    int32_t w, h;
    if (g_overrideWidth > 0 && g_overrideHeight > 0) {
        w = g_overrideWidth;
        h = g_overrideHeight;
    } else {
        profileScreenSize(&w, &h);
    }
    if (width) *width = w;
    if (height) *height = h;
}
