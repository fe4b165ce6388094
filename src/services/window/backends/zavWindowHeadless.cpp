// The headless window backend: frames stay in memory; the service counts
// and captures them.
#include "services/window/zavWindowBackend.h"

namespace {

int start(int32_t, int32_t) { return 0; }
void present(const zavWinFrame*) {}
void stop() {}
int mapPoint(int, int, int*, int*) { return 0; }

const zavWinBackendOps kOps = {start, present, stop, mapPoint};

}  // namespace

const zavWinBackendOps* zavWinHeadlessBackend(void) { return &kOps; }
