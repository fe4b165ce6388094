/* Device life cycle seen by an application: a timer, then pause and unpause
 * from a scripted minimise and restore, then the exit callback from a
 * scripted close, all delivered inside zavDeviceYieldUntilEvent through the
 * runtime's call thunks; the application then returns. Prints the device
 * callbacks in the order it saw them, how often the timer fired, the device
 * state, and whether the exit came in the same yield as the unpause (it must
 * when the close is what ends the pause). */
#include <stdio.h>
#include <string.h>

#include "zav.h"

static char seen[32];
static int count;
static int timerFired;

static int note(void *systemData, void *userData)
{
	(void)systemData;
	if (count < (int)sizeof seen - 1)
		seen[count++] = *(const char *)userData;
	return 0;
}

static int tick(void *systemData, void *userData)
{
	(void)systemData;
	(void)userData;
	timerFired++;
	return 0;
}

static const char kPause = 'P', kUnpause = 'U', kExit = 'X';

int main(void)
{
	int64_t start;
	int exitWithUnpause = 0;

	if (zavDeviceRegister(0, note, (void *)&kPause) != ZAV_RESULT_SUCCESS ||
	    zavDeviceRegister(1, note, (void *)&kUnpause) != ZAV_RESULT_SUCCESS ||
	    zavDeviceRegister(2, note, (void *)&kExit) != ZAV_RESULT_SUCCESS) {
		printf("lifecycle: FAIL registering\n");
		return 2;
	}
	if (zavDeviceRegister(0, note, 0) == ZAV_RESULT_SUCCESS || zavDeviceGetError() != 3) {
		printf("lifecycle: FAIL duplicate accepted\n");
		return 2;
	}
	if (zavTimerSetTimer(20, tick, 0) != ZAV_RESULT_SUCCESS) {
		printf("lifecycle: FAIL timer\n");
		return 2;
	}
	/* Until the exit callback (the quit flag alone may be seen before it
	 * arrives when the application was running). The event script's clock
	 * starts at this first yield. */
	start = zavTimerGetMs();
	while ((count == 0 || seen[count - 1] != kExit) && zavTimerGetMs() - start < 20000) {
		int before = count;
		zavDeviceYieldUntilEvent(0);
		if (count > before && memchr(seen + before, kUnpause, (size_t)(count - before)) &&
		    memchr(seen + before, kExit, (size_t)(count - before)))
			exitWithUnpause = 1;
	}
	seen[count] = 0;
	printf("lifecycle: saw %s, timer %d, state %d, quit %d, exit with unpause %d\n", seen, timerFired,
	       (int)zavDeviceGetInt(5), (int)zavDeviceCheckQuitRequest(), exitWithUnpause);
	return strcmp(seen, "PUX") == 0 && timerFired == 1 ? 0 : 3;
}
