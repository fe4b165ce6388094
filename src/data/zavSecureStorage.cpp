// Secure storage: one application data block in "appdata.kqx" in the
// application's writable data, stored as a little-endian Adler-32 checksum of
// the data followed by the data. The checksum detects damage; it does not
// hide the contents.
#include "data/zavSecureStorage.h"
#include "data/zavSecureStorage_platform.h"

#include <string.h>

#include "core/zavError.h"
#include "file/zavFile.h"
#include "memory/zavMemory.h"

namespace {

const char kFileName[] = "appdata.kqx";
const uint32_t kAdlerBase = 65521;
// The largest run of bytes whose sums cannot overflow 32 bits before reduction.
const size_t kAdlerRun = 5552;

zavResult Fail(int32_t code) {
    zavErrorSet_internal(ZAV_ID_SECURESTORAGE, code, 1);
    return ZAV_FAIL;
}

// The file calls are made on the runtime's own behalf: their errors are not
// the application's, and this module reports its own.
struct InternalCall {
    InternalCall() { zavInternalCallBegin(); }
    ~InternalCall() { zavInternalCallEnd(); }
};

zavResult DeleteBlock(void) {
    InternalCall internal;
    if (!zavFileCheckExists(kFileName)) return ZAV_OK;
    return zavFileDelete(kFileName) == 0 ? ZAV_OK : ZAV_FAIL;
}

// A block is never rewritten in place: a process killed during the write
// must leave the previous block readable. Only a drive behind an application
// file system, which has no system path, is written through the file layer.
zavResult WriteBlock(const uint8_t* bytes, uint32_t length) {
    InternalCall internal;
    char path[512];
    if (zavFileGetSystemPath(path, kFileName, ZAV_FILE_ACCESS_W, sizeof path, ZAV_ID_SECURESTORAGE) == 0)
        return zavSecureStorageReplace_platform(path, bytes, length);
    zavFile* file = zavFileOpen(kFileName, "wb");
    if (!file) return ZAV_FAIL;
    uint32_t written = zavFileWrite(bytes, 1, length, file);
    zavResult closed = zavFileClose(file);
    return written == length && closed == 0 ? ZAV_OK : ZAV_FAIL;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

uint32_t zavSecureStorageAdler32_internal(const void* data, size_t length) {
    const uint8_t* p = (const uint8_t*)data;
    uint32_t a = 1, b = 0;
    while (length > 0) {
        size_t run = length < kAdlerRun ? length : kAdlerRun;
        length -= run;
        while (run-- > 0) {
            a += *p++;
            b += a;
        }
        a %= kAdlerBase;
        b %= kAdlerBase;
    }
    return (b << 16) | a;
}

int zavSecureStorageInit(void) { return 0; }

void zavSecureStorageTerminate(void) {}

zavResult zavSecureStoragePut(const void* data, uint32_t size) {
    if (!data) return DeleteBlock() == ZAV_OK ? ZAV_OK : Fail(ZAV_SECURESTORAGE_ERROR_IO);
    // A block that does not fit the file would be cut short without notice.
    if (size == 0 || size > ZAV_SECURESTORAGE_MAX_DATA) return Fail(ZAV_SECURESTORAGE_ERROR_ARGUMENT);

    uint32_t length = size + 4;
    uint8_t* bytes = (uint8_t*)zavMallocOS(length, 0);
    if (!bytes) return Fail(ZAV_SECURESTORAGE_ERROR_IO);
    uint32_t sum = zavSecureStorageAdler32_internal(data, size);
    for (int i = 0; i < 4; ++i) bytes[i] = (uint8_t)(sum >> (8 * i));
    memcpy(bytes + 4, data, size);
    zavResult result = WriteBlock(bytes, length);
    zavFreeOS(bytes);
    return result == ZAV_OK ? ZAV_OK : Fail(ZAV_SECURESTORAGE_ERROR_IO);
}

zavResult zavSecureStorageGet(void* buffer, uint32_t size) {
    // A size that is negative as the application's int would have the rest
    // of a 4 GiB "buffer" cleared.
    if (!buffer || size == 0 || size > 0x7FFFFFFFu) return Fail(ZAV_SECURESTORAGE_ERROR_ARGUMENT);

    int32_t error = 0;
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    {
        InternalCall internal;
        zavFile* file = zavFileCheckExists(kFileName) ? zavFileOpen(kFileName, "rb") : nullptr;
        if (!file) {
            error = zavFileCheckExists(kFileName) ? ZAV_SECURESTORAGE_ERROR_IO : ZAV_SECURESTORAGE_ERROR_NOT_FOUND;
        } else {
            length = zavFileGetSize(file);
            if ((uint64_t)length > (uint64_t)size + 4) {
                error = ZAV_SECURESTORAGE_ERROR_TOO_SMALL;
            } else {
                bytes = (uint8_t*)zavMallocOS(length ? length : 1, 0);
                if (!bytes || zavFileRead(bytes, 1, length, file) != length) error = ZAV_SECURESTORAGE_ERROR_IO;
            }
            zavFileClose(file);
        }
    }
    if (error != 0) {
        if (bytes) zavFreeOS(bytes);
        return Fail(error);
    }

    // A file shorter than size + 4 bytes leaves the rest of the caller's
    // buffer zero; such a block never matches its checksum.
    uint32_t stored = 0;
    for (uint32_t i = 0; i < 4 && i < length; ++i) stored |= (uint32_t)bytes[i] << (8 * i);
    uint32_t dataLength = length > 4 ? length - 4 : 0;
    if (dataLength > 0) memcpy(buffer, bytes + 4, dataLength);
    if (dataLength < size) memset((uint8_t*)buffer + dataLength, 0, size - dataLength);
    zavFreeOS(bytes);
    if (length < 4 || zavSecureStorageAdler32_internal(buffer, size) != stored)
        return Fail(ZAV_SECURESTORAGE_ERROR_CORRUPT);
    return ZAV_OK;
}

ZAV_EXTERN_C_END
