// The event service: a mutex-guarded queue with a condition variable, fed
// by pushes from any thread and by the scripted source, whose entries become
// due at their time after the service started.
#include "services/events/zavEvents.h"
#include "services/profile/zavProfile.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Service {
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<zavEvtEvent*> queue;
    std::vector<zavEvtScriptEntry> script;
    size_t scriptNext = 0;
    Clock::time_point start;
    // A script read from the environment waits for the application's first
    // yield before its clock starts (see zavEvtApplicationYielded).
    std::atomic<bool> clockHeld{false};
    bool running = false;
    int32_t lastCheckAnswer = -1;
    int32_t lastSetOrientation = -1;
    int32_t angle = 0;
};

// Never destroyed: a thread may still wait on it while the process exits.
Service& S() {
    static Service* s = new Service;
    return *s;
}

enum { kMaxEntries = 4096, kMaxLine = 256 };

int64_t sinceStart(const Service& s) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - s.start).count();
}

// Moves script entries that are due into the queue; the mutex is held.
void releaseDue(Service& s) {
    if (s.clockHeld.load()) return;
    int64_t now = sinceStart(s);
    while (s.scriptNext < s.script.size() && s.script[s.scriptNext].timeMs <= now) {
        zavEvtEvent* e = (zavEvtEvent*)calloc(1, sizeof(zavEvtEvent));
        if (!e) return;
        *e = s.script[s.scriptNext].event;
        s.queue.push_back(e);
        s.scriptNext++;
    }
}

// ---- script parsing ----

struct Cursor {
    const char* p;
    const char* end;
};

void skipBlanks(Cursor& c) {
    while (c.p < c.end && (*c.p == ' ' || *c.p == '\t')) c.p++;
}

// A token: letters, digits, '-' and '_'.
bool word(Cursor& c, char* out, size_t size) {
    skipBlanks(c);
    size_t n = 0;
    while (c.p < c.end && *c.p != ' ' && *c.p != '\t') {
        if (n + 1 >= size) return false;
        char ch = *c.p++;
        out[n++] = (ch >= 'A' && ch <= 'Z') ? (char)(ch - 'A' + 'a') : ch;
    }
    out[n] = 0;
    return n > 0;
}

bool number(const char* text, int64_t limit, int64_t* out) {
    if (!*text) return false;
    int64_t v = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > limit) return false;
    }
    *out = v;
    return true;
}

bool angleOk(int64_t a) { return a == 0 || a == 90 || a == 180 || a == 270; }

}  // namespace

