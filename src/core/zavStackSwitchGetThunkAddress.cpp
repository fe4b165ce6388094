// Thunk selection by return size, fast bit, lock bit and switching.
#include "core/zavFibre.h"
#include "core/zavGlobalLock.h"
#include "core/zavStackSwitch.h"

namespace {

typedef void (*Thunk)(void);

// Builds one return kind's block by pasting the return and lock suffixes onto the thunk names. The
// order of the entries has to match the indexes computed in zavStackSwitchGetThunkAddress, since
// the table holds bare pointers that nothing else tells apart.
#define ZAV_THUNK_ROW(ret)                                                                                        \
    {{zavStackSwitchCallZAVFuncR12##ret, zavStackSwitchCallZAVFuncR12##ret##_Lock,                                \
      zavStackSwitchCallZAVFuncR12##ret##_FastLock},                                                              \
     {zavStackSwitchCallZAVFuncR12_4Args_Fast##ret, zavStackSwitchCallZAVFuncR12_4Args_Fast##ret##_Lock,          \
      zavStackSwitchCallZAVFuncR12_4Args_Fast##ret##_FastLock},                                                   \
     {zavStackSwitchCallZAVFuncR12_4Args_Fast##ret##_NoSS, zavStackSwitchCallZAVFuncR12_4Args_Fast##ret##_NoSS_Lock, \
      zavStackSwitchCallZAVFuncR12_4Args_Fast##ret##_NoSS_FastLock}}

// [return kind][form: general, fast, fast without switching][lock kind: none, lock, fast lock]
const Thunk kThunks[3][3][3] = {ZAV_THUNK_ROW(_Void), ZAV_THUNK_ROW(_Int32Ret), ZAV_THUNK_ROW(_Int64Ret)};

}  // namespace

extern "C" void* zavStackSwitchGetThunkAddress(int switching, int size, int fast, int nolock) {
    // Size 8 with fast 0 and nolock 1 gives ret 2, lock 0 and form 0, which selects
    // zavStackSwitchCallZAVFuncR12_Int64Ret.
    int ret = size == 0 ? 0 : (size <= 4 ? 1 : 2);
    int lock = nolock ? 0 : (zavGlobalLockIsFast() ? 2 : 1);
    int form = 0;
    // The switching argument matters only here; the general form stays at index 0 whatever its
    // value.
    if (fast && !g_zavFibreGlobals.fastPathOff) form = switching ? 1 : 2;
    return (void*)kThunks[ret][form][lock];
}
