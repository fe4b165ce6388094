// SHA-1 block function (FIPS 180-1). Every image byte passes through here while
// an image loads, so the 80 rounds are written out in full: the five working
// variables stay in registers and rotate by renaming rather than by moves, and
// the message schedule is a 16-word ring.
#include <stdint.h>
#include <string.h>

#include "data/zavCrypto.h"
#include "data/zavCrypto_platform.h"

namespace {

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBE(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

}  // namespace

// Round functions in the forms with the shortest dependency chains.
#define ZAV_SHA1_F0(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define ZAV_SHA1_F1(b, c, d) ((b) ^ (c) ^ (d))
#define ZAV_SHA1_F2(b, c, d) (((b) & (c)) + ((d) & ((b) ^ (c))))
#define ZAV_SHA1_F3(b, c, d) ((b) ^ (c) ^ (d))

// Schedule word i (i >= 16), computed in place in the ring.
#define ZAV_SHA1_W(i) \
    (w[(i) & 15] = Rol(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))

#define ZAV_SHA1_ROUND(a, b, c, d, e, F, K, W)            \
    do {                                                 \
        e += Rol(a, 5) + F(b, c, d) + (K) + (W);         \
        b = Rol(b, 30);                                  \
    } while (0)

#define ZAV_SHA1_R0(a, b, c, d, e, i) ZAV_SHA1_ROUND(a, b, c, d, e, ZAV_SHA1_F0, 0x5A827999u, w[i])
#define ZAV_SHA1_R0W(a, b, c, d, e, i) ZAV_SHA1_ROUND(a, b, c, d, e, ZAV_SHA1_F0, 0x5A827999u, ZAV_SHA1_W(i))
#define ZAV_SHA1_R1(a, b, c, d, e, i) ZAV_SHA1_ROUND(a, b, c, d, e, ZAV_SHA1_F1, 0x6ED9EBA1u, ZAV_SHA1_W(i))
#define ZAV_SHA1_R2(a, b, c, d, e, i) ZAV_SHA1_ROUND(a, b, c, d, e, ZAV_SHA1_F2, 0x8F1BBCDCu, ZAV_SHA1_W(i))
#define ZAV_SHA1_R3(a, b, c, d, e, i) ZAV_SHA1_ROUND(a, b, c, d, e, ZAV_SHA1_F3, 0xCA62C1D6u, ZAV_SHA1_W(i))

// Five rounds starting at i, with the variables renamed after each.
#define ZAV_SHA1_FIVE(R, i)          \
    R(a, b, c, d, e, (i));           \
    R(e, a, b, c, d, (i) + 1);       \
    R(d, e, a, b, c, (i) + 2);       \
    R(c, d, e, a, b, (i) + 3);       \
    R(b, c, d, e, a, (i) + 4)

extern "C" void zavCryptoSha1BlocksRounds_internal(uint32_t state[5], const uint8_t* blocks, size_t count) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (; count != 0; --count, blocks += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = LoadBE(blocks + 4 * i);
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e;

        ZAV_SHA1_FIVE(ZAV_SHA1_R0, 0);
        ZAV_SHA1_FIVE(ZAV_SHA1_R0, 5);
        ZAV_SHA1_FIVE(ZAV_SHA1_R0, 10);
        ZAV_SHA1_R0(a, b, c, d, e, 15);
        ZAV_SHA1_R0W(e, a, b, c, d, 16);
        ZAV_SHA1_R0W(d, e, a, b, c, 17);
        ZAV_SHA1_R0W(c, d, e, a, b, 18);
        ZAV_SHA1_R0W(b, c, d, e, a, 19);

        ZAV_SHA1_FIVE(ZAV_SHA1_R1, 20);
        ZAV_SHA1_FIVE(ZAV_SHA1_R1, 25);
        ZAV_SHA1_FIVE(ZAV_SHA1_R1, 30);
        ZAV_SHA1_FIVE(ZAV_SHA1_R1, 35);

        ZAV_SHA1_FIVE(ZAV_SHA1_R2, 40);
        ZAV_SHA1_FIVE(ZAV_SHA1_R2, 45);
        ZAV_SHA1_FIVE(ZAV_SHA1_R2, 50);
        ZAV_SHA1_FIVE(ZAV_SHA1_R2, 55);

        ZAV_SHA1_FIVE(ZAV_SHA1_R3, 60);
        ZAV_SHA1_FIVE(ZAV_SHA1_R3, 65);
        ZAV_SHA1_FIVE(ZAV_SHA1_R3, 70);
        ZAV_SHA1_FIVE(ZAV_SHA1_R3, 75);

        a += a0;
        b += b0;
        c += c0;
        d += d0;
        e += e0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    state[4] = e;
}

// The same function as a loop over the 80 rounds: slower per block, but about a
// tenth of the code. Under an emulator that translates code the first time it
// runs, translating the rounds written out (and timing the choice below) costs
// more than hashing a small image with this loop.
extern "C" void zavCryptoSha1BlocksCompact_internal(uint32_t state[5], const uint8_t* blocks, size_t count) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (; count != 0; --count, blocks += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = LoadBE(blocks + 4 * i);
        const uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e;
#pragma GCC unroll 1
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = ZAV_SHA1_F0(b, c, d);
                k = 0x5A827999u;
            } else if (i < 40) {
                f = ZAV_SHA1_F1(b, c, d);
                k = 0x6ED9EBA1u;
            } else if (i < 60) {
                f = ZAV_SHA1_F2(b, c, d);
                k = 0x8F1BBCDCu;
            } else {
                f = ZAV_SHA1_F3(b, c, d);
                k = 0xCA62C1D6u;
            }
            uint32_t word = i < 16 ? w[i] : ZAV_SHA1_W(i);
            uint32_t t = Rol(a, 5) + f + e + k + word;
            e = d;
            d = c;
            c = Rol(b, 30);
            b = a;
            a = t;
        }
        a += a0;
        b += b0;
        c += c0;
        d += d0;
        e += e0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    state[4] = e;
}

