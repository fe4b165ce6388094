// Random bytes from the system's random device. The descriptor stays open for
// the life of the process; the system closes it at exit.
#include <errno.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#if defined(__arm__) || defined(__aarch64__)
#include <sys/auxv.h>
#elif defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include "data/zavCrypto_platform.h"
#include "platform/zavFault.h"

namespace {
// Negative means not open; 0 is a valid descriptor, hence the >= 0 test below.
int g_randomFd = -1;
}

ZAV_EXTERN_C_BEGIN

zavBool zavCryptoRandIsOpen_platform(void) { return g_randomFd >= 0 ? 1 : 0; }

int zavCryptoRandOpen_platform(const char* path) {
    int fd = zavFaultHit(ZAV_FAULT_RANDOM_OPEN) ? -1 : open(path, O_RDONLY | O_CLOEXEC);
    // Falls back to -1 when errno is 0, so a failure can't be mistaken for the success value 0.
    if (fd < 0) return errno != 0 ? errno : -1;
    g_randomFd = fd;
    return 0;
}

// Gathers short reads until length is reached: a request for 32 bytes may arrive as 20 and then
// 12. A result below length means the device failed or ended, so callers must compare the two.
int zavCryptoRandRead_platform(void* buffer, int length) {
    int done = 0;
    while (done < length) {
        ssize_t n = zavFaultHit(ZAV_FAULT_RANDOM_READ) ? -1 : read(g_randomFd, (char*)buffer + done, (size_t)(length - done));
        // A signal interrupted the read before any data arrived, so it is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += (int)n;
    }
    return done;
}

int64_t zavCryptoMonotonicNs_platform(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // Widened before multiplying, because 3 seconds in nanoseconds already exceeds a signed 32-bit
    // value.
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

zavBool zavCryptoHasSha1Instructions_platform(void) {
#if defined(__arm__)
    const unsigned long kHwcap2Sha1 = 1ul << 2;  // HWCAP2_SHA1 of 32-bit ARM Linux
    return (getauxval(AT_HWCAP2) & kHwcap2Sha1) != 0 ? 1 : 0;
#elif defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Fails when the processor lacks CPUID leaf 7, which then means no SHA instructions.
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return 0;
    return (b & (1u << 29)) != 0 ? 1 : 0;  // SHA extensions
#else
    return 0;
#endif
}

ZAV_EXTERN_C_END
