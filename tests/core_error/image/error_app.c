/* Error codes as an application sees them through the exported calls: no
 * code is left behind by start-up, a code is read once, the newest code
 * replaces the previous one, and every module's error text is empty.
 * Prints "error-app: FAIL ..." for each failed check
 * and exits with the number of failures. */
#include <stdio.h>
#include <string.h>

#include "zav.h"

static int failures;

static void check(int ok, const char *what, int got)
{
	if (!ok) {
		failures++;
		printf("error-app: FAIL %s (got %d)", what, got);
	}
}

typedef int32_t (*get_fn)(void);
typedef const char *(*text_fn)(void);

#define MODULE(m) { #m, zav##m##GetError, zav##m##GetErrorString }
static const struct {
	const char *name;
	get_fn get;
	text_fn text;
} modules[] = {
	MODULE(Accelerometer), MODULE(Audio), MODULE(Compression), MODULE(Config), MODULE(Crypto),
	MODULE(Debug), MODULE(Device), MODULE(Ext), MODULE(File), MODULE(GL), MODULE(Keyboard),
	MODULE(Memory), MODULE(Pointer), MODULE(SecureStorage), MODULE(Socket), MODULE(Sound),
	MODULE(Surface), MODULE(Timer), MODULE(Vibra), MODULE(Video),
};

int main(void)
{
	unsigned i;
	int32_t r, first;

	/* Start-up failed to open zav.icf, among others: none of that is recorded. */
	for (i = 0; i < sizeof modules / sizeof modules[0]; i++) {
		const char *t = modules[i].text();
		r = modules[i].get();
		if (r != 0)
			printf("error-app: %s has code %d at entry", modules[i].name, (int)r);
		check(r == 0, "no code at entry", r);
		check(t != NULL && t[0] == 0, "empty error text", 0);
	}

	check(zavFileOpen("rom://no-such-file.dat", "rb") == NULL, "missing file not opened", 0);
	first = zavFileGetError();
	check(first != 0, "a failed open leaves a file code", first);
	r = zavFileGetError();
	check(r == 0, "the code is read once", r);
	check(zavDebugGetError() == 0, "another module's slot untouched", 0);

	/* Two failures in a row: only the second code stays. */
	zavFileOpen("rom://no-such-file.dat", "rb");
	zavFileOpen(NULL, "rb");
	r = zavFileGetError();
	check(r == 1, "the newest code replaces the previous one", r);

	printf("error-app: done with %d failures", failures);
	return failures;
}
