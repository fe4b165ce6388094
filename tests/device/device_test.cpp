// Device properties, the language table, version checks, module start-up and Vibra.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "services/profile/zavProfile.h"
#include "zavDeviceTestSupport.h"

using zavtest::Runtime;

namespace {

// The rows fix the rules of the mapping. Case is ignored (ZH-hant, SV_se), and a hyphen separates
// the region as well as an underscore. The region matters for Chinese: TW, hant and cht give 25,
// while zh alone, zh_CN and zh_HK give 24. An unknown language and a text shorter than two letters
// both give 0.
TEST(DeviceTables, LocaleToLanguageNumber) {
    struct Case {
        const char* locale;
        int32_t lang;
    } cases[] = {
        {"zh_TW", 25}, {"zh_CN", 24}, {"zh", 24},   {"ZH-hant", 25}, {"zh_cht_x", 25}, {"fr_CA", 2},
        {"en_US", 1},  {"xx_YY", 0},  {"", 0},      {"e", 0},        {"SV_se", 20},    {"zu", 78},
        {"iw_IL", 47}, {"zn", 25},    {"zh_HK", 24},
    };
    for (const Case& c : cases) EXPECT_EQ(zavDeviceLocaleToLang(c.locale), c.lang) << c.locale;
}

// Numbers 0 to 13 have a name. One past the end and a negative number give an empty string, not a
// null pointer, so the result can be printed unchecked.
TEST(DeviceTables, ArchitectureNames) {
    EXPECT_STREQ(zavDeviceArchitectureToString(0), "ARM4T");
    EXPECT_STREQ(zavDeviceArchitectureToString(12), "ARM7");
    EXPECT_STREQ(zavDeviceArchitectureToString(13), "MIPS");
    EXPECT_STREQ(zavDeviceArchitectureToString(14), "");
    EXPECT_STREQ(zavDeviceArchitectureToString(-1), "");
}

// The limit lies at 1.0.7: 1.0.6.2000 is too old however large its fourth number is, and
// 1.0.7.1000 is accepted. A text without three numbers, such as "1.0", or without any number
// counts as not too old, so an unreadable version does not shut the application out.
TEST(DeviceTables, OSVersionTooOld) {
    struct Case {
        const char* text;
        zavBool old;
    } cases[] = {
        {"1.0.6.2000", 1}, {"0.9.9", 1}, {"1.0.7.1000", 0}, {"1.1.0", 0},
        {"2.0.0.0", 0},    {"1.0", 0},   {"", 0},           {"x.y.z", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(zavDeviceIsOSVersionTooOld_internal(c.text), c.old) << c.text;
}

class Device : public Runtime {};

// Property 8 gives 12, the number zavDeviceArchitectureToString turns into the "ARM7" that string
// property 8 returns. Properties 4 and 13 depend on the environment and are left to the tests
// further down.
TEST_F(Device, IntegerProperties) {
    struct Case {
        int32_t id;
        int32_t value;
    } cases[] = {{0, 24}, {1, 19000}, {2, 1}, {5, 5}, {8, 12}, {9, 0x42200}, {15, 0}, {16, 3},
                 {19, 0x60006}, {22, 0}, {27, 0}, {28, 1}};
    for (const Case& c : cases) EXPECT_EQ(zavDeviceGetInt(c.id), c.value) << c.id;
    // The refused ids include gaps between valid ones (3, 10, 20) as well as both ends, so a plain
    // range check in zavDeviceGetInt would not pass.
    for (int32_t bad : {3, 10, 12, 14, 20, 31, -1}) {
        EXPECT_EQ(zavDeviceGetInt(bad), -1) << bad;
        EXPECT_EQ(zavDeviceGetError(), 1) << bad;
    }
    // Memory sizes differ from machine to machine, so only their sign and their order can be
    // checked.
    EXPECT_GT(zavDeviceGetInt(29), 0) << "total memory";
    EXPECT_GE(zavDeviceGetInt(29), zavDeviceGetInt(30)) << "free is part of total";
}

TEST_F(Device, StringProperties) {
    EXPECT_STREQ(zavDeviceGetString(0), "QNX");
    EXPECT_STREQ(zavDeviceGetString(1), "QNX");
    EXPECT_STREQ(zavDeviceGetString(2), "PlayBook");
    EXPECT_STREQ(zavDeviceGetString(3), "");
    EXPECT_STREQ(zavDeviceGetString(8), "ARM7");
    EXPECT_STREQ(zavDeviceGetString(9), "4.34.0");
    // The expected text is built from ZAV_BUILD_NUMBER, so a new build number needs no change
    // here.
    EXPECT_EQ(std::string(zavDeviceGetString(19)), std::string("4.34.0 [") + ZAV_BUILD_NUMBER + "]");
    EXPECT_STREQ(zavDeviceGetString(50), "");
    EXPECT_EQ(zavDeviceGetError(), 1);
    EXPECT_NE(strchr(zavDeviceGetString(20), '_'), nullptr);
}

// Each pass changes LC_ALL without a reload, so the properties have to follow the variable as it
// is now. The text is cut at the '.' of an encoding or the '@' of a modifier, and "C" stands for
// en_US. The language number agrees with the table above: zh_TW gives 25.
TEST_F(Device, LocaleAndTimeZoneComeFromTheEnvironment) {
    struct Case {
        const char* lcAll;
        const char* text;
        int32_t lang;
    } cases[] = {{"fr_CA.UTF-8", "fr_CA", 2}, {"zh_TW", "zh_TW", 25}, {"de_DE@euro", "de_DE", 3}, {"C", "en_US", 1}};
    for (const Case& c : cases) {
        setenv("LC_ALL", c.lcAll, 1);
        EXPECT_STREQ(zavDeviceGetString(20), c.text) << c.lcAll;
        EXPECT_EQ(zavDeviceGetInt(4), c.lang) << c.lcAll;
    }
    unsetenv("LC_ALL");
    const char* old = getenv("TZ");
    // Copied because the setenv below may overwrite the memory that getenv's pointer refers to.
    std::string saved = old ? old : "";
    // In the POSIX form of TZ, "AAA" is the zone's name and 3 its offset from UTC; the property
    // returns the name alone.
    setenv("TZ", "AAA3", 1);
    EXPECT_STREQ(zavDeviceGetString(31), "AAA");
    if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
}

TEST_F(Device, OSVersionComesFromTheDeviceRoot) {
    char root[] = "/tmp/zavdevXXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    std::string etc = std::string(root) + "/etc";
    mkdir(etc.c_str(), 0700);
    std::string file = etc + "/os.version";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("2.1.0.1049\n\n", f);
    fclose(f);
    setenv("ZAV_DEVICE_ROOT", root, 1);
    zavProfileReload();
    // The major number sits in the upper 16 bits and the minor in the lower, so 2.1.0.1049 becomes
    // 2 * 65536 + 1 = 131073. The last two numbers appear only in the string property.
    EXPECT_EQ(zavDeviceGetInt(13), (2 << 16) + 1);
    EXPECT_STREQ(zavDeviceGetString(13), "2.1.0.1049") << "trailing line feeds removed";
    unlink(file.c_str());
    setenv("ZAV_OS_VERSION", "", 1);  // no file and no profile text
    zavProfileReload();
    EXPECT_EQ(zavDeviceGetInt(13), 0) << "missing file";
    EXPECT_STREQ(zavDeviceGetString(13), "");
    // Both variables must go before the reload, or later tests would still look under the
    // temporary root. rmdir removes only empty directories, hence the file first, then etc, then
    // the root.
    unsetenv("ZAV_OS_VERSION");
    unsetenv("ZAV_DEVICE_ROOT");
    zavProfileReload();
    rmdir(etc.c_str());
    rmdir(root);
}

// Whether the host has a usable interface is unknown, so both outcomes are accepted, but an empty
// string must come with error 1. Two hex digits per byte make the length even.
TEST_F(Device, HardwareAddressIsLowercaseHexOrAnError) {
    std::string mac = zavDeviceGetString(25);
    if (mac.empty()) {
        EXPECT_EQ(zavDeviceGetError(), 1) << "no interface with an address";
    } else {
        EXPECT_EQ(mac.size() % 2, 0u);
        EXPECT_EQ(mac.find_first_not_of("0123456789abcdef"), std::string::npos) << mac;
        EXPECT_NE(mac.find_first_not_of('0'), std::string::npos) << "a non-zero address";
    }
}

// Property 15 has two sides. Setting it stores this run's exit code, which
// zavDeviceGetExitCode_internal returns; reading it gives the code of the previous run, so the
// result is 3 and not the 7 set above.
TEST_F(Device, SetIntOnlyTakesTheExitCode) {
    EXPECT_EQ(zavDeviceSetInt(15, 7), ZAV_OK);
    EXPECT_EQ(zavDeviceGetExitCode_internal(), 7);
    EXPECT_EQ(zavDeviceSetInt(5, 1), ZAV_FAIL);
    EXPECT_EQ(zavDeviceGetError(), 1);
    zavDeviceSetPreviousExit_internal(3, 9);
    EXPECT_EQ(zavDeviceGetInt(15), 3);
    EXPECT_EQ(zavDeviceGetInt(23), 9);
}

TEST_F(Device, VersionCheckComparesMajorThenMinor) {
    zavDeviceSetImageInfo_internal(4, 33, 0, 0);
    EXPECT_TRUE(zavDeviceVersionCheck(4, 33));
    EXPECT_TRUE(zavDeviceVersionCheck(4, 8));
    EXPECT_TRUE(zavDeviceVersionCheck(3, 99));
    EXPECT_FALSE(zavDeviceVersionCheck(4, 34));
    EXPECT_FALSE(zavDeviceVersionCheck(5, 0));
}

TEST_F(Device, ModuleBitsFollowInitAndTerminate) {
    EXPECT_TRUE(zavDeviceIsInitialised(ZAV_MODULE_TIMER));
    EXPECT_TRUE(zavDeviceIsInitialised(ZAV_MODULE_TIMER | ZAV_MODULE_GL)) << "any of the bits";
    EXPECT_FALSE(zavDeviceIsInitialised(ZAV_MODULE_GL));
    ASSERT_EQ(zavDeviceInit(ZAV_MODULE_VIBRA), ZAV_OK);
    EXPECT_TRUE(zavDeviceIsInitialised(ZAV_MODULE_VIBRA));
    zavDeviceTerminate(ZAV_MODULE_VIBRA | ZAV_MODULE_TIMER);
    // Since one set bit is enough for true, a false answer for the combined mask shows that both
    // modules are down.
    EXPECT_FALSE(zavDeviceIsInitialised(ZAV_MODULE_VIBRA | ZAV_MODULE_TIMER));
    EXPECT_TRUE(zavDeviceIsInitialised(ZAV_MODULE_CALLBACKS));
}

// Properties 1 and 2 are known but fail with error 5, while 0 and 3 cannot be set at all and give
// error 1. The reads below depend on this loop: property 2 keeps the 40 from its failed set,
// property 1 still reads 0.
TEST_F(Device, VibraIsNotAvailable) {
    ASSERT_EQ(zavDeviceInit(ZAV_MODULE_VIBRA), ZAV_OK);
    struct Case {
        int32_t property, value;
        int32_t error;
    } sets[] = {{1, 1, 5}, {2, 40, 5}, {0, 1, 1}, {3, 1, 1}};
    for (const Case& c : sets) {
        EXPECT_EQ(zavVibraSetInt(c.property, c.value), ZAV_FAIL) << c.property;
        EXPECT_EQ(zavVibraGetError(), c.error) << c.property;
    }
    EXPECT_EQ(zavVibraGetInt(0), 0);
    EXPECT_EQ(zavVibraGetInt(1), 0);
    EXPECT_EQ(zavVibraGetInt(2), 40) << "stored though unavailable";
    EXPECT_EQ(zavVibraGetInt(3), -1);
    EXPECT_EQ(zavVibraGetError(), 1);
    EXPECT_EQ(zavVibraVibrate(100, 50), ZAV_FAIL);
    EXPECT_EQ(zavVibraGetError(), 5);
}

int g_deviceCallbacks;
int countDevice(void*, void*) { return ++g_deviceCallbacks; }

// 26 is the highest device id accepted. The second removal finds nothing registered and reports 4,
// a different error from the 1 for an id out of range.
TEST_F(Device, RegisterChecksTheDeviceIdRange) {
    EXPECT_EQ(zavDeviceRegister(26, countDevice, nullptr), ZAV_OK);
    EXPECT_EQ(zavDeviceRegister(27, countDevice, nullptr), ZAV_FAIL);
    EXPECT_EQ(zavDeviceGetError(), 1);
    EXPECT_EQ(zavDeviceUnRegister(26, countDevice), ZAV_OK);
    EXPECT_EQ(zavDeviceUnRegister(26, countDevice), ZAV_FAIL);
    EXPECT_EQ(zavDeviceGetError(), 4);
}

}  // namespace

namespace {

// The shutdown request has to be remembered until the loop looks for it. If it were lost, nobody
// would be left to end the loop, and this test would hang instead of failing.
TEST(OSThread, AShutdownBeforeTheLoopStartsEndsItAtOnce) {
    ASSERT_EQ(zavDeviceInitOSThread(), 0);
    zavDeviceShutdown();     // the application finished first
    zavDeviceRunOSThread();  // returns instead of waiting forever
    SUCCEED();
}

}  // namespace
