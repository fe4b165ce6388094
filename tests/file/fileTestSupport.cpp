/*
 * Runs each test against a throwaway directory tree with the configuration and file modules
 * started on it. SetUp enters the folder first, so the relative drive prefixes and the helpers'
 * relative paths meet in the same tree. The helpers that create or inspect files bypass zavFile,
 * which lets a test compare what the module reports with what reached the disk.
 */
#include "fileTestSupport.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/zavConfig.h"

void FileTest::SetUp() {
    ASSERT_TRUE(folder_.enter("zavfile"));
    sandbox_ = folder_.path();
    ASSERT_TRUE(folder_.makeTabletLayout());

    // The state is attached before the modules start, because level() reads the errors recorded in
    // it.
    state_ = zavDeviceThreadState{};
    state_.errorEnable = 1;
    zavDeviceSetTLS(&state_);
    zavConfigInit();
    zavDeviceSetModuleBits_internal(ZAV_MODULE_CONFIG, 1);
    zavFileInit();
    zavDeviceSetModuleBits_internal(ZAV_MODULE_FILE, 1);
    ASSERT_EQ(zavFileSetDrivePrefix("ram://", "data"), 0);
    ASSERT_EQ(zavFileSetDrivePrefix("rom://", "app/native"), 0);
    ASSERT_EQ(zavFileSetDrivePrefix("rst://", "shared"), 0);
    // Discards any error left by startup, so a test's first error() sees its own.
    error();
}

// Stops the modules in reverse order and detaches state_ before the fixture that owns it is
// destroyed.
void FileTest::TearDown() {
    zavFileTerminate();
    zavDeviceSetModuleBits_internal(ZAV_MODULE_FILE, 0);
    zavConfigTerminate();
    zavDeviceSetModuleBits_internal(ZAV_MODULE_CONFIG, 0);
    zavDeviceSetTLS(nullptr);
    if (!folder_.leave()) ADD_FAILURE() << "chdir back";
}

void FileTest::put(const std::string& rel, const std::string& content) {
    std::filesystem::path p(rel);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(rel, std::ios::binary) << content;
}

std::string FileTest::get(const std::string& rel) {
    std::ifstream in(rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool FileTest::exists(const std::string& rel) {
    struct stat st;
    return stat(rel.c_str(), &st) == 0;
}

void FileTest::setConfig(const std::string& key, const std::string& value) {
    zavConfigSetString("zav", key.c_str(), value.c_str(), 1);
}

void FileTest::makeDir(const std::string& rel) {
    std::filesystem::create_directories(rel);
}

unsigned FileTest::modeOf(const std::string& rel) {
    struct stat st;
    if (stat(rel.c_str(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

int32_t FileTest::error() {
    return zavFileGetError();
}

std::string FileTest::readAll(zavFile* f) {
    std::string out;
    char buf[700];
    for (;;) {
        // The element size is 1, so n counts bytes. A file of exactly 700 bytes takes a second
        // read, which returns 0.
        uint32_t n = zavFileRead(buf, 1, sizeof buf, f);
        out.append(buf, n);
        if (n < sizeof buf) break;
    }
    return out;
}
