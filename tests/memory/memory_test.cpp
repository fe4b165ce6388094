// Heaps and the allocation API: sizes and flags from configuration, the stack
// allocator, heap control, per-thread heaps, messages and allocation failures.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "config/zavConfig.h"
#include "core/zavError.h"
#include "device/zavDevice.h"
#include "device/zavDeviceThreadState.h"
#include "memory/zavMemory.h"
#include "memory/zavMemory_platform.h"
#include "message_capture.h"
#include "platform/zavFault.h"

namespace {

using zavtest::TakeMessages;

// A stack-heap block is preceded by two machine words, 16 bytes on a 64-bit host. The expected
// addresses and free sizes below are built from this.
const uint32_t kStackHeader = 2 * sizeof(uintptr_t);

// Runtime record for the calling thread so that errors are recorded.
struct ThreadRecord {
    zavDeviceThreadState state{};
    ThreadRecord() {
        state.errorEnable = 1;
        // The thread keeps a pointer to this member, so the record has to outlive the calls that
        // record errors. The destructor unregisters it before the memory goes.
        zavDeviceSetTLS(&state);
    }
    ~ThreadRecord() { zavDeviceSetTLS(nullptr); }
};

class Heaps : public ::testing::Test {
   protected:
    // Constructed before SetUp and destroyed after TearDown, so errors can be recorded during
    // both.
    ThreadRecord record;
    void SetUp() override {
        ASSERT_EQ(zavMemoryBootstrap(), 0);
        zavConfigInit();
        // Only the configuration counts as started here. Each test calls Start itself, after its
        // settings, because the heaps read them when they are initialised.
        zavDeviceSetModuleBits_internal(ZAV_MODULE_CONFIG, 1);
        TakeMessages();
    }
    void TearDown() override {
        // Disarms a fault that a test left unspent, which would otherwise strike during tear-down
        // or in the next test. The heaps are then terminated before the configuration they were
        // read from.
        zavFaultFailNth(ZAV_FAULT_BIT(ALLOC), 0);
        zavMemoryTerminate();
        zavDeviceSetModuleBits_internal(ZAV_MODULE_CONFIG | ZAV_MODULE_MEMORY, 0);
        zavConfigTerminate();
        zavMemoryFinalise();
        TakeMessages();
    }
    void Set(const char* key, const char* value) { zavConfigSetString("zav", key, value, 1); }
    void Start() {
        ASSERT_EQ(zavMemoryInit(), 0);
        zavDeviceSetModuleBits_internal(ZAV_MODULE_MEMORY, 1);
        // Reading the error also clears it, so the test does not see one left over from start-up.
        zavMemoryGetError();
    }
    // Property 0 is the calling thread's current heap. It is switched for one query and put back,
    // so a check on another heap does not change where the test allocates next.
    int32_t On(int heap, int32_t property) {
        int32_t old = zavMemoryGetInt(0);
        zavMemorySetInt(0, heap);
        int32_t v = zavMemoryGetInt(property);
        zavMemorySetInt(0, old);
        return v;
    }
};

TEST_F(Heaps, WithoutConfigurationHeap0Has3MBAndHeap7Has51200) {
    Start();
    EXPECT_EQ(zavMemoryGetInt(ZAV_MEMORY_PROP_HEAP), 0);
    EXPECT_EQ(zavMemoryGetInt(ZAV_MEMORY_PROP_SIZE), 3145728);
    EXPECT_EQ(On(7, ZAV_MEMORY_PROP_SIZE), 51200);
    EXPECT_NE(zavMemoryHeapAddress(0), nullptr);
    EXPECT_NE(zavMemoryHeapAddress(7), nullptr);
    // Heaps 1 to 6 have no default size and are not created. Asking for their address is a state
    // error, whereas index 8 below is a bad argument with a different code.
    for (uint32_t n = 1; n <= 6; n++) {
        EXPECT_EQ(zavMemoryHeapAddress(n), nullptr) << n;
        EXPECT_EQ(zavMemoryGetError(), ZAV_MEMORY_ERROR_HEAP_STATE);
        EXPECT_EQ(On(n, ZAV_MEMORY_PROP_FREE), 0);
    }
    EXPECT_EQ(zavMemoryHeapAddress(8), nullptr);
    EXPECT_EQ(zavMemoryGetError(), 1);
    // A fresh heap is all free apart from rounding of its region.
    EXPECT_GE(zavMemoryGetInt(ZAV_MEMORY_PROP_FREE), 3145728 - 8);
    // Used is what free leaves of the configured size, so the few bytes lost to rounding the
    // region count as used.
    EXPECT_EQ(zavMemoryGetInt(ZAV_MEMORY_PROP_USED), 3145728 - zavMemoryGetInt(ZAV_MEMORY_PROP_FREE));
    EXPECT_EQ(zavMemoryGetInt(6), -1);
    EXPECT_EQ(zavMemoryGetError(), 1);
    // Only the two heaps that exist count: 3145728 + 51200 = 3196928.
    EXPECT_EQ(zavMemoryGetTotalHeapBytes_internal(), 3145728u + 51200u);
}

TEST_F(Heaps, SizesFromZavThenCoreRoundedToFourWithDefaults) {
    // 1001 rounds up to 1004. A zero or negative size falls back to the default for heaps 0 and 7,
    // but leaves heap 4 without a heap. Text that is no number counts as zero, and 0x1000 is read
    // as hexadecimal, 4096.
    struct Case {
        const char* group;
        const char* key;
        const char* value;
        int heap;
        int32_t size;
    } cases[] = {
        {"zav", "MemSize0", "1001", 0, 1004},   {"zav", "MemSize0", "0", 0, 3145728},
        {"zav", "MemSize7", "-5", 7, 51200},    {"zav", "MemSize", "2000", 0, 2000},
        {"core", "MemSize3", "4096", 3, 4096},  {"zav", "MemSize2", "0x1000", 2, 4096},
        {"zav", "MemSize5", "lots", 5, 0},      {"zav", "MemSize4", "-8", 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + c.key + "=" + c.value);
        zavConfigSetString(c.group, c.key, c.value, 1);
        Start();
        EXPECT_EQ(On(c.heap, ZAV_MEMORY_PROP_SIZE), c.size);
        EXPECT_EQ(zavMemoryHeapAddress((uint32_t)c.heap) != nullptr, c.size > 0);
        zavMemoryTerminate();
        // The configuration is started afresh after each row; otherwise a key set by one row would
        // still be there for the next.
        zavConfigTerminate();
        zavConfigInit();
    }
    // [ZAV] is read before [CORE]; MemSize0 before MemSize.
    zavConfigSetString("core", "MemSize4", "800", 1);
    zavConfigSetString("zav", "MemSize4", "900", 1);
    Set("MemSize", "5000");
    Set("MemSize0", "6000");
    Start();
    EXPECT_EQ(On(4, ZAV_MEMORY_PROP_SIZE), 900);
    EXPECT_EQ(On(0, ZAV_MEMORY_PROP_SIZE), 6000);
}

TEST_F(Heaps, MemFlagsKeywordsAndTheInvalidFlagMessage) {
    // The numbers are sums of bits: 1 for no message, 2 for the stack allocator, 4 for inactive
    // and 8 for direct system use. Case and leading spaces are ignored, but a space after a
    // keyword belongs to it, so "INACTIVE " is unknown. An unknown word is reported and skipped
    // while the others still apply.
    struct Case {
        const char* text;
        int32_t flags;
        const char* message;
    } cases[] = {
        {"USE_STACK_ALLOCATOR|NO_MSG_ON_FAIL", 3, nullptr},
        {"inactive", 4, nullptr},
        {"INACTIVE, OS_DIRECT", 12, nullptr},
        {"  os_direct||| no_msg_on_fail", 9, nullptr},
        {"INACTIVE ,OS_DIRECT", 8, "Invalid flag INACTIVE  in MemFlags2 setting"},
        {"BOGUS|INACTIVE", 4, "Invalid flag BOGUS in MemFlags2 setting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Set("MemSize2", "4096");
        Set("MemFlags2", c.text);
        Start();
        EXPECT_EQ(On(2, ZAV_MEMORY_PROP_FLAGS), c.flags);
        std::vector<std::string> shown = TakeMessages();
        if (c.message) {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0], c.message);
        } else {
            EXPECT_TRUE(shown.empty());
        }
        // An inactive heap and one that goes straight to the system have no region of their own,
        // so they have no address although a size is configured.
        bool created = !(c.flags & (ZAV_MEMORY_INACTIVE | ZAV_MEMORY_OS_DIRECT));
        EXPECT_EQ(zavMemoryHeapAddress(2) != nullptr, created);
        zavMemoryTerminate();
    }
    // MemNoMsgOnFail adds NO_MSG_ON_FAIL to every heap.
    Set("MemNoMsgOnFail", "1");
    Set("MemFlags2", "OS_DIRECT");
    Start();
    EXPECT_EQ(On(0, ZAV_MEMORY_PROP_FLAGS), 1);
    // The general setting is added to the heap's own flags: 8 + 1 = 9.
    EXPECT_EQ(On(2, ZAV_MEMORY_PROP_FLAGS), 9);
}

