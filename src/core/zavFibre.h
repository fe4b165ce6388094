// Fibres: cooperatively scheduled contexts with their own stacks, switched
// explicitly on one thread. A thread has at most three, its main fibre (its
// native context) included. Used to run application code on an application
// stack while the native stack serves the runtime.
#ifndef ZAV_CORE_FIBRE_H
#define ZAV_CORE_FIBRE_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

typedef void* (*zavFibreFunc)(void* argument);

typedef struct zavFibre {
    uintptr_t savedStackPtr;  // saved context of a fibre that is not running
    uint8_t* stackStart;      // 0 for the main fibre
    int32_t stackSize;        // -1 marks the main fibre
    uint8_t stackGuarded;
    uint8_t stackOwned;  // allocated here, freed here
    zavFibreFunc function;
    void* argument;
    void* result;
    int32_t finished;
    struct zavFibre* parent;  // current when this one was created
} zavFibre;

enum { ZAV_FIBRE_SLOTS = 3 };

typedef struct zavFibreTLS {
    zavFibre* current;
    zavFibre* main;
    uint8_t inUse[ZAV_FIBRE_SLOTS];
    zavFibre slots[ZAV_FIBRE_SLOTS];
    int32_t cursor;
} zavFibreTLS;

// Module record (slot ZAV_GLOBALS_FIBRE): the fibre module and the stack-switching state.
typedef struct zavFibreGlobals {
    uint8_t* dynamicSpace;  // 512 dynamic callback slots, or null
    uint8_t stackSwitchOn;
    uint8_t fastPathOff;
    uint8_t thunksDisabled;  // "DisableThunks"
    uint8_t inited;
} zavFibreGlobals;
extern zavFibreGlobals g_zavFibreGlobals;

int zavFibreInit(void);
void zavFibreTerminate(void);
void zavFibreInitTLS(void);
void zavFibreTermTLS(void);
zavFibreTLS* zavFibreGetTLS(void);  // the caller's record or null
zavFibre* zavFibreGetCurrent(void);
zavFibre* zavFibreGetMain(void);
zavFibre* zavFibreCreate(zavFibreFunc function, uint32_t stackSize, void* argument, void* stackBuffer,
                         uint8_t guarded);
void* zavFibreJoin(zavFibre* fibre);
void zavFibreExit(zavFibre* target, void* result);

// The context switch and the three steps it uses.
void zavFibreSwitch_asm(zavFibre* target);
void zavFibreCallStartFunc(void);  // start trampoline: the first switch to a new fibre "returns" here
void zavFibreSetCurrent(zavFibre* fibre);
void zavFibreSaveCurrentStackPtr(uintptr_t stackPtr);
uintptr_t zavFibreGetStackPtr(zavFibre* fibre);
void zavFibreRunCurrent_internal(void);  // called by the trampoline; never returns

ZAV_EXTERN_C_END

#endif
