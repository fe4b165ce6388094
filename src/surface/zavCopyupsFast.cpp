// The fast paths of the copy: the combinations every Show of the device
// runs (RGB565 surfaces on 32-bit XRGB buffers and back), in every direction,
// with exactly the generic path's pixels.
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "surface/zavCopyups.h"

namespace {

// kWide: the pair has a path of eight pixels at a time where the processor
// offers one (1: red on top, 2: blue on top).
struct From565To8888 {
    typedef uint16_t In;
    typedef uint32_t Out;
    enum { kWide = 1 };
    static inline Out px(In v) {
        return 0xFF000000u | (uint32_t)(v >> 11) << 19 | (uint32_t)(v >> 5 & 0x3F) << 10 | (uint32_t)(v & 0x1F) << 3;
    }
};
struct From565ToBgr8888 {
    typedef uint16_t In;
    typedef uint32_t Out;
    enum { kWide = 2 };
    static inline Out px(In v) {
        return 0xFF000000u | (uint32_t)(v & 0x1F) << 19 | (uint32_t)(v >> 5 & 0x3F) << 10 | (uint32_t)(v >> 11) << 3;
    }
};
struct From8888To565 {
    typedef uint32_t In;
    typedef uint16_t Out;
    enum { kWide = 0 };
    static inline Out px(In v) { return (uint16_t)((v >> 19 & 0x1F) << 11 | (v >> 10 & 0x3F) << 5 | (v >> 3 & 0x1F)); }
};

template <typename T>
inline T load(const uint8_t* p) {
    T v;
    memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
inline void store(uint8_t* p, T v) {
    memcpy(p, &v, sizeof v);
}

// One destination row of n pixels from a source walk of `step` bytes per
// pixel: the remainder first, then blocks of 16.
template <typename C>
inline void row(uint8_t* out, const uint8_t* in, ptrdiff_t step, int32_t n) {
    typedef typename C::In In;
    typedef typename C::Out Out;
    int32_t rest = n & 15;
    for (int32_t i = 0; i < rest; i++, in += step, out += sizeof(Out)) store<Out>(out, C::px(load<In>(in)));
    for (int32_t i = rest; i < n; i += 16) {
        for (int k = 0; k < 16; k++) store<Out>(out + k * sizeof(Out), C::px(load<In>(in + k * step)));
        in += 16 * step;
        out += 16 * sizeof(Out);
    }
}

// Straight rows for direction 0 (contiguous: the compiler can vectorise
// them) and direction 2 (reversed source rows).
template <typename C>
void straight(const zavSurfaceInfo* src, const zavSurfaceInfo* dst, int32_t direction) {
    typedef typename C::In In;
    typedef typename C::Out Out;
    const int32_t W = src->width, H = src->height;
    const uint8_t* s = (const uint8_t*)src->ptr;
    uint8_t* d = (uint8_t*)dst->ptr;
    const bool aligned = ((uintptr_t)s % sizeof(In)) == 0 && ((uintptr_t)d % sizeof(Out)) == 0 &&
                         src->pitch % (int32_t)sizeof(In) == 0 && dst->pitch % (int32_t)sizeof(Out) == 0;
    for (int32_t y = 0; y < H; y++) {
        uint8_t* out = d + (size_t)y * (size_t)dst->pitch;
        if (direction == 0 && aligned) {
            const In* __restrict in = (const In*)(s + (size_t)y * (size_t)src->pitch);
            Out* __restrict o = (Out*)out;
            int32_t rest = W & 15, x = 0;
            for (; x < rest; x++) o[x] = C::px(in[x]);
            for (; x < W; x += 16)
                for (int k = 0; k < 16; k++) o[x + k] = C::px(in[x + k]);
        } else if (direction == 0) {
            row<C>(out, s + (size_t)y * (size_t)src->pitch, (ptrdiff_t)sizeof(In), W);
        } else {
            const uint8_t* in = s + (size_t)(H - 1 - y) * (size_t)src->pitch + (size_t)(W - 1) * sizeof(In);
            row<C>(out, in, -(ptrdiff_t)sizeof(In), W);
        }
    }
}

// Quarter turns: a destination row is a source column. Bands of 16
// destination rows are walked together so that each source row is read 16
// neighbouring pixels at a time instead of one pixel per cache line.
template <typename C>
void quarter(const zavSurfaceInfo* src, const zavSurfaceInfo* dst, int32_t direction) {
    typedef typename C::In In;
    typedef typename C::Out Out;
    const int32_t W = src->width, H = src->height;  // destination is H wide, W high
    const uint8_t* s = (const uint8_t*)src->ptr;
    uint8_t* d = (uint8_t*)dst->ptr;
    const ptrdiff_t sp = src->pitch;
    // Destination (dx, dy) comes from direction 1: (dy, H-1-dx); direction 3: (W-1-dy, dx).
    int32_t dy = 0;
    const int32_t rest = W & 15;
    for (; dy < rest; dy++) {
        uint8_t* out = d + (size_t)dy * (size_t)dst->pitch;
        if (direction == 1) row<C>(out, s + (size_t)(H - 1) * (size_t)sp + (size_t)dy * sizeof(In), -sp, H);
        else row<C>(out, s + (size_t)(W - 1 - dy) * sizeof(In), sp, H);
    }
    for (; dy < W; dy += 16) {
        uint8_t* out[16];
        for (int k = 0; k < 16; k++) out[k] = d + (size_t)(dy + k) * (size_t)dst->pitch;
        // 16 x 16 tiles: 16 source rows read 16 pixels each, 16 destination rows written 16 pixels each.
        int32_t dx = 0;
        for (; dx + 16 <= H; dx += 16) {
            Out tile[16][16];
            for (int j = 0; j < 16; j++) {
                const int32_t sy = direction == 1 ? H - 1 - (dx + j) : dx + j;
                const uint8_t* in = s + (size_t)sy * (size_t)sp;
                if (direction == 1) {
                    in += (size_t)dy * sizeof(In);
                    for (int k = 0; k < 16; k++) tile[k][j] = C::px(load<In>(in + k * sizeof(In)));
                } else {
                    in += (size_t)(W - 1 - dy) * sizeof(In);
                    for (int k = 0; k < 16; k++) tile[k][j] = C::px(load<In>(in - (ptrdiff_t)(k * sizeof(In))));
                }
            }
            for (int k = 0; k < 16; k++) memcpy(out[k] + (size_t)dx * sizeof(Out), tile[k], sizeof tile[k]);
        }
        for (; dx < H; dx++) {
            const int32_t sy = direction == 1 ? H - 1 - dx : dx;
            const uint8_t* in = s + (size_t)sy * (size_t)sp;
            for (int k = 0; k < 16; k++) {
                const size_t sx = direction == 1 ? (size_t)(dy + k) : (size_t)(W - 1 - dy - k);
                store<Out>(out[k] + (size_t)dx * sizeof(Out), C::px(load<In>(in + sx * sizeof(In))));
            }
        }
    }
}

#if defined(__SSE2__)
// Eight RGB565 pixels at a time (x86-64 always has SSE2). The 32-bit pixel's
// halves are built in 16-bit lanes and interleaved: its low half is green
// and the low channel, (v & 0x7E0) << 5 | channel << 3; its high half is
// 0xFF00 | the high channel << 3. Exactly px() of the pairs above.
template <int Order>
inline void wide8(uint8_t* out, __m128i v) {
    const __m128i green = _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x07E0)), 5);
    const __m128i top = _mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x00F8));     // red << 3
    const __m128i bottom = _mm_and_si128(_mm_slli_epi16(v, 3), _mm_set1_epi16(0x00F8));  // blue << 3
    const __m128i alpha = _mm_set1_epi16((short)0xFF00);
    const __m128i lo = _mm_or_si128(green, Order == 1 ? bottom : top);
    const __m128i hi = _mm_or_si128(alpha, Order == 1 ? top : bottom);
    _mm_storeu_si128((__m128i*)out, _mm_unpacklo_epi16(lo, hi));
    _mm_storeu_si128((__m128i*)(out + 16), _mm_unpackhi_epi16(lo, hi));
}

