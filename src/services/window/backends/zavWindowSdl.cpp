// The sdl window backend: one thread owns SDL (it wants window creation and
// event reading on the same thread), shows the last posted frame scaled to
// fit with its aspect kept and turned by the window's rotation, and turns
// minimise, restore and close into the navigator's events; prompts are asked
// in the window (zavWindowSdlPrompt.cpp).
#include "services/window/backends/zavWindowSdlCalls.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "services/events/zavEvents.h"
#include "services/window/backends/zavWindowSdl.h"
#include "services/window/zavWindow.h"
#include "services/window/zavWindowBackend.h"

namespace {

// State shared between the SDL thread, which runs run(), and the threads that call the backend's
// operations. start() launches the thread and waits on cond for started or startFailed; present()
// stores a frame, sets fresh and pushes wakeEvent; run() then calls draw(), which records in shown
// where the picture went so that mapPoint() can reverse it. stop() sets stopping and joins the
// thread.
struct Sdl {
    std::mutex mutex;
    std::condition_variable cond;
    std::thread thread;
    bool started = false, startFailed = false, stopping = false;
    uint32_t wakeEvent = 0;
    int32_t displayW = 0, displayH = 0;
    // The last posted frame as 0xXXRRGGBB words (holes already black).
    std::vector<uint32_t> frame;
    // The size as posted, before the turn; rotated() and mapPoint() swap the two for 90 and 270.
    int32_t frameW = 0, frameH = 0, rotation = 0;
    bool fresh = false;
    // Where the picture is shown in the desktop window (for mapPoint).
    SDL_Rect shown = {0, 0, 0, 0};
};

Sdl& G() {
    // Allocated and never deleted, so it outlives static destruction: destroying a std::thread
    // that is still joinable would end the program.
    static Sdl* s = new Sdl;
    return *s;
}

void pushNavigator(int32_t code, int32_t value) {
    zavEvtEvent* e = zavEvtEventCreate(ZAV_EVT_DOMAIN_NAVIGATOR, code, value);
    // The event is ours until the push succeeds, so a refused one must be destroyed here.
    if (e && zavEvtPushEvent(e) != 0) zavEvtEventDestroy(e);
}

// The frame turned clockwise by the rotation.
void rotated(const Sdl& s, std::vector<uint32_t>& out, int32_t& w, int32_t& h) {
    const int32_t W = s.frameW, H = s.frameH;
    // The caller holds the mutex, as the frame is read here. A quarter turn swaps the sides: a 4
    // by 2 frame at 90 becomes 2 by 4, its pixel (0,0) landing at (1,0), the top right, and (3,1)
    // at (0,3), the bottom left.
    const bool quarter = s.rotation == 90 || s.rotation == 270;
    w = quarter ? H : W;
    h = quarter ? W : H;
    out.resize((size_t)w * (size_t)h);
    for (int32_t y = 0; y < H; y++)
        for (int32_t x = 0; x < W; x++) {
            int32_t dx = x, dy = y;
            switch (s.rotation) {
                case 90: dx = H - 1 - y, dy = x; break;
                case 180: dx = W - 1 - x, dy = H - 1 - y; break;
                case 270: dx = y, dy = W - 1 - x; break;
                default: break;
            }
            out[(size_t)dy * (size_t)w + (size_t)dx] = s.frame[(size_t)y * (size_t)W + (size_t)x];
        }
}

// The input map's points: a yellow square around each, turned and scaled as
// the picture is (w, h: the turned picture's size).
void drawOverlay(SDL_Surface* target, const SDL_Rect& r, int32_t rotation, int32_t w, int32_t h) {
    int32_t xy[128];
    int n = zavWinOverlayPoints(xy, 64);
    const Uint32 yellow = SDL_MapRGB(target->format, 255, 220, 0);
    // w and h describe the turned picture, but the points are in the frame's own coordinates, so
    // the swap is undone to get W and H for the same formulas as in rotated().
    const int32_t W = (rotation == 90 || rotation == 270) ? h : w, H = (rotation == 90 || rotation == 270) ? w : h;
    for (int i = 0; i < n; i++) {
        int32_t x = xy[2 * i], y = xy[2 * i + 1], dx = x, dy = y;
        switch (rotation) {
            case 90: dx = H - 1 - y, dy = x; break;
            case 180: dx = W - 1 - x, dy = H - 1 - y; break;
            case 270: dx = y, dy = W - 1 - x; break;
            default: break;
        }
        int px = r.x + (int)((int64_t)dx * r.w / (w > 0 ? w : 1));
        int py = r.y + (int)((int64_t)dy * r.h / (h > 0 ? h : 1));
        // Four bars, 2 pixels thick, form a 13 by 13 square from -6 to +6 around the point.
        SDL_Rect sides[4] = {{px - 6, py - 6, 13, 2}, {px - 6, py + 5, 13, 2}, {px - 6, py - 6, 2, 13},
                             {px + 5, py - 6, 2, 13}};
        for (const SDL_Rect& side : sides) SDL_FillRect(target, &side, yellow);
    }
}

void draw(SDL_Window* window) {
    Sdl& s = G();
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0, rotation = 0;
    const bool prompt = zavWinSdlPromptShowing() != 0;
    {
        // Only the copy is made under the lock, so scaling doesn't hold up present(). Clearing
        // fresh here, before drawing, means a frame posted meanwhile raises it again and gets its
        // own draw.
        std::lock_guard<std::mutex> lock(s.mutex);
        s.fresh = false;
        if (s.frame.empty() && !prompt) return;
        if (!s.frame.empty()) rotated(s, pixels, w, h);
        rotation = s.rotation;
    }
    // Fetched anew for each draw, because SDL invalidates the window surface when the window is
    // resized.
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target) return;
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    if (pixels.empty()) {  // nothing posted yet: the prompt alone
        zavWinSdlPromptDraw(target);
        SDL_UpdateWindowSurface(window);
        return;
    }
    // Scaled to fit, aspect kept, centred.
    SDL_Rect r;
    // Compares the two scale factors by cross-multiplying, in 64 bits against overflow. A 1024x600
    // picture in an 800x600 window gives 480000 <= 614400, so the width decides: r is 800x468 with
    // r.y at 66.
    if ((int64_t)target->w * h <= (int64_t)target->h * w) {
        r.w = target->w;
        r.h = (int)((int64_t)h * target->w / w);
    } else {
        r.h = target->h;
        r.w = (int)((int64_t)w * target->h / h);
    }
    r.x = (target->w - r.w) / 2;
    r.y = (target->h - r.h) / 2;
    // The surface borrows the memory of pixels instead of copying it, so it must be freed before
    // the vector goes.
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGB888);
    if (src) {
        if (r.w == w && r.h == h) SDL_BlitSurface(src, nullptr, target, &r);
        else SDL_BlitScaled(src, nullptr, target, &r);
        SDL_FreeSurface(src);
    }
    drawOverlay(target, r, rotation, w, h);
    zavWinSdlPromptDraw(target);
    SDL_UpdateWindowSurface(window);
    std::lock_guard<std::mutex> lock(s.mutex);
    s.shown = r;
}

