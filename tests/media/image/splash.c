/* Prints when its entry point ran (runtime milliseconds) and whether a quit
 * was requested, then returns without drawing: the frames captured are the
 * splash screen's. Built with SPLASH_BULK, the image carries that many bytes
 * of initialised data, so that reading it takes seconds. */
#include <stdio.h>

#include "zav.h"

#ifdef SPLASH_BULK
const unsigned char splash_bulk[SPLASH_BULK] = {1};
#endif

int main(void)
{
#ifdef SPLASH_BULK
	if (((const volatile unsigned char *)splash_bulk)[0] != 1)
		return 1;
#endif
	printf("splash: started at %lld ms, quit %d\n", (long long)zavTimerGetMs(), (int)zavDeviceCheckQuitRequest());
	return 0;
}
