// The event service's sources: what feeds its queue besides pushes from the
// runtime and the window backends. One table, the silent source first; the
// source is named by ZAV_EVENT_SOURCE, and a script named by
// ZAV_EVENT_SCRIPT (or the device profile) asks for the script source.
#ifndef ZAV_SERVICES_EVENTS_SOURCE_H
#define ZAV_SERVICES_EVENTS_SOURCE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zavEvtSourceOps {
    // Called at every start of the service, after its queue was cleared. 0 ok.
    int (*start)(void);
} zavEvtSourceOps;

// "none": nothing beyond what the runtime and the window push.
int zavEvtNoneSourceAvailable(const char** why);
const zavEvtSourceOps* zavEvtNoneSource(void);
// "script": the timed events of the file ZAV_EVENT_SCRIPT (or the profile) names.
int zavEvtScriptSourceAvailable(const char** why);
const zavEvtSourceOps* zavEvtScriptSource(void);
// Where the script source reads its file, and the setting that named it
// (null when none is named).
const char* zavEvtScriptSourcePath(const char** setting);

// For the sources: replaces the scripted entries; the times count from the
// application's first yield (see zavEvtApplicationYielded). 0 ok.
int zavEvtScriptLoadHeld_internal(const char* text, size_t length);

#ifdef __cplusplus
}
#endif

#endif
