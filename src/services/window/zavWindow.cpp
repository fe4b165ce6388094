// The window service: context, window, buffer and display records with
// their properties, fill and post, frame capture on the posting side, and
// window-system events carried by the event service.
#include "services/window/zavWindow.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "services/common/zavBackend.h"
#include "services/profile/zavProfile.h"
#include "services/window/zavWindowBackend.h"

// Keeps the process-wide window state behind a small C interface: contexts own windows, a window
// owns its current pixel buffer and the buffers it has outgrown, and one shared Service record
// holds the backend, frame count and capture settings. The first context starts a backend and the
// last one stops it. A client makes a context, a window and its buffer, writes pixels and posts
// them. Normal and external posts both end in postLocked, which merges the video layer, frees
// outgrown buffers, then counts, presents and captures the frame. Input travels the other way:
// zavWinPushEvent packs it into an event record, and the event getters unpack it.
struct zavWinDisplay {
    int32_t width, height;
};

// Buffers from makeBuffer own their pixels and go back through freeBuffer. postLocked and
// zavWinPostExternalFrame also build short-lived ones on the stack whose pixels are borrowed, and
// those must not be freed.
struct zavWinBuffer {
    uint8_t* pixels;
    int32_t width, height, stride, format;
};

struct zavWinWindow {
    // Back pointer to the owner, which lists this window in its windows. Destroying the window
    // goes through it, so the context has to outlive the window.
    zavWinContext* ctx;
    int32_t id;
    int32_t usage, format, rotation, prop57, idleMode;
    // Width then height. bufferSize is the size the next buffer is made with, and it matches the
    // current buffer once one exists; sourceSize is stored and read back here without affecting a
    // post.
    int32_t bufferSize[2], sourceSize[2];
    char group[64];
    zavWinBuffer* buffer;
    // Buffers replaced by a size change, freed once the new buffer is posted.
    std::vector<zavWinBuffer*> retired;
};

// Owns its windows: zavWinDestroyContext destroys those still in the list. The display is
// embedded, so a display handle is a pointer into this record and dies with it.
struct zavWinContext {
    zavWinDisplay display;
    bool eventsRequested;
    std::vector<zavWinWindow*> windows;
};

