// Drives, path resolution and translation, open modes, the invocation of
// drive operations and the module's life cycle.
#include "file/zavFile.h"

#include <string.h>

#include "config/zavConfig.h"
#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "device/zavCallbacks.h"
#include "file/YtPath.h"
#include "file/zavFile_internal.h"
#include "memory/zavMemory.h"

zavFileGlobals g_zavFileGlobals;

namespace {

// Short name for the module's shared state: drives, open file slots, lists, the record pool and
// the root.
zavFileGlobals& G = g_zavFileGlobals;

inline char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c;
}

// Copies at most max characters and terminates; false when the text was longer.
bool copyBounded(char* out, const char* in, size_t max) {
    // Looking one character past max tells a text that just fits from one that is too long: with
    // max 3, "abc" gives 3 and "abcd" gives 4. The out buffer needs max + 1 bytes.
    size_t n = strnlen(in, max + 1);
    if (n > max) {
        memcpy(out, in, max);
        out[max] = 0;
        return false;
    }
    memcpy(out, in, n + 1);
    return true;
}

// Does no range check; callers pass a constant, a loop index or an index they have tested.
zavFS* drive(int32_t index) {
    return &G.drives[index];
}

bool isRawPath(const char* path) {
    return strncmp(path, "raw://", 6) == 0;
}

// A drive-relative part that would leave its drive's directory.
bool climbsOut(const char* rel) {
    // Expects normalised text, where a ".." that could not be resolved stands at the front. "..",
    // "../x" and "c:x" are refused, while "..x" is an ordinary name.
    return (rel[0] == '.' && rel[1] == '.' && (rel[2] == '/' || rel[2] == 0)) || (rel[0] && rel[1] == ':');
}

// The position is the drive index, so the order must match the ZAV_FILE_DRIVE_ constants.
const char* const kSystemDriveNames[6] = {"rom://", "ram://", "rst://", "raw://", "tmp://", "cache://"};

void writeSystemDriveName(int32_t i) {
    strcpy(G.drives[i].name, kSystemDriveNames[i]);
}

// "FileExtraDrive" N suffix, without the platform's formatting.
void extraDriveKey(char* out, int n, const char* suffix) {
    char digits[12];
    int len = 0;
    // Digits come out lowest first and are copied back in reverse. The do loop makes n = 0 give
    // "0"; n = 10 with "Prefix" gives "FileExtraDrive10Prefix".
    do {
        digits[len++] = (char)('0' + n % 10);
        n /= 10;
    } while (n && len < 11);
    strcpy(out, "FileExtraDrive");
    size_t at = strlen(out);
    while (len) out[at++] = digits[--len];
    out[at] = 0;
    strcat(out, suffix);
}

// ---- Invocation -------------------------------------------------------------------
struct Call {
    zavFS* fs;
    zavFSOp op;
    // Four untyped words whose meaning depends on op; the casts in dispatch define it, and callers
    // of zavFileInvoke_internal must pass the words in that order.
    uintptr_t a, b, c, d;
    int64_t defaultResult;
    int64_t result;
};

// Tells whether the drive supplies the function for op. A new operation needs a case here and in
// dispatch; without one here it counts as absent and the caller receives its default.
bool present(const zavFSOperations* o, zavFSOp op) {
    switch (op) {
        case ZAV_FS_OP_OPEN:
            return o->open;
        case ZAV_FS_OP_READ:
            return o->read;
        case ZAV_FS_OP_SEEK:
            return o->seek;
        case ZAV_FS_OP_CLOSE:
            return o->close;
        case ZAV_FS_OP_LIST_DIRECTORY:
            return o->listDirectory;
        case ZAV_FS_OP_LIST_NEXT:
            return o->listNext;
        case ZAV_FS_OP_LIST_CLOSE:
            return o->listClose;
        case ZAV_FS_OP_WRITE:
            return o->write;
        case ZAV_FS_OP_DELETE:
            return o->deleteFile;
        case ZAV_FS_OP_MAKE_DIRECTORY:
            return o->makeDirectory;
        case ZAV_FS_OP_DELETE_DIRECTORY:
            return o->deleteDirectory;
        case ZAV_FS_OP_IS_DIRECTORY:
            return o->isDirectory;
        case ZAV_FS_OP_TRUNCATE:
            return o->truncate;
        case ZAV_FS_OP_GET_WRITE_TIME:
            return o->getWriteTime;
        case ZAV_FS_OP_CHECK_EXISTS:
            return o->checkExists;
        case ZAV_FS_OP_FLUSH:
            return o->flush;
        case ZAV_FS_OP_RENAME:
            return o->rename;
        case ZAV_FS_OP_GET_SIZE:
            return o->getSize;
        case ZAV_FS_OP_GET_FREE:
            return o->getFree;
        case ZAV_FS_OP_GET_DRIVE_SIZE:
            return o->getDriveSize;
    }
    return false;
}

