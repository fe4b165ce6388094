// "zavDebugHeap" (also "zavExtDebugHeap"): one guarded block of the
// configured size for an application's debugging tools.
#include "config/zavConfig.h"
#include "core/zavExt.h"
#include "debug/zavDebug.h"
#include "memory/zavMemory.h"

ZAV_EXTERN_C_BEGIN

int32_t zavExtDebugHeapSize(void) { return zavConfigGet("MemSizeDebugDevice", 1048576); }

void* zavExtDebugHeap(void) {
    if (g_zavExtGlobals.debugHeap) return g_zavExtGlobals.debugHeap;
    int32_t size = zavExtDebugHeapSize();
    // A size that is not positive cannot be allocated either.
    void* block = size > 0 ? zavMallocOSGuarded((size_t)size, "debugheap", 0) : nullptr;
    if (!block) {
        YtDebugErrorShow("Out of memory allocating %d bytes for debug heap. Debug heap is not available.", size);
        return nullptr;
    }
    g_zavExtGlobals.debugHeap = block;
    return block;
}

void zavExtDebugHeap_register(void) {
    static const void* const table[] = {(void*)&zavExtDebugHeap, (void*)&zavExtDebugHeapSize};
    zavExtRegister("zavDebugHeap", table, sizeof table, nullptr, nullptr, nullptr, 0);
    zavExtRegister("zavExtDebugHeap", table, sizeof table, nullptr, nullptr, nullptr, 0);
}

ZAV_EXTERN_C_END
