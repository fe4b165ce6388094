// The device profile: defaults, the profile file, overrides, device paths.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "services/profile/zavProfile.h"
#include "debug/stderr_capture.h"

namespace {

// Checks how the device profile is put together, from the defaults, then the file named by
// ZAV_PROFILE, then the other variables, and how device paths and files are found through it. Some
// tests apply text to a profile of their own; others set variables and reload the process-wide
// one. The fixture clears the variables listed here around each test, so a variable that a new
// test sets belongs in this list.
const char* const kVars[] = {"ZAV_PROFILE",         "ZAV_DIALOG_POLICY", "ZAV_DEVICE_ROOT",    "ZAV_SCREEN_WIDTH",
                             "ZAV_OS_VERSION",      "ZAV_SENSOR_ANGLE",  "ZAV_ACCELEROMETER", "ZAV_WINDOW_BACKEND",
                             "ZAV_DEVICE_IDENTITY", "ZAV_SCREEN_HEIGHT"};

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* v : kVars) unsetenv(v);
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/zav-profile-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override {
        for (const char* v : kVars) unsetenv(v);
        // Reloads after the variables are gone, so that the shared profile does not carry this
        // test's settings into the next.
        zavProfileReload();
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "cleanup";
    }
    // A failed ASSERT leaves only this helper, and the calling test goes on. Folders are not
    // created, so a path such as "etc/os.version" needs its folder made first.
    void write(const std::string& rel, const std::string& text) {
        std::string path = dir + "/" + rel;
        FILE* f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr) << path;
        fputs(text.c_str(), f);
        fclose(f);
    }
    std::string dir;
};

TEST_F(ProfileTest, DefaultsModelTheTablet) {
    zavProfileReload();
    const zavProfile* p = zavProfileGet();
    EXPECT_EQ(p->screenWidth, 1024);
    EXPECT_EQ(p->screenHeight, 600);
    EXPECT_EQ(p->windowFormat, 8);
    EXPECT_EQ(p->sensorAngle, 0);
    EXPECT_STREQ(p->deviceIdentity, "PlayBook");
    EXPECT_EQ(p->accelerometerPresent, 1);
    EXPECT_EQ(p->dialogPolicy, ZAV_DIALOG_POLICY_CONTINUE);
    EXPECT_EQ(p->dialogPolicySet, 0);  // the default is no choice: the window asks
    EXPECT_STREQ(p->deviceRoot, "");
    EXPECT_STREQ(p->windowBackend, "headless");
    EXPECT_STREQ(p->audioBackend, "null");
}

TEST_F(ProfileTest, FileSettingsAndEnvironmentOverrides) {
    write("device.profile",
          "# a test device\n"
          "screen_width = 600\n"
          "screen_height=1024\n"
          "sensor_angle=90\n"
          "dialog_policy=stop\n"
          "accelerometer=no\n"
          "os_version=1.0.6.2390\n"
          "bogus=1\n"
          "sensor_angle=45\n"
          "no equals sign\n");
    setenv("ZAV_PROFILE", (dir + "/device.profile").c_str(), 1);
    // The variable wins over the file's "stop", and its capital letter does not matter.
    setenv("ZAV_DIALOG_POLICY", "Ignore", 1);
    setenv("ZAV_SCREEN_WIDTH", "-3", 1);
    StderrCapture cap;
    zavProfileReload();
    const zavProfile* p = zavProfileGet();
    EXPECT_EQ(p->screenWidth, 600);  // the bad override is ignored
    EXPECT_EQ(p->screenHeight, 1024);
    EXPECT_EQ(p->sensorAngle, 90);  // 45 is not a right angle
    EXPECT_EQ(p->dialogPolicy, ZAV_DIALOG_POLICY_IGNORE);
    EXPECT_EQ(p->dialogPolicySet, 1);
    EXPECT_EQ(p->accelerometerPresent, 0);
    EXPECT_STREQ(p->osVersion, "1.0.6.2390");
    std::string err = cap.text();
    EXPECT_NE(err.find("unknown setting \"bogus\""), std::string::npos) << err;
    EXPECT_NE(err.find("bad value \"45\" for sensor_angle"), std::string::npos) << err;
    EXPECT_NE(err.find("bad value \"-3\" for screen_width"), std::string::npos) << err;
    EXPECT_NE(err.find("without \"=\""), std::string::npos) << err;
}

