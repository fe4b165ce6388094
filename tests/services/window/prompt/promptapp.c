/* Asks for text through "zavOSReadString" over a green frame, once per
 * [Prompt] Asks (default 2), and prints each answer: "prompt N: [text]" or
 * "prompt N: cancelled". The answer's bytes are printed in hex too, so a
 * character cut in half by an editing key shows. */
#include <stdio.h>
#include <string.h>

#include "zav.h"

typedef struct {
	const char *(*read)(const char *prompt);
	const char *(*readWithDefault)(const char *prompt, const char *defaultText);
} ReadTable;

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
	ReadTable r[2];
	int32_t asks = 2, i;
	char hex[3 * 64 + 1];
	zavConfigGetInt("Prompt", "Asks", &asks);
	zavSurfaceSetup(ZAV_PIXEL_RGB565, 0, 0, 0);
	green();
	zavDeviceYield(50);
	if (zavExtGet("zavOSReadString", r, sizeof r) != 0) {
		printf("prompt: FAIL zavOSReadString not found");
		return 1;
	}
	for (i = 1; i <= asks && !zavDeviceCheckQuitRequest(); i++) {
		const char *answer;
		size_t k, n;
		printf("prompt %d: asking", (int)i);
		/* The first default ends in a two-byte character (o with diaeresis). */
		answer = r[1].readWithDefault("Your name, please:", i == 1 ? "J\xc3\xb6" : "");
		if (!answer) {
			printf("prompt %d: cancelled", (int)i);
			continue;
		}
		n = strlen(answer);
		for (k = 0; k < n && k < 64; k++)
			snprintf(hex + 3 * k, 4, "%02x ", (unsigned)(unsigned char)answer[k]);
		hex[3 * k] = 0;
		printf("prompt %d: [%s] %s", (int)i, answer, hex);
		green();
	}
	printf("prompt: done");
	return 0;
}
