// On-screen debug text: the surface's pixels handed to the font renderer.
// Without a surface (no pixels) nothing is drawn.
#include "debug/zavDebug.h"
#include "debug/zavDebugDraw.h"
#include "surface/zavSurface.h"

namespace {

void* surfacePixels() { return zavSurfacePtr(); }
int32_t surfaceInt(int32_t property) { return zavSurfaceGetInt(property); }
uint32_t surfaceRGB(uint32_t rgb) {
    return zavSurfaceConvertRGB_internal((int32_t)((rgb >> 16) & 0xFF), (int32_t)((rgb >> 8) & 0xFF),
                                         (int32_t)(rgb & 0xFF));
}

// Default table behind g_surface, so zavDebugPrint reaches the surface module through the same
// three pointers that a replacement table supplies.
const zavDebugSurfaceAccess kSurfaceModule = {surfacePixels, surfaceInt, surfaceRGB};
const zavDebugSurfaceAccess* g_surface = &kSurfaceModule;

uint32_t convert(uint32_t rgb, void* context) {
    return ((const zavDebugSurfaceAccess*)context)->convertRGB(rgb);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

void zavDebugSetSurfaceAccess_internal(const zavDebugSurfaceAccess* access) {
    // A null access restores the surface module's table. Only the pointer is kept, so a
    // replacement table must stay valid while it is in use.
    g_surface = access ? access : &kSurfaceModule;
}

void zavDebugPrint(int32_t x, int32_t y, const char* text, int32_t wrap) {
    if (!text) return;
    void* pixels = g_surface->pixels();
    if (!pixels) return;
    zavDebugCanvas canvas;
    canvas.pixels = pixels;
    canvas.width = g_surface->getInt(0);
    canvas.height = g_surface->getInt(1);
    canvas.pitch = g_surface->getInt(2);
    // Bit 0x40 of property 3 picks 32-bit pixels; without it the renderer is told 16-bit.
    canvas.is32Bit = (g_surface->getInt(3) & 0x40) ? 1 : 0;
    canvas.convertRGB = convert;
    // convert casts this context back to the table, so colours are made by the same table that
    // supplied the pixels.
    canvas.context = (void*)g_surface;
    zavDebugDrawText_internal(&canvas, g_zavDebugGlobals.fontScale, x, y, text, wrap);
}

ZAV_EXTERN_C_END
