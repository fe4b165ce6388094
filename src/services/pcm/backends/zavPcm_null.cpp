// The null backend: takes every block and keeps nothing (the service paces it).
#include "services/pcm/zavPcm_backend.h"

namespace {

class NullStream : public zavPcmStream {
public:
    int32_t configure(int32_t rate, int32_t) override { return rate; }
    int32_t write(const int16_t*, int32_t count) override { return count; }
};

int available(const char**) { return 1; }

zavPcmStream* create(int32_t channel, std::string& error) {
    if (channel != 0) {
        error = "the null backend has no capture";
        return nullptr;
    }
    return new NullStream();
}

}  // namespace

const zavPcmBackend g_zavPcmNullBackend = {"null", available, create};
