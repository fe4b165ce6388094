// The pointer and touch slots, coordinate conversion, release-all.
#include "input/inputTestSupport.h"

namespace {

using zavtest::Input;
using zavtest::Seen;

// Feeds button, touch and move calls to the pointer module and checks both of its outputs: the
// callbacks, compared in order, and the states that the getters report after zavPointerUpdate.
// Platform touch ids are mapped to ten slots, and a finger in slot 0 also acts as the pointer with
// button 0. A state is a set of bits: 1 is down, 2 is pressed and 4 is released since the update
// before.
const uint32_t P = ZAV_ID_POINTER;
// Second field of a Seen for the pointer. The values that follow are {button, down, x, y}, {x, y},
// {slot, down, x, y} and {slot, x, y}, in this order.
enum { kButton = 0, kMotion = 1, kTouch = 2, kTouchMotion = 3 };

// Turned sides count back from the last pixel: orientation 1 gives (y, 1023 - x), so (10, 20)
// becomes (20, 1013), and orientation 3 gives (599 - y, x).
TEST(PointerConversion, EachOrientationOfA1024By600Window) {
    struct Case {
        int32_t orientation, x, y;
        zavBool cap;
        int32_t wantX, wantY;
    } cases[] = {
        {0, 10, 20, 0, 10, 20},     {1, 10, 20, 0, 20, 1013},   {2, 10, 20, 0, 1013, 579},
        {3, 10, 20, 0, 579, 10},    {4, 10, 20, 0, 10, 20},     {0, 2000, 700, 1, 1023, 599},
        {0, 2000, 700, 0, 2000, 700}, {1, 2000, 5, 1, 5, 0},    {3, 0, 0, 0, 599, 0},
    };
    for (const Case& c : cases) {
        int32_t x = c.x, y = c.y;
        zavPointerConvertFor_internal(&x, &y, c.orientation, 1024, 600, c.cap);
        EXPECT_EQ(x, c.wantX) << c.orientation << " " << c.x << "," << c.y;
        EXPECT_EQ(y, c.wantY) << c.orientation << " " << c.x << "," << c.y;
    }
}

TEST_F(Input, TwoFingersTakeSlotsZeroAndOneAndOnlyTheFirstDrivesThePointer) {
    start();
    zavPointerSetTouchState(71, 1, 100, 200);
    zavPointerSetTouchState(72, 1, 300, 400);
    zavPointerSetPos(310, 410, 72);
    zavPointerSetPos(110, 210, 71);
    zavPointerUpdate();
    EXPECT_EQ(zavPointerGetTouchState(0), 3);
    EXPECT_EQ(zavPointerGetState(0), 3);
    EXPECT_EQ(zavPointerGetTouchState(1), 3);
    EXPECT_EQ(zavPointerGetX(), 110);
    EXPECT_EQ(zavPointerGetTouchX(1), 310);
    EXPECT_EQ(zavPointerGetTouchY(1), 410);
    zavPointerSetTouchState(71, 0, 120, 220);
    zavPointerSetTouchState(73, 1, 500, 500);  // a new finger takes the freed slot 0
    zavPointerUpdate();
    // Finger 71 left slot 0 and 73 arrived there between two updates, so down, pressed and
    // released are all set: 1 + 2 + 4 = 7. Finger 72 was only held, and its pressed bit is gone.
    EXPECT_EQ(zavPointerGetTouchState(0), 1 | 2 | 4);
    EXPECT_EQ(zavPointerGetTouchState(1), 1);
    std::vector<Seen> want = {
        {P, kTouch, {0, 1, 100, 200}}, {P, kButton, {0, 1, 100, 200}}, {P, kTouch, {1, 1, 300, 400}},
        {P, kTouchMotion, {1, 310, 410}}, {P, kTouchMotion, {0, 110, 210}}, {P, kMotion, {110, 210}},
        {P, kTouch, {0, 0, 120, 220}}, {P, kButton, {0, 0, 120, 220}}, {P, kTouch, {0, 1, 500, 500}},
        {P, kButton, {0, 1, 500, 500}},
    };
    EXPECT_EQ(delivered(), want);
}

TEST_F(Input, WithNonZeroTouchIdsTheFirstFingerTakesSlotOne) {
    start({{"PointNonZeroTouchIds", "1"}});
    zavPointerSetTouchState(5, 1, 100, 200);
    zavPointerUpdate();
    EXPECT_EQ(zavPointerGetTouchState(1), 3);
    // Slot 0 stays empty, so no button, motion or position follows from the finger.
    EXPECT_EQ(zavPointerGetState(0), 0);
    EXPECT_EQ(zavPointerGetX(), 0);
    std::vector<Seen> want = {{P, kTouch, {1, 1, 100, 200}}};
    EXPECT_EQ(delivered(), want);
}

TEST_F(Input, AnEleventhFingerReleasesAllTenFirst) {
    start();
    for (int32_t id = 0; id < 10; id++) zavPointerSetTouchState(1000 + id, 1, id, id);
    zavPointerUpdate();
    // Drains the presses so that the next list holds only what the eleventh finger causes.
    delivered();
    zavPointerSetTouchState(2000, 1, 50, 60);
    std::vector<Seen> got = delivered();
    std::vector<Seen> want = {{P, kTouch, {0, 0, 0, 0}}, {P, kButton, {0, 0, 0, 0}}};
    // The releases carry 0, 0 instead of the fingers' last places.
    for (int32_t s = 1; s < 10; s++) want.push_back({P, kTouch, {s, 0, 0, 0}});
    want.push_back({P, kTouch, {0, 1, 50, 60}});
    want.push_back({P, kButton, {0, 1, 50, 60}});
    EXPECT_EQ(got, want) << "one release per finger, button 0 released once";
}

TEST_F(Input, ATouchBeyondTheWindowIsCappedWhenConfigured) {
    start({{"PointCapTouchArea", "1"}});
    zavPointerSetTouchState(1, 1, 2000, 5000);
    zavPointerUpdate();
    EXPECT_EQ(zavPointerGetX(), 1023);
    EXPECT_EQ(zavPointerGetY(), 599);
}

TEST_F(Input, ButtonsThreeAndFourRepeatTheOthersDoNot) {
    start();
    zavPointerSetButtonState(0, 1, 5, 6);
    zavPointerSetButtonState(0, 1, 5, 6);
    // Coordinates of -1, -1 leave the position alone, so these events repeat 5, 6.
    zavPointerSetButtonState(3, 1, -1, -1);
    zavPointerSetButtonState(3, 1, -1, -1);
    zavPointerSetButtonState(9, 1, -1, -1);
    zavPointerSetButtonState(-1, 1, -1, -1);
    // The second press of button 0 is dropped, both of button 3 arrive, and 9 and -1 are out of
    // range and deliver nothing.
    std::vector<Seen> want = {{P, kMotion, {5, 6}},
                              {P, kButton, {0, 1, 5, 6}},
                              {P, kButton, {3, 1, 5, 6}},
                              {P, kButton, {3, 1, 5, 6}}};
    EXPECT_EQ(delivered(), want);
}

TEST_F(Input, OutOfRangeButtonsAndSlotsGiveTheOutOfRangeAnswers) {
    start();
    // Buttons and touch slots have separate limits: 5 is no button but a legal slot, while 10 and
    // the negative numbers are neither. The state answer for out of range is 5, the coordinate
    // answer 0.
    struct Case {
        int32_t index, state, touchState, touchX;
    } cases[] = {{7, 5, 0, 0}, {5, 5, 0, 0}, {10, 5, 5, 0}, {-1, 5, 5, 0}, {-100000, 5, 5, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(zavPointerGetState(c.index), c.state) << c.index;
        EXPECT_EQ(zavPointerGetTouchState(c.index), c.touchState) << c.index;
        EXPECT_EQ(zavPointerGetTouchX(c.index), c.touchX) << c.index;
        EXPECT_EQ(zavPointerGetTouchY(c.index), c.touchX) << c.index;
    }
    EXPECT_EQ(zavPointerGetInt(ZAV_POINTER_PROP_AVAILABLE), 1);
    EXPECT_EQ(zavPointerGetInt(ZAV_POINTER_PROP_MULTI_TOUCH_AVAILABLE), 1);
    EXPECT_EQ(zavPointerGetInt(2), 2);
    EXPECT_EQ(zavPointerGetInt(5), -1);
    EXPECT_EQ(zavPointerGetError(), 1);
    EXPECT_EQ(zavPointerSetInt(0, 1), ZAV_FAIL);
}

TEST_F(Input, MovesAndLiftsOfFingersThatWereNeverDownChangeNothing) {
    start();
    zavPointerSetPos(10, 10, 77);
    zavPointerSetTouchState(77, 0, 10, 10);
    zavPointerSetTouchState(78, 1, 1, 2);
    zavPointerUpdate();
    EXPECT_EQ(zavPointerGetTouchState(1), 0) << "77 took no slot";
    std::vector<Seen> want = {{P, kTouch, {0, 1, 1, 2}}, {P, kButton, {0, 1, 1, 2}}};
    EXPECT_EQ(delivered(), want);
}

TEST_F(Input, ReleaseAllLetsGoOfButtonsAndTouches) {
    start();
    zavPointerSetButtonState(1, 1, 3, 4);
    zavPointerSetTouchState(9, 1, 30, 40);
    zavPointerUpdate();
    delivered();
    zavPointerSetReleasedAll();
    zavPointerUpdate();
    EXPECT_EQ(zavPointerGetState(1), 4);
    EXPECT_EQ(zavPointerGetTouchState(0), 4);
    // Button 1 is let go at 30, 40, where the finger had taken the pointer, while the touch and
    // its button 0 are released at 0, 0.
    std::vector<Seen> want = {{P, kButton, {1, 0, 30, 40}}, {P, kTouch, {0, 0, 0, 0}}, {P, kButton, {0, 0, 0, 0}}};
    EXPECT_EQ(delivered(), want);
}

}  // namespace
