// The exec stack of queued executables.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/zavError.h"
#include "device/zavDevice.h"
#include "device/zavDeviceThreadState.h"
#include "file/zavFile.h"
#include "loader/zavExec.h"
#include "memory/zavMemory.h"
#include "support/zavTestFolder.h"

namespace {

class ExecStack : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zavMemoryBootstrap(), 0);
        // Only the file module is started, not the device's whole start-up.
        ASSERT_TRUE(folder_.enter("zavexec"));
        // Only existing files can be queued.
        std::filesystem::create_directories("sub");
        // The dot in the directory name is there for the extension rule: a search of the whole
        // path would take ".dir/game" for an extension.
        std::filesystem::create_directories("sub.dir");
        for (const char* f : {"game.zav", "sub/game.zav", "sub.dir/game.zav", "game.bin", "a.zav", "b.zav", "c.zav",
                              "d.zav"})
            std::ofstream(f) << "x";
        state_ = zavDeviceThreadState{};
        zavDeviceSetTLS(&state_);
        ASSERT_EQ(zavFileInit(), 0);
        zavDeviceSetModuleBits_internal(ZAV_MODULE_FILE, 1);
        zavExecSetupPaths();
    }
    // g_zavExecGlobals outlives the fixture, so the queue is emptied here; entries left over would
    // count against the next test's stack depth and shift its indexes.
    void TearDown() override {
        while (g_zavExecGlobals.stackCount > 0) pop();
        zavFileTerminate();
        zavDeviceSetModuleBits_internal(ZAV_MODULE_FILE, 0);
        zavDeviceSetTLS(nullptr);
        if (!folder_.leave()) ADD_FAILURE() << "chdir back";
    }
    zavDeviceThreadState state_;
    zavtest::WorkingFolder folder_;
    // Entry 0 is the newest. Its two texts belong to the entry and are freed before the shift
    // overwrites the pointers. The last slot is then cleared, since after the shift it would hold
    // the same pointers as its neighbour and a full stack would free them twice. Call it only
    // while stackCount is above 0.
    static void pop() {
        // Drops the top entry the way the execute loop does.
        zavExecGlobals& g = g_zavExecGlobals;
        if (g.stack[0].append) zavFreeOS(g.stack[0].append);
        if (g.stack[0].prepend) zavFreeOS(g.stack[0].prepend);
        for (int i = 0; i + 1 < ZAV_EXEC_STACK_DEPTH; i++) g.stack[i] = g.stack[i + 1];
        g.stack[ZAV_EXEC_STACK_DEPTH - 1] = zavExecStackEntry{};
        g.stackCount--;
    }
    // Compares tails only, so a stored path may carry a directory in front. A text shorter than n
    // comes back whole and simply fails the comparison.
    static std::string endOf(const char* path, size_t n) {
        std::string s = path;
        return s.size() >= n ? s.substr(s.size() - n) : s;
    }
};

TEST_F(ExecStack, NamesWithoutExtensionGetZavAndTheRootIsTheDirectory) {
    struct Case {
        const char* exe;
        const char* pathEnd;
        const char* root;
    };
    const Case cases[] = {
        {"game", "game.zav", ""},
        {"sub/game", "sub/game.zav", "sub"},
        {"sub.dir/game", "sub.dir/game.zav", "sub.dir"},  // only the base name decides
        {"game.bin", "game.bin", ""},
    };
    // Each case pops its entry again, so stack[0] is the case's own and the four cases never fill
    // the three places.
    for (const Case& c : cases) {
        ASSERT_EQ(zavExecPushNext(c.exe, nullptr, nullptr, nullptr), ZAV_OK) << c.exe;
        EXPECT_EQ(endOf(g_zavExecGlobals.stack[0].path, strlen(c.pathEnd)), c.pathEnd) << c.exe;
        std::string root = g_zavExecGlobals.stack[0].root;
        // Both "." and the empty text stand for the working directory here, so either form is
        // accepted.
        if (root == ".") root = "";
        EXPECT_EQ(root, c.root) << c.exe;
        pop();
    }
}

TEST_F(ExecStack, NewestFirstWithCopiedTextsAndAFourthIsRefused) {
    // The third argument is the append text and the fourth the prepend text. After the three
    // pushes c.zav is at index 0, b.zav at 1 and a.zav, with its texts, at 2.
    ASSERT_EQ(zavExecPushNext("a.zav", nullptr, "[A]\nY=2\n", "[P]\nX=1\n"), ZAV_OK);
    ASSERT_EQ(zavExecPushNext("b.zav", "root", nullptr, nullptr), ZAV_OK);
    ASSERT_EQ(zavExecPushNext("c.zav", nullptr, nullptr, nullptr), ZAV_OK);
    EXPECT_EQ(g_zavExecGlobals.stackCount, 3);
    EXPECT_EQ(endOf(g_zavExecGlobals.stack[0].path, 5), "c.zav");
    EXPECT_EQ(endOf(g_zavExecGlobals.stack[2].path, 5), "a.zav");
    EXPECT_STREQ(g_zavExecGlobals.stack[1].root, "root");
    ASSERT_NE(g_zavExecGlobals.stack[2].prepend, nullptr);
    EXPECT_STREQ(g_zavExecGlobals.stack[2].prepend, "[P]\nX=1\n");
    EXPECT_STREQ(g_zavExecGlobals.stack[2].append, "[A]\nY=2\n");

    // Error handling is enabled just around the push that is meant to fail, and the code is read
    // before it is disabled again.
    zavErrorEnable();
    EXPECT_EQ(zavExecPushNext("d.zav", nullptr, nullptr, nullptr), ZAV_FAIL);
    EXPECT_EQ(zavErrorGet(ZAV_ID_DEVICE), 2);
    zavErrorDisable();
    EXPECT_EQ(g_zavExecGlobals.stackCount, 3);
}

TEST_F(ExecStack, OverlongPathsAreRefusedWithoutOverrunningTheEntry) {
    // 600 letters and "/game" make 605 characters. The count must stay 0, so a refused push leaves
    // no half-filled entry behind.
    std::string longPath(600, 'd');
    longPath += "/game";
    zavErrorEnable();
    EXPECT_EQ(zavExecPushNext(longPath.c_str(), nullptr, nullptr, nullptr), ZAV_FAIL);
    zavErrorDisable();
    EXPECT_EQ(g_zavExecGlobals.stackCount, 0);
}

TEST_F(ExecStack, QueueingTheCurrentImageNeedsOne) {
    // A null name asks for the running image; with current cleared there is none to queue.
    g_zavExecGlobals.current = nullptr;
    EXPECT_EQ(zavExecPushNext(nullptr, nullptr, nullptr, nullptr), ZAV_FAIL);
    EXPECT_EQ(g_zavExecGlobals.stackCount, 0);
}

TEST(StoredImage, OnlyTheImageMagicCountsAsStored) {
    // The first four bytes decide. Three matching bytes are too few, and 'Y' in place of 'X' is
    // already another format.
    const uint8_t image[] = {'Z', 'V', 'Q', 'X', 0, 0x22, 4, 0};
    const uint8_t lzmaLike[] = {'Z', 'V', 'Q', 'Y'};
    const uint8_t zlib[] = {0x78, 0x9C, 0, 0};
    EXPECT_TRUE(zavExecIsStoredImage(image, sizeof image));
    EXPECT_FALSE(zavExecIsStoredImage(image, 3));
    EXPECT_FALSE(zavExecIsStoredImage(lzmaLike, sizeof lzmaLike));
    EXPECT_FALSE(zavExecIsStoredImage(zlib, sizeof zlib));
}

}  // namespace