TEST_F(Heaps, StackHeapReclaimsOnlyFromTheTop) {
    Set("MemSize1", "4096");
    Set("MemFlags1", "USE_STACK_ALLOCATOR");
    Start();
    ASSERT_EQ(zavMemorySetInt(0, 1), 0);
    const int32_t empty = zavMemoryGetInt(ZAV_MEMORY_PROP_FREE);
    EXPECT_EQ(empty, 4096);
    EXPECT_EQ(zavMemoryGetInt(ZAV_MEMORY_PROP_LFB), 4096 - (int32_t)kStackHeader);

    char* a = (char*)zavMalloc(10);
    char* b = (char*)zavMalloc(20);
    char* c = (char*)zavMalloc(30);
    ASSERT_TRUE(a && b && c);
    // Ten bytes take 12, and the header of the next block follows directly, so with 16-byte
    // headers b lies 28 bytes after a.
    EXPECT_EQ(b, a + 12 + kStackHeader);  // data rounded up to 4
    EXPECT_EQ(c, b + 20 + kStackHeader);
    const int32_t afterC = zavMemoryGetInt(ZAV_MEMORY_PROP_FREE);
    // Three headers and 12 + 20 + 32 bytes of data: with 16-byte headers that is 112, which leaves
    // 3984 of 4096.
    EXPECT_EQ(afterC, empty - (int32_t)(3 * kStackHeader + 12 + 20 + 32));

    zavFree(b);
    EXPECT_EQ(zavMemoryGetInt(ZAV_MEMORY_PROP_FREE), afterC);  // not on top: no change
    zavFree(b);                                                  // already freed: ignored
    zavFree(c);  // top moves back over C and the freed B
    // Only a and its header remain, so with 16-byte headers 4096 - 28 = 4068 bytes are free. The
    // next block therefore lands where b was.
    EXPECT_EQ(zavMemoryGetInt(ZAV_MEMORY_PROP_FREE), empty - (int32_t)(kStackHeader + 12));
    EXPECT_EQ(zavMalloc(4), b);

    zavFree(a);
    // Freed in the order of allocation: a only gets marked, and freeing b, the last block, takes
    // the top back over both.
    zavFree(b);
    EXPECT_EQ(zavMemoryGetInt(ZAV_MEMORY_PROP_FREE), empty);
    // Filled to the end: nothing free, and no negative largest block.
    void* all = zavMalloc(4096 - kStackHeader);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(zavMemoryGetInt(ZAV_MEMORY_PROP_FREE), 0);
    // The largest block is the free space less one header. With nothing free that would fall below
    // zero, so it has to stop at 0.
    EXPECT_EQ(zavMemoryGetInt(ZAV_MEMORY_PROP_LFB), 0);
    zavFree(all);
    EXPECT_EQ(zavMalloc(4097), nullptr);
    EXPECT_EQ(zavMemoryGetError(), ZAV_MEMORY_ERROR_OUT_OF_MEMORY);
    // As a signed 32-bit number this size is negative. It has to fail as too large and not slip
    // past the comparison with the free space.
    EXPECT_EQ(zavMalloc(0x80000000u), nullptr);
}

