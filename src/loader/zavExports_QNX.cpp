// Building the export table's function column, with zavGLUnavailable for the
// GL entries the host's GL cannot serve.
#include "loader/zavExports.h"

#include "core/zavError.h"
#include "debug/zavDebug.h"
#include "loader/zavExec.h"
#include "gl/zavGL.h"
#include "loader/zavExportTable.h"
#include "memory/zavMemory.h"
#include "stdlib/YtStdlib.h"

namespace {

const int kCount = ZAV_EXPORT_COUNT;

// Always served by zavGLUnavailable, whatever the GL module offers.
const char* const kAlwaysUnavailable[] = {"glCurrentPaletteMatrixOES", "glMatrixIndexPointerOES",
                                          "glWeightPointerOES"};

bool alwaysUnavailable(int index) {
    for (const char* n : kAlwaysUnavailable)
        if (YtStrcmp(n, g_zavExportNames[index]) == 0) return true;
    return false;
}

}  // namespace

extern "C" {

const char* zavExportName(int index) { return index >= 0 && index < kCount ? g_zavExportNames[index] : nullptr; }

int zavExportFind(const char* name) {
    if (!name) return -1;
    int lo = 0, hi = kCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int c = YtStrcmp(g_zavExportNames[mid], name);
        if (c == 0) return mid;
        if (c < 0) lo = mid + 1;
        else hi = mid - 1;
    }
    return -1;
}

uintptr_t zavExportLinkedFunction(int index) { return index >= 0 && index < kCount ? g_zavExportLinked[index] : 0; }

const char* zavExportNameOfFunction_internal(uintptr_t address) {
    for (int i = 0; i < kCount; i++)
        if (g_zavExportLinked[i] == address) return zavExportName(i);
    return nullptr;
}

uint32_t zavGLUnavailable(void) { return 0; }

zavResult zavGetSymbolsInfo_internal(zavExportRecord* record) {
    uintptr_t* functions = (uintptr_t*)zavMallocLoader(sizeof(uintptr_t) * kCount);
    if (!functions) return ZAV_FAIL;
    for (int i = 0; i < kCount; i++) {
        uintptr_t linked = g_zavExportLinked[i];
        functions[i] = (i < ZAV_EXPORT_FIRST_RUNTIME && alwaysUnavailable(i)) ? (uintptr_t)&zavGLUnavailable : linked;
    }
    // Without a working GL every GL and EGL entry answers 0 and does nothing,
    // whatever the GL module links in.
    if (!zavGL_available())
        for (int i = 0; i < kCount; i++)
            if (g_zavExportAttributes[i] & ZAV_EXPORT_ATTR_GL) functions[i] = (uintptr_t)&zavGLUnavailable;
    if (zavExecTraceRequested_platform()) zavExportTraceWrap_internal(functions, kCount);
    record->count = kCount;
    record->names = nullptr;
    record->hashes = g_zavExportHashes;
    record->functions = functions;
    record->attributes = g_zavExportAttributes;
    record->boundFunctions = functions;
    return ZAV_OK;
}

void zavFreeSymbolsInfo_internal(zavExportRecord* record) {
    if (record->functions) zavFreeLoader(record->functions);
    if (record->boundFunctions && record->boundFunctions != record->functions) zavFreeLoader(record->boundFunctions);
    record->count = 0;
    record->names = nullptr;
    record->hashes = nullptr;
    record->functions = nullptr;
    record->attributes = nullptr;
    record->boundFunctions = nullptr;
}

const char* zavExecLookupSymbol(uintptr_t address) {
    // No name table is built, so there is nothing to find.
    (void)address;
    return nullptr;
}

}  // extern "C"
