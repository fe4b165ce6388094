// The event service: a mutex-guarded queue with a condition variable, fed
// by pushes from any thread and by the scripted source, whose entries become
// due at their time after the service started.
#include "services/events/zavEvents.h"
#include "services/common/zavBackend.h"
#include "services/events/zavEventsSource.h"
#include "services/profile/zavProfile.h"
#include "services/window/zavWindow.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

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
    // Owns its events, which are freed with free(), until zavEvtGetEvent hands one to its caller.
    std::deque<zavEvtEvent*> queue;
    // The entries counted from the service's start come first (startCount of
    // them), then those counted from the application's first yield.
    std::vector<zavEvtScriptEntry> script;
    // Two cursors run over the one vector: startNext up to startCount, and scriptNext from
    // startCount to the end. Entries behind a cursor have been released already.
    size_t startCount = 0, startNext = 0;
    size_t scriptNext = 0;
    Clock::time_point loaded;  // when the script was read
    Clock::time_point start;   // when its application clock started
    // A script read from the environment waits for the application's first
    // yield before its clock starts (see zavEvtApplicationYielded).
    std::atomic<bool> clockHeld{false};
    bool running = false;
    int32_t lastCheckAnswer = -1;
    int32_t lastSetOrientation = -1;
    int32_t angle = 0;
    // The accelerometer's forces in g; a device lying flat.
    double forces[3] = {0, 0, 1};
    int32_t accelFrequency = 0;
    // Forces changed by the script since the last wait returned.
    bool forcesChanged = false;
};

// Never destroyed: a thread may still wait on it while the process exits.
Service& S() {
    static Service* s = new Service;
    return *s;
}

enum { kMaxEntries = 4096, kMaxLine = 256 };

// Moves the entries of one clock that are due at nowAt into the queue; the mutex is held.
void releaseFrom(Service& s, size_t& next, size_t end, Clock::time_point origin, Clock::time_point nowAt) {
    // Rounds down to whole milliseconds, so an entry for 250 is released only once 250 ms have
    // fully passed.
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(nowAt - origin).count();
    // Stops at the first entry not yet due, which is right only because zavEvtScriptParse sorts
    // each clock's entries by time.
    while (next < end && s.script[next].timeMs <= now) {
        const zavEvtEvent& due = s.script[next].event;
        // Forces never reach the queue, so the application sees no event of this domain. They are
        // applied here, from millionths to g: -250000 becomes -0.25.
        if (due.domain == ZAV_EVT_DOMAIN_SCRIPT_FORCES) {
            for (int i = 0; i < 3; i++) s.forces[i] = due.extra[i] / 1e6;
            s.forcesChanged = true;
            next++;
            continue;
        }
        zavEvtEvent* e = (zavEvtEvent*)calloc(1, sizeof(zavEvtEvent));
        // The cursor has not moved, so the entry is kept and tried again on the next pass.
        if (!e) return;
        *e = due;
        s.queue.push_back(e);
        next++;
    }
}

// The clock is read only when an entry is waiting: most passes of the OS
// loop have none, and under emulation every read is a system call.
void releaseDue(Service& s) {
    const bool fromStart = s.startNext < s.startCount;
    const bool fromApplication = !s.clockHeld.load() && s.scriptNext < s.script.size();
    if (!fromStart && !fromApplication) return;
    const Clock::time_point now = Clock::now();
    // Both ranges use the same reading of the clock, and entries counted from the service's start
    // enter the queue ahead of the application's when one pass finds both due.
    if (fromStart) releaseFrom(s, s.startNext, s.startCount, s.loaded, now);
    if (fromApplication) releaseFrom(s, s.scriptNext, s.script.size(), s.start, now);
}

