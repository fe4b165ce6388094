// The device's event service: one process-wide queue of platform events with
// a timed wait and push, the navigator's events and the answers given to it,
// the orientation sensor, and a scripted event source (ZAV_EVENT_SCRIPT).
#ifndef ZAV_SERVICES_EVENTS_H
#define ZAV_SERVICES_EVENTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Domains and codes the runtime relies on.
enum {
    ZAV_EVT_DOMAIN_SCREEN = 1,
    ZAV_EVT_DOMAIN_NAVIGATOR = 3,
    ZAV_EVT_DOMAIN_ORIENTATION = 4,
    ZAV_EVT_DOMAIN_RUNTIME_WAKE = 1026,
};
enum {
    ZAV_NAV_EXIT = 2,
    ZAV_NAV_WINDOW_STATE = 3,
    ZAV_NAV_ORIENTATION_CHECK = 7,
    ZAV_NAV_ORIENTATION = 8,
};
enum { ZAV_ORIENTATION_INFO = 1 };
enum { ZAV_NAV_WINDOW_FULLSCREEN = 0, ZAV_NAV_WINDOW_THUMBNAIL = 1, ZAV_NAV_WINDOW_INVISIBLE = 2 };

typedef struct zavEvtEvent {
    int32_t domain;
    int32_t code;
    int32_t value;  // window state or angle
    int32_t extra[4];  // window-system events: see zavWinEventData (services/window)
} zavEvtEvent;

// Service life cycle. Initialising (re)reads the script named by ZAV_EVENT_SCRIPT;
// script times count from this call. 0 ok.
int zavEvtInitialize(void);
void zavEvtShutdown(void);
int zavEvtNavRequestEvents(int flags);
int zavEvtOrientationRequestEvents(int flags);

// Waits up to timeoutMs (-1 no limit) for the next event. Returns 0 with *out set
// (the caller destroys it) or null after the time-out; -1 when the service is not running.
int zavEvtGetEvent(zavEvtEvent** out, int timeoutMs);
zavEvtEvent* zavEvtEventCreate(int32_t domain, int32_t code, int32_t value);
int zavEvtPushEvent(zavEvtEvent* event);  // 0 ok: the service owns the event
void zavEvtEventDestroy(zavEvtEvent* event);

int32_t zavEvtNavEventGetWindowState(const zavEvtEvent* event);
int32_t zavEvtNavEventGetOrientationAngle(const zavEvtEvent* event);
int32_t zavEvtOrientationEventGetAngle(const zavEvtEvent* event);
// Answers given to the navigator and the device angle.
int zavEvtNavOrientationCheckResponse(const zavEvtEvent* event, int allow);
int zavEvtNavSetOrientation(int32_t angle);
int zavEvtOrientationGet(int32_t* angle);
// What the navigator was last told: -1 when nothing yet.
int32_t zavEvtNavLastCheckAnswer(void);
int32_t zavEvtNavLastSetOrientation(void);

// ---- Accelerometer and virtual-keyboard services ----
// Whether the device has an accelerometer (the device profile).
int zavEvtAccelerometerIsSupported(void);
int zavEvtAccelerometerSetUpdateFrequency(int32_t hertz);
// The current forces in g. A device lying flat reads (0, 0, 1).
int zavEvtAccelerometerReadForces(double* x, double* y, double* z);
// Sets the forces the sensor reports until the next change (the window
// backends, the input map; script "accel" entries set them when due).
void zavEvtAccelerometerSetForces(double x, double y, double z);
int zavEvtVkbRequestEvents(int flags);

// ---- Scripted event source ----
// Script entries of this domain set the accelerometer's forces when due
// (extra[0..2]: x, y, z in millionths of g); they are not queued.
enum { ZAV_EVT_DOMAIN_SCRIPT_FORCES = 0x7A01 };

typedef struct zavEvtScriptEntry {
    int64_t timeMs;  // after the application's first yield, or after the service starts
    zavEvtEvent event;
    // 1 for a time written "start+N": counted from the service's start, so
    // that the event comes while the image is still loading.
    int32_t fromStart;
} zavEvtScriptEntry;

// Parses script text into at most max entries: those counted from the
// service's start first, each clock's entries sorted by time (stable).
// Returns the number of entries, or -1 with a message in error
// ("line N: ...") for the first malformed line.
int zavEvtScriptParse(const char* text, size_t length, zavEvtScriptEntry* out, int max, char* error,
                      size_t errorSize);
// Replaces the scripted entries (for tests and the window backends); times count from now.
int zavEvtScriptLoad(const char* text, size_t length);
// The script read by zavEvtInitialize counts its times from the application's
// first yield rather than from the service's start, so that its events find
// the application's callbacks registered however long loading took. The
// device reports every yield of the running application here; only the first
// one after a script was read does anything.
void zavEvtApplicationYielded(void);

#ifdef __cplusplus
}
#endif

#endif