TEST_F(Heaps, StackHeapReallocInPlaceShrinkAndMove) {
    Set("MemSize1", "1024");
    Set("MemFlags1", "USE_STACK_ALLOCATOR|NO_MSG_ON_FAIL");
    Start();
    zavMemorySetInt(0, 1);
    char* a = (char*)zavMalloc(16);
    memcpy(a, "0123456789abcdef", 16);
    // The last block grows where it is while the region holds it.
    EXPECT_EQ(zavRealloc(a, 100), a);
    EXPECT_EQ(zavRealloc(a, 8), a);
    // The request is larger than the whole 1024-byte region. It fails without touching the block,
    // which goes on being used below.
    EXPECT_EQ(zavRealloc(a, 2000), nullptr);
    EXPECT_EQ(zavMemoryGetError(), ZAV_MEMORY_ERROR_OUT_OF_MEMORY);
    // A new block on top means that a can no longer grow where it is.
    char* b = (char*)zavMalloc(4);
    // Not the last block: moved to the top with its recorded bytes copied.
    char* moved = (char*)zavRealloc(a, 40);
    ASSERT_NE(moved, nullptr);
    EXPECT_GT(moved, b);
    // Eight bytes are compared because the block had been shrunk to eight; the rest of the
    // original sixteen is not part of it any more.
    EXPECT_EQ(memcmp(moved, "01234567", 8), 0);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(Heaps, DestroyRefusesAHeapInUseAndCreateRefusesAnExistingOne) {
    // The same sequence has to hold for both kinds of heap, which find out in different ways
    // whether anything is still allocated.
    for (const char* flags : {"", "USE_STACK_ALLOCATOR"}) {
        SCOPED_TRACE(flags);
        Set("MemSize2", "8192");
        Set("MemFlags2", flags);
        Start();
        zavMemorySetInt(0, 2);
        void* p = zavMalloc(100);
        ASSERT_NE(p, nullptr);
        // The second argument asks for the check that the heap is empty. A refused destroy reports
        // through the return value, the error and a message, and leaves the heap working.
        EXPECT_EQ(zavMemoryHeapDestroy(2, 1), 1);
        EXPECT_EQ(zavMemoryGetError(), ZAV_MEMORY_ERROR_HEAP_STATE);
        std::vector<std::string> shown = TakeMessages();
        ASSERT_EQ(shown.size(), 1u);
        // rfind with position 0 can match only at the start, so this tests the beginning of the
        // message and leaves the figures after it open.
        EXPECT_EQ(shown[0].rfind("Attempt to destroy non-empty heap 2 (", 0), 0u) << shown[0];
        // Still usable.
        void* q = zavMalloc(100);
        EXPECT_NE(q, nullptr);
        EXPECT_EQ(zavMemoryHeapCreate(2), 1);
        EXPECT_EQ(zavMemoryGetError(), ZAV_MEMORY_ERROR_HEAP_STATE);
        zavFree(q);
        zavFree(p);
        // Empty again: the checked destroy succeeds.
        EXPECT_EQ(zavMemoryHeapDestroy(2, 1), 0);
        EXPECT_EQ(zavMemoryHeapAddress(2), nullptr);
        // Destroying sets the inactive flag, which is how a second destroy of the same heap is
        // recognised and refused. Creating the heap again makes it usable.
        EXPECT_EQ(zavMemoryGetInt(ZAV_MEMORY_PROP_FLAGS) & ZAV_MEMORY_INACTIVE, ZAV_MEMORY_INACTIVE);
        EXPECT_EQ(zavMemoryHeapDestroy(2, 0), 1);
        EXPECT_EQ(zavMemoryGetError(), ZAV_MEMORY_ERROR_HEAP_STATE);
        // Created again; an unchecked destroy ignores live blocks.
        EXPECT_EQ(zavMemoryHeapCreate(2), 0);
        // This block is left allocated on purpose, so that the unchecked destroy has something to
        // ignore. It must not be freed afterwards.
        EXPECT_NE(zavMalloc(10), nullptr);
        EXPECT_EQ(zavMemoryHeapDestroy(2, 0), 0);
        EXPECT_EQ(zavMemoryHeapCreate(9), 1);
        EXPECT_EQ(zavMemoryGetError(), 1);
        zavMemorySetInt(0, 0);
        zavMemoryTerminate();
    }
}

TEST_F(Heaps, EachThreadHasItsOwnCurrentHeap) {
    Set("MemSize1", "65536");
    Start();
    ASSERT_EQ(zavMemorySetInt(0, 1), 0);
    // Neither a heap number outside 0 to 7 nor a property that cannot be set changes anything:
    // heap 1 is still current afterwards.
    EXPECT_EQ(zavMemorySetInt(0, 8), 1);
    EXPECT_EQ(zavMemorySetInt(0, -1), 1);
    EXPECT_EQ(zavMemorySetInt(1, 0), 1);
    EXPECT_EQ(zavMemoryGetError(), 1);
    EXPECT_EQ(zavMemoryGetInt(0), 1);
    void* mine = zavMalloc(64);
    int32_t otherHeap = -1, error = -1;
    void* theirs = nullptr;
    // Starts as a non-null value, so the null expected later can only have come from the failed
    // allocation.
    void* uncreated = (void*)1;
    std::thread other([&] {
        // The thread needs its own record and its own memory state. Results are carried out in
        // locals and checked after the join, in the main thread.
        ThreadRecord rec;
        zavMemoryInitTLS();
        otherHeap = zavMemoryGetInt(0);
        theirs = zavMalloc(64);
        // Heap 3 has no size configured and so was not created. The failure names the heap instead
        // of falling back to another one.
        zavMemorySetInt(0, 3);
        uncreated = zavMalloc(16);
        error = zavMemoryGetError();
        zavMemoryTermTLS();
    });
    other.join();
    EXPECT_EQ(otherHeap, 0);
    EXPECT_EQ(uncreated, nullptr);
    EXPECT_EQ(error, ZAV_MEMORY_ERROR_HEAP_STATE);
    std::vector<std::string> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "zavMallocBase [16 bytes] failed because heap 3 is not created");
    EXPECT_EQ(zavMemoryGetInt(0), 1);
    EXPECT_EQ(zavMemoryGetError(), 0);  // the other thread's error stayed there
    // Blocks are freed through whichever heap holds them.
    zavFree(theirs);
    zavFree(mine);
    EXPECT_EQ(On(0, ZAV_MEMORY_PROP_USED), 3145728 - On(0, ZAV_MEMORY_PROP_FREE));
}

