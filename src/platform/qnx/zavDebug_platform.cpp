// Debug output and the error dialog on the device: standard error, and an
// alert dialog request to the dialog service over publish/subscribe.
#include <unistd.h>

#include "debug/zavDebug.h"
#include "device/zavDevice.h"
#include "services/pps/zavPps.h"
#include "stdlib/YtStdlib.h"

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

}  // namespace

ZAV_EXTERN_C_BEGIN

void zavDebugOutputString_platform(const char* text, size_t length) {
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
