// Loader heap, system allocations and application heaps.
#ifndef ZAV_MEMORY_MEMORY_H
#define ZAV_MEMORY_MEMORY_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
int zavMemoryBootstrap(void);
void zavMemoryFinalise(void);
int zavMemoryInit(void);
void zavMemoryTerminate(void);
void zavMemoryInitTLS(void);
void zavMemoryTermTLS(void);

void* zavMallocLoader(size_t size);              // zero-filled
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

void* zavMalloc(uint32_t size);
void* zavRealloc(void* ptr, uint32_t size);
void zavFree(void* ptr);
ZAV_EXTERN_C_END

#endif
