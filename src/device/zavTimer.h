// Runtime clocks and per-thread one-shot timers.
#ifndef ZAV_DEVICE_TIMER_H
#define ZAV_DEVICE_TIMER_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

enum { ZAV_TIMER_ERR_INVALID = 1, ZAV_TIMER_ERR_TOO_MANY = 2, ZAV_TIMER_ERR_NOT_FOUND = 4, ZAV_TIMER_ERR_UNAVAILABLE = 5 };
enum { ZAV_TIMER_MAX_PER_THREAD = 32 };

int64_t zavTimerGetMs(void);  // milliseconds since the runtime first started
uint64_t zavTimerGetUST(void);
int64_t zavTimerGetMs_internal(void);
int64_t zavTimerGetUTC(void);                        // -1 if the wall clock cannot be read
int64_t zavTimerGetLocaltimeOffset(const int64_t* utcMs);  // may be null
zavResult zavTimerSetTimer(uint32_t ms, zavCallback function, void* userData);
zavResult zavTimerCancelTimer(zavCallback function, void* userData);
int32_t zavTimerGetInt(int32_t property);
int32_t zavTimerGetError(void);
const char* zavTimerGetErrorString(void);

void zavTimerTick(int64_t now);
int32_t zavTimerGetTimeToNextActivation(int64_t now);  // INT_MAX when nothing is set
int zavTimerInit(void);
void zavTimerTerminate(void);
void zavTimerInitTLS(void);
void zavTimerTermTLS(void);

// Platform part (src/platform/qnx/zavTimer_posix.cpp).
int64_t zavTimerGetMs_platform(void);   // monotonic, wall clock once the monotonic clock fails
int64_t zavTimerGetUTC_platform(void);  // -1 on failure
int32_t zavTimerGetResolution_platform(void);
void zavTimerInit_platform(void);
int64_t zavTimerLocalOffset_platform(const int64_t* utcSeconds);  // ms; null: now
ZAV_EXTERN_C_END

#endif
