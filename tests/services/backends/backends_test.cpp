// Every device service chooses its backend from its table the same way: a
// name not in the table, or a backend that cannot run here, gives exactly one
// line on standard error and the default runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "services/events/zavEvents.h"
#include "services/media/zavMmr.h"
#include "services/pcm/zavPcm.h"
#include "services/profile/zavProfile.h"
#include "services/window/zavWindow.h"

namespace {

// Makes the service choose; returns the backend that runs, or null when the
// service does not say (the line names it).
const char* chooseWindow() {
    zavProfileReload();
    zavWinContext* ctx = nullptr;
    if (zavWinCreateContext(&ctx, 0) != 0) return "(no context)";
    const char* name = zavWinBackendName();
    zavWinDestroyContext(ctx);
    return name;
}

const char* choosePcm() {
    zavPcmReset();
    const char* name = zavPcmBackendName();
    zavPcmReset();
    return name;
}

const char* chooseMedia() {
    zavMmrReset();
    const char* name = zavMmrBackendName();
    zavMmrReset();
    return name;
}

const char* chooseEvents() {
    if (zavEvtInitialize() != 0) return "(no service)";
    zavEvtShutdown();
    return nullptr;
}

struct Case {
    const char* name;
    const char* variable;  // set to value for the case
    const char* value;
    const char* (*choose)(void);
    const char* runs;  // the default, or null when the service does not say
    const char* line;
};

TEST(BackendChoice, AnUnknownOrUnavailableBackendGivesOneLineAndTheDefault) {
    // Without a display the sdl window backend cannot run.
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    std::string wayland = getenv("WAYLAND_DISPLAY") ? getenv("WAYLAND_DISPLAY") : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("ZAV_EVENT_SCRIPT");
    const Case cases[] = {
        {"window, unknown", "ZAV_WINDOW_BACKEND", "vga", chooseWindow, "headless",
         "window: unknown backend \"vga\" in ZAV_WINDOW_BACKEND (valid: headless, sdl); headless runs\n"},
        {"window, no display", "ZAV_WINDOW_BACKEND", "sdl", chooseWindow, "headless",
         "window: backend sdl asked for in ZAV_WINDOW_BACKEND cannot run (no display: neither DISPLAY nor "
         "WAYLAND_DISPLAY is set); headless runs instead\n"},
        {"pcm, unknown", "ZAV_AUDIO_BACKEND", "speakers", choosePcm, "null",
         "pcm: unknown backend \"speakers\" in ZAV_AUDIO_BACKEND (valid: null, wav, alsa); null runs\n"},
        // Media defaults to its renderer, not to the table's first row.
        {"media, unknown", "ZAV_MEDIA_BACKEND", "vlc", chooseMedia, "gstreamer",
         "media: unknown backend \"vlc\" in ZAV_MEDIA_BACKEND (valid: null, gstreamer); gstreamer runs\n"},
        {"media, the null renderer", "ZAV_MEDIA_BACKEND", "null", chooseMedia, "null", ""},
        {"media, by default", "ZAV_MEDIA_BACKEND", "", chooseMedia, "gstreamer", ""},
        {"events, unknown", "ZAV_EVENT_SOURCE", "tape", chooseEvents, nullptr,
         "events: unknown backend \"tape\" in ZAV_EVENT_SOURCE (valid: none, script); none runs\n"},
        {"events, no script", "ZAV_EVENT_SOURCE", "script", chooseEvents, nullptr,
         "events: backend script asked for in ZAV_EVENT_SOURCE cannot run (no script named by ZAV_EVENT_SCRIPT or "
         "the device profile); none runs instead\n"},
    };
    for (const Case& c : cases) {
        setenv(c.variable, c.value, 1);
        testing::internal::CaptureStderr();
        const char* runs = c.choose();
        const std::string err = testing::internal::GetCapturedStderr();
        unsetenv(c.variable);
        EXPECT_EQ(err, c.line) << c.name;
        EXPECT_STREQ(runs, c.runs) << c.name;
    }
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
    zavProfileReload();
}

}  // namespace
