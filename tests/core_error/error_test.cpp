// Error slots per thread, the enable counter, internal calls and the fallback.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "core/zavError.h"

namespace {

// Each test runs with a fresh runtime record installed for the test thread,
// with recording enabled as it is while the application's code runs.
class ErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        memset(&state, 0, sizeof state);
        state.errorEnable = 1;
        zavDeviceSetTLS(&state);
        // The fallback entry is shared by all threads and outlives a test. Module 0 marks it
        // empty, so nothing left by an earlier test can be forwarded here.
        zavErrorGetFallback_internal()->module = 0;
    }
    // state is part of the fixture and dies with it, so the thread must not keep pointing at it.
    void TearDown() override { zavDeviceSetTLS(nullptr); }
    zavDeviceThreadState state;
};

TEST_F(ErrorTest, GetReturnsTheCodeOnceThenZero) {
    zavErrorSet_internal(ZAV_ID_FILE, 4, 1);
    EXPECT_EQ(zavFileGetError(), 4);
    EXPECT_EQ(zavFileGetError(), 0);
    // Reading clears only the code, so level is meaningful only together with a code that has not
    // been read yet.
    EXPECT_EQ(state.errors[ZAV_ID_FILE].level, 1);  // the level stays
}

TEST_F(ErrorTest, NewestErrorReplacesThePreviousOneWhateverTheLevel) {
    zavErrorSet_internal(ZAV_ID_SOUND, 3, 2);
    // The second error has the lower level and still wins: a slot holds one error and levels are
    // not compared.
    zavErrorSet_internal(ZAV_ID_SOUND, 7, 0);
    EXPECT_EQ(zavErrorGet(ZAV_ID_SOUND), 7);
}

TEST_F(ErrorTest, PeekLeavesTheCodeAndGivesAnEmptyText) {
    zavErrorSet_internal(ZAV_ID_CONFIG, 2, 0);
    const char* text = nullptr;
    EXPECT_EQ(zavErrorPeek(ZAV_ID_CONFIG, &text), 2);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    // The text pointer is optional, and a second peek still sees 2 because only a get clears the
    // slot.
    EXPECT_EQ(zavErrorPeek(ZAV_ID_CONFIG, nullptr), 2);
    EXPECT_EQ(zavErrorGet(ZAV_ID_CONFIG), 2);
}

TEST_F(ErrorTest, SlotsAreKeptPerModule) {
    zavErrorSet_internal(ZAV_ID_FILE, 1, 0);
    zavErrorSet_internal(ZAV_ID_MEMORY, 2, 0);
    zavErrorSet_internal(23, 9, 0);  // unassigned ids still have slots
    // Read in a different order from the writes, so a single shared slot would give the wrong
    // code.
    EXPECT_EQ(zavMemoryGetError(), 2);
    EXPECT_EQ(zavFileGetError(), 1);
    EXPECT_EQ(zavErrorGet(23), 9);
}

TEST_F(ErrorTest, NothingIsRecordedWhileRecordingIsDisabled) {
    state.errorEnable = 0;  // as during start-up
    zavErrorSet_internal(ZAV_ID_FILE, 4, 0);
    EXPECT_EQ(zavFileGetError(), 0);

    state.errorEnable = 1;
    // The enable state is a count, not a flag. Starting from 1, two disables and one enable still
    // leave one disable outstanding, so code 4 is dropped. The second enable brings the count back
    // to 1 and code 5 is recorded.
    zavErrorDisable();
    zavErrorDisable();
    zavErrorEnable();
    zavErrorSet_internal(ZAV_ID_FILE, 4, 0);
    EXPECT_EQ(zavFileGetError(), 0);
    zavErrorEnable();
    zavErrorSet_internal(ZAV_ID_FILE, 5, 0);
    EXPECT_EQ(zavFileGetError(), 5);
    EXPECT_EQ(state.errorEnable, 1);
}

TEST_F(ErrorTest, InternalCallsKeepTheApplicationVisibleCode) {
    zavErrorSet_internal(ZAV_ID_FILE, 3, 0);
    EXPECT_EQ(zavInternalCallDepth(), 0);
    zavInternalCallBegin();
    zavInternalCallBegin();
    EXPECT_EQ(zavInternalCallDepth(), 2);
    // Dropped because recording is off between begin and end, even when they nest. Code 3 from
    // before the calls is what the application reads afterwards.
    zavErrorSet_internal(ZAV_ID_FILE, 8, 0);  // a failure inside the runtime's own call
    zavInternalCallEnd();
    EXPECT_EQ(zavInternalCallDepth(), 1);
    zavInternalCallEnd();
    EXPECT_EQ(zavInternalCallDepth(), 0);
    EXPECT_EQ(state.errorEnable, 1);
    EXPECT_EQ(zavFileGetError(), 3);
}

TEST_F(ErrorTest, AnotherThreadsFailureDoesNotChangeOurCode) {
    zavErrorSet_internal(ZAV_ID_SOCKET, 2, 0);
    // Starts at -1 so that the 0 checked below can only come from the other thread's own, empty
    // slot.
    int otherSaw = -1;
    std::thread t([&] {
        zavDeviceThreadState other;
        memset(&other, 0, sizeof other);
        other.errorEnable = 1;
        zavDeviceSetTLS(&other);
        otherSaw = zavSocketGetError();
        zavErrorSet_internal(ZAV_ID_SOCKET, 6, 0);
        // The record is a local of this thread's function, so it is detached before it goes out of
        // scope.
        zavDeviceSetTLS(nullptr);
    });
    t.join();
    EXPECT_EQ(otherSaw, 0);
    EXPECT_EQ(zavSocketGetError(), 2);
}

