// The file module's operating-system layer: descriptors, directories and
// volume queries through POSIX. Paths arrive already translated ('/' only).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "file/YtPath.h"
#include "file/zavFile.h"
#include "file/zavFile_internal.h"
#include "platform/zavFault.h"

namespace {

// Failing calls leave a file-module error at priority 1 derived from errno.
void recordErrno(int err) {
    // ENOTDIR counts as missing because nothing can exist below a component that is not a
    // directory. Codes without a case, such as ENOSPC, become the general error.
    int32_t code;
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            code = ZAV_FILE_ERROR_MISSING;
            break;
        case EACCES:
            code = ZAV_FILE_ERROR_DENIED;
            break;
        case EEXIST:
            code = ZAV_FILE_ERROR_EXISTS;
            break;
        case ENOTEMPTY:
            code = ZAV_FILE_ERROR_NOT_EMPTY;
            break;
        default:
            code = ZAV_FILE_ERROR_OTHER;
            break;
    }
    zavFileError_internal(code, 1);
}

// Turns a system call's result into 0 or 1 and records the error. It reads errno, so nothing that
// may change errno should come between the failing call and this one.
zavResult check(int rc) {
    if (rc == 0) return 0;
    recordErrno(errno);
    return 1;
}

// The R modes need an existing file, the W modes create or empty it, and the A modes create it and
// put each write at the end whatever the seek position. -1 marks an unknown mode.
int openFlags(zavFileAccess access) {
    switch (access) {
        case ZAV_FILE_ACCESS_R:
            return O_RDONLY;
        case ZAV_FILE_ACCESS_W:
            return O_WRONLY | O_CREAT | O_TRUNC;
        case ZAV_FILE_ACCESS_RPLUS:
            return O_RDWR;
        case ZAV_FILE_ACCESS_WPLUS:
            return O_RDWR | O_CREAT | O_TRUNC;
        case ZAV_FILE_ACCESS_A:
            return O_WRONLY | O_CREAT | O_APPEND;
        case ZAV_FILE_ACCESS_APLUS:
            return O_RDWR | O_CREAT | O_APPEND;
        default:
            return -1;
    }
}

}  // namespace

extern "C" zavResult zavFileInit_platform(void) {
    return 0;
}

extern "C" void zavFileReadConfig_platform(zavBool) {}

extern "C" zavResult zavFileOpen_platform(zavSysFile* file, const char* path, zavFileAccess access,
                                          zavFilePermissions permissions) {
    // These early refusals return 1 without recording a file error, unlike the failures further
    // down.
    if (!file || !path) return 1;
    if (access == ZAV_FILE_ACCESS_REFUSE) return 1;
    const int flags = openFlags(access);
    if (flags == -1) {
        recordErrno(EINVAL);
        return 1;
    }
    // The owner can read and write in every case; the flags add group and others together. Read
    // for others gives 0644, read and write 0666.
    mode_t mode = 0600;
    if (permissions & ZAV_FILE_PERM_OTHERS_READ) mode |= 0044;
    if (permissions & ZAV_FILE_PERM_OTHERS_WRITE) mode |= 0022;
    struct stat st;
    // Has to be asked before the open, since afterwards a file just created looks like an old one.
    // An existing file keeps its mode.
    const bool existed = (flags & O_CREAT) ? stat(path, &st) == 0 : true;
    int fd;
    do {
        // A hit fault point takes the place of the system call with -1, so a forced failure runs
        // through the same error path as a real one.
        fd = zavFaultHit(ZAV_FAULT_FILE_OPEN) ? -1 : open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        recordErrno(errno);
        return 1;
    }
    // A new file gets exactly the mode asked for, whatever the process umask.
    if ((flags & O_CREAT) && !existed) (void)fchmod(fd, mode);
    // Stored on success alone, so a failed open leaves the caller's descriptor as it was.
    file->descriptor = fd;
    return 0;
}

extern "C" int32_t zavFileRead_platform(zavSysFile* file, void* buffer, uint32_t length) {
    if (!file) return -1;
    ssize_t r;
    do {
        // A short count is passed on as it is, and 0 means end of file, which records no error.
        r = zavFaultHit(ZAV_FAULT_FILE_READ) ? -1 : read(file->descriptor, buffer, length);
    } while (r < 0 && errno == EINTR);
    if (r < 0) recordErrno(errno);
    return (int32_t)r;
}

