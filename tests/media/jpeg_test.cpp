// JPEG pictures into surfaces: pictures made here with libjpeg's encoder
// (colour and greyscale), drawn at offsets that clip on every side, into 16-
// and 32-bit surfaces; cut and corrupted data fail or end without hanging or
// ending the process; the video rectangle turned into window pixels.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

#include <vector>

#include "media/zavVideo.h"
#include "surface/zavCopyups.h"

namespace {

// A w x h picture of four flat quadrants: red, green / blue, white.
void colourAt(int x, int y, int w, int h, uint8_t* rgb) {
    // Halves round down, so with an odd size the right and bottom parts get the extra pixel: w = 5
    // puts columns 2 to 4 on the right.
    const bool right = x >= w / 2, bottom = y >= h / 2;
    static const uint8_t c[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    // Pixel (30, 10) of a 40 x 40 picture is right but not bottom, so it takes entry 1, green.
    memcpy(rgb, c[(bottom ? 2 : 0) + (right ? 1 : 0)], 3);
}

std::vector<uint8_t> encode(int w, int h, bool grey) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    // The error manager must be in place before jpeg_create_compress, which already reports
    // through it. The standard one ends the process on a fatal error.
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // libjpeg allocates this buffer and may replace it as the data grows, so out and size are
    // final only after jpeg_finish_compress. The caller then has to free it.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = (JDIMENSION)w;
    c.image_height = (JDIMENSION)h;
    c.input_components = grey ? 1 : 3;
    c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space, so that is set first. The quality comes
    // after, as the defaults would overwrite it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row((size_t)w * 3);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < w; x++) {
            uint8_t rgb[3];
            colourAt(x, (int)c.next_scanline, w, h, rgb);
            if (grey)
                row[(size_t)x] = 128;
            else
                memcpy(&row[(size_t)x * 3], rgb, 3);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> bytes(out, out + size);
    free(out);
    return bytes;
}

// info points into pixels, so a Surface must not be copied and its vector must not be resized.
struct Surface {
    int w, h;
    uint32_t type;
    std::vector<uint8_t> pixels;
    zavSurfaceInfo info;
    Surface(int width, int height, uint32_t t) : w(width), h(height), type(t) {
        const int bpp = zavSurfacePixelBytes(t);
        // 80 x 70 pixels of two bytes give 11200 bytes plus 64 guards. All start as 0xAB, which is
        // how untouched() and guardKept() notice a write.
        pixels.assign((size_t)width * height * bpp + 64, 0xAB);  // guard bytes after the rows
        info = {width, height, width * bpp, t, pixels.data()};
    }
    void rgb(int x, int y, int32_t* r, int32_t* g, int32_t* b) const {
        const int bpp = zavSurfacePixelBytes(type);
        // Starts at zero because a 16-bit pixel fills only two of the four bytes.
        uint32_t v = 0;
        memcpy(&v, &pixels[(size_t)y * info.pitch + (size_t)x * bpp], (size_t)bpp);
        zavCopyupGetRGB(type, v, r, g, b);
    }
    bool untouched(int x, int y) const {
        const int bpp = zavSurfacePixelBytes(type);
        for (int i = 0; i < bpp; i++)
            if (pixels[(size_t)y * info.pitch + (size_t)x * bpp + i] != 0xAB) return false;
        return true;
    }
    bool guardKept() const {
        for (size_t i = (size_t)w * h * zavSurfacePixelBytes(type); i < pixels.size(); i++)
            if (pixels[i] != 0xAB) return false;
        return true;
    }
};

TEST(Jpeg, PicturesLandAtTheirPlaceClippedOnEverySide) {
    const std::vector<uint8_t> pic = encode(40, 40, false);
    // {-39, 69} and {79, -39} leave one corner pixel, {50, 30} leaves 30 x 40 = 1200, and the last
    // three miss the surface and must return 0, not an error.
    const struct {
        int x, y;
    } places[] = {{0, 0}, {10, 5}, {-20, -20}, {50, 30}, {-39, 69}, {79, -39}, {80, 0}, {-40, 0}, {0, 70}};
    for (uint32_t type : {(uint32_t)ZAV_PIXEL_RGB565, (uint32_t)ZAV_PIXEL_RGB8888}) {
        for (auto p : places) {
            Surface s(80, 70, type);
            const int32_t drawn = zavVideoDrawJpeg_internal(pic.data(), (uint32_t)pic.size(), &s.info, p.x, p.y);
            int expected = 0;
            for (int y = 0; y < s.h; y++)
                for (int x = 0; x < s.w; x++) {
                    const int px = x - p.x, py = y - p.y;
                    if (px < 0 || py < 0 || px >= 40 || py >= 40) {
                        EXPECT_TRUE(s.untouched(x, y)) << x << "," << y << " at " << p.x << "," << p.y;
                        continue;
                    }
                    // Counted before the edge check, so that pixels whose colour is not compared
                    // still count as drawn.
                    expected++;
                    // Away from the quadrant edges the colour is flat.
                    if ((px % 20) < 4 || (px % 20) > 15 || (py % 20) < 4 || (py % 20) > 15) continue;
                    uint8_t want[3];
                    colourAt(px, py, 40, 40, want);
                    int32_t r, g, b;
                    s.rgb(x, y, &r, &g, &b);
                    // The tolerance covers JPEG loss and the 5- and 6-bit channels of RGB565.
                    EXPECT_NEAR(want[0], r, 24) << x << "," << y;
                    EXPECT_NEAR(want[1], g, 24) << x << "," << y;
                    EXPECT_NEAR(want[2], b, 24) << x << "," << y;
                }
            EXPECT_EQ(expected, drawn) << p.x << "," << p.y;
            EXPECT_TRUE(s.guardKept());
        }
    }
}

TEST(Jpeg, GreyscaleIsDrawnAsColourPixels) {
    const std::vector<uint8_t> pic = encode(16, 16, true);
    Surface s(16, 16, ZAV_PIXEL_RGB8888);
    EXPECT_EQ(256, zavVideoDrawJpeg_internal(pic.data(), (uint32_t)pic.size(), &s.info, 0, 0));
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            int32_t r, g, b;
            s.rgb(x, y, &r, &g, &b);
            EXPECT_NEAR(128, r, 4);
            // Exact equality suits RGB8888, where all channels have 8 bits; in RGB565 green has
            // one bit more than the others.
            EXPECT_EQ(r, g);
            EXPECT_EQ(g, b);
        }
}

