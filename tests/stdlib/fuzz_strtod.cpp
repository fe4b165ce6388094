// Fuzzes the runtime's strtod: the end pointer must stay inside the text.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "stdlib/YtStdlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text((const char*)data, size);
    char* end = nullptr;
    volatile double v = YtStrtod(text.c_str(), &end);
    (void)v;
    if (end < text.c_str() || end > text.c_str() + YtStrlen(text.c_str())) __builtin_trap();
    return 0;
}
