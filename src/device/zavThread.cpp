// Application threads, locks and semaphores behind small integer handles;
// thread registration, suspend-all, the end-of-application wait, and work
// handed to the OS thread.
#include "device/zavThread.h"

#include <atomic>
#include <string.h>

#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "gl/zavGL.h"
#include "config/zavConfig.h"
#include "core/zavFibre.h"
#include "core/zavGlobalLock.h"
#include "core/zavStackSwitch.h"
#include "loader/zavExec.h"
#include "device/zavDeviceThreadState.h"
#include "device/zavTimer.h"
#include "memory/zavMemory.h"

namespace {

// A chain of blocks of 32 slots; handle = base + 32 * block + slot.
template <int N, typename T, int32_t Base>
struct zavHandleAllocator {
    // Blocks are linked but never moved, so a pointer to a slot stays good until the slot is
    // released or closeAll runs. With N = 32, handle Base + 37 names slot 5 of the second block.
    struct Block {
        uint8_t used[N];
        T slots[N];
        Block* next;
        uint32_t cursor;
    };
    Block first;

    // Takes a free slot from the earliest block that has one and returns it zeroed. The search
    // starts at the block's cursor, which moves on with each allocation, so a released slot is not
    // handed out again at once: take slot 0 of an empty block, release it, and the next call gives
    // slot 1. Null means that a further block could not be allocated.
    T* allocate(int32_t* handleOut) {
        int32_t blockIndex = 0;
        Block** link = nullptr;
        for (Block* b = &first; b; link = &b->next, b = b->next, blockIndex++) {
            uint32_t start = b->cursor % N;
            for (uint32_t k = 0; k < (uint32_t)N; k++) {
                uint32_t s = (start + k) % N;
                if (b->used[s]) continue;
                b->used[s] = 1;
                b->cursor = start + 1;
                memset(&b->slots[s], 0, sizeof(T));
                if (handleOut) *handleOut = Base + N * blockIndex + (int32_t)s;
                return &b->slots[s];
            }
        }
        // Every block is full. The loop ran at least once, since first is a member, so link holds
        // the address of the last block's next field.
        Block* nb = (Block*)zavMallocOS(sizeof(Block), 0);
        if (!nb) return nullptr;
        memset(nb, 0, sizeof(Block));
        *link = nb;
        nb->used[0] = 1;
        nb->cursor = 1;
        if (handleOut) *handleOut = Base + N * blockIndex;
        return &nb->slots[0];
    }

    // Answers null for a handle below Base, past the last block or naming a slot not in use, so a
    // stale handle fails until its slot is taken again.
    T* get(int32_t handle) {
        if (handle < Base) return nullptr;
        int32_t offset = handle - Base;
        Block* b = &first;
        for (int32_t k = offset / N; b && k > 0; k--) b = b->next;
        if (!b) return nullptr;
        int32_t s = offset % N;
        return b->used[s] ? &b->slots[s] : nullptr;
    }

    // Maps a slot's address back to its handle by finding the block whose slots contain it; -1
    // stands for a foreign pointer or a released slot.
    int32_t indexOf(const T* element) {
        int32_t blockIndex = 0;
        for (Block* b = &first; b; b = b->next, blockIndex++) {
            if (element >= &b->slots[0] && element < &b->slots[N]) {
                int32_t s = (int32_t)(element - &b->slots[0]);
                return b->used[s] ? Base + N * blockIndex + s : -1;
            }
        }
        return -1;
    }

    // Wipes the slot but leaves its block in the chain; later blocks are given back only by
    // closeAll. A pointer from no block is ignored.
    void release(T* element) {
        for (Block* b = &first; b; b = b->next) {
            if (element >= &b->slots[0] && element < &b->slots[N]) {
                size_t s = (size_t)(element - &b->slots[0]);
                b->used[s] = 0;
                memset(element, 0, sizeof(T));
                return;
            }
        }
    }

    // Later blocks first, then the first block's slots in ascending order.
    template <typename F>
    bool enumerate(Block* b, F& fn) {
        if (!b) return false;
        // Recursing before visiting gives the order: a chain of first, A, B is walked as B, A,
        // first. A callback that returns true ends the whole walk.
        if (b != &first && enumerate(b->next, fn)) return true;
        for (int s = 0; s < N; s++)
            if (b->used[s] && fn(&b->slots[s])) return true;
        return false;
    }
    template <typename F>
    void forEach(F fn) {
        if (enumerate(first.next, fn)) return;
        for (int s = 0; s < N; s++)
            if (first.used[s] && fn(&first.slots[s])) return;
    }

