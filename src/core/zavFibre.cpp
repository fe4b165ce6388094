// Fibres: three slots per thread, created stacks, join and exit.
#include "core/zavFibre.h"

#include "core/zavGlobals.h"
#include "core/zavStackSwitch.h"
#include "device/zavThread.h"
#include "memory/zavMemory.h"
#include "stdlib/YtStdlib.h"

zavFibreGlobals g_zavFibreGlobals;

namespace {

thread_local zavFibreTLS* t_fibres = nullptr;

// Size of the saved context at a fibre's saved stack pointer, and the bytes a
// new stack keeps above it. See core/arm/zavFibre_arm.S and core/host/.
#if defined(__arm__)
// d8-d15 (the runtime is hard-float, so they are callee-saved), then R4-R11, IP, LR.
constexpr uintptr_t kContextBytes = 64 + 40;
constexpr uintptr_t kContextReturnOffset = 64 + 36;
constexpr uintptr_t kStackAlign = 8;
#else
// x86-64: alignment pad, R15, R14, R13, R12, RBX, RBP, return address.
constexpr uintptr_t kContextBytes = 64;
constexpr uintptr_t kContextReturnOffset = 56;
constexpr uintptr_t kStackAlign = 16;
#endif
// Bytes left unused above a new fibre's first frame.
constexpr uintptr_t kStackHeadroom = 28;

zavFibreTLS* fibres() {
    if (!t_fibres) zavFibreInitTLS();
    return t_fibres;
}

bool isSlotInUse(zavFibreTLS* tls, const zavFibre* fibre) {
    for (int i = 0; i < ZAV_FIBRE_SLOTS; ++i)
        if (tls->inUse[i] && &tls->slots[i] == fibre) return true;
    return false;
}

int slotIndex(zavFibreTLS* tls, const zavFibre* fibre) {
    for (int i = 0; i < ZAV_FIBRE_SLOTS; ++i)
        if (&tls->slots[i] == fibre) return i;
    return -1;
}

zavFibre* takeSlot(zavFibreTLS* tls) {
    for (int k = 0; k < ZAV_FIBRE_SLOTS; ++k) {
        int i = (int)((uint32_t)(tls->cursor + k) % ZAV_FIBRE_SLOTS);
        if (!tls->inUse[i]) {
            tls->inUse[i] = 1;
            tls->cursor++;
            YtMemset(&tls->slots[i], 0, sizeof(zavFibre));
            return &tls->slots[i];
        }
    }
    return nullptr;
}

void freeSlot(zavFibreTLS* tls, zavFibre* fibre) {
    int i = slotIndex(tls, fibre);
    if (i < 0) return;
    tls->inUse[i] = 0;
    YtMemset(fibre, 0, sizeof(zavFibre));
}

void freeStack(zavFibre* fibre) {
    if (!fibre->stackOwned || !fibre->stackStart) return;
    if (fibre->stackGuarded)
        zavFreeOSGuarded(fibre->stackStart);
    else
        zavFreeOS(fibre->stackStart);
    fibre->stackStart = nullptr;
    fibre->stackOwned = 0;
}

zavFibre* makeMain(zavFibreTLS* tls) {
    if (tls->main) return tls->main;
    zavFibre* f = takeSlot(tls);
    if (!f) return nullptr;
    f->stackStart = nullptr;
    f->stackSize = -1;
    tls->main = f;
    tls->current = f;
    return f;
}

void releaseStacks(zavFibreTLS* tls) {
    for (int i = 0; i < ZAV_FIBRE_SLOTS; ++i) {
        zavFibre* f = &tls->slots[i];
        if (tls->inUse[i] && f != tls->current && f != tls->main) freeStack(f);
    }
    YtMemset(tls->inUse, 0, sizeof(tls->inUse));
    YtMemset(tls->slots, 0, sizeof(tls->slots));
    tls->cursor = 0;
    tls->current = nullptr;
    tls->main = nullptr;
}

void switchTo(zavFibre* target) { zavFibreSwitch_asm(target); }

}  // namespace

extern "C" int zavFibreInit(void) {
    zavInitGlobals(ZAV_GLOBALS_FIBRE, &g_zavFibreGlobals, sizeof(g_zavFibreGlobals));
    g_zavFibreGlobals.inited = 1;
    zavStackSwitchInit();
    return 0;
}

extern "C" void zavFibreTerminate(void) {
    zavStackSwitchTerminate();
    if (t_fibres) releaseStacks(t_fibres);
    zavFreeGlobals(ZAV_GLOBALS_FIBRE, &g_zavFibreGlobals, sizeof(g_zavFibreGlobals));
}

