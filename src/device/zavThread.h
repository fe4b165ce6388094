// Threads, locks and semaphores; the thread records the rest of the runtime
// hangs its per-thread state on; work handed to the OS thread.
#ifndef ZAV_DEVICE_THREAD_H
#define ZAV_DEVICE_THREAD_H

#include <stdarg.h>

#include "core/zavTypes.h"
#include "device/zavThread_platform.h"

ZAV_EXTERN_C_BEGIN

typedef struct zavDeviceThreadState zavDeviceThreadState;
typedef struct zavPlatformThread zavPlatformThread;
typedef struct zavThreadTLS zavThreadTLS;

// Application thread body and the optional function run when it ends (with
// the same user data, on the thread itself).
typedef void* (*zavThreadStartFunc)(void* userData);
typedef void (*zavThreadExitFunc)(void* userData);

// The record of every thread that runs application code.
typedef struct _zavThread {
    zavPlatformThread* platformThread;
    uint8_t detached;
    uint8_t cancelRequested;
    uint8_t exitStarted;  // a cancelled thread has begun to end (must follow cancelRequested)
    uint8_t finished;
    uint8_t suspended;  // parked, or blocked in a runtime wait
    uint8_t internal;   // not counted as an application thread
    uint8_t reserved[2];
    void* exitValue;
    zavThreadExitFunc exitFunction;
    zavThreadTLS* tls;
    void* userData;  // the start function's, handed to the exit function
} _zavThread;

// Per-thread record, one per registered thread: the other modules keep their
// per-thread state here (each module owns its own field).
struct zavThreadTLS {
    _zavThread* thread;
    zavDeviceThreadState* device;
    void* stackSwitch;  // stack-switching record (core)
    void* fibre;        // fibre slots (core)
    void* timer;        // timer list (device/zavTimer)
    void* memory;       // memory module's per-thread data
    void* gl;           // GL module's per-thread data
};

// zavThreadNotifyEvent target meaning "every thread".
#define ZAV_THREAD_ALL ((_zavThread*)(intptr_t)-1)

// Handle bases.
enum { ZAV_THREAD_HANDLE_BASE = 4000, ZAV_LOCK_HANDLE_BASE = 5000, ZAV_SEM_HANDLE_BASE = 6000 };

// Error codes (the thread extension's slot).
enum {
    ZAV_THREAD_ERR_INVALID = 1,
    ZAV_THREAD_ERR_CANCELLING = 3,
    ZAV_THREAD_ERR_PLATFORM = 9,
    ZAV_THREAD_ERR_TIMEOUT = 1000,
    ZAV_THREAD_ERR_OWNER = 1001
};

// Device number (and error slot) of the "zavThread" extension: its lower-case name hash.
uint32_t zavThreadExtensionID(void);

// ---- Exported through the "zavThread" extension ----
const char* zavThreadGetErrorString(void);
int32_t zavThreadGetError(void);
int32_t zavThreadCount(void);
int32_t zavThreadCreate(zavThreadStartFunc start, void* userData, zavThreadExitFunc exitFunction, uint32_t stackSize,
                        void* stackMemory);
int32_t zavThreadGetCurrent(void);
void zavThreadExit(void* exitValue);
zavResult zavThreadDetach(int32_t thread);
zavResult zavThreadJoin(int32_t thread, void** exitValue);
zavResult zavThreadCancel(int32_t thread);
int32_t zavThreadLockCreate(void);
zavResult zavThreadLockDestroy(int32_t lock);
zavResult zavThreadLockAcquire(int32_t lock, int32_t timeoutMs);
zavResult zavThreadLockRelease(int32_t lock);
int32_t zavThreadSemCreate(int32_t initialCount);
zavResult zavThreadSemDestroy(int32_t sem);
zavResult zavThreadSemWait(int32_t sem, int32_t timeoutMs);
zavResult zavThreadSemPost(int32_t sem);
zavResult zavThreadSemGetValue(int32_t sem, int32_t* count);
zavResult zavThreadEnqueueCallback(int32_t thread, zavCallback function, void* userData);