// Reallocation and free find the heap that holds a block whichever heap is
// current: the current heap is only where the search starts.
TEST_F(Heaps, BlocksGoBackToTheirOwnHeapWhicheverHeapIsCurrent) {
    Set("MemSize1", "65536");
    Set("MemSize2", "4096");
    Set("MemFlags2", "USE_STACK_ALLOCATOR");
    Start();
    const struct {
        int from;     // heap the block comes from
        int current;  // heap current while it is reallocated and freed
    } kCases[] = {{1, 0}, {0, 1}, {2, 0}, {2, 1}, {1, 2}, {1, 1}};
    // For each pair, the free sizes of both heaps are taken first and have to be back to the same
    // values after the free.
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << ", current " << c.current);
        const int32_t emptyFrom = On(c.from, ZAV_MEMORY_PROP_FREE);
        const int32_t emptyCurrent = On(c.current, ZAV_MEMORY_PROP_FREE);
        zavMemorySetInt(0, c.from);
        char* p = (char*)zavMalloc(40);
        ASSERT_NE(p, nullptr);
        memcpy(p, "block", 6);
        zavMemorySetInt(0, c.current);
        p = (char*)zavRealloc(p, 400);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p, "block");
        EXPECT_LT(On(c.from, ZAV_MEMORY_PROP_FREE), emptyFrom);  // grown in the heap it came from
        // In the pair 1 and 1 both are the same heap, which has just grown, so the unchanged check
        // does not apply.
        if (c.current != c.from) {
            EXPECT_EQ(On(c.current, ZAV_MEMORY_PROP_FREE), emptyCurrent);
        }
        zavFree(p);
        EXPECT_EQ(On(c.from, ZAV_MEMORY_PROP_FREE), emptyFrom);
        EXPECT_EQ(On(c.current, ZAV_MEMORY_PROP_FREE), emptyCurrent);
        EXPECT_EQ(zavMemoryGetError(), 0);
    }
    zavMemorySetInt(0, 0);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(Heaps, OutOfMemoryNamesTheHeapAndItsSettingUnlessQuiet) {
    Set("MemSize2", "1024");
    Set("MemSize3", "1024");
    Set("MemFlags3", "NO_MSG_ON_FAIL");
    Start();
    zavMemorySetInt(0, 2);
    EXPECT_EQ(zavMalloc(4000), nullptr);
    EXPECT_EQ(zavMemoryGetError(), ZAV_MEMORY_ERROR_OUT_OF_MEMORY);
    std::vector<std::string> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    char expected[256];
    // The figures are read after the failed call. A failed allocation takes nothing, so they are
    // the same ones the message reported.
    snprintf(expected, sizeof(expected),
             "Heap 2 out of memory. Allocating 4000 bytes but only %d available (%d LFB). \n"
             "Increase icf setting [zav] MemSize2 (current value is 1024).",
             zavMemoryGetInt(ZAV_MEMORY_PROP_FREE), zavMemoryGetInt(ZAV_MEMORY_PROP_LFB));
    EXPECT_EQ(shown[0], expected);
    void* p = zavMalloc(100);
    ASSERT_NE(p, nullptr);
    // The failed reallocation leaves p valid. It is freed at the end of the test, when heap 0 is
    // current.
    EXPECT_EQ(zavRealloc(p, 5000), nullptr);
    EXPECT_EQ(zavMemoryGetError(), ZAV_MEMORY_ERROR_OUT_OF_MEMORY);
    shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("zav zavReallocBase failed on heap 2 allocating 5000 bytes (", 0), 0u) << shown[0];

    zavMemorySetInt(0, 3);
    EXPECT_EQ(zavMalloc(4000), nullptr);
    EXPECT_EQ(zavMemoryGetError(), ZAV_MEMORY_ERROR_OUT_OF_MEMORY);
    EXPECT_TRUE(TakeMessages().empty());

    zavMemorySetInt(0, 0);
    shown = TakeMessages();
    EXPECT_EQ(zavMalloc(4000000), nullptr);
    shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    // Heap 0 is named by its short setting MemSize, without a number, unlike heap 2 above.
    EXPECT_NE(shown[0].find("Increase icf setting [zav] MemSize (current value is 3145728)."), std::string::npos);
    zavFree(p);
}

