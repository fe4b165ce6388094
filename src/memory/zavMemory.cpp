// Loader heap, system allocations, guarded blocks and the eight application heaps.
#include "memory/zavMemory.h"

#include <stdarg.h>

#include <mutex>

#include "config/zavConfig.h"
#include "core/zavError.h"
#include "debug/zavDebug.h"
#include "core/zavStackSwitch.h"
#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "device/zavThread_platform.h"
#include "memory/YtMemManagerDL.h"
#include "memory/YtMemManagerDL_inline.h"
#include "memory/zavMemory_platform.h"
#include "stdlib/YtStdlib.h"

namespace {

const size_t kPage = 4096;
const size_t kLoaderRegion = 30000;
const uint32_t kDefaultHeap0 = 3145728;
const uint32_t kDefaultHeap7 = 51200;

// Stack allocator: blocks are taken at top and reclaimed only from the top.
struct zavStackHeap {
    uintptr_t start;
    uintptr_t size;
    uintptr_t top;
    uintptr_t last;  // header of the most recent block, 0 when none
};

// Blocks are only 4-aligned, so on a 64-bit host the header is packed.
struct __attribute__((packed, aligned(4))) zavStackBlock {
    uintptr_t prev;      // previous block's header, 0 for the first
    uintptr_t sizeWord;  // bit 0 freed, bits 1-30 requested size
};

const uintptr_t kStackFreed = 1;
const uintptr_t kStackSizeMask = 0x7FFFFFFEu;

struct zavHeapDesc {
    // The allocator of a heap-allocator heap (never of an OS-direct one),
    // and its region again, for the entry points' one-compare test of a
    // pointer: dlSize is 0 when the heap has none.
    DL_Malloc* dl;
    uintptr_t dlBase;
    uintptr_t dlSize;
    uint32_t size;
    void* block;
    uint32_t flags;
    zavStackHeap* stack;
};

struct zavGuardEntry {
    void* block;
    size_t length;
    char* name;
    zavGuardEntry* next;
};

struct zavMemoryGlobals {
    DL_Malloc* loader;
    void* loaderBlock;
    zavPlatformLock* loaderLock;
    zavHeapDesc heaps[ZAV_MEMORY_HEAP_COUNT];
    uint8_t noMsgOnFail;
    uint32_t totalHeapBytes;
    uint8_t systemExhausted;
    uint8_t bootstrapped;
    zavGuardEntry* guarded;
};

zavMemoryGlobals g_zavMemoryGlobals;
std::mutex g_bootstrapMutex;
// The list of guarded blocks: threads starting at once allocate their stacks
// together.
std::mutex g_guardedMutex;

struct zavMemoryThread {
    uint8_t created;
    uint8_t usingDefault;  // the manager is the default one: call it directly
    int32_t heap;
    zavMemoryManager manager;
};

thread_local zavMemoryThread t_memory;

const zavMemoryManager kDefaultManager = {zavMallocBase, zavReallocBase, zavFreeBase};

template <typename F>
F thunked(F function, int size) {
    void* entry = zavStackSwitchGetDynamicCallbackAddr(reinterpret_cast<void*>(function), size, 1, 0);
    return entry ? reinterpret_cast<F>(entry) : function;
}

// The default manager as the application sees it: entry points that cross
// into the runtime like its imported functions do.
zavMemoryManager defaultManager() {
    zavMemoryManager m;
    m.fnMalloc = thunked(zavMallocBase, 4);
    m.fnRealloc = thunked(zavReallocBase, 4);
    m.fnFree = thunked(zavFreeBase, 0);
    return m;
}

bool sameManager(const zavMemoryManager& a, const zavMemoryManager& b) {
    return a.fnMalloc == b.fnMalloc && a.fnRealloc == b.fnRealloc && a.fnFree == b.fnFree;
}

void installDefault(zavMemoryThread* t) {
    t->manager = defaultManager();
    t->usingDefault = 1;
}

__attribute__((noinline)) void createThreadRecord(zavMemoryThread* t) {
    t->created = 1;
    t->heap = 0;
    installDefault(t);
}

inline zavMemoryThread* currentThread() {
    zavMemoryThread* t = &t_memory;
    if (__builtin_expect(!t->created, 0)) createThreadRecord(t);
    return t;
}

// Any thread's system allocation may fail, inside runtime calls or not.
void setSystemExhausted() { __atomic_store_n(&g_zavMemoryGlobals.systemExhausted, 1, __ATOMIC_RELAXED); }

void memoryError(int32_t code) { zavErrorSet_internal(ZAV_ID_MEMORY, code, 1); }

void showMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
void showMessage(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    YtVsnprintf(text, sizeof(text), format, args);
    va_end(args);
    YtDebugErrorShow("%s", text);
}

size_t alignUp(size_t v, size_t a) { return (v + a - 1) & ~(a - 1); }

// ---- Stack allocator ----

uintptr_t stackEnd(const zavStackHeap* s) { return s->start + s->size; }

uint32_t stackRecordedSize(const zavStackBlock* b) { return (uint32_t)((b->sizeWord & kStackSizeMask) >> 1); }

void stackSetSize(zavStackBlock* b, uint32_t size) {
    b->sizeWord = (b->sizeWord & ~kStackSizeMask & ~kStackFreed) | (((uintptr_t)size << 1) & kStackSizeMask);
}

void* stackAlloc(zavStackHeap* s, uint32_t size) {
    if ((int32_t)size < 0) return nullptr;
    uintptr_t need = sizeof(zavStackBlock) + alignUp(size, 4);
    if (need > stackEnd(s) - s->top) return nullptr;
    zavStackBlock* b = (zavStackBlock*)s->top;
    b->prev = s->last;
    stackSetSize(b, size);
    s->last = s->top;
    s->top += need;
    return b + 1;
}

bool stackContains(const zavStackHeap* s, const void* p) {
    uintptr_t a = (uintptr_t)p;
    return a >= s->start && a < stackEnd(s);
}

void stackFree(zavStackHeap* s, void* ptr) {
    if ((uintptr_t)ptr < s->start + sizeof(zavStackBlock)) return;
    zavStackBlock* b = (zavStackBlock*)ptr - 1;
    if (b->sizeWord & kStackFreed) return;
    if (b->prev != 0 && !(b->prev >= s->start && b->prev < stackEnd(s))) return;
    b->sizeWord |= kStackFreed;
    while (s->last && (((zavStackBlock*)s->last)->sizeWord & kStackFreed)) {
        s->top = s->last;
        s->last = ((zavStackBlock*)s->last)->prev;
    }
}

// ---- Heap statistics ----

int32_t heapFree(zavHeapDesc* h) {
    if (h->dl) {
        DL_MallocInfo mi;
        h->dl->mallinfo(&mi);
        return (int32_t)(h->dl->regionSize - mi.uordblks);
    }
    if (h->stack) return (int32_t)(stackEnd(h->stack) - h->stack->top);
    return 0;
}

int32_t heapLargestFree(zavHeapDesc* h) {
    if (h->dl) {
        h->dl->mallocConsolidate();
        DL_MallocInfo mi;
        h->dl->mallinfo(&mi);
        return (int32_t)mi.largestFree;
    }
    if (h->stack) {
        uintptr_t room = stackEnd(h->stack) - h->stack->top;
        // A full heap has no free block rather than a negative one.
        return room > sizeof(zavStackBlock) ? (int32_t)(room - sizeof(zavStackBlock)) : 0;
    }
    return 0;
}

void sizeKeyName(char* out, int heap) {
    if (heap == 0)
        YtSnprintf(out, 16, "MemSize");
    else
        YtSnprintf(out, 16, "MemSize%d", heap);
}

// ---- Creating and destroying heaps ----

zavResult createHeap(uint32_t n, bool showFailure) {
    if (n >= ZAV_MEMORY_HEAP_COUNT) {
        memoryError(1);
        return ZAV_FAIL;
    }
    zavHeapDesc* h = &g_zavMemoryGlobals.heaps[n];
    if (h->dl || h->stack) {
        memoryError(ZAV_MEMORY_ERROR_HEAP_STATE);
        return ZAV_FAIL;
    }
    if (h->flags & ZAV_MEMORY_OS_DIRECT) {
        h->flags &= ~ZAV_MEMORY_INACTIVE;
        return ZAV_OK;
    }
    g_zavMemoryGlobals.totalHeapBytes += h->size;
    bool useStack = (h->flags & ZAV_MEMORY_USE_STACK_ALLOCATOR) != 0;
    size_t stateSize = useStack ? sizeof(zavStackHeap) : sizeof(DL_Malloc);
    size_t blockSize = (size_t)h->size + stateSize + 8;
    char name[16];
    YtSnprintf(name, sizeof(name), "heap%d", (int)n);
    char* block = (char*)zavMallocOSGuarded(blockSize, name, 0);
    if (!block) {
        memoryError(ZAV_MEMORY_ERROR_OUT_OF_MEMORY);
        if (showFailure && !(h->flags & ZAV_MEMORY_NO_MSG_ON_FAIL)) {
            showMessage("Out of system memory creating game heap %d [%d bytes] (%d bytes free)", (int)n, (int)h->size,
                        (int)zavMemoryFreeSystemBytes_platform());
        }
        return ZAV_FAIL;
    }
    // Guarded blocks are fresh pages from the system, already zero: clearing
    // them would only make every page of the heap resident at once.
    char* region = (char*)alignUp((uintptr_t)block + stateSize, 8);
    h->block = block;
    if (useStack) {
        zavStackHeap* s = (zavStackHeap*)block;
        s->start = (uintptr_t)region;
        s->size = h->size;
        s->top = s->start;
        s->last = 0;
        h->stack = s;
    } else {
        h->dl = DL_Malloc_construct(block, region, h->size);
        h->dlBase = (uintptr_t)h->dl->regionBase;
        h->dlSize = h->dl->regionSize;
    }
    h->flags &= ~ZAV_MEMORY_INACTIVE;
    return ZAV_OK;
}

void destroyHeap(zavHeapDesc* h) {
    zavFreeOSGuarded(h->block);
    h->block = nullptr;
    h->dl = nullptr;
    h->dlBase = 0;
    h->dlSize = 0;
    h->stack = nullptr;
    h->flags |= ZAV_MEMORY_INACTIVE;
}

// "MemFlags" keywords: separated by one to seven of "," and "|"; blanks may
// lead a keyword, but a blank before a separator belongs to the keyword.
uint32_t parseFlags(const char* text, const char* keyName) {
    static const struct {
        const char* word;
        uint32_t bit;
    } kWords[] = {{"NO_MSG_ON_FAIL", ZAV_MEMORY_NO_MSG_ON_FAIL},
                  {"USE_STACK_ALLOCATOR", ZAV_MEMORY_USE_STACK_ALLOCATOR},
                  {"INACTIVE", ZAV_MEMORY_INACTIVE},
                  {"OS_DIRECT", ZAV_MEMORY_OS_DIRECT}};
    uint32_t flags = 0;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || (*p >= 9 && *p <= 13)) p++;
        char word[256];
        size_t len = 0;
        while (*p && *p != ',' && *p != '|') {
            if (len < sizeof(word) - 1) word[len++] = *p;
            p++;
        }
        word[len] = 0;
        if (len == 0) break;
        bool known = false;
        for (const auto& w : kWords) {
            if (YtStrcmpi(word, w.word) == 0) {
                flags |= w.bit;
                known = true;
            }
        }
        if (!known) showMessage("Invalid flag %s in %s setting", word, keyName);
        int separators = 0;
        while ((*p == ',' || *p == '|') && separators < 7) {
            p++;
            separators++;
        }
        if (separators == 0) break;
    }
    return flags;
}

