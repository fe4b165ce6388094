/* Plays the same scenario as the mixer model in cases.py: sounds at four
 * rates with repeats, a volume change, an end-of-sample callback handing over
 * new data and generate-audio callbacks (a stereo one when the output is
 * stereo), all queued while the output is stopped so that they start in the
 * same block; then waits until every channel has ended. */
#include <stdio.h>

#include "zav.h"

static int16_t buf1[6000], buf2[4000], buf3[2500], buf4[1500];

static void make(int16_t *b, int n, int step, int seed, int amp)
{
	int i;
	for (i = 0; i < n; i++)
		b[i] = (int16_t)(((((i * step + seed * 977) % 65536) - 32768) * amp) >> 8);
}

static int sat(int v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : v); }

static int genMade[24], stereoMade[24];

static int32_t generate(zavSoundGenAudioInfo *info, int total, int *made, int width)
{
	int n = total - *made, k, w;
	if (n > info->numSamples)
		n = info->numSamples;
	for (k = 0; k < n; k++)
		for (w = 0; w < width; w++) {
			int v = ((*made + k) * 37 + info->channel * 1000) % 2000 - 1000 + (width == 2 ? w * 100 : 0);
			int16_t *t = info->target + k * width + w;
			*t = (int16_t)(info->mix ? sat(*t + v) : v);
		}
	*made += n;
	if (*made >= total) {
		info->endSample = 1;
		*made = 0;
	}
	return n;
}

static int monoGen(void *record, void *user)
{
	(void)user;
	return generate((zavSoundGenAudioInfo *)record, 3000, &genMade[((zavSoundGenAudioInfo *)record)->channel], 1);
}

static int stereoGen(void *record, void *user)
{
	(void)user;
	return generate((zavSoundGenAudioInfo *)record, 2000, &stereoMade[((zavSoundGenAudioInfo *)record)->channel], 2);
}

static int handedOver;

static int endOfSample(void *record, void *user)
{
	zavSoundEndOfSampleInfo *info = (zavSoundEndOfSampleInfo *)record;
	(void)user;
	if (handedOver)
		return 0;
	handedOver = 1;
	info->newData = buf2;
	info->newNumSamples = 4000;
	return 1;
}

int main(void)
{
	int waited = 0;
	int stereo = zavSoundGetInt(ZAV_SOUND_PROP_STEREO_ENABLED);

	make(buf1, 6000, 321, 5, 200);
	make(buf2, 4000, 777, 2, 150);
	make(buf3, 2500, 1234, 3, 256);
	make(buf4, 1500, 4321, 4, 180);
	printf("play: output %d Hz, %s", (int)zavSoundGetInt(ZAV_SOUND_PROP_OUTPUT_FREQ), stereo ? "stereo" : "mono");

	zavSoundSetInt(ZAV_SOUND_PROP_VOLUME, 0);
	zavSoundChannelSetInt(1, ZAV_CHANNEL_PROP_RATE, 22050);
	zavSoundChannelSetInt(2, ZAV_CHANNEL_PROP_RATE, 48000);
	zavSoundChannelSetInt(2, ZAV_CHANNEL_PROP_VOLUME, 128);
	zavSoundChannelSetInt(3, ZAV_CHANNEL_PROP_RATE, 44100);
	zavSoundChannelRegister(3, ZAV_CHANNEL_CB_END_SAMPLE, endOfSample, 0);
	zavSoundChannelRegister(4, ZAV_CHANNEL_CB_GEN_AUDIO, monoGen, 0);
	if (stereo)
		zavSoundChannelRegister(5, ZAV_CHANNEL_CB_GEN_AUDIO_STEREO, stereoGen, 0);
	zavSoundChannelPlay(0, buf1, 6000, 2, 0);
	zavSoundChannelPlay(1, buf2, 4000, 1, 0);
	zavSoundChannelPlay(2, buf3, 2500, 1, 0);
	zavSoundChannelPlay(3, buf4, 1500, 1, 0);
	zavSoundChannelPlay(4, buf3, 2500, 1, 0);
	if (stereo)
		zavSoundChannelPlay(5, buf3, 2500, 1, 0);
	zavSoundSetInt(ZAV_SOUND_PROP_VOLUME, 256);

	while ((zavSoundGetInt(ZAV_SOUND_PROP_USED_CHANNELS) & 0xFFFFFF) != 0) {
		if (waited > 10000) {
			printf("play: FAIL channels still playing: %x", (unsigned)zavSoundGetInt(ZAV_SOUND_PROP_USED_CHANNELS));
			return 1;
		}
		zavDeviceYield(10);
		waited += 10;
	}
	printf("play: done");
	return 0;
}
