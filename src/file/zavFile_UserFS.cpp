// Application file systems: drives 11 to 14 served by the application's own
// callbacks. Every operation here runs on the application's side (see
// zavFileInvoke_internal), so it calls the callbacks directly.
#include <string.h>

#include "device/zavCallbacks.h"
#include "file/zavFile.h"
#include "file/zavFile_internal.h"

#if ZAV_ARM
// The application hands the runtime 16 words.
static_assert(sizeof(zavUserFSCallbacks) == 64, "application file-system callbacks are 16 words");
#endif

namespace {

// Adapts an application's callbacks to the drive operations the file layer calls.
// zavFile_UserFSInit fills one operation table in G that these drives share, and must run before a
// registered drive is used. Registration copies the callbacks into a drive record, and each
// operation finds them again through the fs it is given. Existence and size have no callback of
// their own and are composed from open, seek, tell and close.
zavFileGlobals& G = g_zavFileGlobals;

// The callbacks sit by value in the drive record, so this reference holds only until the drive is
// removed.
inline const zavUserFSCallbacks& cb(zavFS* fs) {
    return fs->u.callbacks;
}

zavUsrFile* userOpen(zavFS* fs, const char* path, const char* mode, zavFileAccess) {
    // The application's own file pointer is handed up uninspected and returns as `file` in later
    // calls; null means the open failed.
    return (zavUsrFile*)cb(fs).open(path, mode);
}

// A count beyond the length asked (or -1) is taken as nothing transferred:
// the callers would otherwise copy past their data.
inline int32_t clampCount(uint32_t n, uint32_t length) {
    // With length 512, a callback's -1 arrives as 4294967295 and gives 0, while 200 passes
    // through.
    return n > length ? 0 : (int32_t)n;
}

int32_t userRead(zavFS* fs, void* buffer, uint32_t length, zavUsrFile* file) {
    // An element size of 1 makes the callback's item count a byte count.
    return clampCount(cb(fs).read(buffer, 1, length, file), length);
}

int32_t userWrite(zavFS* fs, const void* buffer, uint32_t length, zavUsrFile* file) {
    if (!cb(fs).write) return 0;
    return clampCount(cb(fs).write(buffer, 1, length, file), length);
}

int32_t userSeek(zavFS* fs, zavUsrFile* file, int32_t offset, int32_t origin) {
    if (cb(fs).seek(file, offset, origin) != 0) return -1;
    return cb(fs).tell(file);
}

int32_t userClose(zavFS* fs, zavUsrFile* file) {
    cb(fs).close(file);
    return 0;
}

zavUsrFileList* userListDirectory(zavFS* fs, const char* path) {
    return (zavUsrFileList*)cb(fs).listOpen(path);
}

int32_t userListNext(zavFS* fs, zavUsrFileList* list, char* buffer, uint32_t length) {
    return cb(fs).listNext(list, buffer, length);
}

int32_t userListClose(zavFS* fs, zavUsrFileList* list) {
    cb(fs).listClose(list);
    return 0;
}

int32_t userDelete(zavFS* fs, const char* path) {
    // Registration does not demand this callback, so a table without it reports failure here.
    if (!cb(fs).deleteFile) return 1;
    return cb(fs).deleteFile(path);
}

zavBool userCheckExists(zavFS* fs, const char* path) {
    void* f = cb(fs).open(path, "rb");
    if (!f) return 0;
    cb(fs).close(f);
    return 1;
}

int64_t userGetSize(zavFS* fs, const char* path) {
    void* f = cb(fs).open(path, "rb");
    if (!f) return -1;
    // The size is the position after seeking to the end; an empty file gives 0, one that would not
    // open -1.
    cb(fs).seek(f, 0, ZAV_FILE_SEEK_END);
    const int64_t size = cb(fs).tell(f);
    cb(fs).close(f);
    return size;
}

// A directory is a path whose listing delivers at least one entry.
zavBool userIsDirectory(zavFS* fs, const char* path) {
    void* list = cb(fs).listOpen(path);
    if (!list) return 0;
    char name[128];
    const int32_t r = cb(fs).listNext(list, name, sizeof(name));
    cb(fs).listClose(list);
    return r == 0 ? 1 : 0;
}

}  // namespace