zavHeapDesc* findHeapHolding(const void* ptr, int* index) {
    for (int n = 0; n < ZAV_MEMORY_HEAP_COUNT; n++) {
        zavHeapDesc* h = &g_zavMemoryGlobals.heaps[n];
        if ((h->dl && h->dl->regionContains(ptr)) || (h->stack && stackContains(h->stack, ptr))) {
            *index = n;
            return h;
        }
    }
    return nullptr;
}

size_t takeRefusedChunk(DL_Malloc* loader) {
    size_t n = loader->refusedChunkBytes;
    loader->refusedChunkBytes = 0;
    return n;
}

bool loaderHolds(const void* ptr) {
    DL_Malloc* l = g_zavMemoryGlobals.loader;
    return l && (l->regionContains(ptr) || l->extraChunksContain(ptr));
}

}  // namespace

ZAV_EXTERN_C_BEGIN

// ---- System allocations ----

void* zavMallocOS(size_t size, int showMessage_) {
    void* p = zavMemoryAlloc_platform(size);
    if (!p) {
        if (showMessage_) showMessage("Out of memory in zavMallocOS allocating %u bytes", (unsigned)size);
        setSystemExhausted();
    }
    return p;
}

void* zavReallocOS(void* ptr, size_t size, int showMessage_) {
    void* p = zavMemoryRealloc_platform(ptr, size);
    if (!p) {
        if (showMessage_) showMessage("Out of memory in zavReallocOS allocating %u bytes", (unsigned)size);
        setSystemExhausted();
    }
    return p;
}

