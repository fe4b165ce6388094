/* A minimal application: reads a greeting from its configuration,
 * yields a few times (quitting early when asked to) and ends. */
#include <stdio.h>

#include "zav.h"

int main(void)
{
	char greeting[128];

	if (zavConfigGetString("Minimal", "Greeting", greeting) != ZAV_RESULT_SUCCESS)
		snprintf(greeting, sizeof greeting, "hello");
	printf("minimal: %s", greeting);
	for (int i = 0; i < 3 && !zavDeviceCheckQuitRequest(); i++)
		zavDeviceYield(10); /* callbacks and events are served in here */
	printf("minimal: done");
	return 0;
}
