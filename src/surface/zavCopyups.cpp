// Pixel conversion and the generic copy: every type pair, four directions,
// nearest-neighbour scaling; sub-rectangles and their inverse.
#include "surface/zavCopyups.h"

#include <string.h>

namespace {

// Pixels go through memcpy because neither the base pointer nor the pitch is checked for
// alignment. The byte order of the 3-byte case must stay the mirror of writePixel.
inline uint32_t readPixel(const uint8_t* p, int32_t bytes) {
    switch (bytes) {
        case 1: return *p;
        case 2: {
            uint16_t v;
            memcpy(&v, p, 2);
            return v;
        }
        case 3: return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16;  // little-endian
        default: {
            uint32_t v;
            memcpy(&v, p, 4);
            return v;
        }
    }
}

inline void writePixel(uint8_t* p, int32_t bytes, uint32_t v) {
    switch (bytes) {
        case 1: *p = (uint8_t)v; break;
        case 2: {
            uint16_t h = (uint16_t)v;
            memcpy(p, &h, 2);
            break;
        }
        // Three single bytes, because a 4-byte store would spill into the next pixel or past the
        // end of the last row.
        case 3:
            p[0] = (uint8_t)v;
            p[1] = (uint8_t)(v >> 8);
            p[2] = (uint8_t)(v >> 16);
            break;
        default: memcpy(p, &v, 4); break;
    }
}

// The gate for every copy here. Sizes of at least 1 keep the divisions and the "last pixel"
// indices of the generic copy valid; the 64-bit product keeps a huge width from overflowing and
// passing the pitch test.
bool usable(const zavSurfaceInfo* s) {
    if (!s || !s->ptr || !zavSurfaceIsPixelType(s->pixelType) || s->width <= 0 || s->height <= 0) return false;
    return s->pitch >= 0 && (int64_t)s->pitch >= (int64_t)s->width * zavSurfacePixelBytes(s->pixelType);
}

bool quarterTurn(int32_t direction) { return direction == 1 || direction == 3; }

}  // namespace

ZAV_EXTERN_C_BEGIN

zavBool zavSurfaceIsPixelType(uint32_t type) {
    // The conversions below look only at bits of the type, so this list decides which types a copy
    // accepts. A new type needs an entry here as well as a layout there.
    switch (type) {
        case ZAV_PIXEL_RGB444: case ZAV_PIXEL_RGB565: case ZAV_PIXEL_RGB555: case ZAV_PIXEL_RGB5551:
        case ZAV_PIXEL_RGB888: case ZAV_PIXEL_RGB666: case ZAV_PIXEL_RGB8888: case ZAV_PIXEL_RGBA8888:
        case ZAV_PIXEL_BGR444: case ZAV_PIXEL_BGR565: case ZAV_PIXEL_BGR555: case ZAV_PIXEL_BGR5551:
        case ZAV_PIXEL_BGR888: case ZAV_PIXEL_BGR666: case ZAV_PIXEL_BGR8888: case ZAV_PIXEL_BGRA8888: return 1;
        default: return 0;
    }
}

