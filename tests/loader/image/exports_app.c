/* What an application sees of exports whose modules are not built yet: the
 * failure value of each result type and the module's "not available" error
 * (5), never success; and, under the call trace, the nine argument words of
 * a texture upload and the text of a file name.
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

int main(void)
{
	/* A result code: 1. */
	check(zavSurfaceShow() == ZAV_RESULT_ERROR, "surface show fails", 0);
	not_available(zavSurfaceGetError, "surface error after show");
	check(zavSoundChannelPlay(0, NULL, 0, 0, 0) == ZAV_RESULT_ERROR, "channel play fails", 0);
	not_available(zavSoundGetError, "sound error after play");
	/* A pointer: null. */
	check(zavSurfacePtr() == NULL, "no surface pixels", 0);
	not_available(zavSurfaceGetError, "surface error after ptr");
	check(zavSocketCreate(0, 0) == NULL, "no socket", 0);
	not_available(zavSocketGetError, "socket error after create");
	/* A number whose failure is -1, in each result size. */
	check(zavSoundGetFreeChannel() == -1, "no free channel", zavSoundGetFreeChannel());
	check(zavSurfaceGetInt(0) == -1, "surface property", zavSurfaceGetInt(0));
	check(zavKeyboardGetChar() == 0xFFFF, "no character", zavKeyboardGetChar());
	not_available(zavKeyboardGetError, "keyboard error after get char");
	/* Nothing to return: the error still says why nothing happened. */
	zavAudioStop();
	not_available(zavAudioGetError, "audio error after stop");
	/* A module that exists is untouched by all this. */
	check(zavFileGetError() == 0, "file slot untouched", 0);

	/* Nine argument words: the ninth comes from the stack. GL is not
	 * available, so the call does nothing and answers 0. */
	glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 64, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, (const void *)0x12345678);
	zavFile *f = zavFileOpen("ram://traced \"name\".txt", "wb");
	check(f != NULL, "file opened", 0);
	if (f)
		zavFileClose(f);

	printf("exports-app: done with %d failures\n", failures);
	return failures;
}
