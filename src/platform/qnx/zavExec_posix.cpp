// The loader's platform side: the saved jump context for leaving the
// application's main code early, standard error, and the instruction cache.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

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
    fprintf(stderr, "zav: start-up %s %lld\n", stage, (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000);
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
