// The silent event source: the queue holds only what is pushed.
#include "services/events/zavEventsSource.h"

namespace {
int start() { return 0; }
const zavEvtSourceOps kOps = {start};
}  // namespace

int zavEvtNoneSourceAvailable(const char** why) {
    (void)why;
    return 1;
}
const zavEvtSourceOps* zavEvtNoneSource(void) { return &kOps; }
