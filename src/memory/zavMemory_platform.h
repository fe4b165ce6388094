// System memory calls of the memory module. The allocating ones fail through
// the fault table entry ZAV_FAULT_ALLOC (platform/zavFault.h).
#ifndef ZAV_MEMORY_MEMORY_PLATFORM_H
#define ZAV_MEMORY_MEMORY_PLATFORM_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
void* zavMemoryAlloc_platform(size_t size);
void* zavMemoryRealloc_platform(void* ptr, size_t size);
void zavMemoryFree_platform(void* ptr);
// Page-aligned allocation for guarded blocks (size a multiple of the page
// size), fresh from the system and so already zero-filled.
void* zavMemoryAllocPages_platform(size_t size);
void zavMemoryFreePages_platform(void* ptr, size_t size);
// flags: 1 read, 2 write, 4 execute, 0 no access. Returns 0 on success.
int zavMemoryProtect_platform(void* address, size_t length, int flags);
// Free system memory in bytes, for messages.
uint64_t zavMemoryFreeSystemBytes_platform(void);
ZAV_EXTERN_C_END

#endif
