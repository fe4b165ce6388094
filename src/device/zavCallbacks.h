// Callback registrations per module and callback id, immediate and queued
// delivery, and calling application code from the runtime.
#ifndef ZAV_DEVICE_CALLBACKS_H
#define ZAV_DEVICE_CALLBACKS_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

struct _zavThread;

// Device number meaning "any device" and id meaning "every id" for unregistering.
#define ZAV_CALLBACK_ANY_DEVICE ((zavDeviceID)0xFFFFFFFFu)
#define ZAV_CALLBACK_ALL_IDS (-1)

enum { ZAV_EVENT_FLAG_ONESHOT = 2 };

// Called after an event was delivered: (device, id, data, key, 0, completion data).
typedef void (*zavEventCompletion)(zavDeviceID device, uint32_t id, void* data, uintptr_t key, int32_t zero,
                                   void* completionData);
// A registration with a key is called as function(key, system data, user data).
typedef int (*zavCallbackSpecific)(uintptr_t key, void* systemData, void* userData);

// The record a module fills to raise an event.
typedef struct zavEvent {
    void* data;
    uint32_t dataSize;  // bytes of data copied when the event is queued
    uintptr_t key;      // specific key, 0 for none
    zavEventCompletion completion;
    void* completionData;
    uint32_t flags;   // ZAV_EVENT_FLAG_ONESHOT
    uint32_t length;  // 24 + data size
    zavDeviceID device;
    uint32_t id;
    uint32_t spare;
    int64_t timestamp;  // runtime milliseconds
} zavEvent;

// The constructor: clears the fields, length 24, device, id and timestamp.
void zavEventInit(zavEvent* event, zavDeviceID device, uint32_t id);

typedef struct zavCallbackRecord {
    zavDeviceID device;
    uint32_t id;
    void* function;
    uintptr_t key;
    void* userData;
    uint8_t internal;
    struct zavCallbackRecord* next;
    struct _zavThread* owner;
} zavCallbackRecord;

int zavCallbacksInit(void);
void zavCallbacksTerminate(void);

zavResult zavCallbacksRegister(zavDeviceID device, uint32_t count, uint32_t id, zavCallback function, void* userData,
                               zavBool exclusive);
zavResult zavCallbacksRegisterSpecific(zavDeviceID device, uint32_t count, uint32_t id, void* function,
                                       void* userData, zavBool exclusive, uintptr_t key);
zavResult zavCallbacksRegisterThread(zavDeviceID device, uint32_t count, uint32_t id, zavCallback function,
                                     void* userData, zavBool exclusive, struct _zavThread* thread);
zavResult zavCallbacksRegisterInternal(zavDeviceID device, uint32_t count, uint32_t id, zavCallback function,
                                       void* userData, zavBool exclusive);
// device may be ZAV_CALLBACK_ANY_DEVICE, id ZAV_CALLBACK_ALL_IDS, function null (any), key 0 (any).
zavResult zavCallbacksUnRegister(zavDeviceID device, uint32_t count, int32_t id, void* function, uintptr_t key);
void zavCallbacksUnRegisterDevice(zavDeviceID device, uintptr_t key);
void zavCallbacksUnRegisterThread(struct _zavThread* thread);
void zavCallbacksUnRegisterAll(void);
zavBool zavCallbacksIsRegistered(zavDeviceID device, uint32_t id, uintptr_t key, struct _zavThread* thread);

zavResult zavCallbacksEnqueue(zavDeviceID device, uint32_t id, void* data, uint32_t dataSize, uintptr_t key,
                              zavBool oneShot, zavEventCompletion completion, void* completionData);
zavResult zavCallbacksEnqueueEvent(zavEvent* event);
zavResult zavCallbacksNotifyEvent(zavEvent* event, int* result);
void zavCallbacksDispatch(void);
// Number of queued events (all threads); for diagnostics and tests.
int32_t zavCallbacksQueuedCount_internal(void);

// Calls an application function on the application's side (its stack, the
// global lock released) with five argument words; returns R0:R1.
uint64_t zavCallbacksInvoke(void* function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5);

ZAV_EXTERN_C_END

#endif
