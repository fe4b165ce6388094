// The system file system: a drive mapped onto a directory of the operating
// system, reached only through the platform layer.
#include <stdint.h>
#include <string.h>

#include "file/YtPath.h"
#include "file/zavFile.h"
#include "file/zavFile_internal.h"
#include "memory/zavMemory.h"

namespace {

zavFileGlobals& G = g_zavFileGlobals;

inline zavSysFile* sys(zavUsrFile* file) {
    return &((zavFilePoolRecord*)file)->sys;
}

zavUsrFile* sysOpen(zavFS* fs, const char* path, const char* /*mode*/, zavFileAccess access) {
    char os[256];
    if (zavFileTranslateSysPath(fs, path, os)) return nullptr;
    zavFilePoolRecord* rec = zavFilePoolTake_internal();
    if (!rec) return nullptr;
    // Files on the shared drive are for other users too.
    const zavFilePermissions perms =
        strcmp(fs->name, "rst://") == 0 ? (ZAV_FILE_PERM_OTHERS_READ | ZAV_FILE_PERM_OTHERS_WRITE) : 0;
    if (zavFileOpen_platform(&rec->sys, os, access, perms)) {
        zavFilePoolRelease_internal(rec);
        return nullptr;
    }
    return (zavUsrFile*)rec;
}

// Reads go to the system in blocks of this size, whatever the caller asks
// for: the file layer above reads through its 512-byte buffer, and one system
// call per 512 bytes costs more than the copy.
const uint32_t kReadAhead = 8192;

inline zavFilePoolRecord* rec(zavUsrFile* file) { return (zavFilePoolRecord*)file; }

inline uint32_t aheadLeft(const zavFilePoolRecord* r) { return r->aheadLength - r->aheadPosition; }

// Gives the read-ahead back to the system: its file position returns to the
// file's own. 0, or -1 when the system could not seek back.
int32_t dropReadAhead(zavFilePoolRecord* r) {
    uint32_t left = aheadLeft(r);
    r->aheadLength = r->aheadPosition = 0;
    if (left == 0) return 0;
    return zavFileSeek_platform(&r->sys, -(int32_t)left, ZAV_FILE_SEEK_CUR) < 0 ? -1 : 0;
}

int32_t sysRead(zavFS*, void* buffer, uint32_t length, zavUsrFile* file) {
    zavFilePoolRecord* r = rec(file);
    uint8_t* out = (uint8_t*)buffer;
    uint32_t done = 0;
    while (done < length) {
        uint32_t left = aheadLeft(r);
        if (left > 0) {
            uint32_t n = length - done < left ? length - done : left;
            memcpy(out + done, r->ahead + r->aheadPosition, n);
            r->aheadPosition += n;
            done += n;
            continue;
        }
        // Large requests, and files whose buffer could not be had, go
        // straight to the caller's memory.
        if (length - done >= kReadAhead || (!r->ahead && !(r->ahead = (uint8_t*)zavMallocOS(kReadAhead, 0)))) {
            int32_t n = zavFileRead_platform(&r->sys, out + done, length - done);
            if (n < 0) return done ? (int32_t)done : -1;
            done += (uint32_t)n;
            break;
        }
        int32_t n = zavFileRead_platform(&r->sys, r->ahead, kReadAhead);
        if (n < 0) return done ? (int32_t)done : -1;
        if (n == 0) break;
        r->aheadLength = (uint32_t)n;
        r->aheadPosition = 0;
    }
    return (int32_t)done;
}

int32_t sysWrite(zavFS*, const void* buffer, uint32_t length, zavUsrFile* file) {
    if (dropReadAhead(rec(file)) != 0) return -1;
    return zavFileWrite_platform(sys(file), buffer, length);
}

int32_t sysSeek(zavFS*, zavUsrFile* file, int32_t offset, int32_t origin) {
    zavFilePoolRecord* r = rec(file);
    if (origin == ZAV_FILE_SEEK_CUR) {
        // Relative to the file's own position, which trails the system's.
        int64_t relative = (int64_t)offset - (int64_t)aheadLeft(r);
        r->aheadLength = r->aheadPosition = 0;
        if (relative < INT32_MIN) return -1;
        return zavFileSeek_platform(sys(file), (int32_t)relative, origin);
    }
    r->aheadLength = r->aheadPosition = 0;
    return zavFileSeek_platform(sys(file), offset, origin);
}

int32_t sysClose(zavFS*, zavUsrFile* file) {
    zavFreeOS(rec(file)->ahead);
    zavFileClose_platform(sys(file));
    zavFilePoolRelease_internal((zavFilePoolRecord*)file);
    return 0;
}

int32_t sysFlush(zavFS*, zavUsrFile* file) {
    return zavFileFlush_platform(sys(file));
}

zavUsrFileList* sysListDirectory(zavFS* fs, const char* path) {
    char os[256];
    if (zavFileTranslateSysPath(fs, path, os)) return nullptr;
    return (zavUsrFileList*)zavFileListDirectory_platform(os);
}

int32_t sysListNext(zavFS*, zavUsrFileList* list, char* buffer, uint32_t length) {
    return zavFileListNext_platform(list, buffer, length);
}

int32_t sysListClose(zavFS*, zavUsrFileList* list) {
    zavFileListClose_platform(list);
    return 0;
}

template <zavResult (*F)(const char*)>
int32_t sysPathCall(zavFS* fs, const char* path) {
    char os[256];
    if (zavFileTranslateSysPath(fs, path, os)) return 1;
    return F(os);
}

int32_t sysRename(zavFS* fs, const char* from, const char* to) {
    char a[256], b[256];
    if (zavFileTranslateSysPath(fs, from, a) || zavFileTranslateSysPath(fs, to, b)) return 1;
    return zavFileRename_platform(a, b);
}

int32_t sysTruncate(zavFS* fs, const char* path, uint32_t length) {
    char os[256];
    if (zavFileTranslateSysPath(fs, path, os)) return 1;
    return zavFileTruncate_platform(os, length);
}

template <zavBool (*F)(const char*)>
zavBool sysQuery(zavFS* fs, const char* path) {
    char os[256];
    if (zavFileTranslateSysPath(fs, path, os)) return 0;
    return F(os);
}

// A figure about a path; `untranslatable` when the path has no system form.
template <int64_t (*F)(const char*), int64_t untranslatable>
int64_t sysMeasure(zavFS* fs, const char* path) {
    char os[256];
    if (zavFileTranslateSysPath(fs, path, os)) return untranslatable;
    return F(os);
}

int64_t sysGetFree(zavFS* fs, const char* path) {
    if (fs->index == ZAV_FILE_DRIVE_ROM) return 0;  // nothing can be written there
    return sysMeasure<zavFileGetFree_platform, 0>(fs, path);
}

}  // namespace