TEST_F(ProfileTest, TextWithOddLinesTakesOnlyGoodSettings) {
    zavProfile p;
    zavProfileSetDefaults_internal(&p);
    // The bad lines sit between good ones, to show that each line is judged alone. The explicit
    // length 9 keeps the part after the zero byte, which a plain literal would lose.
    std::string text = "screen_width=800\r\n" + std::string("os_version=") + std::string(2000, 'v') +
                       "\nwindow_backend=sdl\nos_version=" + std::string("1.2\0junk\n", 9) + "device_identity=" +
                       std::string(100, 'd');
    StderrCapture cap;
    // Counts the settings taken: screen_width, window_backend, the second os_version and
    // device_identity, whose line has no newline at its end. The os_version of 2000 characters is
    // dropped whole.
    EXPECT_EQ(zavProfileApplyText_internal(&p, text.data(), text.size(), "t"), 4);
    EXPECT_EQ(p.screenWidth, 800);
    EXPECT_STREQ(p.windowBackend, "sdl");
    EXPECT_STREQ(p.osVersion, "1.2 junk");  // a zero byte inside a line reads as a blank
    EXPECT_EQ(strlen(p.deviceIdentity), sizeof p.deviceIdentity - 1);  // long texts are cut
    EXPECT_NE(cap.text().find("line too long"), std::string::npos);
}

TEST_F(ProfileTest, SettingsAtTheEdgesOfTheirRanges) {
    // The longest texts taken and those one character longer. These settings refuse a text that
    // does not fit, whereas device_identity in the test above is cut.
    const std::string name31(31, 'b'), name32(32, 'b'), path511(511, 'p'), path512(512, 'p');
    const struct {
        std::string line;
        bool taken;
    } cases[] = {
        {"screen_width=16384", true},  {"screen_width=16385", false}, {"screen_width=1", true},
        {"screen_width=0", false},     {"screen_height=16384", true}, {"screen_height=16385", false},
        {"sensor_angle=270", true},    {"sensor_angle=360", false},   {"sensor_angle=0", true},
        {"window_format=2147483647", true}, {"window_format=2147483648", false},
        {"window_backend=" + name31, true}, {"window_backend=" + name32, false},
        {"audio_backend=" + name31, true},  {"audio_backend=" + name32, false},
        {"device_root=" + path511, true},   {"device_root=" + path512, false},
        {"event_script=" + path511, true},  {"event_script=" + path512, false},
    };
    for (const auto& c : cases) {
        zavProfile p;
        zavProfileSetDefaults_internal(&p);
        StderrCapture cap;
        EXPECT_EQ(zavProfileApplyText_internal(&p, c.line.data(), c.line.size(), "t"), c.taken ? 1 : 0)
            << c.line.substr(0, 40);
        // Ties the message to the result in both directions: a refused value is reported, and an
        // accepted one is not.
        EXPECT_EQ(cap.text().find("bad value") == std::string::npos, c.taken) << c.line.substr(0, 40);
    }
}

TEST_F(ProfileTest, DialogPolicyTexts) {
    struct {
        const char* text;
        int policy;
    } cases[] = {{"continue", 0}, {"STOP", 1}, {"ignore", 2}, {"2", 2}, {"3", -1}, {"", -1}, {"halt", -1}};
    // Names match in any case and a number in range is taken too; everything else, the empty text
    // included, gives -1.
    for (const auto& c : cases) EXPECT_EQ(zavProfileParseDialogPolicy(c.text), c.policy) << c.text;
    EXPECT_EQ(zavProfileParseDialogPolicy(nullptr), -1);
    EXPECT_EQ(zavProfileSetDialogPolicy(3), ZAV_FAIL);
    EXPECT_EQ(zavProfileSetDialogPolicy(ZAV_DIALOG_POLICY_STOP), ZAV_OK);
    EXPECT_EQ(zavProfileGet()->dialogPolicy, ZAV_DIALOG_POLICY_STOP);
}

