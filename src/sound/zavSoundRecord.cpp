// Sound recording: the microphone's 48000 Hz left voice, converted to the
// application's rate with the mixer's resampler, handed to its callback on
// the capture thread. Offered as the extension "zavSoundRecord".
#include "sound/zavSoundRecord.h"

#include <string.h>

#include "core/zavError.h"
#include "core/zavStackSwitch.h"
#include "sound/zavSoundMixer.h"
#include "sound/zavSound_platform.h"

namespace {

zavSoundRecordGlobals g_fallback;
zavSoundRecordGlobals* g_state = nullptr;

// The recorder's state lives in the extension's data block once the
// registry has made it; before that in a static record.
zavSoundRecordGlobals* R() { return g_state ? g_state : &g_fallback; }

void recordError(int32_t code) { zavErrorSet_internal(ZAV_SOUNDRECORD_HASH, code, 1); }

// A step of 0 (rates above 48000 x 4096 Hz) would never use its input up.
const int32_t kMaxRecordRate = 48000 * 4096;

void deliver(zavSoundRecordGlobals* g, int16_t* samples, int32_t count) {
    zavSoundRecordInfo info = {samples, count, 0};
    g->callback(&info, g->userData);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

void zavSoundRecordSetGlobals_internal(zavSoundRecordGlobals* globals) { g_state = globals; }

void zavSoundRecordGotData(int16_t* samples, int32_t count, int32_t inputRate) {
    int32_t mark;
    zavStackSwitchDisable(&mark);
    zavSoundRecordGlobals* g = R();
    if (!g->callback || count <= 0) return;
    if (inputRate == g->sampleRate) {
        deliver(g, samples, count);
        return;
    }
    SampleCursor& c = g->cursor;
    // The resampler may have stepped past the end of the previous block:
    // that many samples of this one were already passed over.
    c.pos = samples + g->overshoot;
    c.end = samples + count;
    c.loopStart = samples;
    c.repeatsLeft = 0;
    c.volume = 256;
    c.step = (int32_t)((int64_t)inputRate * 4096 / g->sampleRate);
    int16_t block[1024];
    for (;;) {
        int32_t end = 0;
        const int32_t n = GenerateAudioFast(block, 1024, 0, &end, &c);
        if (n > 0) deliver(g, block, n);
        if (end || n == 0) break;
    }
    g->overshoot = c.pos > c.end ? (int32_t)(c.pos - c.end) : 0;
}

void zavSoundRecordInit(void) {
    zavSoundRecordGlobals* g = R();
    g->volume = 256;
    g->flag2 = 0;
    g->sampleRate = 44100;
}

void zavSoundRecordTerminate(void) {
    zavErrorDisable();
    if (R()->recording) zavSoundRecordStop();
    zavErrorEnable();
}

int32_t zavSoundRecordStart(zavSoundRecordCallback callback, void* userData) {
    zavSoundRecordGlobals* g = R();
    if (g->recording) {
        recordError(ZAV_SOUNDRECORD_ERROR_WRONG_STATE);
        return 1;
    }
    if (!callback) {
        recordError(ZAV_SOUNDRECORD_ERROR_ARGUMENT);
        return 1;
    }
    g->callback = callback;
    g->userData = userData;
    // A new recording owes nothing to the last one: no carried sample, no overshoot.
    g->cursor.frac = 0;
    g->cursor.carryPending = 0;
    g->cursor.carrySample = 0;
    g->overshoot = 0;
    if (zavSoundRecordStartCapture_platform(zavSoundRecordGotData) != 0) return 1;
    g->recording = 1;
    return 0;
}

int32_t zavSoundRecordStop(void) {
    zavSoundRecordGlobals* g = R();
    if (!g->recording) {
        recordError(ZAV_SOUNDRECORD_ERROR_WRONG_STATE);
        return 1;
    }
    g->recording = 0;
    zavSoundRecordStopCapture_platform();
    return 0;
}

int32_t zavSoundRecordGetInt(int32_t property) {
    zavSoundRecordGlobals* g = R();
    switch (property) {
        case ZAV_SOUNDRECORD_PROP_RECORDING:
            return g->recording;
        case ZAV_SOUNDRECORD_PROP_VOLUME:
            return g->volume;
        case ZAV_SOUNDRECORD_PROP_FLAG:
            return g->flag2;
        case ZAV_SOUNDRECORD_PROP_SAMPLE_RATE:
            return g->sampleRate;
        case ZAV_SOUNDRECORD_PROP_AVAILABLE:
            return 1;
        default:
            recordError(ZAV_SOUNDRECORD_ERROR_ARGUMENT);
            return -1;
    }
}

int32_t zavSoundRecordSetInt(int32_t property, int32_t value) {
    zavSoundRecordGlobals* g = R();
    if (g->recording) {
        recordError(ZAV_SOUNDRECORD_ERROR_WRONG_STATE);
        return 1;
    }
    switch (property) {
        case ZAV_SOUNDRECORD_PROP_VOLUME:
            g->volume = value;
            return 0;
        case ZAV_SOUNDRECORD_PROP_FLAG:
            g->flag2 = value ? 1 : 0;
            return 0;
        case ZAV_SOUNDRECORD_PROP_SAMPLE_RATE:
            // 0 would divide by zero, a negative rate would read backwards.
            if (value <= 0 || value > kMaxRecordRate) break;
            g->sampleRate = value;
            return 0;
        default:
            break;
    }
    recordError(ZAV_SOUNDRECORD_ERROR_ARGUMENT);
    return 1;
}

int32_t zavSoundRecordGetError(void) { return zavErrorGet(ZAV_SOUNDRECORD_HASH); }

const char* zavSoundRecordGetErrorString(void) { return ""; }

ZAV_EXTERN_C_END
