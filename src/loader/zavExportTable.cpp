// The constant columns of the export table, computed at compile time from the
// export list and checked against the table's rules.
//
// Every export is linked to its function; an export whose function is not
// defined fails the link.
//
// This unit must not include any module header: the declarations below give
// every export one neutral type.
#include "loader/zavExportTable.h"

#include "core/zavTypes.h"

#define ZAV_EXPORT(index, name, attribute, words, result, args) extern "C" void name(void);
#include "loader/zavExportList.h"
#undef ZAV_EXPORT

// The EGL exports are served by the runtime's EGL layer, zavEgl followed by
// the rest of the standard name (zavEglBindAPI for eglBindAPI), in table order.
#define ZAV_EGL_LAYER(X)                                                                                              \
    X(BindAPI) X(BindTexImage) X(ChooseConfig) X(CopyBuffers) X(CreateContext) X(CreatePbufferFromClientBuffer)       \
    X(CreatePbufferSurface) X(CreatePixmapSurface) X(CreateWindowSurface) X(DestroyContext) X(DestroySurface)         \
    X(GetConfigAttrib) X(GetConfigs) X(GetCurrentContext) X(GetCurrentDisplay) X(GetCurrentSurface) X(GetDisplay)     \
    X(GetError) X(GetProcAddress) X(Initialize) X(MakeCurrent) X(QueryAPI) X(QueryContext) X(QueryString)            \
    X(QuerySurface) X(ReleaseTexImage) X(ReleaseThread) X(SurfaceAttrib) X(SwapBuffers) X(SwapInterval)              \
    X(Terminate) X(WaitClient) X(WaitGL) X(WaitNative)

#define ZAV_EGL_DECLARE(suffix) extern "C" void zavEgl##suffix(void);
ZAV_EGL_LAYER(ZAV_EGL_DECLARE)
#undef ZAV_EGL_DECLARE

