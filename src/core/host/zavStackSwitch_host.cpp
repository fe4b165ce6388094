// Hosts other than ARM cannot run application images: the thunk entry points
// exist so that thunk selection and veneers can be built and checked, and
// calls back into application code are plain calls.
#if !defined(__arm__)
#include "core/zavStackSwitch.h"

#define ZAV_THUNK_STUB(name) \
    extern "C" void name(void) { __builtin_trap(); }
#define ZAV_THUNK_STUBS(ret, lock)                                     \
    ZAV_THUNK_STUB(zavStackSwitchCallZAVFuncR12##ret##lock)            \
    ZAV_THUNK_STUB(zavStackSwitchCallZAVFuncR12_4Args_Fast##ret##lock) \
    ZAV_THUNK_STUB(zavStackSwitchCallZAVFuncR12_4Args_Fast##ret##_NoSS##lock)
#define ZAV_THUNK_STUBS_RET(ret) \
    ZAV_THUNK_STUBS(ret, )       \
    ZAV_THUNK_STUBS(ret, _Lock)  \
    ZAV_THUNK_STUBS(ret, _FastLock)
ZAV_THUNK_STUBS_RET(_Void)
ZAV_THUNK_STUBS_RET(_Int32Ret)
ZAV_THUNK_STUBS_RET(_Int64Ret)

extern "C" uint64_t zavStackSwitchCallCallback(void* function, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                                               uintptr_t a4, uintptr_t a5, uintptr_t a6, uintptr_t a7) {
    typedef uintptr_t (*Func)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
    if (!function) return 0;
    return ((Func)function)(a1, a2, a3, a4, a5, a6, a7);
}
#endif