inline __m128i load8(const uint8_t* p) { return _mm_loadu_si128((const __m128i*)p); }

// The eight pixels ending at p, last first.
inline __m128i load8Reversed(const uint8_t* p) {
    __m128i v = load8(p - 14);
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2));
}

// Rows 0 and 2, eight pixels at a time; the row's remainder one by one.
template <typename C>
void wideStraight(const zavSurfaceInfo* src, const zavSurfaceInfo* dst, int32_t direction) {
    const int32_t W = src->width, H = src->height;
    const uint8_t* s = (const uint8_t*)src->ptr;
    uint8_t* d = (uint8_t*)dst->ptr;
    const int32_t blocks = W & ~7;
    for (int32_t y = 0; y < H; y++) {
        uint8_t* out = d + (size_t)y * (size_t)dst->pitch;
        if (direction == 0) {
            const uint8_t* in = s + (size_t)y * (size_t)src->pitch;
            for (int32_t x = 0; x < blocks; x += 8) wide8<C::kWide>(out + (size_t)x * 4, load8(in + (size_t)x * 2));
            row<C>(out + (size_t)blocks * 4, in + (size_t)blocks * 2, 2, W - blocks);
        } else {
            const uint8_t* in = s + (size_t)(H - 1 - y) * (size_t)src->pitch + (size_t)(W - 1) * 2;
            for (int32_t x = 0; x < blocks; x += 8)
                wide8<C::kWide>(out + (size_t)x * 4, load8Reversed(in - (ptrdiff_t)x * 2));
            row<C>(out + (size_t)blocks * 4, in - (ptrdiff_t)blocks * 2, -2, W - blocks);
        }
    }
}