void run() {
    Sdl& s = G();
    // Under qemu SDL's GL path costs hundreds of ms a frame; the window
    // surface path a few. Natively it is as good for a plain picture.
    if (!getenv("SDL_FRAMEBUFFER_ACCELERATION")) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_Window* window = nullptr;
    // SDL_RegisterEvents() returns this value when it has no event numbers left, so it also serves
    // as the failure mark when video never came up.
    uint32_t wake = (uint32_t)-1;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        wake = SDL_RegisterEvents(1);
        window = SDL_CreateWindow("zav", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, s.displayW, s.displayH,
                                  SDL_WINDOW_RESIZABLE);
    }
    // Prompts are asked in the window from before the first frame.
    if (window && wake != (uint32_t)-1) zavWinSdlPromptStart();
    {
        // start() holds this mutex from before the thread exists until it waits on cond, so the
        // result can't be announced before it is listening.
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!window || wake == (uint32_t)-1) {
            fprintf(stderr, "window: sdl: %s\n", SDL_GetError());
            s.startFailed = true;
        } else {
            s.wakeEvent = wake;
            s.started = true;
            zavWinSdlInputStart();
        }
        s.cond.notify_all();
        if (s.startFailed) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return;
        }
    }
    bool minimised = false;
    for (;;) {
        SDL_Event e;
        // The timeout lets the prompt tick and the check of stopping run about every 100 ms even
        // when no event arrives.
        bool got = SDL_WaitEventTimeout(&e, 100) != 0;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.stopping) break;
        }
        // An open prompt sees each event first; what it takes goes neither to the navigator nor to
        // the input code.
        if (got && !zavWinSdlPromptEvent(&e)) {
            if (e.type == SDL_QUIT) {
                // Closing only posts an exit event. The loop and the window go on until stop() is
                // called.
                pushNavigator(ZAV_NAV_EXIT, 0);
            } else if (e.type == SDL_WINDOWEVENT) {
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_HIDDEN:
                        // Minimising can bring both MINIMIZED and HIDDEN, and coming back both
                        // RESTORED and SHOWN; the flag lets just the first of each pair reach the
                        // navigator.
                        if (!minimised) pushNavigator(ZAV_NAV_WINDOW_STATE, ZAV_NAV_WINDOW_THUMBNAIL);
                        minimised = true;
                        break;
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SHOWN:
                        if (minimised) pushNavigator(ZAV_NAV_WINDOW_STATE, ZAV_NAV_WINDOW_FULLSCREEN);
                        minimised = false;
                        draw(window);
                        break;
                    case SDL_WINDOWEVENT_CLOSE: pushNavigator(ZAV_NAV_EXIT, 0); break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                    case SDL_WINDOWEVENT_EXPOSED: draw(window); break;
                    default: break;
                }
            } else if (e.type != s.wakeEvent) {
                zavWinSdlInputEvent(&e);
            }
        }
        bool fresh = zavWinSdlPromptTick() != 0;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            // Drawing hangs on the flag and not on the wake event, so several frames posted in
            // quick succession cost one draw of the latest.
            fresh = fresh || s.fresh;
        }
        if (fresh) draw(window);
    }
    zavWinSdlPromptStop();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

