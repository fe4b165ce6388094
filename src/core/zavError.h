// Per-thread error slots, the error-enable counter and internal-call depth.
#ifndef ZAV_CORE_ERROR_H
#define ZAV_CORE_ERROR_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
void* zavErrorSet_internal(zavDeviceID module, int32_t code, int32_t level);
int32_t zavErrorGet(zavDeviceID module);
int32_t zavErrorPeek(zavDeviceID module, const char** textOut);
void zavErrorEnable(void);
void zavErrorDisable(void);
void zavInternalCallBegin(void);
void zavInternalCallEnd(void);
int zavInternalCallDepth(void);  // non-zero while the runtime calls itself
int zavErrorInit(void);
void zavErrorTerminate(void);
ZAV_EXTERN_C_END

#endif
