// Debug text drawn into a pixel buffer with the built-in font.
#include <gtest/gtest.h>

#include <memory>
#include <string.h>
#include <vector>

#include "debug/zavDebugDraw.h"

namespace {

const uint32_t kBackground = 0x12345678u;

uint32_t identity(uint32_t rgb, void*) { return rgb; }

class Canvas32 {
public:
    Canvas32(int w, int h) : pixels(w * h, kBackground) {
        c.pixels = pixels.data();
        c.width = w;
        c.height = h;
        c.pitch = w * 4;
        c.is32Bit = 1;
        c.convertRGB = identity;
        c.context = nullptr;
    }
    uint32_t at(int x, int y) const { return pixels[(size_t)(y * c.width + x)]; }
    void draw(int x, int y, const char* text, int scale = 1, int wrap = 0) {
        zavDebugDrawText_internal(&c, scale, x, y, text, wrap);
    }
    // Pixels that are no longer the background, as a row-major mask of the cell at (x, y).
    bool touched(int x, int y, int w, int h) const {
        for (int j = y; j < y + h; j++)
            for (int i = x; i < x + w; i++)
                if (at(i, j) != kBackground) return true;
        return false;
    }
    std::vector<uint32_t> pixels;
    zavDebugCanvas c;
};

// The glyph's pixel (column, row) of a character drawn at (x, y) with scale 1.
bool glyphBit(char ch, int col, int row) { return (g_FontBasicData[(int)ch][row] >> col) & 1; }

TEST(DebugDraw, FontHasTheDocumentedGlyphs) {
    const uint8_t a[7] = {0x08, 0x14, 0x3E, 0x22, 0x22, 0x22, 0x00};
    const uint8_t f[7] = {0x3E, 0x02, 0x0E, 0x02, 0x02, 0x02, 0x00};
    for (int r = 0; r < 7; r++) {
        EXPECT_EQ(g_FontBasicData[(int)'A'][r], a[r]);
        EXPECT_EQ(g_FontBasicData[(int)'F'][r], f[r]);
    }
    for (int ch = 0; ch < 128; ch++) {
        EXPECT_EQ(g_FontBasicData[ch][6], 0) << ch;  // the seventh row is blank
        for (int r = 0; r < 7; r++) EXPECT_EQ(g_FontBasicData[ch][r] & 0xC1, 0) << ch;  // column 0 and beyond 5
        bool printable = ch > ' ' && ch < 127;
        bool any = false;
        for (int r = 0; r < 7; r++) any |= g_FontBasicData[ch][r] != 0;
        EXPECT_EQ(any, printable) << ch;
    }
}

TEST(DebugDraw, GlyphPixelsBecomeWhiteAndTheRestIsLeftAlone) {
    Canvas32 cv(32, 16);
    cv.draw(2, 1, "A");
    for (int row = 0; row < 7; row++)
        for (int col = 0; col < 6; col++)
            EXPECT_EQ(cv.at(2 + col, 1 + row), glyphBit('A', col, row) ? 0xFFFFFFu : kBackground) << col << "," << row;
    EXPECT_FALSE(cv.touched(0, 0, 32, 1));
    EXPECT_FALSE(cv.touched(8, 0, 24, 16));
}

TEST(DebugDraw, ScaleDrawsBlocks) {
    Canvas32 cv(32, 32);
    cv.draw(0, 0, "A", 2);
    // Glyph pixel (3, 0) of "A" covers (6..7, 0..1).
    for (int y = 0; y < 2; y++)
        for (int x = 6; x < 8; x++) EXPECT_EQ(cv.at(x, y), 0xFFFFFFu);
    EXPECT_EQ(cv.at(5, 0), kBackground);
    EXPECT_EQ(cv.at(8, 0), kBackground);
}

TEST(DebugDraw, ColourControlPairs) {
    Canvas32 cv(128, 16);
    cv.draw(0, 0, "`x00ff00A`1 A");
    EXPECT_EQ(cv.at(3, 0), 0x00FF00u);     // "A" in green
    EXPECT_EQ(cv.at(12 + 3, 0), 0xFFFFFFFFu);  // after "`1": all ones (the blank advanced x by 6)
    Canvas32 short_(64, 16);
    short_.draw(0, 0, "`xf0A");  // fewer than six digits
    EXPECT_EQ(short_.at(3, 0), 0xF0u);
    Canvas32 other(64, 16);
    other.draw(0, 0, "`zA");  // not a control letter: the back-quote is drawn
    for (int row = 0; row < 7; row++)
        for (int col = 0; col < 6; col++)
            EXPECT_EQ(other.at(col, row) != kBackground, glyphBit('`', col, row));
    EXPECT_TRUE(other.touched(6, 0, 6, 7));   // "z"
    EXPECT_TRUE(other.touched(12, 0, 6, 7));  // "A"
}

TEST(DebugDraw, OpaqueInverseAndXor) {
    Canvas32 opaque(16, 16);
    opaque.draw(0, 0, "`aA");
    for (int row = 0; row < 8; row++)
        for (int col = 0; col < 6; col++)
            EXPECT_EQ(opaque.at(col, row), row < 7 && glyphBit('A', col, row) ? 0xFFFFFFFFu : 0u) << col << row;
    EXPECT_EQ(opaque.at(0, 8), kBackground);

    Canvas32 inverse(16, 16);
    inverse.draw(0, 0, "`iA");
    for (int row = 0; row < 7; row++)
        for (int col = 0; col < 6; col++)
            EXPECT_EQ(inverse.at(col, row), glyphBit('A', col, row) ? 0u : 0xFFFFFFFFu) << col << row;

    Canvas32 x(16, 16);
    x.draw(0, 0, "`sA");
    EXPECT_EQ(x.at(3, 0), kBackground ^ 0xFFFFFFFFu);
    x.draw(0, 0, "`sA");
    EXPECT_FALSE(x.touched(0, 0, 16, 16));  // drawn twice: restored
}

TEST(DebugDraw, TabsNewlinesAndWrapping) {
    Canvas32 tab(128, 16);
    tab.draw(10, 0, "\tA");
    EXPECT_TRUE(tab.touched(32, 0, 6, 7));
    EXPECT_FALSE(tab.touched(10, 0, 22, 7));
    Canvas32 tab2(128, 16);
    tab2.draw(32, 0, "\tA");
    EXPECT_TRUE(tab2.touched(64, 0, 6, 7));

    Canvas32 nl(64, 32);
    nl.draw(4, 0, "A\r\nA");
    EXPECT_TRUE(nl.touched(4, 9, 6, 7));
    EXPECT_FALSE(nl.touched(10, 0, 54, 32));

    Canvas32 wrap(24, 32);  // room for a new character only while x <= 24 - 8
    wrap.draw(4, 0, "AAAA", 1, 1);
    EXPECT_TRUE(wrap.touched(4, 0, 6, 7));
    EXPECT_TRUE(wrap.touched(10, 0, 6, 7));
    EXPECT_TRUE(wrap.touched(16, 0, 6, 7));
    EXPECT_TRUE(wrap.touched(6, 9, 6, 7));  // next line at the start + 2
}

TEST(DebugDraw, NothingOutsideTheSurface) {
    Canvas32 cv(16, 16);
    cv.draw(0, 16 - 7, "A");  // inside the last 8 lines
    cv.draw(0, -1, "A");
    cv.draw(0, 0, "");
    cv.draw(0, 0, nullptr);
    cv.draw(12, 0, "A");  // no room for a whole character
    cv.draw(-3, 0, "A");
    EXPECT_FALSE(cv.touched(0, 0, 16, 16));
    cv.draw(-6, 0, "AA");  // the first is skipped, the second lands at 0
    EXPECT_TRUE(cv.touched(0, 0, 6, 7));
    Canvas32 low(16, 20);
    low.draw(0, 9, "A\nA");  // the second line would pass the bottom
    EXPECT_TRUE(low.touched(0, 9, 6, 7));
    EXPECT_FALSE(low.touched(0, 16, 16, 4));
    zavDebugCanvas none = cv.c;
    none.pixels = nullptr;
    zavDebugDrawText_internal(&none, 1, 0, 0, "A", 0);
}

TEST(DebugDraw, SixteenBitPixelsAndHighCharacters) {
    std::vector<uint16_t> px(16 * 16, 0x1111);
    zavDebugCanvas c = {px.data(), 16, 16, 32, 0, identity, nullptr};
    zavDebugDrawText_internal(&c, 1, 0, 0, "\xe9" "A", 0);  // 0xE9 uses the blank glyph 0 but advances
    for (int i = 0; i < 6; i++) EXPECT_EQ(px[(size_t)i], 0x1111);
    EXPECT_EQ(px[6 + 3], 0xFFFFu & 0xFFFFFFu);
    EXPECT_EQ(px[6 + 2], 0x1111);
}

// Control pairs cut short by the end of the text stop at its terminator; the
// texts sit in exactly sized blocks, so a read past them would be reported.
TEST(DebugDraw, ControlPairsAtTheEndOfTheTextStopThere) {
    const char* texts[] = {"`", "`x", "`xff", "`x12345", "A`", "`s", "``"};
    for (const char* t : texts) {
        size_t n = strlen(t) + 1;
        std::unique_ptr<char[]> exact(new char[n]);
        memcpy(exact.get(), t, n);
        Canvas32 cv(64, 16);
        cv.draw(0, 0, exact.get());
        SUCCEED() << t;
    }
    Canvas32 cv(64, 16);
    cv.draw(0, 0, "A`");
    EXPECT_TRUE(cv.touched(6, 0, 6, 8)) << "a back-quote before the end is drawn as a character";
}

}  // namespace
