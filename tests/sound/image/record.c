/* Records the microphone (a WAV file the test hands the runtime) at 8000,
 * 22050 and 44100 Hz, twice at each rate, and leaves what the callback
 * received in ram://rec-<rate>-<n>.raw (16-bit little-endian) for the test to
 * compare with its model. */
#include <stdio.h>
#include <string.h>

#include "zav.h"

typedef const char *(*GetErrorStringFn)(void);
typedef int32_t (*GetErrorFn)(void);
typedef int32_t (*GetIntFn)(int32_t);
typedef int32_t (*SetIntFn)(int32_t, int32_t);
typedef int32_t (*StartFn)(int32_t (*)(void *, void *), void *);
typedef int32_t (*StopFn)(void);

static struct {
	GetErrorStringFn getErrorString;
	GetErrorFn getError;
	GetIntFn getInt;
	SetIntFn setInt;
	StartFn start;
	StopFn stop;
} rec;

#define CAPACITY 40000
static int16_t received[CAPACITY];
static volatile int32_t count, calls;

typedef struct {
	int16_t *samples;
	int32_t numSamples;
	int32_t reserved;
} RecordInfo;

static int32_t gotSamples(void *record, void *user)
{
	RecordInfo *info = (RecordInfo *)record;
	int32_t n = info->numSamples, i;
	(void)user;
	for (i = 0; i < n && count < CAPACITY; i++)
		received[count++] = info->samples[i];
	calls++;
	return 0;
}

static int save(int rate, int n)
{
	char name[64];
	zavFile *f;
	int32_t written;
	sprintf(name, "ram://rec-%d-%d.raw", rate, n);
	f = zavFileOpen(name, "wb");
	if (!f)
		return 1;
	written = zavFileWrite(received, 2, count, f);
	zavFileClose(f);
	return written == count ? 0 : 1;
}

int main(void)
{
	static const int rates[] = {8000, 22050, 44100};
	int r, n;
	if (zavExtGet("zavSoundRecord", &rec, sizeof rec) != ZAV_RESULT_SUCCESS) {
		printf("record: FAIL no zavSoundRecord extension");
		return 1;
	}
	if (rec.setInt(3, 0) != 1 || rec.getError() != 1) {
		printf("record: FAIL a rate of 0 was taken");
		return 1;
	}
	for (r = 0; r < 3; r++)
		for (n = 1; n <= 2; n++) {
			int waited = 0;
			/* a quarter of a second of samples, but less than the buffer holds */
			int32_t want = rates[r] / 4;
			if (rec.setInt(3, rates[r]) != 0) {
				printf("record: FAIL rate %d refused", rates[r]);
				return 1;
			}
			count = 0;
			calls = 0;
			if (rec.start(gotSamples, 0) != 0) {
				printf("record: FAIL cannot start");
				return 1;
			}
			while (count < want && waited < 10000) {
				zavDeviceYield(10);
				waited += 10;
			}
			rec.stop();
			if (count < want) {
				printf("record: FAIL %d Hz: only %d samples", rates[r], (int)count);
				return 1;
			}
			if (save(rates[r], n) != 0) {
				printf("record: FAIL cannot save");
				return 1;
			}
			printf("record: %d Hz take %d: %d samples", rates[r], n, (int)count);
		}
	printf("record: done");
	return 0;
}
