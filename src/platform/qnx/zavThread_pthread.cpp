// Threads, locks, semaphores and thread-local keys over POSIX threads.
#include <errno.h>
#include <pthread.h>
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "device/zavThread.h"
#include "loader/zavExec.h"
#include "device/zavThread_platform.h"
#include "platform/zavFault.h"

// Wraps POSIX threads, mutexes and keys in small heap objects that the callers hold as opaque
// handles. Waits on locks and semaphores share one timeout rule: negative waits without limit,
// zero only tries, positive is a limit in milliseconds. A created thread runs through threadStart,
// which zavThreadExit_platform jumps back to, so a normal return and an early exit share the same
// ending. A thread handle is given up through exactly one of zavThreadJoin_platform, when it
// succeeds, or zavThreadDestroy_platform.
struct zavPlatformLock {
    pthread_mutex_t mutex;
};

// A counting semaphore of our own (count, mutex, condition) rather than
// sem_t, so that a post can wake every waiter and waits use the monotonic clock.
struct zavPlatformSem {
    // Guarded by the mutex and never below zero: creation raises a negative start to 0, and a wait
    // subtracts only after seeing a positive count.
    int count;
    pthread_mutex_t mutex;
    pthread_cond_t cond;
};

struct zavPlatformThread {
    pthread_t thread;
};

