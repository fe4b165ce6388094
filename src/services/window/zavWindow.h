// The device's window system: our stand-in for the tablet's screen library.
// It offers the operations the runtime's platform layer calls (one context,
// one application window with one CPU-writable buffer, properties by the
// screen library's numbers, fill, post) and turns what happens to the desktop
// window into events on the event service (services/events).
//
// Backends (ZAV_WINDOW_BACKEND or the profile's window_backend):
//   headless  buffers in memory; posting counts frames; nothing is shown
//   sdl       an SDL2 desktop window owned by one thread of this service,
//             showing the posted buffer scaled to fit (aspect kept) and turned
//             by the window's rotation; minimise = thumbnail window state,
//             restore = full screen, close = the navigator's exit; while
//             it runs, prompts of the dialog service are asked in the window
//
// Frame capture, on the posting side, whatever the backend:
//   ZAV_FRAME_CAPTURE=<dir>      every posted frame as <dir>/frame-NNNNNN.png,
//                                numbered from 1 in posting order: 8-bit RGB,
//                                the window buffer as posted (not rotated;
//                                RGB565 channels widened by bit replication)
//   ZAV_FRAME_CAPTURE_EVERY=N    only frames N, 2N, 3N, ... are written;
//                                numbering still counts every frame
//
// Threads: every call may come from any thread; the service serialises them.
//
// ---- For the input module (events from the desktop window) ----
// The sdl backend hands every SDL event it does not use itself to
// zavWinSdlInputEvent (backends/zavWindowSdlInput.cpp), which may turn it
// into window-system events with zavWinPushEvent (pointer, keyboard, touch;
// positions in window-buffer pixels: map desktop-window positions with
// zavWinSdlMapPoint, which undoes the scaling and the rotation).
//
// ---- For the GL module (frames rendered elsewhere) ----
// zavWinPostExternalFrame copies a frame rendered outside the window buffer
// (GL read-back) into the application window's buffer and posts it, so it is
// shown, counted and captured like any other frame.
#ifndef ZAV_SERVICES_WINDOW_H
#define ZAV_SERVICES_WINDOW_H

#include <stddef.h>
#include <stdint.h>

#include "services/events/zavEvents.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zavWinContext zavWinContext;
typedef struct zavWinWindow zavWinWindow;
typedef struct zavWinBuffer zavWinBuffer;
typedef struct zavWinDisplay zavWinDisplay;

// Property numbers (the screen library's own values).
enum {
    ZAV_WIN_PROP_BUTTONS = 6,
    ZAV_WIN_PROP_BUFFER_SIZE = 5,
    ZAV_WIN_PROP_FORMAT = 14,
    ZAV_WIN_PROP_KEY_FLAGS = 25,
    ZAV_WIN_PROP_KEY_SYM = 28,
    ZAV_WIN_PROP_NAME = 30,
    ZAV_WIN_PROP_POINTER = 34,
    ZAV_WIN_PROP_RENDER_BUFFERS = 37,
    ZAV_WIN_PROP_ROTATION = 38,
    ZAV_WIN_PROP_SIZE = 40,
    ZAV_WIN_PROP_POSITION = 41,
    ZAV_WIN_PROP_SOURCE_SIZE = 42,
    ZAV_WIN_PROP_STRIDE = 44,
    ZAV_WIN_PROP_TYPE = 47,
    ZAV_WIN_PROP_USAGE = 48,
    ZAV_WIN_PROP_WINDOW = 52,
    ZAV_WIN_PROP_57 = 57,
    ZAV_WIN_PROP_DISPLAY_COUNT = 59,
    ZAV_WIN_PROP_DISPLAYS = 60,
    ZAV_WIN_PROP_TOUCH_ID = 73,
    ZAV_WIN_PROP_IDLE_MODE = 80,
    ZAV_WIN_PROP_IDLE_STATE = 81,
    // Wheel steps of a pointer event (this window system's own number):
    // negative away from the user, positive towards.
    ZAV_WIN_PROP_MOUSE_WHEEL = 1001,
};

