/* Prints when its entry point ran (runtime milliseconds) and whether a quit
 * was requested, then returns without drawing: the frames captured are the
 * splash screen's. */
#include <stdio.h>

#include "zav.h"

int main(void)
{
	printf("splash: started at %lld ms, quit %d\n", (long long)zavTimerGetMs(), (int)zavDeviceCheckQuitRequest());
	return 0;
}