int start(int32_t w, int32_t h) {
    Sdl& s = G();
    std::unique_lock<std::mutex> lock(s.mutex);
    s.displayW = w;
    s.displayH = h;
    s.started = s.startFailed = s.stopping = false;
    // Keeps a restarted backend from showing the last frame of its previous run.
    s.frame.clear();
    s.thread = std::thread(run);
    // The wait releases the mutex, which run() needs to report its result; the condition guards
    // against spurious wake-ups.
    s.cond.wait(lock, [&] { return s.started || s.startFailed; });
    if (s.startFailed) {
        lock.unlock();
        // Joined even on failure, since a later start() assigns to this thread object, and
        // assigning over a joinable std::thread ends the program.
        s.thread.join();
        return -1;
    }
    return 0;
}

void present(const zavWinFrame* f) {
    Sdl& s = G();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.started) return;
        s.frameW = f->width;
        s.frameH = f->height;
        s.rotation = f->rotation;
        s.frame.resize((size_t)f->width * (size_t)f->height);
        // Format 6 skips the hole test, so its pixels are kept whatever their top byte. In other
        // formats 0x00FF0000 is stored as black and 0xFFFF0000 stays red.
        const bool alpha = f->format != 6;  // 32-bit formats carry the hole
        for (int32_t y = 0; y < f->height; y++)
            for (int32_t x = 0; x < f->width; x++) {
                uint32_t c = zavWinFramePixel(f, x, y);
                // A pixel without alpha is a hole: what is below shows, here black.
                s.frame[(size_t)y * (size_t)f->width + (size_t)x] = (alpha && (c >> 24) == 0) ? 0 : c;
            }
        s.fresh = true;
    }
    // SDL_PushEvent() may be called from any thread; it ends the wait in run() at once, instead of
    // after up to 100 ms.
    SDL_Event e;
    SDL_zero(e);
    e.type = s.wakeEvent;
    SDL_PushEvent(&e);
}

void stop() {
    Sdl& s = G();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.started) return;
        s.stopping = true;
    }
    SDL_Event e;
    SDL_zero(e);
    e.type = s.wakeEvent;
    SDL_PushEvent(&e);
    // Joined with the mutex released, because run() must lock it to see stopping. started falls
    // only afterwards, so a second stop() returns early and doesn't join again.
    s.thread.join();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.started = false;
}

int mapPoint(int wx, int wy, int* x, int* y) {
    Sdl& s = G();
    std::lock_guard<std::mutex> lock(s.mutex);
    const SDL_Rect r = s.shown;
    // Refuses points in the black borders, and all points until a first frame has been drawn,
    // while shown is still empty.
    if (r.w <= 0 || r.h <= 0 || wx < r.x || wy < r.y || wx >= r.x + r.w || wy >= r.y + r.h) return 0;
    const bool quarter = s.rotation == 90 || s.rotation == 270;
    const int32_t W = s.frameW, H = s.frameH;
    const int32_t rw = quarter ? H : W, rh = quarter ? W : H;
    // First from window pixels to the turned picture, then back through the turn. For a 1024x600
    // frame at 90, the top right picture pixel u = 599, v = 0 gives x = 0, y = 600 - 1 - 599 = 0.
    int32_t u = (int32_t)((int64_t)(wx - r.x) * rw / r.w), v = (int32_t)((int64_t)(wy - r.y) * rh / r.h);
    switch (s.rotation) {  // undo the clockwise turn
        case 90: *x = v, *y = H - 1 - u; break;
        case 180: *x = W - 1 - u, *y = H - 1 - v; break;
        case 270: *x = W - 1 - v, *y = u; break;
        default: *x = u, *y = v; break;
    }
    return 1;
}

const zavWinBackendOps kOps = {start, present, stop, mapPoint};

}  // namespace

void zavWinSdlRedraw(void) {
    Sdl& s = G();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.started) return;
        // Marks the stored frame as new, so that run() draws it again although no other was
        // posted.
        s.fresh = true;
    }
    SDL_Event e;
    SDL_zero(e);
    e.type = s.wakeEvent;
    SDL_PushEvent(&e);
}

const zavWinBackendOps* zavWinSdlBackend(void) { return &kOps; }

int zavWinSdlAvailable(const char** why) {
    const char* x = getenv("DISPLAY");
    const char* wl = getenv("WAYLAND_DISPLAY");
    // One of the two is enough, and an empty variable counts as unset. Testing this first avoids
    // loading SDL where no window could open.
    if (!(x && *x) && !(wl && *wl)) {
        *why = "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
        return 0;
    }
    return zavSdlLoad(why);
}