TEST_F(Heaps, PointersFromNoHeapAreRefused) {
    Set("MemSize1", "4096");
    Set("MemFlags1", "USE_STACK_ALLOCATOR");
    Start();
    int local = 0;
    void* p = zavMalloc(32);
    const int32_t used = zavMemoryGetInt(ZAV_MEMORY_PROP_USED);
    char text[64];
    snprintf(text, sizeof(text), "%p", (void*)&local);
    zavFree(&local);
    std::vector<std::string> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Invalid pointer ", 0), 0u);
    EXPECT_NE(shown[0].find(" passed to zavFreeBase"), std::string::npos);
    // A refused free must not alter the accounting of the current heap.
    EXPECT_EQ(zavMemoryGetInt(ZAV_MEMORY_PROP_USED), used);

    EXPECT_EQ(zavRealloc(&local, 8), nullptr);
    EXPECT_EQ(zavMemoryGetError(), ZAV_MEMORY_ERROR_BAD_POINTER);
    shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(" passed to zavReallocBase"), std::string::npos);

    // A stack-heap pointer whose header does not describe a block changes nothing.
    zavMemorySetInt(0, 1);
    char* a = (char*)zavMalloc(16);
    const int32_t stackFree = zavMemoryGetInt(ZAV_MEMORY_PROP_FREE);
    // This address lies inside the stack heap's region, so a range check alone would accept it.
    // The words in front of it are not a block header, so the free is ignored and a can still be
    // freed properly.
    zavFree(a + 8);
    EXPECT_EQ(zavMemoryGetInt(ZAV_MEMORY_PROP_FREE), stackFree);
    zavFree(a);
    zavMemorySetInt(0, 0);
    zavFree(p);
}

TEST_F(Heaps, OsDirectHeapUsesTheSystemAllocator) {
    Set("MemSize1", "4096");
    Set("MemFlags1", "OS_DIRECT");
    Start();
    EXPECT_EQ(zavMemoryHeapAddress(1), nullptr);
    zavMemorySetInt(0, 1);
    // No region is reserved for such a heap, so its configured 4096 bytes do not limit a request.
    char* p = (char*)zavMalloc(100000);  // far beyond the configured size
    ASSERT_NE(p, nullptr);
    memset(p, 1, 100000);
    p = (char*)zavRealloc(p, 200000);
    ASSERT_NE(p, nullptr);
    // The last byte of the old block shows that the system reallocation carried the contents over.
    EXPECT_EQ(p[99999], 1);
    zavFree(p);
    // With an OS-direct heap present, unknown pointers go to the system free.
    zavMemorySetInt(0, 0);
    void* sys = zavMallocOS(10, 1);
    // This block was taken from the system and not through a heap. It is released without the
    // invalid-pointer message that appears when no heap is OS-direct.
    zavFree(sys);
    EXPECT_TRUE(TakeMessages().empty());
    // There is no region to destroy, so this is refused as a wrong heap state even without the
    // emptiness check.
    EXPECT_EQ(zavMemoryHeapDestroy(1, 0), 1);
    EXPECT_EQ(zavMemoryGetError(), ZAV_MEMORY_ERROR_HEAP_STATE);
}

TEST_F(Heaps, ApplicationCallsNeedTheModuleAndAManagerWithThreeFunctions) {
    // Start has not been called yet, so the memory module's bit is not set and all three calls
    // record error 5, the free of null included.
    EXPECT_EQ(zavMalloc(8), nullptr);
    EXPECT_EQ(zavMemoryGetError(), 5);
    EXPECT_EQ(zavRealloc(nullptr, 8), nullptr);
    EXPECT_EQ(zavMemoryGetError(), 5);
    zavFree(nullptr);
    EXPECT_EQ(zavMemoryGetError(), 5);
    Start();
    zavMemoryManager m;
    ASSERT_EQ(zavMemoryGetUserMemMgr(&m), 0);
    EXPECT_EQ(m.fnMalloc, &zavMallocBase);
    EXPECT_EQ(m.fnRealloc, &zavReallocBase);
    EXPECT_EQ(m.fnFree, &zavFreeBase);
    EXPECT_EQ(zavMemoryGetUserMemMgr(nullptr), 1);
    EXPECT_EQ(zavMemoryGetError(), 1);
    // A manager needs all three functions, so one missing entry is enough to refuse it. Passing
    // null is not an error but selects the built-in manager again.
    zavMemoryManager broken = m;
    broken.fnRealloc = nullptr;
    EXPECT_EQ(zavMemorySetUserMemMgr(&broken), 1);
    EXPECT_EQ(zavMemoryGetError(), 1);
    EXPECT_EQ(zavMemorySetUserMemMgr(nullptr), 0);
    // zavFree of null never reaches the manager; realloc of null allocates.
    zavFree(nullptr);
    void* p = zavRealloc(nullptr, 40);
    ASSERT_NE(p, nullptr);
    zavFree(p);
}

