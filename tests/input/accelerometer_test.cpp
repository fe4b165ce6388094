// The accelerometer's rotation, scale, flips and damping.
#include <stdlib.h>

#include "input/inputTestSupport.h"
#include "services/events/zavEvents.h"
#include "services/profile/zavProfile.h"

namespace {

using zavtest::Input;

struct Reading {
    int32_t x, y, z;
};

Reading read() { return {zavAccelerometerGetX(), zavAccelerometerGetY(), zavAccelerometerGetZ()}; }

// With damping 50 each new reading is half the old one plus half the input, in whole numbers: 0
// gives 500, then 750, 875, and (875 + 1000) / 2 = 937.5 is cut to 937. At 999 the next value is
// 999.5, cut to 999 again, so 1000 is never reached. z stays at -1000 because its input equals its
// starting value.
TEST_F(Input, DampingFiftyApproachesASteadyReadingAndStallsShortOfIt) {
    start({{"AccelDampingFactor", "50"}});
    EXPECT_EQ(read().x, 0) << "before start";
    EXPECT_EQ(read().z, 0);
    ASSERT_EQ(zavAccelerometerStart(), ZAV_OK);
    EXPECT_EQ(read().z, -1000) << "lying flat";
    const int32_t want[] = {500, 750, 875, 937, 968, 984, 992, 996, 998, 999, 999, 999};
    for (int32_t w : want) {
        zavAccelerometerSetValues(1000, 0, -1000);
        EXPECT_EQ(read().x, w);
        EXPECT_EQ(read().z, -1000);
    }
    zavAccelerometerStop();
    EXPECT_EQ(read().x, 0) << "stopped";
}

// The first reading after a start is 1000 * (100 - damping) / 100, counted from 0. Damping 20
// gives 800; 150 is held at 99 and gives 10; -5 is held at 0 and passes the input through.
TEST_F(Input, DampingOutsideZeroTo99IsHeldAtTheEnds) {
    struct Case {
        const char* damping;
        int32_t first;
    } cases[] = {{"150", 10}, {"99", 10}, {"-5", 1000}, {"0", 1000}, {"20", 800}};
    for (const Case& c : cases) {
        // The factor is set before the module is initialised, and the module is terminated after
        // each case, so no reading carries over into the next one.
        zavConfigSetString("zav", "AccelDampingFactor", c.damping, 1);
        zavDeviceInit(ZAV_MODULE_ACCELEROMETER);
        zavAccelerometerStart();
        zavAccelerometerSetValues(1000, 0, 0);
        EXPECT_EQ(read().x, c.first) << c.damping;
        zavDeviceTerminate(ZAV_MODULE_ACCELEROMETER);
    }
}

// Rotation 1 gives (-y, x), 2 gives (-x, -y) and 3 gives (y, -x); z is not turned. Scale is a
// percentage cut toward zero (-3 at 50 becomes -1), and 0 leaves the values alone. The last case
// combines all: rotation 5 acts as 1, so (100, 7) becomes (-7, 100), doubled (-14, 200), and the
// flip makes x 14.
TEST_F(Input, RotationScaleAndFlips) {
    struct Case {
        int32_t rotation;
        const char* scale;
        const char* flipX;
        Reading raw, want;
    } cases[] = {
        {0, "0", "0", {100, 7, -900}, {100, 7, -900}},  {1, "0", "0", {100, 0, -900}, {0, 100, -900}},
        {2, "0", "0", {100, 7, -900}, {-100, -7, -900}}, {3, "0", "0", {100, 7, -900}, {7, -100, -900}},
        {0, "50", "0", {101, -3, 7}, {50, -1, 3}},       {0, "0", "1", {100, 7, 5}, {-100, 7, 5}},
        {5, "200", "1", {100, 7, 5}, {-(-14), 200, 10}},
    };
    for (const Case& c : cases) {
        zavConfigSetString("zav", "AccelScaleFactor", c.scale, 1);
        zavConfigSetString("zav", "AccelFlipX", c.flipX, 1);
        zavDeviceInit(ZAV_MODULE_ACCELEROMETER);
        zavAccelerometerStart();
        zavAccelerometerSetRotation_internal(c.rotation);
        zavAccelerometerSetValues(c.raw.x, c.raw.y, c.raw.z);
        Reading r = read();
        EXPECT_EQ(r.x, c.want.x) << c.rotation << " " << c.scale << " " << c.flipX;
        EXPECT_EQ(r.y, c.want.y) << c.rotation << " " << c.scale << " " << c.flipX;
        EXPECT_EQ(r.z, c.want.z) << c.rotation << " " << c.scale << " " << c.flipX;
        zavDeviceTerminate(ZAV_MODULE_ACCELEROMETER);
    }
}

// Forces come in g and are read in thousandths, with the sign of z turned: -1 reads as 1000. Huge
// values stop at a million either way and a NaN reads as 0.
TEST_F(Input, ReadingsBeyondAnySensorAreHeldNotOverflowed) {
    start();
    ASSERT_EQ(zavAccelerometerStart(), ZAV_OK);
    struct Case {
        double x, y, z;
        Reading want;
    } cases[] = {
        {1e12, -1e12, __builtin_nan(""), {1000000, -1000000, 0}},
        {0.0015, -0.0019, -1, {1, -1, 1000}},  // truncated toward zero
    };
    for (const Case& c : cases) {
        zavEvtAccelerometerSetForces(c.x, c.y, c.z);
        // The tick carries the forces into the reading.
        zavAccelerometerTick();
        Reading r = read();
        EXPECT_EQ(r.x, c.want.x);
        EXPECT_EQ(r.y, c.want.y);
        EXPECT_EQ(r.z, c.want.z);
    }
    // Leaves the force of a device lying flat.
    zavEvtAccelerometerSetForces(0, 0, 1);
}

TEST_F(Input, ADeviceWithoutAnAccelerometerLeavesTheModuleOff) {
    // The variable counts when the profile is reloaded, so it is set before that and removed once
    // start has initialised the modules. The checks below still see no accelerometer after the
    // second reload: the choice was made at initialisation.
    setenv("ZAV_ACCELEROMETER", "0", 1);
    zavProfileReload();
    start();
    unsetenv("ZAV_ACCELEROMETER");
    zavProfileReload();
    EXPECT_EQ(zavAccelerometerGetInt(ZAV_ACCELEROMETER_PROP_AVAILABLE), 0);
    EXPECT_EQ(zavAccelerometerStart(), ZAV_FAIL);
    EXPECT_EQ(zavAccelerometerGetError(), 5);
    EXPECT_EQ(zavAccelerometerGetX(), 0);
    EXPECT_EQ(zavAccelerometerGetError(), 5);
    EXPECT_EQ(zavAccelerometerGetInt(1), -1);
    EXPECT_EQ(zavAccelerometerGetError(), 1);
}

}  // namespace
