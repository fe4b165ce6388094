// Stand-ins for pieces of later modules that these tests observe, in place
// of the weak stand-ins of standins/zavStandins.h. Each goes when its module
// lands (the link then fails on the duplicate).
#include "core/zavError.h"
#include "device/zavThread.h"

namespace {
zavErrorSlot g_threadSlot;
}

extern "C" {
// The "zavThread" extension's error slot (the extension registry is built later).
zavErrorSlot* zavExtLookupErrorSlot(zavDeviceID hash) {
    return hash == zavThreadExtensionID() ? &g_threadSlot : nullptr;
}
}
