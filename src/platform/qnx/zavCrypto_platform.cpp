// Random bytes from the system's random device. The descriptor stays open for
// the life of the process; the system closes it at exit.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "data/zavCrypto_platform.h"

namespace {
int g_randomFd = -1;
}

ZAV_EXTERN_C_BEGIN

zavBool zavCryptoRandIsOpen_platform(void) { return g_randomFd >= 0 ? 1 : 0; }

int zavCryptoRandOpen_platform(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno != 0 ? errno : -1;
    g_randomFd = fd;
    return 0;
}

int zavCryptoRandRead_platform(void* buffer, int length) {
    int done = 0;
    while (done < length) {
        ssize_t n = read(g_randomFd, (char*)buffer + done, (size_t)(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (int)n;
    }
    return done;
}

ZAV_EXTERN_C_END