// Window-system event types (event property 47).
enum {
    ZAV_WIN_EVENT_PROPERTY = 2,
    ZAV_WIN_EVENT_CLOSE = 3,
    ZAV_WIN_EVENT_POINTER = 6,
    ZAV_WIN_EVENT_KEYBOARD = 7,
    ZAV_WIN_EVENT_IDLE = 12,
    ZAV_WIN_EVENT_TOUCH = 100,
    ZAV_WIN_EVENT_MOVE = 101,
    ZAV_WIN_EVENT_RELEASE = 102,
};

// Window formats (property 14): 6 RGB565, 8 RGBX8888 (word 0xXXRRGGBB),
// 9 RGBA8888 (word 0xAARRGGBB). In the 32-bit formats a pixel whose top byte
// is 0 is transparent: a window below shows through it (the "hole" that
// video playback needs). Filling with colour 0 makes such pixels; opaque
// black is 0xFF000000.
enum { ZAV_WIN_FORMAT_RGB565 = 6, ZAV_WIN_FORMAT_RGBX8888 = 8, ZAV_WIN_FORMAT_RGBA8888 = 9 };

// ---- The operations the platform layer calls. 0 ok, -1 failure. ----
// The first context starts the backend (and reads the capture settings); the
// last one destroyed stops it, and the desktop window closes.
int zavWinCreateContext(zavWinContext** out, int flags);
int zavWinDestroyContext(zavWinContext* ctx);
// Window-system events then reach the event service in domain 1.
int zavWinRequestEvents(zavWinContext* ctx);

// One application window per context; the first window made is the one the
// desktop backend shows.
int zavWinCreateWindow(zavWinWindow** out, zavWinContext* ctx);
int zavWinCreateWindowGroup(zavWinWindow* win, const char* name);
int zavWinDestroyWindow(zavWinWindow* win);
// Window properties: usage, format, rotation (0, 90, 180, 270), buffer size
// and source size (2 values), 57, idle mode. Setting the buffer size once the
// buffer exists replaces the buffer; the old one stays valid until the next
// post of the new one, so a writer that has not yet heard of the change
// never writes into freed memory.
int zavWinSetWindowPropertyIv(zavWinWindow* win, int property, const int* values);
int zavWinGetWindowPropertyIv(zavWinWindow* win, int property, int* values);
// Render buffers (37): out[0] = the window's buffer.
int zavWinGetWindowPropertyPv(zavWinWindow* win, int property, void** values);
// Only count 1 is supported; a second call fails (the buffer exists).
int zavWinCreateWindowBuffers(zavWinWindow* win, int count);
// Buffer properties: stride (44), size (40, 2 values), format (14); pointer (34).
int zavWinGetBufferPropertyIv(zavWinBuffer* buf, int property, int* values);
int zavWinGetBufferPropertyPv(zavWinBuffer* buf, int property, void** values);
// Context: display count (59, at least 1); displays (60): fills as many
// handles as the count said.
int zavWinGetContextPropertyIv(zavWinContext* ctx, int property, int* values);
int zavWinGetContextPropertyPv(zavWinContext* ctx, int property, void** values);
// Display: size (40, 2 values: the profile's screen).
int zavWinGetDisplayPropertyIv(zavWinDisplay* display, int property, int* values);
// Fills the buffer (rect null) or the rectangle {x, y, width, height},
// clipped to the buffer, with colour 0xAARRGGBB (packed to the buffer format).
int zavWinFill(zavWinContext* ctx, zavWinBuffer* buf, uint32_t colour, const int* rect);
// Posts the buffer: it reaches the display (backend), is counted and captured.
// dirty: rectCount rectangles {x, y, width, height}; the whole buffer is posted.
int zavWinPostWindow(zavWinWindow* win, zavWinBuffer* buf, int rectCount, const int* dirty, int flags);

// ---- Events ----
// Reads a property of a window-system event (domain 1; see zavWinPushEvent):
// type (47), buttons (6), position (41, 2 values), key flags (25), key sym
// (28), touch id (73), idle state (81), changed property name (30).
// -1 when the event is not a window-system event or has no such property.
int zavWinEventGetPropertyIv(const zavEvtEvent* event, int property, int* values);
// Window (52): the window the event is about, null for a window not of this
// process.
int zavWinEventGetPropertyPv(const zavEvtEvent* event, int property, void** values);

