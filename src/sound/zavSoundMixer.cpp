// The mixer object: the channel table, the command ring between application
// threads and the mixing side, and the mixing of one block.
#include "sound/zavSoundMixer.h"

#include <string.h>

#include "config/zavConfig.h"
#include "device/zavTimer.h"
#include "memory/zavMemory.h"
#include "sound/zavSound_platform.h"

// Application calls turn into commands in a 256-word ring, and the mixing side drains them just
// before it mixes a block, so channel changes take effect at block boundaries. A push reserves
// room, writes its words and then moves the write index; the mixing side carries the commands out
// on the channels and moves the read index. Two bit masks tell callers which channels are taken:
// one bit stands for a queued start, the other for a start or a playing channel. The channel
// objects produce the samples, which are combined here, scaled by the master volume and written as
// mono or interleaved stereo.
zavSoundGlobals* g_zavSoundGlobals = nullptr;

namespace {

// Clamps a 32-bit sum to the 16-bit range, so 30000 + 10000 gives 32767 instead of wrapping to a
// negative value.
inline int32_t saturate(int32_t v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : v); }


}  // namespace

// The master volume starts at 255, not 256, so a first SetMasterVolume(256) counts as a change and
// queues its command.
CAudioMixer::CAudioMixer()
    : usedMask(0),
      pendingMask(0),
      masterVolume(255),
      volScale(100),
      rateRecip(0),
      outputRate(0),
      numChannels(0),
      stereoGenCallback(nullptr),
      monoGenCallback(nullptr),
      defaultRate(0),
      monoScratch(nullptr),
      monoScratchSize(0),
      readIndex(0),
      writeIndex(0) {
    memset(channels, 0, sizeof channels);
    memset(ring, 0, sizeof ring);
    int fading = 0;
    // The fading value is static, so it is shared by the channels; it is set only when the
    // configuration supplies one.
    if (zavConfigGetIntZAV("SoundFadingDuration", &fading) == ZAV_OK) CChannelPCM::SetFadingValue(fading);
}

// Appends to the table rather than refilling it. Called again without a Shutdown, it would add
// just 8 more to the first 24, stopping at the 32 slots. Slots past numChannels stay null, which
// ProcessCommands checks for.
void CAudioMixer::createChannels() {
    for (int32_t i = 0; i < ZAV_SOUND_NUM_CHANNELS; i++) {
        if (numChannels >= ZAV_SOUND_MAX_CHANNELS) break;
        channels[numChannels] = new CChannelPCM(numChannels);
        numChannels++;
    }
}

// Needs g_zavSoundGlobals to be set already. The generate hook and its context are filled in
// before the output is opened, so the output layer has them from the start.
void CAudioMixer::Init() {
    int32_t scale = zavConfigGet("SoundVolScale", 100);
    volScale = scale < 0 ? 0 : (scale > 100 ? 100 : scale);
    g_zavSoundGlobals->generate = zavSoundGenerateAudio;
    g_zavSoundGlobals->generateContext = this;
    bool opened = false;
    if (zavConfigGetBool("SoundStereo", 0)) {
        opened = SND1_Init(g_zavSoundGlobals, 1) != 0;
        if (opened) g_zavSoundGlobals->stereo = 1;
    }
    // Mono is the fallback as well as the default: if the stereo open fails, the stereo flag is
    // not set here and the output is opened again with one voice.
    if (!opened) SND1_Init(g_zavSoundGlobals, 0);
    zavSoundStop();
    outputRate = SND1_GetSamplesPerSecond();
    createChannels();
}

// Leaves the output layer alone. SetDefaultRecordedRate comes after outputRate because it divides
// by it, and the final drain executes the volume command just queued, so a test starts with an
// empty ring.
void CAudioMixer::InitForTest(int32_t rate, bool stereo) {
    testMode = true;
    testStereo = stereo;
    outputRate = rate;
    createChannels();
    SetDefaultRecordedRate(11000);
    SetMasterVolume(256);
    ProcessCommands();
}

bool CAudioMixer::IsStereo() const {
    if (testMode) return testStereo;
    return g_zavSoundGlobals && g_zavSoundGlobals->stereo;
}

