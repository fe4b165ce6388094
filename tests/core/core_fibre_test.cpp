/*
 * Runs fibres on the test's own thread and checks creation, joining, early exit, stack ownership
 * and clean-up. A test creates a fibre, and zavFibreJoin then switches to it until its function
 * returns or calls zavFibreExit, after which control is back on the main fibre. The fixture sets
 * up the module first and the thread's record second, and takes them down in the opposite order.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <vector>

#include "core/zavFibre.h"
#include "core_fakes.h"

namespace {

constexpr uint32_t kStack = 64 * 1024;

class Fibres : public ::testing::Test {
protected:
    void SetUp() override {
        corefake::reset();
        zavFibreInit();
        zavFibreInitTLS();
    }
    void TearDown() override {
        zavFibreTermTLS();
        zavFibreTerminate();
    }
};

void* returnArgument(void* arg) { return arg; }

// Exits with its argument plus one, so an argument of 41 gives 42 and can't be mistaken for a
// plain return. The lines after the exit are reached only if zavFibreExit comes back, which fails
// the test.
void* exitEarly(void* arg) {
    zavFibreExit(nullptr, (void*)((uintptr_t)arg + 1));
    ADD_FAILURE() << "an exited fibre ran on";
    return nullptr;
}

TEST_F(Fibres, JoinReturnsTheResultOrTheExitValue) {
    struct Case {
        zavFibreFunc function;
        uintptr_t argument, expected;
    } cases[] = {{returnArgument, 41, 41}, {exitEarly, 41, 42}};
    for (const Case& c : cases) {
        zavFibre* f = zavFibreCreate(c.function, kStack, (void*)c.argument, nullptr, 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->parent, zavFibreGetMain());
        EXPECT_EQ((uintptr_t)zavFibreJoin(f), c.expected);
        EXPECT_EQ(zavFibreGetCurrent(), zavFibreGetMain());
    }
}

// The main fibre takes one of the three places, so two creations succeed and the next gives null.
// Joining the first makes room for another one.
TEST_F(Fibres, AThreadHasAtMostThreeIncludingItsMainFibre) {
    zavFibre* a = zavFibreCreate(returnArgument, kStack, nullptr, nullptr, 0);
    zavFibre* b = zavFibreCreate(returnArgument, kStack, nullptr, nullptr, 1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(zavFibreCreate(returnArgument, kStack, nullptr, nullptr, 0), nullptr);
    zavFibreJoin(a);
    zavFibre* c = zavFibreCreate(returnArgument, kStack, (void*)7, nullptr, 0);
    ASSERT_NE(c, nullptr) << "a joined slot is free again";
    EXPECT_EQ((uintptr_t)zavFibreJoin(c), 7u);
    zavFibreJoin(b);
}

// Both ways of naming the main fibre are tried: null, which exitEarly uses for the running fibre,
// and the explicit pointer. Either call must return with the fibre unfinished.
TEST_F(Fibres, ExitOnTheMainFibreDoesNothing) {
    zavFibreExit(nullptr, (void*)5);
    zavFibreExit(zavFibreGetMain(), (void*)5);
    EXPECT_EQ(zavFibreGetCurrent(), zavFibreGetMain());
    EXPECT_EQ(zavFibreGetMain()->finished, 0);
    EXPECT_EQ(zavFibreGetMain()->stackSize, -1);
}

TEST_F(Fibres, CallersStackBufferIsUsedAndNotFreed) {
    // Under the address sanitizer a free of this buffer by the fibre module
    // would be reported as a bad free.
    std::vector<uint8_t> buffer(kStack);
    // Static because a lambda that captures nothing is needed to convert to a plain function
    // pointer.
    static uintptr_t seen;
    zavFibre* f = zavFibreCreate(
        [](void*) -> void* {
            seen = (uintptr_t)currentSp();
            return nullptr;
        },
        kStack, nullptr, buffer.data(), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->stackOwned, 0);
    zavFibreJoin(f);
    EXPECT_TRUE(seen >= (uintptr_t)buffer.data() && seen < (uintptr_t)buffer.data() + kStack);
    buffer.assign(kStack, 1);  // still ours
}

TEST_F(Fibres, SwitchingBackAndForthKeepsBothContexts) {
    static std::vector<int> trace;
    trace.clear();
    static double carried;
    zavFibre* f = zavFibreCreate(
        [](void* arg) -> void* {
            double x = 1.5 * (double)(uintptr_t)arg;
            for (int i = 0; i < 3; ++i) {
                trace.push_back(10 + i);
                // The fibre yields three times during one zavFibreJoin, so the join has to keep
                // switching back until the function returns. With argument 2, x starts at 3.0 and
                // gains 1.0 after each resume, ending at 6.0; the trace then holds three entries,
                // which is the result.
                zavFibreSwitch_asm(zavFibreGetMain());  // back to the joiner, which switches here again
                x += 1.0;
            }
            carried = x;
            return (void*)(uintptr_t)trace.size();
        },
        kStack, (void*)2, nullptr, 1);
    ASSERT_NE(f, nullptr);
    double mine = 0.25;
    uintptr_t result = (uintptr_t)zavFibreJoin(f);
    mine *= 4.0;
    EXPECT_EQ(result, 3u);
    EXPECT_EQ(trace, (std::vector<int>{10, 11, 12}));
    EXPECT_EQ(carried, 6.0);
    EXPECT_EQ(mine, 1.0);
}

// A stack of 16 bytes and a null function are both refused. The two creations that follow would
// not both succeed if a refusal had used up a slot.
TEST_F(Fibres, CreateRefusesUnusableStacksAndLeavesTheSlotFree) {
    EXPECT_EQ(zavFibreCreate(returnArgument, 16, nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(zavFibreCreate(nullptr, kStack, nullptr, nullptr, 0), nullptr);
    zavFibre* a = zavFibreCreate(returnArgument, kStack, nullptr, nullptr, 0);
    zavFibre* b = zavFibreCreate(returnArgument, kStack, nullptr, nullptr, 0);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    zavFibreJoin(a);
    zavFibreJoin(b);
}

TEST_F(Fibres, ThreadCleanUpFreesStacksOfFibresNeverJoined) {
    // Leak checking reports the stack if clean-up forgets it.
    EXPECT_NE(zavFibreCreate(returnArgument, kStack, nullptr, nullptr, 0), nullptr);
    zavFibreTermTLS();
    EXPECT_EQ(zavFibreGetTLS(), nullptr);
    // Gives the thread a record again, so that TearDown finds the state SetUp left.
    zavFibreInitTLS();
}

}  // namespace
