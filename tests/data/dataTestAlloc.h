// The allocation calls of the data module, wrapped at link time (--wrap) so
// that tests can see which allocator served which request; the Nth request
// fails through the fault table (zavFaultFailNth(ZAV_FAULT_BIT(ALLOC), N)).
#ifndef ZAV_TESTS_DATA_ALLOC_H
#define ZAV_TESTS_DATA_ALLOC_H

#include <cstdint>
#include <vector>

#include "platform/zavFault.h"

namespace zavtest {

enum AllocKind { kOsMalloc, kOsRealloc, kOsFree, kAppMalloc, kAppRealloc, kAppFree };

struct AllocEvent {
    AllocKind kind;
    uint32_t size;
};

struct AllocLog {
    std::vector<AllocEvent> events;
    int allocations = 0;
    long liveOs = 0, liveApp = 0;
    void Reset() {
        *this = AllocLog();
        zavFaultFailNth(0, 0);
    }
    std::vector<uint32_t> Sizes(AllocKind kind) const {
        std::vector<uint32_t> out;
        for (const AllocEvent& e : events)
            if (e.kind == kind) out.push_back(e.size);
        return out;
    }
};

AllocLog& Allocs();

}  // namespace zavtest

#endif
