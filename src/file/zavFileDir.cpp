// Operations on paths: merged directory listings, directories, deletion,
// renaming, truncation, file properties and the copy of read-only files into
// the RAM drive.
#include <string.h>

#include "core/zavError.h"
#include "file/YtPath.h"
#include "file/zavFile.h"
#include "file/zavFile_internal.h"
#include "memory/zavMemory.h"

namespace {

// Path operations normalise the caller's path into a local buffer with
// zavFileLookupNormal_internal, let zavFileGetFS choose the drive from the path as given, and hand
// the normalised copy to that drive. Directory listings instead gather names from several drives
// into one sorted block kept in a list slot. The drive table, list slots, file slots and internal
// record live in this one global record, which zavFileIO.cpp works on too, so a change in the
// meaning of a field touches both files.
zavFileGlobals& G = g_zavFileGlobals;

inline bool isUser(const zavFS* d) {
    return d->operations && d->operations->kind == ZAV_FS_KIND_USER;
}

// Lists one drive; false when the drive could not list the path.
bool listOne(zavFS* d, const char* path, zavFileEnumFunction fn, void* userData) {
    // A drive that cannot list counts as not listed rather than as empty, so
    // zavFileEnumAllInDirectory can still fail when no drive could list the path.
    if (!d->inUse || !d->operations || !d->operations->listDirectory) return false;
    zavUsrFileList* list = zavFSListDirectory(d, path);
    if (!list) return false;
    char name[128];
    for (;;) {
        // The name is cleared before the call and terminated after it, so fn gets a valid string
        // of at most 127 characters even when the drive fills the whole buffer. The buffer is
        // reused on the next turn: fn must copy what it wants to keep.
        name[0] = 0;
        if (zavFSListNext(d, list, name, sizeof(name)) != 0) break;
        name[sizeof(name) - 1] = 0;
        fn(name, userData);
    }
    zavFSListClose(d, list);
    return true;
}

// First pass of zavFileListDirectory: adds up the room for each name with its terminator. "a.txt"
// and "b" give 6 + 2 = 8. A name found on two drives is counted twice, so the sum can exceed what
// insertName fills.
void addLength(const char* name, void* userData) {
    *(uint32_t*)userData += (uint32_t)strlen(name) + 1;
}

// Inserts a name into the sorted block, dropping duplicates and anything
// that would not fit in the size counted by the first pass.
void insertName(const char* raw, void* userData) {
    // The block is a run of terminated strings closed by an empty one, so a zeroed block is
    // already a valid empty list.
    zavFileList* list = (zavFileList*)userData;
    char name[128];
    strncpy(name, raw, sizeof(name) - 1);
    name[sizeof(name) - 1] = 0;
    YtPathNorm(name);
    // Leading slashes go, but a lone slash is kept: "//a" becomes "a" and "/" stays "/".
    size_t skip = 0;
    while (name[skip] == '/' && name[skip + 1]) ++skip;
    const char* n = name + skip;
    const size_t len = strlen(n);
    // An empty name would read as the closing string and hide what follows it.
    if (!len) return;
    char* p = list->base;
    char* insertAt = nullptr;
    // The walk goes on after the insertion point is found, because p must reach the closing empty
    // string for the used size to be known.
    while (*p) {
        const int c = strcmp(p, n);
        if (c == 0) return;
        if (c > 0 && !insertAt) insertAt = p;
        p += strlen(p) + 1;
    }
    const size_t used = (size_t)(p - list->base);  // p points at the closing empty string
    // Counts the name, its terminator and the closing byte. In a block of 9 bytes that holds
    // "a.txt", used is 6 and "b" needs 6 + 1 + 1 + 1 = 9, which just fits.
    if (used + len + 1 + 1 > list->size) return;
    if (!insertAt) insertAt = p;
    // Shifts the later names and the closing byte up by the new name's size. Putting "a.txt"
    // before "b" moves 2 - 0 + 1 = 3 bytes to offset 6, and the copy then fills bytes 0 to 5.
    memmove(insertAt + len + 1, insertAt, used - (size_t)(insertAt - list->base) + 1);
    memcpy(insertAt, n, len + 1);
}

// Compares the handle with the addresses of the slots in use and does not read through it, so a
// foreign pointer or one to a slot not in use yields null.
zavFileList* listFromHandle(zavFileList* list) {
    for (int i = 0; i < ZAV_FILE_LIST_COUNT; ++i)
        if (list == &G.lists[i] && G.listInUse[i]) return list;
    return nullptr;
}

// Every buffered byte and every written file reach their drives.
void flushAll() {
    // The shared buffer goes first: a drive's flush can cover just the bytes the drive has been
    // given.
    zavFileInvalidate_internal();
    for (int i = 0; i < ZAV_FILE_SLOT_COUNT; ++i) {
        zavFile& f = G.slots[i];
        // A slot can be taken while its open is still under way, hence the test of fsFile. The
        // written mark is cleared on success alone, so a failed flush is tried again next time.
        if (G.slotInUse[i] && f.fsFile && f.written && zavFSFlush(f.drive, f.fsFile) == 0) f.written = 0;
    }
    // The internal record lies outside the slot array and needs its own turn.
    zavFile& f = G.internalFile;
    if (f.fsFile && f.written && zavFSFlush(f.drive, f.fsFile) == 0) f.written = 0;
}

// Probe for questions where a miss is a normal answer. The Begin and End calls mark the work as
// internal, which lets takeRecord in zavFileIO.cpp hand out the internal record if the lookup has
// to open a file. They must stay paired.
zavFS* silentLookup(const char* path, uint32_t flags) {
    zavInternalCallBegin();
    zavFS* fs = zavFileGetFS(path, flags | ZAV_FS_LOOKUP_SILENT, ZAV_ID_FILE);
    zavInternalCallEnd();
    return fs;
}

// Two checks must agree: the lookup picks a drive from the path as given, then that drive is asked
// about the normalised path.
bool fileExists(const char* path, const char* normal) {
    zavFS* fs = silentLookup(path, 0);
    return fs && zavFSCheckExists(fs, normal);
}

}  // namespace

