// Calls from the GL module into modules built by other work, as weak
// references: what is not linked is skipped. Private to src/gl and its
// platform layer.
#ifndef ZAV_GL_EXTERNAL_H
#define ZAV_GL_EXTERNAL_H

#include "config/zavConfig.h"
#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
#define ZAV_WEAK __attribute__((weak))
// Surface: applies a pending size change; non-zero when something is in the way.
int32_t zavSurfaceApplyPendingChanges(void) ZAV_WEAK;
// Dynamic-library service.
void* zavLibraryOpen(const char* name) ZAV_WEAK;
void* zavLibraryGetSymbol(void* handle, const char* name) ZAV_WEAK;
zavResult zavLibraryClose(void* handle) ZAV_WEAK;
#undef ZAV_WEAK
ZAV_EXTERN_C_END

#endif
