// The media layer over the renderer service.
#include "media/zavMedia.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "device/zavDeviceThreadState.h"
#include "stdlib/YtStdlib.h"

// Turns a track path into a renderer URI, attaches and plays it on a context, and converts volumes
// to the renderer's scale. A path goes through zavMediaTrackUri before zavMediaPlay touches the
// context, so a bad path leaves the current input alone. Failed renderer calls are logged by
// zavMediaHandleErr. The stop-mark pair brackets play and stop calls, and both halves must run on
// the same thread because they work on its thread state.
ZAV_EXTERN_C_BEGIN

uint8_t g_zavMediaBusy = 0;

zavResult zavMediaTrackUri(const char* path, char* out, size_t size) {
    if (!path || !out || size == 0) return ZAV_FAIL;
    std::string uri;
    // URLs are taken as already encoded; escaping them again would turn their own '%' into "%25".
    if (!strncmp(path, "http://", 7) || !strncmp(path, "https://", 8)) {
        uri = path;
    } else {
        std::string absolute;
        if (path[0] != '/') {
            char cwd[1024];
            if (!getcwd(cwd, sizeof cwd)) return ZAV_FAIL;
            absolute = cwd;
            // A working folder of "/" already ends in a slash, so none is added there.
            if (absolute.empty() || absolute.back() != '/') absolute += '/';
        }
        absolute += path;
        static const char hex[] = "0123456789ABCDEF";
        uri = "file://";
        for (const unsigned char* p = (const unsigned char*)absolute.c_str(); *p; p++) {
            const unsigned char c = *p;
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~' || c == '/') {
                uri += (char)c;
            } else {
                uri += '%';
                uri += hex[c >> 4];
                uri += hex[c & 15];
            }
        }
    }
    // Equal sizes fail too, since the terminating zero needs one more byte; out is untouched on
    // failure.
    if (uri.size() >= size) return ZAV_FAIL;
    memcpy(out, uri.c_str(), uri.size() + 1);
    return ZAV_OK;
}

void zavMediaHandleErr(zavMmrContext* context, const char* text) {
    const char* info = zavMmrErrorInfo(context);
    fprintf(stderr, "media: %s failed: %s\n", text, info && *info ? info : "renderer error");
}

zavResult zavMediaPlay(zavMmrContext* context, const char* path) {
    char uri[4096];
    if (!context || zavMediaTrackUri(path, uri, sizeof uri) != ZAV_OK) return ZAV_FAIL;
    zavMmrInputDetach(context);
    if (zavMmrInputAttach(context, uri, "track") != 0) {
        zavMediaHandleErr(context, "input attach");
        return ZAV_FAIL;
    }
    if (zavMmrPlay(context) != 0 || zavMmrSpeedSet(context, 1000) != 0) {
        // The error text is fetched before the stop and detach, so that it belongs to the call
        // that failed.
        zavMediaHandleErr(context, "play");
        zavMmrStop(context);
        zavMmrInputDetach(context);
        return ZAV_FAIL;
    }
    return ZAV_OK;
}

// With v = 128, q is 30 and the level 70; 256 gives 100. v = 4 gives q = 0 and silence, while v =
// 5 gives q = 1 and level 41. Negative input yields 0, and 64-bit arithmetic keeps the product
// from overflowing.
int32_t zavMediaVolumeLevel(int32_t v) {
    const int64_t q = (int64_t)v * 60 / 256;
    if (q <= 0) return 0;
    const int64_t level = q + 40;
    return level > 100 ? 100 : (int32_t)level;
}

zavResult zavMediaSetVolume(zavMmrContext* context, int32_t output, int32_t level) {
    if (level < 0) level = 0;
    if (level > 100) level = 100;
    char text[16];
    YtSnprintf(text, sizeof text, "%d", (int)level);
    if (zavMmrOutputParameter(context, output, "volume", text) != 0) {
        zavMediaHandleErr(context, "volume");
        return ZAV_FAIL;
    }
    return ZAV_OK;
}

zavResult zavMediaGetString(const char* contextName, const char* object, const char* attribute, char* out,
                            size_t size) {
    char name[64];
    // Process 1234 and the name "audio" give "1234_audio".
    YtSnprintf(name, sizeof name, "%d_%s", (int)getpid(), contextName);
    return zavMmrStatusGet(name, object, attribute, out, size) == 0 ? ZAV_OK : ZAV_FAIL;
}

void zavMediaStopMarkSet(zavMediaStopMark* saved) {
    zavDeviceThreadState* s = zavDeviceGetTLS();
    // Without a thread state nothing is saved, and valid = 0 tells the restore to leave everything
    // alone.
    saved->valid = s != nullptr;
    if (!s) return;
    saved->audioStop = s->audioStop;
    saved->immediate = s->immediateDelivery;
    s->audioStop = 1;
    s->immediateDelivery = 1;
}

void zavMediaStopMarkRestore(const zavMediaStopMark* saved) {
    zavDeviceThreadState* s = zavDeviceGetTLS();
    if (!s || !saved->valid) return;
    s->audioStop = saved->audioStop;
    s->immediateDelivery = saved->immediate;
}

ZAV_EXTERN_C_END
