/*
 * Keeps module flag bits; a query with several bits answers true if any is set.
 */
#include "device/zavDevice.h"

namespace {
uint32_t g_moduleBits = 0;
}

extern "C" zavBool zavDeviceIsInitialised(uint32_t mask) { return (g_moduleBits & mask) != 0 ? 1 : 0; }

extern "C" void zavDeviceSetModuleBits_internal(uint32_t mask, int on) {
    if (on)
        g_moduleBits |= mask;
    else
        g_moduleBits &= ~mask;
}
