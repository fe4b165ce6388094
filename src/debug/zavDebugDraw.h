// Debug text drawn into a pixel buffer with the built-in font.
#ifndef ZAV_DEBUG_DEBUGDRAW_H
#define ZAV_DEBUG_DEBUGDRAW_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

extern const uint8_t g_FontBasicData[128][7];

// Where the text goes: the surface's pixels and how to make its pixel values.
typedef struct zavDebugCanvas {
    void* pixels;
    int32_t width;
    int32_t height;
    int32_t pitch;    // bytes per row
    uint8_t is32Bit;  // 32-bit pixels, else 16-bit
    // RRGGBB to the surface's pixel value.
    uint32_t (*convertRGB)(uint32_t rgb, void* context);
    void* context;
} zavDebugCanvas;

// Draws text at (x, y) with the given font scale, with the control pairs
// "`x" + hex colour, "`1", "`a", "`i" and "`s"; see zavDebugPrint.
void zavDebugDrawText_internal(const zavDebugCanvas* canvas, int32_t scale, int32_t x, int32_t y, const char* text,
                               int32_t wrap);

ZAV_EXTERN_C_END

#endif
