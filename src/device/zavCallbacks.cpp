// Callback registry, immediate and queued delivery, and the call into
// application code.
#include "device/zavCallbacks.h"

#include <string.h>

#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "device/zavDevice.h"
#include "device/zavDeviceThreadState.h"
#include "device/zavThread.h"
#include "device/zavThread_platform.h"
#include "device/zavTimer.h"
#include "core/zavEntry.h"
#include "core/zavStackSwitch.h"
#include "memory/zavMemory.h"

namespace {

// A bucket index from bucketOf has seven bits, so kBuckets must stay 128 unless that shift changes
// too. kLocalSnapshot is the number of registrations a delivery holds on the stack before it needs
// the heap.
enum { kBuckets = 128, kLocalSnapshot = 10 };
enum { kErrInvalid = 1, kErrAlready = 3, kErrNotFound = 4 };

// One allocation holds this header and the copied data right after it, so a single free releases
// both. Whoever unlinks an event from the queue must release it.
struct zavQueuedEvent {
    zavEvent event;
    _zavThread* target;
    zavQueuedEvent* next;
    // the event's data follows
};

// The registry (buckets) and the queue have a lock each. Where both are needed the registry lock
// is taken first, as in enqueue and zavCallbacksUnRegisterThread; the reverse order could deadlock
// against them.
struct zavCallbacksGlobals {
    zavQueuedEvent* queueHead;
    zavCallbackRecord* buckets[kBuckets];
    zavPlatformLock* queueLock;
    // Null exactly when queueHead is null. queueFor appends here, so events for one thread keep
    // their order.
    zavQueuedEvent* queueTail;
    zavPlatformLock* registryLock;
};

zavCallbacksGlobals g_zavCallbacksGlobals;
// Nesting depth of the calling thread: the step from 0 to 1 takes the platform lock and the step
// back to 0 releases it.
thread_local int t_registryDepth = 0;

// Registrations are changed under the global lock, but events are raised from
// threads that do not hold it (the OS thread, platform threads): the registry
// lock keeps a record from being freed while such a thread reads it, and a
// thread's registrations from being queued to after the thread ended. It is
// re-entrant per thread and never held while a callback runs.
void registryAcquire() {
    if (t_registryDepth++ == 0 && g_zavCallbacksGlobals.registryLock)
        zavThreadLockAcquire_platform(g_zavCallbacksGlobals.registryLock, ZAV_WAIT_FOREVER);
}
void registryRelease() {
    if (--t_registryDepth == 0 && g_zavCallbacksGlobals.registryLock)
        zavThreadLockRelease_platform(g_zavCallbacksGlobals.registryLock);
}
struct RegistryLock {
    RegistryLock() { registryAcquire(); }
    ~RegistryLock() { registryRelease(); }
};

// What a delivery needs of a registration, copied so that callbacks may
// register and unregister while the snapshot is being delivered.
struct Snapshot {
    void* function;
    uintptr_t key;
    void* userData;
    uint8_t internal;
    _zavThread* owner;
};

// Keeps bits 10 to 16 of the mixed value, which gives 0 to 127. Device 1 with id 0 mixes to
// 0x41C64E9F, whose bits 10 to 16 are 19. Equal device and id numbers cancel out in the exclusive
// or and land in bucket 0. Different pairs can share a bucket, so records must still be compared
// by device and id.
uint32_t bucketOf(zavDeviceID device, uint32_t id) {
    uint32_t x = (device * 1103515245u + 12345u) ^ (id * 1103515245u + 12345u);
    return (x << 15) >> 25;
}

bool initialised() { return zavDeviceIsInitialised(ZAV_MODULE_CALLBACKS) != 0; }

void releaseRecord(zavCallbackRecord* r) {
    memset(r, 0xDD, sizeof(*r));
    zavFreeLoader(r);
}

void releaseQueued(zavQueuedEvent* q) {
    // The size covers the copied data as well, and is worked out before the fill overwrites
    // dataSize.
    memset(q, 0xDD, sizeof(*q) + q->event.dataSize);
    zavFreeLoader(q);
}

// A registration with key 0 hears events of every key; one with a key hears that key only.
// Registered 0 matches wanted 7, but registered 7 does not match wanted 0.
bool keyMatches(uintptr_t registered, uintptr_t wanted) { return registered == 0 || registered == wanted; }

// Removes every record of one bucket for which pred(record) holds; returns how many.
template <typename Pred>
int removeFromBucket(uint32_t bucket, Pred pred) {
    RegistryLock lock;
    int removed = 0;
    // link points at the pointer that leads to the current record, the bucket head or a next
    // field, so the first record needs no special case. It stays put after a removal because it
    // already leads to the following record.
    zavCallbackRecord** link = &g_zavCallbacksGlobals.buckets[bucket];
    while (*link) {
        zavCallbackRecord* r = *link;
        if (pred(r)) {
            *link = r->next;
            releaseRecord(r);
            removed++;
        } else {
            link = &r->next;
        }
    }
    return removed;
}

template <typename Pred>
int removeEverywhere(Pred pred) {
    // Held across all buckets, so other threads see the removal as one step; the lock in
    // removeFromBucket nests inside it.
    RegistryLock lock;
    int removed = 0;
    for (uint32_t b = 0; b < kBuckets; b++) removed += removeFromBucket(b, pred);
    return removed;
}

// Common end of the register functions. A null function or an id outside 0 to count - 1 is refused
// with an error. Otherwise the bucket is scanned for conflicts and the new record goes at its end,
// so callbacks run in the order they were registered.
zavResult registerRecord(zavDeviceID device, uint32_t count, uint32_t id, void* function, void* userData,
                         zavBool exclusive, uintptr_t key, _zavThread* owner, uint8_t internal) {
    if (!function || id >= count) {
        zavErrorSet_internal(device, kErrInvalid, 1);
        return ZAV_FAIL;
    }
    RegistryLock lock;
    uint32_t bucket = bucketOf(device, id);
    zavCallbackRecord** tail = &g_zavCallbacksGlobals.buckets[bucket];
    for (zavCallbackRecord* r = *tail; r; r = r->next) {
        tail = &r->next;
        if (r->device != device || r->id != id) continue;
        // The same function counts as registered twice if the earlier record has no key or the
        // same key and, when an owner is given, belongs to that owner. Two threads can therefore
        // each register one function for the same id.
        bool duplicate = r->function == function && keyMatches(r->key, key) && (!owner || r->owner == owner);
        // Exclusive refuses when there is an earlier record without a key, whatever its function
        // or owner; records with a key do not stand in the way.
        if (duplicate || (exclusive && r->key == 0)) {
            zavErrorSet_internal(device, kErrAlready, 1);
            return ZAV_FAIL;
        }
    }
    zavCallbackRecord* rec = (zavCallbackRecord*)zavMallocLoader(sizeof(zavCallbackRecord));
    if (!rec) return ZAV_FAIL;
    rec->device = device;
    rec->id = id;
    rec->function = function;
    rec->key = key;
    rec->userData = userData;
    rec->internal = internal;
    rec->owner = owner;
    *tail = rec;
    return ZAV_OK;
}

// Fills snap (local array first, heap beyond it) with the registrations that
// match. Returns the count; *heap receives the array when it was allocated.
template <typename Match>
int snapshotMatching(const zavEvent* ev, Snapshot* local, Snapshot** out, Snapshot** heap, Match match) {
    RegistryLock lock;
    *heap = nullptr;
    *out = local;
    // Counting and copying happen under one lock, so the count still holds in the second pass.
    uint32_t bucket = bucketOf(ev->device, ev->id);
    int n = 0;
    for (zavCallbackRecord* r = g_zavCallbacksGlobals.buckets[bucket]; r; r = r->next)
        if (r->device == ev->device && r->id == ev->id && keyMatches(r->key, ev->key) && match(r)) n++;
    if (n > kLocalSnapshot) {
        *heap = (Snapshot*)zavMallocLoader(sizeof(Snapshot) * (size_t)n);
        if (!*heap) n = kLocalSnapshot;  // deliver what fits rather than nothing
        else *out = *heap;
    }
    int i = 0;
    // The limit on i matters when the heap allocation failed: with 14 matches only the first 10
    // are copied.
    for (zavCallbackRecord* r = g_zavCallbacksGlobals.buckets[bucket]; r && i < n; r = r->next) {
        if (r->device == ev->device && r->id == ev->id && keyMatches(r->key, ev->key) && match(r)) {
            (*out)[i].function = r->function;
            (*out)[i].key = r->key;
            (*out)[i].userData = r->userData;
            (*out)[i].internal = r->internal;
            (*out)[i].owner = r->owner;
            i++;
        }
    }
    return i;
}

#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
int callInternal(const Snapshot& s, void* data) {
    if (s.key) return ((zavCallbackSpecific)s.function)(s.key, data, s.userData);
    return ((zavCallback)s.function)(data, s.userData);
}

// Runs the matching callbacks at once on the calling thread, working from a snapshot so that the
// registry lock is not held while they run. A thread with a thread record gets its own
// registrations only. A caller without one matches all of them, yet just the internal ones are
// called. result receives the last callback's return value, or 0 if none was called.
zavResult deliver(zavEvent* ev, int* result) {
    if (!initialised()) return ZAV_FAIL;
    _zavThread* self = zavThreadGetCurrent_internal();
    Snapshot local[kLocalSnapshot];
    Snapshot* snap;
    Snapshot* heap;
    int n = snapshotMatching(ev, local, &snap, &heap, [self](zavCallbackRecord* r) {
        return self == nullptr || r->owner == self;
    });
    if (n == 0) {
        // Nothing matched: the completion is not called and result is left untouched.
        zavDeviceNotifyEvent(self);
        return ZAV_FAIL;
    }
    // One-shot records go before the calls, so a callback that registers itself again keeps its
    // new registration. The match uses the record's own key, so a record without a key is found
    // even when the event has one.
    if (ev->flags & ZAV_EVENT_FLAG_ONESHOT) {
        for (int i = 0; i < n; i++) {
            const Snapshot& s = snap[i];
            removeFromBucket(bucketOf(ev->device, ev->id), [&](zavCallbackRecord* r) {
                return r->device == ev->device && r->id == ev->id && r->function == s.function && r->key == s.key &&
                       (self == nullptr || r->owner == self || r->owner == nullptr);
            });
        }
    }
    int last = 0;
    for (int i = 0; i < n; i++) {
        const Snapshot& s = snap[i];
        if (s.internal) {
            last = callInternal(s, ev->data);
        } else if (self) {
            uint64_t r = s.key ? zavCallbacksInvoke(s.function, s.key, (uintptr_t)ev->data, (uintptr_t)s.userData, 0, 0)
                               : zavCallbacksInvoke(s.function, (uintptr_t)ev->data, (uintptr_t)s.userData, 0, 0, 0);
            last = (int)(uint32_t)r;
        }
    }
    if (result) *result = last;
    if (heap) zavFreeLoader(heap);
    zavDeviceNotifyEvent(self);
    if (ev->completion) ev->completion(ev->device, ev->id, ev->data, ev->key, 0, ev->completionData);
    return ZAV_OK;
}

// stampedNow: the event's timestamp was read as it was built, just before
// this queuing, and stands for the queuing time too (one clock read less
// before the owner is woken; under emulation a read is a system call).
void queueFor(const zavEvent* ev, _zavThread* target, bool stampedNow) {
    // Header and data share one block, so a buffer copied here may go as soon as this returns. If
    // the block cannot be had the event is dropped and the caller is not told.
    zavQueuedEvent* q = (zavQueuedEvent*)zavMallocLoader(sizeof(zavQueuedEvent) + ev->dataSize);
    if (!q) return;
    q->event = *ev;
    if (ev->dataSize && ev->data) {
        memcpy(q + 1, ev->data, ev->dataSize);
        q->event.data = q + 1;
    } else {
        // Also reached with a data pointer but size 0: the pointer then stays the caller's and
        // must remain valid until delivery.
        q->event.dataSize = 0;
    }
    if (!stampedNow) q->event.timestamp = zavTimerGetMs_internal();
    q->target = target;
    q->next = nullptr;
    zavThreadLockAcquire_platform(g_zavCallbacksGlobals.queueLock, ZAV_WAIT_FOREVER);
    if (g_zavCallbacksGlobals.queueTail)
        g_zavCallbacksGlobals.queueTail->next = q;
    else
        g_zavCallbacksGlobals.queueHead = q;
    g_zavCallbacksGlobals.queueTail = q;
    zavThreadLockRelease_platform(g_zavCallbacksGlobals.queueLock);
}

// Unlinks and returns the first queued event for target; the caller holds the queue lock.
zavQueuedEvent* unlinkFirstFor(_zavThread* target) {
    zavQueuedEvent* prev = nullptr;
    for (zavQueuedEvent* q = g_zavCallbacksGlobals.queueHead; q; prev = q, q = q->next) {
        if (q->target != target) continue;
        if (prev)
            prev->next = q->next;
        else
            g_zavCallbacksGlobals.queueHead = q->next;
        // Removing the last event moves the tail back; prev is null when it was the only one,
        // which empties the queue.
        if (g_zavCallbacksGlobals.queueTail == q) g_zavCallbacksGlobals.queueTail = prev;
        return q;
    }
    return nullptr;
}

// The application-side call: on the application stack when stack switching
// is built in; otherwise a direct call on the current stack.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
uint64_t callApplication(void* function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5) {
#if defined(ZAV_ARM)
    return zavStackSwitchCallCallback(function, a1, a2, a3, a4, a5, 0, 0);
#else
    // Application functions return an int or a pointer in one register here.
    return (uint64_t)((uintptr_t(*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t))function)(a1, a2, a3, a4,
                                                                                                      a5);
#endif
}

// Queues the event once per distinct owner of its registrations (or
// delivers it at once, see zavCallbacksEnqueueEvent).
zavResult enqueue(zavEvent* event, bool stampedNow) {
    // Events raised before the application runs are refused, not saved for later.
    if (!initialised() || !zavDeviceIsAppRunning_internal()) return ZAV_FAIL;
    _zavThread* self = zavThreadGetCurrent_internal();
    Snapshot local[kLocalSnapshot];
    Snapshot* snap;
    Snapshot* heap;
    // Held until the last queueFor, so zavCallbacksUnRegisterThread cannot run between the
    // snapshot and the queuing and leave events for an ended thread behind.
    registryAcquire();
    int n = snapshotMatching(event, local, &snap, &heap, [](zavCallbackRecord*) { return true; });
    if (n == 0) {
        registryRelease();
        zavDeviceNotifyEvent(nullptr);
        return ZAV_OK;
    }
    zavDeviceThreadState* state = zavDeviceGetTLS();
    // Inside a full yield a thread may deliver its own events directly, without the queue. One
    // registration with another owner is enough to send the whole event through the queue.
    if (state && state->immediateDelivery) {
        bool allMine = self == nullptr;
        if (!allMine) {
            allMine = true;
            for (int i = 0; i < n; i++)
                if (snap[i].owner != self) allMine = false;
        }
        if (allMine) {
            // Released first because callbacks must not run under the registry lock; deliver takes
            // its own snapshot.
            registryRelease();
            if (heap) zavFreeLoader(heap);
            return deliver(event, nullptr);
        }
    }
    // One queued event per distinct owner; the owners are woken once the
    // registry is free again.
    _zavThread* localOwners[kLocalSnapshot];
    // If this allocation fails, owners stays null and all threads are notified below instead of
    // the owners one by one.
    _zavThread** owners = n > kLocalSnapshot ? (_zavThread**)zavMallocLoader(sizeof(_zavThread*) * (size_t)n)
                                             : localOwners;
    int nOwners = 0;
    // Takes the last owner not yet handled, clears its entries and queues one event for it. Owners
    // A, B, A give one event for A, then one for B. Entries without an owner get no queued event.
    for (;;) {
        _zavThread* owner = nullptr;
        for (int i = n - 1; i >= 0; i--)
            if (snap[i].owner) {
                owner = snap[i].owner;
                break;
            }
        if (!owner) break;
        for (int i = 0; i < n; i++)
            if (snap[i].owner == owner) snap[i].owner = nullptr;
        queueFor(event, owner, stampedNow);
        if (owners) owners[nOwners++] = owner;
    }
    registryRelease();
    for (int i = 0; i < nOwners; i++) zavDeviceNotifyEvent(owners[i]);
    if (!owners) zavDeviceNotifyEvent(ZAV_DEVICE_NOTIFY_ALL);
    if (owners && owners != localOwners) zavFreeLoader(owners);
    if (heap) zavFreeLoader(heap);
    return ZAV_OK;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

void zavEventInit(zavEvent* event, zavDeviceID device, uint32_t id) {
    memset(event, 0, sizeof(*event));
    // Length before any data; zavCallbacksEnqueue adds the data size, so 8 bytes of data give 32.
    event->length = 24;
    event->device = device;
    event->id = id;
    event->timestamp = zavTimerGetMs_internal();
}

int zavCallbacksInit(void) {
    zavInitGlobals(ZAV_GLOBALS_CALLBACKS, &g_zavCallbacksGlobals, sizeof(g_zavCallbacksGlobals));
    memset(&g_zavCallbacksGlobals, 0, sizeof(g_zavCallbacksGlobals));
    g_zavCallbacksGlobals.queueLock = zavThreadLockCreate_platform();
    g_zavCallbacksGlobals.registryLock = zavThreadLockCreate_platform();
    return g_zavCallbacksGlobals.queueLock && g_zavCallbacksGlobals.registryLock ? 0 : 1;
}

// Registrations go first, then the queue is detached under its lock and freed outside it. No other
// thread may still use the registry or the queue, since both locks are destroyed here.
void zavCallbacksTerminate(void) {
    zavCallbacksUnRegisterAll();
    if (g_zavCallbacksGlobals.queueLock) {
        zavThreadLockAcquire_platform(g_zavCallbacksGlobals.queueLock, ZAV_WAIT_FOREVER);
        zavQueuedEvent* q = g_zavCallbacksGlobals.queueHead;
        g_zavCallbacksGlobals.queueHead = g_zavCallbacksGlobals.queueTail = nullptr;
        zavThreadLockRelease_platform(g_zavCallbacksGlobals.queueLock);
        while (q) {
            zavQueuedEvent* next = q->next;
            releaseQueued(q);
            q = next;
        }
        zavThreadLockDestroy_platform(g_zavCallbacksGlobals.queueLock);
    }
    if (g_zavCallbacksGlobals.registryLock) zavThreadLockDestroy_platform(g_zavCallbacksGlobals.registryLock);
    zavFreeGlobals(ZAV_GLOBALS_CALLBACKS, &g_zavCallbacksGlobals, sizeof(g_zavCallbacksGlobals));
}

zavResult zavCallbacksRegister(zavDeviceID device, uint32_t count, uint32_t id, zavCallback function, void* userData,
                               zavBool exclusive) {
    return registerRecord(device, count, id, (void*)function, userData, exclusive, 0, zavThreadGetCurrent_internal(), 0);
}

zavResult zavCallbacksRegisterSpecific(zavDeviceID device, uint32_t count, uint32_t id, void* function,
                                       void* userData, zavBool exclusive, uintptr_t key) {
    return registerRecord(device, count, id, function, userData, exclusive, key, zavThreadGetCurrent_internal(), 0);
}

zavResult zavCallbacksRegisterThread(zavDeviceID device, uint32_t count, uint32_t id, zavCallback function,
                                     void* userData, zavBool exclusive, struct _zavThread* thread) {
    return registerRecord(device, count, id, (void*)function, userData, exclusive, 0, thread, 0);
}

zavResult zavCallbacksRegisterInternal(zavDeviceID device, uint32_t count, uint32_t id, zavCallback function,
                                       void* userData, zavBool exclusive) {
    // With no owner, the record stays when zavCallbacksUnRegisterThread is given a thread. With
    // internal set, deliver calls the function directly instead of through zavCallbacksInvoke.
    return registerRecord(device, count, id, (void*)function, userData, exclusive, 0, nullptr, 1);
}

zavResult zavCallbacksUnRegister(zavDeviceID device, uint32_t count, int32_t id, void* function, uintptr_t key) {
    if (!initialised()) return ZAV_FAIL;
    if (id != ZAV_CALLBACK_ALL_IDS && (id < 0 || (uint32_t)id >= count)) {
        zavErrorSet_internal(device, kErrInvalid, 1);
        return ZAV_FAIL;
    }
    if (id == ZAV_CALLBACK_ALL_IDS) {
        // For all ids, removal goes by device and key alone and counts as success even when
        // nothing matched.
        zavCallbacksUnRegisterDevice(device, key);
        return ZAV_OK;
    }
    _zavThread* self = zavThreadGetCurrent_internal();
    // A thread with a thread record can remove its own registrations and those without an owner,
    // but not another thread's.
    auto match = [&](zavCallbackRecord* r) {
        return r->id == (uint32_t)id && (device == ZAV_CALLBACK_ANY_DEVICE || r->device == device) &&
               (!function || r->function == function) && (!key || r->key == key) &&
               (!self || r->owner == self || r->owner == nullptr);
    };
    // "Any device" cannot be found through one bucket: the bucket depends on the device.
    int removed = device == ZAV_CALLBACK_ANY_DEVICE ? removeEverywhere(match)
                                                    : removeFromBucket(bucketOf(device, (uint32_t)id), match);
    if (removed == 0) {
        zavErrorSet_internal(device, kErrNotFound, 1);
        return ZAV_FAIL;
    }
    return ZAV_OK;
}

void zavCallbacksUnRegisterDevice(zavDeviceID device, uintptr_t key) {
    removeEverywhere([&](zavCallbackRecord* r) {
        return (device == ZAV_CALLBACK_ANY_DEVICE || r->device == device) && (!key || r->key == key);
    });
}

void zavCallbacksUnRegisterThread(struct _zavThread* thread) {
    // Held over both halves: with the records gone first and the lock still taken, enqueue cannot
    // add an event for this thread after the queue has been swept.
    RegistryLock lock;
    // Registrations without an owner belong to the runtime itself and stay.
    removeEverywhere([&](zavCallbackRecord* r) { return thread == nullptr || r->owner == thread; });
    if (!g_zavCallbacksGlobals.queueLock) return;
    zavThreadLockAcquire_platform(g_zavCallbacksGlobals.queueLock, ZAV_WAIT_FOREVER);
    zavQueuedEvent* doomed = nullptr;
    zavQueuedEvent* prev = nullptr;
    for (zavQueuedEvent* q = g_zavCallbacksGlobals.queueHead; q;) {
        zavQueuedEvent* next = q->next;
        if (thread == nullptr || q->target == thread) {
            if (prev)
                prev->next = next;
            else
                g_zavCallbacksGlobals.queueHead = next;
            // Unlinked events move to a private list and are freed after the queue lock is
            // released.
            q->next = doomed;
            doomed = q;
        } else {
            prev = q;
        }
        q = next;
    }
    g_zavCallbacksGlobals.queueTail = prev;
    zavThreadLockRelease_platform(g_zavCallbacksGlobals.queueLock);
    while (doomed) {
        zavQueuedEvent* next = doomed->next;
        releaseQueued(doomed);
        doomed = next;
    }
}

void zavCallbacksUnRegisterAll(void) {
    removeEverywhere([](zavCallbackRecord*) { return true; });
}

// A record without a key answers for every key asked about; a null thread means any owner.
zavBool zavCallbacksIsRegistered(zavDeviceID device, uint32_t id, uintptr_t key, struct _zavThread* thread) {
    RegistryLock lock;
    for (zavCallbackRecord* r = g_zavCallbacksGlobals.buckets[bucketOf(device, id)]; r; r = r->next)
        if (r->device == device && r->id == id && keyMatches(r->key, key) && (!thread || r->owner == thread))
            return 1;
    return 0;
}

zavResult zavCallbacksEnqueue(zavDeviceID device, uint32_t id, void* data, uint32_t dataSize, uintptr_t key,
                              zavBool oneShot, zavEventCompletion completion, void* completionData) {
    zavEvent ev;
    zavEventInit(&ev, device, id);
    ev.data = data;
    ev.dataSize = data ? dataSize : 0;
    ev.length = 24 + ev.dataSize;
    ev.key = key;
    ev.flags = oneShot ? ZAV_EVENT_FLAG_ONESHOT : 0;
    ev.completion = completion;
    ev.completionData = completionData;
    return enqueue(&ev, true);
}

// The timestamp may be older than this call, so queueFor reads the clock again.
zavResult zavCallbacksEnqueueEvent(zavEvent* event) { return enqueue(event, false); }

zavResult zavCallbacksNotifyEvent(zavEvent* event, int* result) { return deliver(event, result); }

int32_t zavCallbacksQueuedCount_internal(void) {
    if (!g_zavCallbacksGlobals.queueLock) return 0;
    int32_t n = 0;
    zavThreadLockAcquire_platform(g_zavCallbacksGlobals.queueLock, ZAV_WAIT_FOREVER);
    for (zavQueuedEvent* q = g_zavCallbacksGlobals.queueHead; q; q = q->next) n++;
    zavThreadLockRelease_platform(g_zavCallbacksGlobals.queueLock);
    return n;
}

// Delivers the calling thread's queued events, oldest first, until none is left, including those
// its callbacks queue meanwhile.
void zavCallbacksDispatch(void) {
    _zavThread* self = zavThreadGetCurrent_internal();
    if (!self || !g_zavCallbacksGlobals.queueLock) return;
    for (;;) {
        zavThreadLockAcquire_platform(g_zavCallbacksGlobals.queueLock, ZAV_WAIT_FOREVER);
        // The search restarts from the head each time because a callback may queue, dispatch or
        // unregister. Unlinking before delivery keeps a nested dispatch from running the same
        // event twice.
        zavQueuedEvent* q = unlinkFirstFor(self);
        zavThreadLockRelease_platform(g_zavCallbacksGlobals.queueLock);
        if (!q) return;
        deliver(&q->event, nullptr);
        releaseQueued(q);
    }
}

// Calls application code with the thread's delivery state set aside. immediateDelivery is cleared
// so that events the callback raises are queued rather than run inside it. Both saved values are
// put back afterwards, since a nested yield or call may change them. A thread without a device
// record makes the call with nothing to save.
uint64_t zavCallbacksInvoke(void* function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5) {
    zavDeviceThreadState* state = zavDeviceGetTLS();
    uint8_t immediate = 0;
    uintptr_t boundary = 0;
    if (state) {
        immediate = state->immediateDelivery;
        boundary = state->callBoundary;
        state->immediateDelivery = 0;
    }
    zavDeviceCallbackStart();
    uint64_t result = callApplication(function, a1, a2, a3, a4, a5);
    zavDeviceCallbackDone();
    if (state) {
        state->immediateDelivery = immediate;
        state->callBoundary = boundary;
    }
    return result;
}

ZAV_EXTERN_C_END
