// The call trace: with tracing requested, every export's function column entry
// is replaced by a trampoline that calls the real function and writes one
// line with the export's name, its first four argument words and its result.
//
// The trampolines take eight argument words and hand all eight on, so the
// real function finds its register and stack arguments where the application
// put them, whatever its own argument list; the result comes back in R0:R1
// untouched.
#include "loader/zavExportTable.h"
#include "debug/zavDebug.h"
#include "loader/zavExec.h"
#include "stdlib/YtStdlib.h"

namespace {

const int kCount = ZAV_EXPORT_COUNT;

typedef uint64_t (*Words8)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);

uintptr_t g_real[kCount];

template <int I>
uint64_t traceCall(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g, uint32_t h) {
    char line[192];
    uint8_t size = g_zavExportAttributes[I] & 0x0F;
    if (size == 0) {
        // No result to show, and some of these never return (zavDeviceExit).
        YtSnprintf(line, sizeof line, "trace: %s(0x%x, 0x%x, 0x%x, 0x%x)\n", g_zavExportNames[I], a, b, c, d);
        zavDebugTraceWrite_platform(line, YtStrlen(line));
        return ((Words8)g_real[I])(a, b, c, d, e, f, g, h);
    }
    uint64_t r = ((Words8)g_real[I])(a, b, c, d, e, f, g, h);
    if (size == 8)
        YtSnprintf(line, sizeof line, "trace: %s(0x%x, 0x%x, 0x%x, 0x%x) = 0x%x:%08x\n", g_zavExportNames[I], a, b, c, d,
                   (uint32_t)(r >> 32), (uint32_t)r);
    else
        YtSnprintf(line, sizeof line, "trace: %s(0x%x, 0x%x, 0x%x, 0x%x) = 0x%x\n", g_zavExportNames[I], a, b, c, d,
                   (uint32_t)r);
    zavDebugTraceWrite_platform(line, YtStrlen(line));
    return r;
}

template <int... I>
struct Table {
    static constexpr Words8 entries[] = {&traceCall<I>...};
};
template <int N, int... I>
struct Make : Make<N - 1, N - 1, I...> {};
template <int... I>
struct Make<0, I...> : Table<I...> {};
using AllTraces = Make<kCount>;

}  // namespace

extern "C" void zavExportTraceWrap_internal(uintptr_t* functions, int count) {
    for (int i = 0; i < count && i < kCount; i++) {
        g_real[i] = functions[i];
        functions[i] = (uintptr_t)AllTraces::entries[i];
    }
}
