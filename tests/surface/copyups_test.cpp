// Pixel conversion and copies: values from a separate model of the layouts,
// the fast paths against the generic path, rotation, scaling and its edges.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <random>
#include <vector>

#include "surface/zavCopyups.h"

namespace {

// Works out expected pixels independently and holds the packing, copy, rotation, scaling and
// clipping calls against them. The copy tests build Blocks, pass their info to the calls and read
// the result back through at() or rows(). Packed values are compared with modelPack, which has its
// own layout table, and zavDoCopyup is compared with zavDoCopyupGeneric, whose rotation is in turn
// checked coordinate by coordinate. Block memory starts uninitialised, so anything a test reads
// must first be filled, randomised, set or written by the copy.
const uint32_t kTypes[] = {ZAV_PIXEL_RGB444, ZAV_PIXEL_RGB565, ZAV_PIXEL_RGB555, ZAV_PIXEL_RGB5551,
                           ZAV_PIXEL_RGB888, ZAV_PIXEL_RGB666, ZAV_PIXEL_RGB8888, ZAV_PIXEL_RGBA8888,
                           ZAV_PIXEL_BGR444, ZAV_PIXEL_BGR565, ZAV_PIXEL_BGR555, ZAV_PIXEL_BGR5551,
                           ZAV_PIXEL_BGR888, ZAV_PIXEL_BGR666, ZAV_PIXEL_BGR8888, ZAV_PIXEL_BGRA8888};

// A pixel block in its own exactly sized allocation, so that the sanitizer
// build reports any read or write past it.
struct Block {
    // The pitch is the tight row plus padBytes, which is in bytes, so callers who think in pixels
    // multiply first. A 17 pixel wide RGB565 block with 6 pixels of padding gets 17 * 2 + 12 = 46
    // bytes per row.
    Block(uint32_t type, int w, int h, int padBytes = 0) {
        info.width = w;
        info.height = h;
        info.pixelType = type;
        info.pitch = w * zavSurfacePixelBytes(type) + padBytes;
        bytes.reset(new uint8_t[(size_t)info.pitch * (size_t)h]);
        // info only borrows the memory that bytes owns, so a copy of info must not be used after
        // its Block is gone.
        info.ptr = bytes.get();
    }
    size_t size() const { return (size_t)info.pitch * (size_t)info.height; }
    // The padding gets random bytes too, so a copy that takes padding for pixels gives visibly
    // different output. A fixed seed repeats the same bytes on every run.
    void random(uint32_t seed) {
        std::mt19937 rng(seed);
        for (size_t i = 0; i < size(); i++) bytes[i] = (uint8_t)rng();
    }
    void fill(uint8_t v) { memset(bytes.get(), v, size()); }
    // Assembles the pixel byte by byte, lowest byte first, so the value does not depend on the
    // host's byte order or on alignment. Bytes the type lacks stay zero in the result. The
    // coordinates are not checked.
    uint32_t at(int x, int y) const {
        const uint8_t* p = bytes.get() + (size_t)y * (size_t)info.pitch + (size_t)x * zavSurfacePixelBytes(info.pixelType);
        uint32_t v = 0;
        for (int k = 0; k < zavSurfacePixelBytes(info.pixelType); k++) v |= (uint32_t)p[k] << (8 * k);
        return v;
    }
    // Mirror of at(): stores the low bytes first and drops any bits of v above the pixel size.
    void set(int x, int y, uint32_t v) {
        uint8_t* p = bytes.get() + (size_t)y * (size_t)info.pitch + (size_t)x * zavSurfacePixelBytes(info.pixelType);
        for (int k = 0; k < zavSurfacePixelBytes(info.pixelType); k++) p[k] = (uint8_t)(v >> (8 * k));
    }
    // The pixels of each row, leaving out padding.
    std::vector<uint8_t> rows() const {
        // Lets blocks with different padding be compared, since bytes between the end of a row and
        // the next pitch step are never included.
        std::vector<uint8_t> out;
        const size_t row = (size_t)info.width * zavSurfacePixelBytes(info.pixelType);
        for (int y = 0; y < info.height; y++)
            out.insert(out.end(), bytes.get() + (size_t)y * info.pitch, bytes.get() + (size_t)y * info.pitch + row);
        return out;
    }
    zavSurfaceInfo info;
    std::unique_ptr<uint8_t[]> bytes;
};

// A separate model of the layouts: (shift, width) of the most significant,
// middle and least significant colour field, and the constant bits.
struct Layout {
    uint32_t type;
    int hiShift, hiBits, midShift, midBits, loShift, loBits;
    // Bits that are set whatever the colour is, such as the opaque top byte 0xFF000000 of 0x445.
    uint32_t constant;
};
// Only the 0x4xx types are listed; modelPack derives each 0x8xx type from its partner here.
const Layout kLayouts[] = {
    {0x421, 8, 4, 4, 4, 0, 4, 0},           {0x422, 11, 5, 5, 6, 0, 5, 0},
    {0x423, 10, 5, 5, 5, 0, 5, 0x8000},     {0x426, 11, 5, 6, 5, 1, 5, 0},
    {0x435, 16, 8, 8, 8, 0, 8, 0},          {0x444, 12, 6, 6, 6, 0, 6, 0xFF000000u},
    {0x445, 16, 8, 8, 8, 0, 8, 0xFF000000u}, {0x447, 24, 8, 16, 8, 8, 8, 0xFF},
};

// Keeps the top bits of each channel and shifts them into place. For type 0x422 and (0x9C, 0x35,
// 0xE7): 0x9C >> 3 = 0x13, 0x35 >> 2 = 0x0D, 0xE7 >> 3 = 0x1C, giving 0x9800 | 0x01A0 | 0x1C =
// 0x99BC.
uint32_t modelPack(uint32_t type, int r, int g, int b) {
    for (const Layout& l : kLayouts)
        if (l.type == ((type & 0x800) ? type - 0x400 : type)) {
            // A type with bit 0x800 has the same field positions as the type 0x400 below it, with
            // red and blue exchanged: 0x822 uses the row of 0x422 with blue in the high field.
            int hi = (type & 0x800) ? b : r, lo = (type & 0x800) ? r : b;
            return l.constant | (uint32_t)(hi >> (8 - l.hiBits)) << l.hiShift |
                   (uint32_t)(g >> (8 - l.midBits)) << l.midShift | (uint32_t)(lo >> (8 - l.loBits)) << l.loShift;
        }
    // A type missing from the table packs to 0, the same answer the test below expects from the
    // library for 0x024.
    return 0;
}

TEST(Copyups, PackingAndExtractionFollowEachLayout) {
    // Full and empty channels show a swapped or misplaced field; the last colour has mixed bits in
    // each channel and so also shows wrong truncation.
    const int colours[][3] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0x9C, 0x35, 0xE7}};
    for (uint32_t type : kTypes)
        for (const auto& c : colours) {
            uint32_t v = zavCopyupConvertRGB(type, c[0], c[1], c[2]);
            EXPECT_EQ(v, modelPack(type, c[0], c[1], c[2])) << std::hex << type;
            // Starting at -1 makes an output that was never written fail the range check on r.
            int r = -1, g = -1, b = -1;
            zavCopyupGetRGB(type, v, &r, &g, &b);
            // What comes back is the colour with its low bits cleared.
            EXPECT_EQ(zavCopyupConvertRGB(type, r, g, b), v) << std::hex << type;
            EXPECT_EQ(r & ~0xFF, 0);
            // The narrowest field has four bits, so the loss is largest there: 255 comes back as
            // 240, which is 15 less.
            EXPECT_LE(c[0] - r, 16);
            EXPECT_GE(c[0] - r, 0);
        }
    // Distinct non-zero start values adding up to 24, so that clearing the outputs would change
    // the sum.
    int r = 7, g = 8, b = 9;
    zavCopyupGetRGB(0x024, 0xFFFF, &r, &g, &b);
    EXPECT_EQ(r + g + b, 24) << "a type without channel order leaves the outputs";
    EXPECT_EQ(zavCopyupConvertRGB(0x024, 1, 2, 3), 0u);
}

