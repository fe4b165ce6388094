// The splash screen's candidate list and its choice by screen size.
#include <gtest/gtest.h>

#include <string>

#include "loader/zavSplash.h"

namespace {

TEST(Splash, CandidatesPairFilesWithTheirSizesInOrder) {
    // Entries are paired by position and the names decide the count: three names give three
    // entries. The third has no width and gets 0, and the fourth height, 9, belongs to no name and
    // is dropped.
    zavSplashEntry e[4];
    ASSERT_EQ(3, PopulateSplashScreenData("a.jpg;b.jpg;c.jpg", "1024;600", "600;1024;7;9", e, 4));
    EXPECT_EQ(std::string("a.jpg"), e[0].name);
    EXPECT_EQ(1024, e[0].width);
    EXPECT_EQ(600, e[0].height);
    EXPECT_EQ(600, e[1].width);
    EXPECT_EQ(1024, e[1].height);
    EXPECT_EQ(0, e[2].width) << "a missing width is 0";
    EXPECT_EQ(7, e[2].height);
    EXPECT_EQ(2, PopulateSplashScreenData("a;b;c;d;e", nullptr, nullptr, e, 2)) << "at most the room given";
    std::string long_name(400, 'x');
    // A name of 400 characters is cut to 255 and still terminated.
    ASSERT_EQ(1, PopulateSplashScreenData(long_name.c_str(), "", "", e, 4));
    EXPECT_EQ(255u, std::string(e[0].name).size());
}

TEST(Splash, TheFirstFittingPictureOrTheNearestIsChosen) {
    // On a 600 by 1024 screen the first picture is too wide, so the second is chosen. Where
    // neither fits, 1100 by 700 exceeds 1024 by 600 by far less than 2000 by 2000. Unknown sizes
    // of 0 count as fitting.
    const struct {
        const char* widths;
        const char* heights;
        int32_t screenW, screenH;
        int32_t chosen;
    } cases[] = {
        {"1024;600", "600;1024", 1024, 600, 0},
        {"1024;600", "600;1024", 600, 1024, 1},
        {"2000;1100", "2000;700", 1024, 600, 1},   // neither fits: the nearer
        {"2000;2000", "2000;2000", 1024, 600, 0},  // a tie keeps the earlier
        {"0;0", "0;0", 1024, 600, 0},
    };
    for (const auto& c : cases) {
        zavSplashEntry e[4];
        const int32_t n = PopulateSplashScreenData("a;b", c.widths, c.heights, e, 4);
        EXPECT_EQ(c.chosen, zavSplashChoose(e, n, c.screenW, c.screenH)) << c.widths << " " << c.heights;
    }
    EXPECT_EQ(-1, zavSplashChoose(nullptr, 0, 10, 10));
}

TEST(Splash, MinimumTimesStayWithinSixteenBits) {
    // Values are clamped and not masked: cut to sixteen bits, 65536 would become 0 and 70000 would
    // become 4464.
    const int32_t cases[][2] = {{2000, 2000}, {0, 0}, {65535, 65535}, {65536, 65535}, {70000, 65535}, {-5, 0}};
    for (const auto& c : cases) EXPECT_EQ(c[1], zavSplashMinTime(c[0])) << c[0];
}

}  // namespace
