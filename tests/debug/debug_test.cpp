// Debug output, the error dialog and its stop modes, properties.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include <algorithm>

#include "config/zavConfig.h"
#include "core/zavError.h"
#include "debug/zavDebug.h"
#include "device/zavDevice.h"
#include "device/zavThread.h"
#include "memory/zavMemory.h"
#include "services/pps/zavPps.h"
#include "services/profile/zavProfile.h"
#include "stderr_capture.h"

namespace {

// Restarts the debug module around each test and gives it a thread record owned by the fixture. A
// test therefore begins with the Continue policy, a dialog count of zero and a hook that reports
// no callback, and needs to set just what differs.
class DebugTest : public ::testing::Test {
protected:
    void SetUp() override {
        zavDebugTerminate();
        zavDebugInit();
        zavPpsReset();
        zavProfileSetDialogPolicy(ZAV_DIALOG_POLICY_CONTINUE);
        // The hook's return value says whether a callback ran, and 0 from noCallback leaves the
        // decision to the dialog. Tests that want a callback's verdict install a hook of their own
        // over this one.
        zavDebugSetErrorCallbackHook_internal(noCallback);
        // The record is a plain member with no initialiser, so it is zeroed before errorEnable is
        // set and before the runtime gets its address.
        memset(&state, 0, sizeof state);
        state.errorEnable = 1;
        zavDeviceSetTLS(&state);
    }
    void TearDown() override {
        // The thread record lives inside the fixture object, so the runtime must let go of its
        // address before the fixture is destroyed.
        zavDeviceSetTLS(nullptr);
        zavDebugSetErrorCallbackHook_internal(nullptr);
        zavDebugTerminate();
    }
    static int noCallback(const char*, int*) { return 0; }
    zavDeviceThreadState state;
};

TEST_F(DebugTest, OutputAppendsALineFeedUnlessThereIsOne) {
    struct {
        const char* text;
        const char* written;
    } cases[] = {{"abc", "abc\n"}, {"abc\n", "abc\n"}, {"", "\n"}, {"a\nb", "a\nb\n"}};
    for (const auto& c : cases) {
        StderrCapture cap;
        zavDebugOutputString(c.text);
        EXPECT_EQ(cap.text(), c.written) << c.text;
    }
    // A null text writes nothing at all, while the empty text in the table above still produces a
    // bare line feed.
    StderrCapture cap;
    zavDebugOutputString(nullptr);
    EXPECT_EQ(cap.text(), "");
}

TEST_F(DebugTest, OutputIsCutTo510CharactersAndALineFeed) {
    for (size_t length : {509, 510, 511, 700}) {
        std::string longText(length, 'x');
        StderrCapture cap;
        zavDebugOutputString(longText.c_str());
        // The limit counts the text without its line feed: 509 characters give 509 plus the line
        // feed, while 510, 511 and 700 all give 510 plus the line feed.
        EXPECT_EQ(cap.text(), std::string(length < 510 ? length : 510, 'x') + "\n") << length;
    }
}

// Text written between the begin and end calls is dropped, not held back: after the end call only
// the second line appears in the capture. The two calls must stay paired, or later output would be
// silent too.
TEST_F(DebugTest, OutputIsSilentInsideInternalCalls) {
    StderrCapture cap;
    zavInternalCallBegin();
    zavDebugOutputString("hidden");
    zavInternalCallEnd();
    zavDebugOutputString("shown");
    EXPECT_EQ(cap.text(), "shown\n");
}

TEST_F(DebugTest, DialogIsAnsweredFromTheProfilePolicy) {
    struct {
        int policy;
        int type;
        int expected;
    } cases[] = {
        {ZAV_DIALOG_POLICY_CONTINUE, 2, 0},
        {ZAV_DIALOG_POLICY_STOP, 1, 1},
        {ZAV_DIALOG_POLICY_STOP, 0, 0},  // only a Continue button
        {ZAV_DIALOG_POLICY_IGNORE, 2, 2},
        {ZAV_DIALOG_POLICY_IGNORE, 1, 0},
        {ZAV_DIALOG_POLICY_STOP, 7, 0},  // no button set of its own
    };
    // The expected value is the index of the chosen button. Ignore is index 2 and exists for type
    // 2, so the same policy with type 1 falls back to 0, as Stop does with type 0.
    for (const auto& c : cases) {
        zavProfileSetDialogPolicy(c.policy);
        StderrCapture cap;
        EXPECT_EQ(zavDebugErrorShow(c.type, "Something failed"), c.expected) << c.policy << " " << c.type;
        // The flag has to be down again after each dialog. A flag left at 1 would make the next
        // call return 0 as a nested dialog, which would look like a Continue answer.
        EXPECT_EQ(g_zavDebugGlobals.dialogActive, 0);
    }
}

TEST_F(DebugTest, DialogTextTitleAndButtonsReachStandardError) {
    StderrCapture cap;
    zavProfileSetDialogPolicy(ZAV_DIALOG_POLICY_STOP);
    EXPECT_EQ(zavDebugErrorShow(1, "Line \"one\"\nC:\\path"), 1);
    std::string out = cap.text();
    EXPECT_NE(out.find("Error (Quorvanta v4.34.0 [" ZAV_BUILD_NUMBER "])"), std::string::npos) << out;
    // Quotes, the backslash and the inner line feed must come out as they went in, without any
    // escape characters left from the request to the dialog service.
    EXPECT_NE(out.find("Line \"one\"\nC:\\path\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[Continue] [Stop] -> Stop"), std::string::npos) << out;
    EXPECT_EQ(zavPpsDialogCount(), 1);
}

TEST_F(DebugTest, DialogTextReachesStandardErrorUnchanged) {
    const char* texts[] = {
        "tab\there",
        "cr\rhere",
        "caf\xe9 \xc3\xa9t\xc3\xa9",  // a Latin-1 byte and UTF-8
        "slash / and \x01 control",
        "{ \"json\": [1, 2] }",
        "",       // an empty message still has its line
        nullptr,  // the longest runtime message, every character escaped
    };
    // One character less than the buffer size leaves room for the terminator, so this is the
    // longest text that fits, made of a character that needs escaping in JSON.
    const std::string quotes(ZAV_DEBUG_TEXT_SIZE - 1, '"');
    for (const char* t : texts) {
        // The null entry is a marker for the long text, which is built at run time and so cannot
        // stand in the table of literals.
        if (!t) t = quotes.c_str();
        StderrCapture cap;
        EXPECT_EQ(zavDebugErrorShow(0, t), 0);
        // Searching for the text together with the rule lines on both sides proves that nothing
        // was added or lost at either end. For the empty message the match is two line feeds
        // between the rules.
        EXPECT_NE(cap.text().find(std::string("====\n") + t + "\n===="), std::string::npos) << cap.text();
    }
    // The count runs on through the loop: seven table entries, one dialog each.
    EXPECT_EQ(zavPpsDialogCount(), 7);
}

// A null text does not cancel the dialog, unlike the plain output call, which writes nothing for
// null.
TEST_F(DebugTest, NullTextIsShownAsAPlaceholder) {
    StderrCapture cap;
    EXPECT_EQ(zavDebugErrorShow(0, nullptr), 0);
    EXPECT_NE(cap.text().find("<null text pointer>"), std::string::npos);
}

// The hooks are plain function pointers and cannot carry state, so they report through these
// globals. The test that uses them clears the counter itself.
int g_calls;
// Only the pointer is stored, so the text behind it must still be valid when the test compares it
// after the call.
const char* g_seenText;
// Returning 1 says that a callback ran, and the 0 stored in result is that callback's verdict,
// which takes the error away from the dialog.
int returnsZero(const char* text, int* result) {
    g_calls++;
    g_seenText = text;
    *result = 0;
    return 1;
}
// Also reports that a callback ran, but with the verdict 1, which lets the dialog go on.
int returnsOne(const char*, int* result) {
    g_calls++;
    *result = 1;
    return 1;
}

TEST_F(DebugTest, ErrorCallbackReturningZeroSuppressesTheDialog) {
    g_calls = 0;
    zavDebugSetErrorCallbackHook_internal(returnsZero);
    StderrCapture cap;
    EXPECT_EQ(zavDebugErrorShow(1, "handled"), 0);
    EXPECT_EQ(g_calls, 1);
    EXPECT_STREQ(g_seenText, "handled");
    // Under the fixture's Continue policy a shown dialog would return 0 as well, so it is this
    // count that proves none was shown.
    EXPECT_EQ(zavPpsDialogCount(), 0);
    EXPECT_EQ(g_zavDebugGlobals.dialogActive, 0);

    zavDebugSetErrorCallbackHook_internal(returnsOne);
    // With Stop as the policy a shown dialog returns 1, which tells it apart from the suppressed
    // one above.
    zavProfileSetDialogPolicy(ZAV_DIALOG_POLICY_STOP);
    EXPECT_EQ(zavDebugErrorShow(1, "shown"), 1);
    EXPECT_EQ(g_calls, 2);
    EXPECT_EQ(zavPpsDialogCount(), 1);
}

TEST_F(DebugTest, DontStopModeShowsNothingAndStaysQuiet) {
    g_zavDebugGlobals.errorMode = ZAV_DEBUG_MODE_DONT_STOP;
    // A dialog under this policy would answer 1, so the zeros below can only come from the mode.
    zavProfileSetDialogPolicy(ZAV_DIALOG_POLICY_STOP);
    StderrCapture cap;
    EXPECT_EQ(zavDebugErrorShow(1, "one"), 0);
    EXPECT_EQ(zavDebugErrorShow(1, "two"), 0);
    EXPECT_EQ(zavPpsDialogCount(), 0);
    EXPECT_EQ(cap.text(), "");
}

TEST_F(DebugTest, ASecondDialogWhileOneIsActiveReturnsZero) {
    // Raising the flag by hand plays the part of a dialog that is still open. The Stop policy
    // would give 1 if the second dialog got through.
    g_zavDebugGlobals.dialogActive = 1;
    zavProfileSetDialogPolicy(ZAV_DIALOG_POLICY_STOP);
    EXPECT_EQ(zavDebugErrorShow(1, "nested"), 0);
    EXPECT_EQ(zavPpsDialogCount(), 0);
}

TEST_F(DebugTest, AutoStopModeEndsTheProcessWithStatusOne) {
    g_zavDebugGlobals.errorMode = ZAV_DEBUG_MODE_AUTO_STOP;
    // The call runs in a child process, so its exit does not end the test run. The last argument
    // is matched against what the child wrote to standard error, so no StderrCapture is used here.
    EXPECT_EXIT(zavDebugErrorShow(0, "unattended failure"), ::testing::ExitedWithCode(1), "unattended failure");
}

// A nonzero return tells the caller that the service itself failed, whatever is in the reply.
int failingResponder(const char*, zavPpsDecoder*, zavPpsEncoder*, void*) { return 1; }
// Places the JSON text passed as user data under "dat" in the reply, so that a test can feed the
// dialog code any answer it likes.
int oddResponder(const char*, zavPpsDecoder*, zavPpsEncoder* reply, void* user) {
    zavPpsEncoderStartObject(reply, "@control");
    zavPpsEncoderAddJson(reply, "dat", (const char*)user);
    return 0;
}

TEST_F(DebugTest, DialogServiceFailuresCountAsContinue) {
    // In order: an index past the last button, a negative index, an index given as a string, a
    // missing index, and a reply without resp_obj.
    const char* answers[] = {
        "{\"resp_obj\":{\"selectedIndex\":7}}",
        "{\"resp_obj\":{\"selectedIndex\":-1}}",
        "{\"resp_obj\":{\"selectedIndex\":\"1\"}}",
        "{\"resp_obj\":{}}",
        "{\"other\":1}",
    };
    for (const char* a : answers) {
        zavPpsSetResponder(ZAV_PPS_DIALOG_PATH, oddResponder, (void*)a);
        EXPECT_EQ(zavDebugErrorShow(2, "x"), 0) << a;
    }
    // A valid index through the same responder gives 2, which shows that the zeros above come from
    // the bad answers and not from the way the reply is built.
    zavPpsSetResponder(ZAV_PPS_DIALOG_PATH, oddResponder, (void*)"{\"resp_obj\":{\"selectedIndex\":2}}");
    EXPECT_EQ(zavDebugErrorShow(2, "x"), 2);
    zavPpsSetResponder(ZAV_PPS_DIALOG_PATH, failingResponder, nullptr);
    EXPECT_EQ(zavDebugErrorShow(2, "x"), 0);
    // The responder is not put back here; that is left to the next SetUp.
    zavPpsSetResponder(ZAV_PPS_DIALOG_PATH, nullptr, nullptr);  // no dialog service at all
    EXPECT_EQ(zavDebugErrorShow(2, "x"), 0);
}

TEST_F(DebugTest, RuntimeErrorMessagesAreFormattedIntoTheTextBuffer) {
    StderrCapture cap;
    EXPECT_EQ(YtDebugErrorShow("Cannot open %s (%d)", "rom://a.dat", 4), 0);
    EXPECT_STREQ(g_zavDebugGlobals.text, "Cannot open rom://a.dat (4)");
    // An empty result from a format that is not empty stays empty. Only an empty format string is
    // replaced, as the next test shows.
    EXPECT_EQ(YtDebugErrorShow("%s", ""), 0);
    EXPECT_STREQ(g_zavDebugGlobals.text, "");
    std::string longText(900, 'y');
    YtDebugErrorShow("%s", longText.c_str());
    // The 900 characters are cut to 511, which with the terminator makes 512 bytes.
    EXPECT_EQ(strlen(g_zavDebugGlobals.text), 511u);
    // One capture spans all three dialogs, so the first message is still found although the text
    // buffer has been overwritten twice since.
    EXPECT_NE(cap.text().find("Cannot open rom://a.dat (4)"), std::string::npos);
}

TEST_F(DebugTest, EmptyFormatGivesError) {
    StderrCapture cap;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    YtDebugErrorShow("");
#pragma GCC diagnostic pop
    EXPECT_STREQ(g_zavDebugGlobals.text, "Error");
}

// A character cell is 6 by 9 pixels at scale 1, and both sizes follow the scale, which is held
// between 1 and 40.
TEST_F(DebugTest, FontScaleProperty) {
    EXPECT_EQ(zavDebugGetInt(ZAV_DEBUG_FONT_SCALE), 1);
    EXPECT_EQ(zavDebugGetInt(ZAV_DEBUG_CHAR_WIDTH), 6);
    EXPECT_EQ(zavDebugGetInt(ZAV_DEBUG_LINE_HEIGHT), 9);
    struct {
        int value;
        int scale;
    } cases[] = {{100, 40}, {0, 1}, {-5, 1}, {3, 3}, {40, 40}, {41, 40}, {1, 1}};
    for (const auto& c : cases) {
        // Values out of range are clamped and still return ZAV_OK: 100 is stored as 40, giving a
        // width of 240, and -5 is stored as 1.
        EXPECT_EQ(zavDebugSetInt(ZAV_DEBUG_FONT_SCALE, c.value), ZAV_OK);
        EXPECT_EQ(zavDebugGetInt(ZAV_DEBUG_FONT_SCALE), c.scale);
        EXPECT_EQ(zavDebugGetInt(ZAV_DEBUG_CHAR_WIDTH), 6 * c.scale);
        EXPECT_EQ(zavDebugGetInt(ZAV_DEBUG_LINE_HEIGHT), 9 * c.scale);
    }
    zavDebugSetInt(ZAV_DEBUG_FONT_SCALE, 100);
    EXPECT_EQ(zavDebugGetInt(ZAV_DEBUG_LINE_HEIGHT), 360);
}

TEST_F(DebugTest, OtherPropertiesAndInvalidIds) {
    // Ids 0 to 3 can be read, but only 0 to 2 accept a value; setting 3 fails further down.
    for (int p = 0; p <= 3; p++) EXPECT_EQ(zavDebugGetInt(p), 0);
    for (int p = 0; p <= 2; p++) EXPECT_EQ(zavDebugSetInt(p, 99), ZAV_OK);
    EXPECT_EQ(zavDebugGetError(), 0);
    EXPECT_EQ(zavDebugGetInt(7), -1);
    // Reading the error also clears it, so the 1 seen after each later failure was recorded by
    // that failure.
    EXPECT_EQ(zavDebugGetError(), 1);
    EXPECT_EQ(zavDebugSetInt(3, 1), ZAV_FAIL);
    EXPECT_EQ(zavDebugGetError(), 1);
    EXPECT_EQ(zavDebugGetInt(-1), -1);
    EXPECT_EQ(zavDebugGetError(), 1);
    EXPECT_STREQ(zavDebugGetErrorString(), "");
}

TEST_F(DebugTest, StubsReturnTheirFixedValues) {
    EXPECT_EQ(zavDebugAssertShow(2, "assert"), 0);
    EXPECT_EQ(zavDebugIsDebuggerPresent(), 0);
    EXPECT_EQ(zavDebugTraceChannelSwitch(), 0);
    // The trace calls return nothing to compare, so the test shows only that they can be called
    // and come back.
    zavDebugTraceLine("x");
    zavDebugTraceFlush();
    zavDebugTraceClearFile();
}

// Runs without the fixture because it needs the memory and configuration modules, which it starts
// in that order and ends in reverse.
TEST(DebugConfig, SettingsChooseTheModes) {
    zavDeviceThreadState record{};
    zavDeviceSetTLS(&record);
    ASSERT_EQ(zavMemoryBootstrap(), 0);
    ASSERT_EQ(zavConfigInit(), 0);
    zavDeviceSetModuleBits_internal(ZAV_MODULE_CONFIG, 1);
    struct {
        const char* dontStop;
        const char* quitAfter;
        const char* autoStop;
        int errorMode;
        int assertMode;
        int autoStopMs;
    } cases[] = {
        {"0", "-1", "-1", ZAV_DEBUG_MODE_SHOW, ZAV_DEBUG_MODE_SHOW, -1},
        {"1", "-1", "-1", ZAV_DEBUG_MODE_DONT_STOP, ZAV_DEBUG_MODE_SHOW, -1},
        {"0", "-1", "10000", ZAV_DEBUG_MODE_AUTO_STOP, ZAV_DEBUG_MODE_AUTO_STOP, 10000},
        {"1", "2000", "500", ZAV_DEBUG_MODE_DONT_STOP, ZAV_DEBUG_MODE_AUTO_STOP, 2000},
    };
    // The value -1 leaves a timer off. In the last row the don't-stop setting wins over the timers
    // for errors, asserts still stop automatically, and the time used is the 2000 of
    // SysQuitAfterTime rather than the 500 of AutoStop.
    for (const auto& c : cases) {
        // The restart keeps modes chosen in one round from leaking into the next.
        zavDebugTerminate();
        zavDebugInit();
        zavConfigSetString("ZAV", "SysErrorDontStop", c.dontStop, 1);
        zavConfigSetString("ZAV", "SysQuitAfterTime", c.quitAfter, 1);
        zavConfigSetString("ZAV", "AutoStop", c.autoStop, 1);
        zavDebugReadConfig();
        EXPECT_EQ(g_zavDebugGlobals.errorMode, c.errorMode) << c.dontStop << c.autoStop;
        EXPECT_EQ(g_zavDebugGlobals.assertMode, c.assertMode);
        EXPECT_EQ(zavDebugGetAutoStopMs_internal(), c.autoStopMs);
    }
    // The strings of the last row are still in force, so this setting has to override the
    // automatic stop that asserts had there.
    zavConfigSetString("ZAV", "AssertDontStop", "1", 1);
    zavDebugReadConfig();
    EXPECT_EQ(g_zavDebugGlobals.assertMode, ZAV_DEBUG_MODE_DONT_STOP);
    zavDebugTerminate();
    zavDeviceSetModuleBits_internal(ZAV_MODULE_CONFIG, 0);
    zavConfigTerminate();
    zavMemoryFinalise();
    zavDeviceSetTLS(nullptr);
}

// A small RGB565 or RGBX8888 surface standing in for the surface module.
struct FakeSurface {
    int32_t width = 40, height = 30, type = 0x22;  // 16-bit
    // One 32-bit word per pixel is enough for both formats; in 16-bit mode the surface uses the
    // first half of the memory.
    std::vector<uint32_t> pixels = std::vector<uint32_t>(40 * 30, 0);
    bool present = true;
};
// The access table holds plain functions without a context argument, so they find the current
// fixture's surface through this pointer.
FakeSurface* g_fake;
void* fakePixels() { return g_fake->present ? g_fake->pixels.data() : nullptr; }
int32_t fakeInt(int32_t p) {
    switch (p) {
        case 0: return g_fake->width;
        case 1: return g_fake->height;
        // The pitch is in bytes and follows the type: 40 * 2 = 80 for 0x22, and 40 * 4 = 160 for
        // 0x48, which has bit 0x40 set.
        case 2: return g_fake->width * ((g_fake->type & 0x40) ? 4 : 2);
        case 3: return g_fake->type;
        default: return -1;
    }
}
// White becomes a value that no plain truncation would give (that would be 0xFFFF), so a test can
// tell that the conversion was used.
uint32_t fakeRGB(uint32_t rgb) { return rgb == 0xFFFFFF ? 0xABCD : rgb & 0xFFFF; }
const zavDebugSurfaceAccess kFakeAccess = {fakePixels, fakeInt, fakeRGB};

class DebugPrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        zavDebugTerminate();
        zavDebugInit();
        g_fake = &fake;
        zavDebugSetSurfaceAccess_internal(&kFakeAccess);
    }
    void TearDown() override {
        // The table is withdrawn before the fake surface goes away, and the test that runs without
        // a surface relies on that too.
        zavDebugSetSurfaceAccess_internal(nullptr);
        zavDebugTerminate();
    }
    // Works on raw words for either pixel size, because the surface starts out all zero.
    bool anyDrawn() const {
        for (uint32_t p : fake.pixels)
            if (p) return true;
        return false;
    }
    FakeSurface fake;
};

