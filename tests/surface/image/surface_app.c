/* Draws into the surface through the exported calls and shows it; the test
 * checks the captured frames against its own model. [Surface] Mode:
 *   0  one Show per pixel type (the sixteen, in table order), direction 0
 *   1  RGB565 with the blit directions 0, 1, 2, 3 and native, one Show each
 *   2  one Show, then a scripted rotation: the next Show presents nothing and
 *      raises the size callback; the pattern is drawn again at the new size
 *   3  properties, error codes, debug text "A" at (1, 1) on black
 *   4  under "DispFixRot=FixedPortrait" on a landscape device: a portrait
 *      buffer from the start, one Show, and a scripted rotation refused
 * Pixels are packed here from the layouts, not by the runtime. Prints
 * "surface-app: FAIL ..." for each failed check; exits with the count. */
#include <stdio.h>
#include <string.h>

#include "zav.h"

static int failures;

static void check(int ok, const char *what, int got)
{
	if (!ok) {
		failures++;
		printf("surface-app: FAIL %s (got %d)\n", what, got);
	}
}

static const int32_t types[16] = {0x421, 0x422, 0x423, 0x426, 0x435, 0x444, 0x445, 0x447,
                                  0x821, 0x822, 0x823, 0x826, 0x835, 0x844, 0x845, 0x847};

/* Most significant field first: shift and bits; constant bits. */
static uint32_t pack(int32_t type, int r, int g, int b)
{
	int hs, hb, ms, mb, ls, lb;
	uint32_t k = 0;
	int hi = (type & 0x800) ? b : r, lo = (type & 0x800) ? r : b;
	switch (type & 0xF) {
	case 1: hs = 8, hb = 4, ms = 4, mb = 4, ls = 0, lb = 4; break;
	case 2: hs = 11, hb = 5, ms = 5, mb = 6, ls = 0, lb = 5; break;
	case 3: hs = 10, hb = 5, ms = 5, mb = 5, ls = 0, lb = 5, k = 0x8000; break;
	case 6: hs = 11, hb = 5, ms = 6, mb = 5, ls = 1, lb = 5; break;
	case 4: hs = 12, hb = 6, ms = 6, mb = 6, ls = 0, lb = 6, k = 0xFF000000u; break;
	case 7: hs = 24, hb = 8, ms = 16, mb = 8, ls = 8, lb = 8, k = 0xFF; break;
	default: hs = 16, hb = 8, ms = 8, mb = 8, ls = 0, lb = 8, k = (type & 0x70) == 0x40 ? 0xFF000000u : 0; break;
	}
	return k | (uint32_t)(hi >> (8 - hb)) << hs | (uint32_t)(g >> (8 - mb)) << ms | (uint32_t)(lo >> (8 - lb)) << ls;
}

/* The test's pattern: colour of surface pixel (x, y). */
static void colour(int x, int y, int *r, int *g, int *b)
{
	*r = (x * 8) & 255;
	*g = (y * 6) & 255;
	*b = ((x + y) * 5) & 255;
}

static void draw(void)
{
	int32_t type = zavSurfaceGetInt(ZAV_SURFACE_PROP_PIXEL_TYPE);
	int32_t w = zavSurfaceGetInt(ZAV_SURFACE_PROP_WIDTH), h = zavSurfaceGetInt(ZAV_SURFACE_PROP_HEIGHT);
	int32_t pitch = zavSurfaceGetInt(ZAV_SURFACE_PROP_PITCH), bytes = (type & 0x70) >> 4;
	uint8_t *p = (uint8_t *)zavSurfacePtr();
	int x, y, k;
	check(p != 0, "surface pointer", 0);
	if (!p)
		return;
	for (y = 0; y < h; y++)
		for (x = 0; x < w; x++) {
			int r, g, b;
			uint32_t v;
			colour(x, y, &r, &g, &b);
			v = pack(type, r, g, b);
			for (k = 0; k < bytes; k++)
				p[y * pitch + x * bytes + k] = (uint8_t)(v >> (8 * k));
		}
}

static void every_type(void)
{
	int i;
	for (i = 0; i < 16; i++) {
		check(zavSurfaceSetup(types[i], 0, 0, 0) == 0, "setup", types[i]);
		check(zavSurfaceConvertRGB(0x9C, 0x35, 0xE7) == pack(types[i], 0x9C, 0x35, 0xE7), "convert", types[i]);
		draw();
		check(zavSurfaceShow() == 0, "show", types[i]);
	}
}

static void every_direction(void)
{
	int d;
	for (d = 0; d <= 4; d++) {
		check(zavSurfaceSetup(ZAV_PIXEL_RGB565, 0, 0, d) == 0, "setup direction", d);
		check(zavSurfaceGetInt(ZAV_SURFACE_PROP_BLIT_DIRECTION) == d, "direction property", d);
		check(zavSurfaceGetInt(ZAV_SURFACE_PROP_WIDTH) == ((d & 1) ? 40 : 64), "exchanged width",
		      zavSurfaceGetInt(ZAV_SURFACE_PROP_WIDTH));
		draw();
		check(zavSurfaceShow() == 0, "show", d);
	}
}

static zavSurfaceSizeEvent seen;
static int sizes;