    template <typename F>
    void closeAll(F fn) {
        for (Block* b = &first; b; b = b->next)
            for (int s = 0; s < N; s++)
                if (b->used[s]) {
                    // fn sees the slot while it is still filled, so it can destroy what the slot
                    // refers to before the contents are wiped.
                    fn(&b->slots[s]);
                    b->used[s] = 0;
                    memset(&b->slots[s], 0, sizeof(T));
                }
        Block* b = first.next;
        while (b) {
            Block* next = b->next;
            zavFreeOS(b);
            b = next;
        }
        // The first block is part of the allocator and is not freed; with its link and cursor
        // reset the table can be used again.
        first.next = nullptr;
        first.cursor = 0;
    }
};

struct _zavThreadLock {
    zavPlatformLock* lock;
    // Null while the lock is free. Acquire and release compare it with the calling thread to
    // refuse a second acquire and a release by a non-owner.
    _zavThread* owner;
};

struct _zavThreadSem {
    zavPlatformSem* sem;
};

// Carries the arguments of zavThreadCreate to threadEntry. The creator allocates it and frees it
// if no platform thread comes about; otherwise the new thread copies and frees it.
struct StartRecord {
    _zavThread* thread;
    zavThreadStartFunc start;
    void* userData;
    uint32_t stackSize;
    void* stackMemory;
};

// A mailbox for one request at a time. The requester holds lock while it fills the fields and
// waits; a non-null function marks a request that the OS thread has yet to finish, and done is
// posted after each one served.
struct RunOnOS {
    zavPlatformLock* lock;
    zavPlatformSem* done;
    // The semaphore on which the OS thread blocks inside zavThreadRunOnOSWait, else null. A
    // requester posts it to get its request noticed.
    std::atomic<zavPlatformSem*> osWait;
    std::atomic<void*> function;
    uintptr_t args[12];
    std::atomic<intptr_t> result;
    _zavThread* requester;
    uint8_t async;
    // Set while the done post of an asynchronous request has not been taken; the next requester
    // takes it first.
    uint8_t asyncPending;
};

struct zavThreadGlobals {
    zavHandleAllocator<32, _zavThread, ZAV_THREAD_HANDLE_BASE> threads;
    zavHandleAllocator<32, _zavThreadLock, ZAV_LOCK_HANDLE_BASE> locks;
    zavHandleAllocator<32, _zavThreadSem, ZAV_SEM_HANDLE_BASE> sems;
    zavPlatformLock* listLock;
    // Includes the main thread, so it starts at 1. A thread that was not detached goes on counting
    // after it has finished, until it is joined or reaped.
    std::atomic<int32_t> threadCount;
    // Nesting depth of the suspend-alls; threads stay parked while it is above zero.
    std::atomic<int32_t> suspendAllCount;
    uintptr_t mainPlatformId;
    _zavThread* mainThread;
    // Posted by a thread that stops during a suspend-all, to make the suspending thread count
    // again.
    zavPlatformSem* allSuspended;
    zavPlatformSem* resume;
    zavPlatformSem* noneRunning;
    zavPlatformSem* threadFinished;
    RunOnOS run;
    uint32_t nextCallbackId;
    // Cleared when the main thread leaves through zavThreadExit, so that the other threads are
    // then waited for instead of cancelled.
    uint8_t cancelOthersAtExit;
    uint8_t threadsDisabled;
    uint8_t noneRunningArmed;
    uint8_t coreInitialised;
};

zavThreadGlobals g_zavThreadGlobals;
thread_local zavThreadTLS* t_tls = nullptr;
// The OS thread is recorded once, before the thread core starts (and is
// cleared with it), so it lives outside the module record.
std::atomic<uintptr_t> g_osPlatformId{0};
std::atomic<bool> g_osThreadSet{false};

zavThreadGlobals& G() { return g_zavThreadGlobals; }

void setError(int32_t code, int32_t level = 1) { zavErrorSet_internal(zavThreadExtensionID(), code, level); }

struct ListLock {
    ListLock() { zavThreadLockAcquire_platform(G().listLock, ZAV_WAIT_FOREVER); }
    ~ListLock() { zavThreadLockRelease_platform(G().listLock); }
};

_zavThread* threadFor(int32_t handle) {
    // coreInitialised is set only after listLock has been made, so testing it first keeps an early
    // call from taking a null lock.
    if (!G().coreInitialised) return nullptr;
    ListLock l;
    return G().threads.get(handle);
}

_zavThreadLock* lockFor(int32_t handle) {
    if (!G().coreInitialised) return nullptr;
    ListLock l;
    return G().locks.get(handle);
}

_zavThreadSem* semFor(int32_t handle) {
    if (!G().coreInitialised) return nullptr;
    ListLock l;
    return G().sems.get(handle);
}

// An application's time-out for the platform wait: -1 is no limit; any other
// negative time lies in the past, so the one attempt it leaves is a try.
int platformTimeout(int32_t timeoutMs) {
    if (timeoutMs == -1) return ZAV_WAIT_FOREVER;
    return timeoutMs < 0 ? 0 : timeoutMs;
}

// Takes every count left on the semaphore, so that the next wait blocks until a new post instead
// of returning for an old one.
void drain(zavPlatformSem* sem) {
    while (zavThreadSemWait_platform(sem, 0) == ZAV_WAIT_OK) {
    }
}

// True on a thread whose device record has suspending set. Such a thread is let past the parking
// loops, which would otherwise hold it until suspendAllCount fell to zero.
bool carryingOutSuspend() {
    zavDeviceThreadState* s = zavDeviceGetTLS();
    return s && s->suspending;
}

// Parks the caller while a suspend-all is in progress. Does not touch the
// global lock: used at the end of waits entered without it.
void parkDuringSuspendAll() {
    // The caller must still be marked suspended here and call zavThreadSetResumed only afterwards,
    // or the suspending thread would count it as running. The 50 ms limit makes the loop read the
    // count again, so a resume post taken by another thread costs a delay, not a hang.
    _zavThread* self = zavThreadGetCurrent_internal();
    if (!self) return;
    while (G().suspendAllCount.load() > 0 && !carryingOutSuspend()) zavThreadSemWait_platform(G().resume, 50);
}

// Builds the caller's per-thread records (the caller's thread record is t).
void registerThread(_zavThread* t) {
    zavThreadTLS* tls = (zavThreadTLS*)zavMallocOS(sizeof(zavThreadTLS), 0);
    if (!tls) return;
    memset(tls, 0, sizeof(*tls));
    // Set before the module set-up below, so that code running there can already find the current
    // thread through t_tls.
    t_tls = tls;
    {
        // Other threads follow t->tls while they walk the thread list, so the link is made under
        // its lock.
        ListLock l;
        tls->thread = t;
        t->tls = tls;
    }
    zavFibreInitTLS();
    zavStackSwitchInitTLS();
    zavDeviceInitTLS();
    tls->device = zavDeviceGetTLS();
    if (zavDeviceIsInitialised(ZAV_MODULE_TIMER)) zavTimerInitTLS();
    if (zavDeviceIsInitialised(ZAV_MODULE_MEMORY)) zavMemoryInitTLS();
    if (zavDeviceIsInitialised(ZAV_MODULE_GL)) zavGLInitTLS();
}

// Frees the caller's records of the other modules (not the per-thread record itself).
void releaseModuleRecords() {
    zavGLTermTLS();
    if (zavDeviceIsInitialised(ZAV_MODULE_MEMORY)) zavMemoryTermTLS();
    zavTimerTermTLS();
    zavStackSwitchTermTLS();
    zavFibreTermTLS();
    {
        // Other threads reach this record through the thread list (wake-ups).
        ListLock l;
        if (t_tls) t_tls->device = nullptr;
    }
    // Comes after the device pointer was cleared: zavThreadNotifyEvent, which reads that pointer
    // under the list lock, now finds null and skips this thread.
    zavDeviceTermTLS();
}

// Frees a thread's record and handle; the list lock is held by the caller.
void destroyRecordLocked(_zavThread* t) {
    if (t->tls) {
        // A thread that destroys its own record must lose its t_tls as well, or later look-ups
        // would follow freed memory.
        if (t->tls == t_tls) t_tls = nullptr;
        zavFreeOS(t->tls);
    }
    G().threads.release(t);
}

void reapLocked(_zavThread* t) {
    // The platform thread must have ended before its record goes, because zavAppThreadFinished
    // still writes to the record near its end.
    if (t->platformThread) zavThreadJoin_platform(t->platformThread, nullptr);
    destroyRecordLocked(t);
}

// Joins every detached thread that has finished.
void reapZombies() {
    _zavThread* self = zavThreadGetCurrent_internal();
    // Each pass finds one finished thread and reaps it after the walk has stopped, then searches
    // afresh; three such threads take four passes. The caller is left out because it cannot join
    // itself, and internal threads because they are still being created.
    for (;;) {
        _zavThread* zombie = nullptr;
        {
            ListLock l;
            G().threads.forEach([&](_zavThread* t) {
                if (t != self && t->detached && t->finished && !t->internal) {
                    zombie = t;
                    return true;
                }
                return false;
            });
            if (zombie) reapLocked(zombie);
        }
        if (!zombie) return;
    }
}

#if defined(__clang__)
// Turns off Clang's check that an indirectly called function has the expected type, for this one
// call into application code.
__attribute__((no_sanitize("function")))
#endif
void* callStart(zavThreadStartFunc start, void* userData) {
    return start(userData);
}

#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
void callExit(zavThreadExitFunc fn, void* value) {
    fn(value);
}

void runExitFunction(_zavThread* t) {
    zavThreadExitFunc fn = t->exitFunction;
    // Cleared before the call, so the exit function runs at most once although several exit paths
    // come through here.
    t->exitFunction = nullptr;
    if (fn) zavCallbacksInvoke((void*)fn, (uintptr_t)t->userData, 0, 0, 0, 0);
}

void* threadEntry(void* arg) {
    // Copied to this thread's stack because the heap record is freed below, before the body
    // starts.
    StartRecord rec = *(StartRecord*)arg;
    zavGlobalLock();
    registerThread(rec.thread);
    zavErrorEnable();
    zavFreeOS(arg);
    // Set-up ran under the global lock; application code must start without it, or no other thread
    // could enter the runtime.
    zavGlobalUnlock();
    void* result;
    if ((zavStackSwitchIsEnabled() != 0)) {
        // Stack switching normally ends the thread itself (zavAppThreadFinished);
        // should it return, the thread still ends here, never running its body twice.
        result = zavStackSwitchThreadNew((zavStackSwitchBody)rec.start, rec.userData, rec.stackSize, "zavThread");
        zavAppThreadFinished(result);
        return result;
    }
    result = callStart(rec.start, rec.userData);
    zavAppThreadFinished(result);
    return result;
}

void cancelLocked(_zavThread* t) {
    // Only leaves a request for the target to notice. The callers follow it with a notification,
    // in case the target is waiting.
    t->cancelRequested = 1;
}

void cancelAll() {
    _zavThread* self = zavThreadGetCurrent_internal();
    _zavThread* wake[64];
    int nWake;
    do {
        nWake = 0;
        _zavThread* reap = nullptr;
        {
            ListLock l;
            G().threads.forEach([&](_zavThread* t) {
                if (t == self || t->internal) return false;
                if (t->finished && !t->detached) {
                    reap = t;  // detaching a finished thread reaps it
                    return true;
                }
                if (!t->finished && !t->detached) t->detached = 1;
                if (!t->cancelRequested && !t->finished) {
                    cancelLocked(t);
                    if (nWake < 64) wake[nWake++] = t;
                }
                return false;
            });
            if (reap) {
                // An undetached thread is still counted after it finishes, since
                // zavAppThreadFinished subtracts detached ones only. Reaping it here replaces the
                // join that would have lowered the count.
                G().threadCount--;
                reapLocked(reap);
                continue;
            }
        }
        break;
    } while (true);
    for (int i = 0; i < nWake; i++) zavDeviceNotifyEvent(wake[i]);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

uint32_t zavThreadExtensionID(void) {
    // Hashes the name into an id that is the same on each call, wrapping at 32 bits. The first
    // step, for 'z' (122), gives 5381 * 33 + 122 = 177695.
    uint32_t h = 5381;
    for (const char* p = "zavthread"; *p; p++) h = h * 33u + (uint8_t)*p;
    return h;
}

const char* zavThreadGetErrorString(void) { return nullptr; }
int32_t zavThreadGetError(void) { return zavErrorGet(zavThreadExtensionID()); }
int32_t zavThreadCount(void) { return G().threadCount.load(); }

int zavThreadCoreInit(void) {
    zavInitGlobals(ZAV_GLOBALS_THREAD, &g_zavThreadGlobals, sizeof(g_zavThreadGlobals));
    memset((void*)&g_zavThreadGlobals, 0, sizeof(g_zavThreadGlobals));
    G().listLock = zavThreadLockCreate_platform();
    G().threadCount = 1;
    G().cancelOthersAtExit = 1;
    G().threadFinished = zavThreadSemCreate_platform(0);
    G().noneRunning = zavThreadSemCreate_platform(0);
    G().allSuspended = zavThreadSemCreate_platform(0);
    G().resume = zavThreadSemCreate_platform(0);
    G().run.lock = zavThreadLockCreate_platform();
    G().run.done = zavThreadSemCreate_platform(0);
    if (!G().listLock || !G().threadFinished || !G().noneRunning || !G().allSuspended || !G().resume ||
        !G().run.lock || !G().run.done)
        return 1;
    G().coreInitialised = 1;
    _zavThread* main;
    {
        ListLock l;
        main = G().threads.allocate(nullptr);
    }
    if (!main) return 1;
    G().mainThread = main;
    G().mainPlatformId = zavThreadGetCurrentId_platform();
    registerThread(main);
    zavGlobalLockCreate();
    // The calling thread has become the main thread and returns from a successful start holding
    // the global lock.
    zavGlobalLock();
    return 0;
}

void zavThreadCoreTerminate(void) {
    if (!G().coreInitialised) return;
    // Module records belong to the thread that calls, so they can be released here only by the
    // main thread itself. Called from elsewhere, this step is skipped and closeAll frees the main
    // thread's remaining per-thread record.
    if (G().mainThread && t_tls && t_tls->thread == G().mainThread) {
        releaseModuleRecords();
        ListLock l;
        destroyRecordLocked(G().mainThread);
    }
    G().mainThread = nullptr;
    {
        ListLock l;
        G().locks.closeAll([](_zavThreadLock* k) { zavThreadLockDestroy_platform(k->lock); });
        G().sems.closeAll([](_zavThreadSem* s) { zavThreadSemDestroy_platform(s->sem); });
        G().threads.closeAll([](_zavThread* t) {
            if (t->tls) zavFreeOS(t->tls);
            if (t->platformThread) zavThreadDestroy_platform(t->platformThread);
        });
    }
    zavThreadSemDestroy_platform(G().threadFinished);
    zavThreadSemDestroy_platform(G().noneRunning);
    zavThreadSemDestroy_platform(G().allSuspended);
    zavThreadSemDestroy_platform(G().resume);
    zavThreadSemDestroy_platform(G().run.done);
    zavThreadLockDestroy_platform(G().run.lock);
    // Destroyed only after the block above has ended and let go of it.
    zavThreadLockDestroy_platform(G().listLock);
    zavGlobalLockDestroy();
    // closeAll may just have freed the caller's own record, so the pointer must not outlive it.
    t_tls = nullptr;
    zavFreeGlobals(ZAV_GLOBALS_THREAD, &g_zavThreadGlobals, sizeof(g_zavThreadGlobals));
    // Also clears coreInitialised, which turns later look-ups by handle into plain failures.
    memset((void*)&g_zavThreadGlobals, 0, sizeof(g_zavThreadGlobals));
}

zavBool zavThreadsAvailable(void) { return G().coreInitialised && !G().threadsDisabled; }

int zavThreadInit(void) {
    if (!zavThreadsAvailable() || (zavConfigGetBool("DisableThreads", 0) != 0)) return 1;
    return 0;
}

void zavThreadTerminate(void) {}
void zavThreadReadConfig(void) {}
void zavThreadSetThreadsDisabled_internal(zavBool disabled) { G().threadsDisabled = disabled ? 1 : 0; }
zavBool zavThreadGetThreadsDisabled_internal(void) { return G().threadsDisabled; }

_zavThread* zavThreadGetCurrent_internal(void) { return t_tls ? t_tls->thread : nullptr; }
zavThreadTLS* zavThreadGetTLSRecord_internal(void) { return t_tls; }
_zavThread* zavThreadGetMainAppThread(void) { return G().mainThread; }
zavBool zavThreadIsAppMultiThreaded(void) { return G().threadCount.load() > 1; }

void zavThreadSetOSThread(void) {
    // The id is stored before the flag, so a thread that sees the flag set also sees the id that
    // goes with it.
    g_osPlatformId = zavThreadGetCurrentId_platform();
    g_osThreadSet = true;
}

// The old id may stay behind, since zavThreadIsOSThread_internal looks at the flag first.
void zavThreadForgetOSThread_internal(void) { g_osThreadSet = false; }

zavBool zavThreadIsOSThread_internal(void) {
    return g_osThreadSet.load() && g_osPlatformId.load() == zavThreadGetCurrentId_platform();
}

int32_t zavThreadCreate(zavThreadStartFunc start, void* userData, zavThreadExitFunc exitFunction, uint32_t stackSize,
                        void* stackMemory) {
    if (!zavThreadsAvailable() || !start) {
        setError(ZAV_THREAD_ERR_INVALID);
        return 0;
    }
    reapZombies();
    int32_t handle = 0;
    _zavThread* t;
    StartRecord* rec;
    {
        ListLock l;
        // Counted before the thread exists, so each failing return below has to take it back.
        G().threadCount++;
        if (stackSize == 0) stackSize = (uint32_t)zavConfigGet("SysStackSize", 32768);
        t = G().threads.allocate(&handle);
        rec = (StartRecord*)zavMallocOS(sizeof(StartRecord), 0);
        if (!t || !rec) {
            if (t) G().threads.release(t);
            if (rec) zavFreeOS(rec);
            G().threadCount--;
            return 0;
        }
        t->exitFunction = exitFunction;
        t->userData = userData;
        // While this is set, suspend-all, cancelling, reaping and the end-of-application wait pass
        // over the record, none of which could deal with a thread that has no platform thread yet.
        t->internal = 1;  // until the platform thread exists
        rec->thread = t;
        rec->start = start;
        rec->userData = userData;
        rec->stackSize = stackSize;
        rec->stackMemory = stackMemory;
    }
    bool switching = (zavStackSwitchIsEnabled() != 0);
    // The thread's application stack is made on the new thread, which cannot
    // report back: a size that cannot be allocated fails the creation here
    // instead of giving a thread that never runs.
    if (switching && (stackSize == 0 || stackSize > ZAV_STACK_SIZE_LARGEST)) {
        ListLock l;
        G().threads.release(t);
        zavFreeOS(rec);
        G().threadCount--;
        setError(ZAV_THREAD_ERR_INVALID);
        return 0;
    }
    // With stack switching the platform thread gets a default stack, and the requested size
    // travels in rec for the stack made later. If creation succeeds, rec belongs to the new thread
    // and must not be touched here again.
    zavPlatformThread* pt =
        zavThreadCreate_platform(threadEntry, rec, switching ? 0 : stackSize, switching ? nullptr : stackMemory);
    ListLock l;
    if (!pt) {
        G().threads.release(t);
        zavFreeOS(rec);
        G().threadCount--;
        return 0;
    }
    t->platformThread = pt;
    t->internal = 0;
    return handle;
}

int32_t zavThreadGetCurrent(void) {
    _zavThread* t = zavThreadGetCurrent_internal();
    if (!t) return 0;
    ListLock l;
    return G().threads.indexOf(t);
}

void zavThreadExit(void* exitValue) { zavThreadExit_internal(0, exitValue); }

void zavThreadExit_internal(int cancel, void* exitValue) {
    _zavThread* t = zavThreadGetCurrent_internal();
    if (!t) return;
    if (cancel) cancelAll();
    t->exitValue = exitValue;
    if (t == G().mainThread) {
        if (!cancel) G().cancelOthersAtExit = 0;
        zavGlobalUnlock();
        zavExecExit();
        zavGlobalLock();  // nothing to leave to: carry on as the caller
        return;
    }
    // The exit path is entered holding the global lock (from a runtime call).
    if ((zavStackSwitchIsEnabled() != 0)) {
        runExitFunction(t);
        zavGlobalUnlock();
        zavFibreExit(nullptr, exitValue);  // back to the stack the thread started on
        zavAppThreadFinished(exitValue);   // not inside a fibre after all
    }
    // zavAppThreadFinished takes the global lock itself, so the hold this path came in with is
    // given up first.
    zavGlobalUnlock();
    zavAppThreadFinished(exitValue);
}

void zavAppThreadCleanup(void) {
    // Runs on the thread's application stack right after its body returned,
    // without the global lock: already the application's side, so the exit
    // function is called directly.
    _zavThread* t = zavThreadGetCurrent_internal();
    if (!t || t == G().mainThread) return;
    zavThreadExitFunc fn = t->exitFunction;
    // Leaves nothing for runExitFunction to call when the thread reaches zavAppThreadFinished
    // afterwards.
    t->exitFunction = nullptr;
    if (fn) callExit(fn, t->userData);
}

void zavAppThreadFinished(void* exitValue) {
    _zavThread* t = zavThreadGetCurrent_internal();
    if (!t) zavThreadExit_platform(exitValue);
    zavGlobalLock();
    t->exitValue = exitValue;
    runExitFunction(t);
    // Set before threadFinished is posted, so a waiter woken by the post finds this thread
    // finished when it counts again.
    t->finished = 1;
    zavDeviceSleepAndSuspend();
    zavCallbacksUnRegisterThread(t);
    releaseModuleRecords();
    {
        ListLock l;
        // A detached thread has no joiner, so it leaves the count here; for the others
        // zavThreadJoin or cancelAll does it.
        if (t->detached) G().threadCount--;
    }
    zavThreadSemPost_platform(G().threadFinished);
    zavGlobalUnlock();
    // The record can still be written without a lock, because joining and reaping wait for this
    // platform thread to end before they free it. Marking it suspended keeps a suspend-all from
    // waiting for it.
    t->suspended = 1;
    if (G().suspendAllCount.load() > 0) zavThreadSemPost_platform(G().allSuspended);
    // Only the pointer goes; the record stays reachable through t->tls until destroyRecordLocked
    // frees it.
    t_tls = nullptr;
    zavThreadExit_platform(exitValue);
}

zavResult zavThreadDetach(int32_t handle) {
    _zavThread* t = threadFor(handle);
    if (!t || t->detached) {
        setError(ZAV_THREAD_ERR_INVALID);
        return ZAV_FAIL;
    }
    // A finished thread can be cleaned up at once. One still running is only marked, and
    // reapZombies collects it after it has finished.
    if (t->finished) return zavThreadJoin(handle, nullptr);
    t->detached = 1;
    return ZAV_OK;
}

zavResult zavThreadJoin(int32_t handle, void** exitValue) {
    _zavThread* t = threadFor(handle);
    if (!t || t->detached) {
        setError(ZAV_THREAD_ERR_INVALID);
        return ZAV_FAIL;
    }
    if (t == zavThreadGetCurrent_internal()) {
        // What the platform's join answers for the calling thread itself
        // (a deadlock refused), without blocking to find out.
        setError(ZAV_THREAD_ERR_PLATFORM);
        return ZAV_FAIL;
    }
    // The target needs the global lock to get through zavAppThreadFinished, so waiting with it
    // held would deadlock. Being marked suspended meanwhile keeps a suspend-all from waiting for
    // this thread.
    zavGlobalUnlock();
    zavThreadSetSuspended();
    void* value = nullptr;
    int rc = zavThreadJoin_platform(t->platformThread, &value);
    parkDuringSuspendAll();
    zavThreadSetResumed();
    zavGlobalLock();
    if (rc != 0) {
        setError(ZAV_THREAD_ERR_PLATFORM);
        return ZAV_FAIL;
    }
    ListLock l;
    // The join has used up the platform thread, so nothing may join or destroy it again.
    t->platformThread = nullptr;
    if (exitValue) *exitValue = t->exitValue;
    // cancelAll may have detached the target during the wait, in which case the target has already
    // taken itself off the count.
    if (!t->detached) G().threadCount--;
    destroyRecordLocked(t);
    return ZAV_OK;
}

// Success means that the request was left, not that the target has stopped. A second request for
// the same thread fails with its own error code, and a thread cannot cancel itself this way.
zavResult zavThreadCancel(int32_t handle) {
    _zavThread* t = threadFor(handle);
    if (!t) {
        setError(ZAV_THREAD_ERR_INVALID);
        return ZAV_FAIL;
    }
    if (t->cancelRequested) {
        setError(ZAV_THREAD_ERR_CANCELLING);
        return ZAV_FAIL;
    }
    if (t == zavThreadGetCurrent_internal()) {
        setError(ZAV_THREAD_ERR_INVALID);
        return ZAV_FAIL;
    }
    cancelLocked(t);
    zavDeviceNotifyEvent(t);
    return ZAV_OK;
}

// Wakes the target, or all threads, and in addition each thread inside a yield-until-event,
// whoever the target is. With A in such a yield, B the target and C neither, A gets unYield and a
// post, B gets a post and C gets nothing.
void zavThreadNotifyEvent(_zavThread* target) {
    if (!G().coreInitialised) return;
    ListLock l;
    G().threads.forEach([&](_zavThread* t) {
        zavDeviceThreadState* s = t->tls ? t->tls->device : nullptr;
        if (!s) return false;
        bool waiting = __atomic_load_n(&s->yieldUntilEventDepth, __ATOMIC_SEQ_CST) != 0;
        // Set before the post, so the woken thread finds it when it looks.
        if (waiting) __atomic_store_n(&s->unYield, 1, __ATOMIC_SEQ_CST);
        // Posting only at a count of zero or less keeps repeated events from piling up wake-ups.
        if ((waiting || target == ZAV_THREAD_ALL || target == t) && s->wakeSemaphore &&
            zavThreadSemGetValue_platform((zavPlatformSem*)s->wakeSemaphore) <= 0)
            zavThreadSemPost_platform((zavPlatformSem*)s->wakeSemaphore);
        return false;
    });
}

// Returns 0 once the others have stopped, 1 on time-out. The count stays raised in both cases
// until zavThreadResumeAll lowers it. The caller must hold the global lock, which is given up
// during each wait.
int zavThreadSuspendAllOthers(int timeoutMs) {
    _zavThread* self = zavThreadGetCurrent_internal();
    G().suspendAllCount++;
    // Throws away posts left from an earlier resume, which would wake threads that are about to
    // park.
    drain(G().resume);
    int64_t start = zavTimerGetMs_internal();
    for (;;) {
        int running = 0;
        {
            ListLock l;
            G().threads.forEach([&](_zavThread* t) {
                if (t != self && !t->suspended && !t->internal && !t->finished) running++;
                return false;
            });
        }
        if (running == 0) return 0;
        int wait = ZAV_WAIT_FOREVER;
        if (timeoutMs >= 0) {
            // Measured from the first entry, not per wait: with a limit of 200 and 150 ms gone,
            // the next wait gets 50. A limit of 0 counts once and gives up if anything still runs.
            int64_t left = timeoutMs - (zavTimerGetMs_internal() - start);
            if (left <= 0) return 1;
            wait = (int)left;
        }
        // Running threads may need the global lock to reach a point where they stop. One post says
        // only that some thread stopped, hence the new count after each wake.
        zavGlobalUnlock();
        zavThreadSemWait_platform(G().allSuspended, wait);
        zavGlobalLock();
        // A resume-all during the wait has ended this suspend, so there is nobody left to wait
        // for.
        if (G().suspendAllCount.load() == 0) return 0;
    }
}

void zavThreadResumeAll(void) {
    if (!G().coreInitialised) return;
    int32_t c = G().suspendAllCount.load();
    // Lowers the count by one but never below zero, even with other threads changing it. From 2 it
    // goes to 1 and everyone stays parked; only at 0 are the posts sent.
    while (c > 0 && !G().suspendAllCount.compare_exchange_weak(c, c - 1)) {
    }
    if (G().suspendAllCount.load() != 0) return;
    ListLock l;
    // One post for each thread record, parked or not; the surplus is drained by the next
    // suspend-all.
    G().threads.forEach([](_zavThread*) {
        zavThreadSemPost_platform(G().resume);
        return false;
    });
}

void zavThreadSetSuspended(void) {
    _zavThread* t = zavThreadGetCurrent_internal();
    if (!t) return;
    // Set before the post, so the count that the post triggers already finds this thread stopped.
    t->suspended = 1;
    if (G().suspendAllCount.load() > 0) zavThreadSemPost_platform(G().allSuspended);
}

void zavThreadSetResumed(void) {
    if (_zavThread* t = zavThreadGetCurrent_internal()) t->suspended = 0;
}

void zavThreadSuspend(void) {
    _zavThread* t = zavThreadGetCurrent_internal();
    if (!t) return;
    zavThreadSetSuspended();
    zavGlobalUnlock();
    // Parked until the suspend-all ends and the device is no longer suspending.
    do {
        // All parked threads share this semaphore and one may take several posts, so each also
        // wakes after 50 ms to test the condition itself.
        zavThreadSemWait_platform(G().resume, 50);
    } while (G().suspendAllCount.load() > 0 || zavDeviceIsSuspendSignalled_internal());
    zavThreadSetResumed();
    zavGlobalLock();
}

void zavThreadCheckSuspend(void) {
    // Nothing in a suspend-all stops a thread from outside; a thread parks itself when it comes
    // here and finds the count raised.
    if (G().suspendAllCount.load() > 0 && !carryingOutSuspend()) zavThreadSuspend();
}

void zavThreadRemoveResumeSignal(void) {
    // The semaphore does not exist before the core has started, hence the test.
    if (G().resume) drain(G().resume);
}

int zavThreadGetRemainingPauseThreads(void) {
    if (!G().coreInitialised) return 0;
    int n = 0;
    ListLock l;
    G().threads.forEach([&](_zavThread* t) {
        zavDeviceThreadState* s = t->tls ? t->tls->device : nullptr;
        // Leaves out threads without a device record, finished ones and those with suspendMarker
        // set. The rest count once each, however many of the four callbacks they have.
        if (!s || t->finished || s->suspendMarker) return false;
        if (zavCallbacksIsRegistered(ZAV_ID_DEVICE, ZAV_DEVICE_CALLBACK_PAUSE, 0, t) ||
            zavCallbacksIsRegistered(ZAV_ID_DEVICE, ZAV_DEVICE_CALLBACK_UNPAUSE, 0, t) ||
            zavCallbacksIsRegistered(ZAV_ID_GL, 0, 0, t) || zavCallbacksIsRegistered(ZAV_ID_GL, 1, 0, t))
            n++;
        return false;
    });
    return n;
}

void zavThreadMainAppThreadDone(void) {
    if (!G().coreInitialised) return;
    if (G().cancelOthersAtExit) cancelAll();
    // Runs until the main thread is the only one left, which is why both limits are 1. With one
    // thread running and one finished but not joined, remaining is 3 and active 2, so it waits;
    // once active drops to 1, cancelAll reaps what nobody joined.
    for (;;) {
        int remaining = 0, active = 0;
        {
            ListLock l;
            G().threads.forEach([&](_zavThread* t) {
                if (t->internal) return false;
                if (!(t->finished && t->detached)) remaining++;
                if (!t->finished) active++;
                return false;
            });
        }
        if (remaining <= 1) break;
        drain(G().threadFinished);
        if (active <= 1) {
            cancelAll();
            continue;
        }
        zavGlobalUnlock();
        zavThreadSetSuspended();
        // Timed, so that a thread finishing between the count and the drain is not missed.
        zavThreadSemWait_platform(G().threadFinished, 50);
        parkDuringSuspendAll();
        zavThreadSetResumed();
        zavGlobalLock();
    }
    reapZombies();
}

int32_t zavThreadLockCreate(void) {
    if (!G().coreInitialised) return 0;
    zavPlatformLock* pl = zavThreadLockCreate_platform();
    if (!pl) return 0;
    int32_t handle = 0;
    ListLock l;
    _zavThreadLock* k = G().locks.allocate(&handle);
    if (!k) {
        // Without a handle nobody could ever reach the platform lock again, so it is destroyed on
        // the spot.
        zavThreadLockDestroy_platform(pl);
        return 0;
    }
    k->lock = pl;
    return handle;
}

zavResult zavThreadLockDestroy(int32_t lock) {
    if (!G().coreInitialised) {
        setError(ZAV_THREAD_ERR_INVALID);
        return ZAV_FAIL;
    }
    ListLock l;
    _zavThreadLock* k = G().locks.get(lock);
    if (!k) {
        setError(ZAV_THREAD_ERR_INVALID);
        return ZAV_FAIL;
    }
    zavThreadLockDestroy_platform(k->lock);
    G().locks.release(k);
    return ZAV_OK;
}

zavResult zavThreadLockAcquire(int32_t lock, int32_t timeoutMs) {
    _zavThreadLock* k = lockFor(lock);
    if (!k) {
        setError(ZAV_THREAD_ERR_INVALID);
        return ZAV_FAIL;
    }
    _zavThread* self = zavThreadGetCurrent_internal();
    // The lock is not recursive: a second acquire by its owner is refused at once, where waiting
    // would block the thread on itself.
    if (self && k->owner == self) {
        setError(ZAV_THREAD_ERR_OWNER);
        return ZAV_FAIL;
    }
    zavThreadSetSuspended();
    int rc = zavThreadLockAcquire_platform(k->lock, platformTimeout(timeoutMs));
    // Runs whether or not the lock was obtained, so a thread may stay parked while it holds the
    // application's lock.
    parkDuringSuspendAll();
    zavThreadSetResumed();
    if (rc == ZAV_WAIT_OK) {
        k->owner = self;
        return ZAV_OK;
    }
    setError(rc == ZAV_WAIT_TIMEOUT ? ZAV_THREAD_ERR_TIMEOUT : ZAV_THREAD_ERR_PLATFORM);
    return ZAV_FAIL;
}

zavResult zavThreadLockRelease(int32_t lock) {
    _zavThreadLock* k = lockFor(lock);
    if (!k) {
        setError(ZAV_THREAD_ERR_INVALID);
        return ZAV_FAIL;
    }
    // The null test matters for a caller without a record, whose null thread would otherwise match
    // the owner of a free lock.
    if (!k->owner || k->owner != zavThreadGetCurrent_internal()) {
        setError(ZAV_THREAD_ERR_OWNER);
        return ZAV_FAIL;
    }
    // Cleared while the lock is still held; done afterwards, it could wipe out the entry of the
    // next owner.
    k->owner = nullptr;
    zavThreadLockRelease_platform(k->lock);
    return ZAV_OK;
}

int32_t zavThreadSemCreate(int32_t initialCount) {
    if (!G().coreInitialised) return 0;
    zavPlatformSem* ps = zavThreadSemCreate_platform(initialCount);
    if (!ps) return 0;
    int32_t handle = 0;
    ListLock l;
    _zavThreadSem* s = G().sems.allocate(&handle);
    if (!s) {
        zavThreadSemDestroy_platform(ps);
        return 0;
    }
    s->sem = ps;
    return handle;
}

zavResult zavThreadSemDestroy(int32_t sem) {
    if (!G().coreInitialised) {
        setError(ZAV_THREAD_ERR_INVALID);
        return ZAV_FAIL;
    }
    ListLock l;
    _zavThreadSem* s = G().sems.get(sem);
    if (!s) {
        setError(ZAV_THREAD_ERR_INVALID);
        return ZAV_FAIL;
    }
    zavThreadSemDestroy_platform(s->sem);
    G().sems.release(s);
    return ZAV_OK;
}

zavResult zavThreadSemWait(int32_t sem, int32_t timeoutMs) {
    _zavThreadSem* s = semFor(sem);
    if (!s) {
        setError(ZAV_THREAD_ERR_INVALID);
        return ZAV_FAIL;
    }
    // Marked suspended for the length of the wait, so a suspend-all need not wait for a post that
    // may come from a thread it has stopped.
    zavThreadSetSuspended();
    int rc = zavThreadSemWait_platform(s->sem, platformTimeout(timeoutMs));
    parkDuringSuspendAll();
    zavThreadSetResumed();
    if (rc == ZAV_WAIT_OK) return ZAV_OK;
    // A time-out of 0 is a plain try, so its failure is recorded at level 0; other limits, such as
    // 20 or -5, record level 1.
    if (rc == ZAV_WAIT_TIMEOUT)
        setError(ZAV_THREAD_ERR_TIMEOUT, timeoutMs == 0 ? 0 : 1);
    else
        setError(ZAV_THREAD_ERR_PLATFORM);
    return ZAV_FAIL;
}

zavResult zavThreadSemPost(int32_t sem) {
    _zavThreadSem* s = semFor(sem);
    if (!s) {
        setError(ZAV_THREAD_ERR_INVALID);
        return ZAV_FAIL;
    }
    zavThreadSemPost_platform(s->sem);
    return ZAV_OK;
}

zavResult zavThreadSemGetValue(int32_t sem, int32_t* count) {
    _zavThreadSem* s = semFor(sem);
    if (!s || !count) {
        setError(ZAV_THREAD_ERR_INVALID);
        return ZAV_FAIL;
    }
    *count = zavThreadSemGetValue_platform(s->sem);
    return ZAV_OK;
}

zavResult zavThreadEnqueueCallback(int32_t thread, zavCallback function, void* userData) {
    _zavThread* t = threadFor(thread);
    if (!t) {
        setError(ZAV_THREAD_ERR_INVALID, 2);
        return ZAV_FAIL;
    }
    if (!function) {
        setError(ZAV_THREAD_ERR_INVALID, 1);
        return ZAV_FAIL;
    }
    uint32_t id = G().nextCallbackId;
    // Ids run from 0 to 16777215 and then start again at 0. The same id is used for the
    // registration and the event queued after it, which ties the two together.
    G().nextCallbackId = (id + 1) % 0x1000000u;
    zavDeviceID ext = zavThreadExtensionID();
    if (zavCallbacksRegisterThread(ext, 0x7fffffff, id, function, userData, 0, t) != ZAV_OK) return ZAV_FAIL;
    zavCallbacksEnqueue(ext, id, nullptr, 0, 0, 1, nullptr, nullptr);
    return ZAV_OK;
}

// ---- Run on the OS thread ----

#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
static intptr_t callWords(void* function, const uintptr_t* w) {
    // Every function is called as if it took twelve machine words, so arguments must be integers
    // or pointers, and a function with fewer parameters must be able to ignore the rest.
    typedef intptr_t (*Fn12)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                             uintptr_t, uintptr_t, uintptr_t, uintptr_t);
    return ((Fn12)function)(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]);
}