TEST_F(ErrorTest, ThreadWithoutRecordUsesTheFallbackAndForwardsLater) {
    // This thread never installs a record, so its failure goes to the shared fallback entry while
    // reads on it give 0.
    std::thread os([] {
        EXPECT_EQ(zavInternalCallDepth(), 0);
        zavErrorSet_internal(ZAV_ID_SURFACE, 11, 2);
        EXPECT_EQ(zavSurfaceGetError(), 0);  // no slot to read on this thread
        zavErrorEnable();                    // and nothing to count
    });
    os.join();
    zavErrorFallback* fb = zavErrorGetFallback_internal();
    EXPECT_EQ(fb->module, (zavDeviceID)ZAV_ID_SURFACE);
    EXPECT_EQ(fb->code, 11);
    // The failure belongs to no thread yet: it reaches this thread's slot only through the forward
    // call below, which moves code and level over and empties the entry.
    EXPECT_EQ(zavSurfaceGetError(), 0);
    zavErrorForwardFallback_internal();
    EXPECT_EQ(fb->module, 0u);
    EXPECT_EQ(zavSurfaceGetError(), 11);
    EXPECT_EQ(state.errors[ZAV_ID_SURFACE].level, 2);
}

TEST_F(ErrorTest, DeviceFallbackEntriesAreNotForwarded) {
    // Detaching the record sends the next error to the fallback. It is attached again before
    // forwarding, so a forwarded code would have a slot to land in.
    zavDeviceSetTLS(nullptr);
    zavErrorSet_internal(ZAV_ID_DEVICE, 5, 0);
    zavDeviceSetTLS(&state);
    zavErrorForwardFallback_internal();
    EXPECT_EQ(zavDeviceGetError(), 0);
}

TEST_F(ErrorTest, UnregisteredExtensionHasNoSlot) {
    const zavDeviceID hash = 0x7c9e6865u;
    // An id with no slot is accepted quietly: nothing is stored, and both get and peek answer 0.
    zavErrorSet_internal(hash, 3, 0);
    EXPECT_EQ(zavErrorGet(hash), 0);
    EXPECT_EQ(zavErrorPeek(hash, nullptr), 0);
    EXPECT_EQ(state.errorEnable, 1);  // the counter is restored
}

TEST_F(ErrorTest, EveryModulePairReadsItsOwnSlot) {
    struct Pair {
        int id;
        int32_t (*get)(void);
        const char* (*text)(void);
    } pairs[] = {
        {ZAV_ID_ACCELEROMETER, zavAccelerometerGetError, zavAccelerometerGetErrorString},
        {ZAV_ID_AUDIO, zavAudioGetError, zavAudioGetErrorString},
        {ZAV_ID_COMPRESSION, zavCompressionGetError, zavCompressionGetErrorString},
        {ZAV_ID_CONFIG, zavConfigGetError, zavConfigGetErrorString},
        {ZAV_ID_CRYPTO, zavCryptoGetError, zavCryptoGetErrorString},
        {ZAV_ID_DEBUG, zavDebugGetError, zavDebugGetErrorString},
        {ZAV_ID_DEVICE, zavDeviceGetError, zavDeviceGetErrorString},
        {ZAV_ID_EXT, zavExtGetError, zavExtGetErrorString},
        {ZAV_ID_FILE, zavFileGetError, zavFileGetErrorString},
        {ZAV_ID_GL, zavGLGetError, zavGLGetErrorString},
        {ZAV_ID_KEYBOARD, zavKeyboardGetError, zavKeyboardGetErrorString},
        {ZAV_ID_MEMORY, zavMemoryGetError, zavMemoryGetErrorString},
        {ZAV_ID_POINTER, zavPointerGetError, zavPointerGetErrorString},
        {ZAV_ID_SECURESTORAGE, zavSecureStorageGetError, zavSecureStorageGetErrorString},
        {ZAV_ID_SOCKET, zavSocketGetError, zavSocketGetErrorString},
        {ZAV_ID_SOUND, zavSoundGetError, zavSoundGetErrorString},
        {ZAV_ID_SURFACE, zavSurfaceGetError, zavSurfaceGetErrorString},
        {ZAV_ID_TIMER, zavTimerGetError, zavTimerGetErrorString},
        {ZAV_ID_VIBRA, zavVibraGetError, zavVibraGetErrorString},
        {ZAV_ID_VIDEO, zavVideoGetError, zavVideoGetErrorString},
    };
    for (const Pair& p : pairs) {
        // All slots are filled before any is read, each with a code made from its id. A getter
        // tied to the wrong module would then return that module's number. Fetching the text in
        // between must not use up the code.
        zavErrorSet_internal((zavDeviceID)p.id, 100 + p.id, 0);
        const char* text = p.text();
        ASSERT_NE(text, nullptr) << p.id;
        EXPECT_STREQ(text, "") << p.id;
    }
    for (const Pair& p : pairs) {
        EXPECT_EQ(p.get(), 100 + p.id) << p.id;
        // The second read shows that the getter cleared the same slot it had read.
        EXPECT_EQ(p.get(), 0) << p.id;
    }
}

// A plain TEST, without the fixture: the init call is made with no runtime record installed by the
// test.
TEST(ErrorInit, InitReturnsZeroAndKeepsTheTraceLevel) {
    EXPECT_EQ(zavErrorInit(), 0);
    EXPECT_EQ(zavErrorGetTraceLevel_internal(), 2);
    zavErrorTerminate();
}

}  // namespace
