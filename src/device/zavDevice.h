// Device module: module bits, start-up order, the yield loop, suspend,
// resume and quit, device properties, and the OS thread's event loop.
#ifndef ZAV_DEVICE_DEVICE_H
#define ZAV_DEVICE_DEVICE_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

struct _zavThread;

// Device callback ids (device 0, 27 ids).
enum { ZAV_DEVICE_CALLBACK_PAUSE = 0, ZAV_DEVICE_CALLBACK_UNPAUSE = 1, ZAV_DEVICE_CALLBACK_EXIT = 2 };
enum { ZAV_DEVICE_CALLBACK_COUNT = 27 };
// Device state (property 5).
enum { ZAV_DEVICE_STATE_PAUSED = 3, ZAV_DEVICE_STATE_QUITTING = 4, ZAV_DEVICE_STATE_RUNNING = 5 };
// zavDeviceNotifyEvent target meaning "every thread".
#define ZAV_DEVICE_NOTIFY_ALL ((struct _zavThread*)(intptr_t)-1)

// Runtime API version (property 9 and string 9) and build number (string 19).
#define ZAV_PRODUCT_VERSION "4.34.0"
#ifndef ZAV_BUILD_NUMBER
#define ZAV_BUILD_NUMBER "1"
#endif

// ---- Exported to the application ----
int64_t zavDeviceYield(int32_t ms);
int64_t zavDeviceYieldUntilEvent(int32_t ms);  // 0 = no limit
void zavDeviceUnYield(void);
zavBool zavDeviceCheckPauseRequest(void);
zavBool zavDeviceCheckQuitRequest(void);
void zavDeviceRequestQuit(void);
void zavDeviceExit(int32_t exitCode);
int32_t zavDeviceGetInt(int32_t property);
zavResult zavDeviceSetInt(int32_t property, int32_t value);
const char* zavDeviceGetString(int32_t property);
zavResult zavDeviceRegister(uint32_t id, zavCallback function, void* userData);
zavResult zavDeviceUnRegister(uint32_t id, zavCallback function);
void zavDeviceBacklightOn(void);
zavResult zavDeviceNetworkCheckStart(void);
zavResult zavDeviceNetworkCheckStop(void);
zavResult zavDeviceExecPushNext(const char* imagePath, const char* appendText, const char* prependText);
int32_t zavDeviceGetError(void);
const char* zavDeviceGetErrorString(void);

// ---- Internal ----
zavResult zavDeviceInit(uint32_t bits);
void zavDeviceTerminate(uint32_t bits);
void zavDeviceReadConfig(void);
// Non-zero when any module in mask is initialised.
zavBool zavDeviceIsInitialised(uint32_t mask);
// The word zavDeviceIsInitialised tests, for a module's own hot path to test
// its bit without a call (the address never changes).
const uint32_t* zavDeviceModuleBitsWord_internal(void);
// Sets (on != 0) or clears the given module bits; used by zavDeviceInit/Terminate and by tests.
void zavDeviceSetModuleBits_internal(uint32_t mask, int on);

void zavDeviceNotifyEvent(struct _zavThread* thread);  // thread, null, or ZAV_DEVICE_NOTIFY_ALL
void zavDeviceSignalSuspend(int wait);
void zavDeviceSignalResume(int wait);
// As zavDeviceSignalSuspend(1), telling whether the application confirmed the
// suspend within the wait (0 also when no application runs or a suspend was
// already signalled).
zavBool zavDeviceSignalSuspendConfirmed_internal(void);
void zavDeviceSleepAndSuspend(void);
void zavDeviceSetRotationInProgress_internal(zavBool on);
zavBool zavDeviceIsSuspendSignalled_internal(void);
void zavDeviceTick(int64_t now);
// Called with the time of every device tick, before the module ticks (tests).
void zavDeviceSetTickObserver_internal(void (*observer)(int64_t now));
void zavDeviceResetYieldTimes_internal(int64_t now);  // last quick tick and last full yield
void zavDeviceInitTLS(void);  // creates the calling thread's per-thread device record
void zavDeviceTermTLS(void);
zavBool zavDeviceVersionCheck(int32_t major, int32_t minor);
const char* zavDeviceArchitectureToString(int32_t index);
int32_t zavDeviceGetUserOrientation(void);
int32_t zavDeviceLocaleToLang(const char* locale);

// Loader and image reader.
void zavDeviceSetState_internal(int32_t state);  // the loader: 5 after each start-up, 4 at teardown
void zavDeviceSetAppRunning_internal(zavBool running);  // events are queued only while set
zavBool zavDeviceIsAppRunning_internal(void);
void zavDeviceSetImageInfo_internal(int32_t major, int32_t minor, int32_t arch, uint32_t flags);
int32_t zavDeviceGetExitCode_internal(void);                         // set by zavDeviceExit / property 15
void zavDeviceSetPreviousExit_internal(int32_t code, uint8_t extra);  // properties 15 and 23
void zavDeviceSetEntryPoint_internal(void* entry);
void* zavDeviceGetEntryPoint_internal(void);
void zavDeviceSetAutoStop_internal(int64_t deadlineMs);  // absolute runtime ms, 0 = none
zavBool zavDeviceGetHandleCpuExceptions_internal(void);
// Keyboard module's two layout values (-1 unset).
void zavDeviceSetKeyboardLayout_internal(int32_t first, int32_t second);
void zavDeviceGetKeyboardLayout_internal(int32_t* first, int32_t* second);  // -1 when unset

// ---- OS thread ----
int zavDeviceInitOSThread(void);  // 0 ok, 1 on failure
void zavDeviceRunOSThread(void);
void zavDeviceShutdown(void);
int zavDeviceStartup(void);
void zavDeviceCheckVersion(void);
// Whether an OS version text ("a.b.c...") is below 1.0.7; texts with fewer than three numbers are not.
zavBool zavDeviceIsOSVersionTooOld_internal(const char* text);
void zavDeviceExitLoader(int32_t status) __attribute__((noreturn));

// ---- Vibra (not available on this device) ----
typedef enum zavVibraProperty { ZAV_VIBRA_AVAILABLE = 0, ZAV_VIBRA_ENABLED = 1, ZAV_VIBRA_LEVEL = 2 } zavVibraProperty;
int zavVibraInit(void);
void zavVibraTerminate(void);
zavResult zavVibraVibrate(uint8_t amplitude, uint32_t durationMs);
void zavVibraStop(void);
int32_t zavVibraGetInt(int32_t property);
zavResult zavVibraSetInt(int32_t property, int32_t value);
int32_t zavVibraGetError(void);
const char* zavVibraGetErrorString(void);

ZAV_EXTERN_C_END

#endif