// An application's manager, called the way application code is called.
int g_managerCalls[3];
// The functions take five machine words and return one; words that are not needed stay unnamed.
// The counters are indexed 0 for malloc, 1 for realloc and 2 for free. Memory comes straight from
// the system, so the heaps' figures stay untouched.
extern "C" uintptr_t countingMalloc(uintptr_t size, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    g_managerCalls[0]++;
    return (uintptr_t)zavMallocOS(size, 0);
}
extern "C" uintptr_t countingRealloc(uintptr_t ptr, uintptr_t size, uintptr_t, uintptr_t, uintptr_t) {
    g_managerCalls[1]++;
    return (uintptr_t)zavReallocOS((void*)ptr, size, 0);
}
extern "C" uintptr_t countingFree(uintptr_t ptr, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    g_managerCalls[2]++;
    zavFreeOS((void*)ptr);
    return 0;
}

TEST_F(Heaps, AnInstalledManagerServesOnlyItsThread) {
    Start();
    zavMemoryManager m;
    typedef void (*AnyFunction)(void);
    // The casts change only the type under which the pointer is stored. The function still has to
    // be called with the five-word signature it really has; an ordinary C++ call through the
    // stored type would be undefined.
    m.fnMalloc = reinterpret_cast<void* (*)(uint32_t)>(reinterpret_cast<AnyFunction>(&countingMalloc));
    m.fnRealloc = reinterpret_cast<void* (*)(void*, uint32_t)>(reinterpret_cast<AnyFunction>(&countingRealloc));
    m.fnFree = reinterpret_cast<void (*)(void*)>(reinterpret_cast<AnyFunction>(&countingFree));
    ASSERT_EQ(zavMemorySetUserMemMgr(&m), 0);
    g_managerCalls[0] = g_managerCalls[1] = g_managerCalls[2] = 0;
    const int32_t freeBefore = zavMemoryGetInt(ZAV_MEMORY_PROP_FREE);
    char* p = (char*)zavMalloc(64);
    ASSERT_NE(p, nullptr);
    p = (char*)zavRealloc(p, 128);
    ASSERT_NE(p, nullptr);
    zavFree(p);
    // Freeing null is dealt with before the manager is reached, so the free counter stays at 1.
    zavFree(nullptr);
    EXPECT_EQ(g_managerCalls[0], 1);
    EXPECT_EQ(g_managerCalls[1], 1);
    EXPECT_EQ(g_managerCalls[2], 1);
    EXPECT_EQ(zavMemoryGetInt(ZAV_MEMORY_PROP_FREE), freeBefore);  // heap 0 untouched
    zavMemoryManager got;
    ASSERT_EQ(zavMemoryGetUserMemMgr(&got), 0);
    EXPECT_EQ(got.fnMalloc, m.fnMalloc);

    // The new thread starts with the built-in manager, so its allocation leaves the counters as
    // they were.
    std::thread other([&] {
        zavMemoryInitTLS();
        void* q = zavMalloc(32);
        zavFree(q);
        zavMemoryTermTLS();
    });
    other.join();
    EXPECT_EQ(g_managerCalls[0], 1);
    // The block from the custom manager has already been freed. A block has to go back through the
    // manager that supplied it, so this is the point at which it can be removed.
    ASSERT_EQ(zavMemorySetUserMemMgr(nullptr), 0);
    void* r = zavMalloc(8);
    zavFree(r);
    EXPECT_EQ(g_managerCalls[0], 1);
}

TEST_F(Heaps, SystemAllocationFailuresShowTheMessageAndSetTheFlag) {
    zavMemoryClearSystemExhausted_internal();
    zavFaultFailNth(ZAV_FAULT_BIT(ALLOC), 1);
    EXPECT_EQ(zavMallocOS(123, 1), nullptr);
    EXPECT_TRUE(zavMemoryIsSystemExhausted_internal());
    std::vector<std::string> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Out of memory in zavMallocOS allocating 123 bytes");

    zavMemoryClearSystemExhausted_internal();
    // Allocated before the fault is armed, so that the reallocation is the first allocation to
    // count and fail.
    void* p = zavMallocOS(10, 0);
    zavFaultFailNth(ZAV_FAULT_BIT(ALLOC), 1);
    EXPECT_EQ(zavReallocOS(p, 456, 1), nullptr);
    EXPECT_TRUE(zavMemoryIsSystemExhausted_internal());
    shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Out of memory in zavReallocOS allocating 456 bytes");
    zavFreeOS(p);  // the failed realloc left it in place

    zavMemoryClearSystemExhausted_internal();
    zavFaultFailNth(ZAV_FAULT_BIT(ALLOC), 1);
    EXPECT_EQ(zavMallocOS(5, 0), nullptr);
    // With 0 as the second argument the message is left out, but the flag for exhausted system
    // memory is set all the same.
    EXPECT_TRUE(zavMemoryIsSystemExhausted_internal());
    EXPECT_TRUE(TakeMessages().empty());

    for (int nth = 1; nth <= 2; nth++) {  // the block, then its list entry
        zavMemoryClearSystemExhausted_internal();
        zavFaultFailNth(ZAV_FAULT_BIT(ALLOC), nth);
        // When the second allocation fails, the block itself has already been obtained and must be
        // given back, since the caller gets null and cannot free it.
        EXPECT_EQ(zavMallocOSGuarded(5000, "thing", 1), nullptr);
        EXPECT_TRUE(zavMemoryIsSystemExhausted_internal());
        shown = TakeMessages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], "Out of memory in zavMallocOSGuarded allocating 5000 bytes");
    }

    // Sizes of 2 GiB and more are counted as the unsigned sizes they are.
    zavFaultFailNth(ZAV_FAULT_BIT(ALLOC), 1);
    EXPECT_EQ(zavMallocOSGuarded(0x80000000u, "big", 1), nullptr);
    zavFaultFailNth(ZAV_FAULT_BIT(ALLOC), 1);
    // Each armed fault is used up by one failure, so it is armed again for this call. The SIZE_MAX
    // call after it needs none, because it is refused before any memory is requested.
    EXPECT_EQ(zavMallocOS(0xFFFFFFF0u, 1), nullptr);
    // Rounded up to whole pages, the largest size would wrap to a block of
    // no pages: it is refused instead.
    EXPECT_EQ(zavMallocOSGuarded(SIZE_MAX, "wraps", 1), nullptr);
    shown = TakeMessages();
    EXPECT_EQ(shown, (std::vector<std::string>{"Out of memory in zavMallocOSGuarded allocating 2147483648 bytes",
                                               "Out of memory in zavMallocOS allocating 4294967280 bytes",
                                               "Out of memory in zavMallocOSGuarded allocating 4294967295 bytes"}));
}

