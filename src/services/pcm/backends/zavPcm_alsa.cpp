// The alsa backend: a real device, ZAV_ALSA_DEVICE or ALSA's "default", for
// playback and capture of interleaved signed 16-bit samples.
//
// The ALSA library is loaded when the backend is first asked for, not linked:
// a headless run never pays for loading it, and a machine without it still
// runs the other backends.
#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>

#include <mutex>

#include "services/pcm/zavPcm_backend.h"

namespace {

// The ALSA calls this backend makes, looked up in the library.
struct Alsa {
    int (*pcm_open)(snd_pcm_t**, const char*, snd_pcm_stream_t, int);
    int (*pcm_close)(snd_pcm_t*);
    int (*pcm_set_params)(snd_pcm_t*, snd_pcm_format_t, snd_pcm_access_t, unsigned int, unsigned int, int,
                          unsigned int);
    snd_pcm_sframes_t (*pcm_writei)(snd_pcm_t*, const void*, snd_pcm_uframes_t);
    snd_pcm_sframes_t (*pcm_readi)(snd_pcm_t*, void*, snd_pcm_uframes_t);
    int (*pcm_recover)(snd_pcm_t*, int, int);
    const char* (*strerror)(int);
    int (*set_error_handler)(snd_lib_error_handler_t);
    std::string failure;  // why the library could not be used, empty when loaded
};

const Alsa& A() {
    static Alsa alsa;
    static std::once_flag once;
    std::call_once(once, [] {
        void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = dlerror();
            alsa.failure = std::string("the ALSA library cannot be loaded (") + (why ? why : "libasound.so.2") + ")";
            return;
        }
        bool ok = true;
        auto find = [&](auto& slot, const char* name) {
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(lib, name));
            if (!slot) ok = false;
        };
        find(alsa.pcm_open, "snd_pcm_open");
        find(alsa.pcm_close, "snd_pcm_close");
        find(alsa.pcm_set_params, "snd_pcm_set_params");
        find(alsa.pcm_writei, "snd_pcm_writei");
        find(alsa.pcm_readi, "snd_pcm_readi");
        find(alsa.pcm_recover, "snd_pcm_recover");
        find(alsa.strerror, "snd_strerror");
        find(alsa.set_error_handler, "snd_lib_error_set_handler");
        if (!ok) alsa.failure = "the ALSA library lacks the PCM calls this backend needs";
    });
    return alsa;
}

const char* deviceName() {
    const char* d = getenv("ZAV_ALSA_DEVICE");
    return d && *d ? d : "default";
}

class AlsaStream : public zavPcmStream {
public:
    explicit AlsaStream(snd_pcm_t* h) : pcm(h) {}
    ~AlsaStream() override { A().pcm_close(pcm); }

    int32_t configure(int32_t rate, int32_t voices) override {
        // Soft resampling on, about 100 ms of buffer.
        if (A().pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, (unsigned)voices,
                               (unsigned)rate, 1, 100000) < 0)
            return 0;
        this->voices = voices;
        return rate;
    }

    int32_t write(const int16_t* frames, int32_t count) override {
        return transfer(A().pcm_writei, frames, count);
    }

    int32_t read(int16_t* frames, int32_t count) override { return transfer(A().pcm_readi, frames, count); }

private:
    // Moves count frames through io (ALSA's interleaved write or read),
    // recovering from underruns and overruns; the frames moved, or -1 when
    // nothing could be.
    template <class Io, class Frame>
    int32_t transfer(Io io, Frame* frames, int32_t count) {
        int32_t done = 0;
        while (done < count) {
            snd_pcm_sframes_t n = io(pcm, frames + done * voices, (snd_pcm_uframes_t)(count - done));
            if (n == -EAGAIN) continue;
            if (n < 0) {
                if (A().pcm_recover(pcm, (int)n, 1) < 0) return done > 0 ? done : -1;
                continue;
            }
            done += (int32_t)n;
        }
        return done;
    }

    snd_pcm_t* pcm;
    int32_t voices = 1;
};

// ALSA's own messages would repeat what the service's one line says.
void quiet(const char*, int, const char*, int, const char*, ...) {}

int available(const char** why) {
    if (!A().failure.empty()) {
        *why = A().failure.c_str();
        return 0;
    }
    A().set_error_handler(quiet);
    return 1;
}

zavPcmStream* create(int32_t channel, std::string& error) {
    if (!A().failure.empty()) {
        error = A().failure;
        return nullptr;
    }
    snd_pcm_t* h = nullptr;
    const bool capture = channel != 0;
    const int r = A().pcm_open(&h, deviceName(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, 0);
    if (r < 0) {
        error = std::string("cannot open ALSA device \"") + deviceName() + "\": " + A().strerror(r);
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