// Calls the function pointer without testing it, so present must have returned true for the same
// operation.
int64_t dispatch(const Call& k) {
    const zavFSOperations* o = k.fs->operations;
    zavFS* fs = k.fs;
    switch (k.op) {
        case ZAV_FS_OP_OPEN:
            // Going through uintptr_t widens the pointer without sign extension, so a handle with
            // its top bit set does not turn negative on a 32-bit platform.
            return (int64_t)(uintptr_t)o->open(fs, (const char*)k.a, (const char*)k.b, (zavFileAccess)k.c);
        case ZAV_FS_OP_READ:
            return o->read(fs, (void*)k.a, (uint32_t)k.b, (zavUsrFile*)k.c);
        case ZAV_FS_OP_SEEK:
            // The offset and origin travel as unsigned words. Cutting them to 32 bits before the
            // signed cast gives a negative offset such as -1 back unchanged.
            return o->seek(fs, (zavUsrFile*)k.a, (int32_t)(uint32_t)k.b, (int32_t)(uint32_t)k.c);
        case ZAV_FS_OP_CLOSE:
            return o->close(fs, (zavUsrFile*)k.a);
        case ZAV_FS_OP_LIST_DIRECTORY:
            return (int64_t)(uintptr_t)o->listDirectory(fs, (const char*)k.a);
        case ZAV_FS_OP_LIST_NEXT:
            return o->listNext(fs, (zavUsrFileList*)k.a, (char*)k.b, (uint32_t)k.c);
        case ZAV_FS_OP_LIST_CLOSE:
            return o->listClose(fs, (zavUsrFileList*)k.a);
        case ZAV_FS_OP_WRITE:
            return o->write(fs, (const void*)k.a, (uint32_t)k.b, (zavUsrFile*)k.c);
        case ZAV_FS_OP_DELETE:
            return o->deleteFile(fs, (const char*)k.a);
        case ZAV_FS_OP_MAKE_DIRECTORY:
            return o->makeDirectory(fs, (const char*)k.a);
        case ZAV_FS_OP_DELETE_DIRECTORY:
            return o->deleteDirectory(fs, (const char*)k.a);
        case ZAV_FS_OP_IS_DIRECTORY:
            return o->isDirectory(fs, (const char*)k.a);
        case ZAV_FS_OP_TRUNCATE:
            return o->truncate(fs, (const char*)k.a, (uint32_t)k.b);
        case ZAV_FS_OP_GET_WRITE_TIME:
            return o->getWriteTime(fs, (const char*)k.a);
        case ZAV_FS_OP_CHECK_EXISTS:
            return o->checkExists(fs, (const char*)k.a);
        case ZAV_FS_OP_FLUSH:
            return o->flush(fs, (zavUsrFile*)k.a);
        case ZAV_FS_OP_RENAME:
            return o->rename(fs, (const char*)k.a, (const char*)k.b);
        case ZAV_FS_OP_GET_SIZE:
            return o->getSize(fs, (const char*)k.a);
        case ZAV_FS_OP_GET_FREE:
            return o->getFree(fs, (const char*)k.a);
        case ZAV_FS_OP_GET_DRIVE_SIZE:
            return o->getDriveSize(fs, (const char*)k.a);
    }
    return k.defaultResult;
}

// Runs on the application's side: the operations of an application file
// system call the application's callbacks directly from here.
uint64_t applicationSideCall(uintptr_t call, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    Call* k = (Call*)call;
    // The result goes back through the record, which keeps it a signed 64-bit value; the return
    // value carries nothing.
    k->result = dispatch(*k);
    return 0;
}

}  // namespace

// ---- Errors and helpers -------------------------------------------------------------
extern "C" void zavFileError_internal(int32_t code, int32_t level) {
    zavErrorSet_internal(ZAV_ID_FILE, code, level);
}

extern "C" int32_t zavFileGetError(void) {
    return zavErrorGet(ZAV_ID_FILE);
}

extern "C" const char* zavFileGetErrorString(void) {
    return "";
}

