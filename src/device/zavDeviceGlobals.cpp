// The device record and the per-thread device records. Kept apart from the
// rest of the device module so that every module can look up its thread's
// record without pulling in the module start-up table.
#include "device/zavDevice.h"
#include "device/zavDeviceThreadState.h"
#include "device/zavDevice_internal.h"

zavDeviceGlobals g_zavDeviceGlobals;

namespace {
thread_local zavDeviceThreadState* t_state = nullptr;
}

ZAV_EXTERN_C_BEGIN

zavDeviceThreadState* zavDeviceGetTLS(void) { return t_state; }
void zavDeviceSetTLS(zavDeviceThreadState* state) { t_state = state; }

zavBool zavDeviceIsInitialised(uint32_t mask) { return (g_zavDeviceGlobals.moduleBits & mask) != 0 ? 1 : 0; }
const uint32_t* zavDeviceModuleBitsWord_internal(void) { return &g_zavDeviceGlobals.moduleBits; }

void zavDeviceSetModuleBits_internal(uint32_t mask, int on) {
    if (on)
        g_zavDeviceGlobals.moduleBits |= mask;
    else
        g_zavDeviceGlobals.moduleBits &= ~mask;
}

void zavDeviceSetAppRunning_internal(zavBool running) { __atomic_store_n(&g_zavDeviceGlobals.appRunning, running ? 1 : 0, __ATOMIC_SEQ_CST); }
zavBool zavDeviceIsAppRunning_internal(void) { return __atomic_load_n(&g_zavDeviceGlobals.appRunning, __ATOMIC_SEQ_CST); }

ZAV_EXTERN_C_END
