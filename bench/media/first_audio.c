/* A track through the runtime's audio API, as first_audio.py asks
 * ([Bench] Mode and File):
 *   latency  the time from zavAudioPlay to the first sound written (the
 *            track's position leaves 0), twice: the first play loads and
 *            starts the renderer, the second finds it running;
 *   play     the track to its end (stop callback), waiting in
 *            zavDeviceYieldUntilEvent;
 *   none     returns at once (the CPU baseline). */
#include <stdio.h>
#include <string.h>

#include "zav.h"

static volatile int stopped;

static int onStop(void *system, void *user)
{
	(void)system, (void)user;
	stopped = 1;
	return 0;
}

/* Milliseconds from the play call to the first sound, -1 if none came;
 * *call: how long the play call itself took. */
static int firstAudio(const char *file, int *call)
{
	int64_t start = zavTimerGetMs();
	if (zavAudioPlay(file, 1) != 0) {
		printf("media: play refused, error %d\n", (int)zavAudioGetError());
		return -1;
	}
	*call = (int)(zavTimerGetMs() - start);
	while (zavAudioGetInt(2) <= 0) {
		if (zavTimerGetMs() - start > 20000 || !zavAudioIsPlaying())
			return -1;
		zavDeviceYield(1);
	}
	return (int)(zavTimerGetMs() - start);
}

int main(void)
{
	char mode[32] = "none", file[256] = "";
	zavConfigGetString("Bench", "Mode", mode);
	zavConfigGetString("Bench", "File", file);
	if (strcmp(mode, "play") == 0) {
		zavAudioRegister(2, onStop, NULL);
		if (zavAudioPlay(file, 1) != 0) {
			printf("media: play refused, error %d\n", (int)zavAudioGetError());
			return 1;
		}
		while (!stopped)
			zavDeviceYieldUntilEvent(0);
		printf("media: played to the end\n");
	} else if (strcmp(mode, "latency") == 0) {
		int call = -1, callAgain = -1, first = firstAudio(file, &call), again;
		zavAudioStop();
		again = firstAudio(file, &callAgain);
		zavAudioStop();
		printf("media: first audio %d ms, again %d ms (play calls %d, %d ms)\n", first, again, call, callAgain);
		return first < 0 || again < 0;
	}
	return 0;
}
