// The resampler: linear interpolation in 20.12 fixed point, one multiply per
// output value, with the last sample of a pass carried into the restart.
#include "sound/zavSoundMixer.h"

namespace {

inline int32_t saturate(int32_t v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : v); }

template <bool Mix>
inline void put(int16_t* out, int32_t i, int32_t value) {
    out[i] = (int16_t)(Mix ? saturate(out[i] + value) : value);
}

// One body for both modes, so that the inner loop carries no test of the mode.
template <bool Mix>
int32_t generate(int16_t* out, int32_t count, int32_t* endReached, SampleCursor* c) {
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
                put<Mix>(out, n++, v * (carry + ((pos[0] - carry) * f >> 12)) >> 8);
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
                put<Mix>(out, n++, v * (l + (-l * f >> 12)) >> 8);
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
        // As many values as are due before pos reaches last, counted once, so
        // that the loop itself tests nothing but its count.
        int32_t k = count - n;
        if (s > 0) {
            const int64_t distance = (int64_t)(last - pos) * 4096 - f;
            const int64_t steps = (distance + s - 1) / s;
            if (steps < k) k = (int32_t)steps;
        }
        for (int32_t j = 0; j < k; j++) {
            put<Mix>(out, n++, v * (pos[0] + ((pos[1] - pos[0]) * f >> 12)) >> 8);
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

}  // namespace

extern "C" int32_t GenerateAudioFast(int16_t* out, int32_t count, int32_t mix, int32_t* endReached,
                                     SampleCursor* cursor) {
    return mix ? generate<true>(out, count, endReached, cursor) : generate<false>(out, count, endReached, cursor);
}