// When the next scripted entry is due; false when none is waiting.
bool nextDue(const Service& s, Clock::time_point* due) {
    // Each range is sorted, so its first unreleased entry is its earliest and only two times need
    // comparing. With the application clock started 300 ms after loading, its entry at 100 falls
    // at 400 ms and comes before start+500.
    bool any = false;
    if (s.startNext < s.startCount) {
        *due = s.loaded + std::chrono::milliseconds(s.script[s.startNext].timeMs);
        any = true;
    }
    // While the clock is held, s.start is not yet the real origin, so these entries give no wake
    // time; zavEvtApplicationYielded wakes the waiters to work it out again.
    if (s.scriptNext < s.script.size() && !s.clockHeld.load()) {
        Clock::time_point t = s.start + std::chrono::milliseconds(s.script[s.scriptNext].timeMs);
        if (!any || t < *due) *due = t;
        any = true;
    }
    return any;
}

// ---- script parsing ----

enum { kMaxTokens = 8, kTokenSize = 32 };

// Must be zeroed before tokenize, which appends at count and only ever sets overflow.
struct Line {
    int count;
    char token[kMaxTokens][kTokenSize];
    bool overflow;  // more tokens than kMaxTokens, or one too long
};

// Splits at blanks and tabs, keeping the text as written.
void tokenize(const char* p, const char* end, Line& out) {
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t')) p++;
        if (p == end) break;
        const char* start = p;
        while (p < end && *p != ' ' && *p != '\t') p++;
        size_t n = (size_t)(p - start);
        // A token holds at most 31 characters, leaving room for the closing zero. On overflow the
        // tokens already split stay in place, so the parser can still name the command's error.
        if (out.count == kMaxTokens || n >= kTokenSize) {
            out.overflow = true;
            return;
        }
        memcpy(out.token[out.count], start, n);
        out.token[out.count][n] = 0;
        out.count++;
    }
}

// Compares without regard to ASCII case, but folds only the first argument: the second must be
// written in lower case. If the first string ends early, its zero differs from the other's letter
// and the loop stops before reading past it.
bool same(const char* a, const char* b) {
    for (;; a++, b++) {
        char x = (*a >= 'A' && *a <= 'Z') ? (char)(*a - 'A' + 'a') : *a;
        if (x != *b) return false;
        if (!x) return true;
    }
}

// Takes digits only: a sign, a blank or an empty text is refused. Testing the limit after each
// digit keeps v small, so a long run of digits cannot overflow as long as ten times the limit fits
// in 64 bits.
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

// A number in C notation: decimal, 0x hexadecimal or 0 octal; no sign.
bool cNumber(const char* text, int64_t limit, int64_t* out) {
    // "65", "0x41" and "0101" all give 65. A lone "0" stays decimal because nothing follows it.
    const char* p = text;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    } else if (p[0] == '0' && p[1]) {
        base = 8;
        p++;
    }
    // Refuses an empty text and a bare "0x".
    if (!*p) return false;
    int64_t v = 0;
    for (; *p; p++) {
        int d;
        if (*p >= '0' && *p <= '9') d = *p - '0';
        else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
        else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
        else return false;
        // Catches an 8 or 9 in an octal number, such as "08", and letters in a decimal one.
        if (d >= base) return false;
        v = v * base + d;
        if (v > limit) return false;
    }
    *out = v;
    return true;
}

// A decimal such as -0.25 or 1, in millionths; digits past the sixth
// decimal place are dropped.
bool decimal(const char* text, int64_t limitMicro, int32_t* out) {
    // For "-0.25" the whole part is 0 and the fraction 25 after two places; padding to six places
    // makes it 250000, and the sign gives -250000.
    const char* p = text;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    int64_t whole = 0, fraction = 0;
    int digits = 0, places = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        whole = whole * 10 + (*p - '0');
        // Checked at each digit, so neither the product here nor the sum below can overflow on a
        // long number.
        if (whole * 1000000 > limitMicro) return false;
    }
    if (*p == '.') {
        for (p++; *p >= '0' && *p <= '9'; p++, digits++)
            if (places < 6) fraction = fraction * 10 + (*p - '0'), places++;
    }
    // Digits on either side of the point count, so ".5" and "5." pass while "." and "-" do not.
    if (*p || digits == 0) return false;
    while (places < 6) fraction *= 10, places++;
    int64_t v = whole * 1000000 + fraction;
    // Catches what the whole part alone lets through: with a limit of 100, "100.5" passes the
    // check in the loop and fails here.
    if (v > limitMicro) return false;
    *out = (int32_t)(negative ? -v : v);
    return true;
}

