// The loader driver: start-up, configuration sources, finding and loading
// the executable, the exec stack of queued executables, teardown.
#ifndef ZAV_LOADER_EXEC_H
#define ZAV_LOADER_EXEC_H

#include "core/zavTypes.h"
#include "loader/YtZAV.h"

ZAV_EXTERN_C_BEGIN

enum { ZAV_EXEC_STACK_DEPTH = 3, ZAV_EXEC_PATH_SIZE = 128 };

// Module masks used by the driver.
#define ZAV_EXEC_FIRST_MODULES 0x0A216148u
#define ZAV_EXEC_REMAINING_MODULES 0xFFFDFFFFu
#define ZAV_EXEC_MEMORY_MODULE 0x00020000u

typedef struct zavExecStackEntry {
    char path[ZAV_EXEC_PATH_SIZE];
    char root[ZAV_EXEC_PATH_SIZE];
    char* append;   // OS heap or null
    char* prepend;  // OS heap or null
} zavExecStackEntry;

typedef void (*zavExecProgressCallback)(int percent);

typedef struct zavExecGlobals {
    YtZAV* current;
    zavExportRecord exports;
    int32_t stackCount;
    zavExecStackEntry stack[ZAV_EXEC_STACK_DEPTH];
    zavExecProgressCallback progress;
    YtZAV* reading;
    int32_t executionCount;
    uint8_t quitDuringLoad;
    uint8_t deviceStarted;
    int32_t appMemorySize;
    void* loaderFibre;
} zavExecGlobals;

extern zavExecGlobals g_zavExecGlobals;

zavBool zavLoaderBootstrap(void);
int zavLoaderInit(void);
int zavLoaderRun(void);
void zavLoaderTerminate(void);
void* threadMain(void* argument);

zavResult zavExecInit(void);
zavResult zavExecDoInit(const char* root);
int zavExecReadConfigFiles(void);
int zavExecReadConfigFromZAVFiles(void);
int zavExecReadConfigFromZAV(const char* name);
zavResult zavExecGetExecutable(char* out);
zavResult zavExecCheckCompat(int revision);
// The reader stores the image's version here before the compatibility checks.
void zavExecNoteImageVersion_internal(int major, int minor, int architecture, int fpu);
YtZAV* zavExecLoad(const char* path);
zavResult zavExecExecute(YtZAV* image);
int zavExecStart(uintptr_t entry, uint32_t stackSize);
void zavExecExit(void);
zavResult zavExecPushNext(const char* exe, const char* root, const char* append, const char* prepend);
int zavExecDoExecuteLoop(void);
void zavExecTerminate(void);
void zavExecSetProgressCallback(zavExecProgressCallback callback);
void zavExecInsufficientMemory(void);
int zavExecSetupPaths(void);
void zavExecICacheFlush(void* start, size_t length);

// Shows a message through the error dialog (standard error when the debug
// module is not linked).
int zavExecShow(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when the first bytes of a file are the image magic: such data is read
// as stored, never handed to compression detection.
zavBool zavExecIsStoredImage(const uint8_t* bytes, uint32_t length);

// Platform side (src/platform/qnx/zavExec_posix.cpp).
// Calls entry on the current stack; returns when it returns or when
// zavExecExitJump_platform is called from inside it.
void zavExecCallWithExit_platform(void (*entry)(void));
// Leaves the main code called by zavExecCallWithExit_platform; returns when
// there is none to leave.
void zavExecExitJump_platform(void);
void zavExecWriteError_platform(const char* text);
void zavExecFlushCache_platform(void* start, size_t length);
// ICF text the launcher gives the first executable (read before, or with
// append set after, every configuration file), or null.
const char* zavExecGetLaunchText_platform(int append);
// Non-zero when every runtime call is to be traced on standard error.
int zavExecTraceRequested_platform(void);
// With ZAV_STARTUP_TIMES set, writes one line naming a start-up stage and the
// wall-clock time in microseconds, so a benchmark can split start-up into stages.
void zavExecMarkStage_platform(const char* stage);
// The crash report (a block on standard error and exit code 128 + signal when
// the process faults): installed at start-up, removed when the configuration
// says CPU exceptions are not handled; each thread gets its own signal stack
// at its start (so a stack overflow can still be reported) and gives it back
// at its end; the image being run is noted for offsets into it.
void zavExecInstallCrashReport_platform(void);
void zavExecRemoveCrashReport_platform(void);
void zavExecCrashReportThreadStart_platform(void);
void zavExecCrashReportThreadEnd_platform(void);
void zavExecCrashReportNoteImage_platform(const void* code, uint32_t codeSize, const void* data, uint32_t dataSize,
                                          uint32_t splitOffset, uint32_t linkBase);

ZAV_EXTERN_C_END

#endif
