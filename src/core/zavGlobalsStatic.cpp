// Module record registry: bit n of the mask is set once the record of slot n
// has been cleared in this life cycle, so whichever start-up path reaches a
// module first clears it and later paths leave it alone.
#include "core/zavGlobals.h"

#include "stdlib/YtStdlib.h"

namespace {
uint32_t g_GlobalsInited = 0;
}

ZAV_EXTERN_C_BEGIN

void zavInitGlobals(int slot, void* record, size_t size) {
    if (slot < 0 || slot >= 32) return;
    uint32_t bit = 1u << slot;
    if (g_GlobalsInited & bit) return;
    if (record) YtMemset(record, 0, size);
    g_GlobalsInited |= bit;
}

void zavFreeGlobals(int slot, void* record, size_t size) {
    if (slot >= 0 && slot < 32) g_GlobalsInited &= ~(1u << slot);
    if (record) YtMemset(record, 0, size);
}

void zavFreeAllGlobals(void) { g_GlobalsInited = 0; }

ZAV_EXTERN_C_END
