// Secure storage over the real file layer, in a sandbox laid out like an
// application's folders.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>

#include "data/zavSecureStorage.h"
#include "dataTestSupport.h"
#include "device/zavDevice.h"
#include "file/zavFile.h"
#include "platform/zavFault.h"
#include "support/zavTestFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

class SecureStorageTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.enter("zavss"));
        sandbox_ = folder_.path();
        ASSERT_TRUE(folder_.makeTabletLayout());
        zavFileInit();
        zavDeviceSetModuleBits_internal(ZAV_MODULE_FILE, 1);
        ASSERT_EQ(zavFileSetDrivePrefix("ram://", "data"), 0);
        ASSERT_EQ(zavFileSetDrivePrefix("rom://", "app/native"), 0);
        zavSecureStorageInit();
        zavSecureStorageGetError();
    }
    void TearDown() override {
        zavSecureStorageTerminate();
        zavFileTerminate();
        zavDeviceSetModuleBits_internal(ZAV_MODULE_FILE, 0);
        if (!folder_.leave()) ADD_FAILURE() << "chdir back";
    }
    // The file as the platform sees it, in the writable data folder.
    std::string FilePath() const { return sandbox_ + "/data/appdata.kqx"; }
    Bytes FileBytes() const {
        std::ifstream in(FilePath(), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void WriteFile(const Bytes& b) const {
        std::ofstream(FilePath(), std::ios::binary).write((const char*)b.data(), (std::streamsize)b.size());
    }

    zavtest::ThreadRecord record_;
    zavtest::WorkingFolder folder_;
    std::string sandbox_;
};

TEST(SecureStorageAdler, MatchesKnownSums) {
    EXPECT_EQ(0x024D0127u, zavSecureStorageAdler32_internal("abc", 3));
    EXPECT_EQ(1u, zavSecureStorageAdler32_internal("", 0));
    // Long runs of 0xFF: the sums must be reduced before they overflow.
    Bytes ff(100000, 0xFF);
    uint32_t a = 1, b = 0;
    for (uint8_t c : ff) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    EXPECT_EQ((b << 16) | a, zavSecureStorageAdler32_internal(ff.data(), ff.size()));
}

TEST_F(SecureStorageTest, PutThenGetReturnsTheBlock) {
    const uint8_t block[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(0, zavSecureStoragePut(block, sizeof(block)));
    Bytes file = FileBytes();
    ASSERT_EQ(14u, file.size());
    uint32_t sum = zavSecureStorageAdler32_internal(block, sizeof(block));
    EXPECT_EQ(Bytes({(uint8_t)sum, (uint8_t)(sum >> 8), (uint8_t)(sum >> 16), (uint8_t)(sum >> 24)}),
              Bytes(file.begin(), file.begin() + 4));
    uint8_t out[10] = {0};
    ASSERT_EQ(0, zavSecureStorageGet(out, sizeof(out)));
    EXPECT_EQ(0, memcmp(block, out, sizeof(out)));

    // The largest block that fits the file.
    Bytes big = zavtest::RandomBytes(ZAV_SECURESTORAGE_MAX_DATA, 7);
    ASSERT_EQ(0, zavSecureStoragePut(big.data(), (uint32_t)big.size()));
    EXPECT_EQ(65535u, FileBytes().size());
    Bytes back(big.size());
    ASSERT_EQ(0, zavSecureStorageGet(back.data(), (uint32_t)back.size()));
    EXPECT_TRUE(back == big);
}

TEST_F(SecureStorageTest, GetSucceedsOnlyWithTheStoredSize) {
    const uint8_t block[10] = {'s', 'e', 'c', 'r', 'e', 't', 'd', 'a', 't', 'a'};
    ASSERT_EQ(0, zavSecureStoragePut(block, sizeof(block)));
    uint8_t more[12];
    memset(more, 0xEE, sizeof(more));
    EXPECT_EQ(1, zavSecureStorageGet(more, sizeof(more)));
    EXPECT_EQ(ZAV_SECURESTORAGE_ERROR_CORRUPT, zavSecureStorageGetError());
    // Filled even so: the data, then nothing the file does not hold.
    EXPECT_EQ(0, memcmp(block, more, 10));
    EXPECT_EQ(0, more[10]);
    EXPECT_EQ(0, more[11]);
    uint8_t fewer[8];
    EXPECT_EQ(1, zavSecureStorageGet(fewer, sizeof(fewer)));
    EXPECT_EQ(ZAV_SECURESTORAGE_ERROR_TOO_SMALL, zavSecureStorageGetError());
}

TEST_F(SecureStorageTest, DamagedFilesAreRefused) {
    const uint8_t block[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(0, zavSecureStoragePut(block, sizeof(block)));
    Bytes good = FileBytes();
    for (size_t i : {0u, 3u, 4u, 9u, 13u}) {  // checksum bytes and data bytes
        Bytes bad = good;
        bad[i] ^= 0x01;
        WriteFile(bad);
        uint8_t out[10];
        EXPECT_EQ(1, zavSecureStorageGet(out, sizeof(out))) << "byte " << i;
        EXPECT_EQ(ZAV_SECURESTORAGE_ERROR_CORRUPT, zavSecureStorageGetError());
    }
    for (size_t keep : {0u, 2u}) {  // too short to hold a checksum
        WriteFile(Bytes(good.begin(), good.begin() + keep));
        uint8_t out[10];
        EXPECT_EQ(1, zavSecureStorageGet(out, sizeof(out)));
        EXPECT_EQ(ZAV_SECURESTORAGE_ERROR_CORRUPT, zavSecureStorageGetError());
    }
}

TEST_F(SecureStorageTest, NullPutDeletesTheFile) {
    EXPECT_EQ(0, zavSecureStoragePut(nullptr, 0));  // nothing to delete
    const uint8_t block[3] = {1, 2, 3};
    ASSERT_EQ(0, zavSecureStoragePut(block, 3));
    ASSERT_TRUE(std::filesystem::exists(FilePath()));
    EXPECT_EQ(0, zavSecureStoragePut(nullptr, 3));
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
    uint8_t out[3];
    EXPECT_EQ(1, zavSecureStorageGet(out, 3));
    EXPECT_EQ(ZAV_SECURESTORAGE_ERROR_NOT_FOUND, zavSecureStorageGetError());
}

TEST_F(SecureStorageTest, ArgumentsAndFailuresAreReported) {
    const uint8_t block[4] = {1, 2, 3, 4};
    uint8_t out[4];
    std::function<zavResult()> calls[] = {
        [&] { return zavSecureStoragePut(block, 0); },
        // Larger than the file can hold: refused rather than cut short.
        [&] { return zavSecureStoragePut(block, ZAV_SECURESTORAGE_MAX_DATA + 1); },
        [&] { return zavSecureStorageGet(nullptr, 4); },
        [&] { return zavSecureStorageGet(out, 0); },
        // Negative as the application's int: not a 4 GiB buffer to fill.
        [&] { return zavSecureStorageGet(out, 0xFFFFFFFFu); },
        [&] { return zavSecureStorageGet(out, 0x80000000u); },
    };
    for (auto& call : calls) {
        EXPECT_EQ(1, call());
        EXPECT_EQ(ZAV_SECURESTORAGE_ERROR_ARGUMENT, zavSecureStorageGetError());
    }
    EXPECT_FALSE(std::filesystem::exists(FilePath()));

    // The writable data folder cannot take the file: an I/O failure, and the
    // file module's own error is not left to the application.
    std::filesystem::create_directory(FilePath());
    EXPECT_EQ(1, zavSecureStoragePut(block, 4));
    EXPECT_EQ(ZAV_SECURESTORAGE_ERROR_IO, zavSecureStorageGetError());
    EXPECT_EQ(0, zavFileGetError());
}

// Fails each system call of a put in turn (creating the temporary file,
// writing it, closing it, renaming it over the old file): the put answers 1
// with the I/O error, the old block is still what a get returns, and no
// temporary file is left beside it.
TEST_F(SecureStorageTest, AFailingPutKeepsTheOldBlock) {
    const uint8_t old[6] = {'o', 'l', 'd', 'o', 'l', 'd'}, fresh[9] = {'n', 'e', 'w', 'n', 'e', 'w', 'n', 'e', 'w'};
    ASSERT_EQ(0, zavSecureStoragePut(old, sizeof old));
    int failed = 0;
    for (int n = 1;; ++n) {
        zavFaultFailNth(ZAV_FAULT_FILE_ALL, n);
        const zavResult put = zavSecureStoragePut(fresh, sizeof fresh);
        const bool fired = zavFaultPending() == 0;
        zavFaultFailNth(0, 0);
        if (!fired) {
            EXPECT_EQ(0, put);
            break;
        }
        ++failed;
        EXPECT_EQ(1, put) << "n=" << n;
        EXPECT_EQ(ZAV_SECURESTORAGE_ERROR_IO, zavSecureStorageGetError()) << "n=" << n;
        EXPECT_EQ(0, zavFileGetError()) << "n=" << n;
        uint8_t out[sizeof old] = {0};
        EXPECT_EQ(0, zavSecureStorageGet(out, sizeof out)) << "n=" << n;
        EXPECT_EQ(0, memcmp(out, old, sizeof old)) << "n=" << n;
        EXPECT_FALSE(std::filesystem::exists(FilePath() + ".tmp")) << "n=" << n;
    }
    EXPECT_EQ(failed, 4);
    uint8_t out[sizeof fresh] = {0};
    EXPECT_EQ(0, zavSecureStorageGet(out, sizeof out));
    EXPECT_EQ(0, memcmp(out, fresh, sizeof fresh));
}

TEST_F(SecureStorageTest, AWriterKilledAtAnyMomentLeavesTheOldBlockOrTheNew) {
    // A child process stores two blocks in turn until it is killed, at a
    // random moment each time; the file must then hold one of the two whole.
    std::mt19937 random(20261218);
    for (uint32_t size : {100u, (uint32_t)ZAV_SECURESTORAGE_MAX_DATA}) {
        const Bytes blocks[2] = {zavtest::RandomBytes(size, 1), zavtest::RandomBytes(size, 2)};
        ASSERT_EQ(0, zavSecureStoragePut(blocks[0].data(), size));
        for (int kill = 0; kill < 30; ++kill) {
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                for (int i = 1;; ++i) zavSecureStoragePut(blocks[i & 1].data(), size);
            }
            usleep(std::uniform_int_distribution<useconds_t>(0, 15000)(random));
            ::kill(child, SIGKILL);
            int status = 0;
            ASSERT_EQ(child, waitpid(child, &status, 0));
            Bytes back(size);
            ASSERT_EQ(0, zavSecureStorageGet(back.data(), size))
                << size << "-byte blocks, kill " << kill << ": error " << zavSecureStorageGetError();
            EXPECT_TRUE(back == blocks[0] || back == blocks[1]) << size << "-byte blocks, kill " << kill;
        }
    }
}

}  // namespace
