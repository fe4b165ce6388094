// The global lock: one process-wide, non-recursive lock that serialises every
// entry into the runtime. Two modes: the fast mode (an atomic lock word with a
// semaphore for sleepers) and the platform mutex. A disabled lock does nothing.
#ifndef ZAV_CORE_GLOBALLOCK_H
#define ZAV_CORE_GLOBALLOCK_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

// Lock word of the fast mode: 0 free, 1 held, 2 held and a thread may be
// waiting. Only ever changed by atomic exchange. The fast-lock thunks read
// and exchange it directly.
extern volatile int32_t g_GlobalLock;

void zavGlobalLockCreate(void);   // mutex + semaphore, word 0; the lock becomes active
void zavGlobalLockDestroy(void);  // forgets both and clears the fast and disabled flags
void zavGlobalLock(void);
void zavGlobalUnlock(void);

// Fast-mode operations on the lock word.
void zavGlobalLock_asm(void);
void zavGlobalUnlock_asm(void);
void zavGlobalLock_asm_contended(void);  // the waiting loop after a failed first exchange
void zavGlobalLock_sleep(void);          // waits on the semaphore without limit
void zavGlobalLock_wake(void);           // posts the semaphore once

// Mode flags. When the calling thread holds the lock, zavGlobalLockSetFast
// carries the hold over to the new mode, so the caller still holds it and
// releases it in the new mode; threads waiting meanwhile queue in the new mode.
// Disabling the lock while holding it gives the hold up (a disabled lock has
// nothing to hold). In the fast mode a held word counts as the caller's: the
// modes change on the thread that holds the lock through start-up.
void zavGlobalLockSetFast(zavBool fast);
zavBool zavGlobalLockIsFast(void);
void zavGlobalLockSetDisabled(zavBool disabled);
zavBool zavGlobalLockIsDisabled(void);
zavBool zavGlobalLockIsActive(void);  // created and not yet destroyed
// Whether some thread holds the lock now (diagnostics and tests; the answer
// may be stale by the time it is read). 0 for a lock that is not active or disabled.
zavBool zavGlobalLockIsLocked_internal(void);

ZAV_EXTERN_C_END

#endif
