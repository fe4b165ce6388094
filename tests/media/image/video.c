/* Fills the surface with one colour and shows it, then plays [Video] File
 * in the rectangle X, Y, W, H ([Video] Buffer=1: from memory), shows the
 * surface every 50 ms for [Video] ShowMs, optionally pauses and resumes, and
 * stops the video at the end unless it stopped by itself. Prints the
 * results, the status and the stop callbacks, and the status and position
 * when the device pauses and unpauses it (a suspend). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zav.h"

static int stops;

static int onStop(void *system, void *user)
{
	(void)system, (void)user;
	stops++;
	printf("video: stop callback %d\n", stops);
	return 0;
}

static int onDevicePause(void *system, void *user)
{
	(void)system, (void)user;
	printf("video: device pause status %d position %d\n", (int)zavVideoGetInt(1), (int)zavVideoGetInt(2));
	return 0;
}

static int onDeviceUnpause(void *system, void *user)
{
	(void)system, (void)user;
	printf("video: device unpause status %d position %d\n", (int)zavVideoGetInt(1), (int)zavVideoGetInt(2));
	return 0;
}

static int32_t setting(const char *key, int32_t fallback)
{
	int32_t v;
	return zavConfigGetInt("Video", key, &v) == 0 ? v : fallback;
}

static void fill(int r, int g, int b)
{
	int32_t w = zavSurfaceGetInt(ZAV_SURFACE_PROP_WIDTH), h = zavSurfaceGetInt(ZAV_SURFACE_PROP_HEIGHT);
	int32_t pitch = zavSurfaceGetInt(ZAV_SURFACE_PROP_PITCH), type = zavSurfaceGetInt(ZAV_SURFACE_PROP_PIXEL_TYPE);
	uint32_t c = zavSurfaceConvertRGB(r, g, b);
	uint8_t *p = (uint8_t *)zavSurfacePtr();
	int x, y, bytes = (type & 0x70) >> 4;
	for (y = 0; y < h; y++)
		for (x = 0; x < w; x++) {
			if (bytes == 2) {
				uint16_t v = (uint16_t)c;
				memcpy(p + y * pitch + x * 2, &v, 2);
			} else {
				memcpy(p + y * pitch + x * 4, &c, 4);
			}
		}
}

static void *readAll(const char *name, int32_t *size)
{
	zavFile *f = zavFileOpen(name, "rb");
	void *data;
	if (!f)
		return NULL;
	*size = (int32_t)zavFileGetSize(f);
	data = malloc((size_t)*size + 1);
	zavFileRead(data, 1, (uint32_t)*size, f);
	zavFileClose(f);
	return data;
}

int main(void)
{
	char file[256] = "";
	int32_t x = setting("X", 0), y = setting("Y", 0), w = setting("W", 0), h = setting("H", 0);
	int32_t showMs = setting("ShowMs", 1000), pauseAt = setting("PauseMs", -1), resumeAt = setting("ResumeMs", -1);
	int64_t start;
	zavResult r;
	zavConfigGetString("Video", "File", file);
	zavVideoRegister(2, onStop, NULL);
	zavDeviceRegister(ZAV_DEVICE_CB_PAUSE, onDevicePause, NULL);
	zavDeviceRegister(ZAV_DEVICE_CB_UNPAUSE, onDeviceUnpause, NULL);
	fill(128, 0, 128);
	zavSurfaceShow();
	if (setting("Buffer", 0)) {
		int32_t size = 0;
		void *data = readAll(file, &size);
		r = zavVideoPlayFromBuffer(data, data ? size : 0, 1, x, y, w, h);
		free(data);
	} else {
		r = zavVideoPlay(file, 1, x, y, w, h);
	}
	printf("video: play %d error %d status %d\n", (int)r, (int)zavVideoGetError(), (int)zavVideoGetInt(1));
	start = zavTimerGetMs();
	while (zavTimerGetMs() - start < showMs) {
		int64_t t = zavTimerGetMs() - start;
		if (pauseAt >= 0 && t >= pauseAt) {
			printf("video: pause %d status %d\n", (int)zavVideoPause(), (int)zavVideoGetInt(1));
			pauseAt = -1;
		}
		if (resumeAt >= 0 && t >= resumeAt) {
			printf("video: resume %d status %d\n", (int)zavVideoResume(), (int)zavVideoGetInt(1));
			resumeAt = -1;
		}
		zavSurfaceShow();
		zavDeviceYield(50);
	}
	printf("video: position %d\n", (int)zavVideoGetInt(2));
	zavVideoStop();
	/* Three posts, so that a capture of every third post sees one. */
	zavSurfaceShow();
	zavSurfaceShow();
	zavSurfaceShow();
	zavDeviceYield(20);
	printf("video: done, %d stop callbacks, status %d\n", stops, (int)zavVideoGetInt(1));
	return 0;
}
