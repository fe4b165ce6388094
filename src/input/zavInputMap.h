// The input map: a per-application text file binding keys and game
// controller buttons to touches at points of the application's surface
// (tapped, held, or dragged along a line) and to tilt. The OS thread applies
// it to window-system key events before the keyboard sees them. Format:
// docs/inputmap.md.
#ifndef ZAV_INPUT_INPUTMAP_H
#define ZAV_INPUT_INPUTMAP_H

#include <stddef.h>

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

enum { ZAV_INPUT_MAP_MAX = 64 };
enum { ZAV_INPUT_MAP_TAP = 0, ZAV_INPUT_MAP_HOLD = 1 };
enum { ZAV_INPUT_MAP_TOUCH = 0, ZAV_INPUT_MAP_TILT = 1 };

// Game controller buttons arrive as key symbols of their own (no key of the
// keyboard, no character): ZAV_INPUT_PAD_SYMBOL + the button's number.
#define ZAV_INPUT_PAD_SYMBOL 0x0F7A0000
enum { ZAV_INPUT_PAD_BUTTONS = 15 };

typedef struct zavInputBinding {
    int32_t symbol;  // key symbol (or controller button symbol)
    int32_t kind;    // ZAV_INPUT_MAP_TOUCH or ZAV_INPUT_MAP_TILT
    int32_t x, y;    // touch: surface point; tilt: thousandths of g
    int32_t toX, toY, dragMs;  // drag: end point and duration (dragMs 0: none)
    int32_t hold;    // touch: held while the key is (1) or tapped (0)
    int32_t line;
} zavInputBinding;

// Parses map text into at most max bindings; every bad line gets one message
// ("line N: reason", separated by newlines) in messages and is skipped.
// Returns the number of bindings.
int32_t zavInputMapParse(const char* text, size_t length, zavInputBinding* out, int32_t max, char* messages,
                         size_t messagesSize);
// The name of controller button n ("a", "b", ... ), null past the end.
const char* zavInputMapPadButtonName(int32_t n);

// The map in use: replaced by Load (tests and start-up), applied on the OS thread.
void zavInputMapSet(const zavInputBinding* bindings, int32_t count);
int32_t zavInputMapCount(void);
const zavInputBinding* zavInputMapGet(int32_t index);
// A key symbol going down or up: 1 when the map used it (the keyboard does
// not see it), 0 otherwise.
zavBool zavInputMapKey(int32_t symbol, zavBool down, int64_t nowMs);
// Marks the bound points over the window's picture (zav run --show-map).
void zavInputMapShow(zavBool show);
void zavInputMapShowPoints_platform(const int32_t* xy, int32_t count);
// Moves drags along (and keeps the marked points in place); every pass of
// the OS thread's loop.
void zavInputMapTick(int64_t nowMs);
// Whether a drag is under way: only then does zavInputMapTick use the time,
// and the OS loop reads the clock for it.
zavBool zavInputMapDragging(void);
// Reads the file named by ZAV_INPUT_MAP, reporting bad lines on standard error.
void zavInputMapLoad_platform(void);
// The tilt of the held keys as the accelerometer's forces (thousandths of g).
void zavInputMapSetForces_platform(int32_t xMilli, int32_t yMilli);

ZAV_EXTERN_C_END

#endif
