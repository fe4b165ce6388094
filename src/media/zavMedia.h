// The media layer: the renderer calls compressed audio and video share.
#ifndef ZAV_MEDIA_H
#define ZAV_MEDIA_H

#include <stddef.h>

#include "core/zavTypes.h"
#include "services/media/zavMmr.h"

ZAV_EXTERN_C_BEGIN

// An audio or video play call is in progress (a stop callback delivered
// meanwhile cannot start another play).
extern uint8_t g_zavMediaBusy;

// The renderer URI of a track: an http(s) URL unchanged; otherwise "file://"
// and the absolute OS path (relative paths are joined to the working
// folder), every byte outside letters, digits, "-._~/" escaped as %XX.
// 0 ok, 1 when it does not fit.
zavResult zavMediaTrackUri(const char* path, char* out, size_t size);
// Attaches the track as the context's input, plays it at speed 1000. On any
// failure the input is detached again (nothing plays out of reach) and the
// renderer's error text goes to standard error with what. 0 ok, 1 failure.
zavResult zavMediaPlay(zavMmrContext* context, const char* path);
// Sets the output's "volume" to level, clamped to 0..100. 0 ok, 1 failure.
zavResult zavMediaSetVolume(zavMmrContext* context, int32_t output, int32_t level);
// Reads attribute of object of the context named "<pid>_<name>". 0 ok, 1 otherwise.
zavResult zavMediaGetString(const char* contextName, const char* object, const char* attribute, char* out,
                            size_t size);
// One line on standard error with the renderer's error text.
void zavMediaHandleErr(zavMmrContext* context, const char* text);

// Saves the calling thread's audio-stop mark and sets it: stop events are
// delivered at once until the matching restore, which puts back what a caller
// further out had (a nested play or stop does not clear its caller's mark).
typedef struct zavMediaStopMark {
    uint8_t audioStop, immediate, valid;
} zavMediaStopMark;
void zavMediaStopMarkSet(zavMediaStopMark* saved);
void zavMediaStopMarkRestore(const zavMediaStopMark* saved);

// The volume mapping of the renderer: v * 60 / 256 + 40, or 0 when v * 60 / 256 is 0.
int32_t zavMediaVolumeLevel(int32_t scaledVolume);

ZAV_EXTERN_C_END

#endif
