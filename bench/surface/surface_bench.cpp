// Surface copies against named peers, each side on the same 1024 x 600
// screen in the same run (interleaved rounds; ratio above 1: ours faster):
//   RGB565 -> XRGB8888, unrotated: our fast path vs libyuv RGB565ToARGB
//     (goal: libyuv's time / ours >= 0.67) and vs pixman SRC composite (> 1)
//   the same turned 90 degrees vs our unrotated copy (goal: ratio >= 0.5)
//   a whole zavSurfaceShow through the headless window vs memcpy of the bytes
//   a frame written as PNG (capture) vs the Show itself
#include <libyuv.h>
#include <pixman.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "core/zavError.h"
#include "core/zavGlobalLock.h"
#include "device/zavDevice.h"
#include "device/zavThread.h"
#include "services/events/zavEvents.h"
#include "services/window/zavWindow.h"
#include "support/zavBenchRounds.h"
#include "surface/zavCopyups.h"
#include "surface/zavSurface.h"

namespace {

const int W = 1024, H = 600;
std::vector<uint16_t> g_src(W * H);
std::vector<uint32_t> g_dst(W * H), g_rot(W * H), g_copy(W * H);
zavSurfaceInfo g_srcInfo = {W, H, W * 2, ZAV_PIXEL_RGB565, nullptr};
zavSurfaceInfo g_dstInfo = {W, H, W * 4, ZAV_PIXEL_RGB8888, nullptr};
zavSurfaceInfo g_rotSrcInfo = {H, W, H * 2, ZAV_PIXEL_RGB565, nullptr};  // a portrait surface on the landscape buffer
pixman_image_t* g_pixSrc;
pixman_image_t* g_pixDst;
char g_png[64];

void fast() { zavDoCopyup_platform(&g_srcInfo, &g_dstInfo, 0); }
void fastRotated() { zavDoCopyup_platform(&g_rotSrcInfo, &g_dstInfo, 1); }
void yuv() { libyuv::RGB565ToARGB((const uint8_t*)g_src.data(), W * 2, (uint8_t*)g_dst.data(), W * 4, W, H); }
void pixman() { pixman_image_composite32(PIXMAN_OP_SRC, g_pixSrc, nullptr, g_pixDst, 0, 0, 0, 0, 0, 0, W, H); }
void show() { zavSurfaceShow(); }
void copyBytes() {
    memcpy(g_copy.data(), g_dst.data(), g_copy.size() * 4);
    asm volatile("" : : "r"(g_copy.data()) : "memory");
}
void capture() {
    const zavSurfaceInfo* n = zavSurfaceNative_internal();
    if (zavWinWritePng(g_png, n->ptr, n->width, n->height, n->pitch, ZAV_WIN_FORMAT_RGBX8888) != 0) abort();
}

void setUp() {
    for (int i = 0; i < W * H; i++) g_src[(size_t)i] = (uint16_t)(i * 2654435761u >> 7);
    g_srcInfo.ptr = g_rotSrcInfo.ptr = g_src.data();
    g_dstInfo.ptr = g_dst.data();
    g_pixSrc = pixman_image_create_bits(PIXMAN_r5g6b5, W, H, (uint32_t*)g_src.data(), W * 2);
    g_pixDst = pixman_image_create_bits(PIXMAN_x8r8g8b8, W, H, g_dst.data(), W * 4);
    // The runtime as an application thread sees it: device, surface, headless window.
    zavEvtInitialize();
    zavThreadForgetOSThread_internal();
    if (zavDeviceInit(ZAV_MODULE_CALLBACKS | ZAV_MODULE_THREAD | ZAV_MODULE_TIMER | ZAV_MODULE_DEVICE |
                      ZAV_MODULE_SURFACE) != ZAV_OK)
        abort();
    zavGlobalLockSetFast(1);
    zavDeviceSetAppRunning_internal(1);
    zavErrorEnable();
    zavSurfaceReadConfig();
    if (zavSurfaceSetup(ZAV_PIXEL_RGB565, 0, nullptr, 0) != ZAV_OK) abort();
    memcpy(zavSurfacePtr(), g_src.data(), g_src.size() * 2);
    snprintf(g_png, sizeof g_png, "/tmp/zav-bench-frame-%d.png", (int)getpid());
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 15;
    setUp();
    std::vector<uint32_t> a(W * H), b(W * H);
    fast();
    a = g_dst;
    yuv();
    b = g_dst;
    // libyuv widens the channels by repeating their top bits; ours leave the low bits 0, as the generic path.
    bool same = true;
    for (size_t i = 0; i < a.size(); i++) same &= (a[i] & 0xFFF8FCF8u) == (b[i] & 0xFFF8FCF8u);
    printf("fast path and libyuv agree on every pixel's channel bits: %s\n", same ? "yes" : "no");
    zavbench::Report("1024x600 RGB565 -> XRGB8888 (ms; goals: libyuv ratio >= 0.67, pixman ratio > 1)",
                     zavbench::Rounds({{"zav fast path", fast}, {"libyuv RGB565ToARGB", yuv},
                                       {"pixman composite SRC", pixman}},
                                      rounds),
                     1000, "ms");
    zavbench::Report("the same turned 90 degrees (ms; goal: ratio >= 0.5)",
                     zavbench::Rounds({{"zav fast path, unrotated", fast}, {"zav fast path, 90 degrees", fastRotated}},
                                      rounds),
                     1000, "ms");
    zavbench::Report("a whole zavSurfaceShow, headless (ms)",
                     zavbench::Rounds({{"memcpy of the 2.4 MB frame", copyBytes}, {"zavSurfaceShow", show}}, rounds),
                     1000, "ms");
    zavbench::Report("capture of one frame as PNG (ms)",
                     zavbench::Rounds({{"zavSurfaceShow", show}, {"PNG write of the frame", capture}}, rounds), 1000,
                     "ms");
    unlink(g_png);
    return 0;
}