// Widening shifts the field up and leaves the low bits zero instead of repeating the high ones:
// five bits 0x1F become 0xF8 and six bits 0x3F become 0xFC. Narrowing drops just those zero bits,
// so the way back is exact.
TEST(Copyups, DeviceValuesBetweenRgb565AndRgb8888) {
    struct Case {
        uint16_t in;
        uint32_t out;
    } cases[] = {{0xF800, 0xFFF80000u}, {0x07E0, 0xFF00FC00u}, {0x001F, 0xFF0000F8u}, {0xFFFF, 0xFFF8FCF8u}};
    for (const Case& c : cases) {
        Block a(ZAV_PIXEL_RGB565, 1, 1), b(ZAV_PIXEL_RGB8888, 1, 1), back(ZAV_PIXEL_RGB565, 1, 1);
        a.set(0, 0, c.in);
        zavDoCopyup(&a.info, &b.info, 0);
        EXPECT_EQ(b.at(0, 0), c.out);
        zavDoCopyup(&b.info, &back.info, 0);
        EXPECT_EQ(back.at(0, 0), c.in);
    }
}

// Every type pair, direction and size: the copy (fast path where there is
// one) gives the generic path's pixels; the fast pairs really take it.
TEST(Copyups, FastPathsGiveTheGenericPixels) {
    // The pads are in pixels and are multiplied by the pixel size below, so each pitch stays a
    // whole number of pixels for every type.
    struct Size {
        int w, h, srcPad, dstPad;
    } sizes[] = {{1, 1, 0, 0}, {3, 5, 0, 0}, {17, 2, 6, 0}, {33, 17, 0, 12}, {16, 16, 2, 4}, {1, 40, 0, 0},
               {27, 40, 1, 3}, {40, 35, 3, 0}, {20, 267, 1, 0}};
    for (uint32_t st : kTypes)
        for (uint32_t dt : kTypes)
            for (int dir = 0; dir < 4; dir++)
                for (const Size& s : sizes) {
                    // Looks at the source type only, so it is wider than the exact pair test
                    // further down.
                    const bool fastPair = st == ZAV_PIXEL_RGB565 || st == ZAV_PIXEL_RGB8888;
                    // The tall size (more than one tile of a quarter turn) only where a fast path may run.
                    if (s.h > 100 && !fastPair) continue;
                    // Odd directions are quarter turns, where the destination takes the source's
                    // height as its width.
                    const bool q = dir & 1;
                    Block src(st, s.w, s.h, s.srcPad * zavSurfacePixelBytes(st));
                    // The seed changes with the type pair and direction, so a failure can be
                    // repeated from the values in its message.
                    src.random(st * 31 + dt + (uint32_t)dir);
                    Block a(dt, q ? s.h : s.w, q ? s.w : s.h, s.dstPad * zavSurfacePixelBytes(dt));
                    Block b(dt, q ? s.h : s.w, q ? s.w : s.h, s.dstPad * zavSurfacePixelBytes(dt));
                    // Both destinations get the same background. Without it, pixels a path failed
                    // to write would hold leftover memory and the comparison would not be
                    // repeatable.
                    a.fill(0xA5);
                    b.fill(0xA5);
                    zavDoCopyup(&src.info, &a.info, dir);
                    zavDoCopyupGeneric(&src.info, &b.info, dir);
                    ASSERT_EQ(a.rows(), b.rows()) << std::hex << st << "->" << dt << std::dec << " dir " << dir << " "
                                                  << s.w << "x" << s.h;
                    const bool fast = st == ZAV_PIXEL_RGB565 && (dt == ZAV_PIXEL_RGB8888 || dt == ZAV_PIXEL_BGR8888);
                    if (fast || (st == ZAV_PIXEL_RGB8888 && dt == ZAV_PIXEL_RGB565)) {
                        // Calls the fast path directly, because the result of zavDoCopyup cannot
                        // show which path produced it. A return of 0 means the platform copy took
                        // the job.
                        Block c(dt, q ? s.h : s.w, q ? s.w : s.h, s.dstPad * zavSurfacePixelBytes(dt));
                        c.fill(0xA5);
                        EXPECT_EQ(zavDoCopyup_platform(&src.info, &c.info, dir), 0);
                        EXPECT_EQ(c.rows(), b.rows());
                    }
                }
}

