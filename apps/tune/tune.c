/* A short tune on three channels of the mixer: a melody (triangle wave), a
 * bass line (square wave, quieter) and a tick on every beat (a burst of
 * noise). Each note is one period of its wave, played with as many repeats
 * as the note lasts; the main loop starts the notes on time and yields in
 * between. Listen with `zav run apps/tune --audio wav --audio-out tune.wav`
 * (or `--audio alsa`). */
#include <stdio.h>

#include "zav.h"

#define RATE 22050
#define BEAT_MS 250

/* Notes as frequencies in Hz; 0 is a rest. Eight beats to a line. */
static const int melody[] = {523, 587, 659, 523, 659, 698, 784, 0, 784, 698, 659, 587, 523, 587, 523, 0};
static const int bass[] = {131, 0, 131, 0, 175, 0, 196, 0, 196, 0, 175, 0, 131, 0, 131, 0};
#define BEATS ((int)(sizeof melody / sizeof melody[0]))

static int16_t melodyWave[BEATS][RATE / 100];
static int16_t bassWave[BEATS][RATE / 60];
static int16_t tick[800];

/* One period of a triangle wave of the note, amplitude a. */
static int triangle(int16_t *out, int freq, int a)
{
	int n = RATE / freq, i;
	for (i = 0; i < n; i++) {
		int phase = i * 4 * a / n;
		out[i] = (int16_t)(phase < a ? phase : (phase < 3 * a ? 2 * a - phase : phase - 4 * a));
	}
	return n;
}

static int square(int16_t *out, int freq, int a)
{
	int n = RATE / freq, i;
	for (i = 0; i < n; i++)
		out[i] = (int16_t)(i < n / 2 ? a : -a);
	return n;
}

int main(void)
{
	int melodyLen[BEATS], bassLen[BEATS], beat, i;
	uint32_t noise = 12345;
	int64_t start;

	for (i = 0; i < (int)(sizeof tick / sizeof tick[0]); i++) {
		noise = noise * 1103515245u + 12345u;
		tick[i] = (int16_t)((int)((noise >> 16) & 0x3FFF) - 0x2000) * (800 - i) / 800;
	}
	for (beat = 0; beat < BEATS; beat++) {
		melodyLen[beat] = melody[beat] ? triangle(melodyWave[beat], melody[beat], 9000) : 0;
		bassLen[beat] = bass[beat] ? square(bassWave[beat], bass[beat], 3000) : 0;
	}
	for (i = 0; i < 3; i++)
		zavSoundChannelSetInt(i, ZAV_CHANNEL_PROP_RATE, RATE);
	zavSoundChannelSetInt(2, ZAV_CHANNEL_PROP_VOLUME, 160);
	printf("tune: %d beats on 3 channels at %d Hz", BEATS, RATE);

	start = zavTimerGetMs();
	for (beat = 0; beat < BEATS; beat++) {
		int cycles;
		while (zavTimerGetMs() - start < (int64_t)beat * BEAT_MS)
			zavDeviceYield(5);
		if (melodyLen[beat]) {
			cycles = RATE * BEAT_MS / 1000 / melodyLen[beat];
			zavSoundChannelPlay(0, melodyWave[beat], melodyLen[beat], cycles, 0);
		}
		if (bassLen[beat]) {
			cycles = RATE * 2 * BEAT_MS / 1000 / bassLen[beat];
			zavSoundChannelPlay(1, bassWave[beat], bassLen[beat], cycles, 0);
		}
		zavSoundChannelPlay(2, tick, (int32_t)(sizeof tick / sizeof tick[0]), 1, 0);
	}
	while ((zavSoundGetInt(ZAV_SOUND_PROP_USED_CHANNELS) & 0xFFFFFF) != 0)
		zavDeviceYield(10);
	printf("tune: done");
	return 0;
}
