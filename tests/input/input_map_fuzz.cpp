// Fuzz target: the input map parser.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "input/zavInputMap.h"

// The text is passed with its size because fuzzer data has no terminator. A broken promise of the
// parser becomes a trap, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zavInputBinding bindings[ZAV_INPUT_MAP_MAX];
    static char messages[512];
    int32_t n = zavInputMapParse((const char*)data, size, bindings, ZAV_INPUT_MAP_MAX, messages, sizeof messages);
    if (n < 0 || n > ZAV_INPUT_MAP_MAX || strlen(messages) >= sizeof messages) __builtin_trap();
    // The lower bound comes from tilt (-4 g in thousandths), the upper one from touch coordinates.
    for (int32_t i = 0; i < n; i++)
        if (bindings[i].dragMs < 0 || bindings[i].x < -4000 || bindings[i].x > 32767) __builtin_trap();
    return 0;
}