void zavFreeOS(void* ptr) { zavMemoryFree_platform(ptr); }

zavBool zavMemoryIsSystemExhausted_internal(void) {
    return __atomic_load_n(&g_zavMemoryGlobals.systemExhausted, __ATOMIC_RELAXED) ? 1 : 0;
}
void zavMemoryClearSystemExhausted_internal(void) {
    __atomic_store_n(&g_zavMemoryGlobals.systemExhausted, 0, __ATOMIC_RELAXED);
}
uint32_t zavMemoryGetTotalHeapBytes_internal(void) { return g_zavMemoryGlobals.totalHeapBytes; }

// ---- Guarded blocks ----

void* zavMallocOSGuarded(size_t size, const char* name, int showMessage_) {
    size_t pages = size / kPage + (size % kPage != 0);  // no wrap for sizes near the top
    size_t length = (pages + 2) * kPage;
    if (!name) name = "";
    size_t nameLen = YtStrlen(name);
    char* block = (pages < ((size_t)-1) / kPage - 2) ? (char*)zavMemoryAllocPages_platform(length) : nullptr;
    zavGuardEntry* entry = block ? (zavGuardEntry*)zavMemoryAlloc_platform(sizeof(zavGuardEntry) + nameLen + 1) : nullptr;
    if (!entry) {
        if (block) zavMemoryFreePages_platform(block, length);
        if (showMessage_) showMessage("Out of memory in zavMallocOSGuarded allocating %u bytes", (unsigned)size);
        setSystemExhausted();
        return nullptr;
    }
    zavMemoryProtect_platform(block, kPage, 0);
    zavMemoryProtect_platform(block + (pages + 1) * kPage, kPage, 0);
    entry->block = block;
    entry->length = length;
    entry->name = (char*)(entry + 1);
    YtMemcpy(entry->name, name, nameLen + 1);
    entry->next = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_guardedMutex);
        zavGuardEntry** tail = &g_zavMemoryGlobals.guarded;
        while (*tail) tail = &(*tail)->next;
        *tail = entry;
    }
    return block + kPage;
}

