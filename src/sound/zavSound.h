// The sound API: the application's 24 channels, their properties and
// callbacks, and the module's global properties.
#ifndef ZAV_SOUND_H
#define ZAV_SOUND_H

#include "core/zavTypes.h"

// Lets an application play samples on numbered channels, tune them and hook callbacks into them.
// The error, property and callback numbers overlap, so each enum is valid only with its own group
// of calls. The device layer drives the module's life: zavSoundInit comes first, zavSoundTick then
// passes in the time, and zavSoundTerminate ends it. Outside that span the calls returning
// zavResult give ZAV_FAIL.
ZAV_EXTERN_C_BEGIN

enum { ZAV_SOUND_ERROR_ARGUMENT = 1, ZAV_SOUND_ERROR_NOT_READY = 5 };
enum {
    ZAV_SOUND_PROP_VOLUME = 0,
    ZAV_SOUND_PROP_OUTPUT_FREQ = 1,
    ZAV_SOUND_PROP_DEFAULT_FREQ = 2,
    ZAV_SOUND_PROP_NUM_CHANNELS = 3,
    ZAV_SOUND_PROP_USED_CHANNELS = 4,
    ZAV_SOUND_PROP_AVAILABLE = 5,
    ZAV_SOUND_PROP_VOLUME_DEFAULT = 6,
    ZAV_SOUND_PROP_STEREO_ENABLED = 7,
};
enum {
    ZAV_CHANNEL_PROP_PITCH = 0,
    ZAV_CHANNEL_PROP_RATE = 1,
    ZAV_CHANNEL_PROP_USER_VALUE = 2,
    ZAV_CHANNEL_PROP_VOLUME = 3,
    ZAV_CHANNEL_PROP_STATUS = 4,
    ZAV_CHANNEL_PROP_PAUSED = 5,
};
enum {
    ZAV_CHANNEL_CB_END_SAMPLE = 0,
    ZAV_CHANNEL_CB_GEN_AUDIO = 1,
    ZAV_CHANNEL_CB_STOP = 2,
    ZAV_CHANNEL_CB_GEN_AUDIO_STEREO = 3,
};

// loopFrom is a sample index and must be below numSamples.
zavResult zavSoundChannelPlay(int32_t channel, int16_t* start, int32_t numSamples, int32_t repeat, int32_t loopFrom);
zavResult zavSoundChannelStop(int32_t channel);
zavResult zavSoundChannelPause(int32_t channel);
zavResult zavSoundChannelResume(int32_t channel);
int32_t zavSoundChannelGetInt(int32_t channel, int32_t property);
zavResult zavSoundChannelSetInt(int32_t channel, int32_t property, int32_t value);
zavResult zavSoundChannelRegister(int32_t channel, int32_t type, zavCallback callback, void* userData);
zavResult zavSoundChannelUnRegister(int32_t channel, int32_t type);
int32_t zavSoundGetFreeChannel(void);
// 1 when the command was queued, 0 otherwise.
int32_t zavSoundStopAllChannels(void);
int32_t zavSoundPauseAllChannels(void);
int32_t zavSoundResumeAllChannels(void);
int32_t zavSoundGetInt(int32_t property);
zavResult zavSoundSetInt(int32_t property, int32_t value);
int32_t zavSoundGetError(void);
const char* zavSoundGetErrorString(void);

// Called by the device layer.
int32_t zavSoundInit(void);
void zavSoundTerminate(void);
// now is in milliseconds; ticks less than 20 apart are gathered up.
void zavSoundTick(int64_t now);
void zavSoundSuspend(void);
// Restarts the output only after a zavSoundSuspend that stopped it.
void zavSoundResume(void);
void zavSoundStart(void);
void zavSoundStop(void);

ZAV_EXTERN_C_END

#endif
