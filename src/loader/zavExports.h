// The runtime's export table: constant name-hash and attribute columns built
// from the export list, the function column built at every initialisation,
// and the placeholder that serves exports whose modules are not built yet.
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

// The one stand-in for exports whose module is not part of this runtime yet
// (their ZAV_STANDIN_EXPORT rows): records the module's error 5 (not
// available), returns the failure value of the export's result type (1 for a
// result code, -1 for a number whose failure is -1, else 0 or null) and writes
// one diagnostic line naming the export on its first call.
uint64_t zavExportPlaceholder(int exportIndex);
// Non-zero when export `index` is served by the placeholder.
int zavExportIsPlaceholder(int index);
// The real function of export `index` when it is linked in, else 0.
uintptr_t zavExportLinkedFunction(int index);

ZAV_EXTERN_C_END

#endif
