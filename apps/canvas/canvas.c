/* A sample that draws: a colour gradient, text with zavDebugPrint and a
 * square moving across the screen, in an RGB565 surface. Shows [Canvas]
 * Frames frames (default 120, about 16 ms apart), or until the device asks
 * it to quit (window closed, scripted exit). */
#include <stdint.h>

#include "zav.h"

int main(void)
{
	int32_t frames = 120, frame;
	zavConfigGetInt("Canvas", "Frames", &frames);
	zavSurfaceSetup(ZAV_PIXEL_RGB565, 0, 0, 0);
	for (frame = 0; frame < frames && !zavDeviceCheckQuitRequest(); frame++) {
		int32_t w = zavSurfaceGetInt(ZAV_SURFACE_PROP_WIDTH), h = zavSurfaceGetInt(ZAV_SURFACE_PROP_HEIGHT);
		int32_t pitch = zavSurfaceGetInt(ZAV_SURFACE_PROP_PITCH) / 2;
		uint16_t *p = (uint16_t *)zavSurfacePtr();
		int32_t x, y, size = h / 6, sx, sy;
		if (!p)
			break;
		for (y = 0; y < h; y++)
			for (x = 0; x < w; x++)
				p[y * pitch + x] = (uint16_t)zavSurfaceConvertRGB(x * 255 / w, y * 255 / h, 255 - x * 255 / w);
		/* The square bounces between the edges. */
		sx = (frame * 8) % (2 * (w - size));
		if (sx > w - size)
			sx = 2 * (w - size) - sx;
		sy = h / 2 - size / 2;
		for (y = sy; y < sy + size; y++)
			for (x = sx; x < sx + size; x++)
				p[y * pitch + x] = 0xFFFF;
		zavDebugPrint(16, 16, "`a`xffffffHello from the zav canvas", 0);
		zavDebugPrint(16, 16 + zavDebugGetInt(6) * 2, "`xffff00frame `1counting...", 0);
		zavSurfaceShow();
		zavDeviceYield(16);
	}
	zavDebugOutputString("canvas: done");
	return 0;
}
