/* Device life cycle seen by an application: a timer, then pause and unpause
 * from a scripted minimise and restore, then the exit callback from a
 * scripted close, all delivered inside zavDeviceYieldUntilEvent through the
 * runtime's call thunks; the application then returns. Prints the order it
 * saw them in and the device state. */
#include <stdio.h>
#include <string.h>

#include "zav.h"

static char seen[32];
static int count;

static int note(void *systemData, void *userData)
{
	(void)systemData;
	if (count < (int)sizeof seen - 1)
		seen[count++] = *(const char *)userData;
	return 0;
}

static const char kPause = 'P', kUnpause = 'U', kExit = 'X', kTimer = 'T';

int main(void)
{
	int64_t start;

	if (zavDeviceRegister(0, note, (void *)&kPause) != ZAV_RESULT_SUCCESS ||
	    zavDeviceRegister(1, note, (void *)&kUnpause) != ZAV_RESULT_SUCCESS ||
	    zavDeviceRegister(2, note, (void *)&kExit) != ZAV_RESULT_SUCCESS) {
		printf("lifecycle: FAIL registering");
		return 2;
	}
	if (zavDeviceRegister(0, note, 0) == ZAV_RESULT_SUCCESS || zavDeviceGetError() != 3) {
		printf("lifecycle: FAIL duplicate accepted");
		return 2;
	}
	if (zavTimerSetTimer(20, note, (void *)&kTimer) != ZAV_RESULT_SUCCESS) {
		printf("lifecycle: FAIL timer");
		return 2;
	}
	/* Until the exit callback: the quit flag may be seen a little before it arrives. */
	start = zavTimerGetMs();
	while ((count == 0 || seen[count - 1] != kExit) && zavTimerGetMs() - start < 20000)
		zavDeviceYieldUntilEvent(0);
	seen[count] = 0;
	printf("lifecycle: saw %s, state %d, quit %d\n", seen, (int)zavDeviceGetInt(5),
	       (int)zavDeviceCheckQuitRequest());
	return strcmp(seen, "TPUX") == 0 ? 0 : 3;
}
