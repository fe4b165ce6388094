// A sandbox laid out like the tablet's (app/native, data, shared) in a fresh
// temporary directory, with the file module started on it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "device/zavDevice.h"
#include "device/zavDeviceThreadState.h"
#include "file/zavFile.h"
#include "support/zavTestFolder.h"

class FileTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Files relative to the sandbox (not through the runtime).
    void put(const std::string& rel, const std::string& content);
    std::string get(const std::string& rel);
    bool exists(const std::string& rel);
    void makeDir(const std::string& rel);
    // A [ZAV] configuration value.
    void setConfig(const std::string& key, const std::string& value);
    unsigned modeOf(const std::string& rel);

    // The file module's last error (cleared) and the level it was recorded at.
    int32_t error();
    int32_t level() const { return state_.errors[ZAV_ID_FILE].level; }
    // Reads a whole open file through zavFileRead.
    std::string readAll(zavFile* f);

    std::string sandbox_;
    zavDeviceThreadState state_{};

  private:
    zavtest::WorkingFolder folder_;
};
