// Debug output and the runtime's error dialog.
#ifndef ZAV_DEBUG_DEBUG_H
#define ZAV_DEBUG_DEBUG_H

#include <stdarg.h>

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
// The runtime's own modal error message; returns the button index chosen.
int YtDebugErrorShow(const char* format, ...) __attribute__((format(printf, 1, 2)));
void zavDebugOutputString(const char* text);
ZAV_EXTERN_C_END

#endif