void zavFreeOSGuarded(void* ptr) {
    if (!ptr) return;
    char* base = (char*)ptr - kPage;
    zavGuardEntry* found = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_guardedMutex);
        for (zavGuardEntry** link = &g_zavMemoryGlobals.guarded; *link; link = &(*link)->next) {
            zavGuardEntry* e = *link;
            char* b = (char*)e->block;
            if (b + kPage > base && base + kPage > b) {
                *link = e->next;
                found = e;
                break;
            }
        }
    }
    if (!found) return;
    zavMemoryProtect_platform(found->block, found->length, 3);
    zavMemoryFreePages_platform(found->block, found->length);
    zavMemoryFree_platform(found);
}

void* zavMallocOSCode(size_t size) {
    void* p = zavMallocOSGuarded(size, "Code", 1);
    if (p) zavMemoryProtect_platform(p, alignUp(size ? size : 1, kPage), 7);
    return p;
}

void zavFreeOSCode(void* ptr) { zavFreeOSGuarded(ptr); }

int zavMemoryProtect(void* address, size_t length, int flags) {
    if (!address || !length) return 1;
    // Page protection works on whole pages: widen the range to them.
    uintptr_t start = (uintptr_t)address & ~(uintptr_t)(kPage - 1);
    uintptr_t end = alignUp((uintptr_t)address + length, kPage);
    return zavMemoryProtect_platform((void*)start, end - start, flags & 7);
}

// ---- Loader heap ----

int zavMemoryBootstrap(void) {
    std::lock_guard<std::mutex> guard(g_bootstrapMutex);
    zavMemoryGlobals* g = &g_zavMemoryGlobals;
    if (g->bootstrapped) return 0;
    size_t blockSize = sizeof(DL_Malloc) + 8 + kLoaderRegion;
    char* block = (char*)zavMallocOS(blockSize, 1);
    if (!block) return 1;
    zavPlatformLock* lock = zavThreadLockCreate_platform();
    if (!lock) {
        zavFreeOS(block);
        return 1;
    }
    char* region = (char*)alignUp((uintptr_t)block + sizeof(DL_Malloc), 8);
    g->loader = DL_Malloc_construct(block, region, kLoaderRegion);
    // Beyond its region the loader heap grows by system chunks, which are
    // not adjacent to it.
    g->loader->mayGrow = 1;
    g->loader->setNonContiguous();
    g->loaderBlock = block;
    g->loaderLock = lock;
    g->bootstrapped = 1;
    return 0;
}

void zavMemoryFinalise(void) {
    std::lock_guard<std::mutex> guard(g_bootstrapMutex);
    zavMemoryGlobals* g = &g_zavMemoryGlobals;
    if (g->bootstrapped) {
        g->loader->releaseExtraChunks();
        zavFreeOS(g->loaderBlock);
        zavThreadLockDestroy_platform(g->loaderLock);
    }
    while (g->guarded) zavFreeOSGuarded((char*)g->guarded->block + kPage);
    YtMemset(g, 0, sizeof(*g));
}

void* zavMallocLoader(size_t size) {
    zavMemoryGlobals* g = &g_zavMemoryGlobals;
    if (!g->bootstrapped && zavMemoryBootstrap() != 0) return nullptr;
    zavThreadLockAcquire_platform(g->loaderLock, ZAV_WAIT_FOREVER);
    void* p = g->loader->malloc(size);
    size_t refused = takeRefusedChunk(g->loader);
    zavThreadLockRelease_platform(g->loaderLock);
    if (refused) showMessage("Out of memory in zavMallocOS allocating %u bytes", (unsigned)refused);
    if (p) {
        YtMemset(p, 0, size);
    } else {
        showMessage("Internal out of memory in zav loader heap [alloc size = %d] [total=%d]", (int)size,
                    (int)kLoaderRegion);
    }
    return p;
}