// Mouse buttons, bits of the buttons property.
enum { ZAV_WIN_LEFT_BUTTON = 0x1, ZAV_WIN_RIGHT_BUTTON = 0x2, ZAV_WIN_MIDDLE_BUTTON = 0x4 };
// Key flags: the key is down; a repeat of a held key; the symbol is valid.
enum { ZAV_WIN_KEY_DOWN = 0x1, ZAV_WIN_KEY_REPEAT = 0x2, ZAV_WIN_KEY_SYM_VALID = 0x40 };

// Game controller buttons (sdl) arrive as keyboard events with symbols of
// their own: ZAV_WIN_PAD_SYMBOL + the SDL game controller button number.
// They press no key and type nothing; the input map can bind them.
#define ZAV_WIN_PAD_SYMBOL 0x0F7A0000

// How a window-system event sits in the event service's record (the event
// script writes the same): code = type; value = buttons, key flags, touch
// id, idle state or changed property name; extra[0], extra[1] = position;
// extra[2] = key symbol, or a pointer event's wheel steps; extra[3] = window.
typedef struct zavWinEventData {
    int32_t type;     // ZAV_WIN_EVENT_*
    int32_t buttons;  // pointer: bit 0 left button
    int32_t x, y;     // pointer, touch: position in window-buffer pixels
    int32_t touchId;  // touch
    int32_t keyFlags; // keyboard: bit 0 key down
    int32_t keySym;   // keyboard
    int32_t idleState;
    int32_t propertyName;  // property changed
    int32_t wheel;         // pointer: wheel steps
    zavWinWindow* window;  // close, property changed: null = the application window
} zavWinEventData;
// Queues a window-system event on the event service when events were
// requested. 0 ok, -1 when not (the event is dropped).
int zavWinPushEvent(const zavWinEventData* data);

// ---- Frames from elsewhere (GL) ----
enum {
    ZAV_WIN_FRAME_RGBA_BYTES = 1,  // bytes R, G, B, A per pixel (GL read-back)
    ZAV_WIN_FRAME_XRGB_WORDS = 2,  // 32-bit words 0xXXRRGGBB
};
enum {
    ZAV_WIN_FRAME_BOTTOM_UP = 1,  // the first row in memory is the bottom one
    ZAV_WIN_FRAME_OPAQUE = 2,     // XRGB words whose top byte is already 0xFF: rows are copied as they are
    // Opaque XRGB words of the window buffer's size and a 32-bit window: the
    // frame is shown, counted and captured where it is, without a copy into
    // the window's buffer (which keeps what it had). Other frames are copied.
    ZAV_WIN_FRAME_IN_PLACE = 4,
};
// Copies the frame into the application window's buffer (the overlapping
// part; the rest is left as it was) and posts it. -1 without a window buffer.
int zavWinPostExternalFrame(const void* pixels, int width, int height, int pitch, int layout, int flags);

// ---- The media renderer's video layer ----
// The layer under the application window: a frame of 32-bit words
// 0xXXRRGGBB, scaled (nearest pixel) into rect {x, y, width, height} of the
// window buffer. Where the application's buffer is transparent (32-bit
// formats, top byte 0) the posted and captured picture shows the layer, or
// black outside it. Null pixels remove the layer. 0 ok, -1 for bad arguments.
int zavWinSetVideoLayer(const void* pixels, int width, int height, int pitch, const int* rect);

// ---- Points marked over the picture (zav run --show-map) ----
// The sdl backend draws a small square around each point (window-buffer
// pixels) over the shown picture; the headless one ignores them.
int zavWinSetOverlayPoints(const int32_t* xy, int count);
int zavWinOverlayPoints(int32_t* xy, int max);  // copies at most max points; their number

// ---- Observation (tests) ----
int64_t zavWinPostedFrameCount(void);
const char* zavWinBackendName(void);  // the backend in use
// Maps a position in the desktop window to window-buffer pixels (sdl);
// returns 0 when it falls outside the shown picture.
int zavWinSdlMapPoint(int windowX, int windowY, int* x, int* y);

// Writes a frame (a window buffer of that format) as an 8-bit RGB PNG. 0 ok.
int zavWinWritePng(const char* path, const void* pixels, int width, int height, int stride, int format);

#ifdef __cplusplus
}
#endif

#endif
