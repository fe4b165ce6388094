// The platform side of the input modules: the virtual keyboard (requests go
// to the navigator), the accelerometer service read on the OS thread, and
// the window's size and angle as the input modules need them.
#include "input/zavAccelerometer.h"
#include "input/zavInputExternal.h"
#include "input/zavKeyboard.h"
#include "services/events/zavEvents.h"
#include "services/pps/zavPps.h"
#include "services/profile/zavProfile.h"
#include "standins/zavStandins.h"
#include "surface/zavSurface.h"
#include "surface/zavSurface_platform.h"

namespace zavinput {

void nativeSize(int32_t* width, int32_t* height) {
    if (zavSurfaceGetNativeSize_internal(width, height) == ZAV_OK && *width > 0 && *height > 0) return;
    *width = zavProfileGet()->screenWidth;
    *height = zavProfileGet()->screenHeight;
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
