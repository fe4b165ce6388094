// The table of failable platform calls (see zavFault.h).
#include "platform/zavFault.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace {

// A row's index is its zavFaultPoint value, because this table and the enum expand from the same
// ZAV_FAULT_POINTS list; that is why kEntries[point] needs no search.
struct Entry {
    const char* name;
    int error;
};

const Entry kEntries[ZAV_FAULT_COUNT] = {
#define ZAV_FAULT_ROW(id, name, err) {name, err},
    ZAV_FAULT_POINTS(ZAV_FAULT_ROW)
#undef ZAV_FAULT_ROW
};
static_assert(ZAV_FAULT_COUNT <= 64, "the armed entries are bits of one 64-bit mask");

std::atomic<int> g_calls[ZAV_FAULT_COUNT];
std::atomic<uint64_t> g_armed{0};  // entries whose calls count down
// Calls racing past the one that fails can push this below zero, so its readers clamp it to 0. It
// means something only while g_armed is nonzero.
std::atomic<int> g_left{0};        // calls until the failing one

// Entries armed on their own (zavFaultArm): every nth call meets the kind.
std::atomic<uint64_t> g_each{0};
std::atomic<int> g_kind[ZAV_FAULT_COUNT];
std::atomic<int> g_every[ZAV_FAULT_COUNT];
std::atomic<int> g_seen[ZAV_FAULT_COUNT];

// Indexed by zavFaultKind: zavFaultArmSetting turns the matching index straight into a kind, so
// the order must follow the enum.
const char* const kKindNames[] = {"none", "fail", "eintr", "eagain", "short"};

zavFaultKind meet(zavFaultPoint point, zavFaultKind kind) {
    if (kind == ZAV_FAULT_FAIL) errno = kEntries[point].error;
    if (kind == ZAV_FAULT_EINTR) errno = EINTR;
    if (kind == ZAV_FAULT_EAGAIN) errno = EAGAIN;
    return kind;
}

// A runtime started by a test reads its faults before anything runs.
[[maybe_unused]] const int g_settingIgnored = zavFaultArmSetting(getenv("ZAV_FAULTS"), "ZAV_FAULTS");

}  // namespace

extern "C" zavFaultKind zavFaultTake(zavFaultPoint point) {
    if ((unsigned)point >= ZAV_FAULT_COUNT) return ZAV_FAULT_NONE;
    g_calls[point].fetch_add(1, std::memory_order_relaxed);
    const uint64_t bit = (uint64_t)1 << point;
    // fetch_sub returns the old value, so of several threads just one sees 1. Armed with n = 3,
    // the calls see 3, 2, 1 and the third fails. Calls of other entries stop at the mask test and
    // take nothing from the count.
    if ((g_armed.load(std::memory_order_relaxed) & bit) && g_left.fetch_sub(1) == 1) {
        g_armed.store(0);
        return meet(point, ZAV_FAULT_FAIL);
    }
    if (!(g_each.load(std::memory_order_relaxed) & bit)) return ZAV_FAULT_NONE;
    const int every = g_every[point].load();
    // The test for every <= 0 also keeps the remainder from dividing by zero. With n = 3, calls 3,
    // 6, 9 and so on meet the kind.
    if (every <= 0 || (g_seen[point].fetch_add(1) + 1) % every != 0) return ZAV_FAULT_NONE;
    return meet(point, (zavFaultKind)g_kind[point].load());
}

extern "C" zavBool zavFaultHit(zavFaultPoint point) {
    const zavFaultKind kind = zavFaultTake(point);
    // A SHORT leaves errno untouched, so reporting it as a hit would have the caller fail with a
    // stale error.
    return kind != ZAV_FAULT_NONE && kind != ZAV_FAULT_SHORT;
}

