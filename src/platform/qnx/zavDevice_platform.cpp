// The device's platform side: the OS thread's event loop over the event
// service, the wake-up for run-on-OS requests, the OS version check, what the
// device reads from its OS, and the Vibra module (no vibration motor here).
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#if defined(__linux__)
#include <netpacket/packet.h>
#endif

#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "debug/zavDebug.h"
#include "device/zavDevice.h"
#include "debug/zavDebug.h"
#include "device/zavDevice_platform.h"
#include "device/zavThread.h"
#include "device/zavTimer.h"
#include "input/zavAccelerometer.h"
#include "input/zavInputMap.h"
#include "input/zavKeyboard.h"
#include "input/zavPointer.h"
#include "services/events/zavEvents.h"
#include "services/profile/zavProfile.h"
#include "services/window/zavWindow.h"
#include "surface/zavSurface.h"
#include "surface/zavSurface_platform.h"
#include "stdlib/YtStdlib.h"

namespace {

std::atomic<bool> g_shuttingDown{false};
// SIGINT and SIGTERM (Ctrl-C in a terminal, a launcher or a service manager
// ending the run) are the navigator's exit request: the application is asked
// to quit and gets its exit callback. The handler only sets a flag, which the
// OS loop reads on every pass (at least every 30 ms).
volatile sig_atomic_t g_exitSignal = 0;
void onExitSignal(int sig) { g_exitSignal = sig; }
// The device module clears its record when it starts (and between one
// application and the next): a quit asked for before then would be lost and
// the application would run as if nobody had asked. It is held here and
// passed on by the OS loop once the module is up.
std::atomic<bool> g_deviceUp{false};
std::atomic<bool> g_quitHeld{false};

void requestQuit() {
    if (g_deviceUp.load())
        zavDeviceRequestQuit();
    else
        g_quitHeld = true;
}
bool g_allowRotation = true;
zavWinContext* g_screenContext = nullptr;

struct zavVibraGlobals {
    int32_t enabled;
    int32_t level;
};
zavVibraGlobals g_zavVibraGlobals;

bool fitsLock(int32_t angle) {
    return zavSurfaceAngleFitsCurrentLock_internal(angle) != 0;
}

int32_t currentAngle() { return zavSurfaceGetAngle_internal(); }

void rotateOrReassert(int32_t angle, bool allowed) {
    if (allowed) {
        zavSurfaceRotateToAngle(angle);
    } else {
        zavEvtNavSetOrientation(currentAngle());
    }
}

// Mouse buttons beyond the first (right, middle) as pointer buttons 1 and 2,
// and each wheel step as a press and release of button 3 (away from the
// user) or 4 (towards).
void extraButtons(const zavEvtEvent* e, int buttons, int x, int y) {
    const int bits[2] = {ZAV_WIN_RIGHT_BUTTON, ZAV_WIN_MIDDLE_BUTTON};
    for (int i = 0; i < 2; i++) {
        bool down = (buttons & bits[i]) != 0;
        if (down != (zavPointerIsButtonDown_internal(1 + i) != 0)) zavPointerSetButtonState(1 + i, down ? 1 : 0, x, y);
    }
    int wheel = 0;
    if (zavWinEventGetPropertyIv(e, ZAV_WIN_PROP_MOUSE_WHEEL, &wheel) != 0 || wheel == 0) return;
    int button = wheel < 0 ? 3 : 4;
    for (int step = 0; step < (wheel < 0 ? -wheel : wheel) && step < 16; step++) {
        zavPointerSetButtonState(button, 1, x, y);
        zavPointerSetButtonState(button, 0, x, y);
    }
}

// Window-system events (domain 1). Unreadable properties make the event
// count for nothing. Touches, the latency-bound input, are read straight
// from the record (zavWinEventData says where their type, id and position
// sit, as the properties return them) rather than through three property
// calls on the way to their callback.
void handleScreen(const zavEvtEvent* e) {
    const int type = e->code;
    if (type == ZAV_WIN_EVENT_TOUCH || type == ZAV_WIN_EVENT_MOVE || type == ZAV_WIN_EVENT_RELEASE) {
        if (type == ZAV_WIN_EVENT_MOVE)
            zavPointerSetPos(e->extra[0], e->extra[1], e->value);
        else
            zavPointerSetTouchState(e->value, type == ZAV_WIN_EVENT_TOUCH ? 1 : 0, e->extra[0], e->extra[1]);
        return;
    }
    if (type == 0) return;
    int v[2] = {0, 0};
    switch (type) {
        case ZAV_WIN_EVENT_PROPERTY:
            // The name says which property changed; its value is of no use
            // here and its size is not known, so it is not read.
            zavWinEventGetPropertyIv(e, ZAV_WIN_PROP_NAME, v);
            break;
        case ZAV_WIN_EVENT_CLOSE: {
            void* window = nullptr;
            if (zavWinEventGetPropertyPv(e, ZAV_WIN_PROP_WINDOW, &window) == 0 && window &&
                window == zavSurfaceGetWindow_platform())
                requestQuit();
            break;
        }
        case ZAV_WIN_EVENT_POINTER: {
            int buttons = 0;
            if (zavWinEventGetPropertyIv(e, ZAV_WIN_PROP_BUTTONS, &buttons) != 0 ||
                zavWinEventGetPropertyIv(e, ZAV_WIN_PROP_POSITION, v) != 0)
                break;
            bool down = zavPointerIsButtonDown_internal(0) != 0;
            if (buttons && !down)
                zavPointerSetButtonState(0, 1, v[0], v[1]);
            else if (!buttons && down)
                zavPointerSetButtonState(0, 0, v[0], v[1]);
            else
                zavPointerSetPos(v[0], v[1], -1);
            extraButtons(e, buttons, v[0], v[1]);
            break;
        }
        case ZAV_WIN_EVENT_KEYBOARD: {
            int flags = 0, sym = 0;
            if (zavWinEventGetPropertyIv(e, ZAV_WIN_PROP_KEY_FLAGS, &flags) != 0 ||
                zavWinEventGetPropertyIv(e, ZAV_WIN_PROP_KEY_SYM, &sym) != 0)
                break;
            // Keys bound by the input map become touches or tilt instead.
            if (zavInputMapKey(sym, (flags & 1) ? 1 : 0, zavTimerGetMs_internal())) break;
            zavKeyboardSetKeyStateNative(sym, (flags & 1) ? 1 : 0);
            // A character is typed on release. A symbol beyond 16 bits is no
            // character the keyboard can hold: its low bits would type another.
            if (!(flags & 1) && (uint32_t)sym <= 0xFFFF) zavKeyboardAddChar((uint16_t)sym);
            break;
        }
        case ZAV_WIN_EVENT_IDLE: zavWinEventGetPropertyIv(e, ZAV_WIN_PROP_IDLE_STATE, v); break;
        default: break;
    }
}

void handleNavigator(zavEvtEvent* e) {
    switch (e->code) {
        case ZAV_NAV_EXIT: requestQuit(); break;
        case ZAV_NAV_WINDOW_STATE:
            switch (zavEvtNavEventGetWindowState(e)) {
                case ZAV_NAV_WINDOW_FULLSCREEN: zavDeviceSignalResume(1); break;
                case ZAV_NAV_WINDOW_THUMBNAIL:
                case ZAV_NAV_WINDOW_INVISIBLE: zavDeviceSignalSuspend(1); break;
                default: break;
            }
            break;
        case ZAV_NAV_ORIENTATION_CHECK:
            g_allowRotation = fitsLock(zavEvtNavEventGetOrientationAngle(e));
            zavEvtNavOrientationCheckResponse(e, g_allowRotation ? 1 : 0);
            break;
        case ZAV_NAV_ORIENTATION: rotateOrReassert(zavEvtNavEventGetOrientationAngle(e), g_allowRotation); break;
        default: break;
    }
}

void handleEvent(zavEvtEvent* e) {
    switch (e->domain) {
        case ZAV_EVT_DOMAIN_NAVIGATOR: handleNavigator(e); break;
        case ZAV_EVT_DOMAIN_ORIENTATION:
            if (e->code == ZAV_ORIENTATION_INFO) {
                int32_t angle = zavEvtOrientationEventGetAngle(e);
                rotateOrReassert(angle, fitsLock(angle));
            }
            break;
        case ZAV_EVT_DOMAIN_SCREEN: handleScreen(e); break;
        case ZAV_EVT_DOMAIN_RUNTIME_WAKE: zavThreadRunOnOSTick(); break;
        default: break;
    }
}

}  // namespace