namespace {

constexpr uint32_t djb2(const char* s) {
    uint32_t h = 5381;
    for (; *s; s++) h = h * 33 + (uint32_t)(int32_t)(signed char)*s;
    return h;
}

constexpr int compareNames(const char* a, const char* b) {
    while (*a && *a == *b) a++, b++;
    return (int)(unsigned char)*a - (int)(unsigned char)*b;
}

constexpr const char* kNames[] = {
#define ZAV_EXPORT(index, name, attribute, words, result, args) #name,
#include "loader/zavExportList.h"
#undef ZAV_EXPORT
};

constexpr int kIndices[] = {
#define ZAV_EXPORT(index, name, attribute, words, result, args) index,
#include "loader/zavExportList.h"
#undef ZAV_EXPORT
};

constexpr uint32_t kHashes[] = {
#define ZAV_EXPORT(index, name, attribute, words, result, args) djb2(#name),
#include "loader/zavExportList.h"
#undef ZAV_EXPORT
};

constexpr uint8_t kAttributes[] = {
#define ZAV_EXPORT(index, name, attribute, words, result, args) (uint8_t)(attribute),
#include "loader/zavExportList.h"
#undef ZAV_EXPORT
};

constexpr int kWords[] = {
#define ZAV_EXPORT(index, name, attribute, words, result, args) words,
#include "loader/zavExportList.h"
#undef ZAV_EXPORT
};

constexpr char kResults[] = {
#define ZAV_EXPORT(index, name, attribute, words, result, args) result,
#include "loader/zavExportList.h"
#undef ZAV_EXPORT
};

constexpr const char* kArgs[] = {
#define ZAV_EXPORT(index, name, attribute, words, result, args) args,
#include "loader/zavExportList.h"
#undef ZAV_EXPORT
};

constexpr int kCount = sizeof kNames / sizeof kNames[0];
static_assert(kCount == ZAV_EXPORT_COUNT, "the export list must hold every export");

constexpr const char* kEglNames[] = {
#define ZAV_EGL_NAME(suffix) "egl" #suffix,
    ZAV_EGL_LAYER(ZAV_EGL_NAME)
#undef ZAV_EGL_NAME
};
constexpr int kEglCount = sizeof kEglNames / sizeof kEglNames[0];
constexpr bool eglLayerMatchesTheList() {
    if (kEglCount != ZAV_EXPORT_FIRST_GL) return false;
    for (int i = 0; i < kEglCount; i++)
        if (compareNames(kEglNames[i], kNames[i]) != 0) return false;
    return true;
}
static_assert(eglLayerMatchesTheList(), "the EGL layer must name every EGL export in table order");

typedef void (*Function)(void);
constexpr Function kEglLayer[] = {
#define ZAV_EGL_ADDRESS(suffix) &zavEgl##suffix,
    ZAV_EGL_LAYER(ZAV_EGL_ADDRESS)
#undef ZAV_EGL_ADDRESS
};

constexpr bool listIsOrdered() {
    for (int i = 0; i < kCount; i++) {
        if (kIndices[i] != i) return false;
        if (i > 0 && compareNames(kNames[i - 1], kNames[i]) >= 0) return false;
    }
    return true;
}
static_assert(listIsOrdered(), "exports must be numbered in order and sorted by name in byte order");

// Imports are bound by hash alone, so two exports must never share one.
// Sorting a copy keeps the check linear in compile-time steps after the sort.
struct HashSet {
    uint32_t v[kCount];
};
constexpr HashSet sortedHashes() {
    HashSet s{};
    for (int i = 0; i < kCount; i++) s.v[i] = kHashes[i];
    // Shell sort: few enough steps for the compiler's constant evaluator.
    for (int gap = kCount / 2; gap > 0; gap /= 2)
        for (int i = gap; i < kCount; i++) {
            uint32_t t = s.v[i];
            int j = i;
            for (; j >= gap && s.v[j - gap] > t; j -= gap) s.v[j] = s.v[j - gap];
            s.v[j] = t;
        }
    return s;
}
constexpr bool hashesAreUnique() {
    HashSet s = sortedHashes();
    for (int i = 1; i < kCount; i++)
        if (s.v[i] == s.v[i - 1]) return false;
    return true;
}
static_assert(hashesAreUnique(), "two exports have the same name hash");

constexpr bool attributesAreValid() {
    for (int i = 0; i < kCount; i++) {
        uint8_t a = kAttributes[i], size = a & 0x0F;
        if (a & 0x80) return false;
        if (size != 0 && size != 1 && size != 2 && size != 4 && size != 8) return false;
        bool gl = i < ZAV_EXPORT_FIRST_RUNTIME;
        if (gl != ((a & 0x20) != 0)) return false;
    }
    return true;
}
static_assert(attributesAreValid(), "attribute bytes must follow the attribute rule");

// Argument words as the base AAPCS lays the letters out: a 64-bit value
// starts at an even word.
constexpr int wordsOf(const char* args) {
    int n = 0;
    for (; *args; args++) {
        if (*args == 'd' || *args == 'l') n += (n & 1) + 2;
        else n += 1;
    }
    return n;
}
constexpr bool isArgLetter(char c) { return c == 'i' || c == 'p' || c == 's' || c == 'f' || c == 'd' || c == 'l'; }
constexpr bool resultFitsSize(char r, uint8_t size) {
    switch (r) {
        case 'v': return size == 0;
        case 'r': case 'p': case 's': case 'f': return size == 4;
        case 'd': case 'l': return size == 8;
        case 'i': case 'h': return size == 1 || size == 2 || size == 4;
        default: return false;
    }
}
constexpr bool signaturesAreValid() {
    for (int i = 0; i < kCount; i++) {
        for (const char* a = kArgs[i]; *a; a++)
            if (!isArgLetter(*a)) return false;
        if (kWords[i] != wordsOf(kArgs[i])) return false;
        // The general thunk hands on twelve words; the fast one four, in registers.
        if (kWords[i] > ZAV_EXPORT_MAX_WORDS) return false;
        if ((kAttributes[i] & 0x10) && kWords[i] > 4) return false;
        if (!resultFitsSize(kResults[i], kAttributes[i] & 0x0F)) return false;
    }
    return true;
}
static_assert(signaturesAreValid(),
              "each signature must count its words, fit the thunks and agree with the attribute's result size");

}  // namespace

extern "C" {

const uint32_t g_zavExportHashes[] = {
#define ZAV_EXPORT(index, name, attribute, words, result, args) djb2(#name),
#include "loader/zavExportList.h"
#undef ZAV_EXPORT
};

const uint8_t g_zavExportAttributes[] = {
#define ZAV_EXPORT(index, name, attribute, words, result, args) (uint8_t)(attribute),
#include "loader/zavExportList.h"
#undef ZAV_EXPORT
};

const uint8_t g_zavExportWords[] = {
#define ZAV_EXPORT(index, name, attribute, words, result, args) words,
#include "loader/zavExportList.h"
#undef ZAV_EXPORT
};

const char g_zavExportResults[] = {
#define ZAV_EXPORT(index, name, attribute, words, result, args) result,
#include "loader/zavExportList.h"
#undef ZAV_EXPORT
};

const char* const g_zavExportArgs[] = {
#define ZAV_EXPORT(index, name, attribute, words, result, args) args,
#include "loader/zavExportList.h"
#undef ZAV_EXPORT
};

const char* const g_zavExportNames[] = {
#define ZAV_EXPORT(index, name, attribute, words, result, args) #name,
#include "loader/zavExportList.h"
#undef ZAV_EXPORT
};

const uintptr_t g_zavExportLinked[] = {
#define ZAV_EXPORT(index, name, attribute, words, result, args)                                                    \
    (uintptr_t)((index) < ZAV_EXPORT_FIRST_GL ? kEglLayer[(index) < ZAV_EXPORT_FIRST_GL ? (index) : 0] : &name),
#include "loader/zavExportList.h"
#undef ZAV_EXPORT
};

}  // extern "C"
