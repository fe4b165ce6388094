// The surface's platform layer: the application window and its buffer on
// the window system, posting, rotation and the orientation lock.
#ifndef ZAV_SURFACE_SURFACE_PLATFORM_H
#define ZAV_SURFACE_SURFACE_PLATFORM_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

int zavSurfaceInit_platform(void);        // creates the window once; 0 ok
int zavSurfaceReadConfig_platform(void);  // applies the lock, creates the native buffer
int zavSurfaceShow_platform(void);        // copies and posts; 1 when posting failed
int zavSurfacePost(int32_t fill);         // posts without copying (video)
// On the OS thread: rotates the window to the angle (0, 90, 180, 270). A
// portrait/landscape change rebuilds the buffer while the application is
// suspended; when the suspend is not confirmed the rotation is deferred
// and retried from the OS thread's loop. 0 ok, 1 deferred or failed.
int32_t zavSurfaceRotateToAngle(int32_t angle);
int32_t zavSurfaceSetOrientationLock_platform(int32_t lock);
zavResult zavSurfaceSetDisplayID_platform(void* display);
void zavSurfaceLock(void);
void zavSurfaceTerminate_platform(void);
int32_t zavSurfaceAngleToBlitDir(int32_t angle);
zavBool zavSurfaceAngleFitsOrientationLock(int32_t angle, int32_t lock);
int32_t zavSurfaceOrientationLockToAngle(int32_t lock);
// The application window (what window-system events name), null before Init.
void* zavSurfaceGetWindow_platform(void);
// Called by the OS thread's loop: retries a deferred rotation.
void zavSurfaceOSTick_platform(void);
int32_t zavSurfaceGetAngle_internal(void);
// Window idle mode: 1 keeps the screen awake.
void zavSurfaceSetIdleMode_platform(int32_t mode);
void zavSurfaceSetOrientationLock_internal(int32_t lock);

ZAV_EXTERN_C_END

#endif