// The single path from the module to a drive's functions. It checks the drive, falls back to
// defaultResult where the operation is absent, and otherwise calls dispatch directly or, for
// application code, by way of zavCallbacksInvoke.
extern "C" int64_t zavFileInvoke_internal(zavFS* fs, zavFSOp op, int64_t defaultResult, uintptr_t a,
                                          uintptr_t b, uintptr_t c, uintptr_t d) {
    if (!fs || !fs->inUse) {
        zavFileError_internal(ZAV_FILE_ERROR_OTHER, 2);
        return defaultResult;
    }
    const zavFSOperations* o = fs->operations;
    // An absent operation is not an error: no code is set, so the caller's defaultResult must
    // already mean "not supported" or "nothing found".
    if (!o || !present(o, op)) return defaultResult;
    // result starts as the default, so it holds a defined value before applicationSideCall has
    // written to it.
    Call k{fs, op, a, b, c, d, defaultResult, defaultResult};
    if (!o->applicationCode) return dispatch(k);
    // Passes the address of a local, so the call has to be finished when zavCallbacksInvoke
    // returns; k.result is read right after it.
    zavCallbacksInvoke(reinterpret_cast<void*>(&applicationSideCall), (uintptr_t)&k, 0, 0, 0, 0);
    return k.result;
}

extern "C" zavBool zavFileDriveNameMatches_internal(const char* name, const char* path) {
    // An empty name would otherwise be a prefix of every path, and a cleared drive entry would
    // match anything.
    if (!name[0]) return 0;
    for (size_t i = 0; name[i]; ++i)
        if (lower(name[i]) != lower(path[i])) return 0;  // also stops at the end of path
    return 1;
}

// Produces the form of a path that drive lookups use. out must hold the limit for the kind of path
// plus a terminator, which is a different limit for raw paths.
extern "C" zavResult zavFileLookupNormal_internal(const char* path, char* out, zavDeviceID module) {
    if (!path) {
        zavErrorSet_internal(module, ZAV_FILE_ERROR_ARGUMENT, 2);
        return 1;
    }
    const bool raw = isRawPath(path);
    const size_t limit = raw ? ZAV_FILE_RAW_PATH_MAX : ZAV_FILE_PATH_MAX;
    // The bounded length stops one character past the limit, so an overlong path is refused before
    // strcpy writes to out.
    if (strnlen(path, limit + 1) > limit) {
        zavErrorSet_internal(module, ZAV_FILE_ERROR_BAD_PATH, 1);
        return 1;
    }
    strcpy(out, path);
    // Raw paths are handed on exactly as given, with neither separators nor ".." touched.
    if (raw) return 0;
    YtPathNorm(out);
    size_t skip = 0;
    while (out[skip] == '/' && out[skip + 1]) ++skip;
    // Leading slashes go, so "/data/a.txt" and "data/a.txt" name the same file. A lone "/" stays,
    // because the loop needs a character behind the slash.
    if (skip) memmove(out, out + skip, strlen(out + skip) + 1);
    return 0;
}

// ---- Pool of system and memory file records ----------------------------------------
extern "C" zavFilePoolRecord* zavFilePoolTake_internal(void) {
    for (int k = 0; k < ZAV_FILE_POOL_COUNT; ++k) {
        // The search starts at a moving position and wraps around, so a record just released is
        // not necessarily the next one handed out.
        const int i = (G.poolNext + k) % ZAV_FILE_POOL_COUNT;
        if (G.poolInUse[i]) continue;
        G.poolInUse[i] = 1;
        memset(&G.pool[i], 0, sizeof(G.pool[i]));
        // Advances by one from the old start, not from the record found: with poolNext 2 and
        // record 2 taken, record 3 is returned and poolNext becomes 3.
        G.poolNext = (G.poolNext + 1) % ZAV_FILE_POOL_COUNT;
        return &G.pool[i];
    }
    // With all records in use the caller gets null and has to fail its own operation.
    return nullptr;
}

extern "C" void zavFilePoolRelease_internal(zavFilePoolRecord* record) {
    if (!record) return;
    const ptrdiff_t i = record - G.pool;
    if (i < 0 || i >= ZAV_FILE_POOL_COUNT) return;
    // Clears the contents before the record is marked free; the caller's pointer must not be used
    // after this.
    memset(record, 0, sizeof(*record));
    G.poolInUse[i] = 0;
}

// ---- Life cycle ---------------------------------------------------------------------
extern "C" int32_t zavFileInit(void) {
    // Comes first because the calls below build on the drive table in G.
    zavInitGlobals(ZAV_GLOBALS_FILE, &G, sizeof(G));
    zavFile_SystemFSInit();
    zavFile_SystemFSAdd(ZAV_FILE_DRIVE_RAW, 1);
    zavFile_MemoryFSInit();
    zavFile_UserFSInit();
    zavFileInit_platform();
    return 0;
}