bool angleOk(int64_t a) { return a == 0 || a == 90 || a == 180 || a == 270; }

enum { kMaxCoordinate = 32767 };

// A window-system event's position (extra[0], extra[1]).
bool coordinates(const char* xText, const char* yText, zavEvtEvent& e) {
    int64_t x, y;
    if (!number(xText, kMaxCoordinate, &x) || !number(yText, kMaxCoordinate, &y)) return false;
    e.extra[0] = (int32_t)x;
    e.extra[1] = (int32_t)y;
    return true;
}

// down / move / up as 1 / 0 / -1; 2 when it is none of them.
int action(const char* text, bool moveAllowed) {
    if (same(text, "down")) return 1;
    if (same(text, "up")) return -1;
    if (moveAllowed && same(text, "move")) return 0;
    return 2;
}

}  // namespace

extern "C" {

// Turns each line into one or two entries in `out`, sorts them by clock and time, then works out
// the mouse buttons. Returns the number of entries, or -1 at the first bad line with its number
// and reason in `error`, which may be null; `out` may by then hold entries of earlier lines, not
// yet sorted.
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
        // The text is bounded by its length and need not end in a zero, hence memchr rather than
        // strchr.
        const char* eol = (const char*)memchr(p, '\n', (size_t)(end - p));
        const char* lineEnd = eol ? eol : end;
        const char* lineStart = p;
        p = eol ? eol + 1 : end;
        // Lets files with CRLF line ends parse; otherwise the carriage return would become part of
        // the last token.
        if (lineEnd > lineStart && lineEnd[-1] == '\r') lineEnd--;
        const char* hash = (const char*)memchr(lineStart, '#', (size_t)(lineEnd - lineStart));
        // The comment is cut before the length test, so a long remark does not make a line too
        // long. It also means the key '#' cannot be written as a character, only as 35 or 0x23.
        if (hash) lineEnd = hash;
        if (lineEnd - lineStart > kMaxLine) return fail(line, "line too long");
        Line t;
        memset(&t, 0, sizeof t);
        tokenize(lineStart, lineEnd, t);
        // A blank or comment-only line. If the very first token was too long, count is 0 too, but
        // overflow sends the line on to the time error.
        if (t.count == 0 && !t.overflow) continue;
        int64_t time = 0, value = 0;
        const char* when = t.token[0];
        // "start+250" counts from the loading of the script, a plain "250" from the application
        // clock. The prefix is six characters long, which is what the next step skips.
        const bool fromStart = t.count > 0 && strncasecmp(when, "start+", 6) == 0;
        if (fromStart) when += 6;
        if (t.count == 0 || !number(when, 24LL * 3600 * 1000, &time))
            return fail(line, "expected a time in milliseconds");
        if (t.count < 2) return fail(line, "expected a command");
        const char* command = t.token[1];
        int args = t.count - 2;
        auto a = [&](int i) { return (const char*)t.token[2 + i]; };
        // After an overflow the arguments are incomplete, so it counts as too many whatever args
        // says.
        auto tooMany = [&](int allowed) { return t.overflow || args > allowed; };
        zavEvtEvent e;
        memset(&e, 0, sizeof(e));
        // How many entries the command adds; 2 makes the code below the chain write an altered
        // copy of e first.
        int needed = 1;
        if (same(command, "exit")) {
            if (args > 0 || t.overflow) return fail(line, "exit takes no argument");
            e.domain = ZAV_EVT_DOMAIN_NAVIGATOR;
            e.code = ZAV_NAV_EXIT;
        } else if (same(command, "window")) {
            if (tooMany(1)) return fail(line, "unexpected text after the command");
            e.domain = ZAV_EVT_DOMAIN_NAVIGATOR;
            e.code = ZAV_NAV_WINDOW_STATE;
            if (args < 1) return fail(line, "window needs fullscreen, thumbnail or invisible");
            if (same(a(0), "fullscreen"))
                e.value = ZAV_NAV_WINDOW_FULLSCREEN;
            else if (same(a(0), "thumbnail"))
                e.value = ZAV_NAV_WINDOW_THUMBNAIL;
            else if (same(a(0), "invisible"))
                e.value = ZAV_NAV_WINDOW_INVISIBLE;
            else
                return fail(line, "window needs fullscreen, thumbnail or invisible");
        } else if (same(command, "orientation") || same(command, "orientation-check") || same(command, "sensor")) {
            if (tooMany(1)) return fail(line, "unexpected text after the command");
            if (args < 1 || !number(a(0), 1000, &value) || !angleOk(value))
                return fail(line, "angle must be 0, 90, 180 or 270");
            e.value = (int32_t)value;
            if (same(command, "sensor")) {
                e.domain = ZAV_EVT_DOMAIN_ORIENTATION;
                e.code = ZAV_ORIENTATION_INFO;
            } else if (same(command, "orientation")) {
                // The navigator's pair: the check, then the change.
                e.domain = ZAV_EVT_DOMAIN_NAVIGATOR;
                e.code = ZAV_NAV_ORIENTATION;
                needed = 2;
            } else {
                e.domain = ZAV_EVT_DOMAIN_NAVIGATOR;
                e.code = ZAV_NAV_ORIENTATION_CHECK;
            }
        } else if (same(command, "touch")) {
            if (tooMany(4)) return fail(line, "unexpected text after the command");
            if (args < 1 || !number(a(0), 9, &value)) return fail(line, "touch needs an id from 0 to 9");
            int act = args >= 2 ? action(a(1), true) : 2;
            if (act == 2) return fail(line, "touch needs down, move or up after the id");
            if (args < 4 || !coordinates(a(2), a(3), e))
                return fail(line, "expected x and y in window coordinates (0 to 32767)");
            e.domain = ZAV_EVT_DOMAIN_SCREEN;
            e.code = act == 1 ? ZAV_WIN_EVENT_TOUCH : act == 0 ? ZAV_WIN_EVENT_MOVE : ZAV_WIN_EVENT_RELEASE;
            e.value = (int32_t)value;
        } else if (same(command, "mouse")) {
            if (tooMany(4)) return fail(line, "unexpected text after the command");
            int act = args >= 1 ? action(a(0), true) : 2;
            if (act == 2) return fail(line, "mouse needs down, move or up");
            if (args < 3 || !coordinates(a(1), a(2), e))
                return fail(line, "expected x and y in window coordinates (0 to 32767)");
            int64_t button = 1;
            // A failed parse leaves button at 1, which would pass as the left button; 0 sends it
            // to the error instead.
            if (args == 4 && !number(a(3), 8, &button)) button = 0;
            if (button < 1) return fail(line, "mouse button must be 1 to 8 (1 left, 2 right, 3 middle)");
            e.domain = ZAV_EVT_DOMAIN_SCREEN;
            e.code = ZAV_WIN_EVENT_POINTER;
            // The buttons held are worked out in time order below; until
            // then the change is kept where the wheel steps go.
            e.extra[2] = act == 0 ? 0 : act * (int32_t)(1u << (button - 1));
        } else if (same(command, "key")) {
            if (tooMany(2)) return fail(line, "unexpected text after the command");
            int64_t symbol = 0;
            bool ok = args >= 1;
            if (ok) {
                const char* s = a(0);
                // A single character stands for itself, even a digit: "key 5 down" sends symbol
                // 53, and symbol 5 has to be written 0x5.
                if (s[0] && !s[1]) symbol = (unsigned char)s[0];
                else ok = cNumber(s, 0xFFFFFFFFLL, &symbol);
            }
            if (!ok) return fail(line, "key needs a symbol: a number (decimal or 0x hex) or one character");
            int act = args >= 2 ? action(a(1), false) : 2;
            if (act == 2) return fail(line, "key needs down or up after the symbol");
            e.domain = ZAV_EVT_DOMAIN_SCREEN;
            e.code = ZAV_WIN_EVENT_KEYBOARD;
            // Symbols above 0x7FFFFFFF keep their 32 bits and appear as negative numbers in this
            // signed field.
            e.extra[2] = (int32_t)(uint32_t)symbol;
            e.value = ZAV_WIN_KEY_SYM_VALID | (act == 1 ? ZAV_WIN_KEY_DOWN : 0);
        } else if (same(command, "char")) {
            if (tooMany(1)) return fail(line, "unexpected text after the command");
            if (args < 1 || !cNumber(a(0), 0x10FFFF, &value))
                return fail(line, "char needs a code point from 0 to 0x10FFFF");
            // Typed as a window system types it: the key goes down and up.
            e.domain = ZAV_EVT_DOMAIN_SCREEN;
            e.code = ZAV_WIN_EVENT_KEYBOARD;
            e.extra[2] = (int32_t)value;
            // This is the release; the copy written ahead of it gets ZAV_WIN_KEY_DOWN added.
            e.value = ZAV_WIN_KEY_SYM_VALID;
            needed = 2;
        } else if (same(command, "accel")) {
            if (tooMany(3)) return fail(line, "unexpected text after the command");
            int32_t f[3];
            for (int i = 0; i < 3; i++)
                if (i >= args || !decimal(a(i), 100 * 1000000LL, &f[i]))
                    return fail(line, "accel needs x, y and z in g (decimals from -100 to 100)");
            // A domain used between the parser and releaseFrom, which applies the three values
            // instead of queueing the event.
            e.domain = ZAV_EVT_DOMAIN_SCRIPT_FORCES;
            e.extra[0] = f[0];
            e.extra[1] = f[1];
            e.extra[2] = f[2];
        } else {
            return fail(line, "unknown command");
        }
        // Room for both entries is checked before either is written, so a pair is never cut in
        // half.
        if (count + needed > max || count + needed > kMaxEntries) return fail(line, "too many events");
        if (needed == 2) {
            out[count].timeMs = time;
            out[count].event = e;
            out[count].fromStart = fromStart ? 1 : 0;
            // Two commands need a pair. The navigator domain means orientation, whose first entry
            // is the check; otherwise it is char, whose first entry is the key going down.
            if (e.domain == ZAV_EVT_DOMAIN_NAVIGATOR)
                out[count].event.code = ZAV_NAV_ORIENTATION_CHECK;
            else
                out[count].event.value |= ZAV_WIN_KEY_DOWN;
            count++;
        }
        out[count].timeMs = time;
        out[count].event = e;
        out[count].fromStart = fromStart ? 1 : 0;
        count++;
    }
    // Entries counted from the service's start come first, as loadScript expects. The sort must be
    // stable: the two halves of a pair share one time and would otherwise be free to swap, putting
    // a release before its press.
    std::stable_sort(out, out + count, [](const zavEvtScriptEntry& a, const zavEvtScriptEntry& b) {
        return a.fromStart != b.fromStart ? a.fromStart > b.fromStart : a.timeMs < b.timeMs;
    });
    // The mouse buttons held at each pointer event, in time order.
    int32_t held = 0;
    // Needs the sorted order, since lines may be written out of time order. Left down, right down,
    // left up carry the changes 1, 2, -1 and leave the values 1, 3, 2.
    for (int i = 0; i < count; i++) {
        zavEvtEvent& e = out[i].event;
        if (e.domain != ZAV_EVT_DOMAIN_SCREEN || e.code != ZAV_WIN_EVENT_POINTER) continue;
        if (e.extra[2] > 0) held |= e.extra[2];
        if (e.extra[2] < 0) held &= ~(-e.extra[2]);
        e.value = held;
        // Clears the parser's temporary change, so that the application does not read it as wheel
        // steps.
        e.extra[2] = 0;
    }
    return count;
}

}  // extern "C"

