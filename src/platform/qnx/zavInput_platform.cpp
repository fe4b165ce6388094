// The platform side of the input modules: the virtual keyboard (requests go
// to the navigator), the accelerometer service read on the OS thread, and
// the window's size and angle as the input modules need them.
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "input/zavAccelerometer.h"
#include "input/zavInputMap.h"
#include "input/zavInputExternal.h"
#include "input/zavKeyboard.h"
#include "services/events/zavEvents.h"
#include "services/pps/zavPps.h"
#include "services/profile/zavProfile.h"
#include "services/window/zavWindow.h"
#include "surface/zavSurface.h"
#include "surface/zavSurface_platform.h"

static_assert(ZAV_INPUT_PAD_SYMBOL == ZAV_WIN_PAD_SYMBOL, "controller buttons as the window system sends them");

namespace zavinput {

void nativeSize(int32_t* width, int32_t* height) {
    if (zavSurfaceGetNativeSize_internal(width, height) == ZAV_OK && *width > 0 && *height > 0) return;
    const zavProfile* profile = zavProfileGet();
    *width = profile->screenWidth;
    *height = profile->screenHeight;
}

int32_t windowBlitDir() {
    int32_t angle = zavSurfaceGetAngle_internal();
    int32_t dir = zavSurfaceAngleToBlitDir(angle);
    if (dir >= 0) return dir;
    return angle == 90 ? 1 : angle == 180 ? 2 : angle == 270 ? 3 : 0;
}

}  // namespace zavinput

namespace {

// Forces in g to milli-g, truncated toward zero; a reading beyond any real
// sensor's range is held at +-1000 g rather than overflowing.
int32_t milli(double g) {
    if (!(g == g)) return 0;
    if (g > 1000.0) g = 1000.0;
    if (g < -1000.0) g = -1000.0;
    return (int32_t)(g * 1000.0);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

void zavInputMapLoad_platform(void) {
    zavInputMapSet(nullptr, 0);
    const char* path = getenv("ZAV_INPUT_MAP");
    if (!path || !*path) return;
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "input map: cannot open %s; running without it\n", path);
        return;
    }
    std::vector<char> text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= (64u << 10))
        text.insert(text.end(), buffer, buffer + n);
    fclose(f);
    if (text.size() > (64u << 10)) {
        fprintf(stderr, "input map: %s is larger than 64 KiB; running without it\n", path);
        return;
    }
    zavInputBinding bindings[ZAV_INPUT_MAP_MAX];
    std::vector<char> messages(8192);
    int32_t count =
        zavInputMapParse(text.data(), text.size(), bindings, ZAV_INPUT_MAP_MAX, messages.data(), messages.size());
    // One line per bad line of the map; the good ones are used.
    for (const char* m = messages.data(); *m;) {
        const char* eol = m;
        while (*eol && *eol != '\n') eol++;
        fprintf(stderr, "input map: %s: %.*s\n", path, (int)(eol - m), m);
        m = *eol ? eol + 1 : eol;
    }
    zavInputMapSet(bindings, count);
    const char* show = getenv("ZAV_SHOW_MAP");
    zavInputMapShow(show && *show && *show != '0');
}

void zavInputMapShowPoints_platform(const int32_t* xy, int32_t count) { zavWinSetOverlayPoints(xy, count); }

void zavInputMapSetForces_platform(int32_t xMilli, int32_t yMilli) {
    zavEvtAccelerometerSetForces(xMilli / 1000.0, yMilli / 1000.0, 1.0);
}

int zavKeyboardInit_platform(void) { return zavEvtVkbRequestEvents(0) == 0 ? 0 : 1; }

void zavKeyboardShowVirtual_platform(zavBool show) { zavPpsNavigatorKeyboard(show); }

int zavAccelerometerInit_platform(void) {
    if (!zavEvtAccelerometerIsSupported()) return 1;
    zavEvtAccelerometerSetUpdateFrequency(50);
    return 0;
}

void zavAccelerometerTick(void) {
    if (!zavAccelerometerIsStarted_internal()) return;
    zavAccelerometerSetRotation_internal(zavinput::windowBlitDir());
    double x = 0, y = 0, z = 0;
    if (zavEvtAccelerometerReadForces(&x, &y, &z) != 0) return;
    zavAccelerometerSetValues(milli(x), milli(y), milli(-z));
}

ZAV_EXTERN_C_END
