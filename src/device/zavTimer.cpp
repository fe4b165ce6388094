// Runtime clocks and the per-thread sorted lists of one-shot timers.
#include "device/zavTimer.h"

#include <limits.h>
#include <string.h>

#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "device/zavThread.h"
#include "memory/zavMemory.h"

namespace {

// The pair of function and userData identifies a timer: the same function with other user data is
// a separate timer.
struct TimerEntry {
    // On the clock of zavTimerGetMs_internal, so counted from the runtime epoch; a now handed to
    // zavTimerTick must come from the same clock.
    int64_t due;
    zavCallback function;
    void* userData;
    uint64_t tick;  // the list's tick count when the timer was set
};

// The first count entries are in use and sorted by due, and timers with equal due stay in the
// order they were set.
struct TimerList {
    TimerEntry entries[ZAV_TIMER_MAX_PER_THREAD];
    uint8_t count;
    // Counts the ticks begun on this list. A tick fires only timers set before
    // it began: a callback that sets its own timer again for 0 ms would
    // otherwise be due again at once and keep the tick (and the yield around
    // it) firing for as long as the clock has not moved.
    uint64_t ticks;
};

struct zavTimerGlobals {
    int64_t cachedOffset;
    int64_t cachedAt;
    uint8_t cacheValid;
    int32_t resolution;
};

zavTimerGlobals g_zavTimerGlobals;
// Survives re-initialisation: the clocks count from the first start in the process.
int64_t g_runtimeEpoch = 0;
// Owned by its thread and reached by no other, which is why the list needs no lock. Null until
// zavTimerInitTLS succeeds and again after zavTimerTermTLS.
thread_local TimerList* t_list = nullptr;

void setError(int32_t code) { zavErrorSet_internal(ZAV_ID_TIMER, code, 1); }
bool initialised() { return zavDeviceIsInitialised(ZAV_MODULE_TIMER) != 0; }

// Needs 0 <= i < count. With 5 entries and i = 1, the 3 entries behind it move down one place and
// the freed last slot is zeroed.
void removeAt(TimerList* l, int i) {
    memmove(&l->entries[i], &l->entries[i + 1], sizeof(TimerEntry) * (size_t)(l->count - 1 - i));
    l->count--;
    memset(&l->entries[l->count], 0, sizeof(TimerEntry));
}

int findTimer(TimerList* l, zavCallback f, void* u) {
    for (int i = 0; i < l->count; i++)
        if (l->entries[i].function == f && l->entries[i].userData == u) return i;
    return -1;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int64_t zavTimerGetMs_internal(void) { return zavTimerGetMs_platform() - g_runtimeEpoch; }
int64_t zavTimerGetMs(void) { return zavTimerGetMs_internal(); }
uint64_t zavTimerGetUST(void) { return (uint64_t)zavTimerGetMs_internal(); }
int64_t zavTimerGetUTC(void) { return zavTimerGetUTC_platform(); }

int64_t zavTimerGetLocaltimeOffset(const int64_t* utcMs) {
    // The offset for a given time bypasses the cache, which holds the present offset only.
    if (utcMs && zavDeviceVersionCheck(4, 33)) {
        int64_t seconds = *utcMs / 1000;  // times before 1970 too
        return zavTimerLocalOffset_platform(&seconds);
    }
    int64_t now = zavTimerGetMs_internal();
    zavTimerGlobals& g = g_zavTimerGlobals;
    // A cached offset taken at 5000 ms is served up to 6000 ms and read from the platform again at
    // 6001 ms.
    if (!g.cacheValid || now - g.cachedAt > 1000) {
        g.cachedOffset = zavTimerLocalOffset_platform(nullptr);
        g.cachedAt = now;
        g.cacheValid = 1;
    }
    return g.cachedOffset;
}

zavResult zavTimerSetTimer(uint32_t ms, zavCallback function, void* userData) {
    if (!initialised()) {
        setError(ZAV_TIMER_ERR_UNAVAILABLE);
        return ZAV_FAIL;
    }
    // A thread that never called zavTimerInitTLS gets its list with its first timer; if the
    // allocation fails, the call fails below.
    if (!t_list) zavTimerInitTLS();
    TimerList* l = t_list;
    if (!l) return ZAV_FAIL;
    int old = findTimer(l, function, userData);
    // Setting a timer again replaces it. The old entry goes before the limit is tested, so a timer
    // in a full list can still be given a new time.
    if (old >= 0) removeAt(l, old);
    if (!function) {
        setError(ZAV_TIMER_ERR_INVALID);
        return ZAV_FAIL;
    }
    if (l->count >= ZAV_TIMER_MAX_PER_THREAD) {
        setError(ZAV_TIMER_ERR_TOO_MANY);
        return ZAV_FAIL;
    }
    int64_t due = zavTimerGetMs_internal() + (int64_t)ms;
    // The new entry goes before the first one that is due strictly later. With due times 10, 20,
    // 20, 30, a new 20 lands at index 3, behind its equals.
    int at = l->count;
    for (int i = 0; i < l->count; i++)
        if (l->entries[i].due > due) {
            at = i;
            break;
        }
    memmove(&l->entries[at + 1], &l->entries[at], sizeof(TimerEntry) * (size_t)(l->count - at));
    l->entries[at].due = due;
    l->entries[at].function = function;
    l->entries[at].userData = userData;
    // A timer set inside a callback gets the number of the running tick, and zavTimerTick skips it
    // until the next one.
    l->entries[at].tick = l->ticks;
    l->count++;
    return ZAV_OK;
}

zavResult zavTimerCancelTimer(zavCallback function, void* userData) {
    if (!initialised()) {
        setError(ZAV_TIMER_ERR_UNAVAILABLE);
        return ZAV_FAIL;
    }
    if (!function) {
        setError(ZAV_TIMER_ERR_INVALID);
        return ZAV_FAIL;
    }
    // A thread without a list has no timers, so this reports "not found" instead of creating a
    // list.
    int i = t_list ? findTimer(t_list, function, userData) : -1;
    if (i < 0) {
        setError(ZAV_TIMER_ERR_NOT_FOUND);
        return ZAV_FAIL;
    }
    removeAt(t_list, i);
    return ZAV_OK;
}

int32_t zavTimerGetInt(int32_t property) {
    if (property == 0) return g_zavTimerGlobals.resolution;
    setError(ZAV_TIMER_ERR_INVALID);
    return -1;
}

int32_t zavTimerGetError(void) { return zavErrorGet(ZAV_ID_TIMER); }
const char* zavTimerGetErrorString(void) { return ""; }

void zavTimerTick(int64_t now) {
    if (!initialised() || !t_list) return;
    TimerList* l = t_list;
    uint64_t tick = ++l->ticks;
    for (;;) {
        // The first due timer set before this tick; the list is sorted by due time.
        int i = 0;
        while (i < l->count && l->entries[i].due <= now && l->entries[i].tick >= tick) i++;
        // The scan stopped either at the end or at an entry not yet due; sorting guarantees that
        // nothing behind that entry is due either.
        if (i >= l->count || l->entries[i].due > now) return;
        // The entry is copied and removed before the call because the callback may set or cancel
        // timers, which shifts the array. The search then starts from the front again.
        TimerEntry e = l->entries[i];
        removeAt(l, i);
        zavCallbacksInvoke((void*)e.function, 0, (uintptr_t)e.userData, 0, 0, 0);
        zavDeviceNotifyEvent(zavThreadGetCurrent_internal());
        l = t_list;  // the callback may have ended the list's thread records
        if (!l) return;
    }
}

int32_t zavTimerGetTimeToNextActivation(int64_t now) {
    if (!initialised()) {
        setError(ZAV_TIMER_ERR_UNAVAILABLE);
        return -1;
    }
    if (!t_list || t_list->count == 0) return INT_MAX;
    int64_t d = t_list->entries[0].due - now;
    return d <= 0 ? 0 : (int32_t)(uint32_t)d;
}

int zavTimerInit(void) {
    zavInitGlobals(ZAV_GLOBALS_TIMER, &g_zavTimerGlobals, sizeof(g_zavTimerGlobals));
    memset(&g_zavTimerGlobals, 0, sizeof(g_zavTimerGlobals));
    zavTimerInit_platform();
    g_zavTimerGlobals.resolution = zavTimerGetResolution_platform();
    // Must precede the next call: zavTimerGetMs_internal subtracts the epoch, and the yield times
    // would otherwise start from raw platform time.
    if (g_runtimeEpoch == 0) g_runtimeEpoch = zavTimerGetMs_platform();
    zavDeviceResetYieldTimes_internal(zavTimerGetMs_internal());
    zavTimerInitTLS();
    return t_list ? 0 : 1;
}

void zavTimerTerminate(void) {
    // Frees the calling thread's list only; other threads release theirs through their own
    // zavTimerTermTLS.
    zavTimerTermTLS();
    zavFreeGlobals(ZAV_GLOBALS_TIMER, &g_zavTimerGlobals, sizeof(g_zavTimerGlobals));
}

void zavTimerInitTLS(void) {
    // A repeated call keeps the existing list and its pending timers.
    if (t_list) return;
    TimerList* l = (TimerList*)zavMallocOS(sizeof(TimerList), 0);
    if (!l) return;
    memset(l, 0, sizeof(*l));
    t_list = l;
}

void zavTimerTermTLS(void) {
    if (!t_list) return;
    zavFreeOS(t_list);
    // zavTimerTick reads this pointer again after each callback, so it must not keep the freed
    // address.
    t_list = nullptr;
}

ZAV_EXTERN_C_END