extern "C" void zavFileTerminate(void) {
    zavFileRemoveAllCallbacks();
    // Files are closed while the drives are still registered, because closing needs the drive's
    // operations. Handles are the base plus the slot number cast to a pointer, not addresses.
    for (int i = 0; i < ZAV_FILE_SLOT_COUNT; ++i)
        if (G.slotInUse[i]) zavFileClose((zavFile*)(uintptr_t)(ZAV_FILE_HANDLE_BASE + i));
    // The runtime's own file has no slot number and is passed by its address instead.
    if (G.internalFile.fsFile) zavFileClose(&G.internalFile);
    memset(G.slots, 0, sizeof(G.slots));
    memset(G.slotInUse, 0, sizeof(G.slotInUse));
    G.nextSlot = 0;
    for (int i = 0; i < ZAV_FILE_LIST_COUNT; ++i)
        if (G.listInUse[i]) zavFileListClose(&G.lists[i]);
    zavFreeGlobals(ZAV_GLOBALS_FILE, &G, sizeof(G));
}

extern "C" void zavFileReadConfig(void) {
    // Entries are numbered from 0 and reading stops at the first number lacking an ID or a prefix,
    // so a gap hides the entries after it.
    for (int n = 0;; ++n) {
        char key[48];
        char id[256];
        char prefix[256];
        extraDriveKey(key, n, "ID");
        if (zavConfigGetStringZAV(key, id) != 0) break;
        extraDriveKey(key, n, "Prefix");
        if (zavConfigGetStringZAV(key, prefix) != 0) break;
        int32_t slot = -1;
        for (int32_t i = ZAV_FILE_DRIVE_EXTRA_FIRST; i <= ZAV_FILE_DRIVE_EXTRA_LAST && slot < 0; ++i)
            if (!G.drives[i].inUse) slot = i;
        // With no free drive left the entry is skipped, yet the loop goes on until the numbering
        // ends.
        if (slot < 0) continue;
        // A name that does not fit would answer for other paths than the one configured.
        id[255] = prefix[255] = 0;
        if (!id[0] || strlen(id) > ZAV_FILE_DRIVE_NAME_MAX) continue;
        strcpy(G.drives[slot].name, id);
        strcpy(G.drives[slot].u.prefix, prefix);
        // A prefix that is not a directory leaves the drive's inUse at 0, so the next entry may
        // take the same slot and overwrite the name and prefix written here.
        if (zavFileIsDir_platform(prefix)) zavFile_SystemFSAdd(slot, 1);
    }
    G.useCase = zavConfigGetBool("FileUseCase", 0) ? 1 : 0;
    zavFileReadConfig_platform(G.useCase);
}

// ---- Drive table ----------------------------------------------------------------------
extern "C" zavResult zavFileAddFileSys(const zavFS* record, int32_t index) {
    if (!record || index < 0 || index >= ZAV_FILE_DRIVE_COUNT) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 1);
        return 1;
    }
    zavFS* d = drive(index);
    // A registered drive is never replaced; it has to be removed first with zavFileRemoveFileSys.
    if (d->inUse) {
        zavFileError_internal(ZAV_FILE_ERROR_NO_SLOT, 1);
        return 1;
    }
    // A caller may fill the table entry in place and pass it as the record; memcpy must not be
    // given the same memory for both sides.
    if (record != d) memcpy(d, record, sizeof(*d));
    // Set after the copy, which would otherwise overwrite both fields with the values from the
    // caller's record.
    d->inUse = 1;
    d->index = index;
    return 0;
}

extern "C" zavResult zavFileRemoveFileSys(int32_t index) {
    if (index < 0 || index >= ZAV_FILE_DRIVE_COUNT || !G.drives[index].inUse) return 1;
    zavFS* d = drive(index);
    // Open files of the drive must be closed before its entry is cleared, since their slots point
    // to the entry and closing calls its operations.
    for (int i = 0; i < ZAV_FILE_SLOT_COUNT; ++i)
        if (G.slotInUse[i] && G.slots[i].drive == d)
            zavFileClose((zavFile*)(uintptr_t)(ZAV_FILE_HANDLE_BASE + i));
    // The runtime's own open file goes too: its record would otherwise stay
    // taken for good and its pool record would never be returned.
    if (G.internalFile.fsFile && G.internalFile.drive == d) zavFileClose(&G.internalFile);
    // Clears name, prefix and operations together with inUse, so the slot is free for another file
    // system.
    memset(d, 0, sizeof(*d));
    // Drives 0 to 5 keep their names so that they can be registered again.
    if (index <= ZAV_FILE_DRIVE_CACHE) writeSystemDriveName(index);
    return 0;
}

extern "C" void zavFileWriteDriveNames_internal(void) {
    for (int32_t i = 0; i <= ZAV_FILE_DRIVE_CACHE; ++i) writeSystemDriveName(i);
}

