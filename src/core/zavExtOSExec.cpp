// "zavOSExec" (also "zavExtOSExec") and "zavOSReadString": the functions
// speak to the navigator and dialog services (src/platform/qnx/zavOSExec_pps.cpp).
#include "core/zavExt.h"

ZAV_EXTERN_C_BEGIN

void zavExtOSExec_register(void) {
    static const void* const exec[] = {(void*)&zavOSExecExecute};
    zavExtRegister("zavOSExec", exec, sizeof exec, nullptr, nullptr, nullptr, 0);
    zavExtRegister("zavExtOSExec", exec, sizeof exec, nullptr, nullptr, nullptr, 0);
    static const void* const read[] = {(void*)&zavOSReadStringUTF8, (void*)&zavOSReadStringUTF8WithDefault,
                                       (void*)&zavOSReadStringUTF8, (void*)&zavOSReadStringUTF8WithDefault};
    zavExtRegister("zavOSReadString", read, sizeof read, nullptr, nullptr, nullptr, 0);
}

ZAV_EXTERN_C_END
