// Arbitrary bytes as an ICF source: the read never fails, never touches
// memory it does not own, and leaves the store coherent and readable.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "config/zavConfig.h"
#include "config/zavConfig_internal.h"
#include "device/zavDevice.h"
#include "memory/zavMemory.h"

namespace {
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t pos;
};
int32_t getChar(void* c) {
    Bytes* b = (Bytes*)c;
    return b->pos < b->size ? b->data[b->pos++] : -1;
}
zavBool atEnd(void* c) {
    Bytes* b = (Bytes*)c;
    return b->pos >= b->size;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zavMemoryBootstrap();
    zavConfigInit();
    zavDeviceSetModuleBits_internal(ZAV_MODULE_CONFIG, 1);
    // A couple of values for expressions and comparisons to refer to.
    zavConfigSetString("zav", "MemSize", "1000", 1);
    zavConfigSetString("zav", "Mode", "fast", 1);
    static const zavConfigDevice device = {"QNX", "QNX", 1, (2 << 16) | 1, "PlayBook"};
    // Read the input twice: the second read sees the values of the first.
    for (int pass = 0; pass < 2; pass++) {
        Bytes b = {data, size, 0};
        zavConfigSource src = {getChar, atEnd, &b};
        if (zavConfigReadSource_internal(&src, &device, "fuzz") != 0) abort();
        if (!zavConfigCheckStore_internal()) abort();
    }
    zavConfigGlobals* g = g_zavConfigGlobals;
    char out[256];
    for (int32_t i = 0; i < g->entryCount; i++) {
        if (zavConfigGetStringHash((int32_t)g->entries[i].hash, out) != 0) abort();
        if (strlen(out) > 255) abort();
        int v;
        zavConfigGetIntHash((int32_t)g->entries[i].hash, &v);
    }
    zavDeviceSetModuleBits_internal(ZAV_MODULE_CONFIG, 0);
    zavConfigTerminate();
    zavMemoryFinalise();
    return 0;
}