extern "C" void zavFile_UserFSInit(void) {
    zavFSOperations& o = G.userOps;
    // Operations left null, such as rename and flush, yield the default result in
    // zavFileInvoke_internal.
    memset(&o, 0, sizeof(o));
    o.kind = ZAV_FS_KIND_USER;
    // Sends the calls through zavCallbacksInvoke and also marks the drives that the removal
    // functions below may touch.
    o.applicationCode = 1;
    o.open = userOpen;
    o.read = userRead;
    o.seek = userSeek;
    o.close = userClose;
    o.listDirectory = userListDirectory;
    o.listNext = userListNext;
    o.listClose = userListClose;
    o.write = userWrite;
    o.deleteFile = userDelete;
    o.isDirectory = userIsDirectory;
    o.checkExists = userCheckExists;
    o.getSize = userGetSize;
}

extern "C" zavResult zavFileAddUserFileSys(const zavUserFSCallbacks* callbacks) {
    if (!callbacks || !callbacks->open || !callbacks->read || !callbacks->reserved2 || !callbacks->seek ||
        !callbacks->tell || !callbacks->close || !callbacks->listOpen || !callbacks->listNext ||
        !callbacks->listClose) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 1);
        return 1;
    }
    for (int32_t i = ZAV_FILE_DRIVE_USER_FIRST; i <= ZAV_FILE_DRIVE_USER_LAST; ++i) {
        // Takes the first free slot from 11 to 14; with all four taken, the no-slot error follows.
        // Registering the same table twice takes two slots.
        if (G.drives[i].inUse) continue;
        zavFS record;
        memset(&record, 0, sizeof(record));
        record.operations = &G.userOps;
        record.readOnly = callbacks->write ? 0 : 1;
        memcpy(&record.u.callbacks, callbacks, sizeof(*callbacks));
        return zavFileAddFileSys(&record, i);
    }
    zavFileError_internal(ZAV_FILE_ERROR_NO_SLOT, 1);
    return 1;
}

extern "C" zavResult zavFileRemoveUserFileSys(const zavUserFSCallbacks* callbacks) {
    if (!callbacks || !callbacks->open) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 1);
        return 1;
    }
    for (int32_t i = 0; i <= ZAV_FILE_DRIVE_USER_LAST; ++i) {
        const zavFS& d = G.drives[i];
        if (!d.inUse || !d.operations || !d.operations->applicationCode) continue;
        // Matches by content, not address, so an identical copy of the table will do; of
        // duplicates, only the lowest drive goes.
        if (memcmp(&d.u.callbacks, callbacks, sizeof(*callbacks)) == 0) return zavFileRemoveFileSys(i);
    }
    zavFileError_internal(ZAV_FILE_ERROR_MISSING, 1);
    return 1;
}

// Drops every application file system without calling into the application
// (used when the application is gone or going). Files open on those drives
// are released with them.
extern "C" void zavFileRemoveAllCallbacks(void) {
    zavCallbacksUnRegisterDevice(ZAV_ID_FILE, 0);
    for (int32_t i = 0; i < ZAV_FILE_DRIVE_COUNT; ++i) {
        zavFS* d = &G.drives[i];
        if (!d->operations || !d->operations->applicationCode) continue;
        for (int s = 0; s < ZAV_FILE_SLOT_COUNT; ++s) {
            if (!G.slotInUse[s] || G.slots[s].drive != d) continue;
            // The buffer is given up unwritten, even when dirty, because writing it back would
            // call the application.
            if (G.bufferOwner == &G.slots[s]) {
                zavFileSetBufferOwner_internal(nullptr);
                G.bufferIndex = G.bufferEnd = G.bufferAhead = 0;
                G.bufferDirty = 0;
            }
            memset(&G.slots[s], 0, sizeof(G.slots[s]));
            G.slotInUse[s] = 0;
        }
        if (G.internalFile.drive == d) {
            if (G.bufferOwner == &G.internalFile) zavFileSetBufferOwner_internal(nullptr);
            memset(&G.internalFile, 0, sizeof(G.internalFile));
            G.internalTaken = 0;
        }
        memset(d, 0, sizeof(*d));
    }
}