ZAV_EXTERN_C_BEGIN

// ---- OS thread ----

int zavDeviceInitOSThread(void) {
    // Cleared here rather than when the loop starts: the application may finish
    // (and ask for shutdown) before the main thread has entered the loop.
    g_shuttingDown = false;
    if (!g_screenContext && zavWinCreateContext(&g_screenContext, 0) != 0) return 1;
    if (zavWinRequestEvents(g_screenContext) != 0) return 1;
    struct sigaction exitRequest;
    memset(&exitRequest, 0, sizeof exitRequest);
    exitRequest.sa_handler = onExitSignal;
    exitRequest.sa_flags = SA_RESTART;
    sigemptyset(&exitRequest.sa_mask);
    sigaction(SIGINT, &exitRequest, nullptr);
    sigaction(SIGTERM, &exitRequest, nullptr);
    if (zavEvtInitialize() != 0) return 1;
    if (zavEvtNavRequestEvents(0) != 0) return 1;
    zavInputMapLoad_platform();
    return 0;
}

zavWinContext* zavDeviceGetScreenContext_platform(void) { return g_screenContext; }

void zavDeviceRunOSThread(void) {
    while (!g_shuttingDown) {
        zavAccelerometerTick();
        zavInputMapTick(zavInputMapDragging() ? zavTimerGetMs_internal() : 0);
        zavSurfaceOSTick_platform();
        zavDebugTraceFlushIfDue_platform();
        if (g_exitSignal) {
            g_exitSignal = 0;
            requestQuit();
        }
        if (g_quitHeld.load() && g_deviceUp.load()) {
            g_quitHeld = false;
            zavDeviceRequestQuit();
        }
        zavEvtEvent* e = nullptr;
        if (zavEvtGetEvent(&e, 30) != 0) {
            // Without its event queue the device cannot go on: the
            // application is asked to quit, and requests to run on this
            // thread are still served (their callers would otherwise wait
            // for ever) until the application has ended.
            zavDeviceRequestQuit();
            while (!g_shuttingDown) {
                zavThreadRunOnOSTick();
                struct timespec pause = {0, 5 * 1000 * 1000};
                nanosleep(&pause, nullptr);
            }
            break;
        }
        if (!e) continue;
        handleEvent(e);
        // The queue handed the event over: it is freed here, once.
        zavEvtEventDestroy(e);
    }
}

