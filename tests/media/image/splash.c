/* Prints when its entry point ran (runtime milliseconds) and whether a quit
 * was requested, then returns without drawing: the frames captured are the
 * splash screen's. Built with SPLASH_BULK, the image carries that many bytes
 * of initialised data, so that reading it takes seconds. Started after a quit
 * was requested, it registers its exit callback and yields once, saying
 * whether the callback came. */
#include <stdio.h>

#include "zav.h"

#ifdef SPLASH_BULK
const unsigned char splash_bulk[SPLASH_BULK] = {1};
#endif

static int onExit(void *system, void *user)
{
	(void)system, (void)user;
	printf("splash: exit callback\n");
	return 0;
}

int main(void)
{
#ifdef SPLASH_BULK
	if (((const volatile unsigned char *)splash_bulk)[0] != 1)
		return 1;
#endif
	printf("splash: started at %lld ms, quit %d\n", (long long)zavTimerGetMs(), (int)zavDeviceCheckQuitRequest());
	if (zavDeviceCheckQuitRequest()) {
		zavDeviceRegister(ZAV_DEVICE_CB_EXIT, onExit, 0);
		zavDeviceYield(20);
		printf("splash: leaving\n");
	}
	return 0;
}
