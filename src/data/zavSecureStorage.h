// One application data block kept in "appdata.kqx", guarded by an Adler-32 checksum.
#ifndef ZAV_DATA_SECURESTORAGE_H
#define ZAV_DATA_SECURESTORAGE_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

enum {
    ZAV_SECURESTORAGE_ERROR_NONE = 0,
    ZAV_SECURESTORAGE_ERROR_ARGUMENT = 1,
    ZAV_SECURESTORAGE_ERROR_NOT_FOUND = 4,
    ZAV_SECURESTORAGE_ERROR_UNAVAILABLE = 5,
    ZAV_SECURESTORAGE_ERROR_IO = 6,
    ZAV_SECURESTORAGE_ERROR_TOO_SMALL = 1000,
    ZAV_SECURESTORAGE_ERROR_CORRUPT = 1001
};

// The file holds a 4-byte checksum and the data, at most 65535 bytes in all.
enum { ZAV_SECURESTORAGE_MAX_FILE = 65535, ZAV_SECURESTORAGE_MAX_DATA = 65531 };

// Stores the block; a null data pointer deletes the file.
zavResult zavSecureStoragePut(const void* data, uint32_t size);
// Reads the block into buffer; succeeds only with the size that was stored.
zavResult zavSecureStorageGet(void* buffer, uint32_t size);

int32_t zavSecureStorageGetError(void);
const char* zavSecureStorageGetErrorString(void);

int zavSecureStorageInit(void);
void zavSecureStorageTerminate(void);

// Adler-32 (RFC 1950) of length bytes.
uint32_t zavSecureStorageAdler32_internal(const void* data, size_t length);

ZAV_EXTERN_C_END

#endif