intptr_t zavThreadRunOnOSVA(void* function, int async, int count, va_list args) {
    RunOnOS& r = G().run;
    if (count < 0) count = 0;
    if (count > 12) count = 12;
    // Calls directly when there is no OS thread to hand over to, when the caller has no thread
    // record, or when the caller is the OS thread, which would otherwise wait for itself.
    if (!G().coreInitialised || !zavThreadGetCurrent_internal() || !g_osThreadSet.load() || zavThreadIsOSThread_internal()) {
        uintptr_t w[12] = {0};
        for (int i = 0; i < count; i++) w[i] = va_arg(args, uintptr_t);
        return callWords(function, w);
    }
    zavThreadLockAcquire_platform(r.lock, ZAV_WAIT_FOREVER);
    // Takes the post that the last asynchronous request left behind. Otherwise it would end this
    // request's wait too early, and the arguments could be overwritten while still in use.
    if (r.asyncPending) {
        zavThreadSemWait_platform(r.done, ZAV_WAIT_FOREVER);
        r.asyncPending = 0;
    }
    for (int i = 0; i < count; i++) r.args[i] = va_arg(args, uintptr_t);
    r.async = async ? 1 : 0;
    r.requester = zavThreadGetCurrent_internal();
    r.asyncPending = r.async;
    // Stored last because it is what zavThreadRunOnOSTick looks for; by then the arguments must be
    // complete.
    r.function.store(function);
    zavThreadRunOnOSSignal_platform();
    if (zavPlatformSem* w = r.osWait.load()) zavThreadSemPost_platform(w);
    if (!async) zavThreadSemWait_platform(r.done, ZAV_WAIT_FOREVER);
    zavErrorForwardFallback_internal();
    // Belongs to this request only if it was synchronous; an asynchronous caller has not waited
    // and may read an older value.
    intptr_t result = r.result.load();
    zavThreadLockRelease_platform(r.lock);
    return result;
}

