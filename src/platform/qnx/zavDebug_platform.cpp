// Debug output and the error dialog on the device: standard error, and an
// alert dialog request to the dialog service over publish/subscribe; the
// call trace's buffer in front of standard error.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "debug/zavDebug.h"
#include "device/zavDevice.h"
#include "services/pps/zavPps.h"
#include "stdlib/YtStdlib.h"
#include <string.h>

namespace {

// The text as the content of a JSON string: line feeds become "\n", quotation
// marks and backslashes are escaped. Other control characters are escaped
// too, so that the request stays one valid JSON value and the dialog shows the
// text as it was given. A text too long for out is cut before an escape
// sequence that would not fit.
void escapeJson(const char* text, char* out, size_t size) {
    static const char kHex[] = "0123456789abcdef";
    size_t n = 0;
    for (; *text && n + 7 < size; text++) {
        unsigned char c = (unsigned char)*text;
        if (c == '\n') {
            out[n++] = '\\';
            out[n++] = 'n';
        } else if (c == '"' || c == '\\') {
            out[n++] = '\\';
            out[n++] = (char)c;
        } else if (c < 0x20) {
            out[n++] = '\\';
            out[n++] = 'u';
            out[n++] = '0';
            out[n++] = '0';
            out[n++] = kHex[c >> 4];
            out[n++] = kHex[c & 15];
        } else {
            out[n++] = (char)c;
        }
    }
    out[n] = 0;
}

const char* const kButtons[3] = {
    "[{ \"label\":\"Continue\" }]",
    "[{ \"label\":\"Continue\" }, { \"label\":\"Stop\" }]",
    "[{ \"label\":\"Continue\" }, { \"label\":\"Stop\" }, { \"label\":\"Ignore\" }]",
};

void writeAll(const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = write(2, text, length);
        if (n <= 0) return;  // best effort
        text += n;
        length -= (size_t)n;
    }
}

// Trace lines are gathered here and written in large pieces: one write per
// line would cost more than the call traced. Anything else written to
// standard error first writes out what is gathered, so lines keep their order.
struct TraceBuffer {
    std::mutex lock;
    char bytes[32768];
    size_t used = 0;
    int64_t writtenAtMs = 0;
    bool exitHook = false;
};
TraceBuffer g_trace;

int64_t nowMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void traceWriteOutLocked() {
    writeAll(g_trace.bytes, g_trace.used);
    g_trace.used = 0;
    g_trace.writtenAtMs = nowMs();
}

void traceWriteOutAtExit() { zavDebugTraceFlush_platform(); }

}  // namespace

ZAV_EXTERN_C_BEGIN

void zavDebugTraceWrite_platform(const char* text, size_t length) {
    std::lock_guard<std::mutex> hold(g_trace.lock);
    if (!g_trace.exitHook) {
        g_trace.exitHook = true;
        g_trace.writtenAtMs = nowMs();
        atexit(traceWriteOutAtExit);
    }
    if (g_trace.used + length > sizeof g_trace.bytes) traceWriteOutLocked();
    if (length > sizeof g_trace.bytes) {
        writeAll(text, length);
        return;
    }
    memcpy(g_trace.bytes + g_trace.used, text, length);
    g_trace.used += length;
    if (nowMs() - g_trace.writtenAtMs >= 100) traceWriteOutLocked();
}

void zavDebugTraceFlush_platform(void) {
    std::lock_guard<std::mutex> hold(g_trace.lock);
    if (g_trace.used) traceWriteOutLocked();
}

void zavDebugTraceFlushIfDue_platform(void) {
    // Read without the lock first: most passes of the OS loop find nothing.
    if (__atomic_load_n(&g_trace.used, __ATOMIC_RELAXED) == 0) return;
    std::lock_guard<std::mutex> hold(g_trace.lock);
    if (g_trace.used && nowMs() - g_trace.writtenAtMs >= 100) traceWriteOutLocked();
}

void zavDebugTraceFlushAfterCrash_platform(void) {
    if (!g_trace.lock.try_lock()) return;
    if (g_trace.used) writeAll(g_trace.bytes, g_trace.used);
    g_trace.used = 0;
    g_trace.lock.unlock();
}

void zavDebugOutputString_platform(const char* text, size_t length) {
    zavDebugTraceFlush_platform();
    while (length > 0) {
        ssize_t n = write(2, text, length);
        if (n <= 0) return;  // best effort
        text += n;
        length -= (size_t)n;
    }
}

int32_t zavDebugDisplayError_platform(int32_t type, const char* text, void* handler) {
    (void)handler;
    // Types without a button set of their own get the single Continue button.
    const char* buttons = kButtons[(type >= 0 && type <= 2) ? type : 0];
    char escaped[1536];  // room for 511 characters escaped in pairs
    escapeJson(text ? text : "", escaped, sizeof escaped);
    char title[128];
    YtSnprintf(title, sizeof title, "Error (Quorvanta v%s [%s])", ZAV_PRODUCT_VERSION, ZAV_BUILD_NUMBER);
    char request[2048];
    YtSnprintf(request, sizeof request,
               "{ \"className\":\"qnx.dialog::AlertDialog\",\"desc_obj\":{ \"messageText\":\"%s\",\"buttons\":%s,"
               "\"size\":\"medium\",\"titleText\":\"%s\",\"groupId\":\"%d\" } }",
               escaped, buttons, title, (int)getpid());

    zavPpsEncoder enc;
    zavPpsEncoderInit(&enc);
    zavPpsEncoderStartObject(&enc, "@control");
    zavPpsEncoderAddString(&enc, "msg", "show");
    zavPpsEncoderAddJson(&enc, "dat", request);
    zavPpsEncoderAddString(&enc, "id", "2");
    zavPpsEncoderEndObject(&enc);
    if (!zavPpsEncoderBuffer(&enc)) {
        zavPpsEncoderCleanup(&enc);
        return 0;
    }
    int32_t fd = zavPpsOpen(ZAV_PPS_DIALOG_PATH, ZAV_PPS_READ | ZAV_PPS_WRITE);
    if (fd < 0) {
        zavPpsEncoderCleanup(&enc);
        return 0;
    }
    int32_t written = zavPpsWrite(fd, zavPpsEncoderBuffer(&enc), zavPpsEncoderLength(&enc));
    zavPpsEncoderCleanup(&enc);
    if (written < 0) {
        zavPpsClose(fd);
        return 0;
    }
    char response[1025];
    int32_t got;
    while ((got = zavPpsRead(fd, response, 1024)) == 0) zavDeviceYield(1000);
    zavPpsClose(fd);
    if (got < 0) return 0;
    response[got] = 0;

    int32_t selected = -1;
    zavPpsDecoder* dec = zavPpsDecoderCreate();
    if (zavPpsDecoderParse(dec, response, (size_t)got) == ZAV_OK && zavPpsDecoderPush(dec, "dat") == ZAV_OK &&
        zavPpsDecoderPush(dec, "resp_obj") == ZAV_OK) {
        if (zavPpsDecoderGetInt(dec, "selectedIndex", &selected) != ZAV_OK) selected = -1;
    }
    zavPpsDecoderDestroy(dec);
    return (selected >= 0 && selected <= 2) ? selected : 0;
}

ZAV_EXTERN_C_END