extern "C" {

int zavEvtScriptParse(const char* text, size_t length, zavEvtScriptEntry* out, int max, char* error,
                      size_t errorSize) {
    if (error && errorSize) error[0] = 0;
    auto fail = [&](int line, const char* why) {
        if (error && errorSize) snprintf(error, errorSize, "line %d: %s", line, why);
        return -1;
    };
    if (!text) length = 0;
    if (max < 0) max = 0;
    int count = 0;
    int line = 0;
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        line++;
        const char* eol = (const char*)memchr(p, '\n', (size_t)(end - p));
        const char* lineEnd = eol ? eol : end;
        Cursor c{p, lineEnd};
        p = eol ? eol + 1 : end;
        if (c.end > c.p && c.end[-1] == '\r') c.end--;
        const char* hash = (const char*)memchr(c.p, '#', (size_t)(c.end - c.p));
        if (hash) c.end = hash;
        if (c.end - c.p > kMaxLine) return fail(line, "line too long");
        skipBlanks(c);
        if (c.p == c.end) continue;
        char timeText[16], command[24], arg[24], rest[8];
        int64_t time = 0, value = 0;
        if (!word(c, timeText, sizeof(timeText)) || !number(timeText, 24LL * 3600 * 1000, &time))
            return fail(line, "expected a time in milliseconds");
        if (!word(c, command, sizeof(command))) return fail(line, "expected a command");
        bool hasArg = word(c, arg, sizeof(arg));
        if (word(c, rest, sizeof(rest))) return fail(line, "unexpected text after the command");
        zavEvtEvent e;
        memset(&e, 0, sizeof(e));
        if (strcmp(command, "exit") == 0) {
            if (hasArg) return fail(line, "exit takes no argument");
            e.domain = ZAV_EVT_DOMAIN_NAVIGATOR;
            e.code = ZAV_NAV_EXIT;
        } else if (strcmp(command, "window") == 0) {
            if (!hasArg) return fail(line, "window needs fullscreen, thumbnail or invisible");
            e.domain = ZAV_EVT_DOMAIN_NAVIGATOR;
            e.code = ZAV_NAV_WINDOW_STATE;
            if (strcmp(arg, "fullscreen") == 0)
                e.value = ZAV_NAV_WINDOW_FULLSCREEN;
            else if (strcmp(arg, "thumbnail") == 0)
                e.value = ZAV_NAV_WINDOW_THUMBNAIL;
            else if (strcmp(arg, "invisible") == 0)
                e.value = ZAV_NAV_WINDOW_INVISIBLE;
            else
                return fail(line, "window needs fullscreen, thumbnail or invisible");
        } else if (strcmp(command, "orientation") == 0 || strcmp(command, "orientation-check") == 0 ||
                   strcmp(command, "sensor") == 0) {
            if (!hasArg || !number(arg, 1000, &value) || !angleOk(value))
                return fail(line, "angle must be 0, 90, 180 or 270");
            e.value = (int32_t)value;
            if (strcmp(command, "sensor") == 0) {
                e.domain = ZAV_EVT_DOMAIN_ORIENTATION;
                e.code = ZAV_ORIENTATION_INFO;
            } else {
                e.domain = ZAV_EVT_DOMAIN_NAVIGATOR;
                e.code = command[11] == '-' ? ZAV_NAV_ORIENTATION_CHECK : ZAV_NAV_ORIENTATION;
            }
        } else {
            return fail(line, "unknown command");
        }
        // "orientation" is the navigator's pair: the check, then the change.
        int needed = (e.code == ZAV_NAV_ORIENTATION && e.domain == ZAV_EVT_DOMAIN_NAVIGATOR) ? 2 : 1;
        if (count + needed > max || count + needed > kMaxEntries) return fail(line, "too many events");
        if (needed == 2) {
            out[count].timeMs = time;
            out[count].event = e;
            out[count].event.code = ZAV_NAV_ORIENTATION_CHECK;
            count++;
        }
        out[count].timeMs = time;
        out[count].event = e;
        count++;
    }
    std::stable_sort(out, out + count,
                     [](const zavEvtScriptEntry& a, const zavEvtScriptEntry& b) { return a.timeMs < b.timeMs; });
    return count;
}

}  // extern "C"

namespace {

int loadScript(const char* text, size_t length, bool holdClock) {
    std::vector<zavEvtScriptEntry> entries(kMaxEntries);
    char error[96];
    int n = zavEvtScriptParse(text, length, entries.data(), kMaxEntries, error, sizeof(error));
    if (n < 0) {
        fprintf(stderr, "event script: %s\n", error);
        return -1;
    }
    entries.resize((size_t)n);
    Service& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.script = std::move(entries);
    s.scriptNext = 0;
    s.start = Clock::now();
    s.clockHeld = holdClock && !s.script.empty();
    s.cond.notify_all();
    return 0;
}

}  // namespace

extern "C" {

int zavEvtScriptLoad(const char* text, size_t length) { return loadScript(text, length, false); }

static void loadScriptFromEnvironment() {
    // The environment first, then the device profile's setting.
    const char* path = getenv("ZAV_EVENT_SCRIPT");
    if (!path || !*path) path = zavProfileGet()->eventScript;
    if (!path || !*path) return;
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "event script: cannot open %s\n", path);
        return;
    }
    std::vector<char> text;
    char buffer[4096];
    size_t n;
    // Scripts are small; anything beyond 1 MiB is not a script.
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0 && text.size() < (1u << 20))
        text.insert(text.end(), buffer, buffer + n);
    fclose(f);
    if (text.size() >= (1u << 20)) {
        fprintf(stderr, "event script: %s is too large\n", path);
        return;
    }
    loadScript(text.data(), text.size(), true);
}