extern "C" zavResult zavFileSetRoot(const char* path) {
    // A null or empty path removes the root, and translations then join the relative path straight
    // to the prefix.
    if (!path || !path[0]) {
        G.root[0] = 0;
        return 0;
    }
    char norm[256];
    if (zavFileLookupNormal_internal(path, norm, ZAV_ID_FILE)) return 1;
    if (strlen(norm) > ZAV_FILE_PATH_MAX) return 1;
    // The root is joined after a drive's prefix: a drive name of its own (the
    // directory of "rom://game/app.zav") would only get in the way, and it
    // must not climb out of the drive either.
    zavFileFixSeperators(norm);
    YtPathStripDrive(norm);
    const bool secondDrive = YtPathHasDrive(norm);
    YtPathNorm(norm);
    size_t skip = 0;
    while (norm[skip] == '/' && norm[skip + 1]) ++skip;
    // Stripping the drive can expose leading slashes, which are removed so that the root stays
    // relative.
    if (skip) memmove(norm, norm + skip, strlen(norm + skip) + 1);
    if (secondDrive || climbsOut(norm)) {
        zavFileError_internal(ZAV_FILE_ERROR_BAD_PATH, 1);
        return 1;
    }
    // "." and "/" both mean the drive's own directory. They are stored as an empty root, which
    // zavFileGetSystemPathManual takes as no root at all.
    if ((norm[0] == '.' || norm[0] == '/') && norm[1] == 0) norm[0] = 0;
    strcpy(G.root, norm);
    return 0;
}

extern "C" zavResult zavFileSetDrivePrefix(const char* driveName, const char* prefix) {
    if (!driveName) return 1;
    int32_t index = -1;
    // inUse is not tested here: the system drives keep their names while unregistered, which lets
    // this call register them for the first time.
    for (int32_t i = 0; i <= ZAV_FILE_DRIVE_CACHE && index < 0; ++i)
        if (zavFileDriveNameMatches_internal(G.drives[i].name, driveName)) index = i;
    if (index < 0) return 1;
    // A null prefix unregisters the drive and fails if it was not registered.
    if (!prefix) return zavFileRemoveFileSys(index);
    if (strlen(prefix) > ZAV_FILE_PREFIX_MAX) return 1;
    strcpy(G.drives[index].u.prefix, prefix);
    // The second argument is 0 for the rom drive alone; the other drives pass 1, as do the other
    // registrations in this module.
    return zavFile_SystemFSAdd(index, index != ZAV_FILE_DRIVE_ROM);
}

extern "C" const char* zavFileGetDrivePrefix(int32_t index) {
    // The raw drive has an empty prefix because its paths are already system paths. Null means
    // something else: no such drive, or one that has no prefix.
    if (index == ZAV_FILE_DRIVE_RAW) return "";
    if (index < 0 || index >= ZAV_FILE_DRIVE_COUNT) return nullptr;
    const zavFS* d = drive(index);
    if (!d->inUse || !d->operations || d->operations->kind != ZAV_FS_KIND_SYSTEM) return nullptr;
    return d->u.prefix;
}

extern "C" zavResult zavFileMountDrive(const char* systemPath, const char* driveName) {
    if (!systemPath || !driveName || !driveName[0] || strlen(driveName) > ZAV_FILE_DRIVE_NAME_MAX ||
        strlen(systemPath) > ZAV_FILE_PREFIX_MAX)
        return 1;
    for (int32_t i = ZAV_FILE_DRIVE_EXTRA_FIRST; i <= ZAV_FILE_DRIVE_EXTRA_LAST; ++i) {
        zavFS* d = drive(i);
        if (d->inUse) continue;
        // Name and prefix are filled in before the directory test. If that fails, the entry keeps
        // them but stays unused, and zavFileReadDriveIndex ignores it.
        strcpy(d->name, driveName);
        strcpy(d->u.prefix, systemPath);
        if (!zavFileIsDir_platform(systemPath)) return 1;
        return zavFile_SystemFSAdd(i, 1);
    }
    return 1;
}

extern "C" zavResult zavFileUnmountDrive(const char* driveName) {
    if (!driveName) return 0;
    for (int32_t i = ZAV_FILE_DRIVE_EXTRA_FIRST; i <= ZAV_FILE_DRIVE_EXTRA_LAST; ++i) {
        // The whole name must match, case included, unlike the prefix match used when a path is
        // looked up.
        if (strcmp(G.drives[i].name, driveName) != 0) continue;
        zavFileRemoveFileSys(i);
        // zavFileRemoveFileSys leaves an unused entry as it is, so the name from a failed mount is
        // wiped here.
        memset(G.drives[i].name, 0, sizeof(G.drives[i].name));
        break;
    }
    // Unmounting a name that is not mounted also succeeds.
    return 0;
}

