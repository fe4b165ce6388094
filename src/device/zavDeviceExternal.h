// Calls from the device module into modules that are built separately and
// may not be linked into every binary (unit tests of single modules, modules
// of later issues). Each is a weak reference: a module that is not linked is
// simply skipped. Private to src/device.
#ifndef ZAV_DEVICE_EXTERNAL_H
#define ZAV_DEVICE_EXTERNAL_H

#include "core/zavEntry.h"
#include "core/zavFibre.h"
#include "core/zavGlobalLock.h"
#include "core/zavStackSwitch.h"
#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
#define ZAV_WEAK __attribute__((weak))
// Leaving the application's main code early (loader).
void zavExecExit(void) ZAV_WEAK;
// Module start and stop, in the device's start-up table.
int zavFileInit(void) ZAV_WEAK;
void zavFileTerminate(void) ZAV_WEAK;
int zavDebugInit(void) ZAV_WEAK;
void zavDebugTerminate(void) ZAV_WEAK;
int zavExtInit(void) ZAV_WEAK;
void zavExtTerminate(void) ZAV_WEAK;
int zavConfigInit(void) ZAV_WEAK;
void zavConfigTerminate(void) ZAV_WEAK;
int zavCryptoInit(void) ZAV_WEAK;
void zavCryptoTerminate(void) ZAV_WEAK;
int zavErrorInit(void) ZAV_WEAK;
void zavErrorTerminate(void) ZAV_WEAK;
int zavMemoryInit(void) ZAV_WEAK;
void zavMemoryTerminate(void) ZAV_WEAK;
void zavMemoryInitTLS(void) ZAV_WEAK;
void zavMemoryTermTLS(void) ZAV_WEAK;
int zavSecureStorageInit(void) ZAV_WEAK;
void zavSecureStorageTerminate(void) ZAV_WEAK;
int zavCompressionInit(void) ZAV_WEAK;
void zavCompressionTerminate(void) ZAV_WEAK;
// Modules of later issues: the device tick, suspend and resume of media, and
// what a resume refreshes.
void zavSocketTick(int64_t now) ZAV_WEAK;
void zavSoundTick(int64_t now) ZAV_WEAK;
void zavVideoTick(int64_t now) ZAV_WEAK;
void zavAudioTick(int64_t now) ZAV_WEAK;
void zavSoundSuspend(void) ZAV_WEAK;
void zavSoundResume(void) ZAV_WEAK;
void zavAudioSuspend(void) ZAV_WEAK;
void zavAudioResume(void) ZAV_WEAK;
void zavVideoSuspend(void) ZAV_WEAK;
void zavVideoResume(void) ZAV_WEAK;
void zavKeyboardClearState(void) ZAV_WEAK;
const char* zavSocketGetString(int32_t property) ZAV_WEAK;
// Hooks the surface and keyboard modules are to provide under these names:
int32_t zavKeyboardGetMapping_internal(int32_t abstractKey) ZAV_WEAK;  // key code the abstract key maps to, or -1
zavResult zavExecPushNext(const char* imagePath, const char* rootDirectory, const char* appendText,
                          const char* prependText) ZAV_WEAK;
// Settings (config). Before the configuration is loaded a setting has its default.
int zavConfigGet(const char* key, int defaultValue) ZAV_WEAK;
zavBool zavConfigGetBool(const char* key, int defaultValue) ZAV_WEAK;
// Dialogs (debug).
int YtDebugErrorShow(const char* format, ...) ZAV_WEAK __attribute__((format(printf, 1, 2)));
#undef ZAV_WEAK
ZAV_EXTERN_C_END

namespace zavdev {
inline int configGet(const char* key, int def) { return zavConfigGet ? zavConfigGet(key, def) : def; }
inline bool configBool(const char* key, int def) { return zavConfigGetBool ? zavConfigGetBool(key, def) != 0 : def != 0; }
inline void globalLock() { zavGlobalLock(); }
inline void globalUnlock() { zavGlobalUnlock(); }
inline bool stackSwitchOn() { return zavStackSwitchIsEnabled() != 0; }
}  // namespace zavdev

#endif
