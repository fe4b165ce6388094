// Clocks over POSIX: the monotonic clock, falling back for good to the wall
// clock once the monotonic clock fails; local-time offsets.
#include <sys/time.h>
#include <time.h>

#include "device/zavTimer.h"

namespace {
bool g_monotonicWorks = true;
}

ZAV_EXTERN_C_BEGIN

int64_t zavTimerGetMs_platform(void) {
    if (g_monotonicWorks) {
        struct timespec ts;
        if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) return (int64_t)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
        g_monotonicWorks = false;
    }
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (int64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

int64_t zavTimerGetUTC_platform(void) {
    struct timeval tv;
    if (gettimeofday(&tv, nullptr) != 0) return -1;
    return (int64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

int32_t zavTimerGetResolution_platform(void) {
    struct timespec ts;
    if (clock_getres(CLOCK_MONOTONIC, &ts) != 0) return 1;
    return (int32_t)(ts.tv_nsec / 1000000 + ts.tv_sec * 1000);
}

// The time zone is read by the C library at the first local-time
// conversion, not at start-up (reading the zone file costs milliseconds
// under emulation, and most applications never ask).
void zavTimerInit_platform(void) {}

int64_t zavTimerLocalOffset_platform(const int64_t* utcSeconds) {
    time_t t = utcSeconds ? (time_t)*utcSeconds : time(nullptr);
    struct tm local;
    if (!localtime_r(&t, &local)) return 0;
    return (int64_t)local.tm_gmtoff * 1000;
}

ZAV_EXTERN_C_END
