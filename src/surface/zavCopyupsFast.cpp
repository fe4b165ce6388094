// The fast paths of the copy: the combinations every Show of the device
// runs (RGB565 surfaces on 32-bit XRGB buffers and back), in every direction,
// with exactly the generic path's pixels.
#include <string.h>

#include "surface/zavCopyups.h"

namespace {

struct From565To8888 {
    typedef uint16_t In;
    typedef uint32_t Out;
    static inline Out px(In v) {
        return 0xFF000000u | (uint32_t)(v >> 11) << 19 | (uint32_t)(v >> 5 & 0x3F) << 10 | (uint32_t)(v & 0x1F) << 3;
    }
};
struct From565ToBgr8888 {
    typedef uint16_t In;
    typedef uint32_t Out;
    static inline Out px(In v) {
        return 0xFF000000u | (uint32_t)(v & 0x1F) << 19 | (uint32_t)(v >> 5 & 0x3F) << 10 | (uint32_t)(v >> 11) << 3;
    }
};
struct From8888To565 {
    typedef uint32_t In;
    typedef uint16_t Out;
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

template <typename C>
void run(const zavSurfaceInfo* src, const zavSurfaceInfo* dst, int32_t direction) {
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
