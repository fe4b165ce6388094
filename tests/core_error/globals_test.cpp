// Module record registry.
#include <gtest/gtest.h>

#include <cstring>

#include "core/zavGlobals.h"

namespace {

struct Record {
    int a;
    char text[8];
};

TEST(Globals, RecordIsClearedOnceUntilReleased) {
    // The registry is shared by the whole process, so each test that relies on a first-time clear
    // forgets earlier registrations first.
    zavFreeAllGlobals();
    Record r;
    // Filled with a non-zero pattern so that the 0 read below can only come from the init call.
    memset(&r, 0x5A, sizeof r);
    zavInitGlobals(ZAV_GLOBALS_FILE, &r, sizeof r);
    EXPECT_EQ(r.a, 0);
    r.a = 7;
    zavInitGlobals(ZAV_GLOBALS_FILE, &r, sizeof r);  // already cleared: left alone
    EXPECT_EQ(r.a, 7);

    zavFreeGlobals(ZAV_GLOBALS_FILE, &r, sizeof r);  // release zeroes too
    EXPECT_EQ(r.a, 0);
    // Made non-zero again, otherwise the next check could not tell a fresh clear from the zeroing
    // done by the release.
    r.a = 9;
    zavInitGlobals(ZAV_GLOBALS_FILE, &r, sizeof r);
    EXPECT_EQ(r.a, 0);
}

TEST(Globals, SlotsAreIndependentAndFreeAllForgetsEveryone) {
    zavFreeAllGlobals();
    Record a, b;
    zavInitGlobals(ZAV_GLOBALS_CONFIG, &a, sizeof a);
    zavInitGlobals(ZAV_GLOBALS_THREAD, &b, sizeof b);
    a.a = 1;
    b.a = 2;
    // With no record given, only the registration is dropped. a keeps its 1 until the next init
    // clears it.
    zavFreeGlobals(ZAV_GLOBALS_CONFIG, nullptr, 0);
    zavInitGlobals(ZAV_GLOBALS_THREAD, &b, sizeof b);
    EXPECT_EQ(b.a, 2);
    zavInitGlobals(ZAV_GLOBALS_CONFIG, &a, sizeof a);
    EXPECT_EQ(a.a, 0);

    zavFreeAllGlobals();
    zavInitGlobals(ZAV_GLOBALS_THREAD, &b, sizeof b);
    EXPECT_EQ(b.a, 0);
}

TEST(Globals, SlotsOutsideTheMaskAreIgnored) {
    Record r;
    r.a = 3;
    // 32 and -1 lie just outside slots 0 to 31, so the record keeps its 3.
    zavInitGlobals(32, &r, sizeof r);
    zavInitGlobals(-1, &r, sizeof r);
    EXPECT_EQ(r.a, 3);
}

}  // namespace