// ---- Internal ----
int zavThreadCoreInit(void);  // 0 ok; registers the caller as main application thread, takes the global lock
void zavThreadCoreTerminate(void);
int zavThreadInit(void);  // the extension's start: 0 ok, 1 when threads are unavailable
void zavThreadTerminate(void);
zavBool zavThreadsAvailable(void);
void zavThreadReadConfig(void);
void zavThreadSetThreadsDisabled_internal(zavBool disabled);  // also what makes threads unavailable
zavBool zavThreadGetThreadsDisabled_internal(void);

_zavThread* zavThreadGetCurrent_internal(void);  // null on threads without a record
zavThreadTLS* zavThreadGetTLSRecord_internal(void);
_zavThread* zavThreadGetMainAppThread(void);
zavBool zavThreadIsAppMultiThreaded(void);
void zavThreadSetOSThread(void);  // the calling platform thread becomes the OS thread
zavBool zavThreadIsOSThread_internal(void);
void zavThreadForgetOSThread_internal(void);  // no OS thread any more (tests, process end)

void zavThreadNotifyEvent(_zavThread* thread);  // thread, or ZAV_THREAD_ALL
int zavThreadSuspendAllOthers(int timeoutMs);   // 0 when all others parked, 1 on time-out
void zavThreadResumeAll(void);
void zavThreadSuspend(void);
void zavThreadCheckSuspend(void);
void zavThreadSetSuspended(void);
void zavThreadSetResumed(void);
void zavThreadRemoveResumeSignal(void);
int zavThreadGetRemainingPauseThreads(void);

// Ends the calling thread; with cancel set, every other thread is cancelled first.
void zavThreadExit_internal(int cancel, void* exitValue);
void zavThreadMainAppThreadDone(void);
// Called by stack switching around an application thread's body on its own stack.
void zavAppThreadCleanup(void);
void zavAppThreadFinished(void* exitValue);

// Runs function(w0..w11) on the OS thread; count words are copied (at most 12).
intptr_t zavThreadRunOnOS(void* function, int count, ...);
intptr_t zavThreadRunOnOSAsync(void* function, int count, ...);
intptr_t zavThreadRunOnOSVA(void* function, int async, int count, va_list args);
// OS thread only: waits for sem (ZAV_WAIT_OK / ZAV_WAIT_TIMEOUT) while serving run-on-OS requests.
int zavThreadRunOnOSWait(zavPlatformSem* sem, int timeoutMs);
void zavThreadRunOnOSTick(void);
// The thread whose run-on-OS request the OS thread is serving (null when none).
struct _zavThread* zavThreadGetRunOnOSRequester_internal(void);

// Thread-local keys for the runtime's own use. 0 ok.
int zavThreadTLSCreate(uint32_t* key);
void* zavThreadTLSGet(uint32_t key);
int zavThreadTLSSet(uint32_t key, void* value);
void zavThreadTLSDestroy(uint32_t key);

// ---- Platform layer (src/platform/qnx/zavThread_pthread.cpp) ----
typedef void* (*zavPlatformThreadEntry)(void* arg);
// stackSize 0: the platform default; stackMemory null: allocated by the platform.
zavPlatformThread* zavThreadCreate_platform(zavPlatformThreadEntry entry, void* arg, uint32_t stackSize,
                                            void* stackMemory);
int zavThreadJoin_platform(zavPlatformThread* thread, void** result);  // 0 ok; frees the handle
void zavThreadExit_platform(void* result) __attribute__((noreturn));
void zavThreadDestroy_platform(zavPlatformThread* thread);  // frees a handle not joined (detached threads)
zavPlatformThread* zavThreadGetCurrent_platform(void);        // a handle owned by the caller's thread
int zavThreadEqual_platform(zavPlatformThread* a, zavPlatformThread* b);
uintptr_t zavThreadGetCurrentId_platform(void);
int zavThreadTLSCreate_platform(uint32_t* key);
void* zavThreadTLSGet_platform(uint32_t key);
int zavThreadTLSSet_platform(uint32_t key, void* value);
void zavThreadTLSDestroy_platform(uint32_t key);
// Wakes the OS thread's event loop (a private event into the event service).
void zavThreadRunOnOSSignal_platform(void);

ZAV_EXTERN_C_END

#endif