// Fail each system allocation of start-up in turn: start-up reports the
// failure, and terminating afterwards leaves nothing allocated (the leak
// checker of the host build sees to that).
TEST_F(Heaps, StartupFailsCleanlyWhicheverAllocationFails) {
    Set("MemSize1", "10000");
    Set("MemFlags1", "USE_STACK_ALLOCATOR");
    Set("MemSize2", "20000");
    // A heap whose block cannot be had records error 1001; the check for
    // spare system memory, the last allocation, fails without a code.
    std::vector<int32_t> codes;
    // The failure moves one allocation further with each pass, until start-up finishes before
    // reaching it. The limit of 50 only keeps the loop from running on.
    for (int nth = 1; nth < 50; nth++) {
        zavMemoryClearSystemExhausted_internal();
        zavMemoryGetError();
        zavFaultFailNth(ZAV_FAULT_BIT(ALLOC), nth);
        // Called directly and not through Start, which would assert success.
        int r = zavMemoryInit();
        // Nothing pending means that the fault has struck. It has to be read before the next line
        // disarms the fault and loses the answer.
        bool injected = zavFaultPending() == 0;
        zavFaultFailNth(0, 0);
        if (!injected) {
            // The pass without a failure ends the loop before the terminate call, so the heaps are
            // up for the checks that follow.
            EXPECT_EQ(r, 0);
            break;
        }
        codes.push_back(zavMemoryGetError());
        EXPECT_EQ(r, 1) << nth;
        EXPECT_TRUE(zavMemoryIsSystemExhausted_internal()) << nth;
        EXPECT_TRUE(TakeMessages().empty()) << "start-up shows nothing";
        zavMemoryTerminate();
    }
    ASSERT_GE(codes.size(), 4u);  // three heaps' blocks and entries, and the spare check
    for (size_t i = 0; i + 1 < codes.size(); i++) EXPECT_EQ(codes[i], ZAV_MEMORY_ERROR_OUT_OF_MEMORY) << i + 1;
    EXPECT_EQ(codes.back(), 0) << "the spare-memory check";
    EXPECT_NE(zavMemoryHeapAddress(2), nullptr);

    // Start was bypassed, so the module bit has to be set by hand before the heap control calls
    // are used.
    zavDeviceSetModuleBits_internal(ZAV_MODULE_MEMORY, 1);
    ASSERT_EQ(zavMemoryHeapDestroy(2, 0), 0);
    zavFaultFailNth(ZAV_FAULT_BIT(ALLOC), 1);
    EXPECT_EQ(zavMemoryHeapCreate(2), 1);
    EXPECT_EQ(zavMemoryGetError(), ZAV_MEMORY_ERROR_OUT_OF_MEMORY);
    std::vector<std::string> shown = TakeMessages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rfind("Out of system memory creating game heap 2 [20000 bytes] (", 0), 0u) << shown[0];
    // The fault was used up by the failed attempt, and that attempt left nothing behind that would
    // block a second one.
    EXPECT_EQ(zavMemoryHeapCreate(2), 0);
}

TEST_F(Heaps, LoaderHeapIsZeroFilledGrowsAndRefusesForeignPointers) {
    std::vector<unsigned char*> blocks;
    // 80 blocks of 1000 bytes go well beyond the 30000-byte region, so the heap has to grow. Start
    // is not needed: the bootstrap in SetUp is enough for the loader heap.
    for (int i = 0; i < 80; i++) {
        unsigned char* p = (unsigned char*)zavMallocLoader(1000);
        ASSERT_NE(p, nullptr);
        for (int j = 0; j < 1000; j++) ASSERT_EQ(p[j], 0) << i;
        // Dirtying the blocks matters for the second round: a reused block comes back zeroed only
        // if the heap clears it, not because the memory happened to be fresh.
        memset(p, 0xAB, 1000);
        blocks.push_back(p);
    }
    for (size_t i = 0; i < blocks.size(); i += 2) zavFreeLoader(blocks[i]);
    for (size_t i = 0; i < blocks.size(); i += 2) {
        blocks[i] = (unsigned char*)zavMallocLoader(1000);
        for (int j = 0; j < 1000; j++) ASSERT_EQ(blocks[i][j], 0);
    }
    unsigned char* grown = (unsigned char*)zavReallocLoader(blocks[1], 5000);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[999], 0xAB);
    blocks[1] = grown;
    void* sys = zavMallocOS(16, 1);
    // A block from elsewhere is refused and stays valid, so it can still be freed below. Null is
    // refused as well, unlike in zavRealloc, where it allocates.
    EXPECT_EQ(zavReallocLoader(sys, 32), nullptr);
    EXPECT_EQ(zavReallocLoader(nullptr, 32), nullptr);
    zavFreeLoader(sys);  // not the loader's: handed to the system free
    for (unsigned char* p : blocks) zavFreeLoader(p);
    zavFreeLoader(nullptr);
    EXPECT_TRUE(TakeMessages().empty());

    // Beyond its region the heap needs a system chunk; when that fails the
    // request fails with the loader's message.
    zavFaultFailNth(ZAV_FAULT_BIT(ALLOC), 1);
    EXPECT_EQ(zavMallocLoader(40000), nullptr);
    std::vector<std::string> shown = TakeMessages();
    // Two messages for one failure: the system layer reports first, then the loader heap adds its
    // own with the requested size and the size of its region.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].rfind("Out of memory in zavMallocOS allocating ", 0), 0u) << shown[0];
    EXPECT_EQ(shown[1], "Internal out of memory in zav loader heap [alloc size = 40000] [total=30000]");
    void* big = zavMallocLoader(40000);
    EXPECT_NE(big, nullptr);
    zavFreeLoader(big);
}

