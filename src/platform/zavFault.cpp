// The table of failable platform calls (see zavFault.h).
#include "platform/zavFault.h"

#include <errno.h>
#include <string.h>

#include <atomic>

namespace {

struct Entry {
    const char* name;
    int error;
};

const Entry kEntries[ZAV_FAULT_COUNT] = {
#define ZAV_FAULT_ROW(id, name, err) {name, err},
    ZAV_FAULT_POINTS(ZAV_FAULT_ROW)
#undef ZAV_FAULT_ROW
};

std::atomic<int> g_calls[ZAV_FAULT_COUNT];
std::atomic<uint64_t> g_armed{0};  // entries whose calls count down
std::atomic<int> g_left{0};        // calls until the failing one

}  // namespace

extern "C" zavBool zavFaultHit(zavFaultPoint point) {
    if ((unsigned)point >= ZAV_FAULT_COUNT) return 0;
    g_calls[point].fetch_add(1, std::memory_order_relaxed);
    if (!(g_armed.load(std::memory_order_relaxed) & ((uint64_t)1 << point))) return 0;
    if (g_left.fetch_sub(1) != 1) return 0;
    g_armed.store(0);
    errno = kEntries[point].error;
    return 1;
}

extern "C" int zavFaultFailNth(uint64_t points, int n) {
    const int left = g_armed.exchange(0) ? g_left.load() : 0;
    if (n > 0 && points) {
        g_left.store(n);
        g_armed.store(points);
    }
    return left > 0 ? left : 0;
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