extern "C" void zavFile_SystemFSInit(void) {
    zavFSOperations& o = G.systemOps;
    memset(&o, 0, sizeof(o));
    o.kind = ZAV_FS_KIND_SYSTEM;
    o.open = sysOpen;
    o.read = sysRead;
    o.seek = sysSeek;
    o.close = sysClose;
    o.listDirectory = sysListDirectory;
    o.listNext = sysListNext;
    o.listClose = sysListClose;
    o.write = sysWrite;
    o.deleteFile = sysPathCall<zavFileDelete_platform>;
    o.makeDirectory = sysPathCall<zavFileMakeDirectory_platform>;
    o.deleteDirectory = sysPathCall<zavFileDeleteDirectory_platform>;
    o.isDirectory = sysQuery<zavFileIsDir_platform>;
    o.truncate = sysTruncate;
    o.getWriteTime = sysMeasure<zavFileGetLastWriteTime_platform, -1>;
    o.checkExists = sysQuery<zavFileCheckExists_platform>;
    o.flush = sysFlush;
    o.rename = sysRename;
    o.getSize = sysMeasure<zavFileGetSize_platform, 0>;
    o.getFree = sysGetFree;
    o.getDriveSize = sysMeasure<zavFileGetDriveSize_platform, 0>;
    zavFileWriteDriveNames_internal();
}

extern "C" zavResult zavFile_SystemFSAdd(int32_t index, zavBool writable) {
    if (index < 0 || index >= ZAV_FILE_DRIVE_COUNT) return 1;
    zavFS record;
    memcpy(&record, &G.drives[index], sizeof(record));
    record.operations = &G.systemOps;
    record.readOnly = writable ? 0 : 1;
    return zavFileAddFileSys(&record, index);
}

extern "C" zavResult zavFileTranslateSysPath(zavFS* fs, const char* path, char* out) {
    if (!fs || !path || !out) return 1;
    if (fs->index == ZAV_FILE_DRIVE_RAW) {
        const char* rest = path;
        if (strstr(path, "://") && strlen(path) >= 6) rest = path + 6;
        size_t n = strnlen(rest, 255);
        memcpy(out, rest, n);
        out[n] = 0;
        return 0;
    }
    // Paths that name a drive are answered only by that drive; extra drives
    // answer only for their own prefix.
    if (YtPathHasDrive(path) || fs->index > ZAV_FILE_DRIVE_CACHE) {
        if (zavFileReadDriveIndex(path) != fs->index) return 1;
    }
    return zavFileGetSystemPathManual(out, path, fs->index, 256, ZAV_ID_FILE);
}
