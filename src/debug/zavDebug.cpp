// Debug module: diagnostic lines, the error dialog with its interception and
// stop modes, debug properties and callbacks.
#include "debug/zavDebug.h"

#include <atomic>

#include "config/zavConfig.h"
#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "device/zavThread.h"
#include "stdlib/YtStdlib.h"

// Settles what happens to an error text: the callback hook is offered it first, and if that does
// not deal with it the error mode suppresses it, ends the run or shows the dialog. The modes, the
// text metrics and the dialog-active flag live in g_zavDebugGlobals. zavDebugInit has to run
// before zavDebugReadConfig, because it resets the auto-stop time that the configuration may set.
zavDebugGlobals g_zavDebugGlobals;

namespace {

// The dialog-active flag is tested and set by any thread at once.
std::atomic<uint8_t>& dialogActive() {
    // The flag is a plain byte in a struct shared with C, so the cast below needs the atomic type
    // to have the same size.
    static_assert(sizeof(std::atomic<uint8_t>) == sizeof(uint8_t), "flag layout");
    return *reinterpret_cast<std::atomic<uint8_t>*>(&g_zavDebugGlobals.dialogActive);
}

// Debug callback 1 through the callback registry, delivered at once on the
// calling thread, only when the thread is one of the runtime's own.
int raiseThroughRegistry(const char* text, int* result) {
    // On any other thread this reports that no callback ran, and zavDebugErrorShow goes on to the
    // error mode.
    if (!zavThreadGetCurrent_internal()) return 0;
    zavEvent event;
    zavEventInit(&event, ZAV_ID_DEBUG, ZAV_DEBUG_CALLBACK_ERROR);
    event.data = (void*)text;
    // Starts as 1 because only a result of 0 counts as dealt with.
    int r = 1;
    if (zavCallbacksNotifyEvent(&event, &r) != ZAV_OK) return 0;
    *result = r;
    return 1;
}

zavDebugErrorCallbackHook g_errorCallback = raiseThroughRegistry;

void setScale(int32_t scale) {
    // The metrics follow the clamped scale: 2 gives 12 by 18 pixels, and 100 becomes 40, which
    // gives 240 by 360.
    if (scale <= 0) scale = 1;
    if (scale > 40) scale = 40;
    g_zavDebugGlobals.fontScale = (uint16_t)scale;
    g_zavDebugGlobals.charWidth = (uint16_t)(6 * scale);
    g_zavDebugGlobals.lineHeight = (uint16_t)(9 * scale);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int zavDebugInit(void) {
    zavInitGlobals(ZAV_GLOBALS_DEBUG, &g_zavDebugGlobals, sizeof g_zavDebugGlobals);
    // Set after the globals are initialised; -1 means no time, whereas 0 is a valid one.
    g_zavDebugGlobals.autoStopMs = -1;
    setScale(1);
    return 0;
}

void zavDebugTerminate(void) { zavFreeGlobals(ZAV_GLOBALS_DEBUG, &g_zavDebugGlobals, sizeof g_zavDebugGlobals); }

void zavDebugReadConfig(void) {
    zavDebugGlobals& g = g_zavDebugGlobals;
    g.assertMode = (zavConfigGetBool("SysAssertDontStop", 0) || zavConfigGetBool("AssertDontStop", 0))
                       ? ZAV_DEBUG_MODE_DONT_STOP
                       : ZAV_DEBUG_MODE_SHOW;
    g.errorMode = zavConfigGetBool("SysErrorDontStop", 0) ? ZAV_DEBUG_MODE_DONT_STOP : ZAV_DEBUG_MODE_SHOW;
    int32_t q = zavConfigGet("SysQuitAfterTime", -1);
    int32_t a = zavConfigGet("AutoStop", -1);
    // The larger value wins, so 5000 with the other key unset (-1) gives 5000. With both unset t
    // is -1 and the modes stay as read above.
    int32_t t = q > a ? q : a;
    if (t < 0) return;
    g.autoStopMs = t;
    // Only the show mode turns into auto-stop; a configured don't-stop mode is kept.
    if (g.assertMode == ZAV_DEBUG_MODE_SHOW) g.assertMode = ZAV_DEBUG_MODE_AUTO_STOP;
    if (g.errorMode == ZAV_DEBUG_MODE_SHOW) g.errorMode = ZAV_DEBUG_MODE_AUTO_STOP;
}

int64_t zavDebugGetAutoStopMs_internal(void) { return g_zavDebugGlobals.autoStopMs; }

void zavDebugOutputString(const char* text) {
    if (!text) return;
    // The runtime's own calls stay quiet.
    if (zavInternalCallDepth() != 0) return;
    size_t n = YtStrlen(text);
    // Text that already ends in a newline goes out whole, whatever its length.
    if (n > 0 && text[n - 1] == '\n') {
        zavDebugOutputString_platform(text, n);
        return;
    }
    char line[512];
    // Leaves room in the 512 bytes for the newline and the terminator; longer text is cut.
    if (n > 510) n = 510;
    YtMemcpy(line, text, n);
    line[n] = '\n';
    line[n + 1] = 0;
    zavDebugOutputString_platform(line, n + 1);
}

int32_t zavDebugErrorShow(int32_t type, const char* text) {
    // Tests and sets the flag in one step, so an error raised while another is being handled, on
    // another thread or from inside the callback, returns 0 at once.
    if (dialogActive().exchange(1)) return 0;
    int result = 1;
    // Both conditions are needed: a callback ran, and its result was 0. Any other result falls
    // through to the error mode.
    if (g_errorCallback(text, &result) && result == 0) {
        dialogActive().store(0);  // the application has dealt with the error
        return 0;
    }
    // With the flag left set, later errors return at the test above and do not reach the callback
    // again.
    if (g_zavDebugGlobals.errorMode == ZAV_DEBUG_MODE_DONT_STOP) return 0;  // the flag stays set
    if (g_zavDebugGlobals.errorMode == ZAV_DEBUG_MODE_AUTO_STOP) {
        // An unattended run ends here; keep the reason in the diagnostic output.
        char line[600];
        // A full 511-character runtime message fits here with its prefix and newline.
        YtSnprintf(line, sizeof line, "Error (auto-stop): %s\n", text ? text : "<null text pointer>");
        zavDebugOutputString_platform(line, YtStrlen(line));
        zavDeviceExitLoader(1);
    }
    int32_t button = zavDebugDisplayError_platform(type, text ? text : "<null text pointer>", nullptr);
    dialogActive().store(0);
    return button;
}

int32_t zavDebugAssertShow(int32_t type, const char* text) {
    (void)type;
    (void)text;
    return 0;
}

zavBool zavDebugIsDebuggerPresent(void) { return 0; }
void zavDebugTraceLine(const char* text) { (void)text; }
void zavDebugTraceFlush(void) {}
void zavDebugTraceClearFile(void) {}
int32_t zavDebugTraceChannelSwitch(void) { return YtDebugTraceChannelSwitch(); }

int32_t zavDebugGetInt(int32_t property) {
    switch (property) {
        case 0:
        case 1:
        case 2:
        case 3:
            return 0;
        case ZAV_DEBUG_FONT_SCALE:
            return g_zavDebugGlobals.fontScale;
        case ZAV_DEBUG_CHAR_WIDTH:
            return g_zavDebugGlobals.charWidth;
        case ZAV_DEBUG_LINE_HEIGHT:
            return g_zavDebugGlobals.lineHeight;
        default:
            zavErrorSet_internal(ZAV_ID_DEBUG, 1, 0);
            return -1;
    }
}

zavResult zavDebugSetInt(int32_t property, int32_t value) {
    // These are accepted and ignored. Property 3 reads as 0 but cannot be set, nor can the
    // character width and line height, which follow from the font scale.
    if (property >= 0 && property <= 2) return ZAV_OK;
    if (property == ZAV_DEBUG_FONT_SCALE) {
        setScale(value);
        return ZAV_OK;
    }
    zavErrorSet_internal(ZAV_ID_DEBUG, 1, 0);
    return ZAV_FAIL;
}

zavResult zavDebugRegister(int32_t id, zavCallback function, void* userData) {
    return zavCallbacksRegister(ZAV_ID_DEBUG, ZAV_DEBUG_CALLBACK_COUNT, (uint32_t)id, function, userData, 0);
}

zavResult zavDebugUnRegister(int32_t id, zavCallback function) {
    return zavCallbacksUnRegister(ZAV_ID_DEBUG, ZAV_DEBUG_CALLBACK_COUNT, id, (void*)function, 0);
}

void zavDebugSetErrorCallbackHook_internal(zavDebugErrorCallbackHook hook) {
    // The hook is never null, so zavDebugErrorShow calls it without a test.
    g_errorCallback = hook ? hook : raiseThroughRegistry;
}

ZAV_EXTERN_C_END
