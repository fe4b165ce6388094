// The window service through its headless backend: buffers, properties,
// fill, posting, frame capture and window-system events.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "services/events/zavEvents.h"
#include "services/profile/zavProfile.h"
#include "services/window/zavWindow.h"
#include "support/zavTestFolder.h"

namespace {

// A decoded picture: 3 bytes per pixel in the order red, green, blue, rows packed without padding,
// so the red of pixel (x, y) is rgb[3 * (y * width + x)].
struct Png {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Decodes through libpng's simplified API, always asking for 8-bit RGB. The result also tells how
// the file was stored: one with alpha, grey, a colour map or 16-bit samples gives false, although
// its pixels have been converted into out by then.
bool readPng(const std::string& path, Png* out) {
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Taken before the next line overwrites format, which until then describes the file and
    // afterwards the wanted output.
    bool eightBitRgb = image.format == PNG_FORMAT_RGB;
    image.format = PNG_FORMAT_RGB;
    out->width = (int)image.width;
    out->height = (int)image.height;
    out->rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr)) return false;
    return eightBitRgb;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// One context with one window and its buffer, in a fresh working folder.
class Window : public ::testing::Test {
  protected:
    // Builds the whole chain in the order it depends on: event service, context, window, format,
    // then buffers. The format comes before the buffers because their pitch follows from it. The
    // ASSERT macros need a void function, so the results are handed over in ctx, win and buffer.
    void open(int format = ZAV_WIN_FORMAT_RGBX8888) {
        ASSERT_EQ(zavEvtInitialize(), 0);
        ASSERT_EQ(zavWinCreateContext(&ctx, 0), 0);
        ASSERT_EQ(zavWinRequestEvents(ctx), 0);
        ASSERT_EQ(zavWinCreateWindow(&win, ctx), 0);
        ASSERT_EQ(zavWinSetWindowPropertyIv(win, ZAV_WIN_PROP_FORMAT, &format), 0);
        ASSERT_EQ(zavWinCreateWindowBuffers(win, 1), 0);
        buffer = renderBuffer();
    }
    // Asks the window each time, so after a size change it gives the new buffer while the member
    // buffer still names the one from open(). EXPECT is used because ASSERT cannot return from a
    // function with a result.
    zavWinBuffer* renderBuffer() {
        void* b = nullptr;
        EXPECT_EQ(zavWinGetWindowPropertyPv(win, ZAV_WIN_PROP_RENDER_BUFFERS, &b), 0);
        return (zavWinBuffer*)b;
    }
    uint8_t* pixels(zavWinBuffer* b) {
        void* p = nullptr;
        EXPECT_EQ(zavWinGetBufferPropertyPv(b, ZAV_WIN_PROP_POINTER, &p), 0);
        return (uint8_t*)p;
    }
    // The pitch in bytes, not pixels: 4096 for 1024 pixels of 4 bytes.
    int stride(zavWinBuffer* b) {
        int s = 0;
        EXPECT_EQ(zavWinGetBufferPropertyIv(b, ZAV_WIN_PROP_STRIDE, &s), 0);
        return s;
    }
    // The variables are cleared before the profile is reloaded, so that capture or backend
    // settings inherited from the shell do not reach a test.
    void SetUp() override {
        ASSERT_TRUE(folder.enter("zav-window-"));
        unsetenv("ZAV_FRAME_CAPTURE");
        unsetenv("ZAV_FRAME_CAPTURE_EVERY");
        unsetenv("ZAV_WINDOW_BACKEND");
        zavProfileReload();
    }
    // Destroys the context while the event service is still up. A test that destroys the context
    // itself must set ctx to null, or it would be destroyed twice.
    void TearDown() override {
        if (ctx) zavWinDestroyContext(ctx);
        zavEvtShutdown();
        unsetenv("ZAV_FRAME_CAPTURE");
        unsetenv("ZAV_FRAME_CAPTURE_EVERY");
    }
    zavtest::WorkingFolder folder;
    zavWinContext* ctx = nullptr;
    zavWinWindow* win = nullptr;
    zavWinBuffer* buffer = nullptr;
};

TEST_F(Window, BufferHasTheDisplaySizeAndAPitchForItsFormat) {
    struct Case {
        int format, stride;
    } cases[] = {{ZAV_WIN_FORMAT_RGB565, 2048}, {ZAV_WIN_FORMAT_RGBX8888, 4096}, {ZAV_WIN_FORMAT_RGBA8888, 4096}};
    // Each format gets a context of its own, since open() sets the format before the buffer
    // exists. The strides are 1024 * 2 = 2048 and 1024 * 4 = 4096.
    for (const Case& c : cases) {
        open(c.format);
        int size[2] = {0, 0}, format = 0, count = 0;
        EXPECT_EQ(zavWinGetBufferPropertyIv(buffer, ZAV_WIN_PROP_BUFFER_SIZE, size), 0);
        EXPECT_EQ(size[0], 1024);
        EXPECT_EQ(size[1], 600);
        EXPECT_EQ(stride(buffer), c.stride);
        EXPECT_EQ(zavWinGetWindowPropertyIv(win, ZAV_WIN_PROP_FORMAT, &format), 0);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(zavWinGetContextPropertyIv(ctx, ZAV_WIN_PROP_DISPLAY_COUNT, &count), 0);
        EXPECT_EQ(count, 1);
        void* displays[1] = {nullptr};
        ASSERT_EQ(zavWinGetContextPropertyPv(ctx, ZAV_WIN_PROP_DISPLAYS, displays), 0);
        int displaySize[2] = {0, 0};
        EXPECT_EQ(zavWinGetDisplayPropertyIv((zavWinDisplay*)displays[0], ZAV_WIN_PROP_SIZE, displaySize), 0);
        EXPECT_EQ(displaySize[0], 1024);
        EXPECT_EQ(displaySize[1], 600);
        EXPECT_EQ(zavWinCreateWindowBuffers(win, 1), -1) << "the buffer exists already";
        zavWinDestroyContext(ctx);
        // Keeps TearDown from destroying the last context again.
        ctx = nullptr;
    }
}

// Every set must return -1, and the values read back must still be those of a new window, which
// catches a setter that stores first and checks afterwards. One-value properties leave the second
// number at 0.
TEST_F(Window, RefusedPropertyValuesLeaveTheWindowAsItWas) {
    open();
    struct Case {
        int property;
        int values[2];
    } cases[] = {{ZAV_WIN_PROP_ROTATION, {45, 0}},      {ZAV_WIN_PROP_ROTATION, {-90, 0}},
                 {ZAV_WIN_PROP_BUFFER_SIZE, {0, 600}},  {ZAV_WIN_PROP_BUFFER_SIZE, {-1, -1}},
                 {ZAV_WIN_PROP_SOURCE_SIZE, {100, 0}},  {ZAV_WIN_PROP_FORMAT, {8, 0}},
                 {ZAV_WIN_PROP_IDLE_MODE, {2, 0}},      {12345, {0, 0}}};
    for (const Case& c : cases) EXPECT_EQ(zavWinSetWindowPropertyIv(win, c.property, c.values), -1) << c.property;
    // Starts at values the window cannot have, so a getter that wrote nothing would fail the
    // checks below.
    int rotation = -1, size[2] = {0, 0};
    zavWinGetWindowPropertyIv(win, ZAV_WIN_PROP_ROTATION, &rotation);
    zavWinGetWindowPropertyIv(win, ZAV_WIN_PROP_BUFFER_SIZE, size);
    EXPECT_EQ(rotation, 0);
    EXPECT_EQ(size[0], 1024);
    EXPECT_EQ(size[1], 600);
}

TEST_F(Window, FillIsClippedToTheBuffer) {
    open();
    const int w = 1024, h = 600;
    // rect is x, y, width, height; x1 and y1 are exclusive. {-10, -10, 20, 20} spans -10 to 9, of
    // which 0 to 9 lies in the buffer. In the last case 2000000000 + 2000000000 exceeds a 32-bit
    // int, so the far edge must not wrap round into the buffer.
    struct Case {
        int rect[4];
        int x0, y0, x1, y1;  // the part expected filled
    } cases[] = {
        {{-10, -10, 20, 20}, 0, 0, 10, 10},    {{1020, 590, 100, 100}, 1020, 590, w, h},
        {{5, 5, -3, 4}, 0, 0, 0, 0},           {{-5000, 10, 10, 2}, 0, 0, 0, 0},
        {{0, 0, 0x7FFFFFFF, 1}, 0, 0, w, 1},   {{2000000000, 2000000000, 2000000000, 2000000000}, 0, 0, 0, 0},
    };
    uint32_t* px = (uint32_t*)pixels(buffer);
    for (const Case& c : cases) {
        // Repaints everything black so that pixels from the previous case cannot count as filled.
        ASSERT_EQ(zavWinFill(ctx, buffer, 0xFF000000u, nullptr), 0);
        ASSERT_EQ(zavWinFill(ctx, buffer, 0xFF123456u, c.rect), 0);
        // Mismatches are counted and checked once per case, since a failure message for each of
        // 614400 pixels would be unreadable.
        int wrong = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                wrong += px[y * w + x] != (inside ? 0xFF123456u : 0xFF000000u);
            }
        EXPECT_EQ(wrong, 0) << c.rect[0] << "," << c.rect[1] << " " << c.rect[2] << "x" << c.rect[3];
    }
}