// The output layer is shut down before the channels it mixes from are deleted. Pointers, count and
// scratch size are reset, so a second call finds nothing to delete and a later stereo block
// allocates its scratch anew.
void CAudioMixer::Shutdown() {
    if (!testMode) SND1_Shutdown();
    for (int32_t i = 0; i < ZAV_SOUND_MAX_CHANNELS; i++) {
        if (!channels[i]) continue;
        channels[i]->genAudioCallback = nullptr;
        delete channels[i];
        channels[i] = nullptr;
    }
    numChannels = 0;
    zavFreeOS(monoScratch);
    monoScratch = nullptr;
    monoScratchSize = 0;
}

void CAudioMixer::SetDefaultRecordedRate(int32_t rate) {
    defaultRate = rate;
    // A reciprocal with 20 fractional bits; stepFor drops 8 of them and is left with the 12 that
    // the resampler uses. Until this has run with a known output rate it stays 0, and stepFor then
    // returns 0 for rates other than the output rate.
    if (outputRate != 0) rateRecip = (1 << 20) / outputRate;
    // Only idle channels take the new default; one that is playing keeps the rate it has.
    for (int32_t i = 0; i < ZAV_SOUND_NUM_CHANNELS && i < numChannels; i++)
        if (channels[i] && !channels[i]->cursor.pos) channels[i]->rate = rate;
}

// Returns the lowest channel whose used bit is clear, or -1 if there is none. Nothing is reserved
// here: the bit is set later, by PlaySample.
int32_t CAudioMixer::GetFreeChannel() const {
    if (numChannels == 0) return -1;
    const uint32_t used = usedMask.load(std::memory_order_relaxed);
    if (!(used & 1)) return 0;
    const int32_t top = numChannels < ZAV_SOUND_NUM_CHANNELS ? numChannels : ZAV_SOUND_NUM_CHANNELS;
    for (int32_t n = 1; n < top; n++)
        if (!(used & (1u << n))) return n;
    return -1;
}

int32_t CAudioMixer::stepFor(int32_t rate) const {
    // The shortcut keeps equal rates exact. At 44100 Hz the reciprocal is 1048576 / 44100 = 23
    // after truncation, and 23 * 44100 >> 8 would be 3962 rather than 4096. For 22050 Hz the
    // general path gives 1981.
    if (rate == outputRate) return 4096;
    // Bits 8 to 23 of the product, taken without sign.
    return (int32_t)(((int64_t)rateRecip * rate >> 8) & 0xFFFF);
}

// Waits for room for the header and its words, then writes only the header. The caller must follow
// with PutWord and a Commit of the same word count. The reservation is recorded nowhere until
// Commit, so two pushes must not overlap.
int32_t CAudioMixer::PushCommand1(int32_t code, int32_t words, int32_t channel) {
    const int32_t total = words + 1;
    auto fits = [&]() {
        const int32_t r = readIndex.load(std::memory_order_acquire);
        const int32_t w = writeIndex.load(std::memory_order_relaxed);
        // Equal indices mean an empty ring, so a push may never bring the write index up to the
        // read index.
        if (r > w) return r > w + total;
        // Up to index 255 nothing wraps and the reader is not in the way. Past that, the new write
        // index must stay at least 3 below the reader: with w = 250 and total = 6 it becomes 0, so
        // r must be 3 or more.
        return w + total <= 255 || r >= w + total - 253;
    };
    if (!fits()) {
        zavSoundGlobals* g = g_zavSoundGlobals;
        const int64_t t0 = zavTimerGetMs_internal();
        for (;;) {
            const int64_t now = zavTimerGetMs_internal();
            // After more than a second without room the push gives up and marks the queue as
            // stalled. While that mark is set, later pushes that find the ring full fail at once
            // instead of waiting again.
            if (!g || now - t0 > 1000 || g->queueStalled) {
                if (g) g->queueStalled = 1;
                return 0;
            }
            // The tick can drain the ring on this thread while the output is stopped; without it
            // the wait could not end in that state.
            if (!testMode) zavSoundTick(now);
            zavSoundSleepMs_platform(2);
            if (fits()) break;
        }
    }
    ring[writeIndex.load(std::memory_order_relaxed)] = ((zavMixWord)(uint32_t)code << 16) | (uint32_t)(channel & 0xFF);
    return 1;
}

void CAudioMixer::Commit(int32_t words) {
    const int32_t w = writeIndex.load(std::memory_order_relaxed);
    // The release store publishes the words written before it to the acquire load in
    // ProcessCommands. The index wraps: w = 253 with 3 words gives 257 & 255 = 1.
    writeIndex.store((w + words + 1) & 255, std::memory_order_release);
}

