/* The GL benchmark's peer: the same scenes drawn by a native program on the
 * machine's GL (EGL surfaceless, a pbuffer), each frame read back with
 * glReadPixels as the renderer does, 40 frames after 5 to warm up.
 *   zav-gl-bench-native [WIDTH HEIGHT] */
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "glbench_scenes.h"

/* Times the shared scenes in an off-screen pbuffer, reading each frame back so that the figure
   covers finished rendering and not just queued commands. main must make the ES 2.0 context
   current before glbench_setup, which issues GL calls, and setup must succeed before the first
   glbench_frame. Each scene then draws five untimed frames and forty between two readings of now,
   a monotonic clock in milliseconds. */
static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    /* The size is taken only when both arguments are present; a lone width leaves 1024 x 600. */
    int w = argc > 2 ? atoi(argv[1]) : 1024, h = argc > 2 ? atoi(argv[2]) : 600, scene, frame;
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                    EGL_NONE};
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    const EGLint surfaceAttribs[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    PFNEGLGETPLATFORMDISPLAYEXTPROC getDisplay =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    /* Without the extension's entry point this is EGL_NO_DISPLAY, which eglInitialize rejects, so
       the program exits with 1. */
    EGLDisplay d = getDisplay ? getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL) : EGL_NO_DISPLAY;
    EGLConfig config;
    EGLint n = 0;
    EGLSurface s;
    EGLContext c;
    unsigned char* pixels = malloc((size_t)w * h * 4);
    if (!eglInitialize(d, NULL, NULL) || !eglChooseConfig(d, configAttribs, &config, 1, &n) || n < 1) return 1;
    eglBindAPI(EGL_OPENGL_ES_API);
    s = eglCreatePbufferSurface(d, config, surfaceAttribs);
    c = eglCreateContext(d, config, EGL_NO_CONTEXT, contextAttribs);
    if (!eglMakeCurrent(d, s, s, c) || glbench_setup(w, h)) return 1;
    for (scene = 0; scene < GLBENCH_SCENES; scene++) {
        double t0;
        for (frame = 0; frame < 5; frame++) {
            glbench_frame(scene, frame);
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        }
        t0 = now();
        for (frame = 0; frame < 40; frame++) {
            glbench_frame(scene, frame);
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        }
        /* Milliseconds for 40 frames become microseconds for one: 80 ms gives 80 * 1000 / 40 =
           2000. */
        printf("glbench: %s %d us/frame\n", kGlbenchSceneNames[scene], (int)((now() - t0) * 1000 / 40));
    }
    return 0;
}