namespace {

// The clock must be the one the wait itself measures by. Adding 1500 ms to 10 s and 600000000 ns
// gives 11 s and 1100000000 ns, carried to 12 s and 100000000 ns; one carry is enough, as both
// parts are below a second.
struct timespec deadlineAfter(clockid_t clock, int ms) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec++;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Handle returned by zavThreadGetCurrent_platform. It lives in the thread's own storage, so it
// must not be joined, destroyed or used after that thread ends.
thread_local zavPlatformThread t_self;
thread_local bool t_selfSet = false;

// Threads made here end by jumping back to their start rather than with
// pthread_exit, whose unwinding would run through application frames and
// call thunks that have no unwind information.
struct StartArgs {
    zavPlatformThreadEntry entry;
    void* arg;
};
thread_local jmp_buf t_exitJump;
// True only while the entry function runs, which is the time t_exitJump points into a live frame.
thread_local bool t_canJump = false;
thread_local void* t_exitResult = nullptr;

void* threadStart(void* p) {
    // The arguments are copied and freed at once, because an entry that leaves through the jump
    // would not come back to a later free.
    StartArgs start = *(StartArgs*)p;
    free(p);
    zavExecCrashReportThreadStart_platform();
    void* result;
    // The first pass returns 0 and runs the entry; a jump from zavThreadExit_platform arrives here
    // again with 1.
    if (setjmp(t_exitJump) != 0) {
        result = t_exitResult;
    } else {
        t_canJump = true;
        result = start.entry(start.arg);
        t_canJump = false;
    }
    zavExecCrashReportThreadEnd_platform();
    return result;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

zavPlatformLock* zavThreadLockCreate_platform(void) {
    if (zavFaultHit(ZAV_FAULT_LOCK_CREATE)) return nullptr;
    zavPlatformLock* lock = (zavPlatformLock*)calloc(1, sizeof(zavPlatformLock));
    if (!lock) return nullptr;
    // Default attributes: a thread must not wait for this lock while it already holds it.
    if (pthread_mutex_init(&lock->mutex, nullptr) != 0) {
        free(lock);
        return nullptr;
    }
    return lock;
}

int zavThreadLockAcquire_platform(zavPlatformLock* lock, int timeoutMs) {
    if (!lock) return ZAV_WAIT_ERROR;
    int rc;
    if (timeoutMs < 0) {
        rc = pthread_mutex_lock(&lock->mutex);
    } else if (timeoutMs == 0) {
        rc = pthread_mutex_trylock(&lock->mutex);
    } else {
        // Timed mutex waits are measured against the wall clock.
        struct timespec ts = deadlineAfter(CLOCK_REALTIME, timeoutMs);
        rc = pthread_mutex_timedlock(&lock->mutex, &ts);
    }
    if (rc == 0) return ZAV_WAIT_OK;
    // A try on a held lock gives EBUSY and an expired wait ETIMEDOUT; callers see both as a
    // timeout.
    return (rc == ETIMEDOUT || rc == EBUSY) ? ZAV_WAIT_TIMEOUT : ZAV_WAIT_ERROR;
}

void zavThreadLockRelease_platform(zavPlatformLock* lock) {
    if (lock) pthread_mutex_unlock(&lock->mutex);
}

void zavThreadLockDestroy_platform(zavPlatformLock* lock) {
    if (!lock) return;
    // A lock may be destroyed while held (the application's lock destroy
    // does not care who holds it); glibc then refuses to destroy, so free anyway.
    pthread_mutex_destroy(&lock->mutex);
    free(lock);
}

zavPlatformSem* zavThreadSemCreate_platform(int initialCount) {
    if (zavFaultHit(ZAV_FAULT_SEM_CREATE)) return nullptr;
    zavPlatformSem* sem = (zavPlatformSem*)calloc(1, sizeof(zavPlatformSem));
    if (!sem) return nullptr;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Must match the clock zavThreadSemWait_platform builds its deadline from, or timed waits
    // would end at the wrong moment.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int rc = pthread_cond_init(&sem->cond, &attr);
    pthread_condattr_destroy(&attr);
    if (rc != 0) {
        free(sem);
        return nullptr;
    }
    if (pthread_mutex_init(&sem->mutex, nullptr) != 0) {
        pthread_cond_destroy(&sem->cond);
        free(sem);
        return nullptr;
    }
    sem->count = initialCount < 0 ? 0 : initialCount;
    return sem;
}

int zavThreadSemWait_platform(zavPlatformSem* sem, int timeoutMs) {
    if (!sem) return ZAV_WAIT_ERROR;
    int result = ZAV_WAIT_OK;
    pthread_mutex_lock(&sem->mutex);
    if (sem->count <= 0) {
        if (timeoutMs == 0) {
            result = ZAV_WAIT_TIMEOUT;
        } else if (timeoutMs < 0) {
            while (sem->count <= 0) pthread_cond_wait(&sem->cond, &sem->mutex);
        } else {
            struct timespec ts = deadlineAfter(CLOCK_MONOTONIC, timeoutMs);
            // Waking does not mean there is a count to take: a post wakes all waiters and another
            // may have been quicker. The deadline is absolute, so going round again does not
            // lengthen the wait.
            while (sem->count <= 0) {
                int rc = pthread_cond_timedwait(&sem->cond, &sem->mutex, &ts);
                if (rc == ETIMEDOUT) {
                    // A post can arrive just as the time runs out; a count that is there now is
                    // still taken.
                    if (sem->count <= 0) result = ZAV_WAIT_TIMEOUT;
                    break;
                }
                if (rc != 0) {
                    result = ZAV_WAIT_ERROR;
                    break;
                }
            }
        }
    }
    if (result == ZAV_WAIT_OK) sem->count--;
    pthread_mutex_unlock(&sem->mutex);
    return result;
}

void zavThreadSemPost_platform(zavPlatformSem* sem) {
    if (!sem) return;
    pthread_mutex_lock(&sem->mutex);
    // Only the step from 0 wakes anyone, so it has to wake everyone. If two posts come before two
    // waiters run, the second sees a count of 1 and stays silent, yet both waiters are already
    // awake and find 2.
    if (sem->count++ == 0) pthread_cond_broadcast(&sem->cond);
    pthread_mutex_unlock(&sem->mutex);
}

// A snapshot only; the count may have changed by the time the caller looks at it.
int zavThreadSemGetValue_platform(zavPlatformSem* sem) {
    if (!sem) return 0;
    pthread_mutex_lock(&sem->mutex);
    int value = sem->count;
    pthread_mutex_unlock(&sem->mutex);
    return value;
}

// No thread may still be waiting on the semaphore or using it.
void zavThreadSemDestroy_platform(zavPlatformSem* sem) {
    if (!sem) return;
    pthread_cond_destroy(&sem->cond);
    pthread_mutex_destroy(&sem->mutex);
    free(sem);
}

zavPlatformThread* zavThreadCreate_platform(zavPlatformThreadEntry entry, void* arg, uint32_t stackSize,
                                            void* stackMemory) {
    if (zavFaultHit(ZAV_FAULT_THREAD_CREATE)) return nullptr;
    zavPlatformThread* t = (zavPlatformThread*)calloc(1, sizeof(zavPlatformThread));
    if (!t) return nullptr;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        free(t);
        return nullptr;
    }
    int rc = 0;
    // With a size of 0 the system's default stack is used and stackMemory is ignored.
    if (stackSize) {
        size_t size;
        if (stackMemory) {
            // The caller's block: never use more of it than it has.
            size = (size_t)stackSize & ~(size_t)4095u;
            rc = size >= (size_t)PTHREAD_STACK_MIN ? pthread_attr_setstack(&attr, stackMemory, size) : EINVAL;
        } else {
            size = ((size_t)stackSize + 4095u) & ~(size_t)4095u;
            if (size < (size_t)PTHREAD_STACK_MIN) size = PTHREAD_STACK_MIN;
            rc = pthread_attr_setstacksize(&attr, size);
        }
    }
    StartArgs* start = rc == 0 ? (StartArgs*)malloc(sizeof(StartArgs)) : nullptr;
    if (start) {
        start->entry = entry;
        start->arg = arg;
        // From a successful start on, threadStart owns and frees the arguments; on failure they
        // are freed below.
        rc = pthread_create(&t->thread, &attr, threadStart, start);
    } else {
        rc = rc ? rc : ENOMEM;
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        free(start);
        free(t);
        return nullptr;
    }
    return t;
}

// Frees the handle on success only; after a failed join the caller still has it.
int zavThreadJoin_platform(zavPlatformThread* thread, void** result) {
    if (!thread) return 1;
    void* value = nullptr;
    int rc = pthread_join(thread->thread, &value);
    if (rc != 0) return 1;
    if (result) *result = value;
    free(thread);
    return 0;
}

// The thread itself keeps running, but can no longer be joined.
void zavThreadDestroy_platform(zavPlatformThread* thread) {
    if (!thread) return;
    pthread_detach(thread->thread);
    free(thread);
}

void zavThreadExit_platform(void* result) {
    // Threads not started through threadStart have no jump target and end with pthread_exit.
    if (t_canJump) {
        t_canJump = false;
        t_exitResult = result;
        longjmp(t_exitJump, 1);
    }
    pthread_exit(result);
}

zavPlatformThread* zavThreadGetCurrent_platform(void) {
    if (!t_selfSet) {
        t_self.thread = pthread_self();
        t_selfSet = true;
    }
    return &t_self;
}

// Compares the thread ids, so the handle from creation and the thread's own handle count as equal.
// A null handle equals only another null.
int zavThreadEqual_platform(zavPlatformThread* a, zavPlatformThread* b) {
    if (!a || !b) return a == b;
    return pthread_equal(a->thread, b->thread) ? 1 : 0;
}

uintptr_t zavThreadGetCurrentId_platform(void) { return (uintptr_t)pthread_self(); }

int zavThreadTLSCreate_platform(uint32_t* key) {
    pthread_key_t k;
    // The key has no destructor, so values still stored when a thread ends are left to their
    // owners.
    if (!key || zavFaultHit(ZAV_FAULT_TLS_CREATE) || pthread_key_create(&k, nullptr) != 0) return 1;
    *key = (uint32_t)k;
    return 0;
}

void* zavThreadTLSGet_platform(uint32_t key) { return pthread_getspecific((pthread_key_t)key); }

int zavThreadTLSSet_platform(uint32_t key, void* value) {
    return pthread_setspecific((pthread_key_t)key, value) == 0 ? 0 : 1;
}

void zavThreadTLSDestroy_platform(uint32_t key) { pthread_key_delete((pthread_key_t)key); }

ZAV_EXTERN_C_END