TEST_F(Heaps, LoaderHeapServesThreadsAtOnce) {
    std::vector<std::thread> threads;
    // One counter for each thread: they write to different elements and need no lock, and the
    // values are read only after the joins.
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t, &bad] {
            std::vector<unsigned char*> mine;
            uint32_t seed = 77u + (uint32_t)t;
            for (int i = 0; i < 3000; i++) {
                // A small generator with its own seed for each thread, so the pattern is
                // repeatable and no generator is shared. Below 50 blocks about two steps in three
                // allocate, with sizes from 1 to 3000.
                seed = seed * 1103515245u + 12345u;
                if (mine.size() < 50 && (seed >> 16) % 3 != 0) {
                    size_t n = 1 + (seed >> 8) % 3000;
                    unsigned char* p = (unsigned char*)zavMallocLoader(n);
                    if (!p || p[0] != 0 || p[n - 1] != 0) bad[t]++;
                    if (!p) continue;
                    // The fill names the thread and is never zero. If two threads were handed the
                    // same block, the check before the free would find the other one's number.
                    memset(p, t + 1, n);
                    mine.push_back(p);
                } else if (!mine.empty()) {
                    unsigned char* p = mine.back();
                    mine.pop_back();
                    if (p[0] != t + 1) bad[t]++;
                    zavFreeLoader(p);
                }
            }
            for (unsigned char* p : mine) zavFreeLoader(p);
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 4; t++) EXPECT_EQ(bad[t], 0) << t;
}

// Threads starting at once take their guarded stacks together: the list of
// guarded blocks must not lose or loop an entry (a lost update once turned it
// into a cycle, and the next allocation walked it for ever).
TEST_F(Heaps, GuardedBlocksFromThreadsAtOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([] {
            for (int i = 0; i < 300; i++) {
                // The two sizes take one and two data pages. Taking and freeing them in turn makes
                // the four threads change the shared list at the same time.
                char* a = (char*)zavMallocOSGuarded(100, "a", 1);
                char* b = (char*)zavMallocOSGuarded(5000, "b", 1);
                ASSERT_TRUE(a && b);
                // Writes to the last byte requested of both blocks, which has to be usable while
                // other threads add and remove theirs.
                a[99] = b[4999] = 1;
                zavFreeOSGuarded(a);
                zavFreeOSGuarded(b);
            }
        });
    }
    for (std::thread& th : threads) th.join();
    // Every block went back: the next one is the only entry, and freeing it
    // leaves nothing to free.
    char* last = (char*)zavMallocOSGuarded(10, "last", 1);
    ASSERT_NE(last, nullptr);
    zavFreeOSGuarded(last);
    EXPECT_TRUE(TakeMessages().empty());
}

TEST_F(Heaps, GuardedBlocksAndProtection) {
    // 5000 bytes are rounded up to two pages of 4096, so 8192 bytes can be written.
    char* p = (char*)zavMallocOSGuarded(5000, "test", 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ((uintptr_t)p % 4096, 0u);
    memset(p, 7, 8192);  // both data pages are usable
    // With 1 the page can still be read, and with 3 it can be written again. Writing in between
    // would fault. A null address or a length of zero is refused.
    EXPECT_EQ(zavMemoryProtect(p, 4096, 1), 0);
    EXPECT_EQ(p[100], 7);
    EXPECT_EQ(zavMemoryProtect(p, 4096, 3), 0);
    p[100] = 8;
    EXPECT_EQ(zavMemoryProtect(nullptr, 10, 3), 1);
    EXPECT_EQ(zavMemoryProtect(p, 0, 3), 1);
    zavFreeOSGuarded(p);
    zavFreeOSGuarded(nullptr);
    char* code = (char*)zavMallocOSCode(100);
    ASSERT_NE(code, nullptr);
    code[0] = 1;
    zavFreeOSCode(code);
}

using GuardDeathTest = Heaps;
// Under this alias the suite name ends in DeathTest, and GoogleTest runs such suites before the
// others.
TEST_F(GuardDeathTest, TouchingAGuardPageFaults) {
    // In this style the child process starts the test program anew and runs this test up to the
    // fatal statement, which avoids forking in the middle of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    char* p = (char*)zavMallocOSGuarded(100, "guarded", 1);
    ASSERT_NE(p, nullptr);
    // 100 bytes take one page, so offset 4096 is the first byte of the guard behind it and -1 the
    // last byte of the guard in front. The fault ends only the child, so the parent still has to
    // free the block.
    EXPECT_DEATH({ p[4096] = 1; }, "");
    EXPECT_DEATH({ p[-1] = 1; }, "");
    zavFreeOSGuarded(p);
}

}  // namespace
