// The application's software frame buffer: sixteen pixel types, memory owned
// by the module, supplied by the application or the native buffer itself,
// invalidated rectangles, Show, properties, the orientation lock and the
// size-change callbacks.
#ifndef ZAV_SURFACE_SURFACE_H
#define ZAV_SURFACE_SURFACE_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

enum zavSurfacePixelType {
    ZAV_PIXEL_RGB444 = 0x421,
    ZAV_PIXEL_RGB565 = 0x422,
    ZAV_PIXEL_RGB555 = 0x423,
    ZAV_PIXEL_RGB5551 = 0x426,
    ZAV_PIXEL_RGB888 = 0x435,
    ZAV_PIXEL_RGB666 = 0x444,
    ZAV_PIXEL_RGB8888 = 0x445,
    ZAV_PIXEL_RGBA8888 = 0x447,
    ZAV_PIXEL_BGR444 = 0x821,
    ZAV_PIXEL_BGR565 = 0x822,
    ZAV_PIXEL_BGR555 = 0x823,
    ZAV_PIXEL_BGR5551 = 0x826,
    ZAV_PIXEL_BGR888 = 0x835,
    ZAV_PIXEL_BGR666 = 0x844,
    ZAV_PIXEL_BGR8888 = 0x845,
    ZAV_PIXEL_BGRA8888 = 0x847,
};

enum zavSurfaceBlitDirection {
    ZAV_BLIT_NORMAL = 0,
    ZAV_BLIT_ROT90 = 1,
    ZAV_BLIT_ROT180 = 2,
    ZAV_BLIT_ROT270 = 3,
    ZAV_BLIT_NATIVE = 4,
};

enum zavSurfaceOrientationLock {
    ZAV_ORIENTATION_LOCK_FREE = 0,
    ZAV_ORIENTATION_LOCK_PORTRAIT = 1,
    ZAV_ORIENTATION_LOCK_LANDSCAPE = 2,
    ZAV_ORIENTATION_LOCK_FIXED_PORTRAIT = 3,
    ZAV_ORIENTATION_LOCK_FIXED_LANDSCAPE = 4,
};

enum zavSurfaceProperty {
    ZAV_SURFACE_PROP_WIDTH = 0,
    ZAV_SURFACE_PROP_HEIGHT = 1,
    ZAV_SURFACE_PROP_PITCH = 2,
    ZAV_SURFACE_PROP_PIXEL_TYPE = 3,
    ZAV_SURFACE_PROP_DEVICE_WIDTH = 4,
    ZAV_SURFACE_PROP_DEVICE_HEIGHT = 5,
    ZAV_SURFACE_PROP_DEVICE_PIXEL_TYPE = 6,
    ZAV_SURFACE_PROP_DEVICE_PITCH = 7,
    ZAV_SURFACE_PROP_BLIT_DIRECTION = 8,
    ZAV_SURFACE_PROP_DISPLAY = 9,
    ZAV_SURFACE_PROP_DISPLAY_COUNT = 10,
    ZAV_SURFACE_PROP_DEVICE_BLIT_DIRECTION = 11,
    ZAV_SURFACE_PROP_QUANTISED_WIDTH = 12,
    ZAV_SURFACE_PROP_QUANTISED_HEIGHT = 13,
    ZAV_SURFACE_PROP_ORIENTATION_LOCK = 14,
};

// Callback ids (device ZAV_ID_SURFACE).
enum { ZAV_SURFACE_CALLBACK_SHOW = 0, ZAV_SURFACE_CALLBACK_SIZE = 1, ZAV_SURFACE_CALLBACK_COUNT = 3 };

typedef struct zavSurfaceInfo {
    int32_t width;
    int32_t height;
    int32_t pitch;  // bytes per row
    uint32_t pixelType;
    void* ptr;
} zavSurfaceInfo;