namespace {

// The headless entry must stay first: chooseBackend falls back to index 0 and recognises it by its
// address.
const zavBackend<zavWinBackendOps> kBackends[] = {
    {"headless", [](const char**) { return 1; }, zavWinHeadlessBackend},
    {"sdl", zavWinSdlAvailable, zavWinSdlBackend},
};

struct Service {
    // Guards the fields below and the window records. It is recursive because zavWinDestroyContext
    // holds it while calling zavWinDestroyWindow, which locks it again.
    std::recursive_mutex mutex;
    int contexts = 0;
    int32_t nextWindowId = 1;
    zavWinWindow* appWindow = nullptr;  // the first window made: the one shown
    // Null while no context exists, so users of it test it first.
    const zavWinBackendOps* backend = nullptr;
    const char* backendName = "headless";
    int64_t posted = 0;
    char captureDir[512] = {0};
    int64_t captureEvery = 1;
    bool captureFailReported = false;
    // The video layer (zavWinSetVideoLayer) and the composed picture.
    std::vector<uint32_t> video;
    // Size of the picture in video, whose rows are packed without padding; both are 0 when there
    // is no layer.
    int32_t videoW = 0, videoH = 0;
    int32_t videoRect[4] = {0, 0, 0, 0};
    // Kept between posts so that its memory is reused; the frame handed to the backend may point
    // into it, and the next composed post overwrites it.
    std::vector<uint8_t> composed;
    // Points marked over the shown picture (the input map's), buffer pixels.
    std::vector<int32_t> overlay;
};

Service& S() {
    static Service* s = new Service;  // never destroyed: threads may outlive exit
    return *s;
}

int bytesPerPixel(int32_t format) { return format == ZAV_WIN_FORMAT_RGB565 ? 2 : 4; }

// Window formats pass through here before being stored, which is what lets bytesPerPixel treat
// everything except RGB565 as 4 bytes.
bool knownFormat(int32_t f) {
    return f == ZAV_WIN_FORMAT_RGB565 || f == ZAV_WIN_FORMAT_RGBX8888 || f == ZAV_WIN_FORMAT_RGBA8888;
}

void chooseBackend(Service& s) {
    const char* env = getenv("ZAV_WINDOW_BACKEND");
    // The environment variable decides just how the setting is named in messages; the value looked
    // up is the profile's windowBackend either way.
    const char* setting = env && *env ? "ZAV_WINDOW_BACKEND" : "the profile's window_backend";
    const zavBackend<zavWinBackendOps>* entry =
        &zavBackendChoose("window", setting, zavProfileGet()->windowBackend, kBackends);
    const zavWinBackendOps* ops = entry->create();
    const int32_t w = zavProfileGet()->screenWidth, h = zavProfileGet()->screenHeight;
    // A backend other than headless may fail in two ways, by giving no operations or by a nonzero
    // start. Both lead to the headless one, so a desktop without a usable display still runs.
    if (entry != &kBackends[0] && (!ops || ops->start(w, h) != 0)) {
        zavBackendStartFailed("window", entry->name, "it could not open its window", kBackends[0].name);
        entry = &kBackends[0];
        ops = entry->create();
    }
    // Reached both when headless was chosen and when it replaced a failed backend, so it is
    // started once in either case.
    if (entry == &kBackends[0]) ops->start(w, h);
    s.backend = ops;
    s.backendName = entry->name;
}

// Runs for the first context, so a changed environment takes effect after all contexts are gone
// and a new one is made. Everything is reset first, because values from the previous run would
// otherwise remain.
void readCaptureSettings(Service& s) {
    s.captureDir[0] = 0;
    s.captureEvery = 1;
    s.captureFailReported = false;
    const char* dir = getenv("ZAV_FRAME_CAPTURE");
    if (dir && *dir) {
        // Leaves room for the file name that capture appends. The longest accepted folder is 488
        // characters; with "/frame-", up to 19 digits and ".png" it still fits the 560-byte path
        // there.
        if (strlen(dir) + 24 > sizeof s.captureDir) {
            fprintf(stderr, "window: frame capture folder name too long; no frames are written\n");
        } else {
            strcpy(s.captureDir, dir);
            // An existing folder is fine. After any other failure the folder stays set, so capture
            // still tries and reports its first failed write.
            if (mkdir(dir, 0777) != 0 && errno != EEXIST)
                fprintf(stderr, "window: cannot make frame capture folder %s\n", dir);
        }
    }
    const char* every = getenv("ZAV_FRAME_CAPTURE_EVERY");
    if (every && *every) {
        char* end = nullptr;
        long n = strtol(every, &end, 10);
        // Rejects text without digits, trailing characters such as "10x", and values outside 1 to
        // 1000000. The lower bound also keeps the modulo in capture from dividing by zero.
        if (end == every || *end || n < 1 || n > 1000000) {
            fprintf(stderr, "window: ZAV_FRAME_CAPTURE_EVERY must be a number from 1; every frame is written\n");
        } else {
            s.captureEvery = n;
        }
    }
}

zavWinBuffer* makeBuffer(int32_t width, int32_t height, int32_t format) {
    // The limit keeps the sizes in range: 16384 pixels of 4 bytes give a stride of 65536, and
    // 16384 such rows make 1 GiB. Callers see null for a bad size as well as for failed memory.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return nullptr;
    zavWinBuffer* b = new zavWinBuffer;
    b->width = width;
    b->height = height;
    b->format = format;
    b->stride = width * bytesPerPixel(format);
    // Zeroed memory means that a new 32-bit buffer starts fully transparent, so a video layer
    // shows through until something is drawn.
    b->pixels = (uint8_t*)calloc((size_t)b->stride * (size_t)height, 1);
    if (!b->pixels) {
        delete b;
        return nullptr;
    }
    return b;
}

void freeBuffer(zavWinBuffer* b) {
    if (!b) return;
    free(b->pixels);
    delete b;
}

// Matches the current application window and no other. Events carry an id instead of a pointer, so
// an event that outlives its window resolves to null and not to freed memory.
zavWinWindow* windowById(Service& s, int32_t id) {
    if (s.appWindow && s.appWindow->id == id) return s.appWindow;
    return nullptr;
}

void capture(Service& s, const zavWinBuffer* b, int64_t number) {
    // Numbers start at 1 and count every post, so an interval of 3 writes frames 3, 6, 9 and
    // leaves gaps in the file names.
    if (!s.captureDir[0] || number % s.captureEvery != 0) return;
    char path[560];
    snprintf(path, sizeof path, "%s/frame-%06lld.png", s.captureDir, (long long)number);
    if (zavWinWritePng(path, b->pixels, b->width, b->height, b->stride, b->format) != 0 && !s.captureFailReported) {
        s.captureFailReported = true;
        fprintf(stderr, "window: cannot write %s; later failures are not reported\n", path);
    }
}

// The buffer over the video layer: transparent pixels show the layer.
const zavWinBuffer* composeLocked(Service& s, const zavWinBuffer* b, zavWinBuffer* out) {
    // With no layer the caller's buffer is used directly and out stays untouched. RGB565 has no
    // top byte to mark a transparent pixel, so it is never composed.
    if (s.video.empty() || b->format == ZAV_WIN_FORMAT_RGB565) return b;
    s.composed.resize((size_t)b->stride * (size_t)b->height);
    const int32_t* r = s.videoRect;
    for (int32_t y = 0; y < b->height; y++) {
        const uint32_t* src = (const uint32_t*)(b->pixels + (size_t)y * (size_t)b->stride);
        uint32_t* dst = (uint32_t*)(s.composed.data() + (size_t)y * (size_t)b->stride);
        // Subtracting avoids forming r[1] + r[3], which could overflow for a large rectangle.
        const bool rowIn = y >= r[1] && y - r[1] < r[3];
        for (int32_t x = 0; x < b->width; x++) {
            uint32_t c = src[x];
            // Transparency is all or nothing: 0x01FF0000 is kept as it is, without blending.
            if ((c >> 24) == 0) {
                c = 0xFF000000u;
                if (rowIn && x >= r[0] && x - r[0] < r[2]) {
                    // Nearest-pixel scaling, rounding down. With the rectangle at x 100, 200 wide,
                    // and a video 50 wide, x = 150 gives 50 * 50 / 200 = 12. The range tests above
                    // make the divisors positive, and the quotient stays below the video size.
                    const int64_t vx = (int64_t)(x - r[0]) * s.videoW / r[2];
                    const int64_t vy = (int64_t)(y - r[1]) * s.videoH / r[3];
                    c = s.video[(size_t)vy * (size_t)s.videoW + (size_t)vx] | 0xFF000000u;
                }
            }
            dst[x] = c;
        }
    }
    *out = *b;
    // The description is the buffer's own except for the pixels, which belong to the service and
    // must not be freed through out.
    out->pixels = s.composed.data();
    return out;
}

// buf is the window's buffer, or (external) a frame in place of it.
int postLocked(Service& s, zavWinWindow* win, zavWinBuffer* buf, bool external = false) {
    // Refuses a buffer that a size change has replaced. A writer still holding the old one gets -1
    // and has to fetch the new one; the old memory stays valid until a post succeeds.
    if (buf != win->buffer && !external) return -1;
    zavWinBuffer composedBuffer;
    const zavWinBuffer* shown = composeLocked(s, buf, &composedBuffer);
    // The writer has moved to the new buffer (a frame from elsewhere is
    // posted after the change reached the application): the ones it replaced can go.
    for (zavWinBuffer* old : win->retired) freeBuffer(old);
    win->retired.clear();
    int64_t number = ++s.posted;
    // Posts of other windows are still counted and captured, but the backend shows just the
    // application window. Rotation is passed along for the backend to apply, so the pixels are in
    // unrotated buffer order.
    if (win == s.appWindow && s.backend) {
        zavWinFrame f = {shown->pixels, shown->width, shown->height, shown->stride, shown->format, win->rotation};
        s.backend->present(&f);
    }
    capture(s, shown, number);
    return 0;
}

// Keeps the top 5, 6 and 5 bits of red, green and blue and drops the top byte. For example
// 0x00FF8040 gives 31, 32 and 8, packed as 0xFC08.
uint16_t to565(uint32_t c) {
    return (uint16_t)((((c >> 19) & 0x1F) << 11) | (((c >> 10) & 0x3F) << 5) | ((c >> 3) & 0x1F));
}

}  // namespace

