// The surface's platform layer over the window service: the application
// window, its one buffer, posting, rotation by the window system and the
// orientation lock with the navigator.
#include "surface/zavSurface_platform.h"

#include <time.h>
#include <unistd.h>

#include <atomic>

#include "core/zavError.h"
#include "device/zavDevice.h"
#include "device/zavDevice_platform.h"
#include "device/zavThread.h"
#include "gl/zavGL.h"
#include "media/zavVideo.h"
#include "memory/zavMemory.h"
#include "services/events/zavEvents.h"
#include "services/window/zavWindow.h"
#include "stdlib/YtStdlib.h"
#include "surface/zavSurface.h"

namespace {

// Owns the application window and its single buffer, and keeps the surface's native description
// (size, pitch, pixels, handle) in step with them. zavSurfaceInit_platform must make the window
// before zavSurfaceReadConfig_platform sizes it, creates the buffer and sets the surface up on it;
// showing and posting fail until that has happened. Rotation goes through zavSurfaceRotateToAngle,
// which swaps the buffer's sides on a quarter turn while the application is parked, and which
// zavSurfaceOSTick_platform calls again for a turn that had to wait.
zavWinWindow* g_Window = nullptr;
zavWinContext* g_ownContext = nullptr;  // when the OS thread made none (tools, tests)
bool g_buffersCreated = false;
// The angle of a rotation that could not park the application, or -1 when none is waiting.
std::atomic<int32_t> g_deferredAngle{-1};

// The device's context wins whenever there is one. The private one is made at the first need and
// kept; a failed creation leaves it null, so the next call tries again.
zavWinContext* context() {
    zavWinContext* c = zavDeviceGetScreenContext_platform();
    if (c) return c;
    if (!g_ownContext && zavWinCreateContext(&g_ownContext, 0) != 0) g_ownContext = nullptr;
    return g_ownContext;
}

// 0 marks a format the surface cannot draw in; zavSurfaceReadConfig_platform then neither clears
// nor posts the buffer.
uint32_t nativeTypeOf(int format) {
    if (format == ZAV_WIN_FORMAT_RGB565) return ZAV_PIXEL_RGB565;
    if (format == ZAV_WIN_FORMAT_RGBX8888 || format == ZAV_WIN_FORMAT_RGBA8888) return ZAV_PIXEL_RGB8888;
    return 0;
}

bool portrait(int32_t angle) { return angle == 90 || angle == 270; }

int postWhole() {
    // GL's frames are posted while the application goes on: those it swapped come first.
    zavGLWaitFramesPosted_internal();
    zavSurfaceInfo* n = zavSurfaceNative_internal();
    // The dirty rectangle is taken from the native description, so that must already match the
    // buffer being posted.
    int dirty[4] = {0, 0, n->width, n->height};
    return zavWinPostWindow(g_Window, (zavWinBuffer*)*zavSurfaceNativeHandle_internal(), 1, dirty, 0) == 0 ? 0 : 1;
}

// The native description from the window's buffer; false when a call failed.
bool readBuffer(zavWinBuffer** handle, void** pixels, int* stride, int size[2]) {
    void* b = nullptr;
    if (zavWinGetWindowPropertyIv(g_Window, ZAV_WIN_PROP_BUFFER_SIZE, size) != 0) return false;
    if (zavWinGetWindowPropertyPv(g_Window, ZAV_WIN_PROP_RENDER_BUFFERS, &b) != 0 || !b) return false;
    if (zavWinGetBufferPropertyIv((zavWinBuffer*)b, ZAV_WIN_PROP_STRIDE, stride) != 0) return false;
    if (zavWinGetBufferPropertyPv((zavWinBuffer*)b, ZAV_WIN_PROP_POINTER, pixels) != 0 || !*pixels) return false;
    *handle = (zavWinBuffer*)b;
    return true;
}

// Rebuild after a portrait/landscape change: the exchanged size becomes the
// window's source and buffer size, and the new buffer a pending change.
bool rebuild() {
    int size[2];
    if (zavWinGetWindowPropertyIv(g_Window, ZAV_WIN_PROP_BUFFER_SIZE, size) != 0) return false;
    // A 1280 by 720 buffer becomes 720 by 1280. The size is read back through readBuffer
    // afterwards, and that answer, not this one, is given to the surface.
    int swapped[2] = {size[1], size[0]};
    if (zavWinSetWindowPropertyIv(g_Window, ZAV_WIN_PROP_SOURCE_SIZE, swapped) != 0) return false;
    if (zavWinSetWindowPropertyIv(g_Window, ZAV_WIN_PROP_BUFFER_SIZE, swapped) != 0) return false;
    zavWinBuffer* handle = nullptr;
    void* pixels = nullptr;
    int stride = 0, now[2];
    if (!readBuffer(&handle, &pixels, &stride, now)) return false;
    zavSurfaceSetPendingBuffer_internal(pixels, handle);
    zavSurfaceSetSize(nullptr, now[0], now[1], stride);
    return true;
}

void sleepMs(int ms) {
    struct timespec t = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int32_t zavSurfaceAngleToBlitDir(int32_t angle) {
    switch (angle) {
        case 90: return 1;
        case 180: return 2;
        case 270: return 3;
        default: return 0;
    }
}

// Locks 1 and 2 accept either angle of their shape, 90 or 270 and 0 or 180. Locks 3 and 4 accept
// no angle, and other values accept whatever comes.
zavBool zavSurfaceAngleFitsOrientationLock(int32_t angle, int32_t lock) {
    switch (lock) {
        case 1: return portrait(angle);
        case 2: return angle == 0 || angle == 180;
        case 3:
        case 4: return 0;
        default: return 1;
    }
}

int32_t zavSurfaceOrientationLockToAngle(int32_t lock) { return (lock == 1 || lock == 3) ? 270 : 0; }

void* zavSurfaceGetWindow_platform(void) { return g_Window; }
int32_t zavSurfaceGetAngle_internal(void) { return *zavSurfaceAngle_internal(); }

int zavSurfaceInit_platform(void) {
    if (!g_Window) {
        zavWinContext* ctx = context();
        if (!ctx || zavWinCreateWindow(&g_Window, ctx) != 0) return 1;
        char group[16];
        // The group is named after the process id, the same number the video output passes as its
        // window group, which is how the two find each other.
        YtSnprintf(group, sizeof group, "%d", (int)getpid());
        int usage = 540, format = ZAV_WIN_FORMAT_RGBX8888;
        if (zavWinCreateWindowGroup(g_Window, group) != 0 ||
            zavWinSetWindowPropertyIv(g_Window, ZAV_WIN_PROP_USAGE, &usage) != 0 ||
            zavWinSetWindowPropertyIv(g_Window, ZAV_WIN_PROP_FORMAT, &format) != 0)
            return 1;
        // Without a running event service (tools, tests) no orientation events come.
        zavEvtOrientationRequestEvents(0);
    }
    // Until the buffer exists the surface is sized like the window (so that
    // the start-up surface and the debug text scale match the screen).
    zavSurfaceInfo* n = zavSurfaceNative_internal();
    int size[2];
    // Only an unset size is filled in, so a repeated call does not overwrite what the buffer's
    // description has supplied since.
    if (n->width == 0 && zavWinGetWindowPropertyIv(g_Window, ZAV_WIN_PROP_BUFFER_SIZE, size) == 0) {
        n->width = size[0];
        n->height = size[1];
    }
    return 0;
}

int zavSurfaceReadConfig_platform(void) {
    int result = 0;
    zavWinContext* ctx = context();
    int32_t* windowAngle = zavSurfaceAngle_internal();
    const int32_t lock = zavSurfaceGetOrientationLock_internal();
    // The loop runs once and exists so that a failing step can break out; the surface is set up
    // again below on each of these ways out. Only steps that set result first are reported to the
    // caller as failed.
    do {
        if (!ctx || !g_Window) {
            result = 1;
            break;
        }
        int count = 0;
        if (zavWinGetContextPropertyIv(ctx, ZAV_WIN_PROP_DISPLAY_COUNT, &count) != 0 || count < 1) {
            result = 1;
            break;
        }
        void** displays = (void**)zavMallocOS(sizeof(void*) * (size_t)count, 0);
        if (!displays) {
            result = 1;
            break;
        }
        int display[2] = {0, 0};
        bool ok = zavWinGetContextPropertyPv(ctx, ZAV_WIN_PROP_DISPLAYS, displays) == 0 &&
                  zavWinGetDisplayPropertyIv((zavWinDisplay*)displays[0], ZAV_WIN_PROP_SIZE, display) == 0;
        zavFreeOS(displays);
        int32_t angle = 0;
        if (!ok || zavEvtOrientationGet(&angle) != 0) {
            result = 1;
            break;
        }
        // The reported angle is kept when there is no lock from 1 to 4, or when lock 1 or 2
        // already agrees with it. So lock 1 at angle 90 stays at 90, while lock 1 at angle 0 goes
        // to the other branch and is turned to 270, as locks 3 and 4 are turned to their fixed
        // angles.
        if ((lock == 1 && portrait(angle)) || (lock == 2 && !portrait(angle)) || lock < 1 || lock > 4) {
            *windowAngle = angle;
        } else {
            const bool portraitLock = zavSurfaceIsPortraitOrientation(lock);
            if (portraitLock != portrait(angle)) {
                // The display's size is the one for the reported angle, so a lock of the other
                // shape needs its sides exchanged: 1280 by 720 becomes 720 by 1280.
                int swapped[2] = {display[1], display[0]};
                if (zavWinSetWindowPropertyIv(g_Window, ZAV_WIN_PROP_BUFFER_SIZE, swapped) != 0 ||
                    zavWinSetWindowPropertyIv(g_Window, ZAV_WIN_PROP_SOURCE_SIZE, swapped) != 0) {
                    result = 1;
                    break;
                }
            }
            *windowAngle = zavSurfaceOrientationLockToAngle(lock);
            int rotation = *windowAngle;
            if (zavWinSetWindowPropertyIv(g_Window, ZAV_WIN_PROP_ROTATION, &rotation) != 0) {
                result = 1;
                break;
            }
        }
        zavEvtNavSetOrientation(*windowAngle);
        // The buffer is created once, after the size and rotation above are set; later calls only
        // read its description again.
        if (!g_buffersCreated) {
            if (zavWinCreateWindowBuffers(g_Window, 1) != 0) {
                result = 1;
                break;
            }
            g_buffersCreated = true;
        }
        // Step 5: failures here still set the surface up again below.
        int format = 0, size[2], stride = 0;
        zavWinBuffer* handle = nullptr;
        void* pixels = nullptr;
        if (zavWinGetWindowPropertyIv(g_Window, ZAV_WIN_PROP_FORMAT, &format) != 0 ||
            !readBuffer(&handle, &pixels, &stride, size))
            break;
        zavSurfaceInfo* n = zavSurfaceNative_internal();
        n->width = size[0];
        n->height = size[1];
        n->pitch = stride;
        n->ptr = pixels;
        n->pixelType = nativeTypeOf(format);
        *zavSurfaceNativeHandle_internal() = handle;
        int one = 1;
        zavWinSetWindowPropertyIv(g_Window, ZAV_WIN_PROP_57, &one);
        if (n->pixelType) {
            zavWinFill(ctx, handle, 0, nullptr);  // black with zero alpha
            postWhole();
        }
    } while (false);
    zavInternalCallBegin();
    zavSurfaceResetup_internal();
    zavInternalCallEnd();
    int32_t angle = 0;
    // Asked again after the set-up, so that without a lock the stored angle follows a turn made in
    // the meantime.
    if (zavEvtOrientationGet(&angle) == 0 && (lock < 1 || lock > 4)) *windowAngle = angle;
    return result;
}

int zavSurfaceShow_platform(void) {
    zavSurfaceInfo out;
    // The surface is copied before the video's rectangle is cleared; the other way round the copy
    // would cover the hole. The description returned in out is not needed.
    zavSurfaceCopyToNative(&out, 0, 0, 0, 0);
    if (!g_Window || !*zavSurfaceNativeHandle_internal()) return 1;
    // A playing video shows through its rectangle.
    zavVideoFillScreen(zavSurfaceNative_internal(), 0);
    return postWhole();
}

// Posts without copying the surface first. A non-zero fill paints the video's rectangle black
// instead of clearing it, which is how a finished video's hole is closed.
int zavSurfacePost(int32_t fill) {
    if (!g_Window || !*zavSurfaceNativeHandle_internal()) return 1;
    zavVideoFillScreen(zavSurfaceNative_internal(), fill);
    return postWhole();
}

int32_t zavSurfaceRotateToAngle(int32_t angle) {
    if (!g_Window || (angle != 0 && angle != 90 && angle != 180 && angle != 270)) return 1;
    int current = 0;
    if (zavWinGetWindowPropertyIv(g_Window, ZAV_WIN_PROP_ROTATION, &current) != 0) return 1;
    // The turn is brought into 0 to 359, since % keeps the sign: from 270 to 0 gives -270, then
    // 90. Only 90 and 270 exchange width and height, so a half turn skips the rebuild and the
    // parking.
    const int32_t turn = ((angle - current) % 360 + 360) % 360;
    if (turn == 90 || turn == 270) {
        const bool wasSuspended = zavDeviceIsSuspendSignalled_internal() != 0;
        zavDeviceSetRotationInProgress_internal(1);
        // A suspend already signalled is lifted first, so that the confirmation below belongs to
        // this rotation. Both ways out signal it again.
        if (wasSuspended) zavDeviceSignalResume(1);
        // The buffer is replaced only while the application is known to be
        // parked; otherwise the rotation waits for a later try.
        if (!zavDeviceSignalSuspendConfirmed_internal()) {
            zavDeviceSignalResume(0);
            zavDeviceSetRotationInProgress_internal(0);
            if (wasSuspended) zavDeviceSignalSuspend(0);
            g_deferredAngle = angle;
            return 1;
        }
        // The outcome is only looked at after the application has been resumed, so a failed
        // rebuild does not leave it parked.
        bool rebuilt = rebuild();
        zavDeviceSignalResume(1);
        zavDeviceSetRotationInProgress_internal(0);
        if (wasSuspended) {
            sleepMs(1000);  // the application may react to the new size first
            zavDeviceSignalSuspend(1);
        }
        if (!rebuilt) return 1;
    }
    g_deferredAngle = -1;
    int rotation = angle;
    if (zavWinSetWindowPropertyIv(g_Window, ZAV_WIN_PROP_ROTATION, &rotation) != 0) return 1;
    // The navigator and the stored angle are changed only once the window has accepted the
    // rotation, so a failure leaves both at the old angle.
    zavEvtNavSetOrientation(angle);
    *zavSurfaceAngle_internal() = angle;
    return 0;
}

void zavSurfaceOSTick_platform(void) {
    int32_t angle = g_deferredAngle.load();
    if (angle >= 0) zavSurfaceRotateToAngle(angle);
}

namespace {
// Gives the rotation the intptr_t signature used for calls run on the OS thread.
intptr_t rotateOnOS(intptr_t angle) { return zavSurfaceRotateToAngle((int32_t)angle); }
}  // namespace

// The new lock is stored at once, but the turn is only queued, so a return of 0 says nothing about
// whether it worked. Locks 1 and 2 turn the window only if its shape disagrees, while 3 and 4 ask
// for their angle each time they are newly set; releasing the lock leaves the window as it is.
int32_t zavSurfaceSetOrientationLock_platform(int32_t lock) {
    if (lock == zavSurfaceGetOrientationLock_internal()) return 0;
    zavSurfaceSetOrientationLock_internal(lock);
    const int32_t angle = zavSurfaceGetAngle_internal();
    const bool rotate = (lock == 1 && !portrait(angle)) || (lock == 2 && portrait(angle)) || lock == 3 || lock == 4;
    if (rotate) zavThreadRunOnOSAsync((void*)&rotateOnOS, 1, (intptr_t)zavSurfaceOrientationLockToAngle(lock));
    return 0;
}

// Only the null display is accepted; another one sets an error and fails.
zavResult zavSurfaceSetDisplayID_platform(void* display) {
    if (!display) return ZAV_OK;
    zavErrorSet_internal(ZAV_ID_SURFACE, 1, 1);
    return ZAV_FAIL;
}

void zavSurfaceLock(void) {}
void zavSurfaceTerminate_platform(void) {}

void zavSurfaceSetIdleMode_platform(int32_t mode) {
    int v = mode ? 1 : 0;
    if (g_Window) zavWinSetWindowPropertyIv(g_Window, ZAV_WIN_PROP_IDLE_MODE, &v);
}

ZAV_EXTERN_C_END
