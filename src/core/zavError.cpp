// Error reporting: each thread's runtime record holds one slot per built-in
// module; extensions keep theirs in the extension registry; a process-wide
// fallback catches errors raised on threads the runtime does not know.
#include "core/zavError.h"

#include "config/zavConfig.h"
#include "core/zavExt.h"

namespace {
// Records, reads and clears error codes and keeps the per-thread counter that decides whether an
// error counts. The Enable/Disable and Begin/End pairs move that counter, so they must balance on
// the same thread. A recorded code stays until zavErrorGet takes it or a later error overwrites
// it.
zavErrorFallback g_fallback = {0, 0, 0};
int32_t g_traceLevel = 2;

zavErrorSlot* slotFor(zavDeviceThreadState* state, zavDeviceID module) {
    if (module < ZAV_ID_BUILTIN_COUNT) return state ? &state->errors[module] : nullptr;
    return zavExtLookupErrorSlot(module);
}
}  // namespace

ZAV_EXTERN_C_BEGIN

void* zavErrorSet_internal(zavDeviceID module, int32_t code, int32_t level) {
    zavDeviceThreadState* state = zavDeviceGetTLS();
    // Tested before slotFor, so on a thread without a record extension errors go to the fallback
    // too, and a newer one replaces the older.
    if (!state) {
        g_fallback.module = module;
        g_fallback.code = code;
        g_fallback.level = level;
        return nullptr;
    }
    // With the counter at 1, zavInternalCallBegin lowers it to 0 and errors are dropped until
    // zavInternalCallEnd.
    if (state->errorEnable <= 0) return nullptr;
    // Nothing recorded while the slot is looked up may count.
    state->errorEnable--;
    zavErrorSlot* slot = slotFor(state, module);
    if (slot) {
        slot->code = code;
        slot->level = level;
    }
    state->errorEnable++;
    return nullptr;
}

int32_t zavErrorGet(zavDeviceID module) {
    zavErrorSlot* slot = slotFor(zavDeviceGetTLS(), module);
    if (!slot) return 0;
    int32_t code = slot->code;
    // Only the code is reset; the level keeps its last value.
    slot->code = 0;
    return code;
}

int32_t zavErrorPeek(zavDeviceID module, const char** textOut) {
    if (textOut) *textOut = "";
    zavErrorSlot* slot = slotFor(zavDeviceGetTLS(), module);
    return slot ? slot->code : 0;
}

void zavErrorEnable(void) {
    if (zavDeviceThreadState* s = zavDeviceGetTLS()) s->errorEnable++;
}

void zavErrorDisable(void) {
    if (zavDeviceThreadState* s = zavDeviceGetTLS()) s->errorEnable--;
}

void zavInternalCallBegin(void) {
    if (zavDeviceThreadState* s = zavDeviceGetTLS()) {
        s->errorEnable--;
        s->internalDepth++;
    }
}

void zavInternalCallEnd(void) {
    if (zavDeviceThreadState* s = zavDeviceGetTLS()) {
        s->errorEnable++;
        s->internalDepth--;
    }
}

int zavInternalCallDepth(void) {
    zavDeviceThreadState* s = zavDeviceGetTLS();
    return s ? s->internalDepth : 0;
}

int zavErrorInit(void) {
    g_traceLevel = zavConfigGet("SysTraceError", 2);
    return 0;
}

void zavErrorTerminate(void) {}

zavErrorFallback* zavErrorGetFallback_internal(void) { return &g_fallback; }

void zavErrorForwardFallback_internal(void) {
    if (g_fallback.module == 0) return;
    zavDeviceID module = g_fallback.module;
    // Cleared before re-recording: if this thread has no record either, zavErrorSet_internal fills
    // the fallback again, and clearing it afterwards would lose the error.
    g_fallback.module = 0;
    zavErrorSet_internal(module, g_fallback.code, g_fallback.level);
}

int32_t zavErrorGetTraceLevel_internal(void) { return g_traceLevel; }

ZAV_EXTERN_C_END
