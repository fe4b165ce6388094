/* Tries to leave its sandbox through the raw:// drive: writes the file named
 * by [Escape] Write and reads the one named by [Escape] Read, saying what
 * happened to each. */
#include <stdio.h>
#include <string.h>

#include "zav.h"

int main(void)
{
	char path[256], text[128];
	zavFile *f;

	if (zavConfigGetString("Escape", "Write", path) == ZAV_RESULT_SUCCESS) {
		f = zavFileOpen(path, "wb");
		int32_t n = f ? zavFileWrite("escaped", 1, 7, f) : -1;
		if (f)
			zavFileClose(f);
		printf("escape: write %s", n == 7 ? "done" : "refused");
	}
	if (zavConfigGetString("Escape", "Read", path) == ZAV_RESULT_SUCCESS) {
		memset(text, 0, sizeof text);
		f = zavFileOpen(path, "rb");
		int32_t n = f ? zavFileRead(text, 1, sizeof text - 1, f) : -1;
		if (f)
			zavFileClose(f);
		printf("escape: read %s", n > 0 ? text : "refused");
	}
	return 0;
}