intptr_t zavThreadRunOnOS(void* function, int count, ...) {
    va_list ap;
    va_start(ap, count);
    intptr_t r = zavThreadRunOnOSVA(function, 0, count, ap);
    va_end(ap);
    return r;
}

intptr_t zavThreadRunOnOSAsync(void* function, int count, ...) {
    va_list ap;
    va_start(ap, count);
    intptr_t r = zavThreadRunOnOSVA(function, 1, count, ap);
    va_end(ap);
    return r;
}

_zavThread* zavThreadGetRunOnOSRequester_internal(void) { return G().run.requester; }

void zavThreadRunOnOSTick(void) {
    RunOnOS& r = G().run;
    void* fn = r.function.load();
    if (!fn) return;
    intptr_t result = callWords(fn, r.args);
    r.result.store(result);
    // Must come before the post. After it the requester may let the next one in, whose function
    // would then be overwritten with null and never run.
    r.function.store(nullptr);
    zavThreadSemPost_platform(r.done);
}

// Waits on sem for the OS thread while serving requests from other threads, so that neither side
// blocks the other.
int zavThreadRunOnOSWait(zavPlatformSem* sem, int timeoutMs) {
    RunOnOS& r = G().run;
    if (!G().coreInitialised) return zavThreadSemWait_platform(sem, timeoutMs);
    int64_t start = zavTimerGetMs_internal();
    auto left = [&]() -> int {
        if (timeoutMs < 0) return ZAV_WAIT_FOREVER;
        int64_t l = timeoutMs - (zavTimerGetMs_internal() - start);
        return l > 0 ? (int)l : 0;
    };
    zavThreadRunOnOSTick();
    // A requester holds the lock until its request completes: serve it meanwhile.
    while (zavThreadLockAcquire_platform(r.lock, 0) != ZAV_WAIT_OK) {
        zavThreadRunOnOSTick();
        if (zavThreadSemWait_platform(sem, 1) == ZAV_WAIT_OK) {
            zavThreadRunOnOSTick();
            drain(sem);
            return ZAV_WAIT_OK;
        }
        if (timeoutMs >= 0 && left() == 0) return ZAV_WAIT_TIMEOUT;
    }
    // Published while holding the lock, so no requester is halfway through; each later one finds
    // sem here and posts it.
    r.osWait.store(sem);
    zavThreadLockRelease_platform(r.lock);
    for (;;) {
        int rc = zavThreadSemWait_platform(sem, left());
        // sem is withdrawn first, then one last tick serves a request that arrived just as the
        // wait ran out.
        if (rc != ZAV_WAIT_OK) {
            r.osWait.store(nullptr);
            zavThreadRunOnOSTick();
            return ZAV_WAIT_TIMEOUT;
        }
        // The wake-up may have been for a request. It is served and the wait goes on with the time
        // left: woken after 30 of 100 ms, it waits up to 70 more.
        if (r.function.load()) {
            zavThreadRunOnOSTick();
            continue;
        }
        r.osWait.store(nullptr);
        drain(sem);
        return ZAV_WAIT_OK;
    }
}

int zavThreadTLSCreate(uint32_t* key) { return zavThreadTLSCreate_platform(key); }
void* zavThreadTLSGet(uint32_t key) { return zavThreadTLSGet_platform(key); }
int zavThreadTLSSet(uint32_t key, void* value) { return zavThreadTLSSet_platform(key, value); }
void zavThreadTLSDestroy(uint32_t key) { zavThreadTLSDestroy_platform(key); }

ZAV_EXTERN_C_END
