// Extension registry: named tables of functions an application fetches at
// run time (zavExtGet by name, zavExtGetHash by the name's hash) and calls
// through. An extension registers once, when the registry starts; its start
// function runs on the first request, its stop function at shutdown; the
// addresses handed to the running application are dynamic call thunks, so
// calls through them cross the runtime boundary like calls through the
// export table. Each extension has an error slot and may own a zero-filled
// data block.
//
// Adding a built-in extension (another module's; zavExtSoundRecord_register.cpp
// is a complete example):
//   1. Write one unit zav<Name>_register.cpp here with
//          void zavSoundRecord_register(void) {
//              static const void* const table[] = {(void*)&zavSoundRecordGetErrorString, ...};
//              zavExtRegister("zavSoundRecord", table, sizeof table, nullptr,
//                             startRecord, stopRecord, sizeof(zavSoundRecordGlobals));
//          }
//      The table and the attribute table (one pointer-sized word per
//      function: 0x10 fast, 0x40 entered without the global lock; null for
//      all 0) are copied, the name is not: pass a literal. The data block of
//      the given size is zero-filled before the start function runs; reach it
//      with zavEdkGlobalsGet(hash of the name). The start function returns 0,
//      or 1 to keep the extension unavailable until shutdown; the stop
//      function runs at shutdown for a started extension.
//   2. Declare the register function below and put it in kBuiltins in
//      zavExt.cpp at its place in the built-in order.
//   3. Record errors with zavEdkErrorSet(hash, code, level) and read them
//      with zavEdkErrorGet(hash); the hash is zavExtHash(name).
#ifndef ZAV_CORE_EXT_H
#define ZAV_CORE_EXT_H

#include <stdarg.h>

#include "core/zavTypes.h"
#include "device/zavDeviceThreadState.h"

ZAV_EXTERN_C_BEGIN

enum { ZAV_EXT_MAX_RECORDS = 64 };
enum { ZAV_EXT_ERROR_ARGUMENT = 1, ZAV_EXT_ERROR_NOT_FOUND = 4 };
// Attribute word bits of an extension's functions (as the export table's).
enum { ZAV_EXT_ATTR_FAST = 0x10, ZAV_EXT_ATTR_NOLOCK = 0x40 };

typedef int (*zavExtStartFunc)(void);
typedef void (*zavExtStopFunc)(void);

typedef struct zavExtRecord {
    uint32_t hash;
    uint8_t initialised;
    uint8_t startFailed;
    uint8_t thunked;
    const char* name;  // not copied
    zavExtStartFunc start;
    zavExtStopFunc stop;
    uintptr_t* functions;        // loader-heap copy
    const uintptr_t* attributes;  // loader-heap copy or null
    uint32_t tableSize;          // bytes of either table
    zavErrorSlot error;
    void* data;  // OS heap, zero-filled before the start function runs
    uint32_t dataSize;
    void* library;  // closed at shutdown
} zavExtRecord;

typedef struct zavExtGlobals {
    void* debugHeap;
    int32_t count;
    zavExtRecord records[ZAV_EXT_MAX_RECORDS];
} zavExtGlobals;

extern zavExtGlobals g_zavExtGlobals;

// ---- Exported to the application ----
zavResult zavExtGet(const char* name, void* out, int32_t size);
zavResult zavExtGetHash(uint32_t hash, void* out, int32_t size);
int32_t zavExtGetError(void);
const char* zavExtGetErrorString(void);

// ---- Internal ----
// Lower-case djb2 of the name (bytes taken as signed).
uint32_t zavExtHash(const char* name);
int zavExtInit(void);
void zavExtTerminate(void);
void zavExtReadConfig(void);
// Ignored once 64 extensions are registered.
void zavExtRegister(const char* name, const void* functions, uint32_t size, const uintptr_t* attributes,
                    zavExtStartFunc start, zavExtStopFunc stop, uint32_t dataSize);
zavExtRecord* zavExtLookup(uint32_t hash);
zavBool zavExtIsInitialised(uint32_t hash);
void* zavExtGlobalsGet(uint32_t hash);
zavResult zavExtGetHash_internal(const char* name, uint32_t hash, void* out, int32_t size);
// Records a library handle the registry closes when it stops the extension.
void zavExtSetLibrary_internal(uint32_t hash, void* library);
zavErrorSlot* zavExtLookupErrorSlot(zavDeviceID hash);

// ---- The extension kit ----
void zavEdkRegister(const char* name, const void* functions, uint32_t size, const uintptr_t* attributes,
                    zavExtStartFunc start, zavExtStopFunc stop, uint32_t dataSize);
void* zavEdkGlobalsGet(uint32_t hash);
void zavEdkErrorSet(uint32_t hash, int32_t code, int32_t level);
int32_t zavEdkErrorGet(uint32_t hash);
zavResult zavEdkCallbacksRegister(zavDeviceID device, uint32_t count, uint32_t id, zavCallback function,
                                  void* userData, zavBool exclusive);
zavResult zavEdkCallbacksRegisterInternal(zavDeviceID device, uint32_t count, uint32_t id, zavCallback function,
                                          void* userData, zavBool exclusive);
zavResult zavEdkCallbacksUnRegister(zavDeviceID device, uint32_t count, int32_t id, void* function, uintptr_t key);
intptr_t zavEdkThreadRunOnOS(void* function, int count, ...);
intptr_t zavEdkThreadRunOnOSV(void* function, int count, va_list args);

// ---- Registration of the built-in extensions, in the order zavExtInit calls them ----
void zavExtLibrary_register(void);    // "zavLibrary", "zavExtLoadLibaray"
void zavExtVFS_register(void);        // "zavVFS"
void zavSoundRecord_register(void);   // "zavSoundRecord" (the sound module's recorder)
void zavExtDebugHeap_register(void);  // "zavDebugHeap", "zavExtDebugHeap"
void zavExtOSExec_register(void);     // "zavOSExec", "zavExtOSExec", "zavOSReadString"
void zavExtThread_register(void);     // "zavThread"
void zavExtSocketOpt_register(void);  // "zavSocketOpt", "zavExtSocketOpt"
void zavExtTest_register(void);       // "zavTest"

// ---- Functions of the built-in extensions ----
void* zavLibraryOpen(const char* name);
zavResult zavLibraryClose(void* handle);
const char* zavLibraryGetErrorString(void);
void* zavLibraryGetSymbol(void* handle, const char* name);
const char* zavVFSGetErrorString(void);
int32_t zavVFSGetError(void);
zavResult zavVFSMount(const char* path, const char* target);
zavResult zavVFSUnmount(const char* path);
void* zavExtDebugHeap(void);
int32_t zavExtDebugHeapSize(void);
zavResult zavOSExecExecute(const char* url, uint8_t exitAfter);
const char* zavOSReadStringUTF8(const char* prompt);
const char* zavOSReadStringUTF8WithDefault(const char* prompt, const char* defaultText);

// The platform's library loader (src/platform/qnx/zavExt_dl.cpp).
void* zavLibraryOpen_platform(const char* name);
void* zavLibraryGetSymbol_platform(void* handle, const char* name);  // null handle: the default scope
int zavLibraryClose_platform(void* handle);                            // dlclose's result
const char* zavLibraryError_platform(void);                            // dlerror's text or null
int32_t zavExtProcessId_platform(void);

ZAV_EXTERN_C_END

#endif