// Names arrive unsorted, and the same name can arrive more than once, for example when a file lies
// on both the ROM and the RAM drive; insertName removes the repeats for zavFileListDirectory.
// Returns 0 if at least one drive could list the path, even when it holds no names.
extern "C" zavResult zavFileEnumAllInDirectory(const char* path, zavFileEnumFunction fn, void* userData) {
    if (!fn) return 1;
    bool listed = false;
    // A null path lists the drives themselves, without the raw drive.
    if (!path) {
        for (int32_t i = 0; i <= ZAV_FILE_DRIVE_EXTRA_LAST; ++i) {
            if (i == ZAV_FILE_DRIVE_RAW || !G.drives[i].inUse) continue;
            fn(G.drives[i].name, userData);
            listed = true;
        }
        return listed ? 0 : 1;
    }
    char p[256];
    if (zavFileLookupNormal_internal(path, p, ZAV_ID_FILE)) return 1;
    if (YtPathHasDrive(p)) {
        const int32_t i = zavFileReadDriveIndex(p);
        // A negative index must not reach the drive table. The application file systems below are
        // still asked.
        if (i >= 0) listed |= listOne(&G.drives[i], p, fn, userData);
    } else {
        // The operator |= evaluates its right side even when listed is already true, so the RAM
        // drive is read after the ROM drive has answered. With || its files would be missed.
        listed |= listOne(&G.drives[ZAV_FILE_DRIVE_ROM], p, fn, userData);
        listed |= listOne(&G.drives[ZAV_FILE_DRIVE_RAM], p, fn, userData);
    }
    for (int32_t i = 0; i <= ZAV_FILE_DRIVE_USER_LAST; ++i)
        if (G.drives[i].inUse && G.drives[i].operations && G.drives[i].operations->applicationCode)
            listed |= listOne(&G.drives[i], p, fn, userData);
    return listed ? 0 : 1;
}