extern "C" int32_t zavFileReadDriveIndex(const char* path) {
    if (!path) return -1;
    // The lowest matching index wins. Drives behind the extra range are not looked at, so -1 does
    // not prove that a path has no drive.
    for (int32_t i = 0; i <= ZAV_FILE_DRIVE_EXTRA_LAST; ++i)
        if (G.drives[i].inUse && zavFileDriveNameMatches_internal(G.drives[i].name, path)) return i;
    return -1;
}

// ---- Resolution ---------------------------------------------------------------------
extern "C" zavFS* zavFileGetFS(const char* path, uint32_t flags, zavDeviceID module) {
    zavFS* raw = drive(ZAV_FILE_DRIVE_RAW);
    // Raw paths skip the search. Unless a directory is asked for, the drive is returned without
    // testing that the file exists, so a missing file shows up in the later operation.
    if (zavFileReadDriveIndex(path) == ZAV_FILE_DRIVE_RAW) {
        if (flags & ZAV_FS_LOOKUP_DIRECTORY) return zavFSIsDirectory(raw, path) ? raw : nullptr;
        return raw;
    }
    char p[256];
    if (zavFileLookupNormal_internal(path, p, module)) return nullptr;
    const bool hasDrive = YtPathHasDrive(p);
    const bool write = (flags & ZAV_FS_LOOKUP_WRITE) != 0;

    // Larger than p, so that "//" can be added to a bare drive name below.
    char parent[260];
    parent[0] = 0;
    // Writes need the parent as well, because the preparation of the ram drive below tests and
    // creates it.
    if (flags & (ZAV_FS_LOOKUP_PARENT_DIR | ZAV_FS_LOOKUP_WRITE)) {
        YtPathGetDirname(p, parent);
        // A plain file name has no directory part; its parent is the top of the drive.
        if (!parent[0]) strcpy(parent, "/");
        size_t n = strlen(parent);
        if (parent[n - 1] == ':') strcpy(parent + n, "//");
    }

    // Writes through a path without a drive go to "ram://": bring the
    // directories and a read-only copy of the file there first.
    zavFS* ram = drive(ZAV_FILE_DRIVE_RAM);
    if (write && !hasDrive && !(flags & ZAV_FS_LOOKUP_NO_COPY) && ram->inUse) {
        // The directory is created on the ram drive only if another drive has it, so a write below
        // a directory that exists nowhere still fails.
        if (!zavFSIsDirectory(ram, parent)) {
            for (int32_t i = ZAV_FILE_DRIVE_USER_LAST; i >= 0; --i) {
                if (!G.drives[i].inUse || i == ZAV_FILE_DRIVE_RAM) continue;
                if (zavFSIsDirectory(drive(i), parent)) {
                    zavFileMakeDirectoryRecursive(parent, ram);
                    break;
                }
            }
        }
        // A file already on the ram drive is left alone; copying again would overwrite what was
        // written there earlier.
        if (!zavFSCheckExists(ram, p)) {
            for (int32_t i = ZAV_FILE_DRIVE_USER_LAST; i >= 0; --i) {
                if (!G.drives[i].inUse || i == ZAV_FILE_DRIVE_RAM) continue;
                if (zavFSCheckExists(drive(i), p)) {
                    zavFileCopyFromROMtoRAM(path);
                    break;
                }
            }
        }
    }

    zavFS* found = nullptr;
    for (int32_t i = ZAV_FILE_DRIVE_USER_LAST; i >= 0 && !found; --i) {
        zavFS* d = drive(i);
        if (i == ZAV_FILE_DRIVE_RAW || !d->inUse) continue;
        if ((flags & ZAV_FS_LOOKUP_NO_USER_FS) && d->operations && d->operations->kind == ZAV_FS_KIND_USER)
            continue;
        // A write without a drive may land on the ram drive only, even if a higher drive holds the
        // same file.
        if (write && !hasDrive && i != ZAV_FILE_DRIVE_RAM) continue;
        bool yes;
        // The flags are tested in this order and the first one set decides; without any of them an
        // existing file is required.
        if (flags & ZAV_FS_LOOKUP_PARENT_DIR)
            yes = zavFSIsDirectory(d, parent);
        else if (flags & ZAV_FS_LOOKUP_ANY_ENTRY)
            yes = zavFSIsDirectory(d, p) || zavFSCheckExists(d, p);
        else if (flags & ZAV_FS_LOOKUP_DIRECTORY)
            yes = zavFSIsDirectory(d, p);
        else
            yes = zavFSCheckExists(d, p);
        if (yes) found = d;
    }
    if (!found) {
        // The silent flag suppresses the error code only; the caller still gets null.
        if (!(flags & ZAV_FS_LOOKUP_SILENT)) zavErrorSet_internal(module, ZAV_FILE_ERROR_MISSING, 1);
        return nullptr;
    }
    // Tested after the search, so a read-only match ends in "denied" and no further drive is
    // tried.
    if (write && found->readOnly) {
        if (!(flags & ZAV_FS_LOOKUP_SILENT)) zavErrorSet_internal(module, ZAV_FILE_ERROR_DENIED, 1);
        return nullptr;
    }
    return found;
}

