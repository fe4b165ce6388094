// Types, module numbers and module bits shared by every part of the runtime.
#ifndef ZAV_CORE_TYPES_H
#define ZAV_CORE_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZAV_EXTERN_C_BEGIN extern "C" {
#define ZAV_EXTERN_C_END }
#else
#define ZAV_EXTERN_C_BEGIN
#define ZAV_EXTERN_C_END
#endif

// Functions that take or return floating-point values across the application
// boundary use the base calling convention (applications are softfp).
#if defined(__arm__) && defined(__ARM_PCS_VFP)
#define ZAV_SOFTFP __attribute__((pcs("aapcs")))
#else
#define ZAV_SOFTFP
#endif

typedef int32_t zavResult;  // 0 success, 1 failure
typedef uint8_t zavBool;    // 0 or 1
typedef uint32_t zavDeviceID;
typedef int (*zavCallback)(void* systemData, void* userData);

enum { ZAV_OK = 0, ZAV_FAIL = 1 };

// Module numbers under which errors are recorded and callbacks raised.
enum {
    ZAV_ID_DEVICE = 0,
    ZAV_ID_FILE = 1,
    ZAV_ID_SURFACE = 2,
    ZAV_ID_AUDIO = 3,
    ZAV_ID_POINTER = 6,
    ZAV_ID_DEBUG = 7,
    ZAV_ID_VIDEO = 8,
    ZAV_ID_MEMORY = 9,
    ZAV_ID_SOUND = 11,
    ZAV_ID_SOCKET = 12,
    ZAV_ID_KEYBOARD = 13,
    ZAV_ID_TIMER = 14,
    ZAV_ID_SECURESTORAGE = 16,
    ZAV_ID_VIBRA = 17,
    ZAV_ID_CONFIG = 18,
    ZAV_ID_GL = 20,
    ZAV_ID_COMPRESSION = 21,
    ZAV_ID_CRYPTO = 22,
    ZAV_ID_EXT = 24,
    ZAV_ID_ACCELEROMETER = 25,
    ZAV_ID_BUILTIN_COUNT = 26
};

// Module bits: which modules are initialised (zavDeviceInit / Terminate / IsInitialised).
enum {
    ZAV_MODULE_VIDEO = 0x1,
    ZAV_MODULE_SOUND = 0x2,
    ZAV_MODULE_AUDIO = 0x4,
    ZAV_MODULE_THREAD = 0x8,
    ZAV_MODULE_POINTER = 0x10,
    ZAV_MODULE_KEYBOARD = 0x20,
    ZAV_MODULE_SURFACE = 0x40,
    ZAV_MODULE_VIBRA = 0x80,
    ZAV_MODULE_TIMER = 0x100,
    ZAV_MODULE_SECURESTORAGE = 0x200,
    ZAV_MODULE_DEBUG = 0x2000,
    ZAV_MODULE_FILE = 0x4000,
    ZAV_MODULE_CONFIG = 0x10000,
    ZAV_MODULE_MEMORY = 0x20000,
    ZAV_MODULE_SOCKET = 0x40000,
    ZAV_MODULE_GL = 0x80000,
    ZAV_MODULE_ERROR = 0x100000,
    ZAV_MODULE_COMPRESSION = 0x200000,
    ZAV_MODULE_CALLBACKS = 0x1000000,
    ZAV_MODULE_FIBRE = 0x2000000,
    ZAV_MODULE_CRYPTO = 0x4000000,
    ZAV_MODULE_EXT = 0x8000000,
    ZAV_MODULE_DEVICE = 0x10000000,
    ZAV_MODULE_ACCELEROMETER = 0x20000000
};

// Slots of the module record registry (zavInitGlobals / zavFreeGlobals).
enum {
    ZAV_GLOBALS_EXEC = 1,
    ZAV_GLOBALS_MEMORY = 2,
    ZAV_GLOBALS_CALLBACKS = 3,
    ZAV_GLOBALS_DEVICE = 4,
    ZAV_GLOBALS_KEYBOARD = 5,
    ZAV_GLOBALS_AUDIO = 6,
    ZAV_GLOBALS_SURFACE = 9,
    ZAV_GLOBALS_GL = 10,
    ZAV_GLOBALS_VIBRA = 11,
    ZAV_GLOBALS_SOUND = 12,
    ZAV_GLOBALS_FILE = 13,
    ZAV_GLOBALS_CONFIG = 14,
    ZAV_GLOBALS_DEBUG = 15,
    ZAV_GLOBALS_SOCKET = 17,
    ZAV_GLOBALS_VIDEO = 18,
    ZAV_GLOBALS_TIMER = 20,
    ZAV_GLOBALS_COMPRESSION = 21,
    ZAV_GLOBALS_FIBRE = 23,
    ZAV_GLOBALS_CRYPTO = 24,
    ZAV_GLOBALS_EXT = 25,
    ZAV_GLOBALS_POINTER = 26,
    ZAV_GLOBALS_ACCELEROMETER = 27,
    ZAV_GLOBALS_THREAD = 30
};

#endif
