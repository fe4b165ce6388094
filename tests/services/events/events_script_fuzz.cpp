// Fuzz target: the event script parser.
#include <stddef.h>
#include <stdint.h>

#include "services/events/zavEvents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zavEvtScriptEntry entries[64];
    char error[96];
    int n = zavEvtScriptParse((const char*)data, size, entries, 64, error, sizeof(error));
    if (n > 64) __builtin_trap();
    // Entries counted from the service's start first, each clock in time order.
    for (int i = 1; i < n; i++) {
        if (entries[i - 1].fromStart < entries[i].fromStart) __builtin_trap();
        if (entries[i - 1].fromStart == entries[i].fromStart && entries[i - 1].timeMs > entries[i].timeMs)
            __builtin_trap();
    }
    return 0;
}
