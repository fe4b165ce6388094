// Platform threads, locks, semaphores and thread-local keys.
#ifndef ZAV_DEVICE_THREAD_PLATFORM_H
#define ZAV_DEVICE_THREAD_PLATFORM_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
typedef struct zavPlatformLock zavPlatformLock;
typedef struct zavPlatformSem zavPlatformSem;

// ZAV_WAIT_OK is zero, so a plain truth test on the result of a wait means the lock or count was
// not obtained, whether through a time-out or an error.
enum { ZAV_WAIT_OK = 0, ZAV_WAIT_TIMEOUT = 1, ZAV_WAIT_ERROR = 2 };
// Negative, so it cannot be mistaken for 0, which tries once, or for a limit in milliseconds.
#define ZAV_WAIT_FOREVER (-1)

zavPlatformLock* zavThreadLockCreate_platform(void);
// timeoutMs: ZAV_WAIT_FOREVER, 0 (try) or a limit in milliseconds.
int zavThreadLockAcquire_platform(zavPlatformLock* lock, int timeoutMs);
void zavThreadLockRelease_platform(zavPlatformLock* lock);
void zavThreadLockDestroy_platform(zavPlatformLock* lock);

zavPlatformSem* zavThreadSemCreate_platform(int initialCount);
int zavThreadSemWait_platform(zavPlatformSem* sem, int timeoutMs);
void zavThreadSemPost_platform(zavPlatformSem* sem);
int zavThreadSemGetValue_platform(zavPlatformSem* sem);
void zavThreadSemDestroy_platform(zavPlatformSem* sem);
ZAV_EXTERN_C_END

#endif