// The low four bits of the type choose the field layout, and 0x800 marks blue as the top field.
// Fields are shifted up without filling the low bits, so full red in 5-6-5, 0xF800, reads as 31 <<
// 3 = 248, not 255.
void zavCopyupGetRGB(uint32_t type, uint32_t v, int32_t* r, int32_t* g, int32_t* b) {
    if (!(type & 0xC00)) return;
    uint32_t hi, mid, lo;  // the fields from the most significant down
    switch (type & 0x0F) {
        case 1: hi = (v >> 8 & 0xF) << 4, mid = (v >> 4 & 0xF) << 4, lo = (v & 0xF) << 4; break;
        case 2: hi = (v >> 11 & 0x1F) << 3, mid = (v >> 5 & 0x3F) << 2, lo = (v & 0x1F) << 3; break;
        case 3: hi = (v >> 10 & 0x1F) << 3, mid = (v >> 5 & 0x1F) << 3, lo = (v & 0x1F) << 3; break;
        case 6: hi = (v >> 11 & 0x1F) << 3, mid = (v >> 6 & 0x1F) << 3, lo = (v >> 1 & 0x1F) << 3; break;
        case 5: hi = v >> 16 & 0xFF, mid = v >> 8 & 0xFF, lo = v & 0xFF; break;
        case 4: hi = (v >> 12 & 0x3F) << 2, mid = (v >> 6 & 0x3F) << 2, lo = (v & 0x3F) << 2; break;
        case 7: hi = v >> 24 & 0xFF, mid = v >> 16 & 0xFF, lo = v >> 8 & 0xFF; break;
        default: return;
    }
    if (type & 0x800) {
        uint32_t t = hi;
        hi = lo;
        lo = t;
    }
    // A null pointer skips that channel.
    if (r) *r = (int32_t)hi;
    if (g) *g = (int32_t)mid;
    if (b) *b = (int32_t)lo;
}

// The inverse of zavCopyupGetRGB: low bits are cut off, not rounded, so a colour read from a type
// and written back to the same type does not drift. For 5-6-5, (255, 128, 0) gives 31 << 11 | 32
// << 5 = 0xFC00.
uint32_t zavCopyupConvertRGB(uint32_t type, int32_t r, int32_t g, int32_t b) {
    if (!(type & 0xC00)) return 0;
    // Channels are masked, not clamped: 256 becomes 0 and -1 becomes 255.
    uint32_t hi = (uint32_t)r & 0xFF, mid = (uint32_t)g & 0xFF, lo = (uint32_t)b & 0xFF;
    if (type & 0x800) {
        uint32_t t = hi;
        hi = lo;
        lo = t;
    }
    switch (type & 0x0F) {
        case 1: return (hi >> 4) << 8 | (mid >> 4) << 4 | lo >> 4;
        case 2: return (hi >> 3) << 11 | (mid >> 2) << 5 | lo >> 3;
        // Bits that carry no colour are set in this layout and in the two 32-bit ones below; a
        // source pixel's own alpha is not carried through a conversion.
        case 3: return 0x8000u | (hi >> 3) << 10 | (mid >> 3) << 5 | lo >> 3;
        case 6: return (hi >> 3) << 11 | (mid >> 3) << 6 | (lo >> 3) << 1;
        case 5: return ((type & 0x70) == 0x40 ? 0xFF000000u : 0u) | hi << 16 | mid << 8 | lo;
        case 4: return 0xFF000000u | (hi >> 2) << 12 | (mid >> 2) << 6 | lo >> 2;
        case 7: return hi << 24 | mid << 16 | lo << 8 | 0xFFu;
        default: return 0;
    }
}

