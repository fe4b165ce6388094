// The alsa backend: a real device, ZAV_ALSA_DEVICE or ALSA's "default", for
// playback and capture of interleaved signed 16-bit samples.
#include <alsa/asoundlib.h>
#include <errno.h>
#include <stdlib.h>

#include "services/pcm/zavPcm_backend.h"

namespace {

const char* deviceName() {
    const char* d = getenv("ZAV_ALSA_DEVICE");
    return d && *d ? d : "default";
}

class AlsaStream : public zavPcmStream {
public:
    explicit AlsaStream(snd_pcm_t* h) : pcm(h) {}
    ~AlsaStream() override { snd_pcm_close(pcm); }

    int32_t configure(int32_t rate, int32_t voices) override {
        // Soft resampling on, about 100 ms of buffer.
        if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, (unsigned)voices,
                               (unsigned)rate, 1, 100000) < 0)
            return 0;
        this->voices = voices;
        return rate;
    }

    int32_t write(const int16_t* frames, int32_t count) override {
        int32_t done = 0;
        while (done < count) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, frames + done * voices, (snd_pcm_uframes_t)(count - done));
            if (n == -EAGAIN) continue;
            if (n < 0) {
                if (snd_pcm_recover(pcm, (int)n, 1) < 0) return done > 0 ? done : -1;
                continue;
            }
            done += (int32_t)n;
        }
        return done;
    }

    int32_t read(int16_t* frames, int32_t count) override {
        int32_t done = 0;
        while (done < count) {
            snd_pcm_sframes_t n = snd_pcm_readi(pcm, frames + done * voices, (snd_pcm_uframes_t)(count - done));
            if (n == -EAGAIN) continue;
            if (n < 0) {
                if (snd_pcm_recover(pcm, (int)n, 1) < 0) return done > 0 ? done : -1;
                continue;
            }
            done += (int32_t)n;
        }
        return done;
    }

private:
    snd_pcm_t* pcm;
    int32_t voices = 1;
};

// ALSA's own messages would repeat what the service's one line says.
void quiet(const char*, int, const char*, int, const char*, ...) {}

bool available() {
    snd_lib_error_set_handler(quiet);
    return true;
}

zavPcmStream* create(int32_t channel, std::string& error) {
    snd_pcm_t* h = nullptr;
    const bool capture = channel != 0;
    const int r = snd_pcm_open(&h, deviceName(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, 0);
    if (r < 0) {
        error = std::string("cannot open ALSA device \"") + deviceName() + "\": " + snd_strerror(r);
        return nullptr;
    }
    AlsaStream* s = new AlsaStream(h);
    // Capture is always two voices at 48000 Hz; the service keeps what it needs.
    if (capture && s->configure(48000, 2) == 0) {
        delete s;
        error = std::string("ALSA device \"") + deviceName() + "\" cannot capture 48000 Hz stereo";
        return nullptr;
    }
    return s;
}

}  // namespace

const zavPcmBackend g_zavPcmAlsaBackend = {"alsa", available, create};