TEST(Jpeg, DamagedDataFailsOrEndsWithoutHangingOrLeavingTheSurface) {
    const std::vector<uint8_t> pic = encode(32, 32, false);
    // The length 0xFFFF announces 65535 bytes including its own two, but only one byte follows.
    std::vector<uint8_t> hugeSkip = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'x'};  // an APP1 longer than the data
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        // True expects -1. False expects the full 32 x 32 = 1024 pixels, because a picture whose
        // header is whole is completed even when its data is short.
        bool fails;
    } cases[] = {
        {"cut in the header", std::vector<uint8_t>(pic.begin(), pic.begin() + 20), true},
        {"cut in the picture", std::vector<uint8_t>(pic.begin(), pic.end() - 40), false},
        {"no end marker", std::vector<uint8_t>(pic.begin(), pic.end() - 2), false},
        {"not a picture", std::vector<uint8_t>(64, 0x55), true},
        {"end marker before any frame", {0xFF, 0xD8, 0xFF, 0xD9}, true},
        {"skip beyond the data", hugeSkip, true},
        {"start marker only", {0xFF, 0xD8}, true},
    };
    for (const auto& c : cases) {
        Surface s(32, 32, ZAV_PIXEL_RGB8888);
        // A copy of exactly the input's size, so a read past the end leaves the vector's elements
        // and a memory checker can notice it.
        std::vector<uint8_t> exact(c.bytes);
        const int32_t r = zavVideoDrawJpeg_internal(exact.data(), (uint32_t)exact.size(), &s.info, 0, 0);
        // The rows that are missing come out grey.
        EXPECT_EQ(c.fails ? -1 : 32 * 32, r) << c.name;
        EXPECT_TRUE(s.guardKept()) << c.name;
    }
    // A null pointer with a length, and a valid pointer with length 0, must both be refused.
    Surface s(8, 8, ZAV_PIXEL_RGB8888);
    EXPECT_EQ(-1, zavVideoDrawJpeg_internal(nullptr, 10, &s.info, 0, 0));
    EXPECT_EQ(-1, zavVideoDrawJpeg_internal(pic.data(), 0, &s.info, 0, 0));
}

