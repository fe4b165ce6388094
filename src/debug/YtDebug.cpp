// The runtime's own error messages.
#include "debug/zavDebug.h"
#include "stdlib/YtStdlib.h"

// Formats the runtime's own error messages into the shared text buffer and passes them to
// zavDebugErrorShow, asking for the dialog type that only offers to continue.
ZAV_EXTERN_C_BEGIN

int YtDebugErrorShowV(const char* format, va_list args) {
    char* text = g_zavDebugGlobals.text;
    text[0] = 0;
    // A null or empty format shows the plain text "Error".
    if (format && *format) YtVsnprintf(text, ZAV_DEBUG_TEXT_SIZE, format, args);
    else strlcpy(text, "Error", ZAV_DEBUG_TEXT_SIZE);
    return zavDebugErrorShow(ZAV_DEBUG_DIALOG_CONTINUE, text);
}

int YtDebugErrorShow(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = YtDebugErrorShowV(format, ap);
    va_end(ap);
    return r;
}

void YtDebugClearConfigCache(void) {}

int32_t YtDebugTraceChannelSwitch(void) { return 0; }

ZAV_EXTERN_C_END
