/* The sample application: reads its settings from its configuration,
 * writes diagnostic lines, writes a file to ram:// and reads it back, and
 * leaves the configured exit code. */
#include <stdio.h>
#include <string.h>

#include "zav.h"

int main(void)
{
	char greeting[256];
	char back[64];
	int32_t code = 0;
	static const char text[] = "written by hello";
	zavFile *f;
	int32_t n;

	if (zavConfigGetString("Hello", "Greeting", greeting) != ZAV_RESULT_SUCCESS)
		strcpy(greeting, "Hello (no greeting configured)");
	zavDebugOutputString(greeting);
	if (zavConfigGetInt("Hello", "ExitCode", &code) != ZAV_RESULT_SUCCESS)
		code = 0;

	f = zavFileOpen("ram://hello.txt", "wb");
	if (!f) {
		printf("hello: cannot create ram://hello.txt (error %d)", (int)zavFileGetError());
		return 1;
	}
	n = zavFileWrite(text, 1, sizeof text, f);
	zavFileClose(f);
	if (n != (int32_t)sizeof text) {
		printf("hello: short write (%d)", (int)n);
		return 2;
	}

	memset(back, 0, sizeof back);
	f = zavFileOpen("ram://hello.txt", "rb");
	if (!f) {
		printf("hello: cannot reopen ram://hello.txt");
		return 3;
	}
	n = zavFileRead(back, 1, sizeof back, f);
	zavFileClose(f);
	if (n != (int32_t)sizeof text || strcmp(back, text) != 0) {
		printf("hello: read back %d bytes: \"%s\"", (int)n, back);
		return 4;
	}
	printf("hello: file round trip ok (%d bytes)", (int)n);
	printf("hello: exiting with %d", (int)code);
	return (int)code;
}
