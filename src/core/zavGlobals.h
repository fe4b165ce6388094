// Module record registry: each module clears its global record once per life cycle.
#ifndef ZAV_CORE_GLOBALS_H
#define ZAV_CORE_GLOBALS_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
void zavInitGlobals(int slot, void* record, size_t size);
void zavFreeGlobals(int slot, void* record, size_t size);
void zavFreeAllGlobals(void);  // clears the whole mask, once at process end
ZAV_EXTERN_C_END

#endif