uint32_t zavWinFramePixel(const zavWinFrame* f, int32_t x, int32_t y) {
    const uint8_t* row = f->pixels + (size_t)y * (size_t)f->stride;
    if (f->format == ZAV_WIN_FORMAT_RGB565) {
        uint16_t v;
        memcpy(&v, row + 2 * x, 2);
        uint32_t r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
        // Repeating the high bits in the low ones widens the channel so that 31 becomes 255 and 0
        // stays 0. 0xFC08 comes back as 0xFFFF8242, so a round trip through to565 is not exact.
        r = (r << 3) | (r >> 2);
        g = (g << 2) | (g >> 4);
        b = (b << 3) | (b >> 2);
        return 0xFF000000u | r << 16 | g << 8 | b;
    }
    uint32_t v;
    memcpy(&v, row + 4 * x, 4);
    // 32-bit words are returned as stored, so the top byte may be anything here, whereas the
    // RGB565 path returns 0xFF.
    return v;
}

extern "C" {

int zavWinCreateContext(zavWinContext** out, int flags) {
    if (!out || flags != 0) return -1;
    Service& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    zavWinContext* c = new zavWinContext;
    const zavProfile* p = zavProfileGet();
    // A profile without a positive size falls back to 1024 by 600, so new windows get a size that
    // makeBuffer accepts.
    c->display.width = p->screenWidth > 0 ? p->screenWidth : 1024;
    c->display.height = p->screenHeight > 0 ? p->screenHeight : 600;
    c->eventsRequested = false;
    // Only the first of the live contexts does this; later ones share the running backend, the
    // frame count and the capture settings.
    if (s.contexts++ == 0) {
        s.posted = 0;
        readCaptureSettings(s);
        chooseBackend(s);
    }
    *out = c;
    return 0;
}

int zavWinDestroyContext(zavWinContext* ctx) {
    if (!ctx) return -1;
    Service& s = S();
    // Windows go before the context because each unlinks itself through its ctx pointer. That
    // unlinking also shrinks the list and ends the loop.
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    while (!ctx->windows.empty()) zavWinDestroyWindow(ctx->windows.back());
    delete ctx;
    if (--s.contexts == 0 && s.backend) {
        s.backend->stop();
        s.backend = nullptr;
        s.backendName = "headless";
    }
    return 0;
}

// Until this is called on the application window's context, zavWinPushEvent refuses events. There
// is no call here to turn them off again.
int zavWinRequestEvents(zavWinContext* ctx) {
    if (!ctx) return -1;
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    ctx->eventsRequested = true;
    return 0;
}

int zavWinCreateWindow(zavWinWindow** out, zavWinContext* ctx) {
    if (!out || !ctx) return -1;
    Service& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    zavWinWindow* w = new zavWinWindow;
    w->ctx = ctx;
    w->id = s.nextWindowId++;
    w->usage = 0;
    w->format = ZAV_WIN_FORMAT_RGBX8888;
    w->rotation = 0;
    w->prop57 = 0;
    w->idleMode = 0;
    // Both sizes start as the display size, so a client that sets no size gets a full-screen
    // buffer.
    w->bufferSize[0] = w->sourceSize[0] = ctx->display.width;
    w->bufferSize[1] = w->sourceSize[1] = ctx->display.height;
    w->group[0] = 0;
    w->buffer = nullptr;
    ctx->windows.push_back(w);
    // The role stays with this window until it is destroyed; then the next window created takes
    // it, and windows that already exist are not promoted.
    if (!s.appWindow) s.appWindow = w;
    *out = w;
    return 0;
}

int zavWinCreateWindowGroup(zavWinWindow* win, const char* name) {
    // The name must leave room for its terminator, so 63 characters is the longest accepted.
    if (!win || !name || strlen(name) >= sizeof win->group) return -1;
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    strcpy(win->group, name);
    return 0;
}

int zavWinDestroyWindow(zavWinWindow* win) {
    if (!win) return -1;
    Service& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    std::vector<zavWinWindow*>& list = win->ctx->windows;
    for (size_t i = 0; i < list.size(); i++)
        if (list[i] == win) list.erase(list.begin() + (long)i), i = list.size();
    // Frees the current and the retired buffers, so any buffer handle or pixel pointer taken from
    // this window becomes invalid.
    freeBuffer(win->buffer);
    for (zavWinBuffer* b : win->retired) freeBuffer(b);
    if (s.appWindow == win) s.appWindow = nullptr;
    delete win;
    return 0;
}

int zavWinSetWindowPropertyIv(zavWinWindow* win, int property, const int* v) {
    if (!win || !v) return -1;
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    switch (property) {
        case ZAV_WIN_PROP_USAGE: win->usage = v[0]; return 0;
        case ZAV_WIN_PROP_FORMAT:
            // The format is fixed once a buffer exists, because that buffer's stride and size were
            // computed from it.
            if (!knownFormat(v[0]) || win->buffer) return -1;
            win->format = v[0];
            return 0;
        case ZAV_WIN_PROP_ROTATION:
            if (v[0] != 0 && v[0] != 90 && v[0] != 180 && v[0] != 270) return -1;
            win->rotation = v[0];
            return 0;
        case ZAV_WIN_PROP_SOURCE_SIZE:
            if (v[0] <= 0 || v[1] <= 0 || v[0] > 16384 || v[1] > 16384) return -1;
            win->sourceSize[0] = v[0];
            win->sourceSize[1] = v[1];
            return 0;
        case ZAV_WIN_PROP_BUFFER_SIZE: {
            if (v[0] <= 0 || v[1] <= 0 || v[0] > 16384 || v[1] > 16384) return -1;
            // Asking for the current size keeps the buffer and its contents. A new size gives a
            // zeroed buffer; the old picture is not copied over.
            if (win->buffer && (win->buffer->width != v[0] || win->buffer->height != v[1])) {
                zavWinBuffer* b = makeBuffer(v[0], v[1], win->buffer->format);
                // Returning before anything is changed leaves the window with its old buffer and
                // size when memory runs out.
                if (!b) return -1;
                // Kept because a writer may still hold its pointer. Two size changes without a
                // post leave two buffers here, and the next successful post frees both.
                win->retired.push_back(win->buffer);
                win->buffer = b;
            }
            win->bufferSize[0] = v[0];
            win->bufferSize[1] = v[1];
            return 0;
        }
        case ZAV_WIN_PROP_57: win->prop57 = v[0]; return 0;
        case ZAV_WIN_PROP_IDLE_MODE:
            if (v[0] != 0 && v[0] != 1) return -1;
            win->idleMode = v[0];
            return 0;
        default: return -1;
    }
}

int zavWinGetWindowPropertyIv(zavWinWindow* win, int property, int* v) {
    if (!win || !v) return -1;
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    switch (property) {
        case ZAV_WIN_PROP_USAGE: v[0] = win->usage; return 0;
        case ZAV_WIN_PROP_FORMAT: v[0] = win->format; return 0;
        case ZAV_WIN_PROP_ROTATION: v[0] = win->rotation; return 0;
        case ZAV_WIN_PROP_BUFFER_SIZE: v[0] = win->bufferSize[0], v[1] = win->bufferSize[1]; return 0;
        case ZAV_WIN_PROP_SOURCE_SIZE: v[0] = win->sourceSize[0], v[1] = win->sourceSize[1]; return 0;
        // This is the display's size, which can differ from the window's buffer size. Like the two
        // cases above it writes two values, so v needs room for both.
        case ZAV_WIN_PROP_SIZE: v[0] = win->ctx->display.width, v[1] = win->ctx->display.height; return 0;
        case ZAV_WIN_PROP_57: v[0] = win->prop57; return 0;
        case ZAV_WIN_PROP_IDLE_MODE: v[0] = win->idleMode; return 0;
        default: return -1;
    }
}

int zavWinGetWindowPropertyPv(zavWinWindow* win, int property, void** v) {
    if (!win || !v || property != ZAV_WIN_PROP_RENDER_BUFFERS) return -1;
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    if (!win->buffer) return -1;
    // The handle is the current buffer, so it has to be fetched again after a size change.
    v[0] = win->buffer;
    return 0;
}

int zavWinCreateWindowBuffers(zavWinWindow* win, int count) {
    if (!win || count != 1) return -1;
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    if (win->buffer) return -1;
    // Uses the size and format set so far, which is why the format must be chosen before this
    // call. A failure leaves the buffer null, and the call may be repeated.
    win->buffer = makeBuffer(win->bufferSize[0], win->bufferSize[1], win->format);
    return win->buffer ? 0 : -1;
}

int zavWinGetBufferPropertyIv(zavWinBuffer* b, int property, int* v) {
    if (!b || !v) return -1;
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    switch (property) {
        case ZAV_WIN_PROP_STRIDE: v[0] = b->stride; return 0;
        case ZAV_WIN_PROP_SIZE:
        case ZAV_WIN_PROP_BUFFER_SIZE: v[0] = b->width, v[1] = b->height; return 0;
        case ZAV_WIN_PROP_FORMAT: v[0] = b->format; return 0;
        default: return -1;
    }
}

int zavWinGetBufferPropertyPv(zavWinBuffer* b, int property, void** v) {
    if (!b || !v || property != ZAV_WIN_PROP_POINTER) return -1;
    // The pointer is set once in makeBuffer and lasts as long as the buffer, including the time it
    // spends retired.
    v[0] = b->pixels;
    return 0;
}

int zavWinGetContextPropertyIv(zavWinContext* ctx, int property, int* v) {
    if (!ctx || !v || property != ZAV_WIN_PROP_DISPLAY_COUNT) return -1;
    v[0] = 1;  // the device has one display, and there is always one to report
    return 0;
}

int zavWinGetContextPropertyPv(zavWinContext* ctx, int property, void** v) {
    if (!ctx || !v || property != ZAV_WIN_PROP_DISPLAYS) return -1;
    v[0] = &ctx->display;
    return 0;
}

int zavWinGetDisplayPropertyIv(zavWinDisplay* d, int property, int* v) {
    if (!d || !v || property != ZAV_WIN_PROP_SIZE) return -1;
    v[0] = d->width;
    v[1] = d->height;
    return 0;
}

int zavWinFill(zavWinContext* ctx, zavWinBuffer* b, uint32_t colour, const int* rect) {
    if (!ctx || !b) return -1;
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    // 64-bit edges, so adding a rectangle's position and size cannot overflow.
    int64_t x0 = 0, y0 = 0, x1 = b->width, y1 = b->height;
    if (rect) {
        // Clipped to the buffer: a rectangle reaching outside fills only its inside part.
        x0 = rect[0], y0 = rect[1];
        // The far edges come from the unclipped origin. A rectangle at x -10, 30 wide, covers
        // columns 0 to 19; clipping the origin first would wrongly fill 30. A negative size counts
        // as 0 and fills nothing.
        x1 = x0 + (rect[2] > 0 ? rect[2] : 0);
        y1 = y0 + (rect[3] > 0 ? rect[3] : 0);
        if (x0 < 0) x0 = 0;
        if (y0 < 0) y0 = 0;
        if (x1 > b->width) x1 = b->width;
        if (y1 > b->height) y1 = b->height;
    }
    // The first row pixel by pixel, every other one copied from it (rows
    // that cannot overlap): a whole 1.2 MB buffer is filled at start-up, and
    // under an emulator the pixel loop over all of it costs milliseconds.
    const int64_t bytesPerPixel = b->format == ZAV_WIN_FORMAT_RGB565 ? 2 : 4;
    // True for buffers from makeBuffer, whose stride is the full row width; a narrower stride
    // would fall back to the pixel loop for each row.
    const bool copyRows = (int64_t)b->stride >= (x1 - x0) * bytesPerPixel;
    const uint8_t* first = nullptr;
    for (int64_t y = y0; y < y1; y++) {
        uint8_t* row = b->pixels + (size_t)y * (size_t)b->stride;
        // An empty width skips the copy, and the pixel loop below then has nothing to write
        // either.
        if (first && x1 > x0) {
            memcpy(row + bytesPerPixel * x0, first + bytesPerPixel * x0, (size_t)((x1 - x0) * bytesPerPixel));
            continue;
        }
        if (b->format == ZAV_WIN_FORMAT_RGB565) {
            uint16_t v = to565(colour);
            for (int64_t x = x0; x < x1; x++) memcpy(row + 2 * x, &v, 2);
        } else {
            for (int64_t x = x0; x < x1; x++) memcpy(row + 4 * x, &colour, 4);
        }
        if (copyRows) first = row;
    }
    return 0;
}

int zavWinPostWindow(zavWinWindow* win, zavWinBuffer* buf, int rectCount, const int* dirty, int flags) {
    (void)flags;
    // The dirty rectangles are checked for a sensible count and pointer and then left unused.
    // Whether buf is the window's current buffer is decided in postLocked.
    if (!win || !buf || rectCount < 0 || (rectCount > 0 && !dirty)) return -1;
    Service& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    return postLocked(s, win, buf);
}

// Takes one of three ways: show the caller's memory directly, copy whole rows, or convert pixel by
// pixel. Each gives 32-bit frames an opaque top byte, since a 0 there would let the video layer
// show through.
int zavWinPostExternalFrame(const void* pixels, int width, int height, int pitch, int layout, int flags) {
    if (!pixels || width <= 0 || height <= 0) return -1;
    if (layout != ZAV_WIN_FRAME_RGBA_BYTES && layout != ZAV_WIN_FRAME_XRGB_WORDS) return -1;
    if (pitch < width * 4) return -1;
    Service& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    zavWinWindow* win = s.appWindow;
    if (!win || !win->buffer) return -1;
    zavWinBuffer* b = win->buffer;
    if ((flags & ZAV_WIN_FRAME_IN_PLACE) && (flags & ZAV_WIN_FRAME_OPAQUE) && layout == ZAV_WIN_FRAME_XRGB_WORDS &&
        b->format != ZAV_WIN_FORMAT_RGB565 && width == b->width && height == b->height &&
        !(flags & ZAV_WIN_FRAME_BOTTOM_UP)) {
        // Wraps the caller's memory without owning it, so the pixels must stay readable during the
        // call. The external flag is needed because this is not the window's buffer and would
        // otherwise be refused.
        zavWinBuffer frame = {(uint8_t*)pixels, width, height, pitch, b->format};
        return postLocked(s, win, &frame, true);
    }
    int w = width < b->width ? width : b->width;
    int h = height < b->height ? height : b->height;
    for (int y = 0; y < h; y++) {
        // Counts from the frame's last row, so y = 0 reads row 599 of a 600-row frame. When the
        // frame is taller than the buffer, its top part is the one kept.
        int srcRow = (flags & ZAV_WIN_FRAME_BOTTOM_UP) ? height - 1 - y : y;
        const uint8_t* src = (const uint8_t*)pixels + (size_t)srcRow * (size_t)pitch;
        uint8_t* dst = b->pixels + (size_t)y * (size_t)b->stride;
        // A plain copy is right just here: the words already match the 32-bit window layout, and
        // the flag promises a top byte of 0xFF.
        if ((flags & ZAV_WIN_FRAME_OPAQUE) && layout == ZAV_WIN_FRAME_XRGB_WORDS && b->format != ZAV_WIN_FORMAT_RGB565) {
            memcpy(dst, src, (size_t)w * 4);
            continue;
        }
        for (int x = 0; x < w; x++) {
            uint32_t c;
            if (layout == ZAV_WIN_FRAME_RGBA_BYTES) {
                const uint8_t* p = src + 4 * x;
                // The bytes are taken one at a time, so the result does not depend on byte order:
                // 0x12, 0x34, 0x56 become 0xFF123456. The frame's own alpha is dropped.
                c = 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
            } else {
                memcpy(&c, src + 4 * x, 4);
                c |= 0xFF000000u;
            }
            if (b->format == ZAV_WIN_FORMAT_RGB565) {
                uint16_t v = to565(c);
                memcpy(dst + 2 * x, &v, 2);
            } else {
                memcpy(dst + 4 * x, &c, 4);
            }
        }
    }
    return postLocked(s, win, b);
}

// Stores a copy of the frame, so the caller may reuse its memory afterwards. Nothing is posted
// here; the change appears with the next post.
int zavWinSetVideoLayer(const void* pixels, int width, int height, int pitch, const int* rect) {
    Service& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    if (!pixels) {
        // An empty vector is what composeLocked takes as no layer, and posts then go out with
        // their transparent pixels unchanged.
        s.video.clear();
        s.videoW = s.videoH = 0;
        return 0;
    }
    // A rectangle of zero width or height is accepted: no video is drawn, but transparent pixels
    // are still turned black. The rectangle may also reach outside the buffer, since composition
    // tests each pixel.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192 || pitch < width * 4 || !rect || rect[2] < 0 ||
        rect[3] < 0)
        return -1;
    s.video.resize((size_t)width * (size_t)height);
    // Drops the padding between source rows, so the stored picture can be indexed as y * width +
    // x.
    for (int y = 0; y < height; y++)
        memcpy(&s.video[(size_t)y * (size_t)width], (const uint8_t*)pixels + (size_t)y * (size_t)pitch,
               (size_t)width * 4);
    s.videoW = width, s.videoH = height;
    memcpy(s.videoRect, rect, sizeof s.videoRect);
    return 0;
}