// 0xF8, 0xFC and 0x08 keep their top 5, 6 and 5 bits: 31, 63 and 1, packed as 0xF800 | 0x07E0 |
// 0x0001 = 0xFFE1. Reading the last pixel of the last row also shows that the fill reaches the
// end.
TEST_F(Window, FillPacksTheColourToTheBufferFormat) {
    open(ZAV_WIN_FORMAT_RGB565);
    ASSERT_EQ(zavWinFill(ctx, buffer, 0xFFF8FC08u, nullptr), 0);
    uint16_t v;
    memcpy(&v, pixels(buffer) + stride(buffer) * 599 + 2 * 1023, 2);
    EXPECT_EQ(v, 0xFFE1);
}

// Changing the size makes a second buffer at once, with a pitch of 600 * 4 = 2400. The write
// through the old pointer has to come before the new buffer is posted, as the old block is only
// expected to last until then.
TEST_F(Window, AReplacedBufferStaysUsableUntilTheNewOneIsPosted) {
    open();
    uint8_t* old = pixels(buffer);
    int portrait[2] = {600, 1024};
    ASSERT_EQ(zavWinSetWindowPropertyIv(win, ZAV_WIN_PROP_BUFFER_SIZE, portrait), 0);
    zavWinBuffer* fresh = renderBuffer();
    ASSERT_NE(fresh, buffer);
    int size[2] = {0, 0};
    zavWinGetBufferPropertyIv(fresh, ZAV_WIN_PROP_BUFFER_SIZE, size);
    EXPECT_EQ(size[0], 600);
    EXPECT_EQ(size[1], 1024);
    EXPECT_EQ(stride(fresh), 2400);
    // A writer that has not heard of the change still writes into the old
    // block (the sanitizer build would report a write after free).
    memset(old, 0x5A, 4096 * 600);
    EXPECT_EQ(zavWinPostWindow(win, buffer, 0, nullptr, 0), -1) << "only the current buffer is posted";
    int dirty[4] = {0, 0, 600, 1024};
    EXPECT_EQ(zavWinPostWindow(win, fresh, 1, dirty, 0), 0);
    // The refused post of the old buffer does not count as a frame.
    EXPECT_EQ(zavWinPostedFrameCount(), 1);
}

