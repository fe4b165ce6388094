// The null backend: there is no renderer, so connecting fails.
#include "services/media/zavMmr_backend.h"

namespace {
bool available(std::string& reason) {
    reason = "no media renderer (ZAV_MEDIA_BACKEND=null): compressed audio and video are unavailable";
    return false;
}
zavMmrPlayer* create() { return nullptr; }
}  // namespace

const zavMmrBackend g_zavMmrNullBackend = {"null", available, create};
