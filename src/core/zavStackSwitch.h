// Stack switching and call thunks: application code runs on its own stack
// (the game stack, a fibre stack of configured size), runtime code on the
// thread's native stack (the loader stack). Every call from the application
// crosses a thunk; every call back into the application crosses
// zavStackSwitchCallCallback.
//
// Thunk contract (ARM state, base AAPCS): on entry IP holds the runtime
// function, R0-R3 and the caller's stack hold the arguments, LR the return
// address. The result comes back in R0:R1. Afterwards:
//   general forms        R2, R3, IP cleared; _Void also clears R0, R1 and
//                        _Int32Ret clears R1. The 8 stack words after the
//                        caller's stack pointer are passed on, so functions of
//                        up to 12 argument words are served.
//   _4Args_Fast forms    no stack arguments at all; R0-R3 and IP cleared for
//                        _Void, R1-R3 and IP for _Int32Ret, R2, R3 and IP for
//                        _Int64Ret.
//
// Thunk choice (zavStackSwitchGetThunkAddress(switching, size, fast, nolock)),
// with export attribute bits: size = attribute & 0x0F, fast = bit 4, nolock = bit 6:
//   return kind  size 0: _Void;  1..4: _Int32Ret;  5..8: _Int64Ret
//   lock kind    nolock: none;  else fast lock on: _FastLock;  else _Lock
//   form         fast and the fast path not off:
//                    switching on:  zavStackSwitchCallZAVFuncR12_4Args_Fast<ret><lock>
//                    switching off: zavStackSwitchCallZAVFuncR12_4Args_Fast<ret>_NoSS<lock>
//                otherwise the general form zavStackSwitchCallZAVFuncR12<ret><lock>,
//                which decides about switching at each call.
// For example size 4, fast, locking, fast lock on, switching on:
// zavStackSwitchCallZAVFuncR12_4Args_Fast_Int32Ret_FastLock.
//
// The general forms run the boundary hooks (core/zavEntry.h) with lock 0 for
// kind none and 1 otherwise. The four-argument forms: _Lock runs both hooks
// with lock 1; _FastLock takes the lock word inline and runs no hook; kind
// none runs no hook. A fast function must not call back into application
// code: the four-argument path records no game stack.
#ifndef ZAV_CORE_STACKSWITCH_H
#define ZAV_CORE_STACKSWITCH_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

// Per-thread stack record.
typedef struct zavStackSwitchRecord {
    uintptr_t gameStack;        // application stack pointer saved at the last crossing into the runtime
    uint8_t onLoaderStack;      // 1 while runtime code runs on the loader stack
    uintptr_t loaderStack;      // where runtime code continues on the loader stack
    uintptr_t gameStackTop;     // end (highest address) of the application stack
    uintptr_t gameStackBottom;  // start of the application stack
} zavStackSwitchRecord;

// Fast-path cache: the stacks of the thread that most recently entered its loader stack.
extern volatile uintptr_t g_GameStackCacheBottom;
extern volatile uintptr_t g_GameStackCacheTop;
extern volatile uintptr_t g_LoaderStack;
// Even while the three words above are consistent; odd while one thread
// rewrites them. Readers that see it odd or changed take the general path.
extern volatile uint32_t g_GameStackCacheVersion;

enum { ZAV_DYNAMIC_CALLBACK_SLOTS = 512, ZAV_DYNAMIC_CALLBACK_SLOT_SIZE = 16 };
// The largest application stack that can still be rounded up to whole pages
// and allocated in a 32-bit address space; 0 bytes is no stack at all.
#define ZAV_STACK_SIZE_LARGEST 0x7FFFF000u
enum { ZAV_DYNAMIC_CALLBACK_SPACE = ZAV_DYNAMIC_CALLBACK_SLOTS * ZAV_DYNAMIC_CALLBACK_SLOT_SIZE };

int zavStackSwitchInit(void);
void zavStackSwitchTerminate(void);
void zavStackSwitchReadConfig(void);
uint8_t zavStackSwitchIsEnabled(void);
zavBool zavStackSwitchThunksEnabled(void);
// 2 on a marked stack (the caller runs less than 4096 bytes below its thread's
// mark), else 1 when switching is off (or the caller has no loader stack to
// switch to), else 0.
int zavStackSwitchIsDisabled(void);
// Marks the calling thread's stack: code running just below the mark crosses
// into the runtime without the lock and without switching. Null clears the mark.
void zavStackSwitchDisable(void* stackPosition);

void* zavStackSwitchGetThunkAddress(int switching, int size, int fast, int nolock);
void zavStackSwitchSetDynamicSpace(void* address);
void* zavStackSwitchGetDynamicCallbackAddr(void* function, int size, int fast, int nolock);

typedef void* (*zavStackSwitchBody)(void* argument);
void* zavStackSwitchThreadNew(zavStackSwitchBody body, void* argument, uint32_t stackSize, const char* name);
// Runs application code on the application stack with up to 7 argument words; returns R0:R1.
// In place when the caller has no application stack to go to (switching off, a
// marked stack, no crossing recorded, or after "stack switch error").
uint64_t zavStackSwitchCallCallback(void* function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4,
                                    uintptr_t a5, uintptr_t a6, uintptr_t a7);

void zavStackSwitchInitTLS(void);
void zavStackSwitchTermTLS(void);
zavStackSwitchRecord* zavStackSwitchGetRecord(void);  // the caller's record or null
uintptr_t zavStackSwitchGetGameStack(void);
void zavStackSwitchSetGameStack(uintptr_t stack);
uintptr_t zavStackSwitchGetLoaderStack(void);
void zavStackSwitchSetLoaderStack(uintptr_t stack);
void zavStackSwitchSetGameStackBounds(uintptr_t bottom, uintptr_t top);
void zavStackSwitchEnterLoaderStack(void);
void zavStackSwitchExitLoaderStack(void);
// The general thunks' bookkeeping in one call each way. Enter: when the caller
// switches (zavStackSwitchIsDisabled() == 0), marks it on the loader stack,
// rewrites the cache, records gameStack (keeping the previous value in
// *previousGameStack) and returns the loader stack; otherwise returns 0 and
// changes nothing. Leave: puts the previous game stack back, off the loader stack.
uintptr_t zavStackSwitchEnterFromGame_internal(uintptr_t gameStack, uintptr_t* previousGameStack);
void zavStackSwitchLeaveToGame_internal(uintptr_t previousGameStack);
int zavStackSwitchEnterGameStack(void);  // 1 (after "stack switch error") when not on the loader stack
void zavStackSwitchExitGameStack(void);

// The thunk entry points (processor code).
#define ZAV_THUNK_DECL(ret, lock)                                     \
    void zavStackSwitchCallZAVFuncR12##ret##lock(void);               \
    void zavStackSwitchCallZAVFuncR12_4Args_Fast##ret##lock(void);    \
    void zavStackSwitchCallZAVFuncR12_4Args_Fast##ret##_NoSS##lock(void);
#define ZAV_THUNK_DECL_RET(ret) \
    ZAV_THUNK_DECL(ret, )       \
    ZAV_THUNK_DECL(ret, _Lock)  \
    ZAV_THUNK_DECL(ret, _FastLock)
ZAV_THUNK_DECL_RET(_Void)
ZAV_THUNK_DECL_RET(_Int32Ret)
ZAV_THUNK_DECL_RET(_Int64Ret)
#undef ZAV_THUNK_DECL_RET
#undef ZAV_THUNK_DECL

ZAV_EXTERN_C_END

#endif
