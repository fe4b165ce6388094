// The loader's platform side: the saved jump context for leaving the
// application's main code early, standard error, and the instruction cache.
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "debug/zavDebug.h"
#include "loader/zavExec.h"

namespace {
// One application runs its main code at a time (on the application thread).
sigjmp_buf g_exitJump;
bool g_exitJumpArmed;
}  // namespace

extern "C" {

void zavExecCallWithExit_platform(void (*entry)(void)) {
    // The signal mask is saved too, so that leaving from a signal-blocked
    // context restores the loader's mask.
    if (sigsetjmp(g_exitJump, 1) == 0) {
        g_exitJumpArmed = true;
        entry();
    }
    g_exitJumpArmed = false;
}

void zavExecExitJump_platform(void) {
    // Without an application's main code to leave (a unit test calling the
    // thread exit on its own thread) the caller carries on.
    if (g_exitJumpArmed) siglongjmp(g_exitJump, 1);
}

void zavExecWriteError_platform(const char* text) {
    zavDebugTraceFlush_platform();
    fputs(text, stderr);
    fflush(stderr);
}

void zavExecMarkStage_platform(const char* stage) {
    static const int enabled = getenv("ZAV_STARTUP_TIMES") != nullptr ? 1 : 0;
    if (!enabled) return;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Put together by hand and written in one call: formatted output would
    // run the C library's printf the first time here, and the marks would
    // then weigh on the start-up they measure.
    char line[160];
    size_t n = 0;
    const char* prefix = "zav: start-up ";
    while (*prefix) line[n++] = *prefix++;
    while (*stage && n < sizeof line - 24) line[n++] = *stage++;
    line[n++] = ' ';
    // Microseconds since the epoch: the seconds, then the six digits of the
    // microseconds (32-bit divisions by constants: no division routine to
    // translate).
    uint32_t seconds = (uint32_t)now.tv_sec, micros = (uint32_t)now.tv_nsec / 1000u;
    char digits[24];
    size_t d = 0;
    for (int i = 0; i < 6; i++, micros /= 10) digits[d++] = (char)('0' + micros % 10);
    do {
        digits[d++] = (char)('0' + seconds % 10);
        seconds /= 10;
    } while (seconds);
    while (d) line[n++] = digits[--d];
    line[n++] = '\n';
    fflush(stderr);
    ssize_t ignored = write(2, line, n);
    (void)ignored;
}

const char* zavExecGetLaunchText_platform(int append) {
    const char* text = getenv(append ? "ZAV_ICF_APPEND" : "ZAV_ICF_PREPEND");
    return text && *text ? text : nullptr;
}

int zavExecTraceRequested_platform(void) {
    const char* text = getenv("ZAV_TRACE");
    return text && *text && *text != '0';
}

void zavExecFlushCache_platform(void* start, size_t length) {
#if defined(__arm__)
    __builtin___clear_cache((char*)start, (char*)start + length);
#else
    (void)start;
    (void)length;
#endif
}

}  // extern "C"
