// What a window-system backend offers the service (see zavWindow.h).
#ifndef ZAV_SERVICES_WINDOW_BACKEND_H
#define ZAV_SERVICES_WINDOW_BACKEND_H

#include <stdint.h>

// A posted frame as the backend receives it; the pixels are valid only
// during the call (a backend that shows them later copies them).
typedef struct zavWinFrame {
    const uint8_t* pixels;
    int32_t width, height, stride;
    int32_t format;    // ZAV_WIN_FORMAT_*
    int32_t rotation;  // the window's rotation in degrees
} zavWinFrame;

typedef struct zavWinBackendOps {
    // Starts showing a display of this size; 0 ok.
    int (*start)(int32_t displayWidth, int32_t displayHeight);
    void (*present)(const zavWinFrame* frame);
    void (*stop)(void);
    // Desktop-window position to buffer pixels; 0 outside the picture.
    int (*mapPoint)(int windowX, int windowY, int* x, int* y);
} zavWinBackendOps;

typedef struct zavWinBackendEntry {
    const char* name;
    // 1 when it can run here (a display to open, ...); otherwise 0 and *why says
    // what is missing.
    int (*available)(const char** why);
    const zavWinBackendOps* (*create)(void);
} zavWinBackendEntry;

const zavWinBackendOps* zavWinHeadlessBackend(void);
const zavWinBackendOps* zavWinSdlBackend(void);
int zavWinSdlAvailable(const char** why);

// Frame helpers shared with the backends.
// Pixel (x, y) of a frame as 0xAARRGGBB (RGB565 widened, alpha 0xFF).
uint32_t zavWinFramePixel(const zavWinFrame* frame, int32_t x, int32_t y);

#endif
