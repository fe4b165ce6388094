// Fuzzes YtSnprintf with fuzzed formats over a fixed argument block: the
// bounded buffer is never overrun and the result always fits in it.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "stdlib/YtStdlib.h"

namespace {
// Every argument is the same pointer to a cell that reads as a narrow string,
// a 16-bit string and a writable int, so any conversion may take any argument.
// The cell lies 8 bytes into a 64-byte aligned block, so the pointer's low
// byte is never 0: "%c" of it then never writes a NUL that would end the
// text early, whatever address the build gives the block.
alignas(64) uint8_t g_block[64] = {0, 0, 0, 0, 0, 0, 0, 0, 'A', 0, 'B', 0, 0, 0};
uint8_t* const g_cell = g_block + 8;
}  // namespace

#define ARG8 p, p, p, p, p, p, p, p

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    size_t bound = data[0] % 64;
    std::string format((const char*)data + 1, size - 1);
    // Each conversion takes at most five argument words (two "*", a 64-bit
    // value and its alignment); 8 conversions stay inside the 48 passed.
    int percents = 0;
    for (char c : format)
        if (c == '%') percents++;
    if (percents > 8) return 0;
    char out[80];
    memset(out, 0x5A, sizeof out);
    void* p = g_cell;
    int n = YtSnprintf(out + 8, (int)bound, format.c_str(), ARG8, ARG8, ARG8, ARG8, ARG8, ARG8);
    for (int i = 0; i < 8; i++)
        if (out[i] != 0x5A) __builtin_trap();
    for (size_t i = 8 + bound; i < sizeof out; i++)
        if (out[i] != 0x5A) __builtin_trap();
    if (bound == 0) {
        if (n != 0) __builtin_trap();
    } else if (n < 0 || (size_t)n >= bound || out[8 + n] != 0 || YtStrlen(out + 8) != (size_t)n) {
        __builtin_trap();
    }
    for (int i = 0; i < n; i++)
        if ((uint8_t)out[8 + i] == 0xFF) __builtin_trap();
    g_cell[0] = 'A';  // "%n" stores 0 into the cell
    g_cell[1] = 0;
    return 0;
}