namespace {

// Parses into its own vector without the lock, so a script with an error leaves the one already
// loaded untouched and a long parse does not hold up the queue.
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
    // Counts the leading start entries, relying on the parser's order; the application's entries
    // begin where they end.
    s.startCount = 0;
    while (s.startCount < s.script.size() && s.script[s.startCount].fromStart) s.startCount++;
    s.startNext = 0;
    s.scriptNext = s.startCount;
    s.loaded = s.start = Clock::now();
    // The clock is held only if some entry depends on it; a script made of start entries alone has
    // nothing to wait for.
    s.clockHeld = holdClock && s.scriptNext < s.script.size();
    // A thread in zavEvtGetEvent may be asleep without a time limit and has to work out its wake
    // time from the new script.
    s.cond.notify_all();
    return 0;
}

// "none" has to stay first: zavBackendChoose falls back to the first row when the script cannot be
// opened.
const zavBackend<zavEvtSourceOps> kSources[] = {
    {"none", zavEvtNoneSourceAvailable, zavEvtNoneSource},
    {"script", zavEvtScriptSourceAvailable, zavEvtScriptSource},
};

// The source asked for by ZAV_EVENT_SOURCE, else the script source when a
// script is named, else none.
void startSource() {
    // zavEvtScriptSourcePath overwrites this with the place the script's name came from, so a
    // complaint names the setting the user really made.
    const char* setting = "ZAV_EVENT_SOURCE";
    const char* wanted = getenv("ZAV_EVENT_SOURCE");
    if ((!wanted || !*wanted) && zavEvtScriptSourcePath(&setting)) wanted = "script";
    const zavBackend<zavEvtSourceOps>& source = zavBackendChoose("events", setting, wanted, kSources);
    // A script that does not load has already written its line on standard error; the service then
    // runs with no scripted entries.
    source.create()->start();
}

}  // namespace

