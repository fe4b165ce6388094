// The PCM service: the backend table, the stream records the platform layer
// holds, real-time pacing for every sink and source; its failable calls ask
// the platform fault table.
#include "services/pcm/zavPcm.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/zavFault.h"
#include "services/common/zavBackend.h"
#include "services/pcm/zavPcm_backend.h"
#include "services/profile/zavProfile.h"

namespace {

// The rows call into the backends' records when used, not at start-up.
const zavBackend<zavPcmBackend> kBackends[] = {
    {"null", [](const char** why) { return g_zavPcmNullBackend.available(why); },
     []() { return &g_zavPcmNullBackend; }},
    {"wav", [](const char** why) { return g_zavPcmWavBackend.available(why); }, []() { return &g_zavPcmWavBackend; }},
    {"alsa", [](const char** why) { return g_zavPcmAlsaBackend.available(why); },
     []() { return &g_zavPcmAlsaBackend; }},
};

// The lock guards chosen, which chooseBackend fills and zavPcmReset clears. openStreams is atomic
// because opening and closing a stream change it without taking the lock.
struct State {
    std::mutex lock;
    const zavPcmBackend* chosen = nullptr;
    std::atomic<int32_t> openStreams{0};
};

// A function-local static is built on first use, so a call made during another unit's static
// initialisation still finds it constructed.
State& state() {
    static State s;
    return s;
}

// The whole line is put together first so that it goes out in a single write to standard error.
void line(const std::string& text) {
    std::string l = "pcm: " + text + "\n";
    ssize_t r = ::write(2, l.data(), l.size());
    (void)r;
}

// The first call settles the backend and later calls return the same one until zavPcmReset. An
// empty ZAV_AUDIO_BACKEND counts as unset, so the profile's choice applies. The setting's name is
// passed along with its value.
const zavPcmBackend* chooseBackend() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.chosen) return s.chosen;
    const char* env = getenv("ZAV_AUDIO_BACKEND");
    const bool fromEnv = env && *env;
    s.chosen = zavBackendChoose("pcm", fromEnv ? "ZAV_AUDIO_BACKEND" : "the profile's audio_backend",
                                fromEnv ? env : zavProfileGet()->audioBackend, kBackends)
                   .create();
    return s.chosen;
}


// Opens a backend's device; the fault table's pcm.open fails it as a busy
// device would. The null backend has no device to open.
zavPcmStream* openDevice(const zavPcmBackend* b, int32_t channel, std::string& error) {
    // The order of the test matters: with the null backend the fault table is not even asked, so
    // the last fallback cannot be failed by pcm.open.
    if (b != &g_zavPcmNullBackend && zavFaultHit(ZAV_FAULT_PCM_OPEN)) {
        // The reason is read from errno straight after the hit, before another call can change it.
        error = strerror(errno);
        return nullptr;
    }
    return b->create(channel, error);
}

// The monotonic clock does not jump when the wall clock is set, so pacing neither stalls nor
// rushes.
int64_t nowNs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

