// Shared helpers of the data-service tests: a runtime record for the test
// thread (so that errors are recorded) and the generated fixtures.
#ifndef ZAV_TESTS_DATA_SUPPORT_H
#define ZAV_TESTS_DATA_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "device/zavDeviceThreadState.h"

namespace zavtest {

// Gives the calling thread a runtime record with error recording on.
class ThreadRecord {
   public:
    ThreadRecord() {
        state_ = zavDeviceThreadState();
        state_.errorEnable = 1;
        zavDeviceSetTLS(&state_);
    }
    ~ThreadRecord() { zavDeviceSetTLS(nullptr); }

   private:
    zavDeviceThreadState state_;
};

inline std::string FixturePath(const std::string& name) { return std::string(ZAV_DATA_FIXTURES) + "/" + name; }

inline std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(FixturePath(name).c_str(), "rb");
    if (!f) {
        ADD_FAILURE() << "missing fixture " << name;
        return bytes;
    }
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

// Deterministic pseudo-random bytes.
inline std::vector<uint8_t> RandomBytes(size_t length, uint32_t seed) {
    std::vector<uint8_t> out(length);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = (uint8_t)x;
    }
    return out;
}

}  // namespace zavtest

#endif
