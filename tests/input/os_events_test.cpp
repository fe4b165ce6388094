// Window-system events from a script, through the OS thread's event loop,
// to the application's callbacks.
#include <string.h>

#include <thread>

#include "device/zavDevice_platform.h"
#include "input/inputTestSupport.h"
#include "services/events/zavEvents.h"

namespace {

using zavtest::Input;
using zavtest::Seen;

// Drives the whole event path with a timed text script: one thread runs the event loop while the
// test thread calls zavKeyboardUpdate and collects what the callbacks report. The collected list
// is then compared, order included, with the expected one. Accelerometer values come through
// getters, not callbacks, so they are polled and checked apart.
const uint32_t K = ZAV_ID_KEYBOARD, P = ZAV_ID_POINTER;

TEST_F(Input, ScriptedKeysPointerTouchCharactersAndForcesReachTheApplication) {
    start({{"KeyCharDisable", "0"}});
    ASSERT_EQ(zavAccelerometerStart(), ZAV_OK);
    ASSERT_EQ(zavDeviceInitOSThread(), 0);
    std::thread os([] { zavDeviceRunOSThread(); });
    const char script[] =
        "0 key a down\n"
        "5 key 0x61 up\n"
        "10 mouse down 10 20\n"
        "15 mouse move 15 25\n"
        "20 mouse up 16 26\n"
        "25 touch 3 down 100 100\n"
        "30 touch 3 move 110 120\n"
        "35 touch 3 up 110 120\n"
        "40 char 0x41\n"
        "45 key 0x400000E1 down\n"
        "50 key 0x400000E1 up\n"
        "55 key 0x1F600 up\n"
        "60 mouse down 1 2 2\n"
        "65 mouse up 1 2 2\n"
        "70 accel 0.5 -0.25 1\n";
    ASSERT_EQ(zavEvtScriptLoad(script, strlen(script)), 0);
    std::vector<Seen> got;
    // The accelerometer line is scripted last and adds nothing to the list, so both the value and
    // the 20 entries are awaited.
    bool done = zavtest::YieldUntil([&] {
        zavKeyboardUpdate();
        std::vector<Seen> more = delivered();
        got.insert(got.end(), more.begin(), more.end());
        return zavAccelerometerGetX() == 500 && got.size() >= 20;
    });
    zavDeviceShutdown();
    os.join();
    zavEvtShutdown();
    // Checked after the join: a fatal assertion returns at once, and destroying a joinable
    // std::thread ends the process.
    ASSERT_TRUE(done) << got.size();
    EXPECT_EQ(zavAccelerometerGetY(), -250);
    EXPECT_EQ(zavAccelerometerGetZ(), -1000);
    // Keys 0x400000E1 and 0x1F600 add no entry, and "mouse down 1 2 2" arrives as buttons 0 and 1
    // both going down.
    std::vector<Seen> want = {
        {K, 0, {23, 1}},        {K, 0, {23, 0}},           {K, 1, {'a'}},
        {P, 1, {10, 20}},       {P, 0, {0, 1, 10, 20}},    {P, 1, {15, 25}},
        {P, 1, {16, 26}},       {P, 0, {0, 0, 16, 26}},    {P, 2, {0, 1, 100, 100}},
        {P, 0, {0, 1, 100, 100}}, {P, 3, {0, 110, 120}},   {P, 1, {110, 120}},
        {P, 2, {0, 0, 110, 120}}, {P, 0, {0, 0, 110, 120}}, {K, 1, {'A'}},
        {P, 1, {1, 2}},         {P, 0, {0, 1, 1, 2}},      {P, 0, {1, 1, 1, 2}},
        {P, 0, {0, 0, 1, 2}},   {P, 0, {1, 0, 1, 2}},
    };
    EXPECT_EQ(got, want);
}

}  // namespace
