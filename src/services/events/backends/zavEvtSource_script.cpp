// The scripted event source: a file of timed events (docs/events.md), read
// at each start of the service.
#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "services/events/zavEventsSource.h"
#include "services/profile/zavProfile.h"

namespace {

// Scripts are small; anything beyond 1 MiB is not a script.
const size_t kLargest = 1u << 20;

char g_why[600];

int start() {
    const char* path = zavEvtScriptSourcePath(nullptr);
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        fprintf(stderr, "event script: cannot open %s\n", path ? path : "(none named)");
        return -1;
    }
    std::vector<char> text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0 && text.size() < kLargest)
        text.insert(text.end(), buffer, buffer + n);
    fclose(f);
    if (text.size() >= kLargest) {
        fprintf(stderr, "event script: %s is too large\n", path);
        return -1;
    }
    return zavEvtScriptLoadHeld_internal(text.data(), text.size());
}
const zavEvtSourceOps kOps = {start};

}  // namespace

const char* zavEvtScriptSourcePath(const char** setting) {
    // The environment first, then the device profile's setting.
    const char* path = getenv("ZAV_EVENT_SCRIPT");
    if (setting) *setting = "ZAV_EVENT_SCRIPT";
    if (!path || !*path) {
        path = zavProfileGet()->eventScript;
        if (setting) *setting = "the device profile's event script";
    }
    return path && *path ? path : nullptr;
}

int zavEvtScriptSourceAvailable(const char** why) {
    const char* path = zavEvtScriptSourcePath(nullptr);
    if (!path) {
        *why = "no script named by ZAV_EVENT_SCRIPT or the device profile";
        return 0;
    }
    FILE* f = fopen(path, "rb");
    if (!f) {
        snprintf(g_why, sizeof g_why, "cannot open %s", path);
        *why = g_why;
        return 0;
    }
    fclose(f);
    return 1;
}

const zavEvtSourceOps* zavEvtScriptSource(void) { return &kOps; }