extern "C" void zavFibreInitTLS(void) {
    if (!t_fibres) {
        t_fibres = (zavFibreTLS*)zavMallocOS(sizeof(zavFibreTLS), 1);
        if (!t_fibres) return;
        YtMemset(t_fibres, 0, sizeof(zavFibreTLS));
    }
    makeMain(t_fibres);
    zavThreadTLS* rec = zavThreadGetTLSRecord_internal();
    if (rec) rec->fibre = t_fibres;
}

extern "C" void zavFibreTermTLS(void) {
    zavFibreTLS* tls = t_fibres;
    if (!tls) return;
    releaseStacks(tls);
    t_fibres = nullptr;
    zavThreadTLS* rec = zavThreadGetTLSRecord_internal();
    if (rec && rec->fibre == tls) rec->fibre = nullptr;
    zavFreeOS(tls);
}

extern "C" zavFibreTLS* zavFibreGetTLS(void) { return t_fibres; }

extern "C" zavFibre* zavFibreGetCurrent(void) {
    zavFibreTLS* tls = fibres();
    if (!tls) return nullptr;
    if (!tls->current) makeMain(tls);
    return tls->current;
}

extern "C" zavFibre* zavFibreGetMain(void) {
    zavFibreTLS* tls = fibres();
    if (!tls) return nullptr;
    return makeMain(tls);
}

extern "C" zavFibre* zavFibreCreate(zavFibreFunc function, uint32_t stackSize, void* argument, void* stackBuffer,
                                    uint8_t guarded) {
    zavFibreTLS* tls = fibres();
    if (!tls || !function) return nullptr;
    // The saved context and the headroom must fit, and the size must stay a
    // positive int32 (-1 marks the main fibre).
    if (stackSize < kContextBytes + kStackHeadroom + 64 || stackSize > 0x7FFFFFF0u) return nullptr;
    zavFibre* f = takeSlot(tls);
    if (!f) return nullptr;
    if (!tls->main && !makeMain(tls)) {
        freeSlot(tls, f);
        return nullptr;
    }
    uint8_t* stack = (uint8_t*)stackBuffer;
    if (!stack) {
        stack = guarded ? (uint8_t*)zavMallocOSGuarded(stackSize, "Stack", 1) : (uint8_t*)zavMallocOS(stackSize, 1);
        if (!stack) {
            freeSlot(tls, f);
            return nullptr;
        }
        f->stackOwned = 1;
        f->stackGuarded = guarded ? 1 : 0;
    }
    f->stackStart = stack;
    f->stackSize = (int32_t)stackSize;
    f->parent = tls->current;
    YtMemset(stack, 0, stackSize);
    uintptr_t sp = ((uintptr_t)stack + stackSize - kStackHeadroom - kContextBytes) & ~(kStackAlign - 1);
    *(uintptr_t*)(sp + kContextReturnOffset) = (uintptr_t)&zavFibreCallStartFunc;
    f->savedStackPtr = sp;
    f->function = function;
    f->argument = argument;
    return f;
}

extern "C" void* zavFibreJoin(zavFibre* fibre) {
    zavFibreTLS* tls = t_fibres;
    if (!tls || !fibre || !isSlotInUse(tls, fibre)) return nullptr;
    // A fibre that is the current one cannot finish while we wait here.
    while (!fibre->finished) {
        if (fibre == tls->current || fibre == tls->main) return nullptr;
        switchTo(fibre);
    }
    void* result = fibre->result;
    if (fibre != tls->current && fibre != tls->main) freeStack(fibre);
    freeSlot(tls, fibre);
    return result;
}

extern "C" void zavFibreExit(zavFibre* target, void* result) {
    zavFibreTLS* tls = t_fibres;
    if (!tls) return;
    zavFibre* self = tls->current;
    if (!target) target = (self && self->parent) ? self->parent : tls->main;
    if (!self || self == tls->main || !target || !isSlotInUse(tls, target) || target->finished ||
        target == self)
        return;
    self->result = result;
    self->finished = 1;
    switchTo(target);
    // Never resumed: nothing switches to a finished fibre.
}

extern "C" void zavFibreSetCurrent(zavFibre* fibre) {
    if (t_fibres) t_fibres->current = fibre;
}

extern "C" void zavFibreSaveCurrentStackPtr(uintptr_t stackPtr) {
    if (t_fibres && t_fibres->current) t_fibres->current->savedStackPtr = stackPtr;
}

extern "C" uintptr_t zavFibreGetStackPtr(zavFibre* fibre) { return fibre ? fibre->savedStackPtr : 0; }

extern "C" void zavFibreRunCurrent_internal(void) {
    zavFibre* self = t_fibres->current;
    void* result = self->function(self->argument);
    zavFibreExit(nullptr, result);
    // The exit cannot be refused here: the parent (or the main fibre) is alive
    // and not current. Should it be freed all the same, there is nowhere to go.
    for (;;) zavFibreExit(t_fibres->main, result);
}