void zavDoCopyupGeneric(const zavSurfaceInfo* src, const zavSurfaceInfo* dst, int32_t direction) {
    if (!usable(src) || !usable(dst) || direction < 0 || direction > 3) return;
    const int32_t sb = zavSurfacePixelBytes(src->pixelType), db = zavSurfacePixelBytes(dst->pixelType);
    const int32_t W = src->width, H = src->height;
    const uint8_t* s = (const uint8_t*)src->ptr;
    uint8_t* d = (uint8_t*)dst->ptr;
    // Same type, size and orientation: the raw bytes are copied, which also keeps alpha and unused
    // bits that the conversion would replace.
    if (src->pixelType == dst->pixelType && direction == 0 && W == dst->width && H == dst->height) {
        const size_t row = (size_t)W * (size_t)sb;
        if (src->pitch == dst->pitch && (size_t)src->pitch == row) {
            memmove(d, s, (size_t)H * row);
        } else {
            // Row by row, so the padding between the destination's rows stays untouched.
            for (int32_t y = 0; y < H; y++)
                memmove(d + (size_t)y * (size_t)dst->pitch, s + (size_t)y * (size_t)src->pitch, row);
        }
        return;
    }
    // Source pixels along a destination row (S) and along a destination column (T).
    const int32_t S = quarterTurn(direction) ? H : W, T = quarterTurn(direction) ? W : H;
    // Steps are 16.16 fixed point, rounded up so that whole multiples land exactly. For 3 pixels
    // onto 9 the step is 21846, and three steps make 65538, which reaches pixel 1; 21845 would
    // give 65535 and still be on pixel 0. At equal sizes the step is exactly 65536.
    const uint32_t stepX = (uint32_t)(((uint64_t)S * 65536 + (uint64_t)dst->width - 1) / (uint64_t)dst->width);
    const uint32_t stepY = (uint32_t)(((uint64_t)T * 65536 + (uint64_t)dst->height - 1) / (uint64_t)dst->height);
    int64_t rowPos = 0;
    uint32_t rowFrac = 0;
    for (int32_t dy = 0; dy < dst->height; dy++) {
        // The stepping may pass the last source row or pixel when scaling
        // up (the steps are rounded up): the last one is used again.
        const int32_t v = rowPos < T ? (int32_t)rowPos : T - 1;
        uint8_t* out = d + (size_t)dy * (size_t)dst->pitch;
        int64_t pos = 0;
        uint32_t frac = 0;
        for (int32_t dx = 0; dx < dst->width; dx++) {
            const int32_t u = pos < S ? (int32_t)pos : S - 1;
            int32_t sx, sy;
            // u and v are already scaled to source units, so only the turn is left. Direction 1
            // puts the source's top left corner at the top right (clockwise), 3 puts it at the
            // bottom left, and 2 is a half turn.
            switch (direction) {
                case 1: sx = v, sy = H - 1 - u; break;
                case 2: sx = W - 1 - u, sy = H - 1 - v; break;
                case 3: sx = W - 1 - v, sy = u; break;
                default: sx = u, sy = v; break;
            }
            uint32_t pixel = readPixel(s + (size_t)sy * (size_t)src->pitch + (size_t)sx * (size_t)sb, sb);
            // Preset because zavCopyupGetRGB leaves the outputs alone for a layout it does not
            // know; the pixel is then black.
            int32_t r = 0, g = 0, b = 0;
            zavCopyupGetRGB(src->pixelType, pixel, &r, &g, &b);
            writePixel(out + (size_t)dx * (size_t)db, db, zavCopyupConvertRGB(dst->pixelType, r, g, b));
            frac += stepX;
            // The whole part moves the position and the fraction is carried on; when scaling down,
            // one step can skip several pixels.
            if (frac >= 65536) {
                pos += frac >> 16;
                frac &= 0xFFFF;
            }
        }
        rowFrac += stepY;
        if (rowFrac >= 65536) {
            rowPos += rowFrac >> 16;
            rowFrac &= 0xFFFF;
        }
    }
}

void zavDoCopyup(const zavSurfaceInfo* src, const zavSurfaceInfo* dst, int32_t direction) {
    if (!usable(src) || !usable(dst) || direction < 0 || direction > 3) return;
    // 0 means the fast path has copied everything. Scaled copies and other type pairs, including
    // equal types, go on to the generic path.
    if (zavDoCopyup_platform(src, dst, direction) == 0) return;
    zavDoCopyupGeneric(src, dst, direction);
}

