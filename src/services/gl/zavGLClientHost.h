// What the runtime offers the GL client libraries when it loads them: the
// client libraries export zavGLClientAttach, the platform's own GL libraries
// do not. Shared by src/platform/qnx/zavGL_platform.cpp and the client.
#ifndef ZAV_GL_CLIENT_HOST_H
#define ZAV_GL_CLIENT_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZavGLClientHost {
    uint32_t size;  // sizeof(ZavGLClientHost)
    // Size of a native window the runtime created; 0 when it knows the window.
    int (*windowSize)(void* window, int32_t* width, int32_t* height);
    // A frame of the window, opaque XRGB8888 rows top to bottom, valid until
    // the next swap. Called on a thread of the client libraries.
    void (*postFrame)(void* window, const void* pixels, int32_t width, int32_t height, int32_t pitch);
    // One diagnostic line (without newline).
    void (*message)(const char* line);
    // The renderer program to start.
    const char* rendererPath;
} ZavGLClientHost;

// Statistics of the command stream since the last call (benchmarks).
typedef struct ZavGLClientStats {
    uint32_t roundTrips;
    uint32_t commandBytes;
    uint32_t bulkBytes;
    uint32_t commands;
} ZavGLClientStats;

// 0 when the renderer can be started (the program exists), 1 otherwise.
typedef int (*ZavGLClientAttachFn)(const ZavGLClientHost* host);
typedef void (*ZavGLClientStatsFn)(ZavGLClientStats* out);
// zavGLClientFollowWindow(surface): the window surface takes its window's
// size now (a swap the runtime held back because the window changed).
typedef void (*ZavGLClientFollowWindowFn)(void* surface);
// zavGLClientDrain: returns once the last swapped frame has been posted (any thread).
typedef void (*ZavGLClientDrainFn)(void);

#ifdef __cplusplus
}
#endif

#endif
