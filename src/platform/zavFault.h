// The table of failable platform calls. Every platform call that can fail
// (allocation, file I/O, threads, locks, semaphores, the random source,
// sockets, the PCM device, EGL, the media renderer) asks its entry
// before calling the system. A test arms a set of entries so that the Nth of
// their calls from now fails as the system call would (with the entry's
// errno), and counts the calls each entry saw.
//
// Adding a call: give it a row in ZAV_FAULT_POINTS (name as "module.call",
// the errno its failure reports) and, where the platform code calls the
// system, write
//     if (zavFaultHit(ZAV_FAULT_PCM_OPEN)) return failure;   // errno is set
// before the real call. Unarmed, an entry costs three relaxed atomic operations.
// Timers and the other module records live in memory from memory.alloc.
#ifndef ZAV_PLATFORM_FAULT_H
#define ZAV_PLATFORM_FAULT_H

#include <stdint.h>

#include "core/zavTypes.h"

// X(ID, "name", errno of the failure)
#define ZAV_FAULT_POINTS(X)                                \
    X(ALLOC, "memory.alloc", ENOMEM)                       \
    X(FILE_OPEN, "file.open", EIO)                         \
    X(FILE_READ, "file.read", EIO)                         \
    X(FILE_WRITE, "file.write", EIO)                       \
    X(FILE_SEEK, "file.seek", EIO)                         \
    X(FILE_CLOSE, "file.close", EIO)                       \
    X(FILE_LIST, "file.list", EIO)                         \
    X(FILE_MKDIR, "file.mkdir", EIO)                       \
    X(FILE_RMDIR, "file.rmdir", EIO)                       \
    X(FILE_DELETE, "file.delete", EIO)                     \
    X(FILE_RENAME, "file.rename", EIO)                     \
    X(FILE_TRUNCATE, "file.truncate", EIO)                 \
    X(THREAD_CREATE, "thread.create", EAGAIN)              \
    X(LOCK_CREATE, "thread.lock_create", ENOMEM)           \
    X(SEM_CREATE, "thread.sem_create", ENOMEM)             \
    X(TLS_CREATE, "thread.tls_create", EAGAIN)             \
    X(RANDOM_OPEN, "crypto.random_open", EIO)              \
    X(RANDOM_READ, "crypto.random_read", EIO)              \
    /* Sockets (send and recv also stand for sendto and recvfrom); the PCM \
       device; EGL (the application sees EGL_NOT_INITIALIZED and          \
       EGL_BAD_ALLOC); the media renderer's open and reading of an input. */ \
    X(SOCKET_OPEN, "net.socket", EMFILE)                   \
    X(SOCKET_CONNECT, "net.connect", ECONNREFUSED)         \
    X(SOCKET_SEND, "net.send", EPIPE)                      \
    X(SOCKET_RECV, "net.recv", ECONNRESET)                 \
    X(SOCKET_ACCEPT, "net.accept", ECONNABORTED)           \
    X(SOCKET_POLL, "net.poll", ENOMEM)                     \
    X(HOST_LOOKUP, "net.lookup", EAGAIN)                   \
    X(PCM_OPEN, "pcm.open", EBUSY)                         \
    X(PCM_WRITE, "pcm.write", EIO)                         \
    X(PCM_DEVICE, "pcm.device", ENODEV)                    \
    X(PCM_STEREO, "pcm.stereo", EINVAL)                    \
    X(PCM_RATE, "pcm.rate", EINVAL)                        \
    X(EGL_INIT, "egl.init", ENODEV)                        \
    X(EGL_CONTEXT, "egl.context", ENOMEM)                  \
    X(MEDIA_OPEN, "media.open", ENOENT)                    \
    X(MEDIA_READ, "media.read", EIO)

