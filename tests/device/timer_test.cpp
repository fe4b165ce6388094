// Timers: per-thread sorted lists, replacement, limits and firing order.
#include <limits.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include <vector>

#include "zavDeviceTestSupport.h"

using zavtest::Runtime;

namespace {

// The running test's firing log. Timer callbacks are plain functions and cannot capture the
// fixture, so they reach its vector through this pointer, which SetUp sets; before that it is
// null.
std::vector<int>* g_fired;
// Logs the user data as a number, or -1 when the first argument is not null, so an unexpected
// system pointer breaks the expected list instead of going unnoticed.
int record(void* system, void* user) {
    g_fired->push_back(system == nullptr ? (int)(intptr_t)user : -1);
    return 0;
}
// Adds 1000 to tell its entries from those of record: user data 3 is logged as 1003.
int other(void*, void* user) {
    g_fired->push_back(1000 + (int)(intptr_t)user);
    return 0;
}
// Sets the same function and user data again while its own firing is still in progress.
int resetsItself(void*, void* user) {
    g_fired->push_back((int)(intptr_t)user);
    zavTimerSetTimer(1, resetsItself, user);
    return 0;
}

class Timers : public Runtime {
protected:
    std::vector<int> fired;
    void SetUp() override {
        Runtime::SetUp();
        g_fired = &fired;
    }
    // In milliseconds, ten times the longest timer set here (100000). Ticks take the time as an
    // argument, so the tests pass a future time and need not sleep.
    static constexpr int64_t kLater = 1000000;  // long after anything set here is due
};

TEST_F(Timers, FireInDueOrderAndEqualTimesInTheOrderSet) {
    // The 500 ms timer is set before the 100 ms one, so firing in the order set would give 1, 2
    // and fail. The clock may move on between the last two calls, but 3 still comes before 4.
    ASSERT_EQ(zavTimerSetTimer(500, record, (void*)1), ZAV_OK);
    ASSERT_EQ(zavTimerSetTimer(100, record, (void*)2), ZAV_OK);
    ASSERT_EQ(zavTimerSetTimer(100000, other, (void*)3), ZAV_OK);
    ASSERT_EQ(zavTimerSetTimer(100000, other, (void*)4), ZAV_OK);
    zavTimerTick(zavTimerGetMs_internal() + kLater);
    EXPECT_EQ(fired, (std::vector<int>{2, 1, 1003, 1004}));
}

TEST_F(Timers, SettingTheSameTimerTwiceKeepsOnlyTheSecond) {
    ASSERT_EQ(zavTimerSetTimer(100000, record, (void*)7), ZAV_OK);
    // The function and user data together identify a timer. Had the 100000 ms one survived this
    // call, the tick at now + 1000000 would log a second 7.
    ASSERT_EQ(zavTimerSetTimer(0, record, (void*)7), ZAV_OK);
    int64_t now = zavTimerGetMs_internal();
    zavTimerTick(now + 50);
    EXPECT_EQ(fired, (std::vector<int>{7}));
    zavTimerTick(now + kLater);
    EXPECT_EQ(fired, (std::vector<int>{7})) << "the first one was replaced";
    EXPECT_EQ(zavTimerCancelTimer(record, (void*)7), ZAV_FAIL) << "already fired";
    EXPECT_EQ(zavTimerGetError(), ZAV_TIMER_ERR_NOT_FOUND);
}

TEST_F(Timers, ATimerSetFromItsCallbackWaitsForTheNextTick) {
    ASSERT_EQ(zavTimerSetTimer(0, resetsItself, (void*)5), ZAV_OK);
    // Read after the timer was set with 0 ms, so its due time cannot lie past this tick.
    int64_t now = zavTimerGetMs_internal();
    zavTimerTick(now);
    EXPECT_EQ(fired.size(), 1u) << "set again for a time after the tick's";
    EXPECT_EQ(zavTimerCancelTimer(resetsItself, (void*)5), ZAV_OK);
}

// Sets itself again for user-data milliseconds, a bounded number of times so
// that a tick that keeps firing it ends.
int g_rearms;
// The 50th call does not set the timer again. A tick that kept firing it would therefore end with
// 50 entries and fail the size check rather than hang.
int rearmsItself(void*, void* user) {
    g_fired->push_back((int)(intptr_t)user);
    if (++g_rearms < 50) zavTimerSetTimer((uint32_t)(intptr_t)user, rearmsItself, user);
    return 0;
}

TEST_F(Timers, ATimerSetAgainInItsCallbackFiresOnceATickEvenWhenAlreadyDue) {
    // The tick's time lies past the new due time in every case: the timer
    // is due again at once, yet waits for the next tick.
    for (int ms : {0, 1, 10}) {
        fired.clear();
        g_rearms = 0;
        ASSERT_EQ(zavTimerSetTimer((uint32_t)ms, rearmsItself, (void*)(intptr_t)ms), ZAV_OK);
        // Both ticks get this same time, so the second firing comes from there being another tick
        // and not from time having passed.
        int64_t later = zavTimerGetMs_internal() + kLater;
        zavTimerTick(later);
        EXPECT_EQ(fired.size(), 1u) << ms << " ms";
        zavTimerTick(later);
        EXPECT_EQ(fired.size(), 2u) << ms << " ms: the next tick fires it";
        // The second firing set the timer a third time. Cancelling it proves that and leaves
        // nothing pending for the next case.
        EXPECT_EQ(zavTimerCancelTimer(rearmsItself, (void*)(intptr_t)ms), ZAV_OK);
    }
}

TEST_F(Timers, LimitsAndErrors) {
    // One function with different user data makes separate timers, here 0 up to the limit. The 99
    // below matches none of them and needs a new entry, while 3 matches one and takes its place.
    for (int i = 0; i < ZAV_TIMER_MAX_PER_THREAD; i++) ASSERT_EQ(zavTimerSetTimer(1000, record, (void*)(intptr_t)i), ZAV_OK);
    EXPECT_EQ(zavTimerSetTimer(1000, record, (void*)99), ZAV_FAIL);
    EXPECT_EQ(zavTimerGetError(), ZAV_TIMER_ERR_TOO_MANY);
    EXPECT_EQ(zavTimerSetTimer(1000, record, (void*)3), ZAV_OK) << "replacing one of the 32 is fine";

    std::atomic<int> otherThread{-1};
    // This thread's list has just been filled, so a set that succeeds on the new thread shows that
    // the limit is counted per thread.
    int32_t t = zavThreadCreate(
        [](void* out) -> void* {
            zavtest::Locked([&] {
                ((std::atomic<int>*)out)->store(zavTimerSetTimer(10, other, nullptr));
                return zavTimerCancelTimer(other, nullptr);
            });
            return nullptr;
        },
        &otherThread, nullptr, 0, nullptr);
    ASSERT_NE(t, 0);
    ASSERT_EQ(zavThreadJoin(t, nullptr), ZAV_OK);
    EXPECT_EQ(otherThread.load(), ZAV_OK) << "another thread has its own list";

    // The list was filled above, yet the error expected is the invalid one and not the one for too
    // many timers.
    EXPECT_EQ(zavTimerSetTimer(10, nullptr, nullptr), ZAV_FAIL);
    EXPECT_EQ(zavTimerGetError(), ZAV_TIMER_ERR_INVALID);
    EXPECT_EQ(zavTimerCancelTimer(nullptr, nullptr), ZAV_FAIL);
    EXPECT_EQ(zavTimerGetError(), ZAV_TIMER_ERR_INVALID);
    EXPECT_EQ(zavTimerGetInt(1), -1);
    EXPECT_EQ(zavTimerGetError(), ZAV_TIMER_ERR_INVALID);
    EXPECT_GE(zavTimerGetInt(0), 0);
}

TEST_F(Timers, TimeToNextActivation) {
    int64_t now = zavTimerGetMs_internal();
    EXPECT_EQ(zavTimerGetTimeToNextActivation(now), INT_MAX);
    ASSERT_EQ(zavTimerSetTimer(300, record, nullptr), ZAV_OK);
    int32_t left = zavTimerGetTimeToNextActivation(now);
    // now was read before the timer was set, so the due time is at least now + 300. The upper
    // bound allows for the time passed since: if that is 2 ms, 300 to 302 is accepted.
    EXPECT_GE(left, 300);
    EXPECT_LE(left, 300 + (int32_t)(zavTimerGetMs_internal() - now));
    EXPECT_EQ(zavTimerGetTimeToNextActivation(now + kLater), 0) << "overdue";
}

TEST_F(Timers, LocalTimeOffsetFollowsTheTimeZone) {
    const char* old = getenv("TZ");
    // Copied because setenv may invalidate the string getenv returned. From here on, old only
    // tells whether TZ was set at all.
    std::string saved = old ? old : "";
    struct Case {
        const char* tz;
        int64_t offsetMs;
    } cases[] = {{"UTC0", 0}, {"<+03>-3", 3 * 3600 * 1000}, {"<-0930>9:30", -(9 * 3600 + 1800) * 1000}};
    zavDeviceSetImageInfo_internal(4, 33, 0, 0);
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        tzset();
        int64_t utc = zavTimerGetUTC();
        EXPECT_EQ(zavTimerGetLocaltimeOffset(&utc), c.offsetMs) << c.tz;
    }
    // The offset is the one in force at the moment given, daylight saving
    // included, before 1970 as after (the C library applies a rule written
    // in TZ only from 1970 on; the zone database knows the years before).
    const int64_t kDay = 24 * 3600 * 1000LL;
    struct Moment {
        const char* tz;
        int64_t utcMs;
        // Day 10 is 11 January 1970, standard time, and day 190 is 10 July, daylight saving. The
        // negative days are 15 July and 22 December 1969.
        int64_t offsetMs;
    } moments[] = {{"EST5EDT,M3.2.0,M11.1.0", 10 * kDay, -5 * 3600 * 1000},
                   {"EST5EDT,M3.2.0,M11.1.0", 190 * kDay, -4 * 3600 * 1000},
                   {":America/New_York", -170 * kDay, -4 * 3600 * 1000},
                   {":America/New_York", -10 * kDay, -5 * 3600 * 1000}};
    for (const Moment& m : moments) {
        // A leading colon marks the rows that need the zone database. Without the zone's file the
        // C library would fall back to UTC, so they are skipped.
        if (m.tz[0] == ':' && access("/usr/share/zoneinfo/America/New_York", R_OK) != 0) continue;
        setenv("TZ", m.tz, 1);
        tzset();
        EXPECT_EQ(zavTimerGetLocaltimeOffset(&m.utcMs), m.offsetMs) << m.tz << " at " << m.utcMs;
    }
    // Images before 4.33 get the cached offset of the current time, whatever time they pass.
    zavDeviceSetImageInfo_internal(4, 32, 0, 0);
    setenv("TZ", "UTC0", 1);
    tzset();
    int64_t first = zavTimerGetLocaltimeOffset(nullptr);
    setenv("TZ", "<+03>-3", 1);
    tzset();
    int64_t t = 0;
    // The zone is now three hours ahead, yet the answer must equal the one taken just before. The
    // two calls have to fall within the same second of caching.
    EXPECT_EQ(zavTimerGetLocaltimeOffset(&t), first) << "cached for a second";
    // TZ belongs to the whole process, so it is put back for later tests. Unset and empty are
    // different states, hence the two branches.
    if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
    tzset();
}