namespace {

using BlockFunction = void (*)(uint32_t*, const uint8_t*, size_t);

// Nanoseconds one block function takes for a buffer, the best of three runs.
int64_t timeBlocks(BlockFunction f, const uint8_t* data, size_t count) {
    int64_t best = INT64_MAX;
    for (int run = 0; run < 3; run++) {
        uint32_t state[5] = {0, 0, 0, 0, 0};
        int64_t t0 = zavCryptoMonotonicNs_platform();
        f(state, data, count);
        int64_t t = zavCryptoMonotonicNs_platform() - t0;
        if (t < best) best = t;
    }
    return best;
}

// Where the processor has SHA-1 instructions, libcrypto's block function uses
// them and is usually several times faster than rounds written in C; but an
// emulated processor may report the instructions and run them slower than the
// rounds. So with the instructions present both are timed once on a few
// blocks and the faster kept; without them the rounds are used untimed.
BlockFunction chooseBlockFunction() {
    if (!zavCryptoHasSha1Instructions_platform()) return zavCryptoSha1BlocksRounds_internal;
    static uint8_t sample[64 * 64];
    for (size_t i = 0; i < sizeof sample; i++) sample[i] = (uint8_t)(i * 7);
    int64_t library = timeBlocks(zavCryptoSha1BlocksLibcrypto_internal, sample, 64);
    int64_t rounds = timeBlocks(zavCryptoSha1BlocksRounds_internal, sample, 64);
    return library <= rounds ? zavCryptoSha1BlocksLibcrypto_internal : zavCryptoSha1BlocksRounds_internal;
}

}  // namespace

// Blocks hashed by the compact loop so far in this process. The first
// kZavSha1CompactBlocks (64 KiB) go through it: a start-up that reads a small
// image then never translates the rounds written out, libcrypto's block
// function or the timing; a large image pays the loop's slower pace on its
// first 64 KiB only.
namespace {
const size_t kZavSha1CompactBlocks = 1024;
size_t g_zavSha1CompactBlocks;
}  // namespace

extern "C" void zavCryptoSha1Blocks_internal(uint32_t state[5], const uint8_t* blocks, size_t count) {
    if (__atomic_load_n(&g_zavSha1CompactBlocks, __ATOMIC_RELAXED) < kZavSha1CompactBlocks) {
        __atomic_fetch_add(&g_zavSha1CompactBlocks, count, __ATOMIC_RELAXED);
        zavCryptoSha1BlocksCompact_internal(state, blocks, count);
        return;
    }
    static const BlockFunction blockFunction = chooseBlockFunction();
    blockFunction(state, blocks, count);
}

extern "C" int zavCryptoSha1UsesLibcrypto_internal(void) {
    static const BlockFunction blockFunction = chooseBlockFunction();
    return blockFunction == zavCryptoSha1BlocksLibcrypto_internal ? 1 : 0;
}
