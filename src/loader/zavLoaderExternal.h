// Calls from the loader into modules of later work (surface, sound, splash,
// extensions) and into parts of this runtime that a unit-test binary may not
// link. Each is a weak reference: what is not linked is skipped. The runtime
// executable links every module library whole, so everything that exists is
// found there. Private to src/loader.
#ifndef ZAV_LOADER_EXTERNAL_H
#define ZAV_LOADER_EXTERNAL_H

#include <stdarg.h>

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
#define ZAV_WEAK __attribute__((weak))
// Debug output and dialogs.
int YtDebugErrorShow(const char* format, ...) ZAV_WEAK;
void YtDebugClearConfigCache(void) ZAV_WEAK;
void zavDebugReadConfig(void) ZAV_WEAK;
void zavDebugOutputString(const char* text) ZAV_WEAK;
int64_t zavDebugGetAutoStopMs_internal(void) ZAV_WEAK;
// Device start-up and the OS thread.
int zavDeviceStartup(void) ZAV_WEAK;
void zavDeviceShutdown(void) ZAV_WEAK;
void zavDeviceCheckVersion(void) ZAV_WEAK;
int zavDeviceInitOSThread(void) ZAV_WEAK;
void zavDeviceRunOSThread(void) ZAV_WEAK;
void zavDeviceSetState_internal(int32_t state) ZAV_WEAK;
void zavThreadReadConfig(void) ZAV_WEAK;
// Later modules.
void zavSoundStop(void) ZAV_WEAK;
void zavSoundRecordStop(void) ZAV_WEAK;
zavBool zavExtIsInitialised(uint32_t hash) ZAV_WEAK;
void zavExtReadConfig(void) ZAV_WEAK;
void zavInitiateSplashScreens(void) ZAV_WEAK;
// GL: the module is initialised and a GLES and an EGL version were loaded.
zavBool zavGL_available(void) ZAV_WEAK;
// GL: the stub that serves a name the GL libraries do not have.
uint32_t zavGLNotFoundMsg(void) ZAV_WEAK;
#undef ZAV_WEAK
ZAV_EXTERN_C_END

#endif