TEST(Copyups, RotationPutsEachPixelWhereTheMappingSays) {
    Block src(ZAV_PIXEL_RGB8888, 2, 3);
    // Numbers the pixels 0 to 5 in row order, so each one can be recognised at its destination.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 2; x++) src.set(x, y, 0xFF000000u | (uint32_t)(y * 2 + x));
    struct Case {
        int dir, dw, dh;
    } cases[] = {{0, 2, 3}, {1, 3, 2}, {2, 2, 3}, {3, 3, 2}};
    for (const Case& c : cases) {
        Block dst(ZAV_PIXEL_RGB8888, c.dw, c.dh);
        zavDoCopyupGeneric(&src.info, &dst.info, c.dir);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 2; x++) {
                int dx = x, dy = y;
                // For the 2x3 source, direction 1 sends (0, 0) to (2, 0) and (1, 2) to (0, 1). The
                // two checks after the loop repeat these points through zavDoCopyup.
                if (c.dir == 1) dx = 3 - 1 - y, dy = x;
                if (c.dir == 2) dx = 2 - 1 - x, dy = 3 - 1 - y;
                if (c.dir == 3) dx = y, dy = 2 - 1 - x;
                EXPECT_EQ(dst.at(dx, dy), src.at(x, y)) << "dir " << c.dir << " (" << x << "," << y << ")";
            }
    }
    Block dst(ZAV_PIXEL_RGB8888, 3, 2);
    zavDoCopyup(&src.info, &dst.info, 1);
    EXPECT_EQ(dst.at(2, 0), src.at(0, 0));
    EXPECT_EQ(dst.at(0, 1), src.at(1, 2));
}