// "continue" is also the default, so the policy alone cannot show whether it was chosen. The flag
// does: the line "dialog_policy=continue" sets it, while the refused "halt" leaves it at 0.
TEST_F(ProfileTest, DialogPolicyCountsAsChosenOnlyWhenSetWithAGoodValue) {
    struct {
        const char* text;
        int set;
    } cases[] = {{"dialog_policy=stop\n", 1}, {"dialog_policy=continue\n", 1}, {"dialog_policy=halt\n", 0},
                 {"screen_width=600\n", 0}};
    for (const auto& c : cases) {
        zavProfile p;
        zavProfileSetDefaults_internal(&p);
        StderrCapture cap;
        zavProfileApplyText_internal(&p, c.text, strlen(c.text), "test");
        EXPECT_EQ(p.dialogPolicySet, c.set) << c.text;
    }
}

TEST_F(ProfileTest, DevicePathsResolveUnderTheRootOnly) {
    char out[512];
    zavProfileReload();
    EXPECT_EQ(zavProfileResolvePath("/etc/os.version", out, sizeof out), ZAV_FAIL);  // no root: never the host's
    // The root ends in a slash and the path starts with one; the result below must hold just one
    // between them.
    setenv("ZAV_DEVICE_ROOT", (dir + "/").c_str(), 1);
    zavProfileReload();
    ASSERT_EQ(zavProfileResolvePath("/etc/os.version", out, sizeof out), ZAV_OK);
    EXPECT_EQ(std::string(out), dir + "/etc/os.version");
    // Refused are a path that is not absolute and any with ".." as a whole component, even
    // "/a/..", which would not leave the root. "/etc/..x" below passes because its dots only begin
    // a name.
    const char* refused[] = {"etc/os.version", "/../etc/passwd", "/etc/../../x", "/a/.."};
    for (const char* r : refused) EXPECT_EQ(zavProfileResolvePath(r, out, sizeof out), ZAV_FAIL) << r;
    EXPECT_EQ(zavProfileResolvePath("/etc/..x", out, sizeof out), ZAV_OK);
    // A result that does not fit is a failure, not a shortened path.
    char tiny[8];
    EXPECT_EQ(zavProfileResolvePath("/etc/os.version", tiny, sizeof tiny), ZAV_FAIL);
}

TEST_F(ProfileTest, DeviceFilesComeFromTheRootWithTheVersionAsFallback) {
    char out[64];
    setenv("ZAV_OS_VERSION", "2.1.0.1", 1);
    zavProfileReload();
    // With no root set, the version file is answered from the profile, 7 characters without a
    // newline. Other files have no such fallback and give -1.
    EXPECT_EQ(zavProfileReadDeviceFile("/etc/os.version", out, sizeof out), 7);
    EXPECT_STREQ(out, "2.1.0.1");
    EXPECT_EQ(zavProfileReadDeviceFile("/etc/other", out, sizeof out), -1);

    ASSERT_EQ(mkdir((dir + "/etc").c_str(), 0755), 0);
    write("etc/os.version", "1.0.8.6067\n");
    setenv("ZAV_DEVICE_ROOT", dir.c_str(), 1);
    zavProfileReload();
    // The file under the root now wins over ZAV_OS_VERSION, which is still set. Its 10 characters
    // and the newline make 11.
    EXPECT_EQ(zavProfileReadDeviceFile("/etc/os.version", out, sizeof out), 11);
    EXPECT_STREQ(out, "1.0.8.6067\n");
    // Room for four characters and the closing zero; the return value counts what was stored, not
    // the file's size.
    char small[5];
    EXPECT_EQ(zavProfileReadDeviceFile("/etc/os.version", small, sizeof small), 4);
    EXPECT_STREQ(small, "1.0.");
}

}  // namespace
