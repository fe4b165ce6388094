// Video playback: MP4 files through the media renderer in a rectangle under
// the application's window (with a transparent hole over it), JPEG pictures
// drawn into the surface at once.
#include "media/zavVideo.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "config/zavConfig.h"
#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "file/zavFile.h"
#include "media/zavAudio.h"
#include "media/zavMedia.h"
#include "surface/zavSurface.h"

namespace {

// The single record behind g_zavVideoGlobals. The pointer is set by zavVideoInit and cleared again
// by zavVideoTerminate or a failed start, so a null pointer means that the module is not running.
zavVideoGlobals g_record;

bool ready() { return zavDeviceIsInitialised(ZAV_MODULE_VIDEO) != 0 && g_zavVideoGlobals; }

// Records the error and returns ZAV_FAIL, so that a caller can report and leave in one statement.
zavResult fail(int32_t code) {
    zavErrorSet_internal(ZAV_ID_VIDEO, code, 1);
    return ZAV_FAIL;
}

// Held for the whole of a play call; the destructor undoes both settings on every return path.
// Stop events go out at once meanwhile, and a callback that tries to start another play is refused
// by the busy test. That test must come before the scope is built, or the call would refuse
// itself. It also means scopes do not nest, so the destructor can simply write 0.
struct PlayScope {
    zavMediaStopMark mark;
    PlayScope() {
        g_zavMediaBusy = 1;
        zavMediaStopMarkSet(&mark);
    }
    ~PlayScope() {
        zavMediaStopMarkRestore(&mark);
        g_zavMediaBusy = 0;
    }
};

// The 3GPP container and the codec ids specific to it are refused, as is 0, the value for "none
// found".
zavBool codecSupported(int32_t id) {
    switch (id) {
        case ZAV_VIDEO_CODEC_MP4:
        case ZAV_VIDEO_CODEC_JPEG:
        case ZAV_VIDEO_CODEC_MPEG4:
        case ZAV_VIDEO_CODEC_H264:
        case ZAV_VIDEO_CODEC_AAC: return 1;
        default: return 0;
    }
}

// Container and video codec supported (JPEG always), audio when present.
bool playable(int32_t container, int32_t video, int32_t audio) {
    if (!codecSupported(container) || !codecSupported(video)) return false;
    // An MP4 with H264 and no sound passes, but the same file with AMR sound does not.
    return audio == 0 || codecSupported(audio);
}

bool outside(int32_t x, int32_t y, int32_t w, int32_t h, const zavSurfaceInfo* s) {
    // The sums are 64-bit so that a large x + w cannot wrap. With x = -50 and w = 40 the right
    // edge is -10, which is outside.
    return x > s->width || y > s->height || (int64_t)x + w < 0 || (int64_t)y + h < 0;
}

// Draws the picture, shows the surface and raises the stop event (a JPEG
// is finished at once, drawn or not).
zavResult drawJpeg(const uint8_t* data, uint32_t length, int32_t x, int32_t y) {
    const zavSurfaceInfo* s = zavSurfaceCurrent_internal();
    // A missing surface counts as a failed draw. A result of 0 means that nothing was left after
    // clipping: the surface is not shown again, but the call still succeeds.
    const int32_t drawn = s ? zavVideoDrawJpeg_internal(data, length, s, x, y) : -1;
    if (drawn > 0) {
        zavInternalCallBegin();
        zavSurfaceShow();
        zavInternalCallEnd();
    }
    // The status changes before the event is raised, because under the caller's PlayScope the
    // callback runs at once and may ask for it.
    g_zavVideoGlobals->status = ZAV_VIDEO_STOPPED;
    zavVideoDidStop();
    if (drawn < 0) return fail(ZAV_VIDEO_ERROR_UNSUPPORTED_FORMAT);
    return ZAV_OK;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

zavVideoGlobals* g_zavVideoGlobals = nullptr;

zavResult zavVideoInit(void) {
    zavInitGlobals(ZAV_GLOBALS_VIDEO, &g_record, sizeof g_record);
    zavVideoGlobals* g = &g_record;
    g->volumeDefault = zavConfigGet("VideoVolDefault", 256);
    g->volume = g->scaledVolume = g->volumeDefault;
    g->volScale = zavConfigGet("VideoVolScale", 100);
    g->status = ZAV_VIDEO_STOPPED;
    // -1 lies outside the 0..256 that zavVideoSetInt stores as volume.
    g->lastVolume = -1;
    // The pointer is set before the platform start so that the record can be reached during it,
    // and withdrawn if the start fails.
    g_zavVideoGlobals = g;
    if (zavVideoInit_platform() != ZAV_OK) {
        g_zavVideoGlobals = nullptr;
        return ZAV_FAIL;
    }
    return ZAV_OK;
}

void zavVideoTerminate(void) {
    if (!g_zavVideoGlobals) return;
    // The platform layer shuts down first, while the record is still valid.
    zavVideoTerminate_platform();
    zavFreeGlobals(ZAV_GLOBALS_VIDEO, &g_record, sizeof g_record);
    g_zavVideoGlobals = nullptr;
}

void zavVideoTick(int64_t now) {
    (void)now;
    // A tick may arrive before the module starts or after it ends.
    if (g_zavVideoGlobals) zavVideoTick_platform();
}

void zavVideoSuspend(void) {
    zavVideoGlobals* g = g_zavVideoGlobals;
    if (!g || g->status != ZAV_VIDEO_PLAYING) return;
    // The flag is set only when this call did the pausing. A video the application had paused
    // itself is not marked, so zavVideoDoResume leaves it paused.
    if (zavVideoPause_platform() == ZAV_OK) g->suspendedWhilePlaying = 1;
}

void zavVideoDoResume(void) {
    zavVideoGlobals* g = g_zavVideoGlobals;
    if (!g || !g->suspendedWhilePlaying) return;
    // Cleared first, so a second call does not resume again.
    g->suspendedWhilePlaying = 0;
    zavVideoResume_platform();
}

void zavVideoDidStop(void) { zavCallbacksEnqueue(ZAV_ID_VIDEO, ZAV_VIDEO_CB_STOP, nullptr, 0, 0, 0, nullptr, nullptr); }

// Does nothing, and sets no error, when the module is not ready. The stop mark makes a stop event
// raised during the platform stop reach its callback before this returns. The busy flag is not set
// here.
void zavVideoStop(void) {
    if (!ready()) return;
    zavMediaStopMark mark;
    zavMediaStopMarkSet(&mark);
    zavVideoStop_platform();
    zavMediaStopMarkRestore(&mark);
}

zavResult zavVideoPlay(const char* file, int32_t repeatCount, int32_t x, int32_t y, int32_t width, int32_t height) {
    (void)repeatCount;
    if (!ready()) return fail(ZAV_VIDEO_ERROR_NOT_READY);
    if (g_zavMediaBusy) return fail(ZAV_VIDEO_ERROR_WRONG_STATE);
    PlayScope scope;
    // Zero is allowed for width and height and means the surface's own size.
    if (!file || width < 0 || height < 0) return fail(ZAV_VIDEO_ERROR_ARGUMENT);
    const zavSurfaceInfo* s = zavSurfaceCurrent_internal();
    if (!s) return fail(ZAV_VIDEO_ERROR_NOT_READY);
    zavVideoGlobals* g = g_zavVideoGlobals;
    // Must be worked out before the zeros are replaced below. On a 320x240 surface, 0x0 becomes
    // 320x240 with full set, while 0x100 becomes 320x100 without it.
    const uint8_t full = width == 0 && height == 0;
    if (width == 0) width = s->width;
    if (height == 0) height = s->height;
    char system[1024];
    const char* path = system;
    // A failed lookup is not yet an error, as the file layer gets a second try below, so error
    // reporting is off meanwhile.
    zavErrorDisable();
    const zavResult resolved = zavFileGetSystemPath(system, file, ZAV_FILE_ACCESS_R, sizeof system, ZAV_ID_VIDEO);
    zavErrorEnable();
    if (resolved != ZAV_OK) {
        zavErrorDisable();
        zavFile* probe = zavFileOpen(file, "rb");
        zavErrorEnable();
        if (!probe) return ZAV_FAIL;
        zavFileClose(probe);
        // The file opens but has no system path, so the platform layer is given the caller's name
        // instead.
        path = file;
    }
    // A rectangle wholly off the surface counts as a video that has already ended: the old one
    // stops, the stop event is raised and the call succeeds without looking at the format.
    if (outside(x, y, width, height, s)) {
        zavVideoStop_platform();
        g->status = ZAV_VIDEO_STOPPED;
        zavVideoDidStop();
        return ZAV_OK;
    }
    zavErrorDisable();
    zavFile* f = zavFileOpen(file, "rb");
    zavErrorEnable();
    if (!f) return fail(ZAV_VIDEO_ERROR_FILE);
    int32_t container = 0, video = 0, audio = 0;
    // This leaves the file rewound to its start, which the JPEG read below depends on.
    const zavBool known = zavVideoGetFileFormat(f, &container, &video, &audio);
    if (!known || !playable(container, video, audio)) {
        zavFileClose(f);
        return fail(ZAV_VIDEO_ERROR_UNSUPPORTED_FORMAT);
    }
    // A picture has no sound, so audio that is playing goes on; a real video replaces it.
    if (container != ZAV_VIDEO_CODEC_JPEG) {
        zavInternalCallBegin();
        zavAudioStop();
        zavInternalCallEnd();
    }
    // The old video stops before anything of the new one starts.
    zavVideoStop_platform();
    // zavVideoPlay_platform receives only the path, so the rectangle has to be in the globals
    // before it is called.
    g->x = x, g->y = y, g->width = width, g->height = height, g->fullSurface = full;
    if (container == ZAV_VIDEO_CODEC_JPEG) {
        const uint32_t size = zavFileGetSize(f);
        uint8_t* bytes = size ? (uint8_t*)malloc(size) : nullptr;
        // An empty file, a failed allocation and a short read all end up as read == false.
        const bool read = bytes && zavFileRead(bytes, 1, size, f) == size;
        zavFileClose(f);
        if (!read) {
            free(bytes);
            return ZAV_FAIL;
        }
        const zavResult r = drawJpeg(bytes, size, x, y);
        free(bytes);
        return r;
    }
    zavFileClose(f);
    return zavVideoPlay_platform(path);
}

zavResult zavVideoPlayFromBuffer(const void* data, int32_t length, int32_t repeatCount, int32_t x, int32_t y,
                                 int32_t width, int32_t height) {
    (void)repeatCount;
    if (!ready()) return fail(ZAV_VIDEO_ERROR_NOT_READY);
    if (g_zavMediaBusy) return fail(ZAV_VIDEO_ERROR_WRONG_STATE);
    PlayScope scope;
    if (!data || length <= 0 || width < 0 || height < 0) return fail(ZAV_VIDEO_ERROR_ARGUMENT);
    // The zeros matter: data under 12 bytes is rejected without writing these outputs, and
    // container 0 then takes the unsupported branch.
    int32_t container = 0, video = 0, audio = 0;
    zavVideoExamineBytes((const uint8_t*)data, (size_t)length, &container, &video, &audio);
    if (container != ZAV_VIDEO_CODEC_JPEG) {
        zavInternalCallBegin();
        zavAudioStop();
        zavInternalCallEnd();
        zavVideoStop_platform();
        // Only pictures play from memory. Anything else still stops the current audio and video
        // before the error is returned.
        return fail(ZAV_VIDEO_ERROR_UNSUPPORTED);
    }
    zavVideoStop_platform();
    zavVideoGlobals* g = g_zavVideoGlobals;
    g->x = x, g->y = y, g->width = width, g->height = height, g->fullSurface = width == 0 && height == 0;
    // The bytes stay the caller's and are not freed here. A missing surface is handled inside
    // drawJpeg.
    return drawJpeg((const uint8_t*)data, (uint32_t)length, x, y);
}

zavResult zavVideoPause(void) {
    if (!ready()) return fail(ZAV_VIDEO_ERROR_NOT_READY);
    if (g_zavVideoGlobals->status != ZAV_VIDEO_PLAYING) return fail(ZAV_VIDEO_ERROR_WRONG_STATE);
    return zavVideoPause_platform();
}

zavResult zavVideoResume(void) {
    if (!ready()) return fail(ZAV_VIDEO_ERROR_NOT_READY);
    if (g_zavVideoGlobals->status != ZAV_VIDEO_PAUSED) return fail(ZAV_VIDEO_ERROR_WRONG_STATE);
    // An explicit resume cancels the pending one, so a later zavVideoDoResume does nothing.
    g_zavVideoGlobals->suspendedWhilePlaying = 0;
    return zavVideoResume_platform();
}

zavBool zavVideoIsPlaying(void) { return ready() && g_zavVideoGlobals->status == ZAV_VIDEO_PLAYING ? 1 : 0; }

int32_t zavVideoGetInt(int32_t property) {
    // Answered before the ready test, so that availability can be asked at any time without
    // raising an error.
    if (property == ZAV_VIDEO_PROP_AVAILABLE) return ready() ? 1 : 0;
    if (!ready()) {
        fail(ZAV_VIDEO_ERROR_NOT_READY);
        return -1;
    }
    zavVideoGlobals* g = g_zavVideoGlobals;
    switch (property) {
        case ZAV_VIDEO_PROP_VOLUME: return g->volume;
        case ZAV_VIDEO_PROP_STATUS: return g->status;
        case ZAV_VIDEO_PROP_POSITION:
            // When stopped, the position is 0 without asking the platform layer.
            return g->status == ZAV_VIDEO_PLAYING || g->status == ZAV_VIDEO_PAUSED ? zavVideoGetPosition_platform() : 0;
        case ZAV_VIDEO_PROP_VOLUME_DEFAULT: return g->volumeDefault;
        default: fail(ZAV_VIDEO_ERROR_ARGUMENT); return -1;
    }
}

zavResult zavVideoSetInt(int32_t property, int32_t value) {
    if (!ready()) return fail(ZAV_VIDEO_ERROR_NOT_READY);
    if (property != ZAV_VIDEO_PROP_VOLUME) return fail(ZAV_VIDEO_ERROR_ARGUMENT);
    zavVideoGlobals* g = g_zavVideoGlobals;
    if (value < 0) value = 0;
    if (value > 256) value = 256;
    g->volume = value;
    // volScale is a percentage: 50 with value 128 gives 64. The product is 64-bit because volScale
    // comes from the configuration and has no limit here.
    g->scaledVolume = (int32_t)((int64_t)g->volScale * value / 100);
    // The call takes no arguments, so both volumes must be stored first.
    zavVideoSendVolume_platform();
    return ZAV_OK;
}

zavBool zavVideoIsCodecSupported(int32_t codec) { return codecSupported(codec); }

int32_t zavVideoGetError(void) { return zavErrorGet(ZAV_ID_VIDEO); }
const char* zavVideoGetErrorString(void) { return ""; }

zavResult zavVideoRegister(uint32_t id, zavCallback function, void* userData) {
    if (!ready()) return fail(ZAV_VIDEO_ERROR_NOT_READY);
    return zavCallbacksRegister(ZAV_ID_VIDEO, ZAV_VIDEO_CALLBACK_COUNT, id, function, userData, 0);
}

zavResult zavVideoUnRegister(uint32_t id, zavCallback function) {
    if (!ready()) return fail(ZAV_VIDEO_ERROR_NOT_READY);
    return zavCallbacksUnRegister(ZAV_ID_VIDEO, ZAV_VIDEO_CALLBACK_COUNT, (int32_t)id, (void*)function, 0);
}

ZAV_EXTERN_C_END
