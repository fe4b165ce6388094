// The input map: every bad line named with its reason, the good ones kept;
// bound keys become touches at surface points and tilt.
#include <string.h>

#include <string>

#include "input/inputTestSupport.h"
#include "input/zavInputMap.h"

namespace {

using zavtest::Input;
using zavtest::Seen;

struct Parsed {
    int32_t count;
    zavInputBinding b[ZAV_INPUT_MAP_MAX];
    char messages[2048];
};

// The result is zeroed first, so a field the parser leaves alone compares as 0.
Parsed parse(const std::string& text) {
    Parsed p;
    memset(&p, 0, sizeof p);
    p.count = zavInputMapParse(text.data(), text.size(), p.b, ZAV_INPUT_MAP_MAX, p.messages, sizeof p.messages);
    return p;
}

TEST(InputMap, GoodLinesAreKeptAndEachBadLineIsNamed) {
    Parsed p = parse(
        "# fire and jump\n"
        "key q touch 100 200\n"
        "key 0x20 touch 10 20 drag 110 60 300 hold   # swipe\r\n"
        "pad a touch 500 300 hold\n"
        "key w tilt 0 0.5\n"
        "key z touch 1 2 3\n"
        "pad select touch 1 1\n"
        "key q touch 5 5\n"
        "key e tilt 5 0\n"
        "key r touch 1 1 drag 2 2 0\n"
        "mouse 1 touch 1 1\n"
        "key t\n"
        "key ab touch 1 1\n"
        "key y touch 40000 1\n");
    ASSERT_EQ(p.count, 4) << p.messages;
    EXPECT_EQ(p.b[0].symbol, 'q');
    EXPECT_EQ(p.b[0].hold, 0);
    EXPECT_EQ(p.b[1].symbol, 0x20);
    EXPECT_EQ(p.b[1].toX, 110);
    EXPECT_EQ(p.b[1].dragMs, 300);
    EXPECT_EQ(p.b[1].hold, 1);
    EXPECT_EQ(p.b[2].symbol, ZAV_INPUT_PAD_SYMBOL + 0);
    EXPECT_EQ(p.b[3].kind, ZAV_INPUT_MAP_TILT);
    // Tilt is kept in thousandths of g: 0.5 becomes 500.
    EXPECT_EQ(p.b[3].y, 500);
    // The whole text is compared, so a change to any wording, or to the order of the messages,
    // must be made here as well.
    EXPECT_STREQ(p.messages,
                 "line 6: after touch X Y only drag X Y MS and hold may follow\n"
                 "line 7: unknown controller button (a, b, x, y, back, guide, start, leftstick, rightstick, "
                 "leftshoulder, rightshoulder, dpup, dpdown, dpleft, dpright)\n"
                 "line 8: this key is bound already\n"
                 "line 9: tilt needs x and y in g (decimals from -4 to 4)\n"
                 "line 10: drag needs the end point and a time in ms (1 to 60000)\n"
                 "line 11: expected key SYMBOL or pad BUTTON, then touch or tilt\n"
                 "line 12: expected touch X Y or tilt X Y after the key\n"
                 "line 13: key needs a symbol: one character or a number (decimal or 0x hex)\n"
                 "line 14: touch needs x and y in surface coordinates (0 to 32767)\n");
}

// Each press or release gives a touch callback (id 2) followed by a button callback (id 0), and
// each drag step a touch move (id 3) followed by a motion (id 1). The callbacks are collected once
// at the end, so the order across all three keys is checked too.
TEST_F(Input, ABoundKeyTapsHoldsAndDragsAtItsSurfacePoint) {
    start();
    Parsed p = parse("key q touch 100 200\nkey h touch 30 40 hold\nkey d touch 10 10 drag 110 60 100\n");
    ASSERT_EQ(p.count, 3) << p.messages;
    zavInputMapSet(p.b, p.count);
    EXPECT_TRUE(zavInputMapKey('q', 1, 0));
    EXPECT_TRUE(zavInputMapKey('q', 0, 0));
    EXPECT_TRUE(zavInputMapKey('h', 1, 0));
    EXPECT_TRUE(zavInputMapKey('h', 1, 0)) << "a repeat is used, and does nothing";
    EXPECT_TRUE(zavInputMapKey('h', 0, 0));
    EXPECT_FALSE(zavInputMapKey('x', 1, 0)) << "unbound keys stay keys";
    // The drag runs from (10, 10) to (110, 60) in 100 ms from the press at 1000. At 1050 it is
    // halfway, at (60, 35), and at 1100 it has arrived. The release at 1200 is reported at the end
    // point, not where the drag began.
    zavInputMapKey('d', 1, 1000);
    zavInputMapTick(1050);
    zavInputMapTick(1100);
    zavInputMapKey('d', 0, 1200);
    // The bindings are not tied to the fixture, so they are removed before the test ends.
    zavInputMapSet(nullptr, 0);
    std::vector<Seen> want = {
        {ZAV_ID_POINTER, 2, {0, 1, 100, 200}}, {ZAV_ID_POINTER, 0, {0, 1, 100, 200}},
        {ZAV_ID_POINTER, 2, {0, 0, 100, 200}}, {ZAV_ID_POINTER, 0, {0, 0, 100, 200}},
        {ZAV_ID_POINTER, 2, {0, 1, 30, 40}},   {ZAV_ID_POINTER, 0, {0, 1, 30, 40}},
        {ZAV_ID_POINTER, 2, {0, 0, 30, 40}},   {ZAV_ID_POINTER, 0, {0, 0, 30, 40}},
        {ZAV_ID_POINTER, 2, {0, 1, 10, 10}},   {ZAV_ID_POINTER, 0, {0, 1, 10, 10}},
        {ZAV_ID_POINTER, 3, {0, 60, 35}},      {ZAV_ID_POINTER, 1, {60, 35}},
        {ZAV_ID_POINTER, 3, {0, 110, 60}},     {ZAV_ID_POINTER, 1, {110, 60}},
        {ZAV_ID_POINTER, 2, {0, 0, 110, 60}},  {ZAV_ID_POINTER, 0, {0, 0, 110, 60}},
    };
    EXPECT_EQ(delivered(), want);
}

// Turns a surface point back into a window point by hand, then expects the conversion to undo it.
// For rotation 1, surface (17, 33) comes from window (1024 - 1 - 33, 17) = (990, 17). No sample
// exceeds 599, the last index of the shorter side, so the same points fit the surface in all four
// rotations.
TEST(PointerConversion, SurfacePointsGoBackToTheWindowPointsThatReachThem) {
    for (int32_t r = 0; r < 4; r++)
        for (int32_t x : {0, 17, 599})
            for (int32_t y : {0, 33, 599}) {
                // The inverse, as the input map uses it, for a 1024 x 600 window.
                int32_t w = 1024, h = 600, nx = x, ny = y;
                switch (r) {
                    case 1: nx = w - 1 - y, ny = x; break;
                    case 2: nx = w - 1 - x, ny = h - 1 - y; break;
                    case 3: nx = y, ny = h - 1 - x; break;
                    default: break;
                }
                // Converts in place: nx and ny go in as window coordinates and come out as surface
                // coordinates.
                zavPointerConvertFor_internal(&nx, &ny, r, w, h, 0);
                EXPECT_EQ(nx, x) << r << " " << x << "," << y;
                EXPECT_EQ(ny, y) << r << " " << x << "," << y;
            }
}

}  // namespace
