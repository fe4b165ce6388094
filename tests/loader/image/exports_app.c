/* What the call trace shows of an application's calls: the nine argument
 * words of a texture upload, the text of a file name, the results of the
 * media calls.
 * Prints "exports-app: FAIL ..." for each failed check and exits with the
 * number of failures. */
#include <stdio.h>

#define ZAV_GLES_ALL 1
#include "zavGL.h"

static int failures;

static void check(int ok, const char *what, long got)
{
	if (!ok) {
		failures++;
		printf("exports-app: FAIL %s (got %ld)\n", what, got);
	}
}

static uint8_t pixels[64 * 32 * 4];

int main(void)
{
	/* The media calls answer for themselves. */
	check(zavAudioPlay("rom://tune.mp3", 1) == ZAV_RESULT_ERROR, "audio play of a missing track fails", 0);
	check(zavVideoGetInt(0) == 256, "video volume", zavVideoGetInt(0));
	/* A module that exists is untouched by all this. */
	check(zavFileGetError() == 0, "file slot untouched", 0);

	/* Nine argument words: the ninth comes from the stack. Without GL the
	 * call does nothing; with it, it uploads to no texture. */
	printf("exports-app: texture pixels at 0x%x\n", (unsigned)(uintptr_t)pixels);
	glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
	zavFile *f = zavFileOpen("ram://traced \"name\".txt", "wb");
	check(f != NULL, "file opened", 0);
	if (f)
		zavFileClose(f);

	printf("exports-app: done with %d failures\n", failures);
	return failures;
}