static int on_size(void *data, void *user)
{
	(void)user;
	memcpy(&seen, data, sizeof seen);
	sizes++;
	return 0;
}

static void rotation(void)
{
	int i;
	check(zavSurfaceRegister(ZAV_SURFACE_CB_SIZE_CHANGED, on_size, 0) == 0, "register", 0);
	check(zavSurfaceSetup(ZAV_PIXEL_RGB565, 0, 0, 0) == 0, "setup", 0);
	draw();
	check(zavSurfaceShow() == 0, "first show", 0);
	/* The script turns the device at 100 ms. */
	for (i = 0; i < 150; i++)
		zavDeviceYield(10);
	check(zavSurfaceGetInt(ZAV_SURFACE_PROP_WIDTH) == 64, "size unchanged before the show",
	      zavSurfaceGetInt(ZAV_SURFACE_PROP_WIDTH));
	check(zavSurfaceShow() == 1, "show applying the change presents nothing", 0);
	check(sizes == 1, "one size callback", sizes);
	check(seen.width == 40 && seen.height == 64 && seen.pitch == 80, "new size", seen.width * 1000 + seen.height);
	check(zavSurfaceGetInt(ZAV_SURFACE_PROP_DEVICE_WIDTH) == 40, "device width", 0);
	draw();
	check(zavSurfaceShow() == 0, "show at the new size", 0);
	printf("surface-app: rotated to %dx%d\n", (int)zavSurfaceGetInt(0), (int)zavSurfaceGetInt(1));
}

static void properties(void)
{
	static const struct {
		int32_t type, pitch, direction;
	} bad[] = {{0x424, 0, 0}, {0x422, 126, 0}, {0x422, 129, 0}, {0x422, -128, 0}, {0x422, 0, -1}, {0x422, 0, 5}};
	unsigned i;
	for (i = 0; i < sizeof bad / sizeof bad[0]; i++) {
		check(zavSurfaceSetup(bad[i].type, bad[i].pitch, 0, bad[i].direction) == 1, "bad setup refused", (int)i);
		check(zavSurfaceGetError() == 1, "bad setup error 1", (int)i);
	}
	check(zavSurfaceGetInt(ZAV_SURFACE_PROP_DEVICE_PIXEL_TYPE) == ZAV_PIXEL_RGB8888, "device type", 0);
	check(zavSurfaceGetInt(ZAV_SURFACE_PROP_DEVICE_PITCH) == 256, "device pitch", 0);
	check(zavSurfaceGetInt(ZAV_SURFACE_PROP_DISPLAY_COUNT) == 1, "display count", 0);
	check(zavSurfaceGetInt(ZAV_SURFACE_PROP_QUANTISED_WIDTH) == 128, "quantised width", 0);
	check(zavSurfaceGetInt(ZAV_SURFACE_PROP_QUANTISED_HEIGHT) == 128, "quantised height", 0);
	check(zavSurfaceGetInt(99) == -1 && zavSurfaceGetError() == 1, "unknown property", 0);
	check(zavSurfaceSetInt(ZAV_SURFACE_PROP_ORIENTATION_LOCK, 7) == 1 && zavSurfaceGetError() == 1, "bad lock", 0);
	check(zavSurfaceSetDisplayID(&failures) == 1, "display id", 0);
	check(zavSurfaceSetup(ZAV_PIXEL_RGB8888, 0, 0, 0) == 0, "native setup", 0);
	check(zavSurfacePtr() != 0, "native pointer", 0);
	check(zavSurfaceSetup(ZAV_PIXEL_RGB565, 0, 0, 0) == 0, "setup", 0);
	memset(zavSurfacePtr(), 0, 128 * 40);
	zavDebugPrint(1, 1, "A", 0);
	check(zavSurfaceShow() == 0, "show", 0);
}

static void locked(void)
{
	int i;
	check(zavSurfaceGetInt(ZAV_SURFACE_PROP_ORIENTATION_LOCK) == 3, "lock from the configuration",
	      zavSurfaceGetInt(ZAV_SURFACE_PROP_ORIENTATION_LOCK));
	check(zavSurfaceGetInt(ZAV_SURFACE_PROP_DEVICE_WIDTH) == 40 && zavSurfaceGetInt(ZAV_SURFACE_PROP_DEVICE_HEIGHT) == 64,
	      "portrait buffer", zavSurfaceGetInt(ZAV_SURFACE_PROP_DEVICE_WIDTH));
	check(zavSurfaceRegister(ZAV_SURFACE_CB_SIZE_CHANGED, on_size, 0) == 0, "register", 0);
	check(zavSurfaceSetup(ZAV_PIXEL_RGB565, 0, 0, 0) == 0, "setup", 0);
	draw();
	check(zavSurfaceShow() == 0, "show", 0);
	for (i = 0; i < 100; i++)
		zavDeviceYield(10);
	check(zavSurfaceShow() == 0 && sizes == 0, "the refused rotation changes nothing", sizes);
}

int main(void)
{
	int32_t mode = 0;
	zavConfigGetInt("Surface", "Mode", &mode);
	switch (mode) {
	case 0: every_type(); break;
	case 1: every_direction(); break;
	case 2: rotation(); break;
	case 4: locked(); break;
	default: properties(); break;
	}
	printf("surface-app: done with %d failures\n", failures);
	return failures;
}
