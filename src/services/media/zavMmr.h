// The media-renderer service: the device's player of compressed audio and
// video. A connection holds contexts; a context has outputs (an "audio"
// output, a "video" output drawn under the application window) and one input
// (a file path, a "file://" URI or an http(s) URL), plays it, pauses it
// (speed 0), resumes it (speed 1000), stops it, and publishes its state and
// position. Behind it one backend runs, chosen by ZAV_MEDIA_BACKEND:
// "gstreamer" (the default; GStreamer's playbin, loaded at run time) or
// "null" (no renderer: connecting fails, as one line on standard error says).
// Decoded audio goes to the PCM service's preferred playback stream, so it is
// heard (alsa), captured (wav) or dropped (null) as the sound module's is;
// decoded video goes to the window service's video layer.
#ifndef ZAV_SERVICES_MMR_H
#define ZAV_SERVICES_MMR_H

#include <stddef.h>

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

typedef struct zavMmrConnection zavMmrConnection;
typedef struct zavMmrContext zavMmrContext;

// Null when there is no renderer (the reason is on standard error, once).
zavMmrConnection* zavMmrConnect(const char* name);
void zavMmrDisconnect(zavMmrConnection* connection);
// Contexts are named; a second context of the same name is refused.
zavMmrContext* zavMmrContextCreate(zavMmrConnection* connection, const char* name, uint32_t flags, int32_t mode);
int32_t zavMmrContextDestroy(zavMmrContext* context);
// Output types "audio" and "video"; the id, or -1.
int32_t zavMmrOutputAttach(zavMmrContext* context, const char* url, const char* type);
// Output parameters: "volume" (0..100, audio), "video_dest_x", "video_dest_y",
// "video_dest_w", "video_dest_h" (video, window-buffer pixels). 0 or -1.
int32_t zavMmrOutputParameter(zavMmrContext* context, int32_t output, const char* key, const char* value);
// The input: an absolute file path, a "file://" URI or an http(s) URL. 0 or -1.
int32_t zavMmrInputAttach(zavMmrContext* context, const char* url, const char* type);
int32_t zavMmrInputDetach(zavMmrContext* context);
int32_t zavMmrPlay(zavMmrContext* context);
int32_t zavMmrStop(zavMmrContext* context);
// 0 pauses, 1000 plays at normal speed; other speeds are refused.
int32_t zavMmrSpeedSet(zavMmrContext* context, int32_t speed);
// The text of the context's last failure ("" for none).
const char* zavMmrErrorInfo(zavMmrContext* context);

// The published status of a context by name: object "state", attribute
// "state" ("idle" without input, "playing" while playing or paused,
// "stopped" after the end, "error" after a renderer failure); object
// "position", attribute "position" (milliseconds). 0 ok, -1 otherwise.
int32_t zavMmrStatusGet(const char* context, const char* object, const char* attribute, char* out, size_t size);

// The backend chosen ("null" or "gstreamer").
const char* zavMmrBackendName(void);
// Reads ZAV_MEDIA_BACKEND again (tests).
void zavMmrReset(void);

ZAV_EXTERN_C_END

#endif
