// The pointer: five buttons and a position, plus ten touch slots, the first
// of which also drives the single pointer.
#ifndef ZAV_INPUT_POINTER_H
#define ZAV_INPUT_POINTER_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

enum {
    ZAV_POINTER_BUTTONS = 5,
    ZAV_POINTER_TOUCH_SLOTS = 10,
    ZAV_POINTER_CALLBACK_COUNT = 4,
    ZAV_POINTER_CALLBACK_BUTTON = 0,
    ZAV_POINTER_CALLBACK_MOTION = 1,
    ZAV_POINTER_CALLBACK_TOUCH = 2,
    ZAV_POINTER_CALLBACK_TOUCH_MOTION = 3,
};
enum { ZAV_POINTER_PROP_AVAILABLE = 0, ZAV_POINTER_PROP_MULTI_TOUCH_AVAILABLE = 4 };

int zavPointerInit(void);
void zavPointerTerminate(void);
zavResult zavPointerUpdate(void);
int32_t zavPointerGetState(int32_t button);
int32_t zavPointerGetTouchState(int32_t slot);
int32_t zavPointerGetX(void);
int32_t zavPointerGetY(void);
int32_t zavPointerGetTouchX(int32_t slot);
int32_t zavPointerGetTouchY(int32_t slot);
int32_t zavPointerGetInt(int32_t property);
zavResult zavPointerSetInt(int32_t property, int32_t value);
zavResult zavPointerRegister(uint32_t id, zavCallback function, void* userData);
zavResult zavPointerUnRegister(uint32_t id, zavCallback function);
int32_t zavPointerGetError(void);
const char* zavPointerGetErrorString(void);

// From the OS thread. Positions are native window coordinates; touch ids are
// the window system's.
void zavPointerSetButtonState(int32_t button, zavBool down, int32_t x, int32_t y);
void zavPointerSetPos(int32_t x, int32_t y, int32_t touchId);  // touchId -1: the mouse
void zavPointerSetTouchState(int32_t touchId, zavBool down, int32_t x, int32_t y);
void zavPointerSetReleasedAll(void);
// Whether button 0 is down in the live state (the OS thread's pointer events).
zavBool zavPointerIsButtonDown_internal(int32_t button);
// Native window coordinates to the application surface's (rotation and the
// "PointCapTouchArea" limit), for tests and the input map.
void zavPointerConvert_internal(int32_t* x, int32_t* y);
// Surface coordinates back to native window coordinates (the input map).
void zavPointerUnconvert_internal(int32_t* x, int32_t* y);
// The same for a given user orientation (quarter turns), native size and limit.
void zavPointerConvertFor_internal(int32_t* x, int32_t* y, int32_t orientation, int32_t width, int32_t height,
                                   zavBool cap);

ZAV_EXTERN_C_END

#endif
