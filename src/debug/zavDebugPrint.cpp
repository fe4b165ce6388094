// On-screen debug text. Until the surface module exists the text goes to the
// diagnostic output instead of into the surface; the drawing itself is
// zavDebugDrawText_internal, which the surface's pixels will be handed to.
#include "debug/zavDebug.h"
#include "stdlib/YtStdlib.h"

namespace {

// Stand-in for drawing into the surface: one diagnostic line with the position.
void printToDiagnostics(int32_t x, int32_t y, const char* text) {
    char line[600];
    int n = YtSnprintf(line, sizeof line, "[debug text %d,%d] %s", x, y, text);
    if (n > 0 && line[n - 1] != '\n') {
        if (n + 1 >= (int)sizeof line) n = (int)sizeof line - 2;
        line[n++] = '\n';
        line[n] = 0;
    }
    zavDebugOutputString_platform(line, (size_t)n);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

void zavDebugPrint(int32_t x, int32_t y, const char* text, int32_t wrap) {
    (void)wrap;
    if (!text || !*text || y < 0) return;
    printToDiagnostics(x, y, text);
}

ZAV_EXTERN_C_END
