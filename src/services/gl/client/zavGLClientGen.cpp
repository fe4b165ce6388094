// The encoders generated from the Khronos headers, and the table of names
// eglGetProcAddress answers.
#include <GLES/gl.h>
#include <string.h>

#include "zavGLClient.h"
#include "services/gl/zavGLClientHost.h"

#include "zavGLClientGen.inc"

extern "C" {
#include "zavGLClientProcs.inc"
}

typedef void (*ZglProc)(void);
extern "C" void zavGLClientStats(ZavGLClientStats* out);

extern "C" ZglProc zglLookupProc(const char* name) {
    // The stream's statistics, for benchmarks.
    if (strcmp(name, "zavGLClientStats") == 0) return (ZglProc)&zavGLClientStats;
    size_t lo = 0, hi = sizeof kZglProcs / sizeof kZglProcs[0];
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = strcmp(kZglProcs[mid].name, name);
        if (c == 0) return kZglProcs[mid].fn;
        if (c < 0) lo = mid + 1;
        else hi = mid;
    }
    return nullptr;
}
