// Stand-ins for pieces of later modules that these tests observe. Weak, so
// that the real ones win once they are linked.
#include "core/zavError.h"
#include "device/zavThread.h"

namespace {
zavErrorSlot g_threadSlot;
}

extern "C" {
// The "zavThread" extension's error slot (the extension registry is built later).
__attribute__((weak)) zavErrorSlot* zavExtLookupErrorSlot(zavDeviceID hash) {
    return hash == zavThreadExtensionID() ? &g_threadSlot : nullptr;
}
}

#include <stdarg.h>
#include <stdio.h>

extern "C" {
// The error dialog (debug module), for binaries built before it exists: the text goes to standard error.
__attribute__((weak)) int YtDebugErrorShow(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fputc('\n', stderr);
    return 0;
}
}
