// The image reader's services in the runtime: loader heap and code memory,
// SHA-1 and RSA against the built-in loader key, the device record, thunks,
// progress and yields while reading.
#include "core/zavStackSwitch.h"
#include "data/zavCrypto.h"
#include "debug/zavDebug.h"
#include "device/zavDevice.h"
#include "gl/zavGL.h"
#include "loader/YtZAV.h"
#include "loader/zavExec.h"
#include "loader/zavExports.h"
#include "loader/zavLoaderKey.h"
#include "memory/zavMemory.h"
#include "surface/zavSurface.h"

namespace {

// The kind given here must be handed back to rtRelease with the block, because each kind is freed
// by its own module. A kind other than loader or code falls through to the plain OS heap in both
// functions, so the pair stays matched for those too.
void* rtAlloc(size_t size, int kind) {
    switch (kind) {
    case YTZAV_MEM_LOADER: return zavMallocLoader(size);
    case YTZAV_MEM_CODE: return zavMallocOSCode(size);
    default: return zavMallocOS(size, 0);
    }
}

void rtRelease(void* block, int kind) {
    switch (kind) {
    case YTZAV_MEM_LOADER: zavFreeLoader(block); break;
    case YTZAV_MEM_CODE: zavFreeOSCode(block); break;
    default: zavFreeOS(block); break;
    }
}

void* rtShaBegin() { return zavCryptoSha1Init(); }
void rtShaUpdate(void* c, const void* data, uint32_t length) {
    zavCryptoSha1Update((zavSHA1*)c, data, (int32_t)length);
}
void rtShaEnd(void* c, uint8_t* digest) { zavCryptoSha1Final((zavSHA1*)c, digest); }

// Returns 0 only when the crypto module reports 0 for the signature over the 20-byte digest; every
// other result, negative ones included, becomes 1.
int rtVerify(const uint8_t* signature, uint32_t length, const uint8_t digest[20]) {
    return zavCryptoVerifyRsa(signature, (int32_t)length, digest, 20, ZAV_LOADER_KEY_MODULUS,
                              ZAV_LOADER_KEY_MODULUS_SIZE, ZAV_LOADER_KEY_EXPONENT, ZAV_LOADER_KEY_EXPONENT_SIZE) == 0
               ? 0
               : 1;
}

void rtSetVersion(int major, int minor, int revision, int architecture, int fpu, int currentForm) {
    zavDeviceSetImageInfo_internal(major, minor, architecture, (uint32_t)fpu);
    // The version has to be noted before the check, since zavExecCheckCompat gets only the
    // revision as an argument and reads the rest from what was noted here.
    zavExecNoteImageVersion_internal(major, minor, architecture, fpu);
    // The checks only warn: loading goes on whatever they find.
    if (currentForm) zavExecCheckCompat(revision);
}

// The size decides which text zavExecInsufficientMemory shows: while it is 0, memory counts as
// having run out before the image was loaded.
void rtNoteMemory(uint32_t size) { g_zavExecGlobals.appMemorySize = (int32_t)size; }

int rtArchitecture() { return zavDeviceGetInt(8); }

int rtThunks() { return zavStackSwitchThunksEnabled() ? 1 : 0; }

// The thunk is picked by the attribute flags and the stack switch setting alone; the function's
// address serves only to recognise the two GL stubs.
uintptr_t rtThunkFor(int exportIndex, uintptr_t function, uint8_t attribute) {
    (void)exportIndex;
    // The GL stubs ignore their arguments, so they never need the fast form.
    bool stub = function == (uintptr_t)&zavGLUnavailable || function == (uintptr_t)&zavGLNotFoundMsg;
    int fast = (attribute & ZAV_EXPORT_ATTR_FAST) && !stub;
    return (uintptr_t)zavStackSwitchGetThunkAddress(zavStackSwitchIsEnabled(), attribute & ZAV_EXPORT_ATTR_RESULT, fast,
                                                    (attribute & ZAV_EXPORT_ATTR_NOLOCK) != 0);
}

void rtDynamicSpace(void* address, uint32_t size) {
    (void)size;
    zavStackSwitchSetDynamicSpace(address);
}

// Returns 1 to tell the reader to stop, 0 to go on. A negative percent means there is no progress
// to report, and the callback is then skipped.
int rtAfterBlock(int percent) {
    zavExecGlobals& g = g_zavExecGlobals;
    if (g.progress && percent >= 0) g.progress(percent);
    zavDeviceYield(0);
    if (zavDeviceCheckQuitRequest()) {
        // zavExecDoExecuteLoop reads this flag so that a load ended by the user is not returned as
        // a failed run.
        g.quitDuringLoad = 1;
        return 1;
    }
    if (zavDeviceCheckPauseRequest()) zavSurfaceShow();
    return 0;
}

void rtFlush(void* address, size_t length) { zavExecICacheFlush(address, length); }

YtZAVServices makeServices() {
    // The braces clear the structure first, so a service not assigned below is a null pointer
    // instead of garbage.
    YtZAVServices s = {};
    s.alloc = rtAlloc;
    s.release = rtRelease;
    s.protect = zavMemoryProtect;
    s.show = zavExecShow;
    s.sha1Begin = rtShaBegin;
    s.sha1Update = rtShaUpdate;
    s.sha1End = rtShaEnd;
    s.verify = rtVerify;
    s.setVersion = rtSetVersion;
    s.noteMemorySize = rtNoteMemory;
    s.deviceArchitecture = rtArchitecture;
    s.thunksEnabled = rtThunks;
    s.thunkFor = rtThunkFor;
    s.setDynamicSpace = rtDynamicSpace;
    s.afterBlock = rtAfterBlock;
    s.flushCode = rtFlush;
    // A pointer to the live table, not a copy: zavExec.cpp rebuilds the table at each
    // initialisation, and the reader then sees the new contents without this structure being made
    // again.
    s.exports = &g_zavExecGlobals.exports;
    return s;
}

// Filled by a function call during static initialisation, so constructors of globals in other
// source files must not rely on it being ready.
const YtZAVServices g_runtimeServices = makeServices();

}  // namespace

extern "C" {

const YtZAVServices* YtZAVRuntimeServices(void) { return &g_runtimeServices; }

YtZAV* YtZAVRead(const char* path, YtZAVReadFunc read, void* context, uint8_t bind) {
    YtZAV* image = YtZAVReadWith(path, read, context, bind, &g_runtimeServices);
    g_zavExecGlobals.reading = nullptr;
    return image;
}

}  // extern "C"