// ---- Events ----

int zavWinPushEvent(const zavWinEventData* d) {
    if (!d) return -1;
    Service& s = S();
    int32_t value = 0, windowId = 0;
    {
        // The lock covers just the window lookups and is released before the event service is
        // called, so that service is not entered with the window mutex held.
        std::lock_guard<std::recursive_mutex> lock(s.mutex);
        if (!s.appWindow || !s.appWindow->ctx->eventsRequested) return -1;
        windowId = d->window ? d->window->id : s.appWindow->id;
    }
    switch (d->type) {
        case ZAV_WIN_EVENT_POINTER: value = d->buttons; break;
        case ZAV_WIN_EVENT_KEYBOARD: value = d->keyFlags; break;
        case ZAV_WIN_EVENT_TOUCH:
        case ZAV_WIN_EVENT_MOVE:
        case ZAV_WIN_EVENT_RELEASE: value = d->touchId; break;
        case ZAV_WIN_EVENT_IDLE: value = d->idleState; break;
        case ZAV_WIN_EVENT_PROPERTY: value = d->propertyName; break;
        case ZAV_WIN_EVENT_CLOSE: break;
        default: return -1;
    }
    zavEvtEvent* e = zavEvtEventCreate(ZAV_EVT_DOMAIN_SCREEN, d->type, value);
    if (!e) return -1;
    e->extra[0] = d->x;
    e->extra[1] = d->y;
    // One slot serves two meanings, wheel steps for pointer events and the key symbol for the
    // rest; zavWinEventGetPropertyIv uses the type to tell them apart.
    e->extra[2] = d->type == ZAV_WIN_EVENT_POINTER ? d->wheel : d->keySym;
    e->extra[3] = windowId;
    // A successful push hands the event over to the event service; after a failure it still
    // belongs to this function and must be destroyed here.
    if (zavEvtPushEvent(e) != 0) {
        zavEvtEventDestroy(e);
        return -1;
    }
    return 0;
}

