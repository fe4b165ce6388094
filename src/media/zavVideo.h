// Video playback: the container and codec recogniser (MP4, 3GPP, JPEG, Flash).
#ifndef ZAV_VIDEO_H
#define ZAV_VIDEO_H

#include <stddef.h>

#include "core/zavTypes.h"
#include "surface/zavSurface.h"

ZAV_EXTERN_C_BEGIN

struct zavFile;

enum {
    ZAV_VIDEO_ERROR_ARGUMENT = 1,
    ZAV_VIDEO_ERROR_NOT_READY = 5,
    ZAV_VIDEO_ERROR_FILE = 6,
    ZAV_VIDEO_ERROR_UNSUPPORTED = 7,
    ZAV_VIDEO_ERROR_UNSUPPORTED_FORMAT = 1000,
    ZAV_VIDEO_ERROR_WRONG_STATE = 1001,
};
enum { ZAV_VIDEO_STOPPED = 0, ZAV_VIDEO_PLAYING = 1, ZAV_VIDEO_PAUSED = 2 };
enum {
    ZAV_VIDEO_PROP_VOLUME = 0,
    ZAV_VIDEO_PROP_STATUS = 1,
    ZAV_VIDEO_PROP_POSITION = 2,
    ZAV_VIDEO_PROP_VOLUME_DEFAULT = 3,
    ZAV_VIDEO_PROP_AVAILABLE = 5,
};
enum { ZAV_VIDEO_CB_STOP = 2, ZAV_VIDEO_CALLBACK_COUNT = 3 };

typedef struct zavVideoGlobals {
    int32_t scaledVolume;
    int32_t volScale;
    int32_t volume;
    int32_t volumeDefault;
    int32_t status;
    uint8_t suspendedWhilePlaying;
    int32_t x, y, width, height;  // the rectangle in surface pixels
    uint8_t fullSurface;
    int32_t lastVolume;
} zavVideoGlobals;
extern zavVideoGlobals* g_zavVideoGlobals;

zavResult zavVideoPlay(const char* file, int32_t repeatCount, int32_t x, int32_t y, int32_t width, int32_t height);
zavResult zavVideoPlayFromBuffer(const void* data, int32_t length, int32_t repeatCount, int32_t x, int32_t y,
                                 int32_t width, int32_t height);
void zavVideoStop(void);
zavResult zavVideoPause(void);
zavResult zavVideoResume(void);
zavBool zavVideoIsPlaying(void);
int32_t zavVideoGetInt(int32_t property);
zavResult zavVideoSetInt(int32_t property, int32_t value);
zavBool zavVideoIsCodecSupported(int32_t codec);
int32_t zavVideoGetError(void);
const char* zavVideoGetErrorString(void);
zavResult zavVideoRegister(uint32_t id, zavCallback function, void* userData);
zavResult zavVideoUnRegister(uint32_t id, zavCallback function);

// Called by the device layer.
zavResult zavVideoInit(void);
void zavVideoTerminate(void);
void zavVideoTick(int64_t now);
void zavVideoSuspend(void);
void zavVideoDoResume(void);
void zavVideoDidStop(void);

// Called by the surface post: makes the video rectangle of the window buffer
// transparent (fill 0) or opaque black (fill 1) while a video plays or is
// paused, or when asked to fill.
void zavVideoFillScreen(zavSurfaceInfo* native, int32_t fill);
zavResult zavVideoPlayerSetOutputRect(int32_t x, int32_t y, int32_t width, int32_t height);
// A surface rectangle {x, y, w, h} clipped to the surface and turned by the
// blit direction into window-buffer pixels; 0 when nothing is left.
zavBool zavVideoNativeRect_internal(const zavSurfaceInfo* surface, int32_t direction, int32_t* rect);
// Draws a JPEG at (x, y) of the surface, clipped: pixels drawn, or -1 when
// the data is not a picture libjpeg can decode.
int32_t zavVideoDrawJpeg_internal(const uint8_t* data, uint32_t length, const zavSurfaceInfo* surface, int32_t x,
                                  int32_t y);

// The platform layer (zavVideo_platform).
zavResult zavVideoInit_platform(void);
void zavVideoTerminate_platform(void);
zavResult zavVideoPlay_platform(const char* systemPath);
void zavVideoStop_platform(void);
zavResult zavVideoPause_platform(void);
zavResult zavVideoResume_platform(void);
int32_t zavVideoGetPosition_platform(void);
void zavVideoSendVolume_platform(void);
void zavVideoTick_platform(void);

enum {
    ZAV_VIDEO_CODEC_MP4 = 1,
    ZAV_VIDEO_CODEC_3GPP = 2,
    ZAV_VIDEO_CODEC_JPEG = 3,
    ZAV_VIDEO_CODEC_H263 = 4,
    ZAV_VIDEO_CODEC_H264_3GPP = 5,
    ZAV_VIDEO_CODEC_AMR = 6,
    ZAV_VIDEO_CODEC_AAC_3GPP = 7,
    ZAV_VIDEO_CODEC_MPEG4 = 8,
    ZAV_VIDEO_CODEC_H264 = 9,
    ZAV_VIDEO_CODEC_AAC = 10,
    ZAV_VIDEO_CODEC_SWF = 11,
};

// Reads the file from its current position (rewound first where needed):
// 1 when a container and a video codec were found; the audio codec is
// filled even when the result is 0. A malformed file gives 0 and is never
// read past its end.
zavBool zavVideoGetFileFormat(struct zavFile* file, int32_t* container, int32_t* videoCodec, int32_t* audioCodec);

// The same over bytes in memory.
zavBool zavVideoExamineBytes(const uint8_t* data, size_t size, int32_t* container, int32_t* videoCodec,
                             int32_t* audioCodec);

// Deepest nesting of boxes followed.
enum { ZAV_VIDEO_MAX_BOX_DEPTH = 16 };

ZAV_EXTERN_C_END

#endif
