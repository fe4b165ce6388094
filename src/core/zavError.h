// Per-thread error slots, the error-enable counter and internal-call depth.
#ifndef ZAV_CORE_ERROR_H
#define ZAV_CORE_ERROR_H

#include "core/zavTypes.h"
#include "device/zavDeviceThreadState.h"

ZAV_EXTERN_C_BEGIN
void* zavErrorSet_internal(zavDeviceID module, int32_t code, int32_t level);
int32_t zavErrorGet(zavDeviceID module);
int32_t zavErrorPeek(zavDeviceID module, const char** textOut);
void zavErrorEnable(void);
void zavErrorDisable(void);
void zavInternalCallBegin(void);
void zavInternalCallEnd(void);
int zavInternalCallDepth(void);  // non-zero while the runtime calls itself
int zavErrorInit(void);
void zavErrorTerminate(void);

// The process-wide slot for errors recorded on a thread without a runtime
// record (the OS thread). A module id of 0 means "nothing to forward".
typedef struct zavErrorFallback {
    zavDeviceID module;
    int32_t code;
    int32_t level;
} zavErrorFallback;
zavErrorFallback* zavErrorGetFallback_internal(void);
// After work ran for the calling thread on the OS thread: re-records a
// fallback entry (module id not 0) for the caller and resets the fallback.
void zavErrorForwardFallback_internal(void);
// The level read from [ZAV] "SysTraceError" when the module started.
int32_t zavErrorGetTraceLevel_internal(void);

// The built-in modules' GetError / GetErrorString pairs (code cleared on read;
// the text is always empty).
int32_t zavAccelerometerGetError(void);
const char* zavAccelerometerGetErrorString(void);
int32_t zavAudioGetError(void);
const char* zavAudioGetErrorString(void);
int32_t zavCompressionGetError(void);
const char* zavCompressionGetErrorString(void);
int32_t zavConfigGetError(void);
const char* zavConfigGetErrorString(void);
int32_t zavCryptoGetError(void);
const char* zavCryptoGetErrorString(void);
int32_t zavDebugGetError(void);
const char* zavDebugGetErrorString(void);
int32_t zavDeviceGetError(void);
const char* zavDeviceGetErrorString(void);
int32_t zavExtGetError(void);
const char* zavExtGetErrorString(void);
int32_t zavFileGetError(void);
const char* zavFileGetErrorString(void);
int32_t zavGLGetError(void);
const char* zavGLGetErrorString(void);
int32_t zavKeyboardGetError(void);
const char* zavKeyboardGetErrorString(void);
int32_t zavMemoryGetError(void);
const char* zavMemoryGetErrorString(void);
int32_t zavPointerGetError(void);
const char* zavPointerGetErrorString(void);
int32_t zavSecureStorageGetError(void);
const char* zavSecureStorageGetErrorString(void);
int32_t zavSocketGetError(void);
const char* zavSocketGetErrorString(void);
int32_t zavSoundGetError(void);
const char* zavSoundGetErrorString(void);
int32_t zavSurfaceGetError(void);
const char* zavSurfaceGetErrorString(void);
int32_t zavTimerGetError(void);
const char* zavTimerGetErrorString(void);
int32_t zavVibraGetError(void);
const char* zavVibraGetErrorString(void);
int32_t zavVideoGetError(void);
const char* zavVideoGetErrorString(void);
ZAV_EXTERN_C_END

#endif