int zavWinEventGetPropertyIv(const zavEvtEvent* e, int property, int* v) {
    if (!e || !v || e->domain != ZAV_EVT_DOMAIN_SCREEN) return -1;
    const int32_t type = e->code;
    const bool pointer = type == ZAV_WIN_EVENT_POINTER;
    const bool touch = type == ZAV_WIN_EVENT_TOUCH || type == ZAV_WIN_EVENT_MOVE || type == ZAV_WIN_EVENT_RELEASE;
    // The type checks matter because unrelated properties share a slot. Touch id 2 sits in value,
    // and read as buttons it would look like a pressed right button.
    switch (property) {
        case ZAV_WIN_PROP_TYPE: v[0] = type; return 0;
        case ZAV_WIN_PROP_BUTTONS:
            if (!pointer) return -1;
            v[0] = e->value;
            return 0;
        case ZAV_WIN_PROP_POSITION:
            if (!pointer && !touch) return -1;
            v[0] = e->extra[0];
            v[1] = e->extra[1];
            return 0;
        case ZAV_WIN_PROP_MOUSE_WHEEL:
            if (!pointer) return -1;
            v[0] = e->extra[2];
            return 0;
        case ZAV_WIN_PROP_TOUCH_ID:
            if (!touch) return -1;
            v[0] = e->value;
            return 0;
        case ZAV_WIN_PROP_KEY_FLAGS:
            if (type != ZAV_WIN_EVENT_KEYBOARD) return -1;
            v[0] = e->value;
            return 0;
        case ZAV_WIN_PROP_KEY_SYM:
            if (type != ZAV_WIN_EVENT_KEYBOARD) return -1;
            v[0] = e->extra[2];
            return 0;
        case ZAV_WIN_PROP_IDLE_STATE:
            if (type != ZAV_WIN_EVENT_IDLE) return -1;
            v[0] = e->value;
            return 0;
        case ZAV_WIN_PROP_NAME:
            if (type != ZAV_WIN_EVENT_PROPERTY) return -1;
            v[0] = e->value;
            return 0;
        default: return -1;
    }
}