void* zavReallocLoader(void* ptr, size_t size) {
    zavMemoryGlobals* g = &g_zavMemoryGlobals;
    if (!ptr || !g->bootstrapped) return nullptr;
    zavThreadLockAcquire_platform(g->loaderLock, ZAV_WAIT_FOREVER);
    void* p = nullptr;
    bool held = loaderHolds(ptr);
    if (held) p = g->loader->realloc(ptr, size);
    size_t refused = takeRefusedChunk(g->loader);
    zavThreadLockRelease_platform(g->loaderLock);
    if (refused) showMessage("Out of memory in zavMallocOS allocating %u bytes", (unsigned)refused);
    if (held && !p) showMessage("Internal out of memory in zav loader heap [alloc size = %d]", (int)size);
    return p;
}

void zavFreeLoader(void* ptr) {
    zavMemoryGlobals* g = &g_zavMemoryGlobals;
    if (!ptr || !g->bootstrapped) return;
    zavThreadLockAcquire_platform(g->loaderLock, ZAV_WAIT_FOREVER);
    bool held = loaderHolds(ptr);
    if (held) g->loader->free(ptr);
    zavThreadLockRelease_platform(g->loaderLock);
    if (!held) zavFreeOS(ptr);
}

// ---- Module start and stop ----

int zavMemoryInit(void) {
    zavMemoryGlobals* g = &g_zavMemoryGlobals;
    YtMemset(g->heaps, 0, sizeof(g->heaps));
    g->noMsgOnFail = zavConfigGetBool("MemNoMsgOnFail", 0) ? 1 : 0;

    for (int n = 0; n < ZAV_MEMORY_HEAP_COUNT; n++) {
        zavHeapDesc* h = &g->heaps[n];
        char key[24];
        YtSnprintf(key, sizeof(key), "MemSize%d", n);
        int value = 0;
        bool found = zavConfigGetInt2("zav", "core", key, &value) == 0;
        if (!found && n == 0) found = zavConfigGetInt2("zav", "core", "MemSize", &value) == 0;
        int64_t size = found ? (((int64_t)value + 3) & ~(int64_t)3) : 0;
        // A heap set to a size below 1 has none: a negative size would wrap
        // to a huge one when the heap is created later.
        if (size < 1) size = n == 0 ? kDefaultHeap0 : n == 7 ? kDefaultHeap7 : 0;
        h->size = (uint32_t)size;

        char flagKey[24];
        char text[256];
        YtSnprintf(flagKey, sizeof(flagKey), "MemFlags%d", n);
        if (zavConfigGetString2("zav", "core", flagKey, text) == 0) h->flags = parseFlags(text, flagKey);
        if (g->noMsgOnFail) h->flags |= ZAV_MEMORY_NO_MSG_ON_FAIL;

        if (h->size > 0 && !(h->flags & ZAV_MEMORY_INACTIVE)) {
            if (createHeap((uint32_t)n, false) != ZAV_OK) return 1;
        }
    }

    // The runtime needs some system memory beyond the heaps to keep running.
    void* spare = zavMallocOS(70000, 0);
    if (!spare) {
        setSystemExhausted();
        return 1;
    }
    zavFreeOS(spare);
    zavMemoryInitTLS();
    return 0;
}

void zavMemoryTerminate(void) {
    for (int n = 0; n < ZAV_MEMORY_HEAP_COUNT; n++) {
        zavHeapDesc* h = &g_zavMemoryGlobals.heaps[n];
        if (h->dl || h->stack) destroyHeap(h);
    }
    zavMemoryTermTLS();
}

void zavMemoryInitTLS(void) {
    t_memory.created = 1;
    t_memory.heap = 0;
    installDefault(&t_memory);
}

void zavMemoryTermTLS(void) { YtMemset(&t_memory, 0, sizeof(t_memory)); }

// ---- The default memory manager ----
//
// The allocation, reallocation and free of a heap-allocator heap are the
// frequent case: they are tried first, inline, and everything else (stack and
// OS-direct heaps, failures and their messages) is out of line. A pointer is
// looked for first in the calling thread's current heap, where it most often
// comes from; heap regions never overlap, so this finds the heap the search
// in order would.

ZAV_EXTERN_C_END