// Builds the list in two passes over the drives: addLength measures, insertName fills. Null lists
// the drives, an empty string is refused. The caller must give the slot back with
// zavFileListClose, which also frees the block.
extern "C" zavFileList* zavFileListDirectory(const char* path) {
    if (path && !path[0]) {
        zavFileError_internal(ZAV_FILE_ERROR_BAD_PATH, 1);
        return nullptr;
    }
    uint32_t total = 0;
    if (zavFileEnumAllInDirectory(path, addLength, &total)) {
        zavFileError_internal(ZAV_FILE_ERROR_MISSING, 1);
        return nullptr;
    }
    // A directory without entries still succeeds: it gets a slot with no block, and the first
    // zavFileListNext reports the end of the list.
    char* block = nullptr;
    if (total > 0) {
        // One byte more than the names need, for the empty string that closes the list.
        block = (char*)zavMallocOS(total + 1, 0);
        if (!block) {
            zavFileError_internal(ZAV_FILE_ERROR_NO_MEMORY, 2);
            return nullptr;
        }
        memset(block, 0, total + 1);
    }
    zavFileList* list = nullptr;
    for (int k = 0; k < ZAV_FILE_LIST_COUNT && !list; ++k) {
        const int i = (G.listNext + k) % ZAV_FILE_LIST_COUNT;
        if (G.listInUse[i]) continue;
        G.listInUse[i] = 1;
        list = &G.lists[i];
    }
    if (!list) {
        // The block is allocated before a slot is found, so no list owns it yet and it is freed
        // here.
        if (block) zavFreeOS(block);
        zavFileError_internal(ZAV_FILE_ERROR_NO_SLOT, 2);
        return nullptr;
    }
    // The start of the search moves one step per list, whichever slot was found. After slot 0 is
    // taken from a start at 0, the next list tries slot 1 first, even if slot 0 has been closed.
    G.listNext = (G.listNext + 1) % ZAV_FILE_LIST_COUNT;
    list->base = block;
    list->size = block ? total + 1 : 0;
    list->cursor = block;
    // The drives may have changed since the first pass. The size in the list keeps insertName
    // inside the block, at the price of leaving out names that no longer fit.
    if (block) zavFileEnumAllInDirectory(path, insertName, list);
    return list;
}

// Copies the next name, cut to length - 1 characters. With length 5, "level1" arrives as "leve",
// and the following call goes on with the next name, not with the rest of this one.
extern "C" zavResult zavFileListNext(zavFileList* handle, char* buffer, int32_t length) {
    zavFileList* list = listFromHandle(handle);
    // A negative length is no room at all, not an unlimited one.
    if (!list || !buffer || length <= 0) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 2);
        return 1;
    }
    // A null cursor means an empty directory, an empty string the end of the block. The cursor
    // does not move, so a further call gets the same answer.
    if (!list->cursor || !*list->cursor) {
        zavFileError_internal(ZAV_FILE_ERROR_END_OF_LIST, 0);
        return 1;
    }
    const size_t len = strlen(list->cursor);
    const size_t room = (size_t)length - 1;
    const size_t n = len < room ? len : room;
    memcpy(buffer, list->cursor, n);
    buffer[n] = 0;
    list->cursor += len + 1;
    return 0;
}

extern "C" zavResult zavFileListClose(zavFileList* handle) {
    zavFileList* list = listFromHandle(handle);
    if (!list) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 2);
        return 1;
    }
    if (list->base) zavFreeOS(list->base);
    G.listInUse[list - G.lists] = 0;
    // Clearing the slot leaves no pointer to the freed block behind.
    memset(list, 0, sizeof(*list));
    return 0;
}

