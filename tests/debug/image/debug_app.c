/* Drives the debug module through its exported calls: diagnostic lines,
 * error dialogs with and without the error callback, properties. The mode
 * comes from [DebugApp] Mode: 0 the full walk, 1 one dialog under the
 * settings given (SysErrorDontStop, AutoStop). Prints "debug-app: FAIL ..."
 * for each failed check and exits with the number of failures. */
#include <stdio.h>
#include <string.h>

#include "zav.h"

static int failures;
static int calls;
static char seen[128];

static void check(int ok, const char *what, int got)
{
	if (!ok) {
		failures++;
		printf("debug-app: FAIL %s (got %d)", what, got);
	}
}

static int on_error(void *systemData, void *userData)
{
	calls++;
	strncpy(seen, systemData ? (const char *)systemData : "(null)", sizeof seen - 1);
	return (int)(intptr_t)userData;
}

static int full_walk(void)
{
	int32_t r;

	zavDebugOutputString("debug-app: plain line");
	zavDebugOutputString("debug-app: own line feed\n");

	/* The profile answers with Stop; a Continue-only dialog can only continue. */
	r = zavDebugErrorShow(1, "debug-app: two buttons \"quoted\"");
	check(r == 1, "two-button dialog answered Stop", r);
	r = zavDebugErrorShow(0, "debug-app: one button");
	check(r == 0, "one-button dialog answered Continue", r);

	/* An error callback that returns 0 takes the error; one that returns 1 lets it show. */
	check(zavDebugRegister(ZAV_DEBUG_CB_ERROR, on_error, (void *)0) == 0, "register", 0);
	r = zavDebugErrorShow(1, "debug-app: handled by the callback");
	check(r == 0 && calls == 1, "callback returning 0 suppresses the dialog", r);
	check(strcmp(seen, "debug-app: handled by the callback") == 0, "callback sees the text", 0);
	check(zavDebugUnRegister(ZAV_DEBUG_CB_ERROR, on_error) == 0, "unregister", 0);
	check(zavDebugRegister(ZAV_DEBUG_CB_ERROR, on_error, (void *)1) == 0, "register again", 0);
	r = zavDebugErrorShow(1, "debug-app: shown after the callback");
	check(r == 1 && calls == 2, "callback returning 1 lets the dialog show", r);
	zavDebugUnRegister(ZAV_DEBUG_CB_ERROR, on_error);
	check(zavDebugRegister(2, on_error, 0) != 0, "callback id 2 refused", 0);

	/* Properties. */
	/* The surface sets the scale for its 1024-pixel-wide screen: 1024 / 320. */
	check(zavDebugGetInt(4) == 3 && zavDebugGetInt(5) == 18 && zavDebugGetInt(6) == 27, "default font",
	      zavDebugGetInt(4));
	check(zavDebugSetInt(4, 100) == 0, "set scale", 0);
	r = zavDebugGetInt(6);
	check(r == 360, "scale 40 line height", r);
	zavDebugSetInt(4, 0);
	r = zavDebugGetInt(4);
	check(r == 1, "scale 0 gives 1", r);
	zavDebugGetError();
	r = zavDebugGetInt(7);
	check(r == -1, "unknown property", r);
	r = zavDebugGetError();
	check(r == 1, "unknown property records error 1", r);
	r = zavDebugGetError();
	check(r == 0, "second GetError is 0", r);
	r = zavDebugSetInt(3, 1);
	check(r == 1 && zavDebugGetError() == 1, "property 3 cannot be set", r);
	check(zavDebugGetErrorString() && zavDebugGetErrorString()[0] == 0, "empty error text", 0);
	check(zavDebugAssertShow(1, "debug-app: assert") == 0, "assert shows nothing", 0);
	check(zavDebugIsDebuggerPresent() == 0, "no debugger", 0);

	/* No surface has been set up: on-screen text draws nothing and says nothing. */
	zavDebugPrint(0, 0, "debug-app: drawn text", 0);
	return failures;
}

int main(void)
{
	int32_t mode = 0;
	int32_t r;

	zavConfigGetInt("DebugApp", "Mode", &mode);
	if (mode == 0) {
		r = full_walk();
		printf("debug-app: done with %d failures", (int)r);
		return r;
	}
	printf("debug-app: before the dialog");
	r = zavDebugErrorShow(1, "debug-app: the only dialog");
	printf("debug-app: after the dialog %d", (int)r);
	r = zavDebugErrorShow(1, "debug-app: a second dialog");
	printf("debug-app: after the second dialog %d", (int)r);
	return 3;
}
