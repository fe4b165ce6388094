/* The reference pictures of the GL scene tests: the scenes of
 * tests/gl/image/glscenes.c drawn by this native program straight on the
 * machine's GL (EGL surfaceless platform, a pbuffer), each frame written as
 * an 8-bit RGB PNG, rows from the top, as the runtime's frame capture writes.
 *
 *   zav-gl-scene-ref SCENE WIDTH HEIGHT FRAMES OUTPUT-PREFIX
 * writes OUTPUT-PREFIX-1.png ... (SCENE 1: ES 1.1 cube, 2: ES 2.0 quads). */
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "glscenes.h"

#include <GLES2/gl2.h>

/* PNG stores its numbers most significant byte first, whatever the machine's own order: 1024 goes
   out as 00 00 04 00. */
static void put32(unsigned char* p, unsigned v) {
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

/* Writes one PNG chunk as length, type, data and checksum. The length counts the data alone, while
   the checksum covers type and data, so it is run on from one crc32 call to the next. Returns 1 on
   success, the reverse of writePng. An empty chunk still needs a non-null data pointer, since
   zlib's crc32 answers a null buffer with its starting value and would lose the type. */
static int chunk(FILE* f, const char* type, const unsigned char* data, unsigned n) {
    unsigned char head[8];
    unsigned char crc[4];
    unsigned long c = crc32(0, (const unsigned char*)type, 4);
    c = crc32(c, data, n);
    put32(head, n);
    memcpy(head + 4, type, 4);
    put32(crc, (unsigned)c);
    return fwrite(head, 1, 8, f) == 8 && fwrite(data, 1, n, f) == n && fwrite(crc, 1, 4, f) == 4;
}

/* Turns a bottom-up RGBA picture into a PNG file in memory first, then writes it in one go.
   Returns 0 when the whole file was written, 1 otherwise. */
static int writePng(const char* path, const unsigned char* rgba, int w, int h) {
    /* Each row is one filter byte and three bytes per pixel, so a 4 x 2 picture takes 2 * (1 + 12)
       = 26 bytes. */
    size_t raw = (size_t)h * (1 + (size_t)w * 3);
    unsigned char* rows = malloc(raw);
    /* The worst-case packed size. compress2 takes it as the room in z and replaces it with the
       length really used, which becomes the IDAT length. */
    uLongf packed = compressBound(raw);
    unsigned char* z = malloc(packed);
    unsigned char ihdr[13];
    int x, y, ok;
    FILE* f;
    if (!rows || !z) return 1;
    for (y = 0; y < h; y++) {
        const unsigned char* src = rgba + (size_t)(h - 1 - y) * w * 4;  /* GL rows start at the bottom */
        unsigned char* dst = rows + (size_t)y * (1 + w * 3);
        *dst++ = 0;
        /* The source steps by four bytes and the target by three, which drops alpha. */
        for (x = 0; x < w; x++, src += 4) {
            *dst++ = src[0];
            *dst++ = src[1];
            *dst++ = src[2];
        }
    }
    if (compress2(z, &packed, rows, raw, 6) != Z_OK) return 1;
    put32(ihdr, (unsigned)w);
    put32(ihdr + 4, (unsigned)h);
    /* Bit depth 8, colour type 2 (RGB), then the standard compression and filter methods and no
       interlacing. */
    ihdr[8] = 8, ihdr[9] = 2, ihdr[10] = 0, ihdr[11] = 0, ihdr[12] = 0;
    f = fopen(path, "wb");
    if (!f) return 1;
    ok = fwrite("\x89PNG\r\n\x1a\n", 1, 8, f) == 8 && chunk(f, "IHDR", ihdr, 13) &&
         chunk(f, "IDAT", z, (unsigned)packed) && chunk(f, "IEND", (const unsigned char*)"", 0);
    /* fclose comes first in the expression so that the file is closed even after a failed write; a
       failure while flushing counts too. */
    ok = fclose(f) == 0 && ok;
    free(rows);
    free(z);
    return !ok;
}

int main(int argc, char** argv) {
    int scene, w, h, frames, i;
    EGLDisplay display;
    EGLConfig config;
    EGLint count = 0;
    EGLSurface surface;
    EGLContext context;
    unsigned char* pixels;
    PFNEGLGETPLATFORMDISPLAYEXTPROC getDisplay;
    if (argc != 6) {
        fprintf(stderr, "usage: zav-gl-scene-ref SCENE WIDTH HEIGHT FRAMES OUTPUT-PREFIX\n");
        return 2;
    }
    scene = atoi(argv[1]), w = atoi(argv[2]), h = atoi(argv[3]), frames = atoi(argv[4]);
    {
        const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE,
                                        scene == 2 ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_ES_BIT, GLSCENES_CONFIG,
                                        EGL_NONE};
        /* The scene number doubles as the ES version asked for, 1 or 2. */
        const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, scene, EGL_NONE};
        const EGLint surfaceAttribs[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
        /* The function belongs to an EGL extension, so it is looked up at run time. Without it the
           display stays EGL_NO_DISPLAY, eglInitialize fails and the program ends with the
           configuration message. */
        getDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
        display = getDisplay ? getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, NULL) : EGL_NO_DISPLAY;
        if (!eglInitialize(display, NULL, NULL) || !eglChooseConfig(display, configAttribs, &config, 1, &count) ||
            count < 1) {
            fprintf(stderr, "zav-gl-scene-ref: no EGL configuration\n");
            return 1;
        }
        eglBindAPI(EGL_OPENGL_ES_API);
        surface = eglCreatePbufferSurface(display, config, surfaceAttribs);
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
        if (!eglMakeCurrent(display, surface, surface, context)) {
            fprintf(stderr, "zav-gl-scene-ref: no context\n");
            return 1;
        }
    }
    if ((scene == 2 ? glscene_es2_setup(w, h) : glscene_es1_setup(w, h)) != 0) {
        fprintf(stderr, "zav-gl-scene-ref: set-up failed\n");
        return 1;
    }
    pixels = malloc((size_t)w * h * 4);
    /* Scenes count frames from 0 but file names from 1: frame 0 becomes PREFIX-1.png. */
    for (i = 0; i < frames; i++) {
        char path[4096];
        if (scene == 2) glscene_es2_frame(i);
        else glscene_es1_frame(i);
        /* RGBA rows are multiples of four bytes, so this alignment adds no padding and writePng
           can step by w * 4. */
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        snprintf(path, sizeof path, "%s-%d.png", argv[5], i + 1);
        if (writePng(path, pixels, w, h)) {
            fprintf(stderr, "zav-gl-scene-ref: cannot write %s\n", path);
            return 1;
        }
    }
    return 0;
}
