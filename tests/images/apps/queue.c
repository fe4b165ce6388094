/* Queues executables after itself, as configured in [Queue] Mode:
 *   self   first run queues itself three times (a fourth push is refused),
 *          later runs only report; every run reads its count from ram://
 *   bad    queues "bad.zav" and exits with [Queue] ExitCode
 *   exit   leaves through zavDeviceExit([Queue] ExitCode) from a nested call */
#include <stdio.h>
#include <string.h>

#include "zav.h"

static int32_t nextRun(void)
{
	int32_t run = 0;
	zavFile *f = zavFileOpen("ram://queue-count", "rb");
	if (f) {
		zavFileRead(&run, 1, sizeof run, f);
		zavFileClose(f);
	}
	++run;
	f = zavFileOpen("ram://queue-count", "wb");
	if (f) {
		zavFileWrite(&run, 1, sizeof run, f);
		zavFileClose(f);
	}
	return run;
}

static void leaveEarly(int32_t code)
{
	printf("queue: leaving with %d", (int)code);
	zavDeviceExit(code);
	printf("queue: still here after zavDeviceExit");
}

int main(void)
{
	char mode[256];
	int32_t code = 0, i, run;

	if (zavConfigGetString("Queue", "Mode", mode) != ZAV_RESULT_SUCCESS)
		strcpy(mode, "self");
	zavConfigGetInt("Queue", "ExitCode", &code);
	run = nextRun();
	printf("queue: run %d", (int)run);
	if (strcmp(mode, "exit") == 0) {
		leaveEarly(code);
	} else if (strcmp(mode, "bad") == 0) {
		printf("queue: push bad.zav %s", zavDeviceExecPushNext("bad.zav", NULL, NULL) == 0 ? "ok" : "refused");
	} else if (run == 1) {
		for (i = 1; i <= 4; ++i)
			printf("queue: push %d %s", (int)i, zavDeviceExecPushNext(NULL, NULL, NULL) == 0 ? "ok" : "refused");
	}
	printf("queue: exit %d", (int)(code + run));
	return code + run;
}
