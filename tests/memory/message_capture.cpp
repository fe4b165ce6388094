// The error dialog as tests see it: every text offered to the application's
// error callback is recorded, and the callback answers that it dealt with
// the error, so no dialog is shown.
#include "message_capture.h"

#include <mutex>

#include "debug/zavDebug.h"

namespace {
std::mutex g_lock;
std::vector<std::string> g_messages;

int capture(const char* text, int* result) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_messages.push_back(text ? text : "");
    *result = 0;
    return 1;
}

struct Installer {
    Installer() { zavDebugSetErrorCallbackHook_internal(capture); }
} g_installer;
}  // namespace

namespace zavtest {
std::vector<std::string> TakeMessages() {
    std::lock_guard<std::mutex> guard(g_lock);
    std::vector<std::string> out;
    out.swap(g_messages);
    return out;
}
}  // namespace zavtest
