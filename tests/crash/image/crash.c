/* Faults on purpose, in the way [Crash] Kind of its configuration names:
 * "null" writes through a null pointer, "recurse" recurses without end,
 * "undefined" executes an undefined instruction, "runtime" hands the runtime
 * a bad buffer, "divide" divides by zero through the runtime's helper,
 * "wait" yields until asked to quit (and says so in its exit callback),
 * "none" returns 5. */
#include <stdio.h>
#include <string.h>

#include "zav.h"

static volatile int g_sink;
static volatile int g_exitSeen;

static int onExit(void *systemData, void *userData)
{
	(void)systemData;
	(void)userData;
	printf("crash: exit callback");
	g_exitSeen = 1;
	return 0;
}

static int recurse(int depth)
{
	volatile char pad[256];
	pad[0] = (char)depth;
	return recurse(depth + 1) + pad[0];
}

int main(void)
{
	char kind[64];

	if (zavConfigGetString("Crash", "Kind", kind) != ZAV_RESULT_SUCCESS)
		strcpy(kind, "none");
	printf("crash: %s", kind);
	if (strcmp(kind, "null") == 0) {
		*(volatile int *)0 = 42;
	} else if (strcmp(kind, "recurse") == 0) {
		g_sink = recurse(0);
	} else if (strcmp(kind, "undefined") == 0) {
#if defined(__thumb__)
		__asm__ volatile(".inst.n 0xde00");
#else
		__asm__ volatile(".inst 0xe7f000f0");
#endif
	} else if (strcmp(kind, "wait") == 0) {
		zavDeviceRegister(ZAV_DEVICE_CB_EXIT, onExit, 0);
		printf("crash: waiting");
		while (!zavDeviceCheckQuitRequest())
			zavDeviceYield(10);
		/* The quit flag is set before the exit callback is queued, so
		 * the flag may be seen first: yield until the callback came
		 * (2 s at most). */
		for (int i = 0; i < 200 && !g_exitSeen; i++)
			zavDeviceYield(10);
		printf("crash: quitting");
		return 3;
	} else if (strcmp(kind, "runtime") == 0) {
		static const char bytes[600] = "some bytes to read back";
		zavFile *f = zavFileOpen("ram://crash.bin", "wb");
		zavFileWrite(bytes, 1, sizeof bytes, f);
		zavFileClose(f);
		f = zavFileOpen("ram://crash.bin", "rb");
		printf("crash: reading into a bad buffer (%d)", f ? 1 : 0);
		zavFileRead((void *)16, 1, sizeof bytes, f);
	}
	printf("crash: still running");
	return 5;
}