extern "C" int zavFaultFailNth(uint64_t points, int n) {
    // Taking the mask away first stops the old countdown before its remainder is read. Armed with
    // 5 and met by two calls, it returns 3.
    const int left = g_armed.exchange(0) ? g_left.load() : 0;
    if (n > 0 && points) {
        // The count goes in before the mask, since a set bit is what lets calls start taking from
        // it.
        g_left.store(n);
        g_armed.store(points);
    }
    return left > 0 ? left : 0;
}

extern "C" void zavFaultArm(zavFaultPoint point, zavFaultKind kind, int n) {
    if ((unsigned)point >= ZAV_FAULT_COUNT) return;
    const uint64_t bit = (uint64_t)1 << point;
    // Cleared first, so the entry is off while its kind, interval and counter change; an n or kind
    // rejected below therefore leaves it disarmed.
    g_each.fetch_and(~bit);
    if (n <= 0 || kind <= ZAV_FAULT_NONE || kind > ZAV_FAULT_SHORT) return;
    g_kind[point].store(kind);
    g_every[point].store(n);
    g_seen[point].store(0);
    g_each.fetch_or(bit);
}

extern "C" int zavFaultArmSetting(const char* setting, const char* source) {
    int ignored = 0;
    for (const char* item = setting; item && *item;) {
        const char* end = strchr(item, ',');
        const size_t length = end ? (size_t)(end - item) : strlen(item);
        char text[64];
        bool ok = length > 0 && length < sizeof text;
        if (ok) {
            memcpy(text, item, length);
            text[length] = 0;
            int n = 1;
            zavFaultKind kind = ZAV_FAULT_FAIL;
            // The count is cut off before the kind is looked for, so "file.read=short/3" yields 3,
            // then "short", then "file.read".
            if (char* slash = strchr(text, '/')) {
                *slash = 0;
                char* stop = nullptr;
                const long v = strtol(slash + 1, &stop, 10);
                // Needs at least one digit and nothing after the number; a value too large for
                // strtol comes back as LONG_MAX and fails the range.
                ok = stop != slash + 1 && !*stop && v >= 1 && v <= 1000000;
                n = (int)v;
            }
            if (char* eq = strchr(text, '=')) {
                *eq = 0;
                // The search starts past "none", so a setting cannot name it; an unknown kind ends
                // one past SHORT and the item is refused.
                int k = ZAV_FAULT_FAIL;
                while (k <= ZAV_FAULT_SHORT && strcmp(kKindNames[k], eq + 1) != 0) ++k;
                ok = ok && k <= ZAV_FAULT_SHORT;
                kind = (zavFaultKind)k;
            }
            const zavFaultPoint point = zavFaultFind(text);
            ok = ok && point != ZAV_FAULT_COUNT;
            if (ok) zavFaultArm(point, kind, n);
        }
        // An empty item, as in "a,,b", is skipped without a line or a count.
        if (!ok && length > 0) {
            ++ignored;
            fprintf(stderr, "faults: cannot use \"%.*s\" in %s (entry[=fail|eintr|eagain|short][/n]); ignored\n",
                    (int)length, item, source ? source : "the fault setting");
        }
        item = end ? end + 1 : nullptr;
    }
    return ignored;
}

extern "C" int zavFaultPending(void) {
    const int left = g_armed.load() ? g_left.load() : 0;
    return left > 0 ? left : 0;
}

extern "C" int zavFaultCalls(zavFaultPoint point) {
    return (unsigned)point < ZAV_FAULT_COUNT ? g_calls[point].load(std::memory_order_relaxed) : 0;
}

extern "C" const char* zavFaultName(zavFaultPoint point) {
    return (unsigned)point < ZAV_FAULT_COUNT ? kEntries[point].name : nullptr;
}

extern "C" zavFaultPoint zavFaultFind(const char* name) {
    for (int i = 0; name && i < ZAV_FAULT_COUNT; ++i)
        if (strcmp(kEntries[i].name, name) == 0) return (zavFaultPoint)i;
    return ZAV_FAULT_COUNT;
}