// Eight source rows of eight pixels each, transposed in registers: c[k] is
// the column k down the eight rows.
inline void transpose8(const __m128i* r, __m128i* c) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    c[0] = _mm_unpacklo_epi64(b0, b4), c[1] = _mm_unpackhi_epi64(b0, b4);
    c[2] = _mm_unpacklo_epi64(b1, b5), c[3] = _mm_unpackhi_epi64(b1, b5);
    c[4] = _mm_unpacklo_epi64(b2, b6), c[5] = _mm_unpackhi_epi64(b2, b6);
    c[6] = _mm_unpacklo_epi64(b3, b7), c[7] = _mm_unpackhi_epi64(b3, b7);
}

// One band of B destination rows (B source columns from `column`), in
// tiles of B x up to 256: eight source rows at a time are read B pixels
// wide and transposed in registers, then each destination row of the tile
// is written in one run of up to 1 KiB. Long runs matter: destination rows
// are often 4096 bytes apart, each in its own page, and short pieces of many
// rows defeat the processor's prefetching and keep lines half written.
template <typename C, int B>
void wideBand(const uint8_t* s, ptrdiff_t sp, int32_t H, uint8_t* out, ptrdiff_t dp, size_t column,
              int32_t direction) {
    enum { kTile = 256, kAhead = 64 };
    const int32_t whole = H & ~7;
    auto sourceRow = [&](int32_t dx) {
        return s + (size_t)(direction == 1 ? H - 1 - dx : dx) * (size_t)sp + column * 2;
    };
    for (int32_t dx = 0; dx < whole;) {
        const int32_t n = whole - dx < kTile ? whole - dx : kTile;
        __m128i c[B / 8][kTile / 8][8];
        for (int h = 0; h < n / 8; h++) {
            __m128i r[B / 8][8];
            for (int j = 0; j < 8; j++) {
                const uint8_t* in = sourceRow(dx + 8 * h + j);
                for (int g = 0; g < B / 8; g++) r[g][j] = load8(in + (size_t)g * 16);
                // The source rows a few tiles on: a walk across rows is no
                // stream the processor's own prefetching follows.
                const int32_t ahead = dx + 8 * h + j + kAhead;
                if (ahead < H) {
                    const char* p = (const char*)sourceRow(ahead);
                    _mm_prefetch(p, _MM_HINT_T0);
                    _mm_prefetch(p + B * 2 - 1, _MM_HINT_T0);
                }
            }
            for (int g = 0; g < B / 8; g++) transpose8(r[g], c[g][h]);
        }
        for (int g = 0; g < B / 8; g++)
            for (int k = 0; k < 8; k++) {
                // Source column column + 8g + k is destination row 8g + k (turned one way) or B-1-(8g+k).
                const int rowInBand = direction == 1 ? 8 * g + k : B - 1 - (8 * g + k);
                uint8_t* o = out + (size_t)rowInBand * (size_t)dp + (size_t)dx * 4;
                for (int h = 0; h < n / 8; h++) wide8<C::kWide>(o + (size_t)h * 32, c[g][h][k]);
            }
        dx += n;
    }
    // The columns past the last eight.
    for (int32_t dx = whole; dx < H; dx++) {
        const uint8_t* in = sourceRow(dx);
        for (int k = 0; k < B; k++)
            store<uint32_t>(out + (size_t)k * (size_t)dp + (size_t)dx * 4,
                            C::px(load<uint16_t>(in + (size_t)(direction == 1 ? k : B - 1 - k) * 2)));
    }
}

