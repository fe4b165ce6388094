// One PCM channel: plays a sample buffer at its own rate and volume with
// repeats, short fades on stop, pause and resume, and application callbacks
// that supply samples or decide what follows the end of a sample.
#include <string.h>

#include "core/zavStackSwitch.h"
#include "sound/zavSoundMixer.h"

// Turns a channel's sample data into blocks of 16-bit output. GenerateAudio is the entry for each
// block: it settles a pending stop or a pause, lets GenerateAudioInternal fill the block, then
// applies any fade. The samples come from a generator callback, a direct copy or
// GenerateAudioFast, and HandleEndOfSample decides whether to loop, take new data or end. The
// cursor carries the position from block to block, and a null cursor.pos means there is no sample
// data. The value here is the number of fade steps, shared by all channels.
int32_t CChannelPCM::g_fadingValue = 15;

namespace {

inline int32_t saturate(int32_t v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : v); }

void zeroFill(int16_t* out, int32_t values) {
    if (values > 0) memset(out, 0, (size_t)values * sizeof(int16_t));
}

// Restarts that produce nothing (empty data after a restart, callbacks that
// keep the channel without handing over samples) would otherwise spin the
// mixing thread for ever; after this many in one block the channel ends.
const int32_t kMaxEmptyPasses = 64;

}  // namespace

CChannelPCM::CChannelPCM(int32_t slot)
    : endSampleCallback(nullptr),
      endSampleUserData(this),
      genAudioCallback(nullptr),
      genAudioUserData(this),
      genAudioStereoCallback(nullptr),
      genAudioStereoUserData(this),
      stopUserData(nullptr),
      stopCallback(nullptr),
      apiVolume(256),
      index(slot),
      pendingVolume(256),
      cursor(),
      paused(0),
      userValue(0),
      rate(11000),
      repeatForever(0),
      fadeCounter(0),
      fadeIn(0),
      stopPending(0),
      fadeSampleCount(0) {
    cursor.step = 1;
}

// Clears only what an earlier sample left pending; callbacks, rate, volume and user value stay
// with the channel.
void CChannelPCM::New() {
    stopPending = 0;
    fadeCounter = 0;
    paused = 0;
}

void CChannelPCM::SetRate(int32_t r, int32_t step) {
    rate = r;
    cursor.step = step;
}

// Keeps the pointers without copying, so the samples must stay valid while the channel plays them.
// A repeats of 1 plays once, 3 plays three times, and 0 repeats for ever.
void CChannelPCM::Start(int16_t* start, int16_t* end, int32_t repeats, int16_t* loopStart) {
    cursor.pos = start;
    cursor.end = end;
    cursor.loopStart = loopStart;
    cursor.repeatsLeft = repeats;
    repeatForever = repeats == 0;
    stopPending = 0;
    cursor.frac = 0;
    cursor.carrySample = 0;
    cursor.carryPending = 0;
}

// The stop completes in GenerateAudio once the fade has run out; without data there is nothing to
// fade, and the next block completes it.
void CChannelPCM::Stop() {
    stopPending = 1;
    if (cursor.pos) {
        fadeIn = 0;
        fadeSampleCount = 0;
        fadeCounter = (int16_t)g_fadingValue;
    }
}

void CChannelPCM::Pause() {
    paused = 1;
    if (cursor.pos) {
        fadeIn = 0;
        fadeSampleCount = 0;
        fadeCounter = (int16_t)g_fadingValue;
    }
}

void CChannelPCM::Resume() {
    stopPending = 0;
    paused = 0;
    if (cursor.pos) {
        fadeIn = 1;
        fadeSampleCount = 0;
        fadeCounter = (int16_t)g_fadingValue;
    }
}

// v is a length in samples, turned into steps of 20: 300 gives 15, anything above 2500 gives 125,
// and anything below 20 gives 0, which means no fade.
void CChannelPCM::SetFadingValue(int32_t v) { g_fadingValue = v < 0 ? 0 : (v > 2500 ? 125 : v / 20); }

void CChannelPCM::callStop() {
    if (!stopCallback) return;
    zavSoundEndOfSampleInfo info = {index, 0, nullptr, 0};
    stopCallback(&info, stopUserData);
}

// Returns 1 when the channel goes on and 0 when it has ended, with the stop callback already
// called. The end-of-sample callback outranks the repeat count: a non-zero answer keeps the
// channel going even with no repeats left.
int32_t CChannelPCM::HandleEndOfSample(int16_t* out, int32_t count, int32_t mix, int32_t stereo) {
    if (cursor.repeatsLeft != 0) cursor.repeatsLeft--;
    if (repeatForever) cursor.repeatsLeft = -1;
    if (genAudioCallback || genAudioStereoCallback) cursor.pos = cursor.end;
    // Resampling can step past the end; a plain loop that ran 2 samples over resumes at loopStart
    // + 2, which keeps its timing even.
    const intptr_t overshoot = cursor.pos > cursor.end ? cursor.pos - cursor.end : 0;
    if (endSampleCallback) {
        zavSoundEndOfSampleInfo info = {index, cursor.repeatsLeft, nullptr, 0};
        if (endSampleCallback(&info, endSampleUserData) == 0) {
            callStop();
            cursor.pos = nullptr;
            return 0;
        }
        if (info.newData) {
            // The overshoot carries into the new data; its end is where the
            // application said, so no read goes past what it handed over.
            const int32_t n = info.newNumSamples > 0 ? info.newNumSamples : 0;
            cursor.loopStart = cursor.pos = info.newData + overshoot;
            cursor.end = info.newData + n;
        } else {
            cursor.pos = cursor.loopStart;
        }
        return 1;
    }
    if (cursor.repeatsLeft != 0) {
        cursor.pos = cursor.loopStart + overshoot;
        return 1;
    }
    cursor.pos = nullptr;
    callStop();
    if (!mix) zeroFill(out, stereo ? count * 2 : count);
    return 0;
}