// With every second frame captured, five posts leave only frame-000002 and frame-000004: the
// number is the posting count, not the count of files. The test does not create the frames folder
// itself.
TEST_F(Window, CaptureWritesEveryNthFrameNumberedByPostingOrder) {
    setenv("ZAV_FRAME_CAPTURE", (folder.path() + "/frames").c_str(), 1);
    setenv("ZAV_FRAME_CAPTURE_EVERY", "2", 1);
    open();
    for (int i = 1; i <= 5; i++) {
        // Gives each frame its own red, 40 to 200, so a file holding the wrong frame is noticed.
        ASSERT_EQ(zavWinFill(ctx, buffer, 0xFF000000u | (uint32_t)(i * 40) << 16, nullptr), 0);
        ASSERT_EQ(zavWinPostWindow(win, buffer, 0, nullptr, 0), 0);
    }
    EXPECT_EQ(zavWinPostedFrameCount(), 5);
    const std::string dir = folder.path() + "/frames/";
    for (int i = 1; i <= 5; i++) {
        char name[32];
        snprintf(name, sizeof name, "frame-%06d.png", i);
        ASSERT_EQ(exists(dir + name), i % 2 == 0) << name;
        if (i % 2) continue;
        Png png;
        ASSERT_TRUE(readPng(dir + name, &png));
        EXPECT_EQ(png.width, 1024);
        EXPECT_EQ(png.height, 600);
        EXPECT_EQ(png.rgb[0], i * 40);
        EXPECT_EQ(png.rgb[1], 0);
        // The red of the last pixel, three bytes from the end.
        EXPECT_EQ(png.rgb[png.rgb.size() - 3], i * 40);
    }
}

