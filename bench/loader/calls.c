/* A call-heavy application for the trace benchmark: 20000 runtime calls
 * (a timer read, then a device property in turn), timed by the runtime's
 * own clock, then one result line. */
#include <stdio.h>

#include "zav.h"

int main(void)
{
	const int calls = 20000;
	int64_t start, end;
	int32_t sum = 0;
	int i;

	start = zavTimerGetMs();
	for (i = 0; i < calls / 2; i++) {
		sum += (int32_t)zavTimerGetMs();
		sum += zavDeviceGetInt(0);
	}
	end = zavTimerGetMs();
	printf("calls: %d in %d ms (%d)", calls, (int)(end - start), (int)(sum & 1));
	return 0;
}
