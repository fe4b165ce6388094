// Callback registry: registration rules, immediate and queued delivery,
// one-shot events, snapshots and per-thread queues.
#include <string.h>

#include <initializer_list>
#include <utility>
#include <vector>

#include "zavDeviceTestSupport.h"

using zavtest::Locked;
using zavtest::Runtime;

namespace {

constexpr zavDeviceID kDev = ZAV_ID_SURFACE;  // any module number will do
// Valid event ids are 0 to 2; the count itself is the first one refused.
constexpr uint32_t kCount = 3;

// Callbacks are plain functions, so they log through this pointer into the vector of the running
// test's fixture, which SetUp assigns.
std::vector<int>* g_calls;

// The two simple callbacks log different numbers and return different values, so a test can check
// both the order of calls and whose result was kept.
int cbA(void*, void*) {
    g_calls->push_back(1);
    return 11;
}
int cbB(void*, void*) {
    g_calls->push_back(2);
    return 22;
}
int cbRecordUser(void*, void* user) {
    g_calls->push_back((int)(intptr_t)user);
    return 0;
}

class Callbacks : public Runtime {
protected:
    std::vector<int> calls;
    void SetUp() override {
        Runtime::SetUp();
        g_calls = &calls;
    }
    // Delivers the event directly instead of queueing it. The default key 0 stands for an event
    // without a key.
    zavResult Notify(uint32_t id, int* result = nullptr, uintptr_t key = 0, uint32_t flags = 0) {
        zavEvent ev;
        zavEventInit(&ev, kDev, id);
        ev.key = key;
        ev.flags = flags;
        return zavCallbacksNotifyEvent(&ev, result);
    }
};

TEST_F(Callbacks, RegistrationRulesAndErrorCodes) {
    struct Case {
        const char* what;
        uint32_t id;
        zavCallback fn;
        zavBool exclusive;
        zavResult result;
        int32_t error;
    };
    // The rows depend on their order, since each works on the registrations left by those before
    // it. The exclusive request on id 0 fails because cbA and cbB are there, while id 1 is still
    // free for the last row.
    const Case cases[] = {
        {"first registration", 0, cbA, 0, ZAV_OK, 0},
        {"same function again", 0, cbA, 0, ZAV_FAIL, 3},
        {"another function", 0, cbB, 0, ZAV_OK, 0},
        {"exclusive beside existing ones", 0, cbRecordUser, 1, ZAV_FAIL, 3},
        {"id equal to the count", kCount, cbA, 0, ZAV_FAIL, 1},
        {"null function", 1, nullptr, 0, ZAV_FAIL, 1},
        {"exclusive on a free id", 1, cbA, 1, ZAV_OK, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zavCallbacksRegister(kDev, kCount, c.id, c.fn, nullptr, c.exclusive), c.result) << c.what;
        EXPECT_EQ(zavErrorGet(kDev), c.error) << c.what;
    }
    int result = 0;
    EXPECT_EQ(Notify(0, &result), ZAV_OK);
    EXPECT_EQ(calls, (std::vector<int>{1, 2})) << "called in registration order";
    EXPECT_EQ(result, 22) << "the last function's result";
}

TEST_F(Callbacks, UnregisterReportsWhatItFound) {
    // Removing one particular function that is not there is an error (4), but clearing all ids
    // with nothing registered succeeds.
    EXPECT_EQ(zavCallbacksUnRegister(kDev, kCount, 0, (void*)cbA, 0), ZAV_FAIL);
    EXPECT_EQ(zavErrorGet(kDev), 4);
    EXPECT_EQ(zavCallbacksUnRegister(kDev, kCount, ZAV_CALLBACK_ALL_IDS, nullptr, 0), ZAV_OK) << "all ids, nothing there";
    EXPECT_EQ(zavCallbacksUnRegister(kDev, kCount, (int32_t)kCount, nullptr, 0), ZAV_FAIL);
    EXPECT_EQ(zavErrorGet(kDev), 1);

    // Exclusive registrations are compared within their key, so keys 7 and 8 can both hold one for
    // the same id.
    ASSERT_EQ(zavCallbacksRegisterSpecific(kDev, kCount, 1, (void*)cbA, nullptr, 1, 7), ZAV_OK);
    ASSERT_EQ(zavCallbacksRegisterSpecific(kDev, kCount, 1, (void*)cbA, nullptr, 1, 8), ZAV_OK);
    EXPECT_EQ(zavCallbacksUnRegister(kDev, kCount, 1, nullptr, 7), ZAV_OK) << "only the key 7 one";
    EXPECT_FALSE(zavCallbacksIsRegistered(kDev, 1, 7, nullptr));
    EXPECT_TRUE(zavCallbacksIsRegistered(kDev, 1, 8, nullptr));
    // Key 0 matches a registration under any key here, which is how the one under key 8 goes away.
    EXPECT_EQ(zavCallbacksUnRegister(ZAV_CALLBACK_ANY_DEVICE, kCount, 1, nullptr, 0), ZAV_OK) << "any device";
    EXPECT_FALSE(zavCallbacksIsRegistered(kDev, 1, 8, nullptr));
}

// Keyed callbacks get the key as an extra first argument. The logged number combines all three:
// key 5, data 30 and user 1 give 5 * 100 + 30 + 1 = 531.
int keyed(uintptr_t key, void* data, void* user) {
    g_calls->push_back((int)key * 100 + *(int*)data + (int)(intptr_t)user);
    return 0;
}

TEST_F(Callbacks, KeyedRegistrationsSeeOnlyTheirKeyAndGetItFirst) {
    ASSERT_EQ(zavCallbacksRegisterSpecific(kDev, kCount, 2, (void*)keyed, (void*)1, 0, 5), ZAV_OK);
    ASSERT_EQ(zavCallbacksRegister(kDev, kCount, 2, cbA, nullptr, 0), ZAV_OK);
    int data = 30;
    zavEvent ev;
    zavEventInit(&ev, kDev, 2);
    ev.data = &data;
    ev.key = 5;
    zavCallbacksNotifyEvent(&ev, nullptr);
    ev.key = 6;
    zavCallbacksNotifyEvent(&ev, nullptr);
    EXPECT_EQ(calls, (std::vector<int>{531, 1, 1})) << "key 6 reaches only the unkeyed registration";
}

TEST_F(Callbacks, OneShotIsDeliveredOnceAndLeavesNothing) {
    ASSERT_EQ(zavCallbacksRegister(kDev, kCount, 0, cbA, nullptr, 0), ZAV_OK);
    EXPECT_EQ(Notify(0, nullptr, 0, ZAV_EVENT_FLAG_ONESHOT), ZAV_OK);
    // The first one-shot delivery removed the registration, so the second finds nobody to call and
    // fails.
    EXPECT_EQ(Notify(0, nullptr, 0, ZAV_EVENT_FLAG_ONESHOT), ZAV_FAIL);
    EXPECT_EQ(calls, (std::vector<int>{1}));
    EXPECT_FALSE(zavCallbacksIsRegistered(kDev, 0, 0, nullptr));
}

// Twelve registrations of one event (beyond the ten of the local snapshot)
// that unregister themselves while it is delivered: each is still called once.
template <int N>
int selfRemoving(void*, void*) {
    g_calls->push_back(N);
    // Removes its own registration while the event is being delivered. Each N is a function of its
    // own, so the registry does not refuse them as duplicates.
    zavCallbacksUnRegister(kDev, kCount, 0, (void*)selfRemoving<N>, 0);
    return N;
}

// The braced list evaluates its elements from left to right, which fixes the registration order as
// 0 to 11. The comma and 0 turn each call into an int for the list.
template <int... N>
void registerAll(std::integer_sequence<int, N...>) {
    (void)std::initializer_list<int>{(zavCallbacksRegister(kDev, kCount, 0, selfRemoving<N>, nullptr, 0), 0)...};
}

TEST_F(Callbacks, DeliveryIsASnapshotBeyondTenRegistrations) {
    registerAll(std::make_integer_sequence<int, 12>());
    int result = -1;
    EXPECT_EQ(Notify(0, &result), ZAV_OK);
    std::vector<int> expected;
    for (int i = 0; i < 12; i++) expected.push_back(i);
    EXPECT_EQ(calls, expected);
    // The last of the twelve returns 11, so the result too comes from the end of the snapshot.
    EXPECT_EQ(result, 11);
    EXPECT_FALSE(zavCallbacksIsRegistered(kDev, 0, 0, nullptr));
}

int copyOfData(void* data, void*) {
    g_calls->push_back(*(int*)data);
    return 0;
}

std::vector<int> g_completions;
// Packs every argument into one number so that a single comparison checks them all; null data
// would add 5.
void completion(zavDeviceID device, uint32_t id, void* data, uintptr_t key, int32_t zero, void* completionData) {
    g_completions.push_back((int)device * 1000 + (int)id * 100 + (int)key * 10 + zero + (data ? 0 : 5) +
                            (int)(intptr_t)completionData);
}

TEST_F(Callbacks, QueuedEventsCarryACopyOfTheirDataAndRunTheCompletion) {
    ASSERT_EQ(zavCallbacksRegister(kDev, kCount, 1, copyOfData, nullptr, 0), ZAV_OK);
    // The list is global and not reset by the fixture.
    g_completions.clear();
    int data = 41;
    EXPECT_EQ(zavCallbacksEnqueue(kDev, 1, &data, sizeof(data), 0, 0, completion, (void*)(intptr_t)3), ZAV_OK);
    // Changing the variable after queueing shows that the event has its own copy: the callback
    // still logs 41.
    data = 99;
    EXPECT_TRUE(calls.empty()) << "not inside a yield: queued";
    EXPECT_EQ(zavCallbacksQueuedCount_internal(), 1);
    zavCallbacksDispatch();
    EXPECT_EQ(calls, (std::vector<int>{41}));
    // Id 1 adds 100 and the completion data adds 3; key, zero and the data check add nothing.
    EXPECT_EQ(g_completions, (std::vector<int>{(int)kDev * 1000 + 100 + 3}));
    EXPECT_EQ(zavCallbacksQueuedCount_internal(), 0);
}

TEST_F(Callbacks, EventsBeforeTheApplicationRunsAreDropped) {
    ASSERT_EQ(zavCallbacksRegister(kDev, kCount, 1, cbA, nullptr, 0), ZAV_OK);
    zavDeviceSetAppRunning_internal(0);
    EXPECT_EQ(zavCallbacksEnqueue(kDev, 1, nullptr, 0, 0, 0, nullptr, nullptr), ZAV_FAIL);
    zavDeviceSetAppRunning_internal(1);
    // Dispatching once the application runs shows that the early event was discarded rather than
    // kept for later.
    zavCallbacksDispatch();
    EXPECT_TRUE(calls.empty());
}

// Raises event id 1 from inside the callback of id 0.
int raiser(void*, void*) {
    // The 10 and 11 stand on either side of the inner event, so an immediate delivery would show
    // up as a 1 between them.
    g_calls->push_back(10);
    zavCallbacksEnqueue(kDev, 1, nullptr, 0, 0, 0, nullptr, nullptr);
    g_calls->push_back(11);
    return 0;
}

TEST_F(Callbacks, InsideAYieldEventsAreImmediateButFromACallbackTheyWait) {
    ASSERT_EQ(zavCallbacksRegister(kDev, kCount, 0, raiser, nullptr, 0), ZAV_OK);
    ASSERT_EQ(zavCallbacksRegister(kDev, kCount, 1, cbA, nullptr, 0), ZAV_OK);
    zavDeviceThreadState* state = zavDeviceGetTLS();
    ASSERT_NE(state, nullptr);
    state->immediateDelivery = 1;  // as inside zavDeviceYield
    EXPECT_EQ(zavCallbacksEnqueue(kDev, 0, nullptr, 0, 0, 0, nullptr, nullptr), ZAV_OK);
    EXPECT_EQ(calls, (std::vector<int>{10, 11})) << "delivered before the call returned; the inner event waited";
    EXPECT_EQ(state->immediateDelivery, 1) << "restored after the callback";
    zavCallbacksDispatch();
    state->immediateDelivery = 0;
    EXPECT_EQ(calls, (std::vector<int>{10, 11, 1}));
}

// Shared between the test's thread and a second one, hence the atomics. The flags make the steps
// happen in order without relying on timing.
struct OtherThread {
    std::atomic<int> registered{0}, delivered{0}, release{0};
    std::atomic<_zavThread*> record{nullptr};
};
OtherThread* g_other;

int onOther(void*, void*) {
    // Counts the delivery only when it runs on the thread that registered, so a delivery on the
    // wrong thread leaves the test waiting for its condition.
    if (zavThreadGetCurrent_internal() == g_other->record.load()) g_other->delivered++;
    return 0;
}

void* otherBody(void*) {
    // Runtime calls from this thread go through Locked. The record is stored before registering,
    // so onOther has something to compare with from its first call.
    Locked([] {
        g_other->record = zavThreadGetCurrent_internal();
        zavCallbacksRegister(kDev, kCount, 2, onOther, nullptr, 0);
        return 0;
    });
    // Raised after the registration is complete, because the main thread sends its event as soon
    // as it sees this.
    g_other->registered = 1;
    while (!g_other->release.load()) Locked([] { return zavDeviceYield(5); });
    return nullptr;
}

int onMain(void*, void*) {
    g_calls->push_back(zavThreadGetCurrent_internal() == zavThreadGetMainAppThread() ? 1 : -1);
    return 0;
}

TEST_F(Callbacks, AnEventForTwoThreadsIsQueuedForEachAndRunsOnItsOwner) {
    OtherThread other;
    g_other = &other;
    ASSERT_EQ(zavCallbacksRegister(kDev, kCount, 2, onMain, nullptr, 0), ZAV_OK);
    int32_t t = zavThreadCreate(otherBody, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(t, 0);
    ASSERT_TRUE(zavtest::YieldUntil([&] { return other.registered.load() == 1; }));
    // A single call queues the event for both threads, and each copy waits until its owner yields.
    EXPECT_EQ(zavCallbacksEnqueue(kDev, 2, nullptr, 0, 0, 0, nullptr, nullptr), ZAV_OK);
    ASSERT_TRUE(zavtest::YieldUntil([&] { return other.delivered.load() == 1 && calls.size() == 1; }));
    EXPECT_EQ(calls, (std::vector<int>{1}));
    // The other thread loops until it is released, so joining it before this would not return.
    other.release = 1;
    EXPECT_EQ(zavThreadJoin(t, nullptr), ZAV_OK);
    EXPECT_EQ(other.delivered.load(), 1);
}

// Waits by sleeping instead of yielding, so an event queued for this thread stays undelivered
// until the thread ends.
void* registerAndLeave(void*) {
    Locked([] {
        g_other->record = zavThreadGetCurrent_internal();
        return zavCallbacksRegister(kDev, kCount, 2, onOther, nullptr, 0);
    });
    g_other->registered = 1;
    while (!g_other->release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return nullptr;  // ends without dispatching
}

TEST_F(Callbacks, AThreadThatEndsLeavesNoQueuedEventsOrRegistrations) {
    OtherThread other;
    g_other = &other;
    int32_t t = zavThreadCreate(registerAndLeave, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(t, 0);
    ASSERT_TRUE(zavtest::YieldUntil([&] { return other.registered.load() == 1; }));
    EXPECT_EQ(zavCallbacksEnqueue(kDev, 2, nullptr, 0, 0, 0, nullptr, nullptr), ZAV_OK);
    EXPECT_EQ(zavCallbacksQueuedCount_internal(), 1);
    other.release = 1;
    EXPECT_EQ(zavThreadJoin(t, nullptr), ZAV_OK);
    // The end of the thread discarded the waiting event together with the registration, and the
    // callback did not run.
    EXPECT_EQ(zavCallbacksQueuedCount_internal(), 0);
    EXPECT_FALSE(zavCallbacksIsRegistered(kDev, 2, 0, nullptr));
    EXPECT_EQ(other.delivered.load(), 0);
}

TEST_F(Callbacks, InternalRegistrationsSurviveTheEndOfAThread) {
    ASSERT_EQ(zavCallbacksRegisterInternal(kDev, kCount, 1, cbA, nullptr, 0), ZAV_OK);
    OtherThread other;
    g_other = &other;
    // Released in advance, so the thread registers and ends without waiting for the test.
    other.release = 1;
    int32_t t = zavThreadCreate(registerAndLeave, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(t, 0);
    EXPECT_EQ(zavThreadJoin(t, nullptr), ZAV_OK);
    // The ending thread takes its own registration with it, but this internal one on another id
    // must remain.
    EXPECT_TRUE(zavCallbacksIsRegistered(kDev, 1, 0, nullptr));
}

}  // namespace