// ---- Translation ----------------------------------------------------------------------
extern "C" zavResult zavFileGetSystemPath(char* out, const char* path, zavFileAccess access, uint32_t size,
                                          zavDeviceID module) {
    // Reading needs an existing file, while other modes only need its directory, since the file
    // may be about to be created. User file systems are left out because they have no system path
    // to return.
    const uint32_t flags = access == ZAV_FILE_ACCESS_R
                               ? ZAV_FS_LOOKUP_NO_USER_FS
                               : ZAV_FS_LOOKUP_WRITE | ZAV_FS_LOOKUP_NO_USER_FS | ZAV_FS_LOOKUP_PARENT_DIR;
    zavFS* fs = zavFileGetFS(path, flags, module);
    if (!fs) return 1;
    return zavFileGetSystemPathManual(out, path, fs->index, size, module);
}

extern "C" zavResult zavFileGetSystemPathManual(char* out, const char* path, int32_t driveIndex,
                                                uint32_t size, zavDeviceID module) {
    if (!out || size == 0 || !path || !path[0]) {
        zavErrorSet_internal(module, ZAV_FILE_ERROR_ARGUMENT, 2);
        return 1;
    }
    if (driveIndex == ZAV_FILE_DRIVE_RAW) {
        const char* rest = path;
        if (strlen(path) >= 6 && zavFileDriveNameMatches_internal("raw://", path)) rest = path + 6;
        copyBounded(out, rest, size - 1);
        return 0;
    }
    if (strlen(path) > ZAV_FILE_PATH_MAX) {
        zavErrorSet_internal(module, ZAV_FILE_ERROR_BAD_PATH, 2);
        return 1;
    }
    char rel[256];
    strcpy(rel, path);
    zavFileFixSeperators(rel);
    YtPathStripDrive(rel);
    // A second "://" would make normalisation take the text before it for a
    // drive name and leave any ".." in it alone.
    const bool secondDrive = strstr(rel, "://") != nullptr;
    YtPathNorm(rel);
    // Both forms mean the drive's own directory, and an empty rel adds nothing to the prefix.
    if ((rel[0] == '.' || rel[0] == '/') && rel[1] == 0) rel[0] = 0;
    if (secondDrive || climbsOut(rel)) {
        // out is filled although the call fails, so a caller that prints it does not read stale
        // text.
        copyBounded(out, " <invalid path>", size - 1);
        zavErrorSet_internal(module, ZAV_FILE_ERROR_BAD_PATH, 1);
        return 1;
    }
    // The kind is tested before u.prefix is read, because the member holds a prefix for system
    // drives only.
    if (driveIndex < 0 || driveIndex >= ZAV_FILE_DRIVE_COUNT || !G.drives[driveIndex].inUse ||
        !G.drives[driveIndex].operations || G.drives[driveIndex].operations->kind != ZAV_FS_KIND_SYSTEM) {
        zavErrorSet_internal(module, ZAV_FILE_ERROR_BAD_DRIVE, 1);
        return 1;
    }
    const char* prefix = G.drives[driveIndex].u.prefix;
    // The root applies to the rom and ram drives and to none of the others.
    const bool withRoot = driveIndex <= ZAV_FILE_DRIVE_RAM && G.root[0];
    // A translation that does not fit would name another file: refuse it.
    const size_t need = strlen(prefix) + (withRoot ? strlen(G.root) + 1 : 0) + strlen(rel) + 1;
    // need leaves out the terminator. Prefix "/app", root "game" and "a.txt" need 4 + 5 + 5 + 1 =
    // 15, so size must be at least 16.
    if (need > size - 1) {
        zavErrorSet_internal(module, ZAV_FILE_ERROR_BAD_PATH, 1);
        return 1;
    }
    strcpy(out, prefix);
    if (withRoot) YtPathJoin(out, G.root, size);
    // YtPathJoin adds a slash only where one is missing and would cut silently, which the length
    // test above prevents.
    YtPathJoin(out, rel, size);
    zavFileFixSeperators(out);
    zavFileGetNameIgnoreCase(out);
    return 0;
}

extern "C" char* zavFileFixSeperators(char* path) {
    if (!path) return path;
    for (char* p = path; *p; ++p)
        if (*p == '\\') *p = '/';
    return path;
}

