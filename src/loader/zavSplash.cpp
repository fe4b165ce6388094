// The splash screen: drawn at the end of initialisation, kept responsive
// through the loader's progress callback, held for its minimum time.
#include "loader/zavSplash.h"

#include <stdlib.h>
#include <string.h>

#include "config/zavConfig.h"
#include "debug/zavDebug.h"
#include "device/zavDevice.h"
#include "device/zavTimer.h"
#include "file/zavFile.h"
#include "input/zavKeyboard.h"
#include "loader/zavExec.h"
#include "media/zavVideo.h"
#include "stdlib/YtStdlib.h"
#include "surface/zavSurface.h"

namespace {

struct Splash {
    // Set once zavInitiateSplashScreens gets past its first check; nothing below clears it, so a
    // second call fails.
    uint8_t initiated;
    uint8_t nothingToHold;  // no colour and no picture: done at once
    // 0 means the splash has not been drawn yet; otherwise the timer's milliseconds when it was
    // drawn, from which the hold is counted.
    int64_t startTime;
    int32_t minTime;
};
Splash g_splash;

const int32_t kMaxEntries = 16;

// The value of a [ZAV] key, and whether it is set at all.
bool setting(const char* key, int* out) { return zavConfigGetInt("ZAV", key, out) == ZAV_OK; }

// The n-th number of a ";"-separated list, 0 when missing.
int32_t nth(const char* list, int32_t n) {
    if (!list) return 0;
    const char* p = list;
    // Skips n separators: for "320;480;640" and n = 1, p ends at "480;640" and the result is 480.
    // A list with too few separators gives 0, which the drawing code takes as "no size given".
    for (int32_t i = 0; i < n; i++) {
        p = strchr(p, ';');
        if (!p) return 0;
        p++;
    }
    return YtAtoi(p);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int32_t zavSplashMinTime(int32_t v) { return v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v); }

int32_t PopulateSplashScreenData(const char* files, const char* widths, const char* heights, zavSplashEntry* entries,
                                 int32_t max) {
    int32_t n = 0;
    const char* p = files;
    while (p && *p && n < max) {
        const char* end = strchr(p, ';');
        size_t len = end ? (size_t)(end - p) : strlen(p);
        // Empty pieces, as in "a.jpg;;b.jpg", make no entry. A name longer than 255 characters is
        // cut so that its terminator still fits.
        if (len > 0) {
            if (len > sizeof entries[n].name - 1) len = sizeof entries[n].name - 1;
            memcpy(entries[n].name, p, len);
            entries[n].name[len] = 0;
            entries[n].width = nth(widths, n);
            entries[n].height = nth(heights, n);
            n++;
        }
        p = end ? end + 1 : nullptr;
    }
    return n;
}

int32_t zavSplashChoose(const zavSplashEntry* e, int32_t count, int32_t W, int32_t H) {
    if (count <= 0) return -1;
    int32_t best = 0;
    bool fitted = false;
    // Computed in 64 bits, so that extreme sizes from the settings cannot overflow the difference.
    auto d = [&](int32_t i) { return llabs((long long)e[i].width - W) + llabs((long long)e[i].height - H); };
    for (int32_t i = 0; i < count; i++) {
        // The first fit wins whatever its distance; after it only a strictly nearer entry does,
        // even one larger than the screen. On 320 x 480, 300 x 400 (distance 100) is taken first,
        // then 330 x 480 (distance 10) replaces it.
        if (!fitted && e[i].width <= W && e[i].height <= H) {
            best = i;
            fitted = true;
        } else if (d(i) < d(best)) {
            best = i;
        }
    }
    return best;
}

void ClearSurface(uint8_t r, uint8_t g, uint8_t b) {
    const zavSurfaceInfo* s = zavSurfaceCurrent_internal();
    if (!s || !s->ptr) return;
    const uint32_t c = zavSurfaceConvertRGB(r, g, b);
    const int32_t bytes = zavSurfacePixelBytes(s->pixelType);
    for (int32_t y = 0; y < s->height; y++) {
        // Rows are found by pitch, which may be more than width times pixel size. Pixels of other
        // than 2 or 4 bytes are left as they are.
        uint8_t* row = (uint8_t*)s->ptr + (size_t)y * (size_t)s->pitch;
        for (int32_t x = 0; x < s->width; x++) {
            if (bytes == 2) {
                const uint16_t v = (uint16_t)c;
                memcpy(row + 2 * x, &v, 2);
            } else if (bytes == 4) {
                memcpy(row + 4 * x, &c, 4);
            }
        }
    }
}

zavBool zavShowAppSplashScreen(void) {
    Splash& sp = g_splash;
    if (sp.nothingToHold) return 1;
    // After the first call only the clock is read. The time must be exceeded, not just reached:
    // with minTime 2000, 2000 ms gives 0 and 2001 ms gives 1.
    if (sp.startTime != 0) return (uint64_t)(zavTimerGetMs_internal() - sp.startTime) > (uint64_t)sp.minTime ? 1 : 0;
    sp.startTime = zavTimerGetMs_internal();
    // A timer reading of 0 would look like "not drawn yet" and make the next call draw again.
    if (sp.startTime == 0) sp.startTime = 1;
    zavSurfaceApplyPendingChanges();
    int r = 0, g = 0, b = 0;
    const bool hasR = setting("SplashScreenBkR", &r), hasG = setting("SplashScreenBkG", &g),
               hasB = setting("SplashScreenBkB", &b);
    // One component is enough to make a colour; the others start at 0.
    const bool colour = hasR || hasG || hasB;
    // Copied to the window and posted, so that the colour is seen.
    if (colour) {
        ClearSurface((uint8_t)r, (uint8_t)g, (uint8_t)b);
        zavSurfaceShow();
    } else if (g_zavExecGlobals.stackCount == 0) {
        zavSurfaceShow();
    }
    char files[256];
    if (zavConfigGetStringZAV("SplashScreenFile", files) != ZAV_OK || !files[0]) {
        // With a colour but no picture the colour itself is held for the minimum time; with
        // neither, the splash is over at once.
        sp.nothingToHold = !colour;
        return colour ? 0 : 1;
    }
    char widths[256] = "", heights[256] = "";
    zavConfigGetStringZAV("SplashScreenWidth", widths);
    zavConfigGetStringZAV("SplashScreenHeight", heights);
    zavSplashEntry entries[kMaxEntries];
    const int32_t count = PopulateSplashScreenData(files, widths, heights, entries, kMaxEntries);
    const zavSurfaceInfo* s = zavSurfaceCurrent_internal();
    const int32_t W = s ? s->width : 0, H = s ? s->height : 0;
    const int32_t chosen = zavSplashChoose(entries, count, W, H);
    // Reached when the setting holds separators only, such as ";", which yields no entries.
    if (chosen < 0) {
        sp.nothingToHold = !colour;
        return colour ? 0 : 1;
    }
    const zavSplashEntry& e = entries[chosen];
    // A missing picture, or a device without JPEG support, ends the splash at once, even when a
    // colour has been drawn.
    if (!zavFileCheckExists(e.name)) {
        YtDebugErrorShow("Splashscreen not found: %s.  Is this file included in your assets?", e.name);
        sp.nothingToHold = 1;
        return 1;
    }
    if (!zavVideoIsCodecSupported(ZAV_VIDEO_CODEC_JPEG)) {
        sp.nothingToHold = 1;
        return 1;
    }
    zavSurfaceShow();
    if ((e.width == 0) != (e.height == 0)) YtDebugErrorShow("SplashscreenWidth should co-exist with SplashscreenHeight.");
    // A size of 0 falls back to the surface's. Only an entry with both sizes is centred: 320 x 240
    // on 480 x 800 goes to x = 240 - 160 = 80, y = 400 - 120 = 280.
    int32_t x = 0, y = 0, w = e.width ? e.width : W, h = e.height ? e.height : H;
    if (e.width && e.height) {
        x = W / 2 - e.width / 2;
        y = H / 2 - e.height / 2;
    }
    if (zavVideoPlay(e.name, 0, x, y, w, h) != ZAV_OK) {
        sp.nothingToHold = !colour;
        return colour ? 0 : 1;
    }
    return 0;
}

void zavProgressCallback(int progress) {
    // Reading is over, so this blocks the loader until the minimum time has passed or quitting is
    // requested. Yielding and updating the keyboard on each pass keeps the device responsive
    // meanwhile.
    if (progress == -2) {
        for (;;) {
            zavDeviceYield(10);
            zavKeyboardUpdate();
            if (zavDeviceCheckQuitRequest()) return;
            if (zavShowAppSplashScreen()) {
                zavVideoStop();
                return;
            }
        }
    }
    zavDeviceYield(10);
    zavKeyboardUpdate();
    if (zavDeviceCheckQuitRequest()) return;
    // The result does not matter while reading goes on: the call is made so that the splash gets
    // drawn if it has not been yet.
    zavShowAppSplashScreen();
}

zavResult zavInitiateSplashScreens(void) {
    Splash& sp = g_splash;
    if (zavDeviceCheckQuitRequest() || sp.initiated || !zavSurfacePtr()) return ZAV_FAIL;
    sp.startTime = 0;
    sp.nothingToHold = 0;
    sp.initiated = 1;
    // Without a colour or a picture there is nothing to show or to hold: the
    // application's first frame is its own.
    int unused = 0;
    char files[256];
    // Returning here leaves the progress callback uninstalled, so the loader is not slowed by its
    // yields.
    if (!setting("SplashScreenBkR", &unused) && !setting("SplashScreenBkG", &unused) &&
        !setting("SplashScreenBkB", &unused) &&
        (zavConfigGetStringZAV("SplashScreenFile", files) != ZAV_OK || !files[0])) {
        sp.nothingToHold = 1;
        return ZAV_OK;
    }
    // Must be set before the callback is installed, since the callback measures the hold against
    // it.
    sp.minTime = zavSplashMinTime(zavConfigGet("SplashScreenMinTime", 2000));
    zavDeviceYield(1);
    zavSurfaceShow();
    zavExecSetProgressCallback(zavProgressCallback);
    zavKeyboardUpdate();
    zavDeviceYield(10);
    zavKeyboardUpdate();
    if (zavDeviceCheckQuitRequest()) return ZAV_OK;
    zavShowAppSplashScreen();
    return ZAV_OK;
}

ZAV_EXTERN_C_END
