// The PCM audio service: playback and capture streams of signed 16-bit
// interleaved samples, opened by device name or as the preferred device,
// written and read in blocks at real-time pace. Behind it one backend runs,
// chosen by ZAV_AUDIO_BACKEND: "null" (consumes blocks, the default), "wav"
// (writes ZAV_AUDIO_WAV, default "zav-audio.wav") or "alsa" (a real device,
// ZAV_ALSA_DEVICE or the default one). Capture reads ZAV_AUDIO_INPUT (a WAV
// file, looped) when it is set, the ALSA device with the alsa backend, and
// silence otherwise.
#ifndef ZAV_SERVICES_PCM_H
#define ZAV_SERVICES_PCM_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

typedef struct zavPcm zavPcm;

enum { ZAV_PCM_CHANNEL_PLAYBACK = 0, ZAV_PCM_CHANNEL_CAPTURE = 1 };
enum { ZAV_PCM_FORMAT_S16_LE = 4 };
enum { ZAV_PCM_STATE_OPEN = 0, ZAV_PCM_STATE_READY = 1, ZAV_PCM_STATE_PREPARED = 2, ZAV_PCM_STATE_RUNNING = 3,
       ZAV_PCM_STATE_UNDERRUN = 4, ZAV_PCM_STATE_ERROR = 5 };
// The largest fragment a stream offers, in bytes.
enum { ZAV_PCM_MAX_FRAGMENT = 4096 };

typedef struct zavPcmChannelInfo {
    int32_t channel;
    int32_t maxFragmentSize;
    int32_t minRate, maxRate;
    int32_t minVoices, maxVoices;
} zavPcmChannelInfo;

typedef struct zavPcmChannelParams {
    int32_t channel;
    int32_t mode;  // 1: block mode
    int32_t interleave;
    int32_t format;  // ZAV_PCM_FORMAT_S16_LE
    int32_t rate;
    int32_t voices;
    int32_t startMode, stopMode;
    int32_t fragmentSize;
    int32_t fragmentsMin, fragmentsMax;
    char subchannelName[64];
} zavPcmChannelParams;

typedef struct zavPcmChannelSetup {
    int32_t channel;
    int32_t rate;  // what the device accepted
    int32_t voices;
    int32_t format;
    int32_t fragmentSize;
    void* mixerGroup;  // not filled
} zavPcmChannelSetup;

typedef struct zavPcmChannelStatus {
    int32_t channel;
    int32_t state;  // ZAV_PCM_STATE_*
} zavPcmChannelStatus;

// 0 on success, a negative error number otherwise.
int32_t zavPcmOpenPreferred(zavPcm** handle, int32_t channel);
int32_t zavPcmOpenName(zavPcm** handle, const char* name, int32_t channel);
int32_t zavPcmClose(zavPcm* handle);
int32_t zavPcmChannelInfoGet(zavPcm* handle, zavPcmChannelInfo* info);
int32_t zavPcmChannelParamsSet(zavPcm* handle, const zavPcmChannelParams* params);
int32_t zavPcmPrepare(zavPcm* handle, int32_t channel);
int32_t zavPcmChannelSetupGet(zavPcm* handle, zavPcmChannelSetup* setup);
int32_t zavPcmChannelStatusGet(zavPcm* handle, zavPcmChannelStatus* status);
// Bytes accepted (whole frames), or a negative error number. The call returns
// when the block is due by the clock, so a writer never runs ahead of real time.
int32_t zavPcmWrite(zavPcm* handle, const void* data, int32_t bytes);
// Bytes read (whole frames) once they have been "recorded" by the clock, or a
// negative error number (-EAGAIN: try again).
int32_t zavPcmRead(zavPcm* handle, void* data, int32_t bytes);
// The device name the stream was opened for ("" for the preferred one).
const char* zavPcmName(const zavPcm* handle);

// The backend chosen ("null", "wav" or "alsa"; an unknown name gives null).
// A stream whose device cannot be opened runs on null, as one line says.
const char* zavPcmBackendName(void);
// Reads ZAV_AUDIO_* again (tests).
void zavPcmReset(void);

// Streams open now, and the number of opens and closes since the last reset.
int32_t zavPcmOpenStreams(void);

ZAV_EXTERN_C_END

#endif
