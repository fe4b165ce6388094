// Debug output, on-screen text and the runtime's error dialog.
#ifndef ZAV_DEBUG_DEBUG_H
#define ZAV_DEBUG_DEBUG_H

#include <stdarg.h>

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

// Dialog types (button sets) and the button indexes a dialog returns.
enum { ZAV_DEBUG_DIALOG_CONTINUE = 0, ZAV_DEBUG_DIALOG_CONTINUE_STOP = 1, ZAV_DEBUG_DIALOG_CONTINUE_STOP_IGNORE = 2 };
enum { ZAV_DEBUG_BUTTON_CONTINUE = 0, ZAV_DEBUG_BUTTON_STOP = 1, ZAV_DEBUG_BUTTON_IGNORE = 2 };
// Error and assertion modes.
enum { ZAV_DEBUG_MODE_SHOW = 0, ZAV_DEBUG_MODE_DONT_STOP = 1, ZAV_DEBUG_MODE_AUTO_STOP = 2 };
// Debug callback ids (device 7).
enum { ZAV_DEBUG_CALLBACK_ERROR = 1, ZAV_DEBUG_CALLBACK_COUNT = 2 };
// Properties of zavDebugGetInt / zavDebugSetInt.
enum { ZAV_DEBUG_FONT_SCALE = 4, ZAV_DEBUG_CHAR_WIDTH = 5, ZAV_DEBUG_LINE_HEIGHT = 6 };
enum { ZAV_DEBUG_TEXT_SIZE = 512 };

typedef struct zavDebugGlobals {
    char text[ZAV_DEBUG_TEXT_SIZE];  // runtime error messages
    uint8_t dialogActive;            // set while an error dialog is handled
    uint16_t errorMode;              // ZAV_DEBUG_MODE_*
    uint16_t assertMode;
    int32_t autoStopMs;  // -1: none
    uint8_t autoStopActive;
    uint16_t fontScale;  // 1..40
    uint16_t charWidth;  // 6 x scale
    uint16_t lineHeight; // 9 x scale
} zavDebugGlobals;
extern zavDebugGlobals g_zavDebugGlobals;

// ---- Exported to the application ----
void zavDebugOutputString(const char* text);
void zavDebugPrint(int32_t x, int32_t y, const char* text, int32_t wrap);
int32_t zavDebugErrorShow(int32_t type, const char* text);
int32_t zavDebugAssertShow(int32_t type, const char* text);
zavBool zavDebugIsDebuggerPresent(void);
void zavDebugTraceLine(const char* text);
void zavDebugTraceFlush(void);
void zavDebugTraceClearFile(void);
int32_t zavDebugTraceChannelSwitch(void);
int32_t zavDebugGetInt(int32_t property);
zavResult zavDebugSetInt(int32_t property, int32_t value);
zavResult zavDebugRegister(int32_t id, zavCallback function, void* userData);
zavResult zavDebugUnRegister(int32_t id, zavCallback function);
int32_t zavDebugGetError(void);
const char* zavDebugGetErrorString(void);

// ---- The runtime's own ----
// The runtime's modal error message; returns the button index chosen.
int YtDebugErrorShow(const char* format, ...) __attribute__((format(printf, 1, 2)));
int YtDebugErrorShowV(const char* format, va_list args);
void YtDebugClearConfigCache(void);
int32_t YtDebugTraceChannelSwitch(void);

int zavDebugInit(void);
void zavDebugTerminate(void);
void zavDebugReadConfig(void);
// The configured auto-stop time in milliseconds, or -1 (the loader makes it absolute).
int64_t zavDebugGetAutoStopMs_internal(void);

// Offers an error text to the application's Debug callback 1. Returns 1 when
// a callback ran (its last result in *result), 0 when none did. Tests may
// replace it; null puts the callback registry back.
typedef int (*zavDebugErrorCallbackHook)(const char* text, int* result);
void zavDebugSetErrorCallbackHook_internal(zavDebugErrorCallbackHook hook);

// How zavDebugPrint reaches the surface: its pixels (null when it has none),
// its properties (0 width, 1 height, 2 pitch, 3 pixel type) and its colour
// conversion of an RRGGBB value. Tests may replace it; null puts the surface
// module back.
typedef struct zavDebugSurfaceAccess {
    void* (*pixels)(void);
    int32_t (*getInt)(int32_t property);
    uint32_t (*convertRGB)(uint32_t rgb);
} zavDebugSurfaceAccess;
void zavDebugSetSurfaceAccess_internal(const zavDebugSurfaceAccess* access);

// ---- Platform layer (src/platform/qnx/zavDebug_platform.cpp) ----
void zavDebugOutputString_platform(const char* text, size_t length);
// The call trace's writer: lines are buffered and written out when the buffer
// fills, at least every 100 ms (on the next trace line or pass of the OS
// loop), before any other output to standard error, and at exit.
void zavDebugTraceWrite_platform(const char* text, size_t length);
void zavDebugTraceFlush_platform(void);
void zavDebugTraceFlushIfDue_platform(void);
// From a crash handler: writes out what is gathered unless the faulting
// thread was itself inside the trace's writer.
void zavDebugTraceFlushAfterCrash_platform(void);
// Shows the dialog through the dialog service; returns the button index, 0 on any failure.
int32_t zavDebugDisplayError_platform(int32_t type, const char* text, void* handler);

ZAV_EXTERN_C_END

#endif