// Quarter turns: bands of 16 destination rows, then of 8, then single rows.
template <typename C>
void wideQuarter(const zavSurfaceInfo* src, const zavSurfaceInfo* dst, int32_t direction) {
    const int32_t W = src->width, H = src->height;  // destination is H wide, W high
    const uint8_t* s = (const uint8_t*)src->ptr;
    uint8_t* d = (uint8_t*)dst->ptr;
    const ptrdiff_t sp = src->pitch, dp = dst->pitch;
    // Destination (dx, dy) comes from direction 1: (dy, H-1-dx); direction 3: (W-1-dy, dx).
    auto column = [&](int32_t dy, int32_t n) { return direction == 1 ? (size_t)dy : (size_t)(W - n - dy); };
    int32_t dy = 0;
    for (; dy + 16 <= W; dy += 16)
        wideBand<C, 16>(s, sp, H, d + (size_t)dy * (size_t)dp, dp, column(dy, 16), direction);
    for (; dy + 8 <= W; dy += 8)
        wideBand<C, 8>(s, sp, H, d + (size_t)dy * (size_t)dp, dp, column(dy, 8), direction);
    for (; dy < W; dy++) {
        uint8_t* out = d + (size_t)dy * (size_t)dp;
        if (direction == 1) row<C>(out, s + (size_t)(H - 1) * (size_t)sp + (size_t)dy * 2, -sp, H);
        else row<C>(out, s + (size_t)(W - 1 - dy) * 2, sp, H);
    }
}
#endif

template <typename C>
void run(const zavSurfaceInfo* src, const zavSurfaceInfo* dst, int32_t direction) {
#if defined(__SSE2__)
    if (C::kWide) {
        if (direction == 1 || direction == 3) wideQuarter<C>(src, dst, direction);
        else wideStraight<C>(src, dst, direction);
        return;
    }
#endif
    if (direction == 1 || direction == 3) quarter<C>(src, dst, direction);
    else straight<C>(src, dst, direction);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int32_t zavDoCopyup_platform(const zavSurfaceInfo* src, const zavSurfaceInfo* dst, int32_t direction) {
    if (!src || !dst || !src->ptr || !dst->ptr || direction < 0 || direction > 3) return 1;
    const bool q = direction == 1 || direction == 3;
    if (dst->width != (q ? src->height : src->width) || dst->height != (q ? src->width : src->height)) return 1;
    if (src->width <= 0 || src->height <= 0) return 1;
    if ((int64_t)src->pitch < (int64_t)src->width * zavSurfacePixelBytes(src->pixelType) ||
        (int64_t)dst->pitch < (int64_t)dst->width * zavSurfacePixelBytes(dst->pixelType))
        return 1;
    const uint32_t st = src->pixelType, dt = dst->pixelType;
    if (st == ZAV_PIXEL_RGB565 && dt == ZAV_PIXEL_RGB8888) run<From565To8888>(src, dst, direction);
    else if (st == ZAV_PIXEL_RGB565 && dt == ZAV_PIXEL_BGR8888) run<From565ToBgr8888>(src, dst, direction);
    else if (st == ZAV_PIXEL_RGB8888 && dt == ZAV_PIXEL_RGB565) run<From8888To565>(src, dst, direction);
    else return 1;
    return 0;
}

ZAV_EXTERN_C_END
