// The global lock in its two modes, and the hand-over of a held lock between them.
#include "core/zavGlobalLock.h"

#include "device/zavThread_platform.h"

namespace {

struct GlobalLockState {
    zavPlatformLock* mutex;  // present from creation to destruction: the lock is active
    zavPlatformSem* sem;     // sleepers of the fast mode
    uint8_t fast;            // 1: lock word and semaphore; 0: platform mutex
    uint8_t disabled;        // 1: lock and unlock do nothing
    uintptr_t mutexHolder;   // the thread holding the platform mutex (mutex mode), 0 if none
    uint8_t quick;           // 1: created, fast and not disabled (the one test of the usual path)
};

GlobalLockState s_lock;
thread_local char t_identity;

inline uintptr_t self() { return (uintptr_t)&t_identity; }
inline uintptr_t mutexHolder() { return __atomic_load_n(&s_lock.mutexHolder, __ATOMIC_RELAXED); }
inline void setMutexHolder(uintptr_t who) { __atomic_store_n(&s_lock.mutexHolder, who, __ATOMIC_RELAXED); }

// Whether the caller holds the lock in the current mode. In the fast mode the
// inline thunks keep no holder, so a held word is taken to be the caller's:
// mode changes happen on the thread that holds the lock through start-up.
bool callerHolds(bool fast) {
    if (fast) return __atomic_load_n(&g_GlobalLock, __ATOMIC_ACQUIRE) != 0;
    return mutexHolder() == self();
}

// The flags and the mutex change only at start-up and teardown, on the thread
// that holds the lock (or before other threads run); the exchanges on the word
// and the mutex order everything else, so plain atomic loads suffice here and
// keep barriers off the lock's fast path.
inline bool isFast() { return __atomic_load_n(&s_lock.fast, __ATOMIC_RELAXED) != 0; }
inline bool isDisabled() { return __atomic_load_n(&s_lock.disabled, __ATOMIC_RELAXED) != 0; }
inline zavPlatformLock* mutex() { return __atomic_load_n(&s_lock.mutex, __ATOMIC_RELAXED); }
inline bool isQuick() { return __atomic_load_n(&s_lock.quick, __ATOMIC_RELAXED) != 0; }

// Called after every change of the flags or the mutex.
void refreshQuick() {
    uint8_t q = mutex() && isFast() && !isDisabled() ? 1 : 0;
    __atomic_store_n(&s_lock.quick, q, __ATOMIC_RELEASE);
}

void lockLoop();

}  // namespace

#if !defined(__arm__)
// On ARM the word lives beside the fast-path cache (core/arm/zavStackSwitch_arm.S).
volatile int32_t g_GlobalLock = 0;

// On ARM these are processor code (core/arm/zavGlobalLock_arm.S); elsewhere
// the same algorithm over the compiler's atomic exchange.
extern "C" void zavGlobalLock_asm(void) {
    if (__atomic_exchange_n(&g_GlobalLock, 1, __ATOMIC_ACQUIRE) != 0) zavGlobalLock_asm_contended();
}

extern "C" void zavGlobalLock_asm_contended(void) {
    // Once a contender has been here the word stays 2 until released, so the
    // holder's release always posts for a possible sleeper.
    while (__atomic_exchange_n(&g_GlobalLock, 2, __ATOMIC_ACQUIRE) != 0) zavGlobalLock_sleep();
}

extern "C" void zavGlobalUnlock_asm(void) {
    if (__atomic_exchange_n(&g_GlobalLock, 0, __ATOMIC_RELEASE) == 2) zavGlobalLock_wake();
}
#endif

extern "C" void zavGlobalLock_sleep(void) {
    zavPlatformSem* sem = s_lock.sem;
    if (sem) zavThreadSemWait_platform(sem, ZAV_WAIT_FOREVER);
}

extern "C" void zavGlobalLock_wake(void) {
    zavPlatformSem* sem = s_lock.sem;
    if (sem) zavThreadSemPost_platform(sem);
}

extern "C" void zavGlobalLockCreate(void) {
    if (mutex()) return;
    s_lock.sem = zavThreadSemCreate_platform(0);
    __atomic_store_n(&g_GlobalLock, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&s_lock.mutex, zavThreadLockCreate_platform(), __ATOMIC_RELEASE);
    refreshQuick();
}

extern "C" void zavGlobalLockDestroy(void) {
    zavPlatformLock* m = mutex();
    __atomic_store_n(&s_lock.mutex, (zavPlatformLock*)nullptr, __ATOMIC_RELEASE);
    refreshQuick();
    // Teardown runs on the thread holding the lock: a mutex is not destroyed
    // while locked.
    if (m && mutexHolder() == self()) zavThreadLockRelease_platform(m);
    if (m) zavThreadLockDestroy_platform(m);
    if (s_lock.sem) zavThreadSemDestroy_platform(s_lock.sem);
    s_lock.sem = nullptr;
    __atomic_store_n(&g_GlobalLock, 0, __ATOMIC_RELAXED);
    setMutexHolder(0);
    // The flags belong to one run of the runtime: the next one reads its settings again.
    __atomic_store_n(&s_lock.fast, (uint8_t)0, __ATOMIC_RELEASE);
    __atomic_store_n(&s_lock.disabled, (uint8_t)0, __ATOMIC_RELEASE);
    refreshQuick();
}