// The deadline is absolute, so a sleep broken by a signal resumes towards the same moment instead
// of starting its full length again.
void sleepUntil(int64_t ns) {
    struct timespec t;
    t.tv_sec = (time_t)(ns / 1000000000);
    t.tv_nsec = (long)(ns % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

}  // namespace

// One open stream; it owns the backend's stream object. Setting parameters makes it READY,
// zavPcmPrepare PREPARED, and the first block moved RUNNING. A failed playback block leaves
// UNDERRUN, which only a new prepare or new parameters leave.
struct zavPcm {
    int32_t channel = 0;
    std::string name;
    zavPcmStream* stream = nullptr;
    int32_t state = ZAV_PCM_STATE_OPEN;
    int32_t rate = 0;  // 0 until the parameters were set
    int32_t voices = 0;
    int32_t fragmentSize = ZAV_PCM_MAX_FRAGMENT;
    // The clock: frames moved since start, and when the first one moved.
    int64_t startNs = 0;
    // Counted in frames, not bytes, so dividing by the rate gives time directly.
    int64_t frames = 0;
};

namespace {

// Picks the source or sink and falls back rather than failing. For capture, ZAV_AUDIO_INPUT wins
// and the backend is not even chosen; without it only alsa is asked for a device, and silence
// covers the rest. Playback falls back to the null backend, with the failure reported through
// zavBackendStartFailed.
zavPcmStream* createStream(int32_t channel) {
    std::string error;
    if (channel == ZAV_PCM_CHANNEL_CAPTURE) {
        const char* input = getenv("ZAV_AUDIO_INPUT");
        if (input && *input) {
            zavPcmStream* s = zavPcmCreateFileCapture(input, error);
            if (s) return s;
            line("cannot capture from \"" + std::string(input) + "\": " + error + "; capturing silence");
            return zavPcmCreateSilentCapture();
        }
        const zavPcmBackend* b = chooseBackend();
        if (b == &g_zavPcmAlsaBackend) {
            zavPcmStream* s = openDevice(b, channel, error);
            if (s) return s;
            zavBackendStartFailed("pcm", "alsa", ("capture: " + error).c_str(), "silent capture");
        }
        return zavPcmCreateSilentCapture();
    }
    const zavPcmBackend* b = chooseBackend();
    zavPcmStream* s = openDevice(b, channel, error);
    if (s) return s;
    zavBackendStartFailed("pcm", b->name, error.c_str(), g_zavPcmNullBackend.name);
    return g_zavPcmNullBackend.create(channel, error);
}

// Shared by both open calls. The handle is cleared before the later checks, so the caller holds
// null after those failures, and the stream is counted only once it exists.
int32_t open(zavPcm** handle, const char* name, int32_t channel) {
    if (!handle) return -EINVAL;
    *handle = nullptr;
    if (channel != ZAV_PCM_CHANNEL_PLAYBACK && channel != ZAV_PCM_CHANNEL_CAPTURE) return -EINVAL;
    if (zavFaultHit(ZAV_FAULT_PCM_DEVICE)) return -ENODEV;  // the device is gone
    zavPcm* p = new zavPcm();
    p->channel = channel;
    p->name = name ? name : "";
    p->stream = createStream(channel);
    if (!p->stream) {
        delete p;
        return -ENODEV;
    }
    state().openStreams++;
    *handle = p;
    return 0;
}

// A writer may be this many fragments ahead of real time (what a device's
// buffer would hold); a reader gets a fragment once it has been recorded.
const int64_t kLeadFragments = 2;

// Waits until framesDue frames are due by the clock.
void pace(zavPcm* p, int64_t framesDue) {
    // Without a rate there is no clock, and the division below would be by zero.
    if (p->rate <= 0) return;
    // Each deadline is computed from the start, not from the previous one, so rounding does not
    // add up. A caller that is already late returns at once and can catch up.
    const int64_t due = p->startNs + framesDue * 1000000000 / p->rate;
    if (due > nowNs()) sleepUntil(due);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int32_t zavPcmOpenPreferred(zavPcm** handle, int32_t channel) { return open(handle, "", channel); }

int32_t zavPcmOpenName(zavPcm** handle, const char* name, int32_t channel) {
    if (!name) return -EINVAL;
    return open(handle, name, channel);
}

// The stream is deleted before its record, and the handle must not be used afterwards.
int32_t zavPcmClose(zavPcm* p) {
    if (!p) return -EINVAL;
    delete p->stream;
    delete p;
    state().openStreams--;
    return 0;
}

// The caller fills info->channel first; a mismatch with the stream's own channel is refused. The
// ranges are constants, not asked of the device.
int32_t zavPcmChannelInfoGet(zavPcm* p, zavPcmChannelInfo* info) {
    if (!p || !info || info->channel != p->channel) return -EINVAL;
    info->maxFragmentSize = ZAV_PCM_MAX_FRAGMENT;
    info->minRate = 8000;
    info->maxRate = 48000;
    info->minVoices = 1;
    info->maxVoices = 2;
    return 0;
}

// The stream's fields change only after the device has accepted, so a refusal keeps the earlier
// rate, voices and state. The accepted rate may differ from the one asked; zavPcmChannelSetupGet
// reports it.
int32_t zavPcmChannelParamsSet(zavPcm* p, const zavPcmChannelParams* params) {
    if (!p || !params || params->channel != p->channel) return -EINVAL;
    if (params->format != ZAV_PCM_FORMAT_S16_LE || params->voices < 1 || params->voices > 2 || params->rate <= 0)
        return -EINVAL;
    if (params->voices == 2 && zavFaultHit(ZAV_FAULT_PCM_STEREO)) return -EINVAL;  // a mono device
    int32_t frag = params->fragmentSize;
    if (frag <= 0 || frag > ZAV_PCM_MAX_FRAGMENT) frag = ZAV_PCM_MAX_FRAGMENT;
    // A device of one rate offers it whatever is asked.
    const int32_t asked = zavFaultHit(ZAV_FAULT_PCM_RATE) ? 44100 : params->rate;
    const int32_t accepted = p->stream->configure(asked, params->voices);
    if (accepted <= 0) return -EINVAL;
    p->rate = accepted;
    p->voices = params->voices;
    // A fragment holds whole frames: 4095 bytes asked for in stereo become 4095 - 3 = 4092.
    p->fragmentSize = frag - frag % (2 * params->voices);
    p->state = ZAV_PCM_STATE_READY;
    return 0;
}

// Needs parameters set before, so a PREPARED stream has a rate and a voice count above zero. This
// is also the way out of UNDERRUN.
int32_t zavPcmPrepare(zavPcm* p, int32_t channel) {
    if (!p || channel != p->channel || p->rate <= 0) return -EINVAL;
    p->state = ZAV_PCM_STATE_PREPARED;
    return 0;
}

int32_t zavPcmChannelSetupGet(zavPcm* p, zavPcmChannelSetup* setup) {
    if (!p || !setup || setup->channel != p->channel || p->rate <= 0) return -EINVAL;
    setup->rate = p->rate;
    setup->voices = p->voices;
    setup->format = ZAV_PCM_FORMAT_S16_LE;
    setup->fragmentSize = p->fragmentSize;
    return 0;
}

int32_t zavPcmChannelStatusGet(zavPcm* p, zavPcmChannelStatus* status) {
    if (!p || !status || status->channel != p->channel) return -EINVAL;
    status->state = p->state;
    return 0;
}

// A block the device fails returns 0 bytes and leaves UNDERRUN; writes after that return -EBADFD
// until the stream is prepared again. Both cases still wait for the clock.
int32_t zavPcmWrite(zavPcm* p, const void* data, int32_t bytes) {
    if (!p || !data || bytes < 0 || p->channel != ZAV_PCM_CHANNEL_PLAYBACK || p->rate <= 0) return -EINVAL;
    const int32_t frameBytes = 2 * p->voices;
    // A trailing partial frame is not taken: 4099 stereo bytes are 1024 frames, and 4096 is
    // returned.
    const int32_t frames = bytes / frameBytes;
    if (frames == 0) return 0;
    // The clock runs from the first block offered and moves on whatever the
    // device does with a block, so no failure lets a writer run ahead.
    if (p->startNs == 0) p->startNs = nowNs();
    p->frames += frames;
    int32_t taken = 0;
    if (p->state != ZAV_PCM_STATE_PREPARED && p->state != ZAV_PCM_STATE_RUNNING) {
        taken = -EBADFD;
    } else {
        p->state = ZAV_PCM_STATE_RUNNING;
        taken = zavFaultHit(ZAV_FAULT_PCM_WRITE) ? -1 : p->stream->write((const int16_t*)data, frames);
        if (taken < 0) {
            taken = 0;
            p->state = ZAV_PCM_STATE_UNDERRUN;
        }
    }
    // With 4096-byte stereo fragments the lead is 2 * 1024 = 2048 frames. Writing 1024 frames at a
    // time at 48000 Hz, the first two calls return at once, and the third waits until 1024 frames,
    // about 21.3 ms, after the start.
    pace(p, p->frames - kLeadFragments * (p->fragmentSize / frameBytes));
    return taken < 0 ? taken : taken * frameBytes;
}

int32_t zavPcmRead(zavPcm* p, void* data, int32_t bytes) {
    if (!p || !data || bytes < 0 || p->channel != ZAV_PCM_CHANNEL_CAPTURE) return -EINVAL;
    // This check also protects the division below: a stream in either state has been given its
    // voice count.
    if (p->state != ZAV_PCM_STATE_PREPARED && p->state != ZAV_PCM_STATE_RUNNING) return -EBADFD;
    const int32_t frameBytes = 2 * p->voices;
    int32_t frames = bytes / frameBytes;
    if (frames == 0) return 0;
    // Each prepare restarts the capture clock at the next read, so time spent before it does not
    // count as recorded.
    if (p->state == ZAV_PCM_STATE_PREPARED) {
        p->startNs = nowNs();
        p->frames = 0;
        p->state = ZAV_PCM_STATE_RUNNING;
    }
    int16_t* out = (int16_t*)data;
    // Sources deliver two voices per frame whatever was configured, so a mono reader needs a
    // buffer twice its own size; the first voice of each frame is then kept.
    int16_t* stereo = p->voices == 1 ? new int16_t[(size_t)frames * 2] : out;
    const int32_t got = p->stream->read(stereo, frames);
    if (got > 0 && p->voices == 1) {
        for (int32_t i = 0; i < got; i++) out[i] = stereo[2 * i];
    }
    if (stereo != out) delete[] stereo;
    if (got < 0) return -EIO;
    p->frames += got;
    // No lead here: the first 480 frames at 48000 Hz are handed over 10 ms after the start.
    pace(p, p->frames);
    return got * frameBytes;
}

const char* zavPcmName(const zavPcm* p) { return p ? p->name.c_str() : ""; }

const char* zavPcmBackendName(void) { return chooseBackend()->name; }

// The wav file's lock is taken inside this one, so wav code must not call back for the service
// lock. Streams already open keep their backend; a wav stream's writes fail until a stream is
// configured on a new file.
void zavPcmReset(void) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.chosen = nullptr;
    zavPcmWavClose_internal();
}


int32_t zavPcmOpenStreams(void) { return state().openStreams.load(); }

ZAV_EXTERN_C_END
