// The sound module's platform part (src/platform/qnx): the output thread and
// its PCM channel (zavSound_platform, zavSoundOutput, zavSoundRoutesPps), and
// the capture channel of recording (zavSoundRecord_platform).
#ifndef ZAV_SOUND_PLATFORM_H
#define ZAV_SOUND_PLATFORM_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
// Sleeps the calling thread (a full command ring waits in steps of 2 ms).
void zavSoundSleepMs_platform(int32_t ms);

// Capture: 48000 Hz, two voices, delivered on a thread of the platform part as
// the left voice of each fragment. Start returns 0 on success, 1 on failure.
typedef void (*zavSoundCaptureSink)(int16_t* samples, int32_t count, int32_t rate);
int32_t zavSoundRecordStartCapture_platform(zavSoundCaptureSink sink);
void zavSoundRecordStopCapture_platform(void);
ZAV_EXTERN_C_END

#endif
