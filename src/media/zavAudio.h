// Compressed audio: one track at a time (MP3, AAC, WAV and the like) from a
// file, an http(s) URL or memory, through the media renderer.
#ifndef ZAV_AUDIO_H
#define ZAV_AUDIO_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

enum {
    ZAV_AUDIO_ERROR_ARGUMENT = 1,
    ZAV_AUDIO_ERROR_NOT_READY = 5,
    ZAV_AUDIO_ERROR_FILE = 6,
    ZAV_AUDIO_ERROR_UNSUPPORTED_FORMAT = 1000,
    ZAV_AUDIO_ERROR_WRONG_STATE = 1001,
};
enum { ZAV_AUDIO_STOPPED = 0, ZAV_AUDIO_PLAYING = 1, ZAV_AUDIO_PAUSED = 2 };
enum {
    ZAV_AUDIO_CODEC_MIDI = 1,
    ZAV_AUDIO_CODEC_MP3 = 2,
    ZAV_AUDIO_CODEC_AAC = 3,
    ZAV_AUDIO_CODEC_AACPLUS = 4,
    ZAV_AUDIO_CODEC_QCP = 5,
    ZAV_AUDIO_CODEC_PCM = 6,
    ZAV_AUDIO_CODEC_SPF = 7,
    ZAV_AUDIO_CODEC_AMR = 8,
};
enum {
    ZAV_AUDIO_PROP_VOLUME = 0,
    ZAV_AUDIO_PROP_STATUS = 1,
    ZAV_AUDIO_PROP_POSITION = 2,
    ZAV_AUDIO_PROP_VOLUME_DEFAULT = 3,
    ZAV_AUDIO_PROP_CHANNEL = 4,
    ZAV_AUDIO_PROP_NUM_CHANNELS = 5,
    ZAV_AUDIO_PROP_AVAILABLE = 6,
};
enum { ZAV_AUDIO_CB_STOP = 2, ZAV_AUDIO_CALLBACK_COUNT = 3 };
enum { ZAV_AUDIO_MAX_CHANNELS = 256 };

typedef struct zavAudioGlobals {
    int32_t scaledVolume[ZAV_AUDIO_MAX_CHANNELS];
    int32_t volume[ZAV_AUDIO_MAX_CHANNELS];
    int32_t volumeDefault;
    int32_t volScale;
    int32_t numChannels;
    int32_t channel;
    int32_t status;
    uint8_t suspendedWhilePlaying;
    uint8_t initialised;
    char trackPath[256];
    int32_t lastVolume;
    int32_t repeatsLeft;
} zavAudioGlobals;
extern zavAudioGlobals* g_zavAudioGlobals;

zavResult zavAudioPlay(const char* file, int32_t repeatCount);
zavResult zavAudioPlayFromBuffer(const void* data, uint32_t length, int32_t repeatCount);
void zavAudioStop(void);
zavResult zavAudioPause(void);
zavResult zavAudioResume(void);
zavBool zavAudioIsPlaying(void);
int32_t zavAudioGetInt(int32_t property);
zavResult zavAudioSetInt(int32_t property, int32_t value);
zavBool zavAudioIsCodecSupported(int32_t codec);
int32_t zavAudioGetError(void);
const char* zavAudioGetErrorString(void);
zavResult zavAudioRegister(uint32_t id, zavCallback function, void* userData);
zavResult zavAudioUnRegister(uint32_t id, zavCallback function);

// Called by the device layer.
zavResult zavAudioInit(void);
void zavAudioTerminate(void);
void zavAudioTick(int64_t now);
void zavAudioSuspend(void);
void zavAudioDoResume(void);
// Raises the stop event (at once while the thread's audio-stop mark is set).
void zavAudioDidStop(void);

// The codec of a track from its first bytes; only the count bytes given are
// looked at (a shorter file is never judged by bytes it does not have).
int32_t zavAudioDetectCodec(const uint8_t* bytes, uint32_t count);

// The platform layer (zavAudio_platform).
zavResult zavAudioInit_platform(void);
void zavAudioTerminate_platform(void);
zavResult zavAudioPlay_platform(const char* systemPath, int32_t repeatCount);
void zavAudioStop_platform(void);
zavResult zavAudioPause_platform(void);
zavResult zavAudioResume_platform(void);
int32_t zavAudioGetPosition_platform(void);
void zavAudioSendVolume_platform(void);
void zavAudioTick_platform(void);
int32_t zavAudioGetStatus_platform(void);

ZAV_EXTERN_C_END

#endif
