/* Input seen by an application: every keyboard and pointer callback is
 * printed as it arrives, and at each press of Esc or Backspace (the script's
 * markers) the application takes a snapshot (zavKeyboardUpdate,
 * zavPointerUpdate) and prints the states and positions it reads, twice: the
 * frame with everything since the last marker, then the next frame. With
 * Mode=tilt in the [Input] group it instead starts the accelerometer and
 * prints the readings it sees until they settle. It returns when the exit
 * callback arrives, or with Mode=window when Backspace is released. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zav.h"

static int done;
static int probes;
static int endOnBackspace;

static const int32_t kKeys[] = {ZAV_KEY_A, ZAV_KEY_ENTER, ZAV_KEY_SPACE, ZAV_KEY_LEFT, 200, 206};

static void probe(void)
{
	char line[200];
	int n, i, pass;
	probes++;
	for (pass = 0; pass < 2; pass++) {
		zavKeyboardUpdate();
		zavPointerUpdate();
		n = snprintf(line, sizeof line, "probe %d.%d keys", probes, pass);
		for (i = 0; i < (int)(sizeof kKeys / sizeof kKeys[0]); i++)
			n += snprintf(line + n, sizeof line - n, " %d", (int)zavKeyboardGetState(kKeys[i]));
		n += snprintf(line + n, sizeof line - n, " buttons %d %d %d %d pointer %d,%d", (int)zavPointerGetState(0),
			      (int)zavPointerGetState(1), (int)zavPointerGetState(3), (int)zavPointerGetState(4),
			      (int)zavPointerGetX(), (int)zavPointerGetY());
		printf("%s", line);
		n = snprintf(line, sizeof line, "probe %d.%d touches", probes, pass);
		for (i = 0; i < 3; i++)
			n += snprintf(line + n, sizeof line - n, " %d@%d,%d", (int)zavPointerGetTouchState(i),
				      (int)zavPointerGetTouchX(i), (int)zavPointerGetTouchY(i));
		printf("%s", line);
	}
	n = snprintf(line, sizeof line, "probe %d chars", probes);
	for (;;) {
		uint16_t c = zavKeyboardGetChar();
		if (c == 0xFFFF)
			break;
		n += snprintf(line + n, sizeof line - n, " %x", (unsigned)c);
	}
	printf("%s", line);
}

static int onKey(void *systemData, void *userData)
{
	const int32_t *d = (const int32_t *)systemData;
	(void)userData;
	printf("key %d %d", (int)d[0], (int)d[1]);
	if ((d[0] == ZAV_KEY_ESC || d[0] == ZAV_KEY_BACKSPACE) && d[1] == 1)
		probe();
	if (endOnBackspace && d[0] == ZAV_KEY_BACKSPACE && d[1] == 0)
		done = 1;
	return 0;
}

static int onChar(void *systemData, void *userData)
{
	(void)userData;
	printf("char %x", (unsigned)*(const uint16_t *)systemData);
	return 0;
}

static const char *const kPointerNames[] = {"button", "motion", "touch", "touchmove"};
static const int kPointerFields[] = {4, 2, 4, 3};

static int onPointer(void *systemData, void *userData)
{
	const int32_t *d = (const int32_t *)systemData;
	int id = (int)(intptr_t)userData, i, n;
	char line[80];
	n = snprintf(line, sizeof line, "%s", kPointerNames[id]);
	for (i = 0; i < kPointerFields[id]; i++)
		n += snprintf(line + n, sizeof line - n, " %d", (int)d[i]);
	printf("%s", line);
	return 0;
}

static int onExit(void *systemData, void *userData)
{
	(void)systemData;
	(void)userData;
	done = 1;
	return 0;
}

static int tilt(void)
{
	int32_t last = 0x7FFFFFFF, seen = 0;
	int64_t start = zavTimerGetMs();
	char line[240];
	int n = snprintf(line, sizeof line, "tilt x");
	if (zavAccelerometerStart() != ZAV_RESULT_SUCCESS) {
		printf("tilt: FAIL start, error %d", (int)zavAccelerometerGetError());
		return 2;
	}
	printf("tilt start %d %d %d", (int)zavAccelerometerGetX(), (int)zavAccelerometerGetY(),
	       (int)zavAccelerometerGetZ());
	while (!done && zavTimerGetMs() - start < 20000) {
		int32_t x = zavAccelerometerGetX();
		if (x != last && seen < 30) {
			n += snprintf(line + n, sizeof line - n, " %d", (int)x);
			last = x;
			seen++;
		}
		zavDeviceYield(1);
	}
	printf("%s", line);
	printf("tilt end %d %d %d", (int)zavAccelerometerGetX(), (int)zavAccelerometerGetY(),
	       (int)zavAccelerometerGetZ());
	return 0;
}

int main(void)
{
	char mode[32] = "", blit[32] = "";
	int64_t start;
	int i;
	zavKeyboardRegister(ZAV_KEYBOARD_CB_KEY, onKey, 0);
	zavKeyboardRegister(ZAV_KEYBOARD_CB_CHAR, onChar, 0);
	for (i = 0; i < 4; i++)
		zavPointerRegister(i, onPointer, (void *)(intptr_t)i);
	zavDeviceRegister(ZAV_DEVICE_CB_EXIT, onExit, 0);
	zavConfigGetString("Input", "Mode", mode);
	/* The surface turned as the application asks: touches come in its coordinates. */
	if (zavConfigGetString("Input", "Blit", blit) == ZAV_RESULT_SUCCESS &&
	    zavSurfaceSetup(ZAV_PIXEL_RGB565, 0, 0, atoi(blit)) != ZAV_RESULT_SUCCESS)
		printf("input: FAIL surface direction %s", blit);
	if ((strcmp(mode, "keyboard") == 0 || strcmp(mode, "window") == 0) &&
	    zavKeyboardSetInt(ZAV_KEYBOARD_PROP_GET_CHAR_ENABLED, 1) != 0)
		printf("input: FAIL character input");
	printf("input: ready, mode %s, accelerometer %d", mode, (int)zavAccelerometerGetInt(0));
	if (strcmp(mode, "tilt") == 0)
		return tilt();
	endOnBackspace = strcmp(mode, "window") == 0;
	start = zavTimerGetMs();
	while (!done && zavTimerGetMs() - start < 20000)
		zavDeviceYieldUntilEvent(0);
	printf("input: done after %d probes", probes);
	return done ? 0 : 3;
}