TEST_F(DebugPrintTest, DrawsIntoTheSurfaceInItsPixelSize) {
    StderrCapture cap;
    zavDebugPrint(0, 0, "F", 0);  // "F" top row 0x3E: columns 1 to 5
    const uint16_t* row16 = (const uint16_t*)fake.pixels.data();
    EXPECT_EQ(row16[0], 0);
    EXPECT_EQ(row16[1], 0xABCD);  // white through the surface's conversion
    EXPECT_EQ(row16[5], 0xABCD);
    EXPECT_EQ(row16[6], 0);

    // Clears what the 16-bit pass drew, so that the checks below see just the 32-bit pass.
    std::fill(fake.pixels.begin(), fake.pixels.end(), 0);
    fake.type = 0x48;  // 32-bit
    zavDebugPrint(0, 1, "F", 0);
    // Row 1 starts at index 40, so column 1 of the glyph is pixel 41. Pixel 1, in row 0, must stay
    // empty.
    EXPECT_EQ(fake.pixels[(size_t)fake.width + 1], 0xABCDu);
    EXPECT_EQ(fake.pixels[1], 0u);
    EXPECT_EQ(cap.text(), "");  // nothing goes to the diagnostic output
}

TEST_F(DebugPrintTest, DrawsNothingWithoutPixelsOrOutsideTheSurface) {
    struct {
        bool present;
        int32_t y;
        const char* text;
    } cases[] = {
        {false, 0, "F"},    // no pixel memory
        {true, -1, "F"},    // above the surface
        {true, 23, "F"},    // inside the last 8 lines
        {true, 0, ""},      // empty text
        {true, 0, nullptr}, // null text
    };
    // The fourth argument never matters here. A line of eight rows started at 23 would reach row
    // 30, one past the last row of the surface.
    for (const auto& c : cases) {
        fake.present = c.present;
        StderrCapture cap;
        zavDebugPrint(0, c.y, c.text, 0);
        EXPECT_FALSE(anyDrawn()) << c.y;
        EXPECT_EQ(cap.text(), "");
    }
}

