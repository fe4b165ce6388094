// Locks and semaphores over POSIX threads.
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdlib.h>
#include <time.h>

#include "device/zavThread_platform.h"

struct zavPlatformLock {
    pthread_mutex_t mutex;
};
struct zavPlatformSem {
    sem_t sem;
};

static struct timespec deadlineAfter(int ms) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec++;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

extern "C" zavPlatformLock* zavThreadLockCreate_platform(void) {
    zavPlatformLock* lock = (zavPlatformLock*)calloc(1, sizeof(zavPlatformLock));
    if (!lock) return nullptr;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_NORMAL);
    pthread_mutex_init(&lock->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return lock;
}

extern "C" int zavThreadLockAcquire_platform(zavPlatformLock* lock, int timeoutMs) {
    if (!lock) return ZAV_WAIT_ERROR;
    int rc;
    if (timeoutMs < 0) {
        rc = pthread_mutex_lock(&lock->mutex);
    } else if (timeoutMs == 0) {
        rc = pthread_mutex_trylock(&lock->mutex);
    } else {
        struct timespec ts = deadlineAfter(timeoutMs);
        rc = pthread_mutex_timedlock(&lock->mutex, &ts);
    }
    if (rc == 0) return ZAV_WAIT_OK;
    return (rc == ETIMEDOUT || rc == EBUSY) ? ZAV_WAIT_TIMEOUT : ZAV_WAIT_ERROR;
}

extern "C" void zavThreadLockRelease_platform(zavPlatformLock* lock) {
    if (lock) pthread_mutex_unlock(&lock->mutex);
}

extern "C" void zavThreadLockDestroy_platform(zavPlatformLock* lock) {
    if (!lock) return;
    pthread_mutex_destroy(&lock->mutex);
    free(lock);
}

extern "C" zavPlatformSem* zavThreadSemCreate_platform(int initialCount) {
    zavPlatformSem* sem = (zavPlatformSem*)calloc(1, sizeof(zavPlatformSem));
    if (!sem) return nullptr;
    if (sem_init(&sem->sem, 0, initialCount < 0 ? 0 : (unsigned)initialCount) != 0) {
        free(sem);
        return nullptr;
    }
    return sem;
}

extern "C" int zavThreadSemWait_platform(zavPlatformSem* sem, int timeoutMs) {
    if (!sem) return ZAV_WAIT_ERROR;
    int rc;
    if (timeoutMs < 0) {
        while ((rc = sem_wait(&sem->sem)) != 0 && errno == EINTR) {
        }
    } else if (timeoutMs == 0) {
        rc = sem_trywait(&sem->sem);
        if (rc != 0 && errno == EAGAIN) return ZAV_WAIT_TIMEOUT;
    } else {
        struct timespec ts = deadlineAfter(timeoutMs);
        while ((rc = sem_timedwait(&sem->sem, &ts)) != 0 && errno == EINTR) {
        }
        if (rc != 0 && errno == ETIMEDOUT) return ZAV_WAIT_TIMEOUT;
    }
    return rc == 0 ? ZAV_WAIT_OK : ZAV_WAIT_ERROR;
}

extern "C" void zavThreadSemPost_platform(zavPlatformSem* sem) {
    if (sem) sem_post(&sem->sem);
}

extern "C" int zavThreadSemGetValue_platform(zavPlatformSem* sem) {
    int value = 0;
    if (sem) sem_getvalue(&sem->sem, &value);
    return value;
}

extern "C" void zavThreadSemDestroy_platform(zavPlatformSem* sem) {
    if (!sem) return;
    sem_destroy(&sem->sem);
    free(sem);
}
