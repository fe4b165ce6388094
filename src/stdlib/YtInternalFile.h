// The character stream shared by the formatting and scanning engines.
#ifndef ZAV_STDLIB_YTINTERNALFILE_H
#define ZAV_STDLIB_YTINTERNALFILE_H

#include <stdarg.h>

#include "core/zavTypes.h"

enum { YT_FILE_STRING = 1, YT_FILE_BOUNDED = 2, YT_FILE_HANDLE = 3 };

typedef struct InternalFile {
    char* cur;         // next position
    int32_t size;      // capacity of a bounded string, in bytes
    int32_t count;     // bytes stored (output) or consumed (input) so far
    int32_t file;      // file handle, for the file mode (not used by the string functions)
    int32_t mode;      // YT_FILE_*
    int32_t pushback;  // -1 when empty
} InternalFile;

ZAV_EXTERN_C_BEGIN
// The formatting engine: returns the number of bytes written to the stream.
int __Ytvfprintf(InternalFile* out, const char* format, va_list args);
// The scanning engine: returns the number of items assigned.
int __YtVfscanf(InternalFile* in, const char* format, va_list args);
ZAV_EXTERN_C_END

#endif
