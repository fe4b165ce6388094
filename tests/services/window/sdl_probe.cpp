// The window service with the sdl backend, for the desktop-window test
// (sdl_window_test.py): makes the window, posts one green frame, then prints
// the navigator events the desktop window produces until the exit event.
#include <stdio.h>
#include <stdlib.h>

#include "services/events/zavEvents.h"
#include "services/profile/zavProfile.h"
#include "services/window/zavWindow.h"

int main() {
    zavProfileReload();
    if (zavEvtInitialize() != 0) return 2;
    zavWinContext* ctx = nullptr;
    zavWinWindow* win = nullptr;
    void* buffer = nullptr;
    if (zavWinCreateContext(&ctx, 0) != 0 || zavWinRequestEvents(ctx) != 0 || zavWinCreateWindow(&win, ctx) != 0 ||
        zavWinCreateWindowBuffers(win, 1) != 0 || zavWinGetWindowPropertyPv(win, ZAV_WIN_PROP_RENDER_BUFFERS, &buffer) != 0)
        return 3;
    printf("backend %s\n", zavWinBackendName());
    zavWinFill(ctx, (zavWinBuffer*)buffer, 0xFF20C040u, nullptr);
    // A hole (alpha 0) in the middle of the left half: shown as what is below, black.
    int hole[4] = {100, 250, 100, 100};
    zavWinFill(ctx, (zavWinBuffer*)buffer, 0x00FFFFFFu, hole);
    if (zavWinPostWindow(win, (zavWinBuffer*)buffer, 0, nullptr, 0) != 0) return 4;
    printf("posted\n");
    fflush(stdout);
    for (int waited = 0; waited < 30000; waited += 50) {
        zavEvtEvent* e = nullptr;
        if (zavEvtGetEvent(&e, 50) != 0) return 5;
        if (!e) continue;
        if (e->domain == ZAV_EVT_DOMAIN_NAVIGATOR && e->code == ZAV_NAV_WINDOW_STATE)
            printf("window state %d\n", zavEvtNavEventGetWindowState(e));
        bool exitEvent = e->domain == ZAV_EVT_DOMAIN_NAVIGATOR && e->code == ZAV_NAV_EXIT;
        zavEvtEventDestroy(e);
        fflush(stdout);
        if (exitEvent) {
            zavWinDestroyContext(ctx);
            printf("exit\n");
            fflush(stdout);
            return 0;
        }
    }
    return 6;
}
