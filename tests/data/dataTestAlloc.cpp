/*
 * Serves the system and application allocation calls from the C heap and records them. The
 * wrappers at the end choose the event kind and the live counter, then go through Alloc, Realloc
 * or Free, which share the single log behind Allocs(). A request is logged and counted before the
 * fault table may refuse it, so refused requests appear in the log too.
 */
#include "dataTestAlloc.h"

#include <cstdlib>

#include "core/zavTypes.h"
#include "platform/zavFault.h"

namespace zavtest {
AllocLog& Allocs() {
    static AllocLog log;
    return log;
}
}  // namespace zavtest

namespace {
using zavtest::Allocs;

// The failing request is chosen through the platform fault table's
// allocation row, as for every other allocation.
bool ShouldFail() {
    Allocs().allocations++;
    return zavFaultHit(ZAV_FAULT_ALLOC) != 0;
}

void* Alloc(zavtest::AllocKind kind, long& live, size_t size) {
    Allocs().events.push_back({kind, (uint32_t)size});
    if (ShouldFail()) return nullptr;
    // Size 0 becomes 1, so a null result always means failure.
    void* p = std::malloc(size ? size : 1);
    if (p) live++;
    return p;
}

void* Realloc(zavtest::AllocKind kind, long& live, void* ptr, size_t size) {
    Allocs().events.push_back({kind, (uint32_t)size});
    if (ShouldFail()) return nullptr;
    void* p = std::realloc(ptr, size ? size : 1);
    // Only a realloc of null creates a block; resizing an existing one leaves the live count as it
    // is.
    if (p && !ptr) live++;
    return p;
}

void Free(zavtest::AllocKind kind, long& live, void* ptr) {
    Allocs().events.push_back({kind, 0});
    if (ptr) live--;
    std::free(ptr);
}
}  // namespace

ZAV_EXTERN_C_BEGIN
void* __wrap_zavMallocOS(size_t size, int) { return Alloc(zavtest::kOsMalloc, Allocs().liveOs, size); }
void* __wrap_zavReallocOS(void* ptr, size_t size, int) {
    return Realloc(zavtest::kOsRealloc, Allocs().liveOs, ptr, size);
}
void __wrap_zavFreeOS(void* ptr) { Free(zavtest::kOsFree, Allocs().liveOs, ptr); }
void* __wrap_zavMalloc(uint32_t size) { return Alloc(zavtest::kAppMalloc, Allocs().liveApp, size); }
void* __wrap_zavRealloc(void* ptr, uint32_t size) { return Realloc(zavtest::kAppRealloc, Allocs().liveApp, ptr, size); }
void __wrap_zavFree(void* ptr) { Free(zavtest::kAppFree, Allocs().liveApp, ptr); }
ZAV_EXTERN_C_END
