// Replacing the secure storage file so that it always holds a whole block.
#ifndef ZAV_DATA_SECURESTORAGE_PLATFORM_H
#define ZAV_DATA_SECURESTORAGE_PLATFORM_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
// Writes length bytes to a new file beside path, flushes it to the device and
// renames it over path. A process killed on the way leaves path as it was
// (and possibly the temporary file, which the next write replaces). 0 on
// success; on failure path is unchanged and the temporary file removed.
zavResult zavSecureStorageReplace_platform(const char* path, const void* bytes, uint32_t length);
ZAV_EXTERN_C_END

#endif
