// The allocation calls of the data module, wrapped at link time (--wrap) so
// that tests can see which allocator served which request and can make the
// Nth request fail.
#ifndef ZAV_TESTS_DATA_ALLOC_H
#define ZAV_TESTS_DATA_ALLOC_H

#include <cstdint>
#include <vector>

namespace zavtest {

enum AllocKind { kOsMalloc, kOsRealloc, kOsFree, kAppMalloc, kAppRealloc, kAppFree };

struct AllocEvent {
    AllocKind kind;
    uint32_t size;
};

struct AllocLog {
    std::vector<AllocEvent> events;
    int failAt = -1;  // index of the allocation (malloc or realloc) to fail, or -1
    int allocations = 0;
    long liveOs = 0, liveApp = 0;
    void Reset() { *this = AllocLog(); }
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