extern "C" zavResult zavFileMakeDirectory(const char* path) {
    char p[256];
    if (zavFileLookupNormal_internal(path, p, ZAV_ID_FILE)) return 1;
    // The new directory need not exist yet, so the lookup asks for a writable drive by way of its
    // parent.
    zavFS* fs = zavFileGetFS(path, ZAV_FS_LOOKUP_WRITE | ZAV_FS_LOOKUP_PARENT_DIR, ZAV_ID_FILE);
    if (!fs) return 1;
    if (silentLookup(path, 0)) {
        zavFileError_internal(ZAV_FILE_ERROR_EXISTS, 1);
        return 1;
    }
    return zavFSPathOp(fs, ZAV_FS_OP_MAKE_DIRECTORY, p, 1) ? 1 : 0;
}

extern "C" zavResult zavFileMakeDirectoryRecursive(const char* path, zavFS* fs) {
    if (!path || !fs) return 1;
    if (zavFSIsDirectory(fs, path)) return 0;
    char p[256];
    // Up to 255 characters fit with the terminator. The loop cuts and restores this copy, so the
    // caller's string stays as it was.
    if (strnlen(path, sizeof(p)) >= sizeof(p)) return 1;
    zavInternalCallBegin();
    strcpy(p, path);
    YtPathNorm(p);
    // The drive's own directory first: its name translates to it.
    zavFSPathOp(fs, ZAV_FS_OP_MAKE_DIRECTORY, fs->name[0] ? fs->name : "", 1);
    // Starts behind the prefix, or its own slashes would be taken for levels.
    char* rest = strstr(p, "://");
    rest = rest ? rest + 3 : p;
    for (char* s = rest; *s; ++s) {
        if (*s != '/' || s == rest) continue;
        *s = 0;
        // The result is ignored, since a level that already exists may be refused. The last level
        // decides.
        zavFSPathOp(fs, ZAV_FS_OP_MAKE_DIRECTORY, p, 1);
        *s = '/';
    }
    const int32_t r = zavFSPathOp(fs, ZAV_FS_OP_MAKE_DIRECTORY, p, 1);
    zavInternalCallEnd();
    return r ? 1 : 0;
}

extern "C" zavResult zavFileDeleteDirectory(const char* path) {
    char p[256];
    if (zavFileLookupNormal_internal(path, p, ZAV_ID_FILE)) return 1;
    // Deleting needs a writable drive but not the contents, so the lookup is told not to make a
    // copy first.
    zavFS* fs = zavFileGetFS(path, ZAV_FS_LOOKUP_WRITE | ZAV_FS_LOOKUP_DIRECTORY | ZAV_FS_LOOKUP_NO_COPY,
                             ZAV_ID_FILE);
    if (!fs) return 1;
    return zavFSPathOp(fs, ZAV_FS_OP_DELETE_DIRECTORY, p, 1) ? 1 : 0;
}

extern "C" zavResult zavFileDelete(const char* path) {
    char p[256];
    if (zavFileLookupNormal_internal(path, p, ZAV_ID_FILE)) return 1;
    zavFS* fs = zavFileGetFS(path, ZAV_FS_LOOKUP_WRITE | ZAV_FS_LOOKUP_NO_COPY, ZAV_ID_FILE);
    if (!fs || fs->readOnly) return 1;
    return zavFSPathOp(fs, ZAV_FS_OP_DELETE, p, 1) ? 1 : 0;
}

extern "C" zavResult zavFileTruncate(const char* path, uint32_t length) {
    // Lengths are the application's int: a negative one would grow the file
    // to gigabytes rather than cut it.
    if (length > 0x7FFFFFFFu) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 1);
        return 1;
    }
    char p[256];
    if (zavFileLookupNormal_internal(path, p, ZAV_ID_FILE)) return 1;
    // Unlike zavFileDelete, this lookup allows a copy: the bytes before the cut are still wanted.
    zavFS* fs = zavFileGetFS(path, ZAV_FS_LOOKUP_WRITE, ZAV_ID_FILE);
    if (!fs) return 1;
    return zavFileInvoke_internal(fs, ZAV_FS_OP_TRUNCATE, 1, (uintptr_t)p, length, 0, 0) ? 1 : 0;
}

