/*
 * Checks that the global lock excludes other threads, wakes the ones that wait and follows changes
 * of its settings. Tests on the GlobalLock fixture run once in fast mode, where the hold lives in
 * the word g_GlobalLock, and once in mutex mode, where that word stays 0. In fast mode the word
 * reads 0 when free, 1 when held and 2 when held with a waiter. The two tests outside the fixture
 * create and destroy the lock themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/zavGlobalLock.h"
#include "core_fakes.h"

namespace {

// Gives another thread time to reach its blocking call. It is a plain wait, not a handshake: the
// word reads 2 only once the contender has got that far.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

class GlobalLock : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        zavGlobalLockCreate();
        zavGlobalLockSetFast(GetParam());
    }
    void TearDown() override { zavGlobalLockDestroy(); }
};

TEST(GlobalLockLifecycle, LockAndUnlockDoNothingBeforeCreationAndAfterDestruction) {
    zavGlobalLock();
    zavGlobalUnlock();
    // One unlock more than there were locks; the word must still be 0 afterwards.
    zavGlobalUnlock();
    EXPECT_FALSE(zavGlobalLockIsActive());
    EXPECT_EQ(__atomic_load_n(&g_GlobalLock, __ATOMIC_ACQUIRE), 0);

    zavGlobalLockCreate();
    zavGlobalLockSetFast(1);
    zavGlobalLockSetDisabled(0);
    EXPECT_TRUE(zavGlobalLockIsActive());
    zavGlobalLockDestroy();
    EXPECT_FALSE(zavGlobalLockIsFast()) << "flags belong to one run";
    zavGlobalLock();
    EXPECT_EQ(__atomic_load_n(&g_GlobalLock, __ATOMIC_ACQUIRE), 0);
    EXPECT_FALSE(zavGlobalLockIsLocked_internal());
}

// Four threads of 2000 rounds must give exactly 8000; two overlapping increments could lose one.
// The inside count catches an overlap even when no increment is lost, since fetch_add returns the
// number of threads already there.
TEST_P(GlobalLock, SerialisesThreadsAndWakesBlockedOnes) {
    constexpr int kThreads = 4, kRounds = 2000;
    long counter = 0;  // deliberately not atomic: the lock is what protects it
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                zavGlobalLock();
                if (inside.fetch_add(1) != 0) overlap = true;
                counter++;
                inside.fetch_sub(1);
                zavGlobalUnlock();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(counter, (long)kThreads * kRounds);
    EXPECT_FALSE(zavGlobalLockIsLocked_internal());
}

TEST_P(GlobalLock, ContenderSleepsUntilTheHolderReleases) {
    zavGlobalLock();
    std::atomic<bool> entered{false};
    std::thread contender([&] {
        zavGlobalLock();
        entered = true;
        zavGlobalUnlock();
    });
    settle();
    EXPECT_FALSE(entered);
    if (GetParam()) {
        EXPECT_EQ(__atomic_load_n(&g_GlobalLock, __ATOMIC_ACQUIRE), 2) << "a waiter marks the word";
    }
    zavGlobalUnlock();
    contender.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(__atomic_load_n(&g_GlobalLock, __ATOMIC_ACQUIRE), 0);
}

TEST_P(GlobalLock, ModeDecidesWhereTheHoldLives) {
    zavGlobalLock();
    EXPECT_TRUE(zavGlobalLockIsLocked_internal());
    EXPECT_EQ(__atomic_load_n(&g_GlobalLock, __ATOMIC_ACQUIRE), GetParam() ? 1 : 0) << "the mutex mode never touches the word";
    zavGlobalUnlock();
    EXPECT_FALSE(zavGlobalLockIsLocked_internal());
}

// The lock is first taken before the settings are read; the holder keeps it
// across the change of mode and releases it in the new one.
TEST_P(GlobalLock, HoldCarriesOverAModeChangeWithAWaiterQueued) {
    // With both parameters the suite covers the change from fast to mutex and from mutex to fast.
    bool from = GetParam();
    zavGlobalLock();
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        zavGlobalLock();
        entered = true;
        zavGlobalUnlock();
    });
    settle();
    // The waiter is blocked in the old mode at this point. The change must not let it in, and the
    // later unlock, made in the new mode, must still wake it, or the join below would hang.
    zavGlobalLockSetFast(!from);
    EXPECT_EQ(zavGlobalLockIsFast(), !from);
    settle();
    EXPECT_FALSE(entered) << "the hold survived the switch";
    EXPECT_TRUE(zavGlobalLockIsLocked_internal());
    zavGlobalUnlock();
    waiter.join();
    EXPECT_TRUE(entered);
    EXPECT_FALSE(zavGlobalLockIsLocked_internal());
    zavGlobalLock();  // and the lock still works in its new mode
    zavGlobalUnlock();
}

// The holder never unlocks after disabling, so the lock has to be free once it is enabled again.
// The other thread locks twice without unlocking, which would block it if locking still had an
// effect.
TEST_P(GlobalLock, DisablingWhileHoldingGivesTheHoldUpAndMakesLockingANoOp) {
    zavGlobalLock();
    zavGlobalLockSetDisabled(1);
    EXPECT_TRUE(zavGlobalLockIsDisabled());
    std::thread other([] {
        zavGlobalLock();  // must not block
        zavGlobalLock();
    });
    other.join();
    zavGlobalLockSetDisabled(0);
    EXPECT_FALSE(zavGlobalLockIsLocked_internal());
    zavGlobalLock();
    EXPECT_TRUE(zavGlobalLockIsLocked_internal());
    zavGlobalUnlock();
}

// The fast operations themselves, as the thunks use them.
TEST(GlobalLockWord, FastOperationsSerialiseAndLeaveTheWordFree) {
    zavGlobalLockCreate();
    zavGlobalLockSetFast(1);
    constexpr int kThreads = 3, kRounds = 2000;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                zavGlobalLock_asm();
                long v = counter;
                // Stops the compiler from folding the load and the store into one step, without
                // emitting an instruction. That keeps a gap in which a second thread inside the
                // lock would spoil the total of 3 * 2000 = 6000.
                std::atomic_signal_fence(std::memory_order_seq_cst);
                counter = v + 1;
                zavGlobalUnlock_asm();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, (long)kThreads * kRounds);
    EXPECT_EQ(__atomic_load_n(&g_GlobalLock, __ATOMIC_ACQUIRE), 0);
    zavGlobalLockDestroy();
}

INSTANTIATE_TEST_SUITE_P(Modes, GlobalLock, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Fast" : "Mutex"; });

}  // namespace