extern "C" {

int zavEvtScriptLoad(const char* text, size_t length) { return loadScript(text, length, false); }

int zavEvtScriptLoadHeld_internal(const char* text, size_t length) { return loadScript(text, length, true); }

// May be called again while running: what is left of the old queue and script is freed before the
// state is reset.
int zavEvtInitialize(void) {
    Service& s = S();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        for (zavEvtEvent* e : s.queue) free(e);
        s.queue.clear();
        s.script.clear();
        s.startCount = s.startNext = s.scriptNext = 0;
        s.loaded = s.start = Clock::now();
        s.clockHeld = false;
        s.running = true;
        s.lastCheckAnswer = -1;
        s.lastSetOrientation = -1;
        s.forces[0] = s.forces[1] = 0;
        s.forces[2] = 1;
        s.forcesChanged = false;
    }
    // Called after the lock is released, because the script source ends in loadScript, which takes
    // the same mutex; a std::mutex cannot be locked twice by one thread.
    startSource();
    return 0;
}

void zavEvtShutdown(void) {
    Service& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (zavEvtEvent* e : s.queue) free(e);
    s.queue.clear();
    s.script.clear();
    s.startCount = s.startNext = s.scriptNext = 0;
    s.clockHeld = false;
    s.running = false;
    // Wakes the threads waiting in zavEvtGetEvent, which then see running false and return -1.
    s.cond.notify_all();
}