typedef enum zavFaultPoint {
#define ZAV_FAULT_ENUM(id, name, err) ZAV_FAULT_##id,
    ZAV_FAULT_POINTS(ZAV_FAULT_ENUM)
#undef ZAV_FAULT_ENUM
    ZAV_FAULT_COUNT
} zavFaultPoint;

#define ZAV_FAULT_BIT(id) ((uint64_t)1 << ZAV_FAULT_##id)
// Every file entry, for loops over a whole sequence of file operations.
#define ZAV_FAULT_FILE_ALL                                                                                  \
    (ZAV_FAULT_BIT(FILE_OPEN) | ZAV_FAULT_BIT(FILE_READ) | ZAV_FAULT_BIT(FILE_WRITE) | ZAV_FAULT_BIT(FILE_SEEK) | \
     ZAV_FAULT_BIT(FILE_CLOSE) | ZAV_FAULT_BIT(FILE_LIST) | ZAV_FAULT_BIT(FILE_MKDIR) |                        \
     ZAV_FAULT_BIT(FILE_RMDIR) | ZAV_FAULT_BIT(FILE_DELETE) | ZAV_FAULT_BIT(FILE_RENAME) |                      \
     ZAV_FAULT_BIT(FILE_TRUNCATE))
#define ZAV_FAULT_THREAD_ALL \
    (ZAV_FAULT_BIT(THREAD_CREATE) | ZAV_FAULT_BIT(LOCK_CREATE) | ZAV_FAULT_BIT(SEM_CREATE) | ZAV_FAULT_BIT(TLS_CREATE))

// What an armed call meets.
typedef enum zavFaultKind {
    ZAV_FAULT_NONE = 0,  // the call runs
    ZAV_FAULT_FAIL,      // it fails with the entry's errno
    ZAV_FAULT_EINTR,     // it is interrupted before it runs (errno EINTR); callers retry
    ZAV_FAULT_EAGAIN,    // it would block (errno EAGAIN)
    // It moves at most half the bytes asked (at least one); a call that
    // cannot move part of its bytes runs as if unarmed.
    ZAV_FAULT_SHORT,
} zavFaultKind;

ZAV_EXTERN_C_BEGIN

// What this call of the entry meets; errno is set to the fault's error for
// FAIL, EINTR and EAGAIN. Counts the call either way. For calls that can
// be interrupted, would-block or move part of their bytes.
zavFaultKind zavFaultTake(zavFaultPoint point);

// True when this call of the entry is the one chosen to fail; errno is then
// set to the entry's error. Counts the call either way.
zavBool zavFaultHit(zavFaultPoint point);

// Arms the entries in `points` (ZAV_FAULT_BIT masks): the nth of their calls
// from now (1 = the next) fails, and only that one. n <= 0 disarms. Returns
// how many of the previously armed calls were still to come (0 when the
// armed failure happened, or nothing was armed).
int zavFaultFailNth(uint64_t points, int n);

// Arms one entry: every nth of its calls from now meets `kind` (n = 1: every
// call), until disarmed with n <= 0 or ZAV_FAULT_NONE. Independent of
// zavFaultFailNth's arming.
void zavFaultArm(zavFaultPoint point, zavFaultKind kind, int n);

// Arms entries from a setting "entry[=kind][/n],..." (kind fail, eintr,
// eagain or short; n >= 1, default 1). An item it does not understand gives
// one line on standard error naming it and `source`, and is ignored.
// Returns how many items were ignored.
int zavFaultArmSetting(const char* setting, const char* source);

// Armed calls still to come before the failing one fails (0: it has failed,
// or nothing is armed); unlike zavFaultFailNth it leaves the arming alone.
int zavFaultPending(void);

// Calls an entry has seen since the process started.
int zavFaultCalls(zavFaultPoint point);
// The entry's name ("file.open"), or null.
const char* zavFaultName(zavFaultPoint point);
// The entry of a name, or ZAV_FAULT_COUNT.
zavFaultPoint zavFaultFind(const char* name);

ZAV_EXTERN_C_END

#endif