int32_t CAudioMixer::PushCommand(int32_t channel, int32_t code) {
    if (!PushCommand1(code, 1, channel)) return 0;
    PutWord(1, MIXCMD_END);
    Commit(1);
    return 1;
}

int32_t CAudioMixer::PushCommand(int32_t channel, int32_t code, zavMixWord a, zavMixWord b) {
    if (!PushCommand1(code, 3, channel)) return 0;
    PutWord(1, a);
    PutWord(2, b);
    PutWord(3, MIXCMD_END);
    Commit(3);
    return 1;
}

int32_t CAudioMixer::PlaySample(int16_t* start, int16_t* end, int32_t repeats, int32_t channel, int32_t loopFrom) {
    if (PushCommand1(MIXCMD_PLAY, 5, channel)) {
        PutWord(1, (zavMixWord)start);
        PutWord(2, (zavMixWord)end);
        PutWord(3, (zavMixWord)(uint32_t)repeats);
        PutWord(4, (zavMixWord)(start + loopFrom));
        PutWord(5, MIXCMD_END);
        // Both bits are set before the command becomes visible. The used bit makes GetFreeChannel
        // skip the channel at once; the pending bit keeps it marked through blocks mixed before
        // the command is drained.
        pendingMask.fetch_or(1u << channel, std::memory_order_acq_rel);
        usedMask.fetch_or(1u << channel, std::memory_order_acq_rel);
        Commit(5);
    }
    return channel;
}

void CAudioMixer::SetVolume(int32_t volume, int32_t channel) {
    volume = volume < 0 ? 0 : (volume > 256 ? 256 : volume);
    // The caller's copy changes at once, while the volume being mixed follows when the command is
    // drained. The channel must exist, since its pointer is used unchecked.
    channels[channel]->apiVolume = (int16_t)volume;
    if (PushCommand1(MIXCMD_SET_VOLUME, 2, channel)) {
        PutWord(1, (zavMixWord)(uint32_t)volume);
        PutWord(2, MIXCMD_END);
        Commit(2);
    }
}

void CAudioMixer::SetRate(int32_t rate, int32_t channel) {
    // MIXCMD_PLAY reads this field when it is drained, so a start that is still queued already
    // picks up the new rate.
    channels[channel]->rate = rate;
    if (PushCommand1(MIXCMD_SET_RATE, 2, channel)) {
        PutWord(1, (zavMixWord)(uint32_t)rate);
        PutWord(2, MIXCMD_END);
        Commit(2);
    }
}

void CAudioMixer::SetMasterVolume(int32_t volume) {
    if (volume > 256) volume = 256;
    if (volume < 0) volume = 0;
    // Past this test old and new differ, so the stop and the start below cannot both run in one
    // call.
    if (volume == masterVolume) return;
    const int32_t old = masterVolume;
    masterVolume = volume;
    if (!testMode) {
        if (volume == 0) {
            if (g_zavSoundGlobals) g_zavSoundGlobals->lastTickTime = zavTimerGetMs_internal();
            zavSoundStop();
        }
        if (old == 0) zavSoundStart();
    }
    // Channel 0 is only a filler here, as the handler walks the whole table.
    PushCommand(0, MIXCMD_APPLY_VOLUMES);
}

int32_t CAudioMixer::PauseAllChannels() { return PushCommand(0, MIXCMD_PAUSE_ALL); }
int32_t CAudioMixer::ResumeAllChannels() { return PushCommand(0, MIXCMD_RESUME_ALL); }
int32_t CAudioMixer::StopAllChannels() { return PushCommand(0, MIXCMD_STOP_ALL); }

int32_t CAudioMixer::SetGenAudioCallback(int32_t channel, zavSoundCallback fn, void* userData, bool stereo) {
    if (stereo) {
        // A stereo callback needs a mono one registered first, and the mono one cannot be cleared
        // while a stereo one remains. Both records belong to the mixer, not to a channel, so a
        // mono callback on channel 3 also allows a stereo one on channel 5.
        if (fn && !monoGenCallback) return 0;
        stereoGenCallback = fn;
        return PushCommand(channel, MIXCMD_SET_GEN_STEREO_CALLBACK, (zavMixWord)fn, (zavMixWord)userData);
    }
    if (!fn && stereoGenCallback) return 0;
    monoGenCallback = fn;
    return PushCommand(channel, MIXCMD_SET_GEN_CALLBACK, (zavMixWord)fn, (zavMixWord)userData);
}