// Uses no fixture, because the start-up here has to leave the timer module out.
TEST(TimersOff, CallsFailWithUnavailableWhenTheModuleIsNotInitialised) {
    ASSERT_EQ(zavDeviceInit(ZAV_MODULE_CALLBACKS | ZAV_MODULE_THREAD | ZAV_MODULE_DEVICE), ZAV_OK);
    zavErrorEnable();
    EXPECT_EQ(zavTimerSetTimer(1, record, nullptr), ZAV_FAIL);
    EXPECT_EQ(zavTimerGetError(), ZAV_TIMER_ERR_UNAVAILABLE);
    // -1 sets this failure apart from INT_MAX, the answer when no timer is set.
    EXPECT_EQ(zavTimerGetTimeToNextActivation(0), -1);
    zavDeviceTerminate(0xFFFFFFFFu);
}

TEST(Clock, RuntimeTimeIsNotResetByReinitialising) {
    ASSERT_EQ(zavDeviceInit(zavtest::kRuntimeBits), ZAV_OK);
    int64_t first = zavTimerGetMs();
    zavDeviceTerminate(0xFFFFFFFFu);
    ASSERT_EQ(zavDeviceInit(zavtest::kRuntimeBits), ZAV_OK);
    EXPECT_GE(zavTimerGetMs(), first);
    // Separate reads of one clock: the one between lies between the others.
    int64_t before = zavTimerGetMs_internal();
    uint64_t ust = zavTimerGetUST();
    int64_t after = zavTimerGetMs_internal();
    EXPECT_GE(ust, (uint64_t)before);
    EXPECT_LE(ust, (uint64_t)after);
    // 1600000000000 ms is in September 2020; a machine whose clock is set earlier fails here.
    EXPECT_GT(zavTimerGetUTC(), 1600000000000LL);
    zavDeviceTerminate(0xFFFFFFFFu);
}

}  // namespace
