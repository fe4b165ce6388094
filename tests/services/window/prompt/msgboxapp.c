/* Shows three error dialogs over a green frame ("zavDebugErrorShow") and
 * prints what each returned: "error N: B" with the button's index. The
 * first two have Continue and Stop, the third Continue, Stop and Ignore. */
#include <stdio.h>

#include "zav.h"

static void green(void)
{
	int32_t w = zavSurfaceGetInt(ZAV_SURFACE_PROP_WIDTH), h = zavSurfaceGetInt(ZAV_SURFACE_PROP_HEIGHT);
	int32_t pitch = zavSurfaceGetInt(ZAV_SURFACE_PROP_PITCH) / 2, x, y;
	uint16_t *p = (uint16_t *)zavSurfacePtr();
	if (!p)
		return;
	for (y = 0; y < h; y++)
		for (x = 0; x < w; x++)
			p[y * pitch + x] = (uint16_t)zavSurfaceConvertRGB(0, 160, 0);
	zavSurfaceShow();
}

int main(void)
{
	static const struct {
		int32_t type;
		const char *text;
	} dialogs[3] = {
		{1, "Cannot open rom://level1.dat"},
		{1, "Cannot open rom://level2.dat"},
		{2, "Out of sprite memory: the level needs more than the device has, so some of it will be missing"},
	};
	int i;
	zavSurfaceSetup(ZAV_PIXEL_RGB565, 0, 0, 0);
	green();
	zavDeviceYield(50);
	for (i = 0; i < 3 && !zavDeviceCheckQuitRequest(); i++) {
		int32_t r;
		printf("error %d: asking", i + 1);
		r = zavDebugErrorShow(dialogs[i].type, dialogs[i].text);
		printf("error %d: %d", i + 1, (int)r);
		green();
	}
	printf("errors: done");
	return 0;
}
