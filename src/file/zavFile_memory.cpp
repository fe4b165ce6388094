// The memory file system: a caller's memory block seen as a file.
#include <string.h>

#include "file/zavFile.h"
#include "file/zavFile_internal.h"

namespace {

// Serves a caller's memory block through the same operations as a file on disk. Opening takes a
// record from the shared pool and notes base and size; reads, writes and seeks then move
// memPosition, which stays within 0 to memSize. The block is used in place and remains the
// caller's, so it must outlive the open file.
zavFileGlobals& G = g_zavFileGlobals;

inline zavFilePoolRecord* rec(zavUsrFile* file) {
    return (zavFilePoolRecord*)file;
}

// The "path" is the block's base and the "mode" its size.
zavUsrFile* memOpen(zavFS*, const char* base, const char* size, zavFileAccess) {
    zavFilePoolRecord* r = zavFilePoolTake_internal();
    if (!r) return nullptr;
    r->memBase = (uint8_t*)base;
    r->memSize = (uint32_t)(uintptr_t)size;
    r->memPosition = 0;
    return (zavUsrFile*)r;
}

int32_t memRead(zavFS*, void* buffer, uint32_t length, zavUsrFile* file) {
    zavFilePoolRecord* r = rec(file);
    // Cannot wrap, since memPosition never exceeds memSize. With size 100 and position 90, a
    // request for 32 delivers 10, and the next one 0.
    const uint32_t left = r->memSize - r->memPosition;
    const uint32_t n = length < left ? length : left;
    memcpy(buffer, r->memBase + r->memPosition, n);
    r->memPosition += n;
    return (int32_t)n;
}

// All or nothing: a write that does not fit stores nothing.
int32_t memWrite(zavFS*, const void* buffer, uint32_t length, zavUsrFile* file) {
    zavFilePoolRecord* r = rec(file);
    if (length > r->memSize - r->memPosition) return 0;
    memcpy(r->memBase + r->memPosition, buffer, length);
    r->memPosition += length;
    return (int32_t)length;
}

int32_t memSeek(zavFS*, zavUsrFile* file, int32_t offset, int32_t origin) {
    zavFilePoolRecord* r = rec(file);
    uint32_t p = r->memPosition;
    if (origin == ZAV_FILE_SEEK_SET)
        p = (uint32_t)offset;
    else if (origin == ZAV_FILE_SEEK_CUR)
        p = r->memPosition + (uint32_t)offset;
    else if (origin == ZAV_FILE_SEEK_END)
        p = r->memSize + (uint32_t)offset;
    // Keeps the subtractions in memRead and memWrite valid: in a block of 100, seeking to 150
    // lands on 100.
    if (p > r->memSize) p = r->memSize;
    r->memPosition = p;
    return (int32_t)p;
}

int32_t memClose(zavFS*, zavUsrFile* file) {
    // Only the record goes back to the pool; the block is not freed.
    zavFilePoolRelease_internal(rec(file));
    return 0;
}

}  // namespace

extern "C" void zavFile_MemoryFSInit(void) {
    zavFSOperations& o = G.memoryOps;
    memset(&o, 0, sizeof(o));
    o.kind = ZAV_FS_KIND_MEMORY;
    o.open = memOpen;
    o.read = memRead;
    o.seek = memSeek;
    o.close = memClose;
    o.write = memWrite;
    zavFS record;
    memset(&record, 0, sizeof(record));
    record.operations = &G.memoryOps;
    zavFileAddFileSys(&record, ZAV_FILE_DRIVE_MEMORY);
}