TEST(Copyups, DoublingScalesEveryPixelToABlock) {
    Block src(ZAV_PIXEL_RGB444, 100, 100);
    src.random(5);
    Block dst(ZAV_PIXEL_RGB565, 200, 200);
    zavDoCopyup(&src.info, &dst.info, 0);
    // Mismatches are counted so that a broken scaler gives one failure and not up to 40000.
    int wrong = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 200; x++) {
            int r, g, b;
            // The expected value goes through the truncated eight-bit colour: a full four-bit
            // field 0xF reads as 0xF0 and ends up as 0x1E in five bits, not 0x1F.
            zavCopyupGetRGB(ZAV_PIXEL_RGB444, src.at(x / 2, y / 2), &r, &g, &b);
            wrong += dst.at(x, y) != modelPack(ZAV_PIXEL_RGB565, r, g, b);
        }
    EXPECT_EQ(wrong, 0);
}

// Large upscales step past the last source pixel (the steps are rounded up):
// the last pixel is used again and nothing outside the source is read.
TEST(Copyups, UpscaleStopsAtTheLastSourcePixelAndRow) {
    struct Case {
        int sw, sh, dw, dh;
    } cases[] = {{2, 1, 1000, 1}, {2, 2, 999, 7}, {3, 1, 1001, 1}, {1, 2, 5, 1000}, {3, 3, 1000, 1000}, {7, 2, 8, 3}};
    for (const Case& c : cases)
        for (int dir = 0; dir < 4; dir++) {
            Block src(ZAV_PIXEL_RGB8888, c.sw, c.sh);
            // Each pixel holds its own coordinates, y in the second byte and x in the lowest, so a
            // wrong value tells which source pixel was read.
            for (int y = 0; y < c.sh; y++)
                for (int x = 0; x < c.sw; x++) src.set(x, y, 0xFF000000u | (uint32_t)(y << 8 | x));
            // Quarter turns exchange the axes: the destination is exchanged too.
            const int dw = (dir & 1) ? c.dh : c.dw, dh = (dir & 1) ? c.dw : c.dh;
            Block dst(ZAV_PIXEL_RGB8888, dw, dh);
            zavDoCopyupGeneric(&src.info, &dst.info, dir);
            // The corner pixels: first and last of the walk along both axes.
            int lastX = c.sw - 1, lastY = c.sh - 1;
            uint32_t first = 0, last = 0;
            // Inverts the rotation mapping for two corners. In direction 1 the destination is (h -
            // 1 - y, x), so its (0, 0) comes from x = 0 and y = lastY.
            switch (dir) {
                case 0: first = src.at(0, 0), last = src.at(lastX, lastY); break;
                case 1: first = src.at(0, lastY), last = src.at(lastX, 0); break;
                case 2: first = src.at(lastX, lastY), last = src.at(0, 0); break;
                case 3: first = src.at(lastX, 0), last = src.at(0, lastY); break;
            }
            EXPECT_EQ(dst.at(0, 0), first) << c.sw << "x" << c.sh << " dir " << dir;
            EXPECT_EQ(dst.at(dw - 1, dh - 1), last) << c.sw << "x" << c.sh << " dir " << dir;
        }
}