void CAudioMixer::ProcessCommands() {
    // Only what was committed by now is handled; commands added during the drain wait for the next
    // call.
    const int32_t snapshot = writeIndex.load(std::memory_order_acquire);
    int32_t r = readIndex.load(std::memory_order_relaxed);
    auto next = [&]() {
        zavMixWord w = ring[r];
        r = (r + 1) & 255;
        return w;
    };
    while (r != snapshot) {
        const zavMixWord header = next();
        // Undoes the packing of PushCommand1: 0x00030005 is code 3 for channel 5.
        const int32_t code = (int32_t)((header >> 16) & 0xFFFF);
        const int32_t index = (int32_t)(header & 0xFF);
        CChannelPCM* ch = index < ZAV_SOUND_MAX_CHANNELS ? channels[index] : nullptr;
        // Arguments are read only while they are inside what was committed.
        auto arg = [&](zavMixWord* out) {
            if (r == snapshot) return false;
            *out = next();
            return true;
        };
        zavMixWord a = 0, b = 0, c = 0, d = 0;
        switch (code) {
            case MIXCMD_PLAY:
                if (ch && arg(&a) && arg(&b) && arg(&c) && arg(&d)) {
                    ch->New();
                    ch->SetRate(ch->rate, stepFor(ch->rate));
                    ch->cursor.volume = ch->pendingVolume;
                    // The pending bit can go now because Start follows on this same thread, and
                    // GenerateAudio then marks the channel by its sample position.
                    pendingMask.fetch_and(~(1u << index), std::memory_order_acq_rel);
                    ch->Start((int16_t*)a, (int16_t*)b, (int32_t)(uint32_t)c, (int16_t*)d);
                }
                break;
            case MIXCMD_STOP:
                if (ch) ch->Stop();
                break;
            case MIXCMD_STOP_ALL:
                for (int32_t i = 0; i < numChannels; i++) channels[i]->Stop();
                break;
            case MIXCMD_SET_VOLUME:
                if (ch && arg(&a)) ch->cursor.volume = ch->pendingVolume = (int16_t)(a & 0xFFFF);
                break;
            case MIXCMD_APPLY_VOLUMES:
                for (int32_t i = 0; i < numChannels; i++) channels[i]->cursor.volume = channels[i]->pendingVolume;
                break;
            case MIXCMD_PAUSE:
                if (ch) ch->Pause();
                break;
            case MIXCMD_RESUME:
                if (ch) ch->Resume();
                break;
            case MIXCMD_PAUSE_ALL:
                for (int32_t i = 0; i < numChannels; i++) channels[i]->Pause();
                break;
            case MIXCMD_RESUME_ALL:
                for (int32_t i = 0; i < numChannels; i++) channels[i]->Resume();
                break;
            case MIXCMD_SET_RATE:
                if (ch && arg(&a)) {
                    const int32_t rate = (int32_t)(uint32_t)a;
                    ch->SetRate(rate, stepFor(rate));
                }
                break;
            case MIXCMD_SET_END_CALLBACK:
                if (ch && arg(&a) && arg(&b)) {
                    ch->endSampleCallback = (zavSoundCallback)a;
                    ch->endSampleUserData = (void*)b;
                }
                break;
            case MIXCMD_SET_GEN_CALLBACK:
                if (ch && arg(&a) && arg(&b)) {
                    ch->genAudioCallback = (zavSoundCallback)a;
                    ch->genAudioUserData = (void*)b;
                }
                break;
            case MIXCMD_SET_GEN_STEREO_CALLBACK:
                if (ch && arg(&a) && arg(&b)) {
                    ch->genAudioStereoCallback = (zavSoundCallback)a;
                    ch->genAudioStereoUserData = (void*)b;
                }
                break;
            case MIXCMD_SET_STOP_CALLBACK:
                if (ch && arg(&a) && arg(&b)) {
                    ch->stopCallback = (zavSoundCallback)a;
                    ch->stopUserData = (void*)b;
                }
                break;
            case MIXCMD_CLEAR_CALLBACKS:
                for (int32_t i = 0; i < numChannels; i++) {
                    CChannelPCM* c2 = channels[i];
                    c2->endSampleCallback = nullptr;
                    c2->endSampleUserData = nullptr;
                    c2->genAudioCallback = nullptr;
                    c2->genAudioUserData = nullptr;
                    c2->stopCallback = nullptr;
                    c2->stopUserData = nullptr;
                }
                break;
            default:
                break;
        }
        bool sawEnd = false;
        // Skips whatever the handler left unread, so an unknown code or a missing channel does not
        // throw the reader out of step with the next header.
        while (r != snapshot) {
            if (next() == MIXCMD_END) {
                sawEnd = true;
                break;
            }
        }
        if (!sawEnd) break;
    }
    // Space is given back once, after the whole batch, so a waiting push sees no room until the
    // drain is finished.
    readIndex.store(r, std::memory_order_release);
}