void zavDoCopyupSubRect(const zavSurfaceInfo* src, const zavSurfaceInfo* dst, int32_t direction, int32_t x, int32_t y,
                        int32_t width, int32_t height) {
    // Only x is looked at for this marker, so a rectangle that really starts at -1 also copies the
    // whole surface.
    if (x == -1) {
        zavDoCopyup(src, dst, direction);
        return;
    }
    if (!usable(src) || !usable(dst) || direction < 0 || direction > 3) return;
    const int32_t W = src->width, H = src->height;
    // Clipped to the source.
    int64_t x0 = x, y0 = y, x1 = (int64_t)x + width, y1 = (int64_t)y + height;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > W) x1 = W;
    if (y1 > H) y1 = H;
    if (x1 <= x0 || y1 <= y0) return;
    const int32_t rx = (int32_t)x0, ry = (int32_t)y0, rw = (int32_t)(x1 - x0), rh = (int32_t)(y1 - y0);
    int32_t dx, dy, dw = rw, dh = rh;
    // Places the rectangle where a turn of the whole source would put it. With a 100 x 50 source
    // and direction 1, the rectangle (10, 5) of 20 x 8 lands at x = 50 - 5 - 8 = 37, y = 10, and
    // is 8 wide and 20 high.
    switch (direction) {
        case 1: dx = H - ry - rh, dy = rx, dw = rh, dh = rw; break;
        case 2: dx = W - rx - rw, dy = H - ry - rh; break;
        case 3: dx = ry, dy = W - rx - rw, dw = rh, dh = rw; break;
        default: dx = rx, dy = ry; break;
    }
    if ((int64_t)dx + dw > dst->width || (int64_t)dy + dh > dst->height) return;
    const int32_t sb = zavSurfacePixelBytes(src->pixelType), db = zavSurfacePixelBytes(dst->pixelType);
    // Local descriptions narrowed to the two rectangles. The pitches stay those of the full
    // surfaces, so each row steps over the pixels outside; the sizes match, so nothing is scaled.
    zavSurfaceInfo s = *src, d = *dst;
    s.ptr = (uint8_t*)src->ptr + (size_t)rx * (size_t)sb + (size_t)ry * (size_t)src->pitch;
    s.width = rw;
    s.height = rh;
    d.ptr = (uint8_t*)dst->ptr + (size_t)dx * (size_t)db + (size_t)dy * (size_t)dst->pitch;
    d.width = dw;
    d.height = dh;
    zavDoCopyup(&s, &d, direction);
}

void zavDoCopyupSubRectInvert(const zavSurfaceInfo* src, const zavSurfaceInfo* dst, int32_t direction, int32_t x,
                              int32_t y, int32_t width, int32_t height) {
    // Only the source is checked, since its size is needed here; the destination and direction are
    // checked in each call below.
    if (!usable(src)) return;
    const int32_t W = src->width, H = src->height;
    // The rectangle clipped to the source, so that every strip has a size of 0 or more.
    int64_t x0 = x, y0 = y, x1 = (int64_t)x + (width > 0 ? width : 0), y1 = (int64_t)y + (height > 0 ? height : 0);
    // Clamping start before end keeps both in order. An empty rectangle, or one outside the
    // source, gets no area, and the strips then cover the whole surface.
    x0 = x0 < 0 ? 0 : (x0 > W ? W : x0);
    y0 = y0 < 0 ? 0 : (y0 > H ? H : y0);
    x1 = x1 < x0 ? x0 : (x1 > W ? W : x1);
    y1 = y1 < y0 ? y0 : (y1 > H ? H : y1);
    const int32_t rx = (int32_t)x0, ry = (int32_t)y0, rw = (int32_t)(x1 - x0), rh = (int32_t)(y1 - y0);
    // Full-height strips left and right, then the pieces above and below, so no pixel is copied
    // twice. For (90, 10) of 30 x 20 in a 100 x 50 source: 90 x 50 on the left, nothing on the
    // right, 10 x 10 above and 10 x 20 below. x is never negative here, so the -1 marker cannot be
    // hit.
    zavDoCopyupSubRect(src, dst, direction, 0, 0, rx, H);
    zavDoCopyupSubRect(src, dst, direction, rx + rw, 0, W - rx - rw, H);
    zavDoCopyupSubRect(src, dst, direction, rx, 0, rw, ry);
    zavDoCopyupSubRect(src, dst, direction, rx, ry + rh, rw, H - ry - rh);
}

ZAV_EXTERN_C_END