namespace {

// Whether ptr lies in the region of the heap's allocator (none: never).
inline bool inDLRegion(const zavHeapDesc* h, const void* ptr) { return (uintptr_t)ptr - h->dlBase < h->dlSize; }

__attribute__((noinline)) void* mallocFailed(int n, zavHeapDesc* h, uint32_t size) {
    memoryError(ZAV_MEMORY_ERROR_OUT_OF_MEMORY);
    if (!(h->flags & ZAV_MEMORY_NO_MSG_ON_FAIL)) {
        char key[16];
        sizeKeyName(key, n);
        showMessage(
            "Heap %d out of memory. Allocating %d bytes but only %d available (%d LFB). \nIncrease icf setting [zav] "
            "%s (current value is %d).",
            n, (int)size, heapFree(h), heapLargestFree(h), key, (int)h->size);
    }
    return nullptr;
}

// Allocation on an OS-direct heap, a stack heap or a heap that is not created.
__attribute__((noinline)) void* mallocOther(int n, uint32_t size) {
    zavHeapDesc* h = &g_zavMemoryGlobals.heaps[n];
    bool quiet = (h->flags & ZAV_MEMORY_NO_MSG_ON_FAIL) != 0;
    void* p;
    if (h->flags & ZAV_MEMORY_OS_DIRECT) {
        p = zavMallocOS(size, !quiet);
    } else if (h->dl) {
        p = h->dl->malloc(size);
    } else if (h->stack) {
        p = stackAlloc(h->stack, size);
    } else {
        memoryError(ZAV_MEMORY_ERROR_HEAP_STATE);
        if (!quiet) showMessage("zavMallocBase [%d bytes] failed because heap %d is not created", (int)size, n);
        return nullptr;
    }
    return p ? p : mallocFailed(n, h, size);
}

inline __attribute__((always_inline)) void* mallocOnHeap(int n, uint32_t size) {
    zavHeapDesc* h = &g_zavMemoryGlobals.heaps[n];
    DL_Malloc* dl = h->dl;
    if (__builtin_expect(dl != nullptr, 1)) {
        void* p = dl->mallocInline(size);
        if (__builtin_expect(p != nullptr, 1)) return p;
        return mallocFailed(n, h, size);
    }
    return mallocOther(n, size);
}

__attribute__((noinline)) void* reallocFailed(int n, zavHeapDesc* h, uint32_t size) {
    memoryError(ZAV_MEMORY_ERROR_OUT_OF_MEMORY);
    if (!(h->flags & ZAV_MEMORY_NO_MSG_ON_FAIL)) {
        showMessage("zav zavReallocBase failed on heap %d allocating %d bytes (%d free, %d LFB)", n, (int)size,
                    heapFree(h), heapLargestFree(h));
    }
    return nullptr;
}

void* stackRealloc(zavStackHeap* s, void* ptr, uint32_t size) {
    if ((int32_t)size < 0 || (uintptr_t)ptr < s->start + sizeof(zavStackBlock)) return nullptr;
    zavStackBlock* b = (zavStackBlock*)ptr - 1;
    if (size <= stackRecordedSize(b)) {
        stackSetSize(b, size);
        return ptr;
    }
    if ((uintptr_t)b == s->last) {
        uintptr_t end = (uintptr_t)ptr + alignUp(size, 4);
        if (end <= stackEnd(s) && end > (uintptr_t)ptr) {
            s->top = end;
            stackSetSize(b, size);
            return ptr;
        }
        return nullptr;
    }
    uint32_t old = stackRecordedSize(b);
    void* p = stackAlloc(s, size);
    if (p) {
        YtMemcpy(p, ptr, old);
        stackFree(s, ptr);
    }
    return p;
}

// Reallocation of a pointer the current heap's allocator does not hold: the
// heaps are searched in order.
__attribute__((noinline)) void* reallocSearch(int current, void* ptr, uint32_t size) {
    int n = -1;
    zavHeapDesc* h = findHeapHolding(ptr, &n);
    void* p;
    if (h && h->dl) {
        p = h->dl->realloc(ptr, size);
    } else if (h) {
        p = stackRealloc(h->stack, ptr, size);
    } else {
        n = current;
        h = &g_zavMemoryGlobals.heaps[n];
        if (!(h->flags & ZAV_MEMORY_OS_DIRECT)) {
            memoryError(ZAV_MEMORY_ERROR_BAD_POINTER);
            if (!g_zavMemoryGlobals.noMsgOnFail) showMessage("Invalid pointer %p passed to zavReallocBase", ptr);
            return nullptr;
        }
        p = zavReallocOS(ptr, size, 1);
    }
    return p ? p : reallocFailed(n, h, size);
}

inline __attribute__((always_inline)) void* reallocOnHeaps(int current, void* ptr, uint32_t size) {
    if (!ptr) return mallocOnHeap(current, size);
    zavHeapDesc* h = &g_zavMemoryGlobals.heaps[current];
    if (__builtin_expect(inDLRegion(h, ptr), 1)) {
        void* p = h->dl->realloc(ptr, size);
        if (__builtin_expect(p != nullptr, 1)) return p;
        return reallocFailed(current, h, size);
    }
    return reallocSearch(current, ptr, size);
}

__attribute__((noinline)) void freeSearch(void* ptr) {
    int n;
    zavHeapDesc* h = findHeapHolding(ptr, &n);
    if (h) {
        if (h->dl)
            h->dl->free(ptr);
        else
            stackFree(h->stack, ptr);
        return;
    }
    for (int i = 0; i < ZAV_MEMORY_HEAP_COUNT; i++) {
        if (g_zavMemoryGlobals.heaps[i].flags & ZAV_MEMORY_OS_DIRECT) {
            zavFreeOS(ptr);
            return;
        }
    }
    showMessage("Invalid pointer %p passed to zavFreeBase", ptr);
}

inline __attribute__((always_inline)) void freeOnHeaps(int current, void* ptr) {
    const zavHeapDesc* h = &g_zavMemoryGlobals.heaps[current];
    if (__builtin_expect(inDLRegion(h, ptr), 1)) {
        h->dl->freeNonNull(ptr);
        return;
    }
    freeSearch(ptr);
}

// The device's module bits word, looked up when first needed (a word of no
// bits until then).
const uint32_t kNoModuleBits = 0;
const uint32_t* g_moduleBits = &kNoModuleBits;

__attribute__((noinline)) bool memoryReadySlow() {
    const uint32_t* bits = zavDeviceModuleBitsWord_internal();
    __atomic_store_n(&g_moduleBits, bits, __ATOMIC_RELAXED);
    if (*bits & ZAV_MODULE_MEMORY) return true;
    memoryError(5);
    return false;
}

// Whether the module bit is set, as the word was last looked up (0 until then).
inline bool memoryBitSeen() { return (*__atomic_load_n(&g_moduleBits, __ATOMIC_RELAXED) & ZAV_MODULE_MEMORY) != 0; }

// Whether the module is initialised (its device module bit), recording error 5 when not.
inline bool memoryReady() {
    if (__builtin_expect(memoryBitSeen(), 1)) return true;
    return memoryReadySlow();
}

// The entry points' usual case, tested at once (bitwise, one branch): the
// module is ready, the calling thread uses the default manager (a record that
// uses it has been created), and the pointer lies in the current heap's
// allocator (for an allocation: the current heap has one). Everything else
// takes the general path, which tests the same things one by one.
inline const zavHeapDesc* currentHeapDesc() { return &g_zavMemoryGlobals.heaps[t_memory.heap]; }
inline bool usualCase(bool heapTest) { return (int)memoryBitSeen() & (int)(t_memory.usingDefault != 0) & (int)heapTest; }

__attribute__((noinline)) void* mallocGeneral(uint32_t size) {
    if (!memoryReady()) return nullptr;
    if (__builtin_expect(t_memory.usingDefault, 1)) return mallocOnHeap(t_memory.heap, size);
    zavMemoryThread* t = currentThread();
    if (t->usingDefault) return mallocOnHeap(t->heap, size);
    return (void*)(uintptr_t)zavCallbacksInvoke((void*)t->manager.fnMalloc, size, 0, 0, 0, 0);
}

__attribute__((noinline)) void* reallocGeneral(void* ptr, uint32_t size) {
    if (!memoryReady()) return nullptr;
    if (__builtin_expect(t_memory.usingDefault, 1)) return reallocOnHeaps(t_memory.heap, ptr, size);
    zavMemoryThread* t = currentThread();
    if (t->usingDefault) return reallocOnHeaps(t->heap, ptr, size);
    return (void*)(uintptr_t)zavCallbacksInvoke((void*)t->manager.fnRealloc, (uintptr_t)ptr, size, 0, 0, 0);
}

__attribute__((noinline)) void freeGeneral(void* ptr) {
    if (!memoryReady() || !ptr) return;
    if (__builtin_expect(t_memory.usingDefault, 1)) {
        freeOnHeaps(t_memory.heap, ptr);
        return;
    }
    zavMemoryThread* t = currentThread();
    if (t->usingDefault)
        freeOnHeaps(t->heap, ptr);
    else
        zavCallbacksInvoke((void*)t->manager.fnFree, (uintptr_t)ptr, 0, 0, 0, 0);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

void* zavMallocBase(uint32_t size) { return mallocOnHeap(currentThread()->heap, size); }

void* zavReallocBase(void* ptr, uint32_t size) { return reallocOnHeaps(currentThread()->heap, ptr, size); }

void zavFreeBase(void* ptr) {
    if (ptr) freeOnHeaps(currentThread()->heap, ptr);
}

// ---- Application entry points ----

// One test for the usual case (see usualCase), then the allocator inline; a
// failure goes to the same messages as on the general path.
void* zavMalloc(uint32_t size) {
    const zavHeapDesc* h = currentHeapDesc();
    DL_Malloc* dl = h->dl;
    if (__builtin_expect(usualCase(dl != nullptr), 1)) {
        void* p = dl->mallocInlineAll(size);
        if (__builtin_expect(p != nullptr, 1)) return p;
        int n = t_memory.heap;
        return mallocFailed(n, &g_zavMemoryGlobals.heaps[n], size);
    }
    return mallocGeneral(size);
}

void* zavRealloc(void* ptr, uint32_t size) {
    const zavHeapDesc* h = currentHeapDesc();
    if (__builtin_expect(usualCase(inDLRegion(h, ptr)), 1)) {
        void* p = h->dl->realloc(ptr, size);
        if (__builtin_expect(p != nullptr, 1)) return p;
        int n = t_memory.heap;
        return reallocFailed(n, &g_zavMemoryGlobals.heaps[n], size);
    }
    return reallocGeneral(ptr, size);
}

// A null pointer lies in no region: it takes the general path.
void zavFree(void* ptr) {
    const zavHeapDesc* h = currentHeapDesc();
    if (__builtin_expect(usualCase(inDLRegion(h, ptr)), 1)) {
        h->dl->freeNonNull(ptr);
        return;
    }
    freeGeneral(ptr);
}

zavResult zavMemorySetUserMemMgr(const zavMemoryManager* manager) {
    zavMemoryThread* t = currentThread();
    if (!manager) {
        installDefault(t);
        return ZAV_OK;
    }
    if (!manager->fnMalloc || !manager->fnRealloc || !manager->fnFree) {
        memoryError(1);
        return ZAV_FAIL;
    }
    t->manager = *manager;
    // Handing back the default (as read with zavMemoryGetUserMemMgr) keeps
    // the direct path.
    t->usingDefault = sameManager(*manager, kDefaultManager) || sameManager(*manager, defaultManager());
    return ZAV_OK;
}

zavResult zavMemoryGetUserMemMgr(zavMemoryManager* manager) {
    if (!manager) {
        memoryError(1);
        return ZAV_FAIL;
    }
    *manager = currentThread()->manager;
    return ZAV_OK;
}

// ---- Properties and heap control ----

int32_t zavMemoryGetInt(int32_t property) {
    int n = currentThread()->heap;
    zavHeapDesc* h = &g_zavMemoryGlobals.heaps[n];
    switch (property) {
        case ZAV_MEMORY_PROP_HEAP:
            return n;
        case ZAV_MEMORY_PROP_SIZE:
            return (int32_t)h->size;
        case ZAV_MEMORY_PROP_FREE:
            return heapFree(h);
        case ZAV_MEMORY_PROP_USED:
            return (int32_t)h->size - heapFree(h);
        case ZAV_MEMORY_PROP_LFB:
            return heapLargestFree(h);
        case ZAV_MEMORY_PROP_FLAGS:
            return (int32_t)h->flags;
        default:
            memoryError(1);
            return -1;
    }
}

zavResult zavMemorySetInt(int32_t property, int32_t value) {
    // A negative heap number must not pass the range check.
    if (property != ZAV_MEMORY_PROP_HEAP || (uint32_t)value >= ZAV_MEMORY_HEAP_COUNT) {
        memoryError(1);
        return ZAV_FAIL;
    }
    currentThread()->heap = value;
    return ZAV_OK;
}

zavResult zavMemoryHeapCreate(uint32_t heap) { return createHeap(heap, true); }

zavResult zavMemoryHeapDestroy(uint32_t heap, int32_t refuseIfUsed) {
    if (heap >= ZAV_MEMORY_HEAP_COUNT) {
        memoryError(1);
        return ZAV_FAIL;
    }
    zavHeapDesc* h = &g_zavMemoryGlobals.heaps[heap];
    if (!h->dl && !h->stack) {
        memoryError(ZAV_MEMORY_ERROR_HEAP_STATE);
        return ZAV_FAIL;
    }
    if (refuseIfUsed) {
        bool used;
        if (h->dl) {
            DL_MallocInfo mi;
            h->dl->mallinfo(&mi);
            used = mi.uordblks >= 5;
        } else {
            used = h->stack->top != h->stack->start;
        }
        if (used) {
            memoryError(ZAV_MEMORY_ERROR_HEAP_STATE);
            if (!(h->flags & ZAV_MEMORY_NO_MSG_ON_FAIL)) {
                showMessage("Attempt to destroy non-empty heap %d (%d bytes used)", (int)heap,
                            (int)h->size - heapFree(h));
            }
            return ZAV_FAIL;
        }
    }
    destroyHeap(h);
    return ZAV_OK;
}

void* zavMemoryHeapAddress(uint32_t heap) {
    if (heap >= ZAV_MEMORY_HEAP_COUNT) {
        memoryError(1);
        return nullptr;
    }
    // A destroyed heap reports no address: its block is gone.
    void* block = g_zavMemoryGlobals.heaps[heap].block;
    if (!block) memoryError(ZAV_MEMORY_ERROR_HEAP_STATE);
    return block;
}

ZAV_EXTERN_C_END
