// The surface module: set-up and its buffer cache, Show and its copy step,
// invalidation, properties, configuration, pending size changes.
#include "surface/zavSurface.h"

#include <string.h>

#include <mutex>

#include "config/zavConfig.h"
#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "debug/zavDebug.h"
#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "memory/zavMemory.h"
#include "stdlib/YtStdlib.h"
#include "surface/zavCopyups.h"
#include "surface/zavSurface_platform.h"

namespace {

// The whole state of the module. surface is what the application draws into, native is the buffer
// it is shown from, and surface may share its memory with native or doubleBuffer, so the owns
// flags decide what gets freed.
struct zavSurfaceGlobals {
    // Pending change from the OS thread (guarded by g_pendingLock).
    uint8_t pending;
    // Zero means the size fields below hold nothing to apply.
    uint8_t pendingHasSize;
    int32_t pendingBlitDirection;
    int32_t pendingWidth, pendingHeight, pendingPitch;
    // Null in this field or the next keeps the current native pixels or handle when the change is
    // applied.
    void* pendingPixels;
    void* pendingHandle;
    // Ownership.
    uint8_t ownsSurface;
    uint8_t valid;
    uint8_t ownsDouble;
    // requestedDirection is kept as asked, including ZAV_BLIT_NATIVE; effectiveDirection is
    // derived from it and deviceDirection on every successful set-up.
    int32_t effectiveDirection, deviceDirection, requestedDirection;
    zavSurfaceInfo surface;
    size_t surfaceBytes;  // allocated size of a module-owned surface
    zavSurfaceInfo native;
    zavSurfaceInfo doubleBuffer;
    uint8_t pointerTaken;
    // The invalidated rectangle; x1 and y1 lie one past its last pixel.
    int32_t x0, y0, x1, y1;  // x0 = -1: everything
    int32_t lock;
    uint8_t doubleBuffering;
    // One cached module-allocated buffer.
    uint8_t cacheValid;
    // Only pixelType, pitch and cacheBytes decide whether it is reused; its height may differ from
    // what the next set-up needs.
    zavSurfaceInfo cache;
    size_t cacheBytes;
    void* nativeHandle;
    int32_t angle;
};

zavSurfaceGlobals g_zavSurfaceGlobals;
std::mutex g_pendingLock;

zavSurfaceGlobals& G() { return g_zavSurfaceGlobals; }

// Records the error and returns ZAV_FAIL, so that a check can report and leave in one statement.
zavResult fail(int32_t code, int32_t level) {
    zavErrorSet_internal(ZAV_ID_SURFACE, code, level);
    return ZAV_FAIL;
}

void resetInvalid() {
    G().x0 = -1;
    G().y0 = G().x1 = G().y1 = 0;
}

// Only memory this module allocated goes into the cache; what it held is freed.
void cacheCurrent() {
    zavSurfaceGlobals& g = G();
    // Application memory, the native buffer and the double buffer all run with ownsSurface 0, so
    // they leave here untouched.
    if (!g.ownsSurface || !g.surface.ptr) return;
    if (g.cacheValid && g.cache.ptr != g.surface.ptr) zavFreeOS(g.cache.ptr);
    g.cache = g.surface;
    g.cacheBytes = g.surfaceBytes;
    g.cacheValid = 1;
    // Ownership moves to the cache. The caller has to give surface a new pointer afterwards, or it
    // stays null.
    g.ownsSurface = 0;
    g.surface.ptr = nullptr;
    g.surfaceBytes = 0;
}

// Returns zero-filled memory, or null, which callers must check.
void* allocate(size_t bytes) {
    void* p = zavMallocOS(bytes, 0);
    if (p) memset(p, 0, bytes);
    return p;
}

// The internal and public set-up (Algorithms: Setup).
zavResult setup(uint32_t type, int32_t pitch, void* ptr, int32_t direction) {
    zavSurfaceGlobals& g = G();
    // Nothing has been changed yet when this check or the pitch check below fails, so the old
    // surface stays in use.
    if (!zavSurfaceIsPixelType(type) || direction < 0 || direction > ZAV_BLIT_NATIVE || pitch < 0) return fail(1, 1);
    // Directions add up in quarter turns: ZAV_BLIT_ROT270 on a device turned by 2 gives (3 + 2) %
    // 4 = 1. ZAV_BLIT_NATIVE means no rotation at all.
    const int32_t eff = direction == ZAV_BLIT_NATIVE ? 0 : (direction + g.deviceDirection) % 4;
    const bool odd = eff & 1;
    // A quarter turn swaps the sides: a 480 x 640 native buffer with direction 1 gives a 640 x 480
    // surface.
    const int32_t w = odd ? g.native.height : g.native.width, h = odd ? g.native.width : g.native.height;
    const int32_t bpp = zavSurfacePixelBytes(type);
    // An explicit pitch must hold a full row and a whole number of pixels. With 320 pixels of 2
    // bytes, 640 and 700 pass, while 638 and 641 are refused.
    if (pitch != 0 && ((int64_t)pitch < (int64_t)w * bpp || pitch % bpp != 0)) return fail(1, 1);
    g.requestedDirection = direction;
    g.effectiveDirection = eff;
    const int32_t rowBytes = pitch ? pitch : w * bpp;
    if (ptr) {
        // Must run before surface is overwritten, since it reads the old pointer and its ownership
        // from there.
        cacheCurrent();
        g.surface.pitch = rowBytes;
        g.surface.pixelType = type;
        g.surface.ptr = ptr;
        g.ownsSurface = 0;
    } else if ((pitch == 0 || pitch == g.native.pitch) && eff == 0 && type == g.native.pixelType && g.native.ptr) {
        cacheCurrent();
        // Layout and direction match the native buffer here, so no conversion is needed. The
        // application draws either into a same-sized copy or into the native memory itself.
        if (g.doubleBuffering) {
            const size_t bytes = (size_t)g.native.pitch * (size_t)g.native.height;
            const size_t had = (size_t)g.doubleBuffer.pitch * (size_t)g.doubleBuffer.height;
            // The double buffer is kept while its byte total stays the same, even if width and
            // height have changed; the fields below are therefore refreshed each time.
            if (!g.doubleBuffer.ptr || had != bytes) {
                if (g.ownsDouble && g.doubleBuffer.ptr) zavFreeOS(g.doubleBuffer.ptr);
                g.doubleBuffer.ptr = allocate(bytes);
                g.ownsDouble = g.doubleBuffer.ptr != nullptr;
                if (!g.doubleBuffer.ptr) {
                    g.surface.ptr = nullptr;
                    g.valid = 0;
                    return fail(8, 1);
                }
            }
            g.doubleBuffer.width = g.native.width;
            g.doubleBuffer.height = g.native.height;
            g.doubleBuffer.pitch = g.native.pitch;
            g.doubleBuffer.pixelType = g.native.pixelType;
            g.surface = g.doubleBuffer;
        } else {
            // Both records now hold the same pointer, which is how zavSurfaceCopyToNative knows
            // that there is nothing to copy.
            g.surface = g.native;
        }
        // The double buffer is tracked by ownsDouble instead, which keeps it out of the cache.
        g.ownsSurface = 0;
    } else {
        const uint64_t need = (uint64_t)h * (uint64_t)rowBytes;
        // The product is formed in 64 bits so that it can't wrap before the limit is tested. A
        // native side of 0 also ends here.
        if (need == 0 || need > 0x7FFFFFFFu) return fail(8, 2);
        // Same type, pitch and height: the buffer stays, and so do the pixels in it.
        if (g.ownsSurface && g.surface.ptr && g.surface.pixelType == type && g.surface.pitch == rowBytes &&
            g.surface.height == h && g.surfaceBytes >= need) {
            // kept as it is
        } else if (g.cacheValid && g.cache.pixelType == type && g.cache.pitch == rowBytes && g.cacheBytes >= need) {
            // The cached buffer is large enough for this configuration: swap it in.
            zavSurfaceInfo cached = g.cache;
            size_t cachedBytes = g.cacheBytes;
            g.cacheValid = 0;
            // The old surface takes the free cache slot, so switching back and forth between two
            // layouts stops allocating once both buffers exist. Memory the module doesn't own is
            // not put there.
            if (g.ownsSurface && g.surface.ptr) {
                g.cache = g.surface;
                g.cacheBytes = g.surfaceBytes;
                g.cacheValid = 1;
            }
            g.surface = cached;
            g.surfaceBytes = cachedBytes;
            g.ownsSurface = 1;
        } else {
            // Frees the previous cache entry and parks the current surface, so at most this parked
            // buffer and the new one are held.
            cacheCurrent();
            void* p = allocate((size_t)need);
            if (!p) {
                g.surface.ptr = nullptr;
                g.valid = 0;
                return fail(8, 2);
            }
            g.surface.ptr = p;
            g.surfaceBytes = (size_t)need;
            g.ownsSurface = 1;
        }
        g.surface.pitch = rowBytes;
        g.surface.pixelType = type;
    }
    // Set for every branch, because a buffer taken from the cache brings along the width and
    // height of its earlier use.
    g.surface.width = w;
    g.surface.height = h;
    g.valid = 1;
    // An old rectangle means nothing on the new surface; the next Show copies everything.
    resetInvalid();
    return ZAV_OK;
}

// Limits the edges to 0..width and 0..height, then orders them, so x = 50 with width -20 becomes
// 30..50. Callers must rule out the x0 = -1 marker first, since clamping would turn it into an
// ordinary 0.
void clampInvalid() {
    zavSurfaceGlobals& g = G();
    auto clamp = [](int32_t v, int32_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    g.x0 = clamp(g.x0, g.surface.width);
    g.x1 = clamp(g.x1, g.surface.width);
    g.y0 = clamp(g.y0, g.surface.height);
    g.y1 = clamp(g.y1, g.surface.height);
    if (g.x0 > g.x1) {
        int32_t t = g.x0;
        g.x0 = g.x1;
        g.x1 = t;
    }
    if (g.y0 > g.y1) {
        int32_t t = g.y0;
        g.y0 = g.y1;
        g.y1 = t;
    }
}

// Applies a pending change; true when there was one.
bool applyPending() {
    zavSurfaceGlobals& g = G();
    bool hasSize, directionChanged;
    {
        // The lock covers only the hand-over. The set-up and the callback run after it is
        // released, so a handler may call zavSurfaceSetSize, which takes the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> lock(g_pendingLock);
        if (!g.pending) return false;
        // Cleared before the work is done, so a change posted during the set-up or the callback
        // waits for the next call instead of being lost.
        g.pending = 0;
        hasSize = g.pendingHasSize != 0;
        if (hasSize) {
            // native is written under the lock because zavSurfaceSetSize reads it there for its
            // defaults.
            g.native.width = g.pendingWidth;
            g.native.height = g.pendingHeight;
            g.native.pitch = g.pendingPitch;
            if (g.pendingPixels) g.native.ptr = g.pendingPixels;
            if (g.pendingHandle) g.nativeHandle = g.pendingHandle;
        }
        g.pendingPixels = g.pendingHandle = nullptr;
        g.pendingHasSize = 0;
        // Has to be compared before deviceDirection is overwritten on the next line.
        directionChanged = g.pendingBlitDirection != g.deviceDirection;
        g.deviceDirection = g.pendingBlitDirection;
    }
    zavInternalCallBegin();
    // Passes no pointer and pitch 0, so a buffer supplied by the application is replaced by module
    // or native memory. The requested direction is resolved again against the new device
    // direction.
    setup(g.surface.pixelType ? g.surface.pixelType : (uint32_t)ZAV_PIXEL_RGB565, 0, nullptr, g.requestedDirection);
    zavInternalCallEnd();
    zavSurfaceSizeEvent size;
    // A change that came without a size is reported as an orientation change as well.
    size.orientationChanged = (directionChanged || !hasSize) ? 1 : 0;
    // Read after the set-up, so handlers get the size of the new surface, with its sides already
    // swapped for a quarter turn.
    size.width = g.surface.width;
    size.height = g.surface.height;
    size.blitDirection = g.deviceDirection;
    size.pitch = g.surface.pitch;
    zavEvent ev;
    zavEventInit(&ev, ZAV_ID_SURFACE, ZAV_SURFACE_CALLBACK_SIZE);
    // The record lives on this stack frame; a handler must copy what it wants to keep.
    ev.data = &size;
    ev.dataSize = sizeof size;
    zavCallbacksNotifyEvent(&ev, nullptr);
    return true;
}

// Must stay in ascending order, because zavSurfaceQuantise returns the first entry that is large
// enough.
const int32_t kQuantise[] = {128, 176, 208, 220, 240, 288, 320, 352, 416, 480, 512, 540,
                             600, 640, 768, 800, 960, 1024, 1152, 1280, 1600, 2048, 4096};

}  // namespace

ZAV_EXTERN_C_BEGIN

zavSurfaceInfo* zavSurfaceNative_internal(void) { return &G().native; }
void** zavSurfaceNativeHandle_internal(void) { return &G().nativeHandle; }
int32_t* zavSurfaceAngle_internal(void) { return &G().angle; }
const zavSurfaceInfo* zavSurfaceCurrent_internal(void) { return &G().surface; }

int zavSurfaceInit(void) {
    zavInitGlobals(ZAV_GLOBALS_SURFACE, &g_zavSurfaceGlobals, sizeof g_zavSurfaceGlobals);
    // Comes before setup, which takes the surface size from the native description.
    if (zavSurfaceInit_platform() != 0) return 1;
    resetInvalid();
    if (setup(ZAV_PIXEL_RGB565, 0, nullptr, 0) != ZAV_OK) return 1;
    if (G().surface.width >= 640) {
        zavInternalCallBegin();
        // Integer division: a width of 640 or 800 gives 2, and 1280 gives 4.
        zavDebugSetInt(ZAV_DEBUG_FONT_SCALE, G().surface.width / 320);
        zavInternalCallEnd();
    }
    return 0;
}

void zavSurfaceTerminate(void) {
    zavSurfaceGlobals& g = G();
    zavSurfaceTerminate_platform();
    // The pointer comparisons here and below keep a block that two records refer to from being
    // freed twice.
    if (g.cacheValid && g.cache.ptr && g.cache.ptr != g.surface.ptr) zavFreeOS(g.cache.ptr);
    if (g.ownsSurface && g.surface.ptr) zavFreeOS(g.surface.ptr);
    if (g.ownsDouble && g.doubleBuffer.ptr && g.doubleBuffer.ptr != (g.ownsSurface ? g.surface.ptr : nullptr))
        zavFreeOS(g.doubleBuffer.ptr);
    g.native.ptr = nullptr;
    zavFreeGlobals(ZAV_GLOBALS_SURFACE, &g_zavSurfaceGlobals, sizeof g_zavSurfaceGlobals);
}

int32_t zavSurfaceParseOrientationLock_internal(const char* text) {
    static const char* const names[] = {"Free", "Portrait", "Landscape", "FixedPortrait", "FixedLandscape"};
    // The position in the table is the lock value, so the order must follow enum
    // zavSurfaceOrientationLock.
    for (int i = 0; i < 5; i++)
        if (YtStrcmpi(text, names[i]) == 0) return i;
    int v = -1;
    // Numbers reach only 0 to 2: "2" gives 2, but "3" falls through to 0. The two fixed locks have
    // to be given by name.
    if (YtSscanf(text, "%i", &v) == 1 && v >= 0 && v <= 2) return v;
    return 0;
}

void zavSurfaceReadConfig(void) {
    zavSurfaceGlobals& g = G();
    char text[256];
    text[0] = 0;
    g.lock = zavConfigGetStringZAV("DispFixRot", text) == ZAV_OK ? zavSurfaceParseOrientationLock_internal(text) : 0;
    if (zavConfigGetBool("DoubleBuffer", 0) && !g.doubleBuffering) {
        g.doubleBuffering = 1;
        // The flag is looked at only inside setup, so a surface that shares the native memory
        // moves to the double buffer only when the set-up runs again.
        setup(ZAV_PIXEL_RGB565, 0, nullptr, 0);
    }
    zavSurfaceReadConfig_platform();
}

zavResult zavSurfaceSetup(uint32_t pixelType, int32_t pitch, void* ptr, int32_t blitDirection) {
    return setup(pixelType, pitch, ptr, blitDirection);
}

zavResult zavSurfaceResetup_internal(void) {
    zavSurfaceGlobals& g = G();
    return setup(g.surface.pixelType ? g.surface.pixelType : (uint32_t)ZAV_PIXEL_RGB565, 0, nullptr,
                 g.requestedDirection);
}

// The pointer holds until the next set-up or applied size change, either of which can replace the
// buffer; fetch it again after those.
void* zavSurfacePtr(void) {
    G().pointerTaken = 1;
    return G().surface.ptr;
}

void zavSurfaceBlank(int32_t fill) {
    zavSurfaceGlobals& g = G();
    G().pointerTaken = 1;
    if (!g.surface.ptr) return;
    const size_t row = (size_t)g.surface.width * (size_t)zavSurfacePixelBytes(g.surface.pixelType);
    // Goes row by row so that the padding between width and pitch isn't touched. Every byte gets
    // the same value: fill 0x12 makes a 16-bit pixel 0x1212.
    for (int32_t y = 0; y < g.surface.height; y++)
        memset((uint8_t*)g.surface.ptr + (size_t)y * (size_t)g.surface.pitch, fill & 0xFF, row);
}

zavResult zavSurfaceShow(void) {
    zavResult r;
    // When a size change was waiting, nothing is copied and ZAV_FAIL is returned, because the
    // finished frame was drawn for the old surface. The application should draw again at the new
    // size.
    if (applyPending()) r = ZAV_FAIL;
    else r = zavSurfaceShow_platform() ? ZAV_FAIL : ZAV_OK;
    // Done on failure too, so rectangles don't carry over. A Show without any zavSurfaceInvalidate
    // before it copies everything.
    resetInvalid();
    G().pointerTaken = 0;
    return r;
}

int32_t zavSurfaceApplyPendingChanges(void) {
    if (!applyPending()) return 0;
    resetInvalid();
    return 1;
}

void zavSurfaceCopyToNative(zavSurfaceInfo* out, int32_t x, int32_t y, int32_t width, int32_t height) {
    zavSurfaceGlobals& g = G();
    // The callback gets source and destination as two records. With a rotation the second is the
    // surface again, not the native buffer.
    zavSurfaceInfo pair[2] = {g.surface, g.effectiveDirection ? g.surface : g.native};
    if (out) *out = g.native;
    zavEvent ev;
    zavEventInit(&ev, ZAV_ID_SURFACE, ZAV_SURFACE_CALLBACK_SHOW);
    ev.data = pair;
    ev.dataSize = sizeof pair;
    int result = 0;
    // A non-zero result from the callback replaces the built-in copy, but only without rotation; a
    // rotated surface is still copied below.
    if (zavCallbacksNotifyEvent(&ev, &result) != ZAV_FAIL && result != 0 && g.effectiveDirection == 0) return;
    if (!g.surface.ptr || !g.native.ptr || g.surface.ptr == g.native.ptr) return;
    // This path ignores the invalidated rectangle.
    if (width != 0) {
        zavDoCopyupSubRectInvert(&g.surface, &g.native, g.effectiveDirection, x, y, width, height);
    } else if (g.x0 == -1) {
        zavDoCopyup(&g.surface, &g.native, g.effectiveDirection);
    } else {
        clampInvalid();
        // Turns the edges into a size: x0 = 10 and x1 = 40 make a width of 30.
        zavDoCopyupSubRect(&g.surface, &g.native, g.effectiveDirection, g.x0, g.y0, g.x1 - g.x0, g.y1 - g.y0);
    }
}

void zavSurfaceInvalidate(int32_t x, int32_t y, int32_t width, int32_t height) {
    zavSurfaceGlobals& g = G();
    // Summed in 64 bits and then limited by fit, so a huge width can't wrap round to a negative
    // edge.
    const int64_t ex = (int64_t)x + width, ey = (int64_t)y + height;
    auto fit = [](int64_t v) { return (int32_t)(v > 0x7FFFFFFF ? 0x7FFFFFFF : (v < -0x7FFFFFFF ? -0x7FFFFFFF : v)); };
    if (g.x0 == -1) {
        // The first rectangle is taken as it is; later ones only widen it to the box round them
        // all. On a 320 x 240 surface, (-10, 5, 50, 20) gives 0..40 by 5..25, and adding (100, 0,
        // 10, 10) gives 0..110 by 0..25.
        g.x0 = x, g.y0 = y, g.x1 = fit(ex), g.y1 = fit(ey);
    } else {
        if (x < g.x0) g.x0 = x;
        if (y < g.y0) g.y0 = y;
        if (ex > g.x1) g.x1 = fit(ex);
        if (ey > g.y1) g.y1 = fit(ey);
    }
    // Also lifts a negative x to 0, so a real rectangle can't be mistaken for the -1 marker.
    clampInvalid();
}

// Rounds up to the next listed size: 320 stays 320, 330 becomes 352. Values above 4096 come back
// unchanged.
int32_t zavSurfaceQuantise(int32_t value) {
    for (int32_t q : kQuantise)
        if (q >= value) return q;
    return value;
}

int32_t zavSurfaceGetInt(int32_t property) {
    zavSurfaceGlobals& g = G();
    switch (property) {
        case ZAV_SURFACE_PROP_WIDTH: return g.surface.width;
        case ZAV_SURFACE_PROP_HEIGHT: return g.surface.height;
        case ZAV_SURFACE_PROP_PITCH: return g.surface.pitch;
        case ZAV_SURFACE_PROP_PIXEL_TYPE: return (int32_t)g.surface.pixelType;
        case ZAV_SURFACE_PROP_DEVICE_WIDTH: return g.native.width;
        case ZAV_SURFACE_PROP_DEVICE_HEIGHT: return g.native.height;
        case ZAV_SURFACE_PROP_DEVICE_PIXEL_TYPE: return (int32_t)g.native.pixelType;
        case ZAV_SURFACE_PROP_DEVICE_PITCH: return g.native.pitch;
        // The direction as requested, so it can be 4 (ZAV_BLIT_NATIVE).
        case ZAV_SURFACE_PROP_BLIT_DIRECTION: return g.requestedDirection;
        case ZAV_SURFACE_PROP_DISPLAY: return 0;
        case ZAV_SURFACE_PROP_DISPLAY_COUNT: return 1;
        case ZAV_SURFACE_PROP_DEVICE_BLIT_DIRECTION: return g.deviceDirection;
        case ZAV_SURFACE_PROP_QUANTISED_WIDTH: return zavSurfaceQuantise(g.native.width);
        case ZAV_SURFACE_PROP_QUANTISED_HEIGHT: return zavSurfaceQuantise(g.native.height);
        case ZAV_SURFACE_PROP_ORIENTATION_LOCK: return g.lock;
        default: zavErrorSet_internal(ZAV_ID_SURFACE, 1, 1); return -1;
    }
}

zavResult zavSurfaceSetInt(int32_t property, int32_t value) {
    // The orientation lock is the one property that can be written.
    if (property != ZAV_SURFACE_PROP_ORIENTATION_LOCK || value < 0 || value > 4) return fail(1, 1);
    zavSurfaceSetOrientationLock_platform(value);
    return ZAV_OK;
}

uint32_t zavSurfaceConvertRGB(int32_t r, int32_t g, int32_t b) {
    // The packed value fits the current pixel type only; convert colours again after a set-up with
    // another type.
    return zavCopyupConvertRGB(G().surface.pixelType, r, g, b);
}
uint32_t zavSurfaceConvertRGB_internal(int32_t r, int32_t g, int32_t b) { return zavSurfaceConvertRGB(r, g, b); }

void zavSurfaceSetSize(void* immediate, int32_t width, int32_t height, int32_t pitch) {
    zavSurfaceGlobals& g = G();
    {
        std::lock_guard<std::mutex> lock(g_pendingLock);
        const int32_t w = width ? width : g.native.width, h = height ? height : g.native.height;
        // Assumes 4 bytes per pixel while the native type is still unset, so a width of 480 then
        // gives a pitch of 1920.
        const int32_t bpp = g.native.pixelType ? zavSurfacePixelBytes(g.native.pixelType) : 4;
        g.pendingWidth = w;
        g.pendingHeight = h;
        g.pendingPitch = pitch ? pitch : w * bpp;
        g.pendingHasSize = 1;
        // Starts from the current direction, so that a mere size change isn't reported as a
        // rotation. A change already waiting keeps its own direction.
        if (!g.pending) g.pendingBlitDirection = g.deviceDirection;
        g.pending = 1;
    }
    if (immediate) {
        // Must stay outside the block above, because applyPending locks the same mutex.
        applyPending();
        resetInvalid();
    } else {
        zavDeviceNotifyEvent(ZAV_DEVICE_NOTIFY_ALL);
    }
}

// Doesn't mark a change as pending itself. Call it before zavSurfaceSetSize; otherwise a Show in
// between could apply the size without the new buffer.
void zavSurfaceSetPendingBuffer_internal(void* pixels, void* handle) {
    std::lock_guard<std::mutex> lock(g_pendingLock);
    G().pendingPixels = pixels;
    G().pendingHandle = handle;
}

zavResult zavSurfaceSetDisplayID(void* display) { return zavSurfaceSetDisplayID_platform(display); }

zavResult zavSurfaceRegister(uint32_t id, zavCallback function, void* userData) {
    return zavCallbacksRegister(ZAV_ID_SURFACE, ZAV_SURFACE_CALLBACK_COUNT, id, function, userData, 0);
}

zavResult zavSurfaceUnRegister(uint32_t id, zavCallback function) {
    return zavCallbacksUnRegister(ZAV_ID_SURFACE, ZAV_SURFACE_CALLBACK_COUNT, (int32_t)id, (void*)function, 0);
}


int32_t zavSurfaceGetError(void) { return zavErrorGet(ZAV_ID_SURFACE); }
const char* zavSurfaceGetErrorString(void) { return ""; }

// Covers the plain and the fixed lock; for a free lock (0) both this and the landscape test are
// false.
zavBool zavSurfaceIsPortraitOrientation(int32_t lock) { return lock == 1 || lock == 3; }
zavBool zavSurfaceIsLandscapeOrientation(int32_t lock) { return lock == 2 || lock == 4; }

int32_t zavSurfaceGetOrientation_internal(void) {
    // With ZAV_BLIT_NATIVE the effective direction is 0 however the device is turned, so the
    // device direction has to be used instead.
    return G().requestedDirection == ZAV_BLIT_NATIVE ? G().deviceDirection : G().effectiveDirection;
}
int32_t zavSurfaceGetOrientationLock_internal(void) { return G().lock; }
zavResult zavSurfaceGetNativeSize_internal(int32_t* width, int32_t* height) {
    // On failure neither output is written.
    if (!width || !height || G().native.width <= 0 || G().native.height <= 0) return ZAV_FAIL;
    *width = G().native.width;
    *height = G().native.height;
    return ZAV_OK;
}
// Only stores the value; zavSurfaceSetInt goes through the platform function instead.
void zavSurfaceSetOrientationLock_internal(int32_t lock) { G().lock = lock; }
zavBool zavSurfaceAngleFitsCurrentLock_internal(int32_t angle) {
    return zavSurfaceAngleFitsOrientationLock(angle, G().lock);
}

ZAV_EXTERN_C_END