typedef struct zavSurfaceSizeEvent {
    int32_t orientationChanged;
    int32_t width;
    int32_t height;
    int32_t blitDirection;  // the device blit direction
    int32_t pitch;
} zavSurfaceSizeEvent;

#if defined(ZAV_ARM) && defined(__cplusplus)
static_assert(sizeof(zavSurfaceInfo) == 20, "applications read this record");
static_assert(sizeof(zavSurfaceSizeEvent) == 20, "applications read this record");
#endif

// Bytes per pixel of a type: (type & 0x70) / 0x10.
static inline int32_t zavSurfacePixelBytes(uint32_t type) { return (int32_t)((type & 0x70) >> 4); }
zavBool zavSurfaceIsPixelType(uint32_t type);

// ---- Exported to applications ----
zavResult zavSurfaceSetup(uint32_t pixelType, int32_t pitch, void* ptr, int32_t blitDirection);
void* zavSurfacePtr(void);
zavResult zavSurfaceShow(void);
void zavSurfaceInvalidate(int32_t x, int32_t y, int32_t width, int32_t height);
int32_t zavSurfaceGetInt(int32_t property);
zavResult zavSurfaceSetInt(int32_t property, int32_t value);
uint32_t zavSurfaceConvertRGB(int32_t r, int32_t g, int32_t b);
zavResult zavSurfaceRegister(uint32_t id, zavCallback function, void* userData);
zavResult zavSurfaceUnRegister(uint32_t id, zavCallback function);
zavResult zavSurfaceSetDisplayID(void* display);
int32_t zavSurfaceGetError(void);
const char* zavSurfaceGetErrorString(void);

// ---- For the runtime ----
int zavSurfaceInit(void);
void zavSurfaceReadConfig(void);
void zavSurfaceTerminate(void);
void zavSurfaceBlank(int32_t fill);
uint32_t zavSurfaceConvertRGB_internal(int32_t r, int32_t g, int32_t b);
int32_t zavSurfaceQuantise(int32_t value);
// The copy step of Show: fills *out with the destination (native buffer);
// width != 0 copies everything except the given rectangle.
void zavSurfaceCopyToNative(zavSurfaceInfo* out, int32_t x, int32_t y, int32_t width, int32_t height);
// A new native buffer size; 0 keeps a value; pitch 0 is width x native bytes
// per pixel. immediate non-null: applied now; null: a pending change the
// application sees at its next Show (the application thread is woken).
void zavSurfaceSetSize(void* immediate, int32_t width, int32_t height, int32_t pitch);
// The native pixels and buffer handle that go with the pending size change
// (a rebuilt window buffer); they take effect with it.
void zavSurfaceSetPendingBuffer_internal(void* pixels, void* handle);
int32_t zavSurfaceApplyPendingChanges(void);
zavBool zavSurfaceIsPortraitOrientation(int32_t lock);
zavBool zavSurfaceIsLandscapeOrientation(int32_t lock);
// The orientation the user holds the device in: the device blit direction
// when the application asked for ZAV_BLIT_NATIVE, else the effective one.
int32_t zavSurfaceGetOrientation_internal(void);
int32_t zavSurfaceGetOrientationLock_internal(void);
// The native window buffer's size (touch coordinates); 1 while it is not known.
zavResult zavSurfaceGetNativeSize_internal(int32_t* width, int32_t* height);
zavBool zavSurfaceAngleFitsCurrentLock_internal(int32_t angle);

// The state the platform layer shares (it fills the native description).
zavSurfaceInfo* zavSurfaceNative_internal(void);
void** zavSurfaceNativeHandle_internal(void);
int32_t* zavSurfaceAngle_internal(void);
const zavSurfaceInfo* zavSurfaceCurrent_internal(void);
// Re-setup with the current pixel type and requested direction, pitch 0, no pointer.
zavResult zavSurfaceResetup_internal(void);

ZAV_EXTERN_C_END

#endif
