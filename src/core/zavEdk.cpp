// The extension kit: the small internal API extensions use to register and
// to reach the runtime.
#include "core/zavError.h"
#include "core/zavExt.h"
#include "device/zavCallbacks.h"
#include "device/zavThread.h"

// Thin forwarding layer between extensions and the registry, error, callback and thread modules,
// which hold the state. An extension registers its function table first; from then on the hash of
// its name leads to its data block and its error slot. The one decision taken here is which thread
// a callback registration belongs to.
ZAV_EXTERN_C_BEGIN

void zavEdkRegister(const char* name, const void* functions, uint32_t size, const uintptr_t* attributes,
                    zavExtStartFunc start, zavExtStopFunc stop, uint32_t dataSize) {
    zavExtRegister(name, functions, size, attributes, start, stop, dataSize);
}

// Null until the first request has allocated the block, and for an extension registered with a
// dataSize of 0.
void* zavEdkGlobalsGet(uint32_t hash) { return zavExtGlobalsGet(hash); }

void zavEdkErrorSet(uint32_t hash, int32_t code, int32_t level) { zavErrorSet_internal(hash, code, level); }

// Reading clears the code, so a second call returns 0 until another error is recorded.
int32_t zavEdkErrorGet(uint32_t hash) { return zavErrorGet(hash); }

zavResult zavEdkCallbacksRegister(zavDeviceID device, uint32_t count, uint32_t id, zavCallback function,
                                  void* userData, zavBool exclusive) {
    if (zavThreadGetCurrent_internal())
        return zavCallbacksRegister(device, count, id, function, userData, exclusive);
    // Work run on the OS thread for an application thread registers for that thread.
    return zavCallbacksRegisterThread(device, count, id, function, userData, exclusive,
                                      zavThreadGetRunOnOSRequester_internal());
}

zavResult zavEdkCallbacksRegisterInternal(zavDeviceID device, uint32_t count, uint32_t id, zavCallback function,
                                          void* userData, zavBool exclusive) {
    return zavCallbacksRegisterInternal(device, count, id, function, userData, exclusive);
}

zavResult zavEdkCallbacksUnRegister(zavDeviceID device, uint32_t count, int32_t id, void* function, uintptr_t key) {
    return zavCallbacksUnRegister(device, count, id, function, key);
}

intptr_t zavEdkThreadRunOnOSV(void* function, int count, va_list args) {
    return zavThreadRunOnOSVA(function, 0, count, args);
}

intptr_t zavEdkThreadRunOnOS(void* function, int count, ...) {
    va_list ap;
    va_start(ap, count);
    // The va_list form does the work; va_end has to wait until it returns, hence the result kept
    // in r.
    intptr_t r = zavEdkThreadRunOnOSV(function, count, ap);
    va_end(ap);
    return r;
}

ZAV_EXTERN_C_END
