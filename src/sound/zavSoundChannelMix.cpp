// The resampler: linear interpolation in 20.12 fixed point, one multiply per
// output value, with the last sample of a pass carried into the restart.
#include "sound/zavSoundMixer.h"

namespace {

inline int32_t saturate(int32_t v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : v); }

inline void put(int16_t* out, int32_t i, int32_t value, int32_t mix) {
    out[i] = (int16_t)(mix ? saturate(out[i] + value) : value);
}

}  // namespace

extern "C" int32_t GenerateAudioFast(int16_t* out, int32_t count, int32_t mix, int32_t* endReached,
                                     SampleCursor* c) {
    int16_t* pos = c->pos;
    int16_t* const last = c->end - 1;
    const int32_t v = c->volume;
    const int32_t s = c->step;
    int32_t f = c->frac;
    int32_t n = 0;
    for (;;) {
        if (c->carryPending && pos > last) {
            // Nothing to interpolate into (empty data after a restart): the carry is dropped.
            c->carryPending = 0;
            c->carrySample = 0;
        }
        if (c->carryPending) {
            const int32_t carry = c->carrySample;
            while (f <= 4095 && n < count) {
                put(out, n++, v * (carry + ((pos[0] - carry) * f >> 12)) >> 8, mix);
                f += s;
            }
            if (f <= 4095) break;  // output ran out first; the carry stays pending
            pos += (f >> 12) - 1;
            f &= 4095;
            c->carryPending = 0;
            c->carrySample = 0;
        }
        if (pos == last) {
            if (c->repeatsLeft != 1) {
                c->carryPending = 1;
                c->carrySample = *last;
                *endReached = 1;
                break;
            }
            const int32_t l = *last;
            while (f <= 4095 && n < count) {
                put(out, n++, v * (l + (-l * f >> 12)) >> 8, mix);
                f += s;
            }
            if (f <= 4095) break;
            pos += f >> 12;
            f &= 4095;
            *endReached = 1;
            break;
        }
        if (pos > last) {
            *endReached = 1;
            break;
        }
        if (n >= count) break;
        while (n < count && pos < last) {
            put(out, n++, v * (pos[0] + ((pos[1] - pos[0]) * f >> 12)) >> 8, mix);
            f += s;
            pos += f >> 12;
            f &= 4095;
        }
        if (pos < last) break;  // output ran out
    }
    c->pos = pos;
    c->frac = f;
    return n;
}