namespace {

void lockLoop() {
    for (;;) {
        if (isDisabled()) return;
        zavPlatformLock* m = mutex();
        if (!m) return;
        // The mode may change while we wait (only the holder changes it). A
        // thread that got in under the old mode steps out and tries again, so
        // that the lock has exactly one holder across a hand-over.
        if (isFast()) {
            // The fast acquire of zavGlobalLock_asm, inline: the same exchange.
            if (__atomic_exchange_n(&g_GlobalLock, 1, __ATOMIC_ACQUIRE) != 0) zavGlobalLock_asm_contended();
            if (isFast()) return;
            zavGlobalUnlock_asm();
        } else {
            zavThreadLockAcquire_platform(m, ZAV_WAIT_FOREVER);
            if (!isFast()) {
                setMutexHolder(self());
                return;
            }
            zavThreadLockRelease_platform(m);
        }
    }
}

// The rest of a fast acquire whose first exchange found the word taken
// (old != 0) or the mode changed.
__attribute__((noinline)) void lockAfterFirstExchange(int32_t old) {
    if (old != 0) zavGlobalLock_asm_contended();
    if (isFast()) return;
    zavGlobalUnlock_asm();
    lockLoop();
}

__attribute__((noinline)) void unlockOther() {
    if (isDisabled()) return;
    zavPlatformLock* m = mutex();
    if (!m) return;
    if (isFast()) {
        if (__atomic_exchange_n(&g_GlobalLock, 0, __ATOMIC_RELEASE) == 2) zavGlobalLock_wake();
    } else {
        setMutexHolder(0);
        zavThreadLockRelease_platform(m);
    }
}

}  // namespace

// The usual case, an active fast lock, costs one flag test and the exchange
// (and the check that the mode did not change meanwhile); everything else is
// out of line.
extern "C" void zavGlobalLock(void) {
    if (__builtin_expect(isQuick(), 1)) {
        int32_t old = __atomic_exchange_n(&g_GlobalLock, 1, __ATOMIC_ACQUIRE);
        // Both tests at once (one branch): the word was free and the mode is still fast.
        if (__builtin_expect((int)(old == 0) & (int)isFast(), 1)) return;
        lockAfterFirstExchange(old);
        return;
    }
    lockLoop();
}

extern "C" void zavGlobalUnlock(void) {
    if (__builtin_expect(isQuick(), 1)) {
        if (__builtin_expect(__atomic_exchange_n(&g_GlobalLock, 0, __ATOMIC_RELEASE) == 2, 0)) zavGlobalLock_wake();
        return;
    }
    unlockOther();
}

extern "C" void zavGlobalLockSetFast(zavBool fast) {
    uint8_t want = fast ? 1 : 0;
    if (want == s_lock.fast) return;
    zavPlatformLock* m = mutex();
    if (!m || isDisabled() || !callerHolds(!want)) {
        // Nothing of ours to carry over.
        __atomic_store_n(&s_lock.fast, want, __ATOMIC_RELEASE);
        refreshQuick();
        return;
    }
    if (want) {
        // Held through the mutex: take the word for ourselves first, then let
        // waiters on the mutex through; they find the fast mode and queue on the word.
        __atomic_exchange_n(&g_GlobalLock, 1, __ATOMIC_ACQUIRE);
        __atomic_store_n(&s_lock.fast, want, __ATOMIC_RELEASE);
        refreshQuick();
        setMutexHolder(0);
        zavThreadLockRelease_platform(m);
    } else {
        zavThreadLockAcquire_platform(m, ZAV_WAIT_FOREVER);
        setMutexHolder(self());
        __atomic_store_n(&s_lock.fast, want, __ATOMIC_RELEASE);
        refreshQuick();
        zavGlobalUnlock_asm();
    }
}

extern "C" zavBool zavGlobalLockIsFast(void) { return isFast() ? 1 : 0; }

extern "C" void zavGlobalLockSetDisabled(zavBool disabled) {
    uint8_t want = disabled ? 1 : 0;
    if (want == s_lock.disabled) return;
    // The caller's hold ends here: release in the current mode first.
    if (want && mutex() && !isDisabled() && callerHolds(isFast())) zavGlobalUnlock();
    __atomic_store_n(&s_lock.disabled, want, __ATOMIC_RELEASE);
    refreshQuick();
}

extern "C" zavBool zavGlobalLockIsDisabled(void) { return isDisabled() ? 1 : 0; }

extern "C" zavBool zavGlobalLockIsActive(void) { return mutex() ? 1 : 0; }

extern "C" zavBool zavGlobalLockIsLocked_internal(void) {
    zavPlatformLock* m = mutex();
    if (!m || isDisabled()) return 0;
    if (isFast()) return __atomic_load_n(&g_GlobalLock, __ATOMIC_ACQUIRE) != 0 ? 1 : 0;
    if (zavThreadLockAcquire_platform(m, 0) != ZAV_WAIT_OK) return 1;
    zavThreadLockRelease_platform(m);
    return 0;
}
