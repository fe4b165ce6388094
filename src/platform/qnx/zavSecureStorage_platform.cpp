// The secure storage file is never rewritten in place: the new block goes to a
// temporary file in the same folder, which is flushed to the device and then
// renamed over the old file, so the name always refers to a complete block.
#include "data/zavSecureStorage_platform.h"
#include "platform/zavFault.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const uint8_t* p, uint32_t length) {
    while (length > 0) {
        ssize_t w = zavFaultHit(ZAV_FAULT_FILE_WRITE) ? -1 : write(fd, p, length);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        length -= (uint32_t)w;
    }
    return true;
}

// Makes the rename itself durable; a folder that cannot be opened or synced
// still holds the new name, so this is best effort.
void syncFolderOf(const char* path) {
    char folder[PATH_MAX];
    const char* slash = strrchr(path, '/');
    if (!slash) {
        strcpy(folder, ".");
    } else {
        size_t n = slash == path ? 1 : (size_t)(slash - path);
        if (n >= sizeof folder) return;
        memcpy(folder, path, n);
        folder[n] = 0;
    }
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

zavResult zavSecureStorageReplace_platform(const char* path, const void* bytes, uint32_t length) {
    char temporary[PATH_MAX];
    if (!path || snprintf(temporary, sizeof temporary, "%s.tmp", path) >= (int)sizeof temporary) return 1;
    int fd;
    do {
        fd = zavFaultHit(ZAV_FAULT_FILE_OPEN) ? -1 : open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return 1;
    bool ok = writeAll(fd, (const uint8_t*)bytes, length) && fsync(fd) == 0;
    ok = close(fd) == 0 && !zavFaultHit(ZAV_FAULT_FILE_CLOSE) && ok;
    if (!ok || zavFaultHit(ZAV_FAULT_FILE_RENAME) || rename(temporary, path) != 0) {
        unlink(temporary);
        return 1;
    }
    syncFolderOf(path);
    return 0;
}

ZAV_EXTERN_C_END
