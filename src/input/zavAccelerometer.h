// The accelerometer: three axes in thousandths of g, turned to the
// orientation the application sees, flipped, scaled and damped.
#ifndef ZAV_INPUT_ACCELEROMETER_H
#define ZAV_INPUT_ACCELEROMETER_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

enum { ZAV_ACCELEROMETER_PROP_AVAILABLE = 0 };

int zavAccelerometerInit(void);  // 1 when the device has no accelerometer
void zavAccelerometerTerminate(void);
zavResult zavAccelerometerStart(void);
void zavAccelerometerStop(void);
int32_t zavAccelerometerGetX(void);
int32_t zavAccelerometerGetY(void);
int32_t zavAccelerometerGetZ(void);
int32_t zavAccelerometerGetInt(int32_t property);
int32_t zavAccelerometerGetError(void);
const char* zavAccelerometerGetErrorString(void);
// Raw readings in milli-g, through rotation, scale, flips and damping.
void zavAccelerometerSetValues(int32_t x, int32_t y, int32_t z);
// Axis rotation in quarter turns (the window angle's blit direction).
void zavAccelerometerSetRotation_internal(int32_t quarterTurns);
zavBool zavAccelerometerIsStarted_internal(void);

// Platform part: the OS thread's reading, every pass of its loop.
void zavAccelerometerTick(void);
int zavAccelerometerInit_platform(void);

ZAV_EXTERN_C_END

#endif
