// What a PCM backend offers the service (private to src/services/pcm).
#ifndef ZAV_SERVICES_PCM_BACKEND_H
#define ZAV_SERVICES_PCM_BACKEND_H

#include <string>

#include "core/zavTypes.h"

class zavPcmStream {
public:
    virtual ~zavPcmStream() {}
    // The rate accepted for these voices, or 0 when the device refuses.
    virtual int32_t configure(int32_t rate, int32_t voices) = 0;
    // Frames taken (playback), or -1.
    virtual int32_t write(const int16_t* frames, int32_t count) = 0;
    // Frames delivered (capture), or -1.
    virtual int32_t read(int16_t* frames, int32_t count) { (void)frames, (void)count; return -1; }
};

struct zavPcmBackend {
    const char* name;
    bool (*available)(void);
    // A stream of the channel, or null with a one-line reason in error.
    zavPcmStream* (*create)(int32_t channel, std::string& error);
};

extern const zavPcmBackend g_zavPcmNullBackend;
extern const zavPcmBackend g_zavPcmWavBackend;
extern const zavPcmBackend g_zavPcmAlsaBackend;
// Closes the wav backend's file (the next stream starts a new one).
void zavPcmWavClose_internal();

// A capture stream reading a 16-bit WAV file, converted to 48000 Hz stereo and
// looped; null with a reason when the file cannot be used.
zavPcmStream* zavPcmCreateFileCapture(const char* path, std::string& error);
// Silence at real-time pace.
zavPcmStream* zavPcmCreateSilentCapture(void);

// Converts 16-bit PCM frames of any rate and voice count to 48000 Hz stereo
// by linear interpolation (mono is copied to both voices, voices beyond two
// are dropped). Used by the file capture; exposed for its tests. 1 (nothing
// made) when the result would be longer than ZAV_PCM_MAX_CAPTURE_FRAMES.
enum { ZAV_PCM_MAX_CAPTURE_FRAMES = 48000 * 600 };
int32_t zavPcmConvertTo48kStereo(const int16_t* in, int32_t frames, int32_t voices, int32_t rate, int16_t** out,
                              int32_t* outFrames);
// Parses a RIFF/WAVE file's bytes: 16-bit PCM only. 0 ok; fills data (not
// copied), frames, voices and rate.
int32_t zavPcmParseWav(const uint8_t* bytes, size_t size, const uint8_t** data, int32_t* frames, int32_t* voices,
                       int32_t* rate, std::string& error);

#endif