// ---- Open modes ----------------------------------------------------------------------
extern "C" zavResult zavFilePathInterpretMode(const char* mode, zavFileAccess* accessOut,
                                              zavFileTranslation* translationOut, zavBool* systemOnlyOut) {
    if (!mode) {
        zavFileError_internal(ZAV_FILE_ERROR_BAD_MODE, 2);
        return 1;
    }
    // Holds the first nine characters and a terminator; anything further in mode is not looked at.
    char m[10];
    size_t n = 0;
    for (size_t i = 0; i < 9 && mode[i]; ++i) {
        const char c = mode[i];
        // These letters are dropped wherever they stand. Since "R" is one of them, lower() below
        // makes a difference for "W" and "A" only.
        if (c == 'M' || c == 'V' || c == 'C' || c == 'R') continue;
        m[n++] = c;
    }
    m[n] = 0;
    zavFileTranslation translation = ZAV_FILE_TEXT;
    zavBool systemOnly = 0;
    if (n >= 2 && (m[1] == 'b' || m[1] == 't' || m[1] == 'U')) {
        if (m[1] == 'b') translation = ZAV_FILE_BINARY;
        if (m[1] == 'U') systemOnly = 1;
        // Takes the letter out of the middle so that the table needs no extra forms: "rb+" becomes
        // "r+" and n drops from 3 to 2. The count n - 1 includes the terminator.
        memmove(m + 1, m + 2, n - 1);
        --n;
    }
    static const struct {
        const char* text;
        zavFileAccess access;
    } kModes[] = {{"r+", ZAV_FILE_ACCESS_RPLUS}, {"w+", ZAV_FILE_ACCESS_WPLUS}, {"a+", ZAV_FILE_ACCESS_APLUS},
                  {"r", ZAV_FILE_ACCESS_R},      {"w", ZAV_FILE_ACCESS_W},      {"a", ZAV_FILE_ACCESS_A}};
    zavFileAccess access = 0;
    size_t at = 0;
    for (const auto& k : kModes) {
        const size_t len = strlen(k.text);
        if (n >= len && lower(m[0]) == k.text[0] && (len == 1 || m[1] == k.text[1])) {
            access = k.access;
            at = len;
            break;
        }
    }
    if (!access) {
        zavFileError_internal(ZAV_FILE_ERROR_BAD_MODE, 2);
        return 1;
    }
    // Accepts the letter behind the plus sign as well, as in "r+b", which the step above did not
    // touch.
    if (m[at] == 'b') {
        translation = ZAV_FILE_BINARY;
        ++at;
    } else if (m[at] == 't') {
        ++at;
    }
    if (m[at] == 'U') {
        systemOnly = 1;
        ++at;
    }
    // Leftover characters make the whole mode invalid, so "rw" is refused and not read as "r".
    if (m[at]) {
        zavFileError_internal(ZAV_FILE_ERROR_BAD_MODE, 2);
        return 1;
    }
    // Outputs are optional and written only once the mode has been accepted, so a failure leaves
    // the caller's values alone.
    if (accessOut) *accessOut = access;
    if (translationOut) *translationOut = translation;
    if (systemOnlyOut) *systemOnlyOut = systemOnly;
    return 0;
}

// ---- Properties -------------------------------------------------------------------------
extern "C" int32_t zavFileGetInt(int32_t property) {
    switch (property) {
        case ZAV_FILE_PROP_HAS_ROM_DRIVE: {
            const zavFS* rom = drive(ZAV_FILE_DRIVE_ROM);
            return rom->inUse && rom->operations && rom->operations->kind == ZAV_FS_KIND_SYSTEM ? 1 : 0;
        }
        case ZAV_FILE_PROP_RAM_DRIVE_SIZE:
        case ZAV_FILE_PROP_RAM_DRIVE_FREE: {
            zavInternalCallBegin();
            const int64_t v = zavFileGetFileInt("ram://", property == ZAV_FILE_PROP_RAM_DRIVE_SIZE
                                                              ? ZAV_FILE_INFO_DRIVE_SIZE
                                                              : ZAV_FILE_INFO_FREE_SPACE);
            zavInternalCallEnd();
            // Sizes above the 32-bit range are capped, so 4294967296 is reported as 2147483647 and
            // not as 0. A negative result such as -1 passes through.
            if (v > 2147483647) return 2147483647;
            return (int32_t)(uint32_t)(uint64_t)v;
        }
        default:
            zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 1);
            return -1;
    }
}

// No property can be set, so any call fails with an argument error.
extern "C" zavResult zavFileSetInt(int32_t, int32_t) {
    zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 1);
    return 1;
}
