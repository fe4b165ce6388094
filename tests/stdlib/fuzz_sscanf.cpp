// Fuzzes YtSscanf: the data is "format \0 input". Every target is a buffer
// large enough for anything the input can produce, so any write outside one
// is the scanner's fault.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "stdlib/YtStdlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* begin = (const char*)data;
    const char* split = (const char*)memchr(data, 0, size);
    std::string format(begin, split ? (size_t)(split - begin) : size);
    std::string input = split ? std::string(split + 1, begin + size) : std::string();
    // The harness passes 12 targets: formats that could ask for more are
    // outside the contract.
    int percents = 0;
    for (size_t i = 0; i < format.size(); i++) {
        if (format[i] == '%') percents++;
        if (format[i] == '$') return 0;
    }
    if (percents > 12) return 0;
    const size_t cap = 2 * input.size() + 64;  // wide strings store 2 bytes a character
    std::vector<std::vector<uint8_t>> t(12, std::vector<uint8_t>(cap));
    int n = YtSscanf(input.c_str(), format.c_str(), t[0].data(), t[1].data(), t[2].data(), t[3].data(),
                     t[4].data(), t[5].data(), t[6].data(), t[7].data(), t[8].data(), t[9].data(),
                     t[10].data(), t[11].data());
    if (n < 0 || n > 12) __builtin_trap();
    return 0;
}
