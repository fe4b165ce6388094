// A runtime with configuration, callbacks and the three input modules, and
// a recorder for the input callbacks.
#ifndef ZAV_TESTS_INPUT_SUPPORT_H
#define ZAV_TESTS_INPUT_SUPPORT_H

#include <string>
#include <utility>
#include <vector>

#include "config/zavConfig.h"
#include "device/zavDeviceTestSupport.h"
#include "input/zavAccelerometer.h"
#include "input/zavKeyboard.h"
#include "input/zavPointer.h"

namespace zavtest {

constexpr uint32_t kInputBits = ZAV_MODULE_KEYBOARD | ZAV_MODULE_POINTER | ZAV_MODULE_ACCELEROMETER;

// One delivered callback: its device, id and 32-bit data fields.
struct Seen {
    uint32_t device, id;
    std::vector<int32_t> data;
    bool operator==(const Seen& o) const { return device == o.device && id == o.id && data == o.data; }
};

inline std::vector<Seen>& seen() {
    static std::vector<Seen> s;
    return s;
}

template <uint32_t Device, uint32_t Id, int Fields>
int record(void* systemData, void* userData) {
    (void)userData;
    Seen s{Device, Id, {}};
    if (Device == ZAV_ID_KEYBOARD && Id == ZAV_KEYBOARD_CALLBACK_CHAR)
        s.data.push_back(*(const uint16_t*)systemData);
    else
        for (int i = 0; i < Fields; i++) s.data.push_back(((const int32_t*)systemData)[i]);
    seen().push_back(s);
    return 0;
}

class Input : public Runtime {
protected:
    void SetUp() override {
        Runtime::SetUp();
        ASSERT_EQ(zavDeviceInit(ZAV_MODULE_CONFIG), ZAV_OK);
        seen().clear();
    }
    // Settings first, then the input modules read them.
    void start(const std::vector<std::pair<std::string, std::string>>& settings = {}) {
        for (const auto& s : settings) zavConfigSetString("zav", s.first.c_str(), s.second.c_str(), 1);
        ASSERT_EQ(zavDeviceInit(kInputBits), ZAV_OK);
        zavKeyboardRegister(0, record<ZAV_ID_KEYBOARD, 0, 2>, nullptr);
        zavKeyboardRegister(1, record<ZAV_ID_KEYBOARD, 1, 1>, nullptr);
        zavPointerRegister(0, record<ZAV_ID_POINTER, 0, 4>, nullptr);
        zavPointerRegister(1, record<ZAV_ID_POINTER, 1, 2>, nullptr);
        zavPointerRegister(2, record<ZAV_ID_POINTER, 2, 4>, nullptr);
        zavPointerRegister(3, record<ZAV_ID_POINTER, 3, 3>, nullptr);
    }
    // The callbacks delivered since the last call.
    std::vector<Seen> delivered() {
        zavCallbacksDispatch();
        std::vector<Seen> out;
        out.swap(seen());
        return out;
    }
};

}  // namespace zavtest

#endif
