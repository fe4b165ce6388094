// The call trace: with tracing requested, every export's function column entry
// is replaced by a trampoline that calls the real function and writes one
// line with the export's name, its arguments decoded by the export list's
// signature column, and its result.
//
// The trampolines take the twelve argument words the general call thunk hands
// on (R0-R3 and eight stack words) and hand all twelve on, so the real
// function finds its register and stack arguments where the application put
// them, whatever its own argument list; the result comes back in R0:R1
// untouched. Lines go to the debug module's buffered trace output.
#include <string.h>

#include "debug/zavDebug.h"
#include "loader/zavExportTable.h"
#include "stdlib/YtStdlib.h"

namespace {

const int kCount = ZAV_EXPORT_COUNT;
const int kTextShown = 48;  // characters of a text argument shown before "..."

typedef uint64_t (*Words12)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                            uint32_t, uint32_t, uint32_t);

uintptr_t g_real[kCount];

struct Line {
    char text[512];
    size_t used = 0;
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (used >= sizeof text - 1) return;
        va_list ap;
        va_start(ap, format);
        YtVsnprintf(text + used, sizeof text - used, format, ap);
        va_end(ap);
        used += strlen(text + used);
    }
    // A text argument: quoted, control characters escaped, cut after kTextShown.
    void addText(uint32_t word) {
        const char* p = (const char*)(uintptr_t)word;
        if (!p) {
            add("null");
            return;
        }
        add("\"");
        int i = 0;
        for (; p[i] && i < kTextShown; i++) {
            unsigned char c = (unsigned char)p[i];
            if (c == '"' || c == '\\') add("\\%c", c);
            else if (c < 0x20 || c >= 0x7F) add("\\x%02x", c);
            else add("%c", c);
        }
        add(p[i] ? "\"..." : "\"");
    }
};

float asFloat(uint32_t w) {
    float f;
    memcpy(&f, &w, sizeof f);
    return f;
}
double asDouble(uint32_t lo, uint32_t hi) {
    uint64_t bits = ((uint64_t)hi << 32) | lo;
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// The argument list of export `index` from its words, as the signature says.
void addArguments(Line& line, int index, const uint32_t* w) {
    int n = 0;
    const char* sep = "";
    for (const char* a = g_zavExportArgs[index]; *a && n < ZAV_EXPORT_MAX_WORDS; a++) {
        line.add("%s", sep);
        sep = ", ";
        if (*a == 'd' || *a == 'l') {
            n += n & 1;
            if (n + 1 >= ZAV_EXPORT_MAX_WORDS) break;
            if (*a == 'd') line.add("%f", asDouble(w[n], w[n + 1]));
            else line.add("0x%x:%08x", w[n + 1], w[n]);
            n += 2;
            continue;
        }
        if (*a == 's') line.addText(w[n]);
        else if (*a == 'f') line.add("%f", (double)asFloat(w[n]));
        else line.add("0x%x", w[n]);
        n++;
    }
}

void addResult(Line& line, int index, uint64_t r) {
    uint32_t lo = (uint32_t)r, hi = (uint32_t)(r >> 32);
    switch (g_zavExportResults[index]) {
        case 's':
            line.add(" = ");
            line.addText(lo);
            break;
        case 'f': line.add(" = %f", (double)asFloat(lo)); break;
        case 'd': line.add(" = %f", asDouble(lo, hi)); break;
        case 'l': line.add(" = 0x%x:%08x", hi, lo); break;
        default: line.add(" = 0x%x", lo); break;
    }
}

template <int I>
uint64_t traceCall(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g, uint32_t h,
                   uint32_t i, uint32_t j, uint32_t k, uint32_t l) {
    const uint32_t words[ZAV_EXPORT_MAX_WORDS] = {a, b, c, d, e, f, g, h, i, j, k, l};
    Line line;
    line.add("trace: %s(", g_zavExportNames[I]);
    addArguments(line, I, words);
    line.add(")");
    if (g_zavExportResults[I] == 'v') {
        // No result to show, and some of these never return (zavDeviceExit).
        line.add("\n");
        zavDebugTraceWrite_platform(line.text, line.used);
        return ((Words12)g_real[I])(a, b, c, d, e, f, g, h, i, j, k, l);
    }
    uint64_t r = ((Words12)g_real[I])(a, b, c, d, e, f, g, h, i, j, k, l);
    addResult(line, I, r);
    line.add("\n");
    zavDebugTraceWrite_platform(line.text, line.used);
    return r;
}

template <int... I>
struct Table {
    static constexpr Words12 entries[] = {&traceCall<I>...};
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
