// Video on the media renderer: the "<pid>_video" context with a video output
// in the application's window group and an audio output; the rectangle in
// window-buffer pixels; the transparent hole over it on every post.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "core/zavError.h"
#include "media/zavMedia.h"
#include "media/zavVideo.h"
#include "services/media/zavMmr.h"
#include "stdlib/YtStdlib.h"
#include "surface/zavSurface.h"
#include "surface/zavSurface_platform.h"

namespace {

// Plays one video through a renderer context and keeps its picture lined up with a hole in the
// window buffer. Playing, stopping and the tick that notices the end move the shared status, and
// zavVideoFillScreen, called on each show or post of the surface, reads that status to decide
// whether to cut the hole. Both the hole and the renderer's rectangle come from
// zavVideoNativeRect_internal, so they cover the same place. zavVideoInit_platform has to succeed
// before playback is used.
zavMmrConnection* g_Connection = nullptr;
zavMmrContext* g_RenderContext = nullptr;
int32_t g_VideoOutputID = -1;
int32_t g_AudioOutputID = -1;

zavVideoGlobals* G() { return g_zavVideoGlobals; }

int32_t blitDirection() {
    zavInternalCallBegin();
    int32_t d = zavSurfaceGetInt(ZAV_SURFACE_PROP_BLIT_DIRECTION);
    zavInternalCallEnd();
    return d >= 0 && d <= 3 ? d : 0;
}

void post(int32_t fill) { zavSurfacePost(fill); }

// The status changes before the post, so later shows no longer cut the hole, and this post paints
// it black. The stop is announced last, when the input is detached and the state is settled.
void ended() {
    zavMmrStop(g_RenderContext);
    zavMmrInputDetach(g_RenderContext);
    G()->status = ZAV_VIDEO_STOPPED;
    post(1);
    zavVideoDidStop();
}

}  // namespace

ZAV_EXTERN_C_BEGIN

zavBool zavVideoNativeRect_internal(const zavSurfaceInfo* surface, int32_t direction, int32_t* rect) {
    // Clipped to the surface, then turned as the surface is turned on the way to the window.
    const int32_t W = surface->width, H = surface->height;
    // The far edges are summed in 64 bits, so a large x plus width cannot overflow before it is
    // clipped.
    int64_t x0 = rect[0], y0 = rect[1], x1 = (int64_t)rect[0] + rect[2], y1 = (int64_t)rect[1] + rect[3];
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > W) x1 = W;
    if (y1 > H) y1 = H;
    // Nothing visible is left: the result is 0 and the rectangle stays as the caller passed it.
    if (rect[2] <= 0 || rect[3] <= 0 || x1 <= x0 || y1 <= y0) return 0;
    const int32_t rx = (int32_t)x0, ry = (int32_t)y0, rw = (int32_t)(x1 - x0), rh = (int32_t)(y1 - y0);
    switch (direction) {
        // On a 320 by 480 surface the rectangle 10, 20, 100, 50 becomes 410, 10, 50, 100 here,
        // since 480 - 20 - 50 is 410. Direction 2 gives 210, 410, 100, 50 and direction 3 gives
        // 20, 210, 50, 100.
        case 1: rect[0] = H - ry - rh, rect[1] = rx, rect[2] = rh, rect[3] = rw; break;
        case 2: rect[0] = W - rx - rw, rect[1] = H - ry - rh, rect[2] = rw, rect[3] = rh; break;
        case 3: rect[0] = ry, rect[1] = W - rx - rw, rect[2] = rh, rect[3] = rw; break;
        default: rect[0] = rx, rect[1] = ry, rect[2] = rw, rect[3] = rh; break;
    }
    return 1;
}

zavResult zavVideoInit_platform(void) {
    g_Connection = zavMmrConnect("zav");
    if (!g_Connection) {
        fprintf(stderr, "media: mmr_connect failed: no renderer\n");
        return ZAV_FAIL;
    }
    char name[32];
    YtSnprintf(name, sizeof name, "%d_video", (int)getpid());
    g_RenderContext = zavMmrContextCreate(g_Connection, name, 0, 0777);
    char url[96];
    YtSnprintf(url, sizeof url, "screen:?winid=%d&wingrp=%d", (int)getpid(), (int)getpid());
    // The attachments run in order and stop at the first failure, after which everything made so
    // far is torn down again.
    if (!g_RenderContext || (g_VideoOutputID = zavMmrOutputAttach(g_RenderContext, url, "video")) < 0 ||
        (g_AudioOutputID = zavMmrOutputAttach(g_RenderContext, "audio:default", "audio")) < 0) {
        if (g_RenderContext) zavMediaHandleErr(g_RenderContext, "mmr_context_attach");
        else fprintf(stderr, "media: mmr_context_create failed\n");
        zavVideoTerminate_platform();
        return ZAV_FAIL;
    }
    // Differs from a normal volume, so the first zavVideoSendVolume_platform really sends one.
    G()->lastVolume = -1;
    return ZAV_OK;
}

// Also clears up after a half-finished start, so each handle is checked. The context goes before
// the connection it was created on.
void zavVideoTerminate_platform(void) {
    if (g_RenderContext) zavMmrContextDestroy(g_RenderContext);
    if (g_Connection) zavMmrDisconnect(g_Connection);
    g_RenderContext = nullptr;
    g_Connection = nullptr;
    g_VideoOutputID = g_AudioOutputID = -1;
}

