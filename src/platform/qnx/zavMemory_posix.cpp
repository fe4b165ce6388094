// System memory for the memory module: malloc, page-aligned blocks, mprotect.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "memory/zavMemory_platform.h"
#include "platform/zavFault.h"

// Heap blocks come from malloc and whole pages from private anonymous mappings; other calls change
// page protection and report free physical memory. The allocating calls ask the fault table first
// and return null on a hit. A size of 0 is served as 1 heap byte or a 4096-byte mapping. Mapped
// pages must be released with the size they were asked for, because munmap needs the length again.
extern "C" void* zavMemoryAlloc_platform(size_t size) {
    if (zavFaultHit(ZAV_FAULT_ALLOC)) return nullptr;
    return malloc(size ? size : 1);
}

extern "C" void* zavMemoryRealloc_platform(void* ptr, size_t size) {
    if (zavFaultHit(ZAV_FAULT_ALLOC)) return nullptr;
    // realloc(p, 0) would free p and look like a failure.
    return realloc(ptr, size ? size : 1);
}

extern "C" void zavMemoryFree_platform(void* ptr) { free(ptr); }

extern "C" void* zavMemoryAllocPages_platform(size_t size) {
    if (zavFaultHit(ZAV_FAULT_ALLOC)) return nullptr;
    void* p = mmap(nullptr, size ? size : 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

extern "C" void zavMemoryFreePages_platform(void* ptr, size_t size) {
    if (ptr) munmap(ptr, size ? size : 4096);
}

extern "C" int zavMemoryProtect_platform(void* address, size_t length, int flags) {
    int prot = PROT_NONE;
    // The bits combine: flags 3 gives read and write, 0 leaves the pages without access.
    if (flags & 1) prot |= PROT_READ;
    if (flags & 2) prot |= PROT_WRITE;
    if (flags & 4) prot |= PROT_EXEC;
    return mprotect(address, length, prot) == 0 ? 0 : 1;
}

extern "C" uint64_t zavMemoryFreeSystemBytes_platform(void) {
    long pages = sysconf(_SC_AVPHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages < 0 || pageSize < 0) return 0;
    return (uint64_t)pages * (uint64_t)pageSize;
}
