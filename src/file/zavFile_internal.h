// The file module's global record and the helpers its units share.
#ifndef ZAV_FILE_ZAVFILE_INTERNAL_H
#define ZAV_FILE_ZAVFILE_INTERNAL_H

#include "file/zavFile.h"

ZAV_EXTERN_C_BEGIN

// A record of the pool shared by system and memory files; zavUsrFile* of
// those drives points at one of these.
typedef struct zavFilePoolRecord {
    zavSysFile sys;
    // Read-ahead of a system file: bytes read from the system but not yet
    // handed out, ahead[aheadPosition..aheadLength). The system's file
    // position is aheadLength - aheadPosition bytes past the file's own.
    uint8_t* ahead;
    uint32_t aheadLength;
    uint32_t aheadPosition;
    uint8_t* memBase;
    uint32_t memSize;
    uint32_t memPosition;
} zavFilePoolRecord;

struct zavFileListSlot {
    char* base;     // sorted NUL-terminated names, then an empty string
    uint32_t size;  // bytes of the block
    char* cursor;
};

typedef struct zavFileGlobals {
    char root[128];
    zavFS drives[ZAV_FILE_DRIVE_COUNT];
    zavFSOperations systemOps;
    zavFSOperations userOps;
    zavFSOperations memoryOps;

    zavFile slots[ZAV_FILE_SLOT_COUNT];
    uint8_t slotInUse[ZAV_FILE_SLOT_COUNT];
    int32_t nextSlot;
    zavFile internalFile;
    uint8_t internalTaken;  // the internal record is being opened or is open

    // The one buffer shared by every open file.
    zavFile* bufferOwner;
    zavFile* bufferFastHandle;  // the owner's handle while it is binary and buffered, else null
    int32_t bufferIndex;
    int32_t bufferEnd;
    int32_t bufferAhead;
    uint8_t bufferDirty;
    uint8_t buffer[ZAV_FILE_BUFFER_SIZE];

    zavFilePoolRecord pool[ZAV_FILE_POOL_COUNT];
    uint8_t poolInUse[ZAV_FILE_POOL_COUNT];
    int32_t poolNext;

    zavFileList lists[ZAV_FILE_LIST_COUNT];
    uint8_t listInUse[ZAV_FILE_LIST_COUNT];
    int32_t listNext;

    zavBool useCase;
} zavFileGlobals;

extern zavFileGlobals g_zavFileGlobals;

// Records an error for the file module.
void zavFileError_internal(int32_t code, int32_t level);

// Lookup normal form: checks the length and copies (raw:// unchanged) or
// normalises into out (256 bytes). Records errors under module.
zavResult zavFileLookupNormal_internal(const char* path, char* out, zavDeviceID module);

// Case-insensitive prefix match of a drive name against a path.
zavBool zavFileDriveNameMatches_internal(const char* name, const char* path);

// Writes the names of drives 0 to 5 into the table.
void zavFileWriteDriveNames_internal(void);

// Writes the shared buffer back to its owner and frees it.
void zavFileInvalidate_internal(void);
// Gives the shared buffer to f (or to nobody); the caller has written it back.
void zavFileSetBufferOwner_internal(zavFile* f);

// Maps a handle to its open record, or null (error 1 at priority 2 recorded).
zavFile* zavFileFromHandle_internal(zavFile* handle);

// File-record pool of the system and memory file systems.
zavFilePoolRecord* zavFilePoolTake_internal(void);
void zavFilePoolRelease_internal(zavFilePoolRecord* record);

// ---- Invocation of drive operations ---------------------------------------------
// Every drive operation is called through zavFileInvoke_internal: a drive not
// in use records error 9 and yields the default, an absent operation yields the
// default, and application-code tables run through zavCallbacksInvoke.
typedef enum zavFSOp {
    ZAV_FS_OP_OPEN = 1,
    ZAV_FS_OP_READ,
    ZAV_FS_OP_SEEK,
    ZAV_FS_OP_CLOSE,
    ZAV_FS_OP_LIST_DIRECTORY,
    ZAV_FS_OP_LIST_NEXT,
    ZAV_FS_OP_LIST_CLOSE,
    ZAV_FS_OP_WRITE,
    ZAV_FS_OP_DELETE,
    ZAV_FS_OP_MAKE_DIRECTORY,
    ZAV_FS_OP_DELETE_DIRECTORY,
    ZAV_FS_OP_IS_DIRECTORY,
    ZAV_FS_OP_TRUNCATE,
    ZAV_FS_OP_GET_WRITE_TIME,
    ZAV_FS_OP_CHECK_EXISTS,
    ZAV_FS_OP_FLUSH,
    ZAV_FS_OP_RENAME,
    ZAV_FS_OP_GET_SIZE,
    ZAV_FS_OP_GET_FREE,
    ZAV_FS_OP_GET_DRIVE_SIZE
} zavFSOp;

