// The C library's module record: the scanner's token buffer and the position
// of YtStrtok. One record for the whole process, so neither is re-entrant.
#ifndef ZAV_STDLIB_YTSTDLIBGLOBALS_H
#define ZAV_STDLIB_YTSTDLIBGLOBALS_H

#include "core/zavTypes.h"

enum { YT_TOKEN_CAPACITY = 255 };  // 254 characters and the terminator

typedef struct YtStdlibGlobals {
    char token[YT_TOKEN_CAPACITY];
    int32_t tokenCount;
    char* tokenPos;  // YtStrtok's position, null when the text is used up
} YtStdlibGlobals;

ZAV_EXTERN_C_BEGIN
extern YtStdlibGlobals g_YtStdlibGlobals;
YtStdlibGlobals* YtStdlibGetGlobals_internal(void);
ZAV_EXTERN_C_END

#endif