// The four values are sent one at a time; a failure stops there and leaves the earlier ones in
// force.
zavResult zavVideoPlayerSetOutputRect(int32_t x, int32_t y, int32_t width, int32_t height) {
    const int32_t values[4] = {x, y, width, height};
    static const char* const keys[4] = {"video_dest_x", "video_dest_y", "video_dest_w", "video_dest_h"};
    for (int i = 0; i < 4; i++) {
        char text[16];
        YtSnprintf(text, sizeof text, "%d", (int)values[i]);
        if (zavMmrOutputParameter(g_RenderContext, g_VideoOutputID, keys[i], text) != 0) return ZAV_FAIL;
    }
    return ZAV_OK;
}

// The rectangle in window pixels sent to the renderer.
static void sendRect() {
    const zavSurfaceInfo* s = zavSurfaceCurrent_internal();
    if (!s) return;
    int32_t r[4] = {G()->x, G()->y, G()->width, G()->height};
    // A rectangle entirely off the surface is sent as all zeros rather than left at its last
    // place.
    if (!zavVideoNativeRect_internal(s, blitDirection(), r)) r[0] = r[1] = r[2] = r[3] = 0;
    zavVideoPlayerSetOutputRect(r[0], r[1], r[2], r[3]);
}

zavResult zavVideoPlay_platform(const char* systemPath) {
    // Sent before playback starts, so the first picture already appears in the right place.
    sendRect();
    if (zavMediaPlay(g_RenderContext, systemPath) != ZAV_OK) {
        G()->status = ZAV_VIDEO_STOPPED;
        return ZAV_FAIL;
    }
    G()->status = ZAV_VIDEO_PLAYING;
    // Must follow the change of status, because the hole is cut only for a playing or paused
    // video.
    post(0);
    return ZAV_OK;
}

void zavVideoStop_platform(void) {
    if (G()->status == ZAV_VIDEO_PLAYING || G()->status == ZAV_VIDEO_PAUSED) ended();
}

zavResult zavVideoPause_platform(void) {
    if (zavMmrSpeedSet(g_RenderContext, 0) != 0) return ZAV_FAIL;
    G()->status = ZAV_VIDEO_PAUSED;
    return ZAV_OK;
}

zavResult zavVideoResume_platform(void) {
    if (zavMmrSpeedSet(g_RenderContext, 1000) != 0) return ZAV_FAIL;
    G()->status = ZAV_VIDEO_PLAYING;
    return ZAV_OK;
}

int32_t zavVideoGetPosition_platform(void) {
    char text[32];
    if (zavMediaGetString("video", "position", "position", text, sizeof text) != ZAV_OK) return 0;
    return (int32_t)atol(text);
}

void zavVideoSendVolume_platform(void) {
    zavVideoGlobals* g = G();
    if (g->scaledVolume == g->lastVolume) return;
    // The volume is remembered only when it was accepted, so a failed send is tried again at the
    // next call.
    if (zavMediaSetVolume(g_RenderContext, g_AudioOutputID, zavMediaVolumeLevel(g->scaledVolume)) == ZAV_OK)
        g->lastVolume = g->scaledVolume;
}

// Playback is taken as over when the renderer no longer says "playing" or its state cannot be
// read. A paused video is left alone by the status test.
void zavVideoTick_platform(void) {
    if (!g_RenderContext || G()->status != ZAV_VIDEO_PLAYING) return;
    char state[32];
    if (zavMediaGetString("video", "state", "state", state, sizeof state) == ZAV_OK && !strcmp(state, "playing"))
        return;
    ended();
}

void zavVideoFillScreen(zavSurfaceInfo* native, int32_t fill) {
    zavVideoGlobals* g = G();
    if (!g || !native || !native->ptr) return;
    if (!fill && g->status != ZAV_VIDEO_PLAYING && g->status != ZAV_VIDEO_PAUSED) return;
    const zavSurfaceInfo* s = zavSurfaceCurrent_internal();
    if (!s) return;
    // A full-surface video follows the current surface size at each post. When filling, the video
    // is over and the renderer needs no new rectangle.
    if (g->fullSurface) {
        g->x = g->y = 0;
        g->width = s->width;
        g->height = s->height;
        if (!fill) sendRect();
    }
    int32_t r[4] = {g->x, g->y, g->width, g->height};
    if (!zavVideoNativeRect_internal(s, blitDirection(), r)) return;
    // The window buffer's own bounds too.
    if (r[0] + r[2] > native->width) r[2] = native->width - r[0];
    if (r[1] + r[3] > native->height) r[3] = native->height - r[1];
    if (r[2] <= 0 || r[3] <= 0) return;
    const int32_t bytes = zavSurfacePixelBytes(native->pixelType);
    // Opaque black closes the hole; zero, including zero alpha, opens it. Two-byte pixels are set
    // to zero in both cases.
    const uint32_t colour = fill ? 0xFF000000u : 0;
    for (int32_t y = r[1]; y < r[1] + r[3]; y++) {
        // The pitch is in bytes and can exceed the width of the pixels, so each row is found from
        // it.
        uint8_t* row = (uint8_t*)native->ptr + (size_t)y * (size_t)native->pitch;
        for (int32_t x = r[0]; x < r[0] + r[2]; x++) {
            if (bytes == 4)
                memcpy(row + (size_t)x * 4, &colour, 4);
            else if (bytes == 2)
                memset(row + (size_t)x * 2, 0, 2);
        }
    }
}

ZAV_EXTERN_C_END