// Renames a file within one drive. Silent probes run first: the new name must be free, the old one
// must be a file, and the new one needs a place that can be written.
extern "C" zavResult zavFileRename(const char* from, const char* to) {
    char a[256], b[256];
    if (zavFileLookupNormal_internal(from, a, ZAV_ID_FILE) ||
        zavFileLookupNormal_internal(to, b, ZAV_ID_FILE))
        return 1;
    // Without this, the next check would find the file itself and report the new name as taken.
    if (strcmp(a, b) == 0) return 0;
    if (silentLookup(to, ZAV_FS_LOOKUP_ANY_ENTRY)) {
        zavFileError_internal(ZAV_FILE_ERROR_EXISTS, 1);
        return 1;
    }
    if (silentLookup(from, ZAV_FS_LOOKUP_DIRECTORY) || !silentLookup(from, 0)) {
        zavFileError_internal(ZAV_FILE_ERROR_MISSING, 1);
        return 1;
    }
    zavFS* target = silentLookup(to, ZAV_FS_LOOKUP_WRITE | ZAV_FS_LOOKUP_PARENT_DIR | ZAV_FS_LOOKUP_NO_COPY);
    if (!target) {
        zavFileError_internal(ZAV_FILE_ERROR_MISSING, 1);
        return 1;
    }
    zavFS* source = zavFileGetFS(from, 0, ZAV_ID_FILE);
    if (!source) return 1;
    if (source != target) {
        zavFileError_internal(ZAV_FILE_ERROR_DENIED, 1);
        return 1;
    }
    return zavFileInvoke_internal(source, ZAV_FS_OP_RENAME, 1, (uintptr_t)a, (uintptr_t)b, 0, 0) ? 1 : 0;
}

extern "C" zavBool zavFileCheckExists(const char* path) {
    char p[256];
    if (zavFileLookupNormal_internal(path, p, ZAV_ID_FILE)) return 0;
    return zavFileGetFS(path, ZAV_FS_LOOKUP_SILENT, ZAV_ID_FILE) ? 1 : 0;
}

extern "C" int64_t zavFileGetLastWriteTime(const char* path) {
    char p[256];
    if (zavFileLookupNormal_internal(path, p, ZAV_ID_FILE)) return -1;
    zavFS* fs = zavFileGetFS(path, ZAV_FS_LOOKUP_ANY_ENTRY, ZAV_ID_FILE);
    if (!fs) return -1;
    return zavFSPathOp64(fs, ZAV_FS_OP_GET_WRITE_TIME, p, 0);
}

// Returns the size the drive reports, or -1. Bytes still in the shared buffer are not counted,
// which is why zavFileGetFileInt_internal flushes before it asks. With raw set, the path goes
// unchanged to the raw drive, without normalising or lookup.
extern "C" int64_t zavFileGetFileSize(const char* path, int32_t raw) {
    char p[256];
    zavFS* fs;
    if (raw) {
        if (!path || strnlen(path, ZAV_FILE_RAW_PATH_MAX + 1) > ZAV_FILE_RAW_PATH_MAX) {
            zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 1);
            return -1;
        }
        strcpy(p, path);
        fs = &G.drives[ZAV_FILE_DRIVE_RAW];
    } else {
        if (zavFileLookupNormal_internal(path, p, ZAV_ID_FILE)) return -1;
        fs = zavFileGetFS(path, 0, ZAV_ID_FILE);
        if (!fs) return -1;
    }
    int64_t size;
    if (fs->operations && fs->operations->getSize) {
        size = zavFSPathOp64(fs, ZAV_FS_OP_GET_SIZE, p, -1);
    } else {
        size = -1;
        // Without a size callback, the end position serves as the size. The file is opened on the
        // drive directly and takes no slot in zavFileIO.cpp.
        zavUsrFile* f = zavFSOpen(fs, p, "rb", ZAV_FILE_ACCESS_R);
        if (f) {
            size = zavFSSeek(fs, f, 0, ZAV_FILE_SEEK_END);
            zavFSClose(fs, f);
        }
    }
    if (size == -1) zavFileError_internal(ZAV_FILE_ERROR_IO, 1);
    return size;
}

