// Stack switching: settings, the per-thread stack record, the fast-path
// cache, the dynamic callback space and running bodies on application stacks.
#include "core/zavStackSwitch.h"

#include "config/zavConfig.h"
#include "core/zavFibre.h"
#include "core/zavGlobalLock.h"
#include "debug/zavDebug.h"
#include "device/zavThread.h"
#include "memory/zavMemory.h"
#include "stdlib/YtStdlib.h"

#if !defined(__arm__)
// On ARM these live in one block with the lock word (core/arm/zavStackSwitch_arm.S).
volatile uintptr_t g_GameStackCacheBottom = 0;
volatile uintptr_t g_GameStackCacheTop = 0;
volatile uintptr_t g_LoaderStack = 0;
volatile uint32_t g_GameStackCacheVersion = 0;
#endif

namespace {

thread_local zavStackSwitchRecord* t_record = nullptr;
// Each thread keeps its own mark, so that two threads running application code
// from platform contexts (mixing and capture) do not undo each other's.
thread_local uintptr_t t_markedStack = 0;

constexpr uintptr_t kMarkedStackWindow = 4096;

inline uintptr_t currentStackPtr() {
    uintptr_t sp;
#if defined(__arm__)
    __asm__ volatile("mov %0, sp" : "=r"(sp));
#elif defined(__x86_64__)
    __asm__ volatile("mov %%rsp, %0" : "=r"(sp));
#else
    sp = (uintptr_t)__builtin_frame_address(0);
#endif
    return sp;
}

// Writes the cache from a record. Threads entering their loader stacks write
// it concurrently, and a reader must never pair its own stack window with
// another thread's loader stack: the words are written under an odd version
// and readers check the version around their reads. A writer that finds
// another one at work leaves the cache to it: the other writes a consistent
// set of its own, and the cache is only a shortcut.
void writeCache(const zavStackSwitchRecord* rec) {
    uint32_t version = __atomic_load_n(&g_GameStackCacheVersion, __ATOMIC_RELAXED);
    // Most crossings find the cache already theirs. Should that look be torn,
    // the cache stays another thread's, which only costs the fast path.
    if (!(version & 1) && g_LoaderStack == rec->loaderStack && g_GameStackCacheBottom == rec->gameStackBottom &&
        g_GameStackCacheTop == rec->gameStackTop)
        return;
    if ((version & 1) || !__atomic_compare_exchange_n(&g_GameStackCacheVersion, &version, version + 1, false,
                                                      __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
        return;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    uintptr_t bottom = rec->gameStackBottom;
    uintptr_t top = rec->gameStackTop;
    // The window also moves without ever covering a foreign stack.
    if (bottom > g_GameStackCacheBottom) {
        g_GameStackCacheBottom = bottom;
        g_GameStackCacheTop = top;
    } else {
        g_GameStackCacheTop = top;
        g_GameStackCacheBottom = bottom;
    }
    g_LoaderStack = rec->loaderStack;
    __atomic_store_n(&g_GameStackCacheVersion, version + 2, __ATOMIC_RELEASE);
}

struct ThreadNewStart {
    zavStackSwitchBody body;
    void* argument;
};

void* stackWrapper(void* arg) {
    ThreadNewStart* start = (ThreadNewStart*)arg;
    zavFibre* self = zavFibreGetCurrent();
    // The joining context's stack pointer: below it the native stack is free
    // for runtime code while the body runs here.
    if (self && self->parent) zavStackSwitchSetLoaderStack(self->parent->savedStackPtr);
    void* result = start->body(start->argument);
    zavAppThreadCleanup();
    return result;
}

void flushCode(void* start, size_t length) {
#if defined(__arm__)
    __builtin___clear_cache((char*)start, (char*)start + length);
#else
    (void)start;
    (void)length;
#endif
}

}  // namespace

extern "C" int zavStackSwitchInit(void) { return 0; }

extern "C" void zavStackSwitchTerminate(void) { g_zavFibreGlobals.stackSwitchOn = 0; }

extern "C" void zavStackSwitchReadConfig(void) {
    int on = zavConfigGet("SysStackSwitch", 1) != 0;
    zavConfigSetString("ZAV", "SysStackSwitch", on ? "1" : "0", 1);
    g_zavFibreGlobals.stackSwitchOn = on ? 1 : 0;
    zavGlobalLockSetFast(zavConfigGetBool("SysFastLockDisable", 0) ? 0 : 1);
    g_zavFibreGlobals.fastPathOff = zavConfigGet("SysStackSwitchFastDisable", 0) != 0 ? 1 : 0;
    g_zavFibreGlobals.thunksDisabled = zavConfigGetBool("DisableThunks", 0) ? 1 : 0;
    if (g_zavFibreGlobals.thunksDisabled || (!zavThreadsAvailable() && !on)) {
        zavThreadSetThreadsDisabled_internal(1);
        zavGlobalLockSetDisabled(1);
    }
}

extern "C" uint8_t zavStackSwitchIsEnabled(void) { return g_zavFibreGlobals.stackSwitchOn; }

extern "C" zavBool zavStackSwitchThunksEnabled(void) {
    if (g_zavFibreGlobals.thunksDisabled) return 0;
    return (zavThreadsAvailable() || g_zavFibreGlobals.stackSwitchOn) ? 1 : 0;
}

extern "C" int zavStackSwitchIsDisabled(void) {
    uintptr_t mark = t_markedStack;
    if (mark && mark - currentStackPtr() < kMarkedStackWindow) return 2;
    if (!g_zavFibreGlobals.stackSwitchOn) return 1;
    // A thread without a loader stack has nowhere to switch to.
    zavStackSwitchRecord* rec = t_record;
    if (!rec || !rec->loaderStack) return 1;
    return 0;
}

extern "C" uintptr_t zavStackSwitchEnterFromGame_internal(uintptr_t gameStack, uintptr_t* previousGameStack) {
    if (zavStackSwitchIsDisabled() != 0) return 0;
    zavStackSwitchRecord* rec = t_record;
    rec->onLoaderStack = 1;
    writeCache(rec);
    *previousGameStack = rec->gameStack;
    rec->gameStack = gameStack;
    return rec->loaderStack;
}

extern "C" void zavStackSwitchLeaveToGame_internal(uintptr_t previousGameStack) {
    zavStackSwitchRecord* rec = t_record;
    if (!rec) return;
    rec->gameStack = previousGameStack;
    rec->onLoaderStack = 0;
}

extern "C" void zavStackSwitchDisable(void* stackPosition) { t_markedStack = (uintptr_t)stackPosition; }

extern "C" void zavStackSwitchInitTLS(void) {
    if (!t_record) {
        t_record = (zavStackSwitchRecord*)zavMallocOS(sizeof(zavStackSwitchRecord), 1);
        if (!t_record) return;
        YtMemset(t_record, 0, sizeof(zavStackSwitchRecord));
    }
    if (g_zavFibreGlobals.stackSwitchOn) writeCache(t_record);
    zavThreadTLS* rec = zavThreadGetTLSRecord_internal();
    if (rec) rec->stackSwitch = t_record;
}

extern "C" void zavStackSwitchTermTLS(void) {
    zavStackSwitchRecord* r = t_record;
    if (!r) return;
    // Leave no window on the cache that points at this thread's loader stack.
    r->gameStackBottom = r->gameStackTop = 0;
    r->loaderStack = 0;
    if (g_zavFibreGlobals.stackSwitchOn) writeCache(r);
    t_record = nullptr;
    zavThreadTLS* rec = zavThreadGetTLSRecord_internal();
    if (rec && rec->stackSwitch == r) rec->stackSwitch = nullptr;
    zavFreeOS(r);
}

extern "C" zavStackSwitchRecord* zavStackSwitchGetRecord(void) { return t_record; }

extern "C" uintptr_t zavStackSwitchGetGameStack(void) { return t_record ? t_record->gameStack : 0; }

extern "C" void zavStackSwitchSetGameStack(uintptr_t stack) {
    if (t_record) t_record->gameStack = stack;
}

extern "C" uintptr_t zavStackSwitchGetLoaderStack(void) { return t_record ? t_record->loaderStack : 0; }

extern "C" void zavStackSwitchSetLoaderStack(uintptr_t stack) {
    zavStackSwitchRecord* rec = t_record;
    if (!rec) return;
    rec->loaderStack = stack;
    writeCache(rec);
}

extern "C" void zavStackSwitchSetGameStackBounds(uintptr_t bottom, uintptr_t top) {
    if (!t_record) return;
    t_record->gameStackBottom = bottom;
    t_record->gameStackTop = top;
}

extern "C" void zavStackSwitchEnterLoaderStack(void) {
    zavStackSwitchRecord* rec = t_record;
    if (!rec) return;
    rec->onLoaderStack = 1;
    writeCache(rec);
}

extern "C" void zavStackSwitchExitLoaderStack(void) {
    if (t_record) t_record->onLoaderStack = 0;
}

extern "C" int zavStackSwitchEnterGameStack(void) {
    zavStackSwitchRecord* rec = t_record;
    if (!rec || !rec->onLoaderStack) {
        YtDebugErrorShow("stack switch error");
        return 1;
    }
    rec->onLoaderStack = 0;
    return 0;
}

extern "C" void zavStackSwitchExitGameStack(void) {
    if (t_record) t_record->onLoaderStack = 1;
}

extern "C" void zavStackSwitchSetDynamicSpace(void* address) {
    g_zavFibreGlobals.dynamicSpace = (uint8_t*)address;
    if (!address) return;
    uint32_t* w = (uint32_t*)address;
    for (int i = 0; i < ZAV_DYNAMIC_CALLBACK_SLOTS; ++i, w += 4) {
        w[0] = 0xE59FC000u;  // LDR IP, [PC, #0]
        w[1] = 0xE59FF000u;  // LDR PC, [PC, #0]
        w[2] = 0;            // function; 0 marks a free slot
        w[3] = 0;            // thunk
    }
    flushCode(address, ZAV_DYNAMIC_CALLBACK_SPACE);
}

extern "C" void* zavStackSwitchGetDynamicCallbackAddr(void* function, int size, int fast, int nolock) {
    if (!function || g_zavFibreGlobals.thunksDisabled) return function;
    if (!zavThreadsAvailable() && !g_zavFibreGlobals.stackSwitchOn) return function;
    uint32_t* space = (uint32_t*)g_zavFibreGlobals.dynamicSpace;
    if (!space) return function;
    uint32_t fn = (uint32_t)(uintptr_t)function;
    uint32_t* freeSlot = nullptr;
    for (int i = 0; i < ZAV_DYNAMIC_CALLBACK_SLOTS; ++i) {
        uint32_t* slot = space + 4 * i;
        if (slot[2] == fn) return slot;
        if (!slot[2] && !freeSlot) freeSlot = slot;
    }
    if (!freeSlot) {
        YtDebugErrorShow("Out of dynamic callback space!");
        return nullptr;
    }
    // The thunk first: a slot counts as taken once its function word is set.
    freeSlot[3] = (uint32_t)(uintptr_t)zavStackSwitchGetThunkAddress(g_zavFibreGlobals.stackSwitchOn, size, fast,
                                                                     nolock);
    __atomic_store_n(&freeSlot[2], fn, __ATOMIC_RELEASE);
    flushCode(freeSlot, ZAV_DYNAMIC_CALLBACK_SLOT_SIZE);
    return freeSlot;
}

extern "C" void* zavStackSwitchThreadNew(zavStackSwitchBody body, void* argument, uint32_t stackSize,
                                         const char* name) {
    (void)name;
    // The stack is allocated here rather than by the fibre so that the cache
    // forgets it before it is freed: a later stack at the same address
    // (another thread's) must never look like ours to the fast path.
    uint8_t* stack = stackSize ? (uint8_t*)zavMallocOSGuarded(stackSize, "Stack", 1) : nullptr;
    if (!stack) return nullptr;
    ThreadNewStart start = {body, argument};
    zavFibre* fibre = zavFibreCreate(stackWrapper, stackSize, &start, stack, 1);
    if (!fibre) {
        zavFreeOSGuarded(stack);
        return nullptr;
    }
    zavStackSwitchSetGameStackBounds((uintptr_t)stack, (uintptr_t)stack + stackSize);
    void* result = zavFibreJoin(fibre);
    zavStackSwitchSetGameStackBounds(0, 0);
    if (t_record) writeCache(t_record);
    zavFreeOSGuarded(stack);
    _zavThread* self = zavThreadGetCurrent_internal();
    if (self && self != zavThreadGetMainAppThread()) zavAppThreadFinished(result);
    return result;
}
