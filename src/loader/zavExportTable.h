// The export table's constant columns, shared by the table builder, the
// tracer and the tests. Included by the unit that declares every export, so
// it declares nothing that an export's own header declares.
#ifndef ZAV_LOADER_EXPORTTABLE_H
#define ZAV_LOADER_EXPORTTABLE_H

#include <stdint.h>

#include "loader/zavExportList.h"

extern "C" {
extern const uint32_t g_zavExportHashes[ZAV_EXPORT_COUNT];
extern const uint8_t g_zavExportAttributes[ZAV_EXPORT_COUNT];
extern const char* const g_zavExportNames[ZAV_EXPORT_COUNT];
// The signature column: argument words, result letter, argument letters.
extern const uint8_t g_zavExportWords[ZAV_EXPORT_COUNT];
extern const char g_zavExportResults[ZAV_EXPORT_COUNT];
extern const char* const g_zavExportArgs[ZAV_EXPORT_COUNT];
// Address of each export's function.
extern const uintptr_t g_zavExportLinked[ZAV_EXPORT_COUNT];
// With tracing requested: replaces each function of the column by its trace wrapper.
void zavExportTraceWrap_internal(uintptr_t* functions, int count);
}

#endif