extern "C" int64_t zavFileGetFileInt_internal(const char* path, int32_t property, int32_t raw) {
    if (!path) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 1);
        return -1;
    }
    // Sizes, write times and free space come from the drives, so bytes waiting in the buffer have
    // to arrive there first.
    flushAll();
    switch (property) {
        case ZAV_FILE_INFO_EXISTS:
            return silentLookup(path, 0) ? 1 : 0;
        case ZAV_FILE_INFO_IS_DIRECTORY:
            return zavFileGetFS(path, ZAV_FS_LOOKUP_DIRECTORY | ZAV_FS_LOOKUP_SILENT, ZAV_ID_FILE) ? 1 : 0;
        case ZAV_FILE_INFO_USER_FS_ONLY:
            // A file found without the user file systems answers no. One found just with them
            // answers yes, and one found nowhere answers no.
            if (zavFileGetFS(path, ZAV_FS_LOOKUP_NO_USER_FS | ZAV_FS_LOOKUP_SILENT, ZAV_ID_FILE)) return 0;
            return zavFileCheckExists(path) ? 1 : 0;
        case ZAV_FILE_INFO_WRITABLE: {
            char p[256];
            if (zavFileLookupNormal_internal(path, p, ZAV_ID_FILE)) return -1;
            zavFS* fs = zavFileGetFS(path, ZAV_FS_LOOKUP_SILENT, ZAV_ID_FILE);
            // There are three answers: -1 with an error for a missing file, 0 for one that cannot
            // be written, 1 for one that can.
            if (!fs || !zavFSCheckExists(fs, p)) {
                zavFileError_internal(ZAV_FILE_ERROR_MISSING, 1);
                return -1;
            }
            return zavFileGetFS(path, ZAV_FS_LOOKUP_WRITE | ZAV_FS_LOOKUP_SILENT, ZAV_ID_FILE) ? 1 : 0;
        }
        case ZAV_FILE_INFO_SIZE: {
            const int64_t size = zavFileGetFileSize(path, raw);
            if (size == -1) zavFileError_internal(ZAV_FILE_ERROR_MISSING, 1);
            return size;
        }
        case ZAV_FILE_INFO_MODIFIED_TIME: {
            char p[256];
            if (zavFileLookupNormal_internal(path, p, ZAV_ID_FILE)) return -1;
            zavFS* fs = zavFileGetFS(path, ZAV_FS_LOOKUP_ANY_ENTRY, ZAV_ID_FILE);
            if (!fs) return -1;
            return zavFSPathOp64(fs, ZAV_FS_OP_GET_WRITE_TIME, p, 0);
        }
        case ZAV_FILE_INFO_FREE_SPACE:
        case ZAV_FILE_INFO_DRIVE_SIZE: {
            char p[256];
            // A failed space query gives 0, not the -1 used for size and time.
            if (zavFileLookupNormal_internal(path, p, ZAV_ID_FILE)) return 0;
            zavFS* fs = zavFileGetFS(path, ZAV_FS_LOOKUP_DIRECTORY, ZAV_ID_FILE);
            if (!fs) return 0;
            return zavFSPathOp64(
                fs, property == ZAV_FILE_INFO_FREE_SPACE ? ZAV_FS_OP_GET_FREE : ZAV_FS_OP_GET_DRIVE_SIZE, p,
                0);
        }
        default:
            zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 1);
            return -1;
    }
}

extern "C" int64_t zavFileGetFileInt(const char* path, int32_t property) {
    return zavFileGetFileInt_internal(path, property, 0);
}