int64_t zavFileInvoke_internal(zavFS* fs, zavFSOp op, int64_t defaultResult, uintptr_t a, uintptr_t b,
                               uintptr_t c, uintptr_t d);

ZAV_EXTERN_C_END

#ifdef __cplusplus
// Typed forms of the invocation.
static inline zavUsrFile* zavFSOpen(zavFS* fs, const char* path, const char* mode, zavFileAccess access) {
    return (zavUsrFile*)(uintptr_t)zavFileInvoke_internal(fs, ZAV_FS_OP_OPEN, 0, (uintptr_t)path,
                                                          (uintptr_t)mode, (uintptr_t)(uint32_t)access, 0);
}
static inline int32_t zavFSRead(zavFS* fs, void* buffer, uint32_t length, zavUsrFile* file) {
    return (int32_t)zavFileInvoke_internal(fs, ZAV_FS_OP_READ, 0, (uintptr_t)buffer, length, (uintptr_t)file,
                                           0);
}
static inline int32_t zavFSWrite(zavFS* fs, const void* buffer, uint32_t length, zavUsrFile* file) {
    return (int32_t)zavFileInvoke_internal(fs, ZAV_FS_OP_WRITE, 0, (uintptr_t)buffer, length, (uintptr_t)file,
                                           0);
}
static inline int32_t zavFSSeek(zavFS* fs, zavUsrFile* file, int32_t offset, int32_t origin) {
    return (int32_t)zavFileInvoke_internal(fs, ZAV_FS_OP_SEEK, -1, (uintptr_t)file,
                                           (uintptr_t)(uint32_t)offset, (uintptr_t)(uint32_t)origin, 0);
}
static inline int32_t zavFSClose(zavFS* fs, zavUsrFile* file) {
    return (int32_t)zavFileInvoke_internal(fs, ZAV_FS_OP_CLOSE, 0, (uintptr_t)file, 0, 0, 0);
}
static inline int32_t zavFSFlush(zavFS* fs, zavUsrFile* file) {
    return (int32_t)zavFileInvoke_internal(fs, ZAV_FS_OP_FLUSH, 0, (uintptr_t)file, 0, 0, 0);
}
static inline zavUsrFileList* zavFSListDirectory(zavFS* fs, const char* path) {
    return (zavUsrFileList*)(uintptr_t)zavFileInvoke_internal(fs, ZAV_FS_OP_LIST_DIRECTORY, 0,
                                                              (uintptr_t)path, 0, 0, 0);
}
static inline int32_t zavFSListNext(zavFS* fs, zavUsrFileList* list, char* buffer, uint32_t length) {
    return (int32_t)zavFileInvoke_internal(fs, ZAV_FS_OP_LIST_NEXT, 1, (uintptr_t)list, (uintptr_t)buffer,
                                           length, 0);
}
static inline int32_t zavFSListClose(zavFS* fs, zavUsrFileList* list) {
    return (int32_t)zavFileInvoke_internal(fs, ZAV_FS_OP_LIST_CLOSE, 0, (uintptr_t)list, 0, 0, 0);
}
static inline zavBool zavFSIsDirectory(zavFS* fs, const char* path) {
    return (zavBool)(zavFileInvoke_internal(fs, ZAV_FS_OP_IS_DIRECTORY, 0, (uintptr_t)path, 0, 0, 0) & 0xFF);
}
static inline zavBool zavFSCheckExists(zavFS* fs, const char* path) {
    return (zavBool)(zavFileInvoke_internal(fs, ZAV_FS_OP_CHECK_EXISTS, 0, (uintptr_t)path, 0, 0, 0) & 0xFF);
}
static inline int32_t zavFSPathOp(zavFS* fs, zavFSOp op, const char* path, int32_t defaultResult) {
    return (int32_t)zavFileInvoke_internal(fs, op, defaultResult, (uintptr_t)path, 0, 0, 0);
}
static inline int64_t zavFSPathOp64(zavFS* fs, zavFSOp op, const char* path, int64_t defaultResult) {
    return zavFileInvoke_internal(fs, op, defaultResult, (uintptr_t)path, 0, 0, 0);
}
#endif

#endif
