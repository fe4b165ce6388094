/* What an application sees of exports whose modules are not built yet: the
 * failure value of each result type and the module's "not available" error
 * (5), never success; and, under the call trace, the nine argument words of
 * a texture upload and the text of a file name. The video module is the
 * one not built yet; when it lands, these checks go with its rows in the
 * stand-in list.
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

typedef int32_t (*get_error_fn)(void);

static void not_available(get_error_fn get_error, const char *what)
{
	int32_t code = get_error();
	check(code == ZAV_ERROR_NOT_AVAILABLE, what, code);
	code = get_error();
	check(code == 0, "the code is read once", code);
}

static uint8_t pixels[64 * 32 * 4];

int main(void)
{
	/* The video module is built after the others: its exports are served
	 * by the placeholder. A result code: 1. */
	check(zavVideoPlay("rom://clip.mp4", 1, 0, 0, 0, 0) == ZAV_RESULT_ERROR, "video play fails", 0);
	not_available(zavVideoGetError, "video error after play");
	check(zavVideoPause() == ZAV_RESULT_ERROR, "video pause fails", 0);
	not_available(zavVideoGetError, "video error after pause");
	/* A number whose failure is -1. */
	check(zavVideoGetInt(0) == -1, "video property", zavVideoGetInt(0));
	not_available(zavVideoGetError, "video error after get int");
	/* Another integer: 0. */
	check(zavVideoIsPlaying() == 0, "video not playing", zavVideoIsPlaying());
	not_available(zavVideoGetError, "video error after is playing");
	/* Nothing to return: the error still says why nothing happened. */
	zavVideoStop();
	not_available(zavVideoGetError, "video error after stop");
	/* A built module that finds no track records its own file error. */
	check(zavAudioPlay("rom://tune.mp3", 1) == ZAV_RESULT_ERROR, "audio play of a missing track fails", 0);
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