// A few hundred bytes may declare a 60000 x 60000 picture (libjpeg fills in
// the missing data): only the part on the surface is decoded, so drawing
// it anywhere ends at once rather than after minutes (the suite's time-out
// is far beyond what these ten drawings take, and far below a whole decode
// of each).
TEST(Jpeg, AHugeDeclaredPictureIsDecodedOnlyWhereItShows) {
    std::vector<uint8_t> pic = encode(16, 16, false);
    // Zero doubles as "not found", since offset 0 holds the start marker.
    size_t sof = 0;
    // FF C0 opens a baseline frame header: marker, two length bytes, one precision byte, then
    // height at +5 and width at +7. The bound i + 8 keeps the last width byte inside the data.
    for (size_t i = 2; i + 8 < pic.size() && !sof; i++)
        if (pic[i] == 0xFF && pic[i + 1] == 0xC0) sof = i;
    ASSERT_NE(sof, 0u);
    // 60000 is 0xEA60, so the bytes written are EA and 60.
    for (size_t at : {sof + 5, sof + 7}) {  // height, then width: 60000 big-endian
        pic[at] = 60000 >> 8;
        pic[at + 1] = 60000 & 0xFF;
    }
    // Where the picture covers the whole surface, 5600 pixels are drawn. At -59990 only columns
    // and rows 59990 to 59999 remain, giving 10 x 10, and at -60000 nothing does.
    const struct {
        int x, y, drawn;
    } places[] = {{0, 0, 80 * 70},         {-1000, -1000, 80 * 70},   {-20000, -5000, 80 * 70},
                  {-40000, -100, 80 * 70}, {-30000, -30000, 80 * 70}, {-50000, -50000, 80 * 70},
                  {-100, -59000, 80 * 70}, {-59990, -59990, 10 * 10}, {-60000, 0, 0},
                  {0, 70, 0}};
    for (auto p : places) {
        Surface s(80, 70, ZAV_PIXEL_RGB8888);
        EXPECT_EQ(p.drawn, zavVideoDrawJpeg_internal(pic.data(), (uint32_t)pic.size(), &s.info, p.x, p.y))
            << p.x << "," << p.y;
        EXPECT_TRUE(s.guardKept());
    }
}

TEST(VideoRect, SurfaceRectanglesTurnWithTheBlitDirectionAndClip) {
    // The pixel pointer is null because only the surface's size matters for these results.
    zavSurfaceInfo s = {100, 60, 200, ZAV_PIXEL_RGB565, nullptr};
    // Directions 1 and 3 swap width and height. For direction 1 the new x is 60 - 20 - 15 = 25 and
    // the new y is the old x, 10. The last case has x + width beyond 32 bits signed, which must
    // not wrap into a visible rectangle.
    const struct {
        int32_t direction;
        int32_t in[4];
        zavBool ok;
        int32_t out[4];
    } cases[] = {
        {0, {10, 20, 30, 15}, 1, {10, 20, 30, 15}},
        {1, {10, 20, 30, 15}, 1, {60 - 20 - 15, 10, 15, 30}},
        {2, {10, 20, 30, 15}, 1, {100 - 10 - 30, 60 - 20 - 15, 30, 15}},
        {3, {10, 20, 30, 15}, 1, {20, 100 - 10 - 30, 15, 30}},
        {0, {-10, -5, 30, 15}, 1, {0, 0, 20, 10}},
        {0, {90, 50, 30, 15}, 1, {90, 50, 10, 10}},
        {0, {100, 0, 10, 10}, 0, {0, 0, 0, 0}},
        {0, {0, 0, 0, 10}, 0, {0, 0, 0, 0}},
        {0, {0x7FFFFFF0, 0, 0x7FFFFFF0, 10}, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        int32_t r[4];
        // The rectangle is converted in place, so each case works on a copy.
        memcpy(r, c.in, sizeof r);
        ASSERT_EQ(c.ok, zavVideoNativeRect_internal(&s, c.direction, r)) << c.direction << " " << c.in[0];
        // A refused rectangle's contents are not compared, so the zeros in those rows are only
        // placeholders.
        if (!c.ok) continue;
        for (int i = 0; i < 4; i++) EXPECT_EQ(c.out[i], r[i]) << c.direction << " field " << i;
    }
}

}  // namespace
