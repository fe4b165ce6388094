// Operations on paths: merged listings, directories, deletion, renaming,
// truncation, properties and strings, and the copy into ram://.
#include <string.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file/zavFile_internal.h"
#include "fileTestSupport.h"
#include "memory/zavMemory_platform.h"
#include "platform/zavFault.h"

namespace {

class DirTest : public FileTest {
  protected:
    // Collects a whole listing. A listing that cannot be opened gives the single name "<null>",
    // which keeps it apart from an empty directory, whose result is an empty vector. Names longer
    // than 127 characters would arrive cut.
    std::vector<std::string> list(const char* path) {
        std::vector<std::string> names;
        zavFileList* l = zavFileListDirectory(path);
        if (!l) return {"<null>"};
        char buf[128];
        while (zavFileListNext(l, buf, sizeof buf) == 0) names.push_back(buf);
        EXPECT_EQ(zavFileListClose(l), 0);
        return names;
    }
};

using Names = std::vector<std::string>;

TEST_F(DirTest, ListingsMergeRomAndRamSortedWithoutDuplicates) {
    put("app/native/a.txt", "");
    put("app/native/B", "");
    put("data/a.txt", "");
    put("data/c", "");
    makeDir("data/sub");
    put("shared/not-listed", "");
    EXPECT_EQ(list("."), (Names{"B", "a.txt", "c", "sub"}));
    EXPECT_EQ(list("/"), (Names{"B", "a.txt", "c", "sub"}));
    EXPECT_EQ(list("rst://"), (Names{"not-listed"})) << "other drives only through their prefix";
    EXPECT_EQ(list(nullptr), (Names{"ram://", "rom://", "rst://"})) << "drive names, never raw://";
    makeDir("x");
    ASSERT_EQ(zavFileMountDrive("x", "ext://"), 0);
    EXPECT_EQ(list(nullptr), (Names{"ext://", "ram://", "rom://", "rst://"}));
}

TEST_F(DirTest, ListingEdgesAndLimits) {
    makeDir("data/empty");
    zavFileList* l = zavFileListDirectory("empty");
    ASSERT_NE(l, nullptr);
    // Room for seven characters and the terminator: "empty" fits, while "long-name.bin" is cut to
    // "long-na".
    char buf[8];
    EXPECT_EQ(zavFileListNext(l, buf, sizeof buf), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_END_OF_LIST);
    // The end of a list is recorded as an error, but at level 0, below the level 2 of the
    // allocation and slot failures further down.
    EXPECT_EQ(level(), 0);
    zavFileListClose(l);

    EXPECT_EQ(zavFileListDirectory("no/such/dir"), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_MISSING);
    // The empty path is a bad path and does not mean the root, which is written "." or "/".
    EXPECT_EQ(zavFileListDirectory(""), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_BAD_PATH);

    put("data/long-name.bin", "");
    l = zavFileListDirectory(".");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(zavFileListNext(l, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "empty");
    EXPECT_EQ(zavFileListNext(l, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "long-na") << "cut to the caller's buffer";
    EXPECT_EQ(zavFileListNext(l, nullptr, 4), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);

    // Fails the next allocation only, then disarms. The first listing stays open meanwhile and
    // must survive the failure.
    zavFaultFailNth(ZAV_FAULT_BIT(ALLOC), 1);
    EXPECT_EQ(zavFileListDirectory("."), nullptr);
    zavFaultFailNth(ZAV_FAULT_BIT(ALLOC), 0);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_NO_MEMORY);
    EXPECT_EQ(level(), 2);

    // The open listing and three more fill all four places, so the fifth is refused. This also
    // shows that the failed allocation above gave its place back; otherwise the third of the new
    // ones would already fail.
    zavFileList* more[4] = {l};
    for (int i = 1; i < 4; ++i) ASSERT_NE(more[i] = zavFileListDirectory("."), nullptr);
    EXPECT_EQ(zavFileListDirectory("."), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_NO_SLOT);
    EXPECT_EQ(level(), 2);
    for (zavFileList* m : more) EXPECT_EQ(zavFileListClose(m), 0);
    // l was closed as more[0], so this is a second close of the same list. It is refused, as is
    // the pointer below, which was not returned by zavFileListDirectory at all.
    EXPECT_EQ(zavFileListClose(l), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
    EXPECT_EQ(zavFileListNext((zavFileList*)(void*)buf, buf, sizeof buf), 1);
}

TEST_F(DirTest, DirectoriesDeletionAndTruncation) {
    put("data/file", "0123456789");
    EXPECT_EQ(zavFileMakeDirectory("file"), 1) << "the name is held by a file";
    EXPECT_EQ(error(), ZAV_FILE_ERROR_EXISTS);
    EXPECT_EQ(zavFileMakeDirectory("newdir"), 0);
    EXPECT_TRUE(exists("data/newdir"));
    EXPECT_EQ(zavFileGetFileInt("newdir", ZAV_FILE_INFO_IS_DIRECTORY), 1);
    EXPECT_EQ(zavFileDeleteDirectory("newdir"), 0);
    EXPECT_FALSE(exists("data/newdir"));

    EXPECT_EQ(zavFileTruncate("file", 4), 0);
    EXPECT_EQ(get("data/file"), "0123");
    EXPECT_EQ(zavFileDelete("file"), 0);
    EXPECT_FALSE(exists("data/file"));
    EXPECT_EQ(zavFileDelete("file"), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_MISSING);

    put("app/native/rom.bin", "x");
    EXPECT_EQ(zavFileDelete("rom://rom.bin"), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_DENIED);
    EXPECT_EQ(zavFileDelete("rom.bin"), 1) << "a path without drive deletes on ram:// only";
    EXPECT_EQ(error(), ZAV_FILE_ERROR_MISSING);
    EXPECT_TRUE(exists("app/native/rom.bin"));

    // Recursive creation makes every missing level, and the drive's own directory.
    std::filesystem::remove_all("data");
    // The recursive call takes the drive's record and a path relative to it, so no drive search is
    // involved.
    zavFS* ram = &g_zavFileGlobals.drives[ZAV_FILE_DRIVE_RAM];
    EXPECT_EQ(zavFileMakeDirectoryRecursive("a/b/c", ram), 0);
    EXPECT_TRUE(exists("data/a/b/c"));
    // Repeating the call must leave no error behind, whereas zavFileMakeDirectory reports an
    // existing name as an error.
    EXPECT_EQ(zavFileMakeDirectoryRecursive("a/b/c", ram), 0) << "an existing directory is success";
    EXPECT_EQ(error(), 0);
}

TEST_F(DirTest, RenameStaysOnOneDrive) {
    put("data/a", "A");
    put("data/b", "B");
    put("shared/s", "S");
    makeDir("data/d");
    EXPECT_EQ(zavFileRename("a", "a"), 0);
    // An existing target is refused, be it a file or a directory. The POSIX rename call would
    // replace the file, so the target has to be looked up before the platform is asked.
    EXPECT_EQ(zavFileRename("a", "b"), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_EXISTS);
    EXPECT_EQ(zavFileRename("a", "d"), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_EXISTS);
    EXPECT_EQ(zavFileRename("d", "e"), 1) << "a directory cannot be renamed";
    EXPECT_EQ(error(), ZAV_FILE_ERROR_MISSING);
    EXPECT_EQ(zavFileRename("missing", "e"), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_MISSING);
    EXPECT_EQ(zavFileRename("rst://s", "ram://s"), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_DENIED);
    EXPECT_EQ(zavFileRename("a", "c"), 0);
    EXPECT_EQ(get("data/c"), "A");
    EXPECT_FALSE(exists("data/a"));
}

TEST_F(DirTest, PropertiesAndStrings) {
    put("app/native/rom.txt", "12345");
    put("data/save.dat", "xy");
    makeDir("app/native/dir");
    EXPECT_EQ(zavFileGetFileInt("rom.txt", ZAV_FILE_INFO_EXISTS), 1);
    EXPECT_EQ(zavFileGetFileInt("none", ZAV_FILE_INFO_EXISTS), 0);
    // EXISTS answers for files only: the directory is there, but only IS_DIRECTORY says so.
    EXPECT_EQ(zavFileGetFileInt("dir", ZAV_FILE_INFO_EXISTS), 0);
    EXPECT_EQ(zavFileGetFileInt("dir", ZAV_FILE_INFO_IS_DIRECTORY), 1);
    EXPECT_EQ(zavFileGetFileInt("rom.txt", ZAV_FILE_INFO_SIZE), 5);
    EXPECT_EQ(zavFileGetFileInt("none", ZAV_FILE_INFO_SIZE), -1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_MISSING);
    // Shows that the time is not in seconds: those would be around 1.7 billion, far below the
    // limit, while in milliseconds the limit falls in the year 2001.
    EXPECT_GT(zavFileGetFileInt("save.dat", ZAV_FILE_INFO_MODIFIED_TIME), 1000000000000LL);
    EXPECT_EQ(zavFileGetLastWriteTime("none"), -1);
    EXPECT_EQ(zavFileGetFileInt("save.dat", ZAV_FILE_INFO_USER_FS_ONLY), 0);
    EXPECT_EQ(zavFileGetFileInt("save.dat", 7), -1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
    EXPECT_EQ(zavFileGetFileInt(nullptr, 0), -1);
    EXPECT_EQ(zavFileCheckExists("rom.txt"), 1);
    EXPECT_EQ(zavFileCheckExists("dir"), 0);
    EXPECT_EQ(zavFileGetFileSize("data/save.dat", 1), 2) << "raw: the path as given";

    // Writable: a rom:// file is copied to ram:// by the question itself.
    EXPECT_EQ(zavFileGetFileInt("rom.txt", ZAV_FILE_INFO_WRITABLE), 1);
    EXPECT_EQ(get("data/rom.txt"), "12345");
    EXPECT_EQ(zavFileGetFileInt("rom://rom.txt", ZAV_FILE_INFO_WRITABLE), 0);

    char out[256];
    EXPECT_STREQ(zavFileGetFileString("save.dat", ZAV_FILE_INFO_DRIVE, out, sizeof out), "ram://");
    // A drive name is cut to the buffer: size 4 leaves "rom" and the terminator. A system path is
    // treated differently: "data/save.dat" needs 14 bytes, so a buffer of 8 gives null, since a
    // shortened path could name another file.
    EXPECT_STREQ(zavFileGetFileString("rom://rom.txt", ZAV_FILE_INFO_DRIVE, out, 4), "rom");
    EXPECT_STREQ(zavFileGetFileString("save.dat", ZAV_FILE_INFO_SYSTEM_PATH, out, sizeof out),
                 "data/save.dat");
    EXPECT_STREQ(zavFileGetFileString("dir", ZAV_FILE_INFO_SYSTEM_PATH, out, sizeof out), "app/native/dir");
    EXPECT_EQ(zavFileGetFileString("save.dat", ZAV_FILE_INFO_SYSTEM_PATH, out, 8), nullptr)
        << "a path that does not fit is refused, not cut";
    EXPECT_EQ(zavFileGetFileString("none", ZAV_FILE_INFO_SYSTEM_PATH, out, sizeof out), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_MISSING);
    EXPECT_EQ(zavFileGetFileString("save.dat", 3, out, sizeof out), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
    EXPECT_EQ(level(), 1);
    // A null path is recorded at level 2, while the unknown property on a valid path above is
    // recorded at level 1.
    EXPECT_EQ(zavFileGetFileString(nullptr, 7, out, sizeof out), nullptr);
    EXPECT_EQ(level(), 2);
}

// The application's lengths and sizes are ints: a negative one is refused
// with the argument error and nothing is written, read or grown.
TEST_F(DirTest, NegativeLengthsAndSizesAreRefused) {
    put("data/save.dat", "xy");
    makeDir("data/dir");
    put("data/dir/a-rather-long-name", "1");
    // Serves as output buffer and as memory file. Its text is compared after each case, so a
    // single byte written by a refused call would show.
    char block[8] = "1234567";
    struct Case {
        const char* what;
        // A listing or file opened inside a case is closed there as well, so that no slot stays
        // taken. The error is read after that close, which must therefore leave it standing. For
        // truncation the size is 0x80000000, the first value that is negative as a 32-bit int.
        std::function<bool()> refused;  // true when the call failed
    } cases[] = {
        {"zavFileListNext", [&] {
             zavFileList* l = zavFileListDirectory("dir");
             bool failed = zavFileListNext(l, block, -1) != 0;
             zavFileListClose(l);
             return failed;
         }},
        {"zavFileGetFileString", [&] {
             return zavFileGetFileString("save.dat", ZAV_FILE_INFO_SYSTEM_PATH, block, -1) == nullptr;
         }},
        {"zavFileOpenFromMemory", [&] {
             zavFile* f = zavFileOpenFromMemory(block, -1);
             if (f) zavFileClose(f);
             return f == nullptr;
         }},
        {"zavFileTruncate", [&] { return zavFileTruncate("save.dat", 0x80000000u) != 0; }},
    };
    for (const Case& c : cases) {
        zavFileGetError();
        EXPECT_TRUE(c.refused()) << c.what;
        EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT) << c.what;
        EXPECT_STREQ(block, "1234567") << c.what;
    }
    EXPECT_EQ(get("data/save.dat"), "xy");
    // Zero is the limit that is still allowed: the file opens and is at its end from the start.
    zavFile* f = zavFileOpenFromMemory(block, 0);
    ASSERT_NE(f, nullptr) << "an empty block is a file";
    EXPECT_EQ(zavFileGetChar(f), -1);
    zavFileClose(f);
}

TEST_F(DirTest, PropertiesSeeBytesStillInTheBuffer) {
    zavFile* f = zavFileOpen("pending.bin", "wb");
    ASSERT_NE(f, nullptr);
    zavFileWrite("abc", 1, 3, f);
    // The three bytes have not been flushed by the caller, yet the query by path must count them;
    // the size on disk alone could still be 0.
    EXPECT_EQ(zavFileGetFileInt("pending.bin", ZAV_FILE_INFO_SIZE), 3);
    zavFileClose(f);
}

TEST_F(DirTest, CopyFromRomToRam) {
    std::string big(1000, 0);
    // The pattern takes on all 256 byte values, zero bytes included, before it repeats, so a copy
    // that stops at a zero or puts a piece in the wrong place shows up unless it is off by a
    // multiple of 256.
    for (size_t i = 0; i < big.size(); ++i) big[i] = (char)(i * 7);
    put("app/native/big.bin", big);
    put("app/native/exact.bin", std::string(256, 'e'));
    EXPECT_EQ(zavFileCopyFromROMtoRAM("big.bin"), 0);
    EXPECT_EQ(get("data/big.bin"), big);
    EXPECT_EQ(zavFileCopyFromROMtoRAM("exact.bin"), 0);
    EXPECT_EQ(get("data/exact.bin"), std::string(256, 'e'));
    // The failure is visible in the result alone; no error is recorded for the application to
    // find.
    EXPECT_EQ(zavFileCopyFromROMtoRAM("absent.bin"), 1);
    EXPECT_FALSE(exists("data/absent.bin")) << "no empty copy is left behind";
    EXPECT_EQ(error(), 0) << "the copy is the runtime's own business";
}

}  // namespace