extern "C" int32_t zavFileWrite_platform(zavSysFile* file, const void* buffer, uint32_t length) {
    if (!file) return -1;
    const uint8_t* p = (const uint8_t*)buffer;
    uint32_t done = 0;
    // Repeats until everything is written, because write may accept less than it was given. A
    // length of 0 returns 0 without a system call.
    while (done < length) {
        ssize_t w = zavFaultHit(ZAV_FAULT_FILE_WRITE) ? -1 : write(file->descriptor, p + done, length - done);
        if (w < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno and would loop for ever, so it is treated as EIO. After a
        // partial write the count so far is returned and the error still recorded: 4096 of 10000
        // bytes, then a full disk, returns 4096.
        if (w <= 0) {
            recordErrno(w < 0 ? errno : EIO);
            return done ? (int32_t)done : -1;
        }
        done += (uint32_t)w;
    }
    return (int32_t)done;
}

extern "C" int32_t zavFileSeek_platform(zavSysFile* file, int32_t offset, int32_t origin) {
    if (!file) return -1;
    // Any origin other than the first two counts from the end of the file.
    int whence = origin == ZAV_FILE_SEEK_SET ? SEEK_SET : origin == ZAV_FILE_SEEK_CUR ? SEEK_CUR : SEEK_END;
    off_t r = zavFaultHit(ZAV_FAULT_FILE_SEEK) ? -1 : lseek(file->descriptor, (off_t)offset, whence);
    if (r < 0) {
        recordErrno(errno);
        return -1;
    }
    return (int32_t)r;
}

extern "C" zavResult zavFileClose_platform(zavSysFile* file) {
    if (!file) return 1;
    // Closed before the fault point is asked, so a forced failure does not leak the descriptor.
    const int rc = close(file->descriptor);  // the descriptor is gone either way
    return check(zavFaultHit(ZAV_FAULT_FILE_CLOSE) ? -1 : rc);
}

// This layer keeps no buffer: writes have already gone to the operating system. Nothing here
// forces them onto the disk.
extern "C" zavResult zavFileFlush_platform(zavSysFile*) {
    return 0;
}

extern "C" void* zavFileListDirectory_platform(const char* path) {
    if (zavFaultHit(ZAV_FAULT_FILE_LIST)) return nullptr;
    return opendir(path && path[0] ? path : ".");
}

// Returns 1 at the end of the directory and on a read error alike. The list stays open until
// zavFileListClose_platform.
extern "C" zavResult zavFileListNext_platform(void* list, char* buffer, uint32_t length) {
    DIR* dir = (DIR*)list;
    if (!dir) return 1;
    for (;;) {
        errno = 0;
        struct dirent* e = readdir(dir);
        if (!e) return 1;
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        // Without a buffer the entry is still used up. A long name is cut to length - 1 bytes:
        // with length 8, "longname.txt" arrives as "longnam".
        if (buffer && length) {
            size_t n = strnlen(e->d_name, length - 1);
            memcpy(buffer, e->d_name, n);
            buffer[n] = 0;
        }
        return 0;
    }
}

extern "C" zavResult zavFileListClose_platform(void* list) {
    if (!list) return 1;
    closedir((DIR*)list);
    return 0;
}

extern "C" zavResult zavFileMakeDirectory_platform(const char* path) {
    // The umask may take bits away from the mode given to mkdir, so chmod sets 0770 again. Its
    // failure is ignored, as the directory exists by then.
    if (check(zavFaultHit(ZAV_FAULT_FILE_MKDIR) ? -1 : mkdir(path, 0770))) return 1;
    (void)chmod(path, 0770);
    return 0;
}

extern "C" zavResult zavFileDeleteDirectory_platform(const char* path) {
    return check(zavFaultHit(ZAV_FAULT_FILE_RMDIR) ? -1 : rmdir(path));
}

extern "C" zavResult zavFileDelete_platform(const char* path) {
    // remove deletes an empty directory as well as a file.
    return check(zavFaultHit(ZAV_FAULT_FILE_DELETE) ? -1 : remove(path));
}

extern "C" zavResult zavFileRename_platform(const char* from, const char* to) {
    return check(zavFaultHit(ZAV_FAULT_FILE_RENAME) ? -1 : rename(from, to));
}

extern "C" zavResult zavFileTruncate_platform(const char* path, uint32_t length) {
    // A length beyond the current end extends the file with zero bytes.
    return check(zavFaultHit(ZAV_FAULT_FILE_TRUNCATE) ? -1 : truncate(path, (off_t)length));
}

extern "C" zavBool zavFileIsDir_platform(const char* path) {
    struct stat st;
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

extern "C" zavBool zavFileCheckExists_platform(const char* path) {
    struct stat st;
    // Regular files alone count as existing; a directory gives 0 here and is answered by
    // zavFileIsDir_platform. Symbolic links are followed.
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

extern "C" int64_t zavFileGetSize_platform(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0 || S_ISDIR(st.st_mode)) return -1;
    return (int64_t)st.st_size;
}

extern "C" int64_t zavFileGetLastWriteTime_platform(const char* path) {
    struct stat st;
    if (!path || stat(path, &st) != 0) return -1;
    // Milliseconds, but in steps of a whole second, as the fraction is not read.
    return (int64_t)st.st_mtime * 1000;
}

extern "C" int64_t zavFileGetFree_platform(const char* path) {
    struct statvfs vs;
    if (!path || statvfs(path[0] ? path : ".", &vs) != 0) return 0;
    // Counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096 bytes
    // give 4096000. Both factors are widened first so that the product does not overflow 32 bits.
    return (int64_t)vs.f_bavail * (int64_t)vs.f_frsize;
}

extern "C" int64_t zavFileGetDriveSize_platform(const char* path) {
    struct statvfs vs;
    if (!path || statvfs(path[0] ? path : ".", &vs) != 0) return 0;
    // f_blocks includes blocks reserved for the superuser, so even an empty volume can report less
    // free space than this size.
    return (int64_t)vs.f_blocks * (int64_t)vs.f_frsize;
}

namespace {

// Replaces path[from, to) with the entry of directory `dir` that matches it
// ignoring case; false when there is none.
bool matchEntry(const char* dir, char* path, size_t from, size_t to) {
    const size_t len = to - from;
    char name[256];
    if (len == 0 || len >= sizeof(name)) return false;
    // The component is copied out because it has no terminator of its own inside the path.
    memcpy(name, path + from, len);
    name[len] = 0;
    DIR* d = opendir(dir);
    if (!d) return false;
    bool found = false;
    while (struct dirent* e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        if (strcasecmp(e->d_name, name) != 0) continue;
        // Equal ignoring ASCII case, so of the same length.
        if (strlen(e->d_name) == len) {
            memcpy(path + from, e->d_name, len);
            found = true;
        }
        // The first match in directory order decides, even if other entries differ from it just in
        // case.
        break;
    }
    closedir(d);
    return found;
}

}  // namespace

// The operating system's names are case-sensitive; applications were written
// for systems that are not. Corrects, in place, the case of the last
// component and of any directories above it that do not exist as written.
extern "C" zavBool zavFileGetNameIgnoreCase(char* path) {
    if (!path || !path[0]) return 0;
    struct stat st;
    // A name that exists as given is kept, even if another entry matches it
    // ignoring case earlier in directory order.
    if (lstat(path, &st) == 0) return 1;
    const size_t len = strnlen(path, 256);
    if (len >= 256) return 0;
    // Corrections are made in a copy, so the caller's path changes only at the two copies back
    // below.
    char work[256];
    memcpy(work, path, len + 1);

    // The deepest directory above the last component that exists as written.
    size_t start = work[0] == '/' ? 1 : 0;  // first component to correct
    // Cuts the path at each slash from the right until a directory is found. For
    // "/data/Foo/bar.TXT" with only "/data" present as written, "/data/Foo" fails, "/data"
    // succeeds and start becomes 6, so "Foo" and "bar.TXT" are corrected. A leading slash is not
    // cut.
    for (size_t i = len; i-- > 1;) {
        if (work[i] != '/') continue;
        work[i] = 0;
        const bool isDir = stat(work, &st) == 0 && S_ISDIR(st.st_mode);
        work[i] = '/';
        if (isDir) {
            start = i + 1;
            break;
        }
    }
    // Correct the components from there on, one directory at a time.
    size_t pos = start;
    while (pos < len) {
        size_t end = pos;
        while (end < len && work[end] != '/') ++end;
        const bool last = end == len;
        // Doubled or trailing slashes give empty components, which are passed over.
        if (end > pos) {
            bool ok;
            if (pos == 0) {
                ok = matchEntry(".", work, pos, end);
            } else if (pos == 1 && work[0] == '/') {
                // Cutting at the slash, as done below, would leave an empty directory name here,
                // so the root is named outright.
                ok = matchEntry("/", work, pos, end);
            } else {
                // The slash before the component becomes a terminator for the moment, so the same
                // buffer reads as its parent directory, with the corrections made so far.
                work[pos - 1] = 0;
                ok = matchEntry(work, work, pos, end);
                work[pos - 1] = '/';
            }
            if (!ok) {
                // Corrected directories are kept; the last component stays as it was.
                if (last) memcpy(path, work, pos);
                return 0;
            }
        }
        pos = end + 1;
    }
    // Replacements have the same length as what they replace, so the caller's buffer is large
    // enough and its terminator is still in the right place.
    memcpy(path, work, len);
    return 1;
}
