/*
 * Stores one device-record pointer per thread, null until that thread sets it.
 */
#include "device/zavDeviceThreadState.h"

namespace {
thread_local zavDeviceThreadState* t_state = nullptr;
}

extern "C" zavDeviceThreadState* zavDeviceGetTLS(void) { return t_state; }
extern "C" void zavDeviceSetTLS(zavDeviceThreadState* state) { t_state = state; }
