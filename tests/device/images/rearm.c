/* A timer that sets itself again from its own callback, under every kind of
 * yield. [Rearm] Mode:
 *   all    for timers of 0 and 1 ms and yields of 0, 10 and 100 ms in turn:
 *          each yield returns, the timer fires during the yields, and under
 *          zavDeviceYield(0) at most once a yield
 *   quit   yields [Rearm] YieldMs with a [Rearm] TimerMs timer until a quit
 *          is requested (by the event script) */
#include <stdio.h>
#include <string.h>

#include "zav.h"

static int32_t rearmMs;
static int32_t fired;

static int32_t onTimer(void *systemData, void *userData)
{
	(void)systemData;
	(void)userData;
	fired++;
	zavTimerSetTimer((uint32_t)rearmMs, onTimer, 0);
	return 0;
}

/* Yields for at least 50 ms of runtime time and at least `least` times. */
static int runOne(int32_t timerMs, int32_t yieldMs, int32_t least)
{
	int64_t start;
	int32_t yields = 0;
	int ok;

	rearmMs = timerMs;
	fired = 0;
	zavTimerSetTimer((uint32_t)timerMs, onTimer, 0);
	start = zavTimerGetMs();
	while (yields < least || zavTimerGetMs() - start < 50) {
		zavDeviceYield(yieldMs);
		yields++;
	}
	zavTimerCancelTimer(onTimer, 0);
	ok = fired > 0 && (yieldMs != 0 || fired <= yields);
	printf("rearm: %s timer %d ms, yield %d ms: %d yields, fired %d\n", ok ? "ok  " : "FAIL", (int)timerMs,
	       (int)yieldMs, (int)yields, (int)fired);
	return ok;
}

int main(void)
{
	static const int32_t kYields[][2] = {{0, 20}, {10, 5}, {100, 2}};
	char mode[256];
	int32_t timerMs = 0, yieldMs = 10, yields = 0;
	int64_t start;
	int failed = 0, t, y;

	if (zavConfigGetString("Rearm", "Mode", mode) != ZAV_RESULT_SUCCESS)
		strcpy(mode, "all");
	zavConfigGetInt("Rearm", "TimerMs", &timerMs);
	zavConfigGetInt("Rearm", "YieldMs", &yieldMs);
	if (strcmp(mode, "quit") != 0) {
		for (t = 0; t <= 1; t++)
			for (y = 0; y < 3; y++)
				failed += !runOne(t, kYields[y][0], kYields[y][1]);
		printf("rearm: %s\n", failed ? "FAILED" : "all passed");
		return failed ? 3 : 0;
	}
	rearmMs = timerMs;
	zavTimerSetTimer((uint32_t)timerMs, onTimer, 0);
	/* The event script's clock starts at the first yield; the limit only
	 * keeps a broken runtime from running on. */
	start = zavTimerGetMs();
	while (!zavDeviceCheckQuitRequest() && zavTimerGetMs() - start < 20000) {
		zavDeviceYield(yieldMs);
		yields++;
	}
	printf("rearm: quit %d after %d yields, timer fired %s\n", (int)zavDeviceCheckQuitRequest(), (int)yields,
	       fired > 0 ? "yes" : "no");
	return zavDeviceCheckQuitRequest() && fired > 0 ? 0 : 3;
}
