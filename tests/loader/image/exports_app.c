/* What an application sees of exports whose modules are not built yet: the
 * failure value of each result type and the module's "not available" error
 * (5), never success; and, under the call trace, the nine argument words of
 * a texture upload and the text of a file name. The media modules (audio,
 * video) are the ones not built in this wave; when they land, these checks
 * go with their rows in the stand-in list.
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
	/* The media modules are built after this wave's others: their exports
	 * are served by the placeholder. A result code: 1. */
	check(zavAudioPlay("rom://tune.mp3", 1) == ZAV_RESULT_ERROR, "audio play fails", 0);
	not_available(zavAudioGetError, "audio error after play");
	check(zavVideoPause() == ZAV_RESULT_ERROR, "video pause fails", 0);
	not_available(zavVideoGetError, "video error after pause");
	/* A number whose failure is -1. */
	check(zavAudioGetInt(0) == -1, "audio property", zavAudioGetInt(0));
	not_available(zavAudioGetError, "audio error after get int");
	/* Another integer: 0. */
	check(zavVideoIsPlaying() == 0, "video not playing", zavVideoIsPlaying());
	not_available(zavVideoGetError, "video error after is playing");
	/* Nothing to return: the error still says why nothing happened. */
	zavAudioStop();
	not_available(zavAudioGetError, "audio error after stop");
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
