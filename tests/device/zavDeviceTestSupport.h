// Shared set-up for the device module's tests: a runtime with callbacks,
// thread core, timer and device initialised on the test's main thread, which
// becomes the main application thread and holds the global lock.
#ifndef ZAV_TESTS_DEVICE_SUPPORT_H
#define ZAV_TESTS_DEVICE_SUPPORT_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/zavEntry.h"
#include "core/zavError.h"
#include "core/zavGlobalLock.h"
#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "device/zavDeviceThreadState.h"
#include "device/zavThread.h"
#include "device/zavTimer.h"

namespace zavtest {

// The extension registry keeps the "zavThread" extension's error slot.
constexpr uint32_t kRuntimeBits =
    ZAV_MODULE_CALLBACKS | ZAV_MODULE_THREAD | ZAV_MODULE_TIMER | ZAV_MODULE_EXT | ZAV_MODULE_DEVICE;

class Runtime : public ::testing::Test {
protected:
    void SetUp() override {
        zavThreadForgetOSThread_internal();
        ASSERT_EQ(zavDeviceInit(kRuntimeBits), ZAV_OK);
        // The global lock's fast mode, as after the configuration is read; the
        // hold taken by the thread core carries over.
        zavGlobalLockSetFast(1);
        zavDeviceSetAppRunning_internal(1);
        zavErrorEnable();
    }
    void TearDown() override {
        zavThreadMainAppThreadDone();
        zavDeviceSetAppRunning_internal(0);
        zavDeviceTerminate(0xFFFFFFFFu);
    }
};

// A runtime call made from a test thread, holding the global lock as a call
// through a thunk would.
template <typename F>
auto Locked(F f) -> decltype(f()) {
    zavDeviceLoaderCallStart(1, nullptr);
    struct Done {
        ~Done() { zavDeviceLoaderCallDone(1); }
    } done;
    return f();
}

// Spins (yielding the runtime) until cond holds or about ten seconds pass.
inline bool YieldUntil(const std::function<bool()>& cond) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        zavDeviceYield(10);
    }
    return true;
}

// Waits without the runtime (for OS-side helper threads).
inline bool WaitFor(const std::function<bool()>& cond) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace zavtest

#endif
