// Loader heap, system allocations and application heaps.
#ifndef ZAV_MEMORY_MEMORY_H
#define ZAV_MEMORY_MEMORY_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

enum { ZAV_MEMORY_HEAP_COUNT = 8 };

// Heap flags, also the keywords of the "MemFlags" settings.
enum {
    ZAV_MEMORY_NO_MSG_ON_FAIL = 1,
    ZAV_MEMORY_USE_STACK_ALLOCATOR = 2,
    ZAV_MEMORY_INACTIVE = 4,
    ZAV_MEMORY_OS_DIRECT = 8
};

// Properties of zavMemoryGetInt (about the calling thread's current heap).
enum {
    ZAV_MEMORY_PROP_HEAP = 0,
    ZAV_MEMORY_PROP_SIZE = 1,
    ZAV_MEMORY_PROP_FREE = 2,
    ZAV_MEMORY_PROP_USED = 3,
    ZAV_MEMORY_PROP_LFB = 4,
    ZAV_MEMORY_PROP_FLAGS = 5
};

// Error codes of the memory module (besides 1 and 5).
enum {
    ZAV_MEMORY_ERROR_BAD_POINTER = 1000,
    ZAV_MEMORY_ERROR_OUT_OF_MEMORY = 1001,
    ZAV_MEMORY_ERROR_HEAP_STATE = 1002
};

// A memory manager as the application sees it.
typedef struct zavMemoryManager {
    void* (*fnMalloc)(uint32_t size);
    void* (*fnRealloc)(void* ptr, uint32_t size);
    void (*fnFree)(void* ptr);
} zavMemoryManager;
#if defined(ZAV_ARM) && defined(__cplusplus)
static_assert(sizeof(zavMemoryManager) == 12, "applications pass this record");
#endif

// ---- Internal ----
int zavMemoryBootstrap(void);  // 0, or 1 when the system allocation fails
void zavMemoryFinalise(void);
int zavMemoryInit(void);  // 0, or 1 when the heaps cannot be created
void zavMemoryTerminate(void);
void zavMemoryInitTLS(void);
void zavMemoryTermTLS(void);

void* zavMallocLoader(size_t size);  // zero-filled
void* zavReallocLoader(void* ptr, size_t size);
void zavFreeLoader(void* ptr);
void* zavMallocOS(size_t size, int showMessage);
void* zavReallocOS(void* ptr, size_t size, int showMessage);
void zavFreeOS(void* ptr);
void* zavMallocOSGuarded(size_t size, const char* name, int showMessage);
void zavFreeOSGuarded(void* ptr);
void* zavMallocOSCode(size_t size);
void zavFreeOSCode(void* ptr);
int zavMemoryProtect(void* address, size_t length, int flags);  // 1 read, 2 write, 4 execute

// Set by every failed system allocation; the loader stops reading configuration.
zavBool zavMemoryIsSystemExhausted_internal(void);
void zavMemoryClearSystemExhausted_internal(void);
// Total bytes of heaps created so far (never decreased).
uint32_t zavMemoryGetTotalHeapBytes_internal(void);

// ---- Exported to the application ----
void* zavMalloc(uint32_t size);
void* zavRealloc(void* ptr, uint32_t size);
void zavFree(void* ptr);
void* zavMallocBase(uint32_t size);
void* zavReallocBase(void* ptr, uint32_t size);
void zavFreeBase(void* ptr);
int32_t zavMemoryGetInt(int32_t property);
zavResult zavMemorySetInt(int32_t property, int32_t value);
zavResult zavMemoryHeapCreate(uint32_t heap);
zavResult zavMemoryHeapDestroy(uint32_t heap, int32_t refuseIfUsed);
void* zavMemoryHeapAddress(uint32_t heap);
zavResult zavMemorySetUserMemMgr(const zavMemoryManager* manager);
zavResult zavMemoryGetUserMemMgr(zavMemoryManager* manager);

ZAV_EXTERN_C_END

#endif