int zavEvtInitialize(void) {
    Service& s = S();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (zavEvtEvent* e : s.queue) free(e);
        s.queue.clear();
        s.script.clear();
        s.scriptNext = 0;
        s.start = Clock::now();
        s.clockHeld = false;
        s.running = true;
        s.lastCheckAnswer = -1;
        s.lastSetOrientation = -1;
    }
    loadScriptFromEnvironment();
    return 0;
}

void zavEvtShutdown(void) {
    Service& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (zavEvtEvent* e : s.queue) free(e);
    s.queue.clear();
    s.script.clear();
    s.scriptNext = 0;
    s.clockHeld = false;
    s.running = false;
    s.cond.notify_all();
}

void zavEvtApplicationYielded(void) {
    Service& s = S();
    if (!s.clockHeld.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.clockHeld.load()) return;
    s.start = Clock::now();
    s.clockHeld = false;
    s.cond.notify_all();
}

int zavEvtNavRequestEvents(int flags) { return flags == 0 && S().running ? 0 : -1; }
int zavEvtOrientationRequestEvents(int) { return S().running ? 0 : -1; }

int zavEvtGetEvent(zavEvtEvent** out, int timeoutMs) {
    if (!out) return -1;
    *out = nullptr;
    Service& s = S();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.running) return -1;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        releaseDue(s);
        if (!s.queue.empty()) {
            *out = s.queue.front();
            s.queue.pop_front();
            return 0;
        }
        if (!s.running) return -1;
        if (timeoutMs >= 0 && Clock::now() >= deadline) return 0;
        bool scripted = s.scriptNext < s.script.size() && !s.clockHeld.load();
        if (timeoutMs < 0 && !scripted) {
            s.cond.wait(lock);
            continue;
        }
        Clock::time_point wake = deadline;
        if (scripted) {
            Clock::time_point due = s.start + std::chrono::milliseconds(s.script[s.scriptNext].timeMs);
            if (timeoutMs < 0 || due < wake) wake = due;
        }
        s.cond.wait_until(lock, wake);
    }
}

zavEvtEvent* zavEvtEventCreate(int32_t domain, int32_t code, int32_t value) {
    zavEvtEvent* e = (zavEvtEvent*)calloc(1, sizeof(zavEvtEvent));
    if (!e) return nullptr;
    e->domain = domain;
    e->code = code;
    e->value = value;
    return e;
}

int zavEvtPushEvent(zavEvtEvent* event) {
    if (!event) return -1;
    Service& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.running) return -1;
    s.queue.push_back(event);
    s.cond.notify_all();
    return 0;
}

void zavEvtEventDestroy(zavEvtEvent* event) { free(event); }

int32_t zavEvtNavEventGetWindowState(const zavEvtEvent* e) { return e ? e->value : -1; }
int32_t zavEvtNavEventGetOrientationAngle(const zavEvtEvent* e) { return e ? e->value : 0; }
int32_t zavEvtOrientationEventGetAngle(const zavEvtEvent* e) { return e ? e->value : 0; }

int zavEvtNavOrientationCheckResponse(const zavEvtEvent* e, int allow) {
    if (!e) return -1;
    std::lock_guard<std::mutex> lock(S().mutex);
    S().lastCheckAnswer = allow ? 1 : 0;
    return 0;
}

int zavEvtNavSetOrientation(int32_t angle) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().lastSetOrientation = angle;
    S().angle = angle;
    return 0;
}

int zavEvtOrientationGet(int32_t* angle) {
    if (!angle) return -1;
    std::lock_guard<std::mutex> lock(S().mutex);
    *angle = S().angle;
    return 0;
}

int32_t zavEvtNavLastCheckAnswer(void) {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().lastCheckAnswer;
}

int32_t zavEvtNavLastSetOrientation(void) {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().lastSetOrientation;
}

}  // extern "C"
