/* Plays the track named by [Track] File with [Track] Repeat, then, as
 * [Track] Steps says (letters): p pause, r resume, v volume 128, q position;
 * each step 300 ms after the previous one. Waits for the stop callback (at
 * most [Track] WaitMs) and prints what it saw. */
#include <stdio.h>
#include <string.h>

#include "zav.h"

static int stops;

static int onStop(void *system, void *user)
{
	(void)system, (void)user;
	stops++;
	printf("track: stop callback %d at status %d\n", stops, (int)zavAudioGetInt(1));
	return 0;
}

static int32_t setting(const char *key, int32_t fallback)
{
	int32_t v;
	return zavConfigGetInt("Track", key, &v) == 0 ? v : fallback;
}

int main(void)
{
	char file[256] = "", steps[256] = "";
	int32_t repeat = setting("Repeat", 1), wait = setting("WaitMs", 15000);
	int64_t start;
	const char *s;
	zavConfigGetString("Track", "File", file);
	zavConfigGetString("Track", "Steps", steps);
	printf("track: file \"%s\" repeat %d\n", file, (int)repeat);
	zavAudioRegister(2, onStop, NULL);
	if (zavAudioPlay(file, repeat) != 0) {
		printf("track: play refused, error %d\n", (int)zavAudioGetError());
		return 0;
	}
	printf("track: playing %d\n", (int)zavAudioIsPlaying());
	for (s = steps; *s; s++) {
		zavDeviceYield(300);
		if (*s == 'p')
			printf("track: pause %d status %d\n", (int)zavAudioPause(), (int)zavAudioGetInt(1));
		else if (*s == 'r')
			printf("track: resume %d status %d\n", (int)zavAudioResume(), (int)zavAudioGetInt(1));
		else if (*s == 'v')
			printf("track: volume %d reads %d\n", (int)zavAudioSetInt(0, 128), (int)zavAudioGetInt(0));
		else if (*s == 'q')
			printf("track: position %d\n", (int)zavAudioGetInt(2));
	}
	start = zavTimerGetMs();
	while (stops == 0 && zavTimerGetMs() - start < wait)
		zavDeviceYield(20);
	printf("track: done, %d stop callbacks, status %d\n", stops, (int)zavAudioGetInt(1));
	return 0;
}