extern "C" char* zavFileGetFileString(const char* path, int32_t property, char* out, int32_t outLength) {
    if (!path || !out || outLength <= 0) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 2);
        return nullptr;
    }
    if (property != ZAV_FILE_INFO_DRIVE && property != ZAV_FILE_INFO_SYSTEM_PATH) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 1);
        return nullptr;
    }
    char p[256];
    if (zavFileLookupNormal_internal(path, p, ZAV_ID_FILE)) return nullptr;
    if (property == ZAV_FILE_INFO_DRIVE) {
        zavFS* fs = zavFileGetFS(path, 0, ZAV_ID_FILE);
        if (!fs) return nullptr;
        // User file systems share the name "user". A drive without a name here goes on to the
        // system path below.
        const char* name = isUser(fs) ? "user" : fs->index <= ZAV_FILE_DRIVE_EXTRA_LAST ? fs->name : nullptr;
        if (name) {
            const size_t n = strnlen(name, (size_t)outLength - 1);
            memcpy(out, name, n);
            out[n] = 0;
            return out;
        }
    }
    zavFS* fs = nullptr;
    if (fileExists(path, p)) fs = silentLookup(path, 0);
    if (!fs) fs = silentLookup(path, ZAV_FS_LOOKUP_DIRECTORY);
    if (!fs) {
        zavFileError_internal(ZAV_FILE_ERROR_MISSING, 1);
        return nullptr;
    }
    // Translating into a local buffer leaves out untouched on failure. A path of 10 characters
    // needs an outLength of 11, for the terminator.
    char os[256];
    // The translation must fit the caller's buffer whole: a cut path names
    // another file.
    if (zavFileTranslateSysPath(fs, p, os) || strlen(os) >= (size_t)outLength) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 1);
        return nullptr;
    }
    strcpy(out, os);
    return out;
}

extern "C" int64_t zavFileGetFree(int32_t driveIndex) {
    // raw:// has an empty prefix: no directory of its own to measure.
    const char* prefix = zavFileGetDrivePrefix(driveIndex);
    // The prefix test has to come before the index is used on the drive table.
    if (!prefix || !prefix[0]) return 0;
    zavFS* fs = &G.drives[driveIndex];
    return zavFSPathOp64(fs, ZAV_FS_OP_GET_FREE, fs->name, 0);
}

extern "C" zavResult zavFileCopyFromROMtoRAM(const char* path) {
    if (!path) return 1;
    char romPath[300], ramPath[300];
    if (strlen(path) > ZAV_FILE_RAW_PATH_MAX) return 1;
    strcpy(romPath, "rom://");
    strcat(romPath, path);
    strcpy(ramPath, "ram://");
    strcat(ramPath, path);
    // One of the two files can use the internal record; while it is taken, the other needs a
    // normal slot. Every return below needs its own zavInternalCallEnd.
    zavInternalCallBegin();
    // The source is opened first, so that a missing one leaves no empty copy
    // behind to hide the file on other drives.
    zavFile* rom = zavFileOpen(romPath, "rb");
    if (!rom) {
        zavInternalCallEnd();
        return 1;
    }
    zavFile* ram = zavFileOpen(ramPath, "wb");
    if (!ram) {
        zavFileClose(rom);
        zavInternalCallEnd();
        return 1;
    }
    // Measured before the copy, so that a read cut short shows as a difference at the end.
    const uint32_t size = zavFileGetSize(rom);
    uint32_t copied = 0;
    bool failed = false;
    uint8_t chunk[256];
    // Both files share one 512-byte buffer, which changes hands on each turn. Reading 256 bytes
    // from a long file fills it with 512; the write then gives the unread 256 back with a seek and
    // stores its own bytes, which the next read sends to the drive.
    for (;;) {
        const uint32_t n = zavFileRead(chunk, 1, sizeof(chunk), rom);
        if (n && zavFileWrite(chunk, 1, n, ram) != n) {
            failed = true;
            break;
        }
        copied += n;
        // A short read ends the loop: 600 bytes arrive as 256, 256 and 88, while 512 bytes take a
        // third read that returns 0.
        if (n < sizeof(chunk)) break;
    }
    zavFileClose(ram);
    zavFileClose(rom);
    zavInternalCallEnd();
    // A size that could not be measured is 0xFFFFFFFF, which does not match the count and so fails
    // too.
    return (failed || copied != size) ? 1 : 0;
}