TEST(Copyups, SubRectanglesAndTheirInverse) {
    // A square source keeps the destination 64x64 in all four directions, so no scaling mixes with
    // the clipping.
    Block src(ZAV_PIXEL_RGB565, 64, 64);
    src.random(9);
    for (int dir = 0; dir < 4; dir++) {
        Block whole(ZAV_PIXEL_RGB8888, 64, 64), part(ZAV_PIXEL_RGB8888, 64, 64), inv(ZAV_PIXEL_RGB8888, 64, 64);
        zavDoCopyup(&src.info, &whole.info, dir);
        // Zero can stand for "not written", since a copied RGB8888 pixel has its top byte at 0xFF
        // even when black.
        part.fill(0);
        zavDoCopyupSubRect(&src.info, &part.info, dir, 10, 10, 0, 20);
        EXPECT_EQ(part.rows(), std::vector<uint8_t>(64 * 64 * 4, 0)) << "width 0 copies nothing";
        // The -1 is a special value that overrides the zero width and height; the clipped
        // rectangle below has a negative y instead.
        zavDoCopyupSubRect(&src.info, &part.info, dir, -1, 0, 0, 0);
        EXPECT_EQ(part.rows(), whole.rows()) << "x = -1 copies everything";
        inv.fill(0);
        zavDoCopyupSubRectInvert(&src.info, &inv.info, dir, 10, 10, 20, 20);
        // The destination rectangle of (10, 10, 20, 20) after the rotation.
        int rx = 10, ry = 10;
        // In direction 1, source rows 10 to 29 land in columns 63 - 29 = 34 to 63 - 10 = 53, so rx
        // is 34, while source column 10 becomes row 10.
        if (dir == 1) rx = 64 - 10 - 20, ry = 10;
        if (dir == 2) rx = 64 - 30, ry = 64 - 30;
        if (dir == 3) rx = 10, ry = 64 - 30;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) {
                bool inside = x >= rx && x < rx + 20 && y >= ry && y < ry + 20;
                ASSERT_EQ(inv.at(x, y), inside ? 0u : whole.at(x, y)) << "dir " << dir << " " << x << "," << y;
            }
        // Rectangles reaching outside the source are clipped to it.
        part.fill(0);
        // Clips to columns 50 to 63 and rows 0 to 63. The inverse must then supply exactly the
        // rest, or zeros would remain.
        zavDoCopyupSubRect(&src.info, &part.info, dir, 50, -5, 100, 100);
        zavDoCopyupSubRectInvert(&src.info, &part.info, dir, 50, -5, 100, 100);
        EXPECT_EQ(part.rows(), whole.rows()) << "dir " << dir;
    }
}

TEST(Copyups, UnusableDescriptionsCopyNothing) {
    Block src(ZAV_PIXEL_RGB565, 8, 8), dst(ZAV_PIXEL_RGB8888, 8, 8);
    src.random(1);
    dst.fill(0x11);
    zavSurfaceInfo s = src.info, d = dst.info;
    // In order: two directions outside 0 to 3, a negative pitch, a pitch of 14 where 8 pixels need
    // 16 bytes, a type without a layout, a zero width and a null destination.
    struct Case {
        zavSurfaceInfo s, d;
        int dir;
    } cases[] = {
        {s, d, -1}, {s, d, 4}, {{8, 8, -16, ZAV_PIXEL_RGB565, s.ptr}, d, 0}, {{8, 8, 14, ZAV_PIXEL_RGB565, s.ptr}, d, 0},
        {{8, 8, 16, 0x424, s.ptr}, d, 0}, {s, {0, 8, 32, ZAV_PIXEL_RGB8888, d.ptr}, 0}, {s, {8, 8, 32, ZAV_PIXEL_RGB8888, nullptr}, 0},
    };
    for (const Case& c : cases) {
        // Both entry points must refuse by themselves. They share one destination, so its 0x11
        // background has to survive all the cases.
        zavDoCopyup(&c.s, &c.d, c.dir);
        zavDoCopyupGeneric(&c.s, &c.d, c.dir);
        EXPECT_EQ(dst.rows(), std::vector<uint8_t>(8 * 8 * 4, 0x11));
    }
}

}  // namespace