// Widening repeats the top bits at the bottom, so full scale becomes 255 and not 248. In 0x8410
// red is 16, giving 16 << 3 | 16 >> 2 = 132, and green is 32, giving 32 << 2 | 32 >> 4 = 130.
TEST_F(Window, CaptureOfAnRgb565BufferWidensByReplicatingBits) {
    setenv("ZAV_FRAME_CAPTURE", folder.path().c_str(), 1);
    open(ZAV_WIN_FORMAT_RGB565);
    const uint16_t values[] = {0xF800, 0x07E0, 0x001F, 0x8410, 0x0000, 0xFFFF, 0x0841};
    const uint8_t expected[][3] = {{255, 0, 0},     {0, 255, 0}, {0, 0, 255},   {132, 130, 132},
                                   {0, 0, 0},       {255, 255, 255}, {8, 8, 8}};
    uint8_t* row = pixels(buffer);
    for (size_t i = 0; i < sizeof values / sizeof values[0]; i++) memcpy(row + 2 * i, &values[i], 2);
    ASSERT_EQ(zavWinPostWindow(win, buffer, 0, nullptr, 0), 0);
    Png png;
    ASSERT_TRUE(readPng(folder.path() + "/frame-000001.png", &png));
    for (size_t i = 0; i < sizeof values / sizeof values[0]; i++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(png.rgb[i * 3 + (size_t)k], expected[i][k]) << i << " " << k;
}

TEST_F(Window, ExternalFramesArePostedIntoTheWindowBuffer) {
    setenv("ZAV_FRAME_CAPTURE", folder.path().c_str(), 1);
    open();
    // Two rows of RGBA bytes, bottom row first, as GL reads them back.
    const uint8_t rgba[2][2][4] = {{{10, 20, 30, 255}, {40, 50, 60, 0}}, {{70, 80, 90, 255}, {1, 2, 3, 9}}};
    ASSERT_EQ(zavWinPostExternalFrame(rgba, 2, 2, 8, ZAV_WIN_FRAME_RGBA_BYTES, ZAV_WIN_FRAME_BOTTOM_UP), 0);
    uint32_t* px = (uint32_t*)pixels(buffer);
    // The second source row lands on top: 70, 80, 90 is 0x46505A. Index 1024 starts the buffer's
    // second row. Source alphas of 0 and 9 both come out as 0xFF.
    EXPECT_EQ(px[0], 0xFF46505Au);
    EXPECT_EQ(px[1], 0xFF010203u);
    EXPECT_EQ(px[1024], 0xFF0A141Eu);
    EXPECT_EQ(px[1025], 0xFF28323Cu);
    EXPECT_EQ(zavWinPostedFrameCount(), 1);
    EXPECT_TRUE(exists(folder.path() + "/frame-000001.png"));
    // Two RGBA pixels need 8 bytes, so a pitch of 4 is refused.
    EXPECT_EQ(zavWinPostExternalFrame(rgba, 2, 2, 4, ZAV_WIN_FRAME_RGBA_BYTES, 0), -1) << "pitch below the width";
}

TEST_F(Window, AnOpaqueFrameOfTheBuffersSizeIsPostedInPlace) {
    setenv("ZAV_FRAME_CAPTURE", folder.path().c_str(), 1);
    open();
    std::vector<uint32_t> frame((size_t)1024 * 600, 0xFF102030u);
    frame[0] = 0xFF405060u;
    const int opaqueInPlace = ZAV_WIN_FRAME_OPAQUE | ZAV_WIN_FRAME_IN_PLACE;
    uint32_t* px = (uint32_t*)pixels(buffer);
    // A marker that differs from the frame's first pixel, to tell whether the post wrote into the
    // buffer.
    px[0] = 0xFF000001u;
    ASSERT_EQ(zavWinPostExternalFrame(frame.data(), 1024, 600, 4096, ZAV_WIN_FRAME_XRGB_WORDS, opaqueInPlace), 0);
    EXPECT_EQ(zavWinPostedFrameCount(), 1);
    EXPECT_EQ(px[0], 0xFF000001u) << "the window's buffer keeps what it had";
    Png png;
    ASSERT_TRUE(readPng(folder.path() + "/frame-000001.png", &png));
    ASSERT_EQ(png.width, 1024);
    // The capture shows the caller's frame, although the buffer still holds the marker.
    EXPECT_EQ(png.rgb[0], 0x40);
    EXPECT_EQ(png.rgb[3], 0x10);
    // A frame of another size is copied into the buffer (its overlapping part).
    ASSERT_EQ(zavWinPostExternalFrame(frame.data(), 600, 600, 4096, ZAV_WIN_FRAME_XRGB_WORDS, opaqueInPlace), 0);
    EXPECT_EQ(px[0], 0xFF405060u);
    EXPECT_EQ(px[1], 0xFF102030u);
}

// The two events come back in the order they were pushed. A property that does not belong to an
// event's type gives -1, such as a key symbol or a window on a touch.
TEST_F(Window, EventsCarryTheirPropertiesAndOnlyThose) {
    open();
    zavWinEventData touch = {};
    touch.type = ZAV_WIN_EVENT_TOUCH;
    touch.touchId = 3;
    touch.x = 17;
    touch.y = 599;
    ASSERT_EQ(zavWinPushEvent(&touch), 0);
    zavWinEventData close = {};
    close.type = ZAV_WIN_EVENT_CLOSE;
    ASSERT_EQ(zavWinPushEvent(&close), 0);

    zavEvtEvent* e = nullptr;
    ASSERT_EQ(zavEvtGetEvent(&e, 100), 0);
    ASSERT_NE(e, nullptr);
    int v[2] = {0, 0};
    EXPECT_EQ(e->domain, ZAV_EVT_DOMAIN_SCREEN);
    EXPECT_EQ(zavWinEventGetPropertyIv(e, ZAV_WIN_PROP_TYPE, v), 0);
    EXPECT_EQ(v[0], ZAV_WIN_EVENT_TOUCH);
    EXPECT_EQ(zavWinEventGetPropertyIv(e, ZAV_WIN_PROP_TOUCH_ID, v), 0);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(zavWinEventGetPropertyIv(e, ZAV_WIN_PROP_POSITION, v), 0);
    EXPECT_EQ(v[0], 17);
    EXPECT_EQ(v[1], 599);
    EXPECT_EQ(zavWinEventGetPropertyIv(e, ZAV_WIN_PROP_KEY_SYM, v), -1);
    EXPECT_EQ(zavWinEventGetPropertyIv(e, ZAV_WIN_PROP_BUTTONS, v), -1);
    void* w = nullptr;
    EXPECT_EQ(zavWinEventGetPropertyPv(e, ZAV_WIN_PROP_WINDOW, &w), -1);
    zavEvtEventDestroy(e);

    ASSERT_EQ(zavEvtGetEvent(&e, 100), 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(zavWinEventGetPropertyPv(e, ZAV_WIN_PROP_WINDOW, &w), 0);
    EXPECT_EQ(w, win);
    // The same event naming a window this process does not have.
    e->extra[3] = 9999;
    // Any non-null value will do: it proves that the null below was written by the call.
    w = &w;
    EXPECT_EQ(zavWinEventGetPropertyPv(e, ZAV_WIN_PROP_WINDOW, &w), 0);
    EXPECT_EQ(w, nullptr);
    zavEvtEventDestroy(e);

    // Built on the stack, so it is not passed to zavEvtEventDestroy. An event of another domain
    // has no window properties, not even a type.
    zavEvtEvent navigator = {ZAV_EVT_DOMAIN_NAVIGATOR, ZAV_NAV_EXIT, 0, {0, 0, 0, 0}};
    EXPECT_EQ(zavWinEventGetPropertyIv(&navigator, ZAV_WIN_PROP_TYPE, v), -1);
}

// The name is read again by the reload, and stderr is captured around open() because the warning
// appears while the window is being set up.
TEST_F(Window, AnUnknownBackendNameRunsHeadless) {
    setenv("ZAV_WINDOW_BACKEND", "vga", 1);
    zavProfileReload();
    testing::internal::CaptureStderr();
    open();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("unknown backend \"vga\" in ZAV_WINDOW_BACKEND (valid: headless, sdl); headless runs"), std::string::npos) << err;
    EXPECT_STREQ(zavWinBackendName(), "headless");
    // TearDown leaves this variable alone, so the test removes it and reloads the profile itself.
    unsetenv("ZAV_WINDOW_BACKEND");
    zavProfileReload();
}

}  // namespace