int zavWinEventGetPropertyPv(const zavEvtEvent* e, int property, void** v) {
    if (!e || !v || e->domain != ZAV_EVT_DOMAIN_SCREEN || property != ZAV_WIN_PROP_WINDOW) return -1;
    // Other event types carry a window id too, but the window property is offered for these two
    // alone.
    if (e->code != ZAV_WIN_EVENT_CLOSE && e->code != ZAV_WIN_EVENT_PROPERTY) return -1;
    Service& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // A window that is gone or is not the application window gives null with a return of 0, so
    // callers must test the pointer as well.
    v[0] = windowById(s, e->extra[3]);
    return 0;
}

int zavWinSetOverlayPoints(const int32_t* xy, int count) {
    if (count < 0 || (count > 0 && !xy)) return -1;
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    // Replaces the whole list, two values per point; a count of 0 removes the marks.
    S().overlay.assign(xy, xy + 2 * count);
    return 0;
}

int zavWinOverlayPoints(int32_t* xy, int max) {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    // The list holds x and y in turn, so six values are three points; with max 2 the first two are
    // copied and 2 is returned. The caller's array needs two values for each point of max.
    int n = (int)(S().overlay.size() / 2);
    if (n > max) n = max;
    for (int i = 0; i < 2 * n; i++) xy[i] = S().overlay[(size_t)i];
    return n;
}

int64_t zavWinPostedFrameCount(void) {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    // Goes back to 0 when a first context is created, not when the last is destroyed, so the total
    // can still be read after shutdown.
    return S().posted;
}

const char* zavWinBackendName(void) {
    std::lock_guard<std::recursive_mutex> lock(S().mutex);
    // Reads "headless" whenever no context exists, and also after another backend failed to start
    // and was replaced.
    return S().backendName;
}

int zavWinSdlMapPoint(int windowX, int windowY, int* x, int* y) {
    Service& s = S();
    std::lock_guard<std::recursive_mutex> lock(s.mutex);
    // A backend without a mapping function, or no running backend, gives the same 0 as a point
    // outside the picture; x and y are then left unset.
    if (!s.backend || !s.backend->mapPoint || !x || !y) return 0;
    return s.backend->mapPoint(windowX, windowY, x, y);
}

}  // extern "C"
