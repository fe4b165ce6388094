// Opening another application through the navigator, and asking the user
// for a line of text through the dialog service, for the "zavOSExec" and
// "zavOSReadString" extensions.
#include "core/zavExt.h"
#include "debug/zavDebug.h"
#include "device/zavDevice.h"
#include "services/pps/zavPps.h"
#include "stdlib/YtStdlib.h"

namespace {

// Talks to two PPS services by writing JSON wrapped in an "@control" object. Opening an
// application is a single write whose reply is not read. Asking for text escapes both strings,
// fills in the dialog description, writes it and then polls the same handle until a reply, a read
// error or a quit request. The order of the buttons matters: a selectedIndex of 1 in the reply is
// taken as Cancel.
const char* const kButtons = "[{ \"label\":\"Ok\" }, { \"label\":\"Cancel\" }]";

// JSON string content: quote and backslash escaped, a line feed as "\n", and
// every other control character as \u00XX so the request stays valid JSON.
// False when out is too small.
bool escapeJson(const char* in, char* out, size_t size) {
    static const char hex[] = "0123456789abcdef";
    size_t n = 0;
    for (; *in; in++) {
        // Unsigned, so UTF-8 bytes from 0x80 up are copied as they are; as negative signed chars
        // they would fall into the control character branch.
        unsigned char c = (unsigned char)*in;
        char seq[7];
        size_t len = 0;
        if (c == '"' || c == '\\') {
            seq[0] = '\\';
            seq[1] = (char)c;
            len = 2;
        } else if (c == '\n') {
            seq[0] = '\\';
            seq[1] = 'n';
            len = 2;
        } else if (c < 0x20) {
            // 0x1F splits into hex[1] and hex[15], giving the digits 001f.
            const char u[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            YtMemcpy(seq, u, 6);
            len = 6;
        } else {
            seq[0] = (char)c;
            len = 1;
        }
        // The whole sequence is checked before it is copied, so no escape is cut in half, and >=
        // keeps a byte for the terminator: size 2048 takes at most 2047 bytes.
        if (n + len >= size) return false;
        YtMemcpy(out + n, seq, len);
        n += len;
    }
    out[n] = 0;
    return true;
}

// Keeps the typed text valid after the decoder is destroyed. The next answer overwrites it, so a
// caller that wants to keep the text must copy it.
char g_answer[1024];

}  // namespace

ZAV_EXTERN_C_BEGIN

zavResult zavOSExecExecute(const char* url, uint8_t exitAfter) {
    if (!url || !*url) return ZAV_FAIL;
    zavResult result = ZAV_FAIL;
    int32_t h = zavPpsOpen(ZAV_PPS_NAVIGATOR_PATH, ZAV_PPS_READ | ZAV_PPS_WRITE);
    if (h >= 0) {
        zavPpsEncoder e;
        zavPpsEncoderInit(&e);
        zavPpsEncoderStartObject(&e, "@control");
        zavPpsEncoderAddString(&e, "msg", "invoke");
        zavPpsEncoderAddString(&e, "dat", url);
        const char* text = zavPpsEncoderBuffer(&e);
        if (text && zavPpsWrite(h, text, zavPpsEncoderLength(&e)) >= 0) result = ZAV_OK;
        zavPpsEncoderCleanup(&e);
        zavPpsClose(h);
    }
    // Done whether or not the request was written, and after the handle is closed.
    if (exitAfter) zavDeviceExit(0);
    return result;
}

// Null means Cancel or a request that could not be built; an empty string covers a dialog that
// cannot be opened, a failed write or read, an undecodable reply and a quit request. The buffers
// are static, so two calls must not overlap.
const char* zavOSReadStringUTF8WithDefault(const char* prompt, const char* defaultText) {
    static char escapedPrompt[2048];
    static char escapedDefault[2048];
    static char request[2048];
    if (!escapeJson(prompt ? prompt : "", escapedPrompt, sizeof escapedPrompt) ||
        !escapeJson(defaultText ? defaultText : "", escapedDefault, sizeof escapedDefault))
        return nullptr;
    // Each escaped string may fill 2047 bytes alone, but both share these 2048 bytes with the
    // fixed text, so the length check below is still needed.
    int n = YtSnprintf(request, sizeof request,
                       "{ \"className\":\"qnx.dialog::PromptDialog\",\"desc_obj\":{ \"messageText\":\"%s\", "
                       "\"inputField\":\"%s\",\"buttons\":%s,\"size\":\"small\",\"groupId\":\"%d\" } }",
                       escapedPrompt, escapedDefault, kButtons, (int)zavExtProcessId_platform());
    // A request that does not fit is refused like one the encoder cannot take.
    if (n < 0 || (size_t)n >= sizeof request) return nullptr;

    zavPpsEncoder e;
    zavPpsEncoderInit(&e);
    zavPpsEncoderStartObject(&e, "@control");
    zavPpsEncoderAddString(&e, "msg", "show");
    zavPpsEncoderAddJson(&e, "dat", request);
    zavPpsEncoderAddString(&e, "id", "2");
    const char* text = zavPpsEncoderBuffer(&e);
    if (!text) {
        zavPpsEncoderCleanup(&e);
        return nullptr;
    }
    int32_t h = zavPpsOpen(ZAV_PPS_DIALOG_PATH, ZAV_PPS_READ | ZAV_PPS_WRITE);
    if (h < 0) {
        zavPpsEncoderCleanup(&e);
        return "";
    }
    bool written = zavPpsWrite(h, text, zavPpsEncoderLength(&e)) >= 0;
    zavPpsEncoderCleanup(&e);
    const char* answer = "";
    // A quit request also ends the wait: nobody is left to answer.
    while (written && !zavDeviceCheckQuitRequest()) {
        char buffer[1025];
        int32_t got = zavPpsRead(h, buffer, sizeof buffer - 1);
        if (got < 0) break;
        // Nothing has arrived yet: give up the processor for a while instead of spinning on the
        // read.
        if (got == 0) {
            zavDeviceYield(1000);
            continue;
        }
        buffer[got] = 0;
        zavPpsDecoder* d = zavPpsDecoderCreate();
        const char* input = nullptr;
        int32_t selected = -1;
        // The pushes step into dat and then resp_obj, so the lookups below read from that inner
        // object. Any failed step leaves decoded false, and selected is then not looked at.
        bool decoded = d && zavPpsDecoderParse(d, buffer, (size_t)got) == ZAV_OK &&
                       zavPpsDecoderPush(d, "dat") == ZAV_OK && zavPpsDecoderPush(d, "resp_obj") == ZAV_OK &&
                       zavPpsDecoderGetInt(d, "selectedIndex", &selected) == ZAV_OK;
        if (decoded && zavPpsDecoderGetString(d, "inputField", &input) != ZAV_OK) input = "";
        if (!decoded) {
            if (d) {
                char dump[2048];
                zavPpsDecoderDump(d, dump, sizeof dump);
                zavDebugOutputString_platform(dump, YtStrlen(dump));
            }
        } else if (selected == 1) {
            answer = nullptr;
        } else {
            // At most 1023 bytes are kept; the last byte is set by hand so that longer input still
            // ends in a terminator.
            YtStrncpy(g_answer, input, sizeof g_answer - 1);
            g_answer[sizeof g_answer - 1] = 0;
            answer = g_answer;
        }
        if (d) zavPpsDecoderDestroy(d);
        // One reply ends the wait, even one that could not be decoded.
        break;
    }
    zavPpsClose(h);
    return answer;
}

const char* zavOSReadStringUTF8(const char* prompt) { return zavOSReadStringUTF8WithDefault(prompt, ""); }

ZAV_EXTERN_C_END
