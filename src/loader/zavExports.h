// The runtime's export table: constant name-hash and attribute columns built
// from the export list, and the function column built at every initialisation.
#ifndef ZAV_LOADER_EXPORTS_H
#define ZAV_LOADER_EXPORTS_H

#include "core/zavTypes.h"
#include "loader/YtZAV.h"

ZAV_EXTERN_C_BEGIN

enum { ZAV_EXPORT_ATTR_RESULT = 0x0F, ZAV_EXPORT_ATTR_FAST = 0x10, ZAV_EXPORT_ATTR_GL = 0x20, ZAV_EXPORT_ATTR_NOLOCK = 0x40 };

extern const uint32_t g_zavExportHashes[];
extern const uint8_t g_zavExportAttributes[];

// Name of export `index` (for traces and diagnostics), or null.
const char* zavExportName(int index);
// Export number of a name, or -1.
int zavExportFind(const char* name);

// Builds the function column (loader heap) and fills the record. 0 on success.
zavResult zavGetSymbolsInfo_internal(zavExportRecord* record);
// Frees the function column and clears the record.
void zavFreeSymbolsInfo_internal(zavExportRecord* record);
// Reverse lookup: always null here, since no name table is built.
const char* zavExecLookupSymbol(uintptr_t address);

// Name of the export whose function is at address, or null (for crash
// reports: reads constant tables only).
const char* zavExportNameOfFunction_internal(uintptr_t address);

// Serves every GL entry while GL is not available.
uint32_t zavGLUnavailable(void);

// The function export `index` is linked to, or 0 for an index out of range.
uintptr_t zavExportLinkedFunction(int index);

ZAV_EXTERN_C_END

#endif