void zavDeviceShutdown(void) {
    g_shuttingDown = true;
    // Wakes the OS thread out of its event wait, so the process ends now
    // rather than when the wait times out.
    zavEvtEvent* e = zavEvtEventCreate(ZAV_EVT_DOMAIN_RUNTIME_WAKE, 0, 0);
    if (e && zavEvtPushEvent(e) != 0) zavEvtEventDestroy(e);
}

void zavDeviceApplicationYielded_platform(void) { zavEvtApplicationYielded(); }
int zavDeviceStartup(void) { return 0; }

void zavThreadRunOnOSSignal_platform(void) {
    zavEvtEvent* e = zavEvtEventCreate(ZAV_EVT_DOMAIN_RUNTIME_WAKE, 0, 0);
    if (e && zavEvtPushEvent(e) != 0) zavEvtEventDestroy(e);
}

zavBool zavDeviceIsOSVersionTooOld_internal(const char* text) {
    if (!text || !*text) return 0;
    int v[3];
    if (YtSscanf(text, "%d.%d.%d", &v[0], &v[1], &v[2]) != 3) return 0;
    const int minimum[3] = {1, 0, 7};
    for (int i = 0; i < 3; i++)
        if (v[i] != minimum[i]) return v[i] < minimum[i] ? 1 : 0;
    return 0;
}

void zavDeviceCheckVersion(void) {
    const char* text = zavDeviceGetString(13);
    if (zavDeviceIsOSVersionTooOld_internal(text))
        YtDebugErrorShow("OS version is too old (%s).  Quorvanta supports only 1.0.7 and above.", text);
}

void zavDeviceExitLoader(int32_t status) { exit(status); }

// ---- Device platform part ----

int zavDeviceInit_platform(void) {
    g_deviceUp = true;
    return 0;
}
void zavDeviceTerminate_platform(void) { g_deviceUp = false; }
void zavDeviceSuspend_platform(void) {}
void zavDeviceResume_platform(void) {}