int32_t CChannelPCM::GenerateAudioInternal(int16_t* out, int32_t count, int32_t mix, int32_t stereo) {
    int32_t mark;
    zavStackSwitchDisable(&mark);
    const int32_t width = stereo ? 2 : 1;
    int32_t emptyPasses = 0;
    auto ended = [&]() {
        if (!mix) zeroFill(out, count * width);
        return 1;
    };
    // Counts passes in a row without output; one that produces a sample resets the count.
    auto restartWithoutOutput = [&](bool produced) {
        emptyPasses = produced ? 0 : emptyPasses + 1;
        if (emptyPasses < kMaxEmptyPasses) return false;
        cursor.pos = nullptr;
        callStop();
        return true;
    };

    if (genAudioCallback || stereo) {
        zavSoundCallback fn = stereo ? genAudioStereoCallback : genAudioCallback;
        void* user = stereo ? genAudioStereoUserData : genAudioUserData;
        if (!fn) return ended();  // nothing can produce this channel's samples
        for (;;) {
            zavSoundGenAudioInfo info;
            memset(&info, 0, sizeof info);
            info.channel = index;
            info.target = out;
            info.numSamples = count;
            info.mix = mix;
            info.origStart = cursor.pos;
            info.origNumSamples = (int32_t)(cursor.end - cursor.pos);
            info.endSample = 0;
            info.stereo = (uint8_t)(stereo ? 1 : 0);
            // A short count without endSample makes the loop ask again for the rest: 100 of 128
            // leads to a second call for 28.
            int32_t made = fn(&info, user);
            // A count outside what was asked for would move out past the block.
            if (made < 0) made = 0;
            if (made > count) made = count;
            count -= made;
            out += made * width;
            if (info.endSample) {
                if (HandleEndOfSample(out, count, mix, stereo) == 0) return ended();
                if (restartWithoutOutput(made > 0)) return ended();
            } else if (made == 0 && count > 0) {
                // Nothing more this block: what is left stays silent.
                if (!mix) zeroFill(out, count * width);
                return 0;
            }
            if (count == 0) return 0;
        }
    }

    // A step of 4096 takes one source sample per output sample, so no resampling is needed. Volume
    // counts in 1/256: at 128 a sample of 1000 becomes 500.
    if (cursor.step == 4096) {
        for (;;) {
            intptr_t avail = cursor.end - cursor.pos;
            if (avail < 0) avail = 0;
            const int32_t n = avail < count ? (int32_t)avail : count;
            const int32_t v = cursor.volume;
            const int16_t* p = cursor.pos;
            if (v == 0) {
                if (!mix) zeroFill(out, n);
            } else if (mix) {
                for (int32_t i = 0; i < n; i++) out[i] = (int16_t)saturate(out[i] + (p[i] * v >> 8));
            } else {
                for (int32_t i = 0; i < n; i++) out[i] = (int16_t)saturate(p[i] * v >> 8);
            }
            cursor.pos += n;
            out += n;
            count -= n;
            if (cursor.pos >= cursor.end) {
                if (HandleEndOfSample(out, count, mix, 0) == 0) return ended();
                if (restartWithoutOutput(n > 0)) return ended();
            }
            if (count == 0) return 0;
        }
    }

    for (;;) {
        int32_t end = 0;
        const int32_t n = GenerateAudioFast(out, count, mix, &end, &cursor);
        out += n;
        count -= n;
        if (end) {
            if (HandleEndOfSample(out, count, mix, 0) == 0) {
                cursor.carryPending = 0;
                return ended();
            }
            if (restartWithoutOutput(n > 0)) return ended();
        }
        if (count == 0) return 0;
    }
}

int32_t CChannelPCM::GenerateAudio(int16_t* out, int32_t count, int32_t mix, int32_t stereo) {
    if (fadeCounter == 0) {
        // Checked before paused, so a stop also completes on a paused channel.
        if (stopPending) {
            stopPending = 0;
            callStop();
            cursor.pos = nullptr;
            return 0;
        }
        if (paused) return 0;
    }
    if (GenerateAudioInternal(out, count, mix, stereo)) {
        // When the sample ran out, HandleEndOfSample has already called the stop callback; a
        // stopPending left set would call it again in the next block.
        fadeCounter = 0;
        stopPending = 0;
        return 1;
    }
    if (fadeCounter != 0) {
        const int32_t n = stereo ? count * 2 : count;
        const int32_t stepLength = stereo ? 40 : 20;
        const int32_t g = g_fadingValue;
        int32_t d = fadeIn ? g - fadeCounter : fadeCounter;
        for (int32_t i = 0; i < n; i++) {
            // With 15 steps a fade out scales by 14/15, then 13/15 and so on, changing every 20
            // samples, and reaches silence after 280; a fade in climbs from 1/15 the same way. A
            // stereo step is 40 values because each sample has two.
            if (fadeSampleCount % stepLength == 0) {
                fadeCounter--;
                if (fadeCounter == 0) {
                    if (!fadeIn) zeroFill(out + i, n - i);
                    break;
                }
                d = fadeIn ? g - fadeCounter : fadeCounter;
            }
            out[i] = (int16_t)(out[i] * d / g);
            fadeSampleCount++;
        }
    }
    return 1;
}