TEST_F(DebugPrintTest, UsesTheFontScale) {
    zavDebugSetInt(ZAV_DEBUG_FONT_SCALE, 2);
    zavDebugPrint(0, 0, "F", 0);
    const uint16_t* p = (const uint16_t*)fake.pixels.data();
    // Column 1 of the glyph covers pixels 2 and 3 of rows 0 and 1.
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0xABCD);
    EXPECT_EQ(p[3], 0xABCD);
    EXPECT_EQ(p[fake.width + 2], 0xABCD);
}

TEST(DebugPrint, WithoutASurfaceModuleNothingHappens) {
    StderrCapture cap;
    zavDebugPrint(10, 20, "score 5", 0);
    EXPECT_EQ(cap.text(), "");
}

}  // namespace

namespace {

// The real path: Debug callback 1 registered with the callback registry and
// delivered at once on the calling application thread.
constexpr uint32_t kRuntimeBits = ZAV_MODULE_CALLBACKS | ZAV_MODULE_THREAD | ZAV_MODULE_TIMER | ZAV_MODULE_DEVICE;

int g_registryCalls;
std::string g_registryText;
// The user data doubles as the return value, so registering with 0 suppresses the dialog and
// registering with 1 lets it show.
int errorCallback(void* systemData, void* userData) {
    g_registryCalls++;
    g_registryText = (const char*)systemData;
    return (int)(intptr_t)userData;
}

TEST(DebugCallback, RegisteredErrorCallbackDecidesWhetherTheDialogShows) {
    ASSERT_EQ(zavDeviceInit(kRuntimeBits), ZAV_OK);
    // Events raised before the application counts as running are dropped, so the callback would
    // not be reached without this.
    zavDeviceSetAppRunning_internal(1);
    zavErrorEnable();
    zavDebugTerminate();
    zavDebugInit();
    zavPpsReset();
    zavProfileSetDialogPolicy(ZAV_DIALOG_POLICY_STOP);
    g_registryCalls = 0;

    ASSERT_EQ(zavDebugRegister(ZAV_DEBUG_CALLBACK_ERROR, errorCallback, (void*)0), ZAV_OK);
    EXPECT_EQ(zavDebugErrorShow(1, "first"), 0);
    EXPECT_EQ(g_registryCalls, 1);
    EXPECT_EQ(g_registryText, "first");
    EXPECT_EQ(zavPpsDialogCount(), 0);

    // The registration is removed first because the registry refuses the same function twice for
    // one id. The new one differs only in its user data.
    ASSERT_EQ(zavDebugUnRegister(ZAV_DEBUG_CALLBACK_ERROR, errorCallback), ZAV_OK);
    ASSERT_EQ(zavDebugRegister(ZAV_DEBUG_CALLBACK_ERROR, errorCallback, (void*)1), ZAV_OK);
    {
        StderrCapture cap;
        EXPECT_EQ(zavDebugErrorShow(1, "second"), 1);
    }
    EXPECT_EQ(g_registryCalls, 2);
    EXPECT_EQ(zavPpsDialogCount(), 1);

    zavDebugUnRegister(ZAV_DEBUG_CALLBACK_ERROR, errorCallback);
    {
        StderrCapture cap;
        EXPECT_EQ(zavDebugErrorShow(1, "third"), 1);  // nobody registered: the dialog shows
    }
    // The count stays at 2 because the third error found no callback to call.
    EXPECT_EQ(g_registryCalls, 2);
    EXPECT_EQ(zavDebugRegister(2, errorCallback, nullptr), ZAV_FAIL);  // ids are 0 and 1

    zavDebugTerminate();
    // This test has no fixture to restore the policy, so it puts Continue back itself.
    zavProfileSetDialogPolicy(ZAV_DIALOG_POLICY_CONTINUE);
    zavThreadMainAppThreadDone();
    zavDeviceSetAppRunning_internal(0);
    zavDeviceTerminate(0xFFFFFFFFu);
}

}  // namespace