void zavEvtApplicationYielded(void) {
    Service& s = S();
    // Once the clock runs, later yields return here without touching the mutex.
    if (!s.clockHeld.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(s.mutex);
    // Two threads can both pass the first test; looking again under the mutex lets one of them set
    // the start, so the other cannot move it later.
    if (!s.clockHeld.load()) return;
    s.start = Clock::now();
    s.clockHeld = false;
    s.cond.notify_all();
}

int zavEvtNavRequestEvents(int flags) { return flags == 0 && S().running ? 0 : -1; }
int zavEvtOrientationRequestEvents(int) { return S().running ? 0 : -1; }

// Returns 0 with an event, which the caller then owns and gives to zavEvtEventDestroy, or 0 with
// null after a time-out or a change of forces. Returns -1 when the service is not running. A
// negative timeoutMs waits without limit and 0 only looks.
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
        // New forces end the wait as a time-out would, so the loop reads them now.
        if (s.forcesChanged) {
            s.forcesChanged = false;
            return 0;
        }
        if (!s.running) return -1;
        // Tested after the queue, so even a time-out of 0 delivers an event that is ready or just
        // due.
        if (timeoutMs >= 0 && Clock::now() >= deadline) return 0;
        Clock::time_point due;
        bool scripted = nextDue(s, &due);
        // With no deadline and no scripted entry there is no time to wait for; a push, a new
        // script, the first yield or the shutdown notifies.
        if (timeoutMs < 0 && !scripted) {
            s.cond.wait(lock);
            continue;
        }
        Clock::time_point wake = deadline;
        // Sleeps until the earlier of deadline and next entry: with a time-out of 100 ms and an
        // entry due in 40, it wakes at 40 and releases it. Without a time-out, deadline is just
        // the time of the call and must not be used.
        if (scripted && (timeoutMs < 0 || due < wake)) wake = due;
        // Why it woke does not matter, since the loop checks everything again; a spurious wake-up
        // merely costs one pass.
        s.cond.wait_until(lock, wake);
    }
}