void CAudioMixer::GenerateAudio(int16_t* out, int32_t count) {
    uint32_t fresh = 0;
    const bool stereo = IsStereo();
    if (!stereo) {
        bool wrote = false;
        for (int32_t i = numChannels - 1; i >= 0; i--) {
            CChannelPCM* ch = channels[i];
            if (!ch->cursor.pos) continue;
            // The first channel that writes overwrites the buffer and later ones are added with
            // saturation, so the buffer needs no clearing beforehand.
            if (ch->GenerateAudio(out, count, wrote ? 1 : 0, 0)) wrote = true;
            // Tested again after mixing, since the channel may have ended within this block; its
            // bit is then left out and the channel becomes free.
            if (ch->cursor.pos) fresh |= 1u << i;
        }
        if (!wrote) memset(out, 0, (size_t)count * sizeof(int16_t));
    } else {
        // A size in bytes: one 16-bit value per frame, so 512 frames need 1024 bytes.
        const int32_t need = count * 2;
        if (monoScratchSize < need) {
            // If growing fails, the old buffer and size are kept. Channels without a stereo
            // callback are then skipped for this block but still count as used.
            int16_t* grown = (int16_t*)zavReallocOS(monoScratch, (size_t)need, 0);
            if (grown) {
                monoScratch = grown;
                monoScratchSize = need;
            }
        }
        memset(out, 0, (size_t)count * 4);
        const bool haveScratch = monoScratchSize >= need;
        if (haveScratch) memset(monoScratch, 0, (size_t)need);
        bool monoWrote = false, stereoWrote = false;
        for (int32_t i = numChannels - 1; i >= 0; i--) {
            CChannelPCM* ch = channels[i];
            if (!ch->cursor.pos) continue;
            if (ch->genAudioStereoCallback) {
                if (ch->GenerateAudio(out, count, stereoWrote ? 1 : 0, 1)) stereoWrote = true;
            } else if (haveScratch) {
                if (ch->GenerateAudio(monoScratch, count, monoWrote ? 1 : 0, 0)) monoWrote = true;
            }
            if (ch->cursor.pos) fresh |= 1u << i;
        }
        if (monoWrote) {
            for (int32_t i = 0; i < count; i++) {
                const int32_t m = monoScratch[i];
                if (stereoWrote) {
                    // The mono mix goes equally to left and right. A clamp is needed only when it
                    // is added to stereo output; alone, it already fits 16 bits.
                    out[2 * i] = (int16_t)saturate(out[2 * i] + m);
                    out[2 * i + 1] = (int16_t)saturate(out[2 * i + 1] + m);
                } else {
                    out[2 * i] = out[2 * i + 1] = (int16_t)m;
                }
            }
        }
    }
    const int32_t values = stereo ? count * 2 : count;
    const int32_t mv = masterVolume;
    if (mv == 0) {
        memset(out, 0, (size_t)values * sizeof(int16_t));
    } else if (mv != 256) {  // at 256 every value stays as it is
        // 256 is unity, so a master volume of 128 turns 10000 into 5000.
        for (int32_t i = 0; i < values; i++) out[i] = (int16_t)(out[i] * mv >> 8);
    }
    // Replaces the mask with the channels still playing plus those whose start is queued but not
    // yet drained.
    usedMask.store(fresh | pendingMask.load(std::memory_order_acquire), std::memory_order_release);
}

extern "C" void zavSoundGenerateAudio(void* mixer, int16_t* out, int32_t count) {
    CAudioMixer* m = (CAudioMixer*)mixer;
    m->ProcessCommands();
    // With a null buffer the commands are still carried out, but nothing is mixed and the used
    // mask is not refreshed.
    if (out) m->GenerateAudio(out, count);
}