int64_t zavDeviceGetMemoryKB_platform(int total) {
    // Read with read(2) and parsed here rather than through the C library's
    // streams and scanf, whose code would run for the first time for this
    // one file at start-up (milliseconds under emulation).
    int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[8192];
    size_t used = 0;
    while (used < sizeof text - 1) {
        ssize_t n = read(fd, text + used, sizeof text - 1 - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        used += (size_t)n;
    }
    close(fd);
    text[used] = 0;
    const char* key = total ? "MemTotal:" : "MemAvailable:";
    const size_t keyLen = strlen(key);
    for (const char* line = text; *line;) {
        if (strncmp(line, key, keyLen) == 0) {
            // The value in kB: blanks, an optional sign, digits.
            const char* p = line + keyLen;
            while (*p == ' ' || *p == '\t') p++;
            bool negative = *p == '-';
            if (*p == '-' || *p == '+') p++;
            if (*p < '0' || *p > '9') return -1;
            int64_t value = 0;
            for (; *p >= '0' && *p <= '9'; p++)  // too many digits saturate, as scanf does
                value = value > (INT64_MAX - 9) / 10 ? INT64_MAX : value * 10 + (*p - '0');
            return negative ? -1 : value;
        }
        const char* next = strchr(line, '\n');
        if (!next) break;
        line = next + 1;
    }
    return -1;
}

int zavDeviceReadOSVersion_platform(char* out, int size) {
    if (!out || size <= 0) return 1;
    out[0] = 0;
    // Through the device root of the profile (never the host's own /etc).
    char text[256];
    int32_t n = zavProfileReadDeviceFile("/etc/os.version", text, sizeof(text));
    if (n <= 0) return 1;
    while (n > 0 && text[n - 1] == '\n') text[--n] = 0;
    if (n == 0) return 1;
    strlcpy(out, text, (size_t)size);
    return 0;
}

void zavDeviceGetLocale_platform(char* language, int languageSize, char* country, int countrySize) {
    const char* locale = getenv("LC_ALL");
    if (!locale || !*locale) locale = getenv("LC_MESSAGES");
    if (!locale || !*locale) locale = getenv("LANG");
    if (!locale || !*locale || strcmp(locale, "C") == 0 || strcmp(locale, "POSIX") == 0) locale = "en_US";
    int i = 0;
    while (locale[i] && locale[i] != '_' && locale[i] != '.' && locale[i] != '@' && i < languageSize - 1) {
        language[i] = locale[i];
        i++;
    }
    language[i] = 0;
    int j = 0;
    if (locale[i] == '_') {
        const char* c = locale + i + 1;
        while (c[j] && c[j] != '.' && c[j] != '@' && j < countrySize - 1) {
            country[j] = c[j];
            j++;
        }
    }
    country[j] = 0;
}

int zavDeviceGetHardwareAddress_platform(uint8_t* out, int size) {
#if defined(__linux__)
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    int found = 0;
    for (struct ifaddrs* a = list; a && !found; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        const struct sockaddr_ll* ll = (const struct sockaddr_ll*)a->ifa_addr;
        int n = ll->sll_halen;
        if (n > 8) n = 8;
        bool nonZero = false;
        for (int i = 0; i < n; i++) nonZero |= ll->sll_addr[i] != 0;
        if (!nonZero || n > size) continue;
        memcpy(out, ll->sll_addr, (size_t)n);
        found = n;
    }
    freeifaddrs(list);
    return found;
#else
    (void)out;
    (void)size;
    return 0;
#endif
}

void zavDeviceGetTimezoneName_platform(char* out, int size) {
    tzset();
    time_t now = time(nullptr);
    struct tm local;
    int dst = localtime_r(&now, &local) ? local.tm_isdst > 0 : 0;
    const char* name = tzname[dst ? 1 : 0];
    snprintf(out, (size_t)size, "%s", name ? name : "");
}

// ---- Vibra ----

int zavVibraInit(void) {
    zavInitGlobals(ZAV_GLOBALS_VIBRA, &g_zavVibraGlobals, sizeof(g_zavVibraGlobals));
    g_zavVibraGlobals.enabled = 1;
    return 0;
}

void zavVibraTerminate(void) { zavFreeGlobals(ZAV_GLOBALS_VIBRA, &g_zavVibraGlobals, sizeof(g_zavVibraGlobals)); }

zavResult zavVibraVibrate(uint8_t amplitude, uint32_t durationMs) {
    (void)amplitude;
    (void)durationMs;
    zavErrorSet_internal(ZAV_ID_VIBRA, 5, 1);
    return ZAV_FAIL;
}

void zavVibraStop(void) {
    if (!zavDeviceIsInitialised(ZAV_MODULE_VIBRA)) zavErrorSet_internal(ZAV_ID_VIBRA, 5, 1);
}

int32_t zavVibraGetInt(int32_t property) {
    switch (property) {
        case ZAV_VIBRA_AVAILABLE:
        case ZAV_VIBRA_ENABLED: return 0;
        case ZAV_VIBRA_LEVEL: return g_zavVibraGlobals.level;
        default: zavErrorSet_internal(ZAV_ID_VIBRA, 1, 1); return -1;
    }
}

zavResult zavVibraSetInt(int32_t property, int32_t value) {
    switch (property) {
        case ZAV_VIBRA_ENABLED: zavErrorSet_internal(ZAV_ID_VIBRA, 5, 1); break;
        case ZAV_VIBRA_LEVEL:
            g_zavVibraGlobals.level = value;
            zavErrorSet_internal(ZAV_ID_VIBRA, 5, 1);
            break;
        default: zavErrorSet_internal(ZAV_ID_VIBRA, 1, 1); break;
    }
    return ZAV_FAIL;
}

int32_t zavVibraGetError(void) { return zavErrorGet(ZAV_ID_VIBRA); }
const char* zavVibraGetErrorString(void) { return ""; }

ZAV_EXTERN_C_END