zavEvtEvent* zavEvtEventCreate(int32_t domain, int32_t code, int32_t value) {
    // Zeroed, so the extra fields the caller does not set read as 0, and allocated with calloc to
    // match the free in zavEvtEventDestroy.
    zavEvtEvent* e = (zavEvtEvent*)calloc(1, sizeof(zavEvtEvent));
    if (!e) return nullptr;
    e->domain = domain;
    e->code = code;
    e->value = value;
    return e;
}

// On 0 the queue owns the event, and the caller must neither use nor destroy it; on -1 it still
// belongs to the caller.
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
    // The answer is only recorded, for zavEvtNavLastCheckAnswer; it adds no event and does not
    // turn anything.
    S().lastCheckAnswer = allow ? 1 : 0;
    return 0;
}

// This call is what changes the angle zavEvtOrientationGet reports; scripted orientation and
// sensor entries only queue events.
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

int zavEvtAccelerometerIsSupported(void) { return zavProfileGet()->accelerometerPresent ? 1 : 0; }

int zavEvtAccelerometerSetUpdateFrequency(int32_t hertz) {
    if (hertz <= 0) return -1;
    std::lock_guard<std::mutex> lock(S().mutex);
    S().accelFrequency = hertz;
    return 0;
}

int zavEvtAccelerometerReadForces(double* x, double* y, double* z) {
    if (!x || !y || !z) return -1;
    // All three are read under one lock, so a reader cannot get x from one set of forces and z
    // from the next.
    std::lock_guard<std::mutex> lock(S().mutex);
    *x = S().forces[0];
    *y = S().forces[1];
    *z = S().forces[2];
    return 0;
}

// Unlike a scripted accel entry, this neither sets forcesChanged nor wakes a waiter; the new
// forces are seen at the next read.
void zavEvtAccelerometerSetForces(double x, double y, double z) {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().forces[0] = x;
    S().forces[1] = y;
    S().forces[2] = z;
}

int zavEvtVkbRequestEvents(int flags) { return flags == 0 ? 0 : -1; }

int32_t zavEvtNavLastCheckAnswer(void) {
    std::lock_guard<std::mutex> lock(S().mutex);
    // -1 until a check has been answered since the service was last initialized, then 1 for
    // allowed or 0 for refused.
    return S().lastCheckAnswer;
}

int32_t zavEvtNavLastSetOrientation(void) {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().lastSetOrientation;
}

}  // extern "C"
