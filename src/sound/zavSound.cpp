// The sound API: numbered channels over the mixer, global properties, and
// the time that passes for the channels while the output thread is stopped.
#include "sound/zavSound.h"

#include <string.h>

#include "config/zavConfig.h"
#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "device/zavDevice.h"
#include "device/zavTimer.h"
#include "sound/zavSoundMixer.h"

namespace {

// The single record of the module's state. g_zavSoundGlobals points at it between zavSoundInit and
// zavSoundTerminate, and a null pointer there tells the functions below that the module is down.
zavSoundGlobals g_record;

bool moduleBit() { return zavDeviceIsInitialised(ZAV_MODULE_SOUND) != 0; }

// Gate for most calls below: null until the device layer reports the module initialised and the
// globals are published, so callers need to test only the result.
CAudioMixer* readyMixer() {
    if (!moduleBit() || !g_zavSoundGlobals) return nullptr;
    return g_zavSoundGlobals->mixer;
}

void fail(int32_t code, int32_t level) { zavErrorSet_internal(ZAV_ID_SOUND, code, level); }

bool validChannel(int32_t channel) { return channel >= 0 && channel < ZAV_SOUND_NUM_CHANNELS; }

// Upper limit for a channel's rate, where larger values are cut down to it, and for the default
// rate, where they are refused.
const int32_t kMaxRate = 262144;

// Drains the ring and advances the channels by the time that passed, at most
// 100 ms a tick, into a block nobody hears.
void suckSamples(int64_t now) {
    CAudioMixer* m = readyMixer();
    if (!m) return;
    zavSoundGlobals* g = g_zavSoundGlobals;
    const uint32_t elapsed = (uint32_t)(now - g->lastTickTime);
    // Short ticks return without moving lastTickTime, so their time adds up: ticks 8, 16 and 24 ms
    // after the last generated one do nothing twice, then account for 24 ms at once.
    if (elapsed < 20) return;
    // With no channel in use there is nothing to advance, but queued commands must still be
    // carried out, since one of them may start a channel.
    if (m->usedMask.load() == 0) {
        m->ProcessCommands();
        return;
    }
    g->lastTickTime = now;
    // 50 ms at an output rate of 44100 gives 2205 samples, made as 17 blocks of 128 and one of 29.
    int32_t samples = (int32_t)((int64_t)(elapsed < 100 ? elapsed : 100) * m->GetOutputRate() / 1000);
    int16_t scratch[256];
    while (samples > 0) {
        const int32_t n = samples < 128 ? samples : 128;
        m->ProcessCommands();
        m->GenerateAudio(scratch, n);
        samples -= n;
    }
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int32_t zavSoundInit(void) {
    zavInitGlobals(ZAV_GLOBALS_SOUND, &g_record, sizeof g_record);
    g_zavSoundGlobals = &g_record;
    CAudioMixer* m = new CAudioMixer();
    g_record.mixer = m;
    m->Init();
    m->SetDefaultRecordedRate(11000);
    // A configured volume of 0 keeps zavSoundStart from starting the output, and the ticks then
    // keep the channels moving.
    m->SetMasterVolume(zavConfigGet("SoundVolDefault", 256));
    return ZAV_OK;
}

// A second call returns at once, because the first one cleared g_zavSoundGlobals. The mixer is
// shut down before it is deleted.
void zavSoundTerminate(void) {
    if (!g_zavSoundGlobals) return;
    CAudioMixer* m = g_record.mixer;
    if (m) {
        m->Shutdown();
        delete m;
    }
    g_record.mixer = nullptr;
    zavFreeGlobals(ZAV_GLOBALS_SOUND, &g_record, sizeof g_record);
    g_zavSoundGlobals = nullptr;
}

// Returns quietly when the output already runs or a condition forbids it, so zavSoundChannelPlay
// can call it for every sample. At master volume 0 no output is started and zavSoundTick advances
// the channels.
void zavSoundStart(void) {
    zavSoundGlobals* g = g_zavSoundGlobals;
    if (!moduleBit() || !g || !g->mixer || g->outputStarted || g->suspended || g->mixer->masterVolume == 0) return;
    // Without an output there is no thread to run: the ticks keep time instead.
    if (g->samplesPerSecond <= 0) return;
    SND1_Start();
    g->outputStarted = 1;
}

// Leaves suspended alone, so a later zavSoundResume does not undo this stop; the next sample
// played may start the output again.
void zavSoundStop(void) {
    zavSoundGlobals* g = g_zavSoundGlobals;
    if (!g || !g->outputStarted) return;
    g->outputStarted = 0;
    SND1_Stop();
}

void zavSoundTick(int64_t now) {
    if (!g_zavSoundGlobals) return;
    SND1_Tick();
    // The running output already advances the channels; generating here as well would take samples
    // away from it.
    if (g_zavSoundGlobals->outputStarted) return;
    suckSamples(now);
}

// Sets suspended only when it stopped a running output, so zavSoundResume restarts just what this
// call stopped. Until then zavSoundStart refuses to run.
void zavSoundSuspend(void) {
    zavSoundGlobals* g = g_zavSoundGlobals;
    if (!g || g->suspended || !g->outputStarted) return;
    g->outputStarted = 0;
    g->suspended = 1;
    SND1_Stop();
}

void zavSoundResume(void) {
    zavSoundGlobals* g = g_zavSoundGlobals;
    if (!g || !g->suspended) return;
    // Must be cleared first, because zavSoundStart returns at once while it is set.
    g->suspended = 0;
    zavSoundStart();
}

// Checks the arguments, then hands the mixer the sample as a start and an end pointer. With 8000
// samples a loopFrom of 7999 is accepted and 8000 refused, as it would restart on the end.
zavResult zavSoundChannelPlay(int32_t channel, int16_t* start, int32_t numSamples, int32_t repeat, int32_t loopFrom) {
    CAudioMixer* m = readyMixer();
    if (!m) return ZAV_FAIL;
    if (!validChannel(channel)) {
        fail(ZAV_SOUND_ERROR_ARGUMENT, 2);
        return ZAV_FAIL;
    }
    // A negative length or a loop point outside the data would make the
    // mixer read outside the buffer or restart on nothing for ever.
    if (!start || numSamples <= 0 || loopFrom < 0 || loopFrom >= numSamples) {
        fail(ZAV_SOUND_ERROR_ARGUMENT, 1);
        return ZAV_FAIL;
    }
    // The sample is handed over even if this leaves the output off; the ticks then play it out
    // unheard.
    zavSoundStart();
    m->PlaySample(start, start + numSamples, repeat, channel, loopFrom);
    return ZAV_OK;
}

// Common path of stop, pause and resume. ZAV_OK means the command was pushed, not that the channel
// has already changed; that waits until the mixer processes its commands.
static zavResult channelCommand(int32_t channel, int32_t code) {
    CAudioMixer* m = readyMixer();
    if (!m) return ZAV_FAIL;
    if (!validChannel(channel)) {
        fail(ZAV_SOUND_ERROR_ARGUMENT, 2);
        return ZAV_FAIL;
    }
    m->PushCommand(channel, code);
    return ZAV_OK;
}

zavResult zavSoundChannelStop(int32_t channel) { return channelCommand(channel, MIXCMD_STOP); }
zavResult zavSoundChannelPause(int32_t channel) { return channelCommand(channel, MIXCMD_PAUSE); }
zavResult zavSoundChannelResume(int32_t channel) { return channelCommand(channel, MIXCMD_RESUME); }

// Reads the channel directly rather than through the command queue, so a pause or stop just pushed
// may not show yet.
int32_t zavSoundChannelGetInt(int32_t channel, int32_t property) {
    CAudioMixer* m = readyMixer();
    if (!m) return -1;
    if (!validChannel(channel)) {
        fail(ZAV_SOUND_ERROR_ARGUMENT, 2);
        return -1;
    }
    CChannelPCM* ch = m->channels[channel];
    switch (property) {
        case ZAV_CHANNEL_PROP_PITCH:
            // Fixed point with 16 fraction bits, relative to the default rate: a rate of 22000
            // over a default of 11000 reads as 131072, twice the normal pitch.
            return (int32_t)(uint32_t)((uint64_t)(int64_t)ch->rate * 65536u / (uint64_t)(int64_t)m->GetDefaultRecordedRate());
        case ZAV_CHANNEL_PROP_RATE:
            return ch->rate;
        case ZAV_CHANNEL_PROP_USER_VALUE:
            return ch->userValue;
        case ZAV_CHANNEL_PROP_VOLUME:
            return ch->apiVolume;
        case ZAV_CHANNEL_PROP_STATUS:
            return (m->usedMask.load() >> channel) & 1;
        case ZAV_CHANNEL_PROP_PAUSED:
            return ch->paused ? 1 : 0;
        default:
            fail(ZAV_SOUND_ERROR_ARGUMENT, 1);
            return -1;
    }
}

zavResult zavSoundChannelSetInt(int32_t channel, int32_t property, int32_t value) {
    CAudioMixer* m = readyMixer();
    if (!m) return ZAV_FAIL;
    if (!validChannel(channel)) {
        fail(ZAV_SOUND_ERROR_ARGUMENT, 2);
        return ZAV_FAIL;
    }
    CChannelPCM* ch = m->channels[channel];
    switch (property) {
        // The low 8 bits of the pitch are dropped: with a default rate of 11000, 98304 (1.5)
        // becomes 384, and 384 * 11000 / 256 sets a rate of 16500.
        case ZAV_CHANNEL_PROP_PITCH: {
            // In 64 bits: a large pitch times the default rate does not fit 32.
            int64_t rate = ((int64_t)(value >> 8) * m->GetDefaultRecordedRate()) / 256;
            if (rate > kMaxRate) rate = kMaxRate;
            // The lowest pitch with a default rate of 262144 gives -8589934592, which the cast
            // below could not hold.
            if (rate < INT32_MIN) rate = INT32_MIN;
            m->SetRate((int32_t)rate, channel);
            return ZAV_OK;
        }
        case ZAV_CHANNEL_PROP_RATE:
            m->SetRate(value > kMaxRate ? kMaxRate : value, channel);
            return ZAV_OK;
        case ZAV_CHANNEL_PROP_USER_VALUE:
            ch->userValue = value;
            return ZAV_OK;
        case ZAV_CHANNEL_PROP_VOLUME:
            if (value != ch->apiVolume) {
                int32_t v = value > 256 ? 256 : value;
                if (v < 0) v = 0;
                m->SetVolume(v, channel);
            }
            return ZAV_OK;
        default:
            fail(ZAV_SOUND_ERROR_ARGUMENT, 1);
            return ZAV_FAIL;
    }
}

zavResult zavSoundChannelRegister(int32_t channel, int32_t type, zavCallback callback, void* userData) {
    CAudioMixer* m = readyMixer();
    if (!m) return ZAV_FAIL;
    // Null is refused here because a null function is what unregisterOne passes to clear a
    // callback.
    if (!callback || !validChannel(channel)) {
        fail(ZAV_SOUND_ERROR_ARGUMENT, 2);
        return ZAV_FAIL;
    }
    zavSoundCallback fn = (zavSoundCallback)callback;
    switch (type) {
        case ZAV_CHANNEL_CB_END_SAMPLE:
            // The pointers travel as command words, so the end and stop callbacks change through
            // the queue; the generator callbacks below are set on the mixer directly.
            m->PushCommand(channel, MIXCMD_SET_END_CALLBACK, (zavMixWord)fn, (zavMixWord)userData);
            return ZAV_OK;
        case ZAV_CHANNEL_CB_STOP:
            m->PushCommand(channel, MIXCMD_SET_STOP_CALLBACK, (zavMixWord)fn, (zavMixWord)userData);
            return ZAV_OK;
        case ZAV_CHANNEL_CB_GEN_AUDIO:
            m->SetGenAudioCallback(channel, fn, userData, false);
            return ZAV_OK;
        case ZAV_CHANNEL_CB_GEN_AUDIO_STEREO:
            m->SetGenAudioCallback(channel, fn, userData, true);
            return ZAV_OK;
        default:
            fail(ZAV_SOUND_ERROR_ARGUMENT, 1);
            return ZAV_FAIL;
    }
}

static zavResult unregisterOne(CAudioMixer* m, int32_t channel, int32_t type) {
    switch (type) {
        case ZAV_CHANNEL_CB_END_SAMPLE:
            m->PushCommand(channel, MIXCMD_SET_END_CALLBACK, 0, 0);
            return ZAV_OK;
        case ZAV_CHANNEL_CB_STOP:
            m->PushCommand(channel, MIXCMD_SET_STOP_CALLBACK, 0, 0);
            return ZAV_OK;
        case ZAV_CHANNEL_CB_GEN_AUDIO:
            m->SetGenAudioCallback(channel, nullptr, nullptr, false);  // skipped while a stereo one is recorded
            return ZAV_OK;
        case ZAV_CHANNEL_CB_GEN_AUDIO_STEREO:
            m->SetGenAudioCallback(channel, nullptr, nullptr, true);
            return ZAV_OK;
        default:
            fail(ZAV_SOUND_ERROR_ARGUMENT, 2);
            return ZAV_FAIL;
    }
}

zavResult zavSoundChannelUnRegister(int32_t channel, int32_t type) {
    CAudioMixer* m = readyMixer();
    if (!m) return ZAV_FAIL;
    // Channel -1 pushes a single clearing command and does not look at type.
    if (channel == -1) {
        m->PushCommand(0, MIXCMD_CLEAR_CALLBACKS);
        return ZAV_OK;
    }
    if (!validChannel(channel)) {
        fail(ZAV_SOUND_ERROR_ARGUMENT, 2);
        return ZAV_FAIL;
    }
    // Type -1 covers the end, mono generator and stop callbacks; a stereo generator has to be
    // removed by its own type.
    if (type == -1) {
        unregisterOne(m, channel, ZAV_CHANNEL_CB_END_SAMPLE);
        unregisterOne(m, channel, ZAV_CHANNEL_CB_GEN_AUDIO);
        unregisterOne(m, channel, ZAV_CHANNEL_CB_STOP);
        return ZAV_OK;
    }
    return unregisterOne(m, channel, type);
}

int32_t zavSoundGetFreeChannel(void) {
    CAudioMixer* m = readyMixer();
    return m ? m->GetFreeChannel() : -1;
}

int32_t zavSoundStopAllChannels(void) {
    CAudioMixer* m = readyMixer();
    return m ? m->StopAllChannels() : 0;
}

int32_t zavSoundPauseAllChannels(void) {
    CAudioMixer* m = readyMixer();
    return m ? m->PauseAllChannels() : 0;
}

int32_t zavSoundResumeAllChannels(void) {
    CAudioMixer* m = readyMixer();
    return m ? m->ResumeAllChannels() : 0;
}

int32_t zavSoundGetInt(int32_t property) {
    CAudioMixer* m = readyMixer();
    if (!m) {
        if (!moduleBit()) fail(ZAV_SOUND_ERROR_NOT_READY, 1);
        // Without a mixer these two properties still have a meaningful answer, 0; for the others
        // -1 says there is none.
        return property == ZAV_SOUND_PROP_NUM_CHANNELS || property == ZAV_SOUND_PROP_AVAILABLE ? 0 : -1;
    }
    switch (property) {
        case ZAV_SOUND_PROP_VOLUME:
            return m->masterVolume;
        case ZAV_SOUND_PROP_OUTPUT_FREQ:
            return m->GetOutputRate();
        case ZAV_SOUND_PROP_DEFAULT_FREQ:
            return m->GetDefaultRecordedRate();
        case ZAV_SOUND_PROP_NUM_CHANNELS:
            return m->numChannels;
        case ZAV_SOUND_PROP_USED_CHANNELS: {
            // Channels that do not exist are reported as used: with 24 channels and only 0 and 2
            // playing, the result is 0xFF000005. A shift by 32 would be undefined, hence the
            // separate case.
            const uint32_t above = m->numChannels >= 32 ? 0 : ~((1u << m->numChannels) - 1);
            return (int32_t)(m->usedMask.load() | above);
        }
        case ZAV_SOUND_PROP_AVAILABLE:
            return 1;
        case ZAV_SOUND_PROP_VOLUME_DEFAULT:
            return zavConfigGet("SoundVolDefault", 256);
        case ZAV_SOUND_PROP_STEREO_ENABLED:
            return g_zavSoundGlobals->stereo ? 1 : 0;
        default:
            fail(ZAV_SOUND_ERROR_ARGUMENT, 1);
            return -1;
    }
}

zavResult zavSoundSetInt(int32_t property, int32_t value) {
    CAudioMixer* m = readyMixer();
    if (!m) return ZAV_FAIL;
    switch (property) {
        case ZAV_SOUND_PROP_VOLUME:
            m->SetMasterVolume(value < 0 ? 0 : (value > 256 ? 256 : value));
            return ZAV_OK;
        case ZAV_SOUND_PROP_DEFAULT_FREQ:
            // A rate of 0 would divide the pitch read-back by zero.
            if (value > kMaxRate || value <= 0) break;
            m->SetDefaultRecordedRate(value);
            return ZAV_OK;
        default:
            break;
    }
    fail(ZAV_SOUND_ERROR_ARGUMENT, 1);
    return ZAV_FAIL;
}

ZAV_EXTERN_C_END
