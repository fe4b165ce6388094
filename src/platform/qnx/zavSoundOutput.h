// The PCM playback channel and the audio-device routes under the sound
// thread (platform part of the sound module).
#ifndef ZAV_PLATFORM_SOUND_OUTPUT_H
#define ZAV_PLATFORM_SOUND_OUTPUT_H

#include <atomic>

#include "services/pcm/zavPcm.h"

class CSoundOutput {
public:
    CSoundOutput() { ClearSate(); }
    ~CSoundOutput() { Close(); }
    // 0 on success, 1 on failure; a failed open leaves the output closed.
    int OpenPreferred(int voices, int rate);
    int OpenFromDeviceName(const char* name, int voices, int rate);
    int Initialize(int voices, int rate);
    // Writes all bytes, re-preparing after an underrun; 0 on success, 1 on failure.
    // Gives up after a few attempts without progress, or when *running clears.
    int Write(const int16_t* data, int bytes, const std::atomic<uint8_t>* running);
    int GetFrequency() const { return setup.rate; }
    int Stereophony() const { return voices; }
    bool IsOpen() const { return handle != nullptr; }
    void Close();
    void ClearSate();

private:
    zavPcm* handle;
    zavPcmChannelInfo info;
    zavPcmChannelSetup setup;
    zavPcmChannelStatus status;
    int voices;
};

class CPpsSoundRoutes {
public:
    CPpsSoundRoutes() { ClearState(); }
    ~CPpsSoundRoutes() { Close(); }
    int Initialize();
    int CheckForUpdate(bool* updated);
    // The device path to use; may be empty.
    const char* GetSoundOutputRoute() const;
    void Close();
    void ClearState();
    // Applies the attribute lines of one read of the device objects.
    void Parse(const char* text, size_t length);

    int fd;  // -1 when closed
    int hdmiChannels;
    char mainPath[256];
    char defaultPath[256];

private:
    // 1 when something was read.
    int ParsePpsAboutSoundDevices();
};

#define ZAV_PPS_AUDIO_DEVICES "/pps/services/audio/devices/.all?delta"

#endif
