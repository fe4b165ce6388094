// The file systems behind the drives: application file systems through their
// callbacks, the system file system's permissions and error mapping.
#include <string.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "file/zavFile_internal.h"
#include "fileTestSupport.h"
#include "platform/zavFault.h"

namespace {

// An application file system over an in-memory map of files.
struct UserFile {
    // Key into g_store.files. The callbacks look the content up by this name on each call instead
    // of keeping a pointer to it, so a change made directly in the store is seen through a handle
    // that is already open.
    std::string name;
    // Byte offset of the next read or write. It may lie past the end: uSeek refuses negative
    // positions but sets no upper limit.
    size_t pos;
};
// The callbacks receive no context pointer, only a path, a file or a list, so the files they serve
// have to live in a global that the tests can reach as well.
struct UserStore {
    std::map<std::string, std::string> files;
    // Handles made by uOpen and not yet given to uClose. UserFsTest::TearDown frees what is left
    // in here.
    std::set<UserFile*> open;
    // Raised by uOpen alone, before the lookup, so an open that finds nothing counts too.
    int calls = 0;
};
UserStore g_store;
// A snapshot of the names taken when the listing is opened. Files added to or removed from the
// store afterwards do not change a listing in progress.
struct UserList {
    std::vector<std::string> names;
    size_t next;
};

// Looks at the first letter of the mode only: "rb", "r" and "r+b" behave alike and need an
// existing file, and a '+' is not checked. The null result for a missing file is how the file
// system says that it does not have the path.
void* uOpen(const char* path, const char* mode) {
    ++g_store.calls;
    auto it = g_store.files.find(path);
    if (mode[0] == 'r' && it == g_store.files.end()) return nullptr;
    // operator[] adds a missing entry and clear() empties an existing one, so creating and
    // truncating are the same statement.
    if (mode[0] == 'w') g_store.files[path].clear();
    UserFile* f = new UserFile{path, 0};
    g_store.open.insert(f);
    return f;
}
// Copies what is left from the position on, at most size * n bytes, and returns the bytes copied.
// With 13 bytes stored and the position at 10, a request for 1 * 8 copies min(8, 3) = 3 and leaves
// the position at 13; the next call returns 0, as does any call made past the end.
uint32_t uRead(void* buf, uint32_t size, uint32_t n, void* file) {
    UserFile* f = (UserFile*)file;
    const std::string& d = g_store.files[f->name];
    size_t k = f->pos < d.size() ? std::min<size_t>(size * n, d.size() - f->pos) : 0;
    memcpy(buf, d.data() + f->pos, k);
    f->pos += k;
    return (uint32_t)k;
}
// Overwrites in place and grows the string only when the write ends past its end; the gap after a
// seek beyond the end is filled with zero bytes by resize. Two bytes "xy" at position 0 of "...."
// need a size of 2, so nothing grows and the result is "xy..". The return value counts items, not
// bytes.
uint32_t uWrite(const void* buf, uint32_t size, uint32_t n, void* file) {
    UserFile* f = (UserFile*)file;
    std::string& d = g_store.files[f->name];
    if (d.size() < f->pos + size * n) d.resize(f->pos + size * n);
    memcpy(&d[f->pos], buf, size * n);
    f->pos += size * n;
    return n;
}
// Origin 0 counts from the start, 1 from the current position, and other values count from the
// end. A refused seek returns -1 and leaves the position where it was.
int32_t uSeek(void* file, int32_t off, int32_t origin) {
    UserFile* f = (UserFile*)file;
    const size_t size = g_store.files[f->name].size();
    // Computed in 64 bits with a sign, so that a position before the start shows up as negative.
    // Converted to size_t first, it would become a huge offset and pass the check below.
    int64_t p = origin == 0 ? off : origin == 1 ? (int64_t)f->pos + off : (int64_t)size + off;
    if (p < 0) return -1;
    f->pos = (size_t)p;
    return 0;
}
int32_t uTell(void* file) {
    return (int32_t)((UserFile*)file)->pos;
}
// The handle leaves the open set before it is deleted; left in there, TearDown would delete it a
// second time.
int32_t uClose(void* file) {
    g_store.open.erase((UserFile*)file);
    delete (UserFile*)file;
    return 0;
}
// The store has no directories, only names with slashes, so a directory exists when some name
// starts with its prefix. "pack" becomes "pack/", and "pack/level.txt" yields "level.txt". "."
// becomes the empty prefix, which counts as known even when the store holds no files; another path
// without a match gives null.
void* uListOpen(const char* path) {
    std::string dir = path;
    if (dir == ".") dir = "";
    if (!dir.empty()) dir += "/";
    UserList* l = new UserList{{}, 0};
    bool known = dir.empty();
    for (auto& kv : g_store.files) {
        if (kv.first.compare(0, dir.size(), dir) != 0) continue;
        // Set before the filter below, so a directory holding only deeper names is known but lists
        // nothing. For "empty" and the file "empty/sub/x" the rest is "sub/x", which is skipped:
        // the listing opens with no entries, and "sub" itself is not reported.
        known = true;
        std::string rest = kv.first.substr(dir.size());
        if (rest.empty() || rest.find('/') != std::string::npos) continue;
        l->names.push_back(rest);
    }
    if (!known) {
        delete l;
        return nullptr;
    }
    return l;
}
// Returns 0 with a name and 1 at the end. snprintf cuts a name that does not fit to len - 1
// characters and still terminates it.
int32_t uListNext(void* list, char* buf, uint32_t len) {
    UserList* l = (UserList*)list;
    if (l->next >= l->names.size()) return 1;
    snprintf(buf, len, "%s", l->names[l->next++].c_str());
    return 0;
}
int32_t uListClose(void* list) {
    delete (UserList*)list;
    return 0;
}
// erase gives the number of entries removed, 0 or 1, which is turned round here: 0 means deleted,
// 1 means there was no such file.
int32_t uDelete(const char* path) {
    return g_store.files.erase(path) ? 0 : 1;
}

// Builds the record that a test registers. The memset leaves fields not set below null, and for a
// drive that is not writable that includes write and deleteFile: the missing write callback is
// what makes the drive read-only. Tests replace single callbacks in the returned copy before they
// register it.
zavUserFSCallbacks callbacks(bool writable) {
    zavUserFSCallbacks cb;
    memset(&cb, 0, sizeof cb);
    cb.open = uOpen;
    cb.read = uRead;
    cb.reserved2 = (void*)&uRead;
    cb.seek = uSeek;
    cb.tell = uTell;
    cb.close = uClose;
    cb.listOpen = uListOpen;
    cb.listNext = uListNext;
    cb.listClose = uListClose;
    if (writable) {
        cb.write = uWrite;
        cb.deleteFile = uDelete;
    }
    return cb;
}

// Gives each test an empty store. g_store is global and outlives the fixture, so without the reset
// in SetUp the files of one test would be found by the next.
class UserFsTest : public FileTest {
  protected:
    void SetUp() override {
        FileTest::SetUp();
        g_store = UserStore{};
    }
    // The runtime is taken down first, while the UserFile objects are still alive, so that a
    // uClose made during it does not touch freed memory. Only then are the remaining handles
    // freed.
    void TearDown() override {
        FileTest::TearDown();
        // Files the runtime dropped without calling the application.
        for (UserFile* f : g_store.open) delete f;
        g_store.open.clear();
    }
};

TEST_F(UserFsTest, RegistrationFillsDrivesElevenToFourteen) {
    // One record more than there are drives: the first four take drives 11 to 14 in order, the
    // fifth is refused. Even indexes are writable, so drive 11 (cb[0]) accepts writes and drive 12
    // (cb[1]) does not.
    zavUserFSCallbacks cb[5];
    for (int i = 0; i < 5; ++i) {
        cb[i] = callbacks(i % 2 == 0);
        cb[i].reserved[0] = (void*)(uintptr_t)(i + 1);  // tells the records apart
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(zavFileAddUserFileSys(&cb[i]), 0);
    EXPECT_EQ(zavFileAddUserFileSys(&cb[4]), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_NO_SLOT);
    EXPECT_EQ(g_zavFileGlobals.drives[11].readOnly, 0) << "registered with a write callback";
    EXPECT_EQ(g_zavFileGlobals.drives[12].readOnly, 1) << "registered without one";

    // cb[1] went to drive 12, so its removal must free that drive and leave 11, 13 and 14 taken.
    // The record refused above then fits.
    EXPECT_EQ(zavFileRemoveUserFileSys(&cb[1]), 0);
    EXPECT_FALSE(g_zavFileGlobals.drives[12].inUse);
    EXPECT_EQ(zavFileAddUserFileSys(&cb[4]), 0);
    EXPECT_TRUE(g_zavFileGlobals.drives[12].inUse) << "the freed drive is taken again";

    // Has the same functions as cb[0] and differs in reserved[0]. It was not registered, so its
    // removal reports a missing entry although its callbacks are in use.
    zavUserFSCallbacks other = callbacks(true);
    other.reserved[0] = (void*)(uintptr_t)99;
    EXPECT_EQ(zavFileRemoveUserFileSys(&other), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_MISSING);
    // The record is checked before it is looked up: with open null the same removal reports a bad
    // argument and no longer a missing entry.
    other.open = nullptr;
    EXPECT_EQ(zavFileRemoveUserFileSys(&other), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
    EXPECT_EQ(zavFileAddUserFileSys(&other), 1) << "required words must be set";
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
    EXPECT_EQ(zavFileAddUserFileSys(nullptr), 1);
}

TEST_F(UserFsTest, ApplicationFilesJoinTheSearchUnbuffered) {
    zavUserFSCallbacks cb = callbacks(true);
    ASSERT_EQ(zavFileAddUserFileSys(&cb), 0);
    g_store.files["pack/level.txt"] = "from the pack";
    put("app/native/pack/level.txt", "from rom");

    zavFile* f = zavFileOpen("pack/level.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readAll(f), "from the pack") << "application file systems come first";
    zavFileClose(f);
    f = zavFileOpen("pack/level.txt", "rbU");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(readAll(f), "from rom") << "'U' skips application file systems";
    zavFileClose(f);

    char buf[256];
    EXPECT_STREQ(zavFileGetFileString("pack/level.txt", ZAV_FILE_INFO_DRIVE, buf, sizeof buf), "user");
    // "from the pack" has 13 characters and "from rom" has 8, so the size also shows that the
    // application's copy is the one described.
    EXPECT_EQ(zavFileGetFileInt("pack/level.txt", ZAV_FILE_INFO_SIZE), 13);
    EXPECT_EQ(zavFileGetFileInt("pack/level.txt", ZAV_FILE_INFO_USER_FS_ONLY), 0);
    g_store.files["pack/only.txt"] = "x";
    EXPECT_EQ(zavFileGetFileInt("pack/only.txt", ZAV_FILE_INFO_USER_FS_ONLY), 1);

    // Writes reach the callbacks at once; a drive-qualified path is asked of
    // application file systems too.
    g_store.files["ram://log"] = "....";
    f = zavFileOpen("ram://log", "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zavFileWrite("xy", 1, 2, f), 2u);
    // Checked before the close: the two bytes are already in the store, over the first two of the
    // four dots.
    EXPECT_EQ(g_store.files["ram://log"], "xy..");
    EXPECT_EQ(zavFileTell(f), 2);
    zavFileClose(f);
    EXPECT_FALSE(exists("data/log"));

    // A directory is a listing with at least one entry.
    EXPECT_NE(zavFileGetFS("pack", ZAV_FS_LOOKUP_DIRECTORY, ZAV_ID_FILE), nullptr);
    // uListOpen finds the prefix "empty/" but drops "sub/x" for its slash, so it returns a listing
    // without entries and not null. The lookup therefore has to ask for a first entry before it
    // calls the path a directory.
    g_store.files["empty/sub/x"] = "";
    EXPECT_EQ(zavFileGetFS("empty", ZAV_FS_LOOKUP_DIRECTORY | ZAV_FS_LOOKUP_SILENT, ZAV_ID_FILE), nullptr)
        << "an empty listing is not a directory";
}

TEST_F(UserFsTest, WritesThroughAHandleOpenedForReadingReachTheWriteCallback) {
    // The write callback's result is the write's result: all taken, short, or
    // no callback at all (a read-only drive).
    const struct {
        const char* what;
        bool writable;
        // Replaces uWrite when set. Null keeps what callbacks() chose: uWrite for a writable
        // drive, none for a read-only one.
        uint32_t (*write)(const void*, uint32_t, uint32_t, void*);
        uint32_t written;
        int32_t putChar;
        int32_t error;
        // Content of the file after both writes. With all taken, "xy" lands at 0 and 'Z' at 2,
        // which turns "...." into "xyZ.". The short callback stores nothing, so the dots remain.
        const char* left;
    } cases[] = {
        {"all taken", true, nullptr, 2, 'Z', 0, "xyZ."},
        {"short", true, [](const void*, uint32_t, uint32_t n, void*) -> uint32_t { return n - 1; }, 0, -1,
         ZAV_FILE_ERROR_SHORT_WRITE, "...."},
        {"no write callback", false, nullptr, 0, -1, ZAV_FILE_ERROR_READ_ONLY, "...."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_store = UserStore{};
        zavUserFSCallbacks cb = callbacks(c.writable);
        if (c.write) cb.write = c.write;
        ASSERT_EQ(zavFileAddUserFileSys(&cb), 0);
        g_store.files["save.dat"] = "....";
        for (const char* mode : {"rb", "r"}) {
            SCOPED_TRACE(mode);
            // Filled again for each mode, since the round before may have left "xyZ." behind.
            g_store.files["save.dat"] = "....";
            zavFile* f = zavFileOpen("save.dat", mode);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(zavFileWrite("xy", 1, 2, f), c.written);
            EXPECT_EQ(error(), c.error);
            EXPECT_EQ(zavFilePutChar('Z', f), c.putChar);
            EXPECT_EQ(error(), c.error);
            zavFileClose(f);
            EXPECT_EQ(g_store.files["save.dat"], c.left);
        }
        EXPECT_FALSE(exists("data/save.dat")) << "nothing reaches ram://";
        // Without this the file system of one case would stay registered during the next and could
        // answer the open in its place.
        EXPECT_EQ(zavFileRemoveUserFileSys(&cb), 0);
    }
}

TEST_F(UserFsTest, ListingsIncludeApplicationFileSystems) {
    zavUserFSCallbacks cb = callbacks(false);
    ASSERT_EQ(zavFileAddUserFileSys(&cb), 0);
    g_store.files["a.txt"] = "";
    g_store.files["Zed"] = "";
    g_store.files["pack/inner"] = "";
    put("data/a.txt", "");
    put("app/native/m", "");
    zavFileList* l = zavFileListDirectory(".");
    ASSERT_NE(l, nullptr);
    std::vector<std::string> names;
    char buf[128];
    while (zavFileListNext(l, buf, sizeof buf) == 0) names.push_back(buf);
    zavFileListClose(l);
    EXPECT_EQ(names, (std::vector<std::string>{"Zed", "a.txt", "m"}));
    l = zavFileListDirectory("pack");
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(zavFileListNext(l, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "inner");
    zavFileListClose(l);
}

TEST_F(UserFsTest, ImpossibleCountsFromCallbacksCountAsNothing) {
    zavUserFSCallbacks cb = callbacks(true);
    // Claims far more than the four bytes asked for and puts nothing in the buffer. The count is
    // taken as 0 and not cut to the request, so the caller is not told that unfilled bytes are
    // data.
    cb.read = [](void*, uint32_t, uint32_t, void*) -> uint32_t { return 0xFFFFFFFFu; };
    cb.write = [](const void*, uint32_t, uint32_t n, void*) -> uint32_t { return n + 1; };
    ASSERT_EQ(zavFileAddUserFileSys(&cb), 0);
    g_store.files["ram://bad"] = "data";
    zavFile* f = zavFileOpen("ram://bad", "r+b");
    ASSERT_NE(f, nullptr);
    char buf[4];
    EXPECT_EQ(zavFileRead(buf, 1, sizeof buf, f), 0u);
    EXPECT_EQ(zavFileEOF(f), 1);
    EXPECT_EQ(zavFileGetChar(f), -1);
    EXPECT_EQ(zavFileWrite("ab", 1, 2, f), 0u);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_SHORT_WRITE);
    zavFileClose(f);
}

TEST_F(UserFsTest, RemovingTheFileSystemClosesItsFiles) {
    zavUserFSCallbacks cb = callbacks(false);
    ASSERT_EQ(zavFileAddUserFileSys(&cb), 0);
    g_store.files["a"] = "abc";
    zavFile* f = zavFileOpen("a", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zavFileGetChar(f), 'a');
    EXPECT_EQ(zavFileRemoveUserFileSys(&cb), 0);
    // The removal closed the file behind the caller's handle. The -1 alone would look like the end
    // of the file; the argument error tells that the handle is no longer valid.
    EXPECT_EQ(zavFileGetChar(f), -1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);

    // Dropping every application file system calls none of its callbacks.
    ASSERT_EQ(zavFileAddUserFileSys(&cb), 0);
    f = zavFileOpen("a", "rb");
    ASSERT_NE(f, nullptr);
    const int before = g_store.calls;
    zavFileRemoveAllCallbacks();
    EXPECT_EQ(g_store.calls, before);
    // The handle went with its file system, so closing it is refused. A UserFile that did not pass
    // through uClose is still in g_store.open and is freed by TearDown.
    EXPECT_EQ(zavFileClose(f), 1);
}

class SystemFsTest : public FileTest {};

TEST_F(SystemFsTest, CreationModesAndErrorMapping) {
    zavFile* f = zavFileOpen("rst://shared.bin", "wb");
    ASSERT_NE(f, nullptr);
    zavFileClose(f);
    // Expects the exact mode. A common umask of 022 would turn a requested 0666 into 0644, so the
    // check also depends on the mask not taking bits away.
    EXPECT_EQ(modeOf("shared/shared.bin"), 0666u);
    f = zavFileOpen("ram://own.bin", "wb");
    ASSERT_NE(f, nullptr);
    zavFileClose(f);
    EXPECT_EQ(modeOf("data/own.bin"), 0600u);
    ASSERT_EQ(zavFileMakeDirectory("ram://dir"), 0);
    EXPECT_EQ(modeOf("data/dir"), 0770u);

    // A second creation is an error here, unlike in zavFileMakeDirectoryRecursive, where an
    // existing directory is success.
    EXPECT_EQ(zavFileMakeDirectory("ram://dir"), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_EXISTS);
    put("data/dir/inside", "x");
    EXPECT_EQ(zavFileDeleteDirectory("ram://dir"), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_NOT_EMPTY);
    EXPECT_EQ(level(), 1);
    EXPECT_EQ(zavFileOpen("ram://missing", "rb"), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_MISSING);
}

TEST_F(SystemFsTest, PlatformFailuresMapErrnoToFileErrors) {
    put("data/file", "x");
    put("data/full/inside", "x");
    const struct {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture anything: what they need is put
        // on disk before the table and named by its real path, without a drive.
        zavResult (*call)();
        int32_t code;
    } cases[] = {
        {"mkdir existing", [] { return zavFileMakeDirectory_platform("data/full"); }, ZAV_FILE_ERROR_EXISTS},
        {"rmdir non-empty", [] { return zavFileDeleteDirectory_platform("data/full"); },
         ZAV_FILE_ERROR_NOT_EMPTY},
        {"remove missing", [] { return zavFileDelete_platform("data/none"); }, ZAV_FILE_ERROR_MISSING},
        {"below a file", [] { return zavFileMakeDirectory_platform("data/file/sub"); },
         ZAV_FILE_ERROR_MISSING},
        {"rename missing", [] { return zavFileRename_platform("data/none", "data/other"); },
         ZAV_FILE_ERROR_MISSING},
        {"truncate missing", [] { return zavFileTruncate_platform("data/none", 0); }, ZAV_FILE_ERROR_MISSING},
        {"rename file over a directory", [] { return zavFileRename_platform("data/file", "data/full"); },
         ZAV_FILE_ERROR_OTHER},
        {"open with a bad access",
         [] {
             zavSysFile f;
             return zavFileOpen_platform(&f, "data/file", 0x40, 0);
         },
         ZAV_FILE_ERROR_OTHER},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), 1) << c.what;
        EXPECT_EQ(error(), c.code) << c.what;
        EXPECT_EQ(level(), 1) << c.what;
    }
    // Refused access fails without recording an error, so a caller must go by the result and not
    // by the error code.
    zavSysFile f;
    EXPECT_EQ(zavFileOpen_platform(&f, "data/file", ZAV_FILE_ACCESS_REFUSE, 0), 1);
    EXPECT_EQ(error(), 0) << "refused at once, nothing recorded";
}

// Fails the 1st, 2nd, 3rd ... platform call of a sequence of operations in
// turn. The operation whose call failed gives the result and records the
// error the file API names for it: a failing system call records error 9 at
// priority 1; a short read then reports the end of the file (1005, priority
// 0, the newest error wins); a write that delivered less records 12 at
// priority 2; a failing seek inside a size query records 6; close still
// answers 0; a listing missing one drive's entries is still a listing; a
// write-back is not reported by the operation that caused it. Whatever
// fails, no slot, pool record, listing or buffer stays taken and the files
// not written are untouched.
TEST_F(SystemFsTest, FailingPlatformCallsLeaveNothingBehind) {
    const std::string keep(700, 'k');
    put("data/keep.bin", keep);
    const std::string x(600, 'x');
    zavFile* w = nullptr;
    zavFile* r = nullptr;
    char buf[800];
    struct Step {
        const char* what;
        std::function<int64_t()> run;
        int64_t result;        // without failures
        // Results are widened to int64_t, so the failed size query has to be written as
        // 0xFFFFFFFF, which is 4294967295 here and not -1.
        int64_t failedResult;  // when one of its calls fails
        int32_t error, level;  // recorded then
        zavFile** closes;      // the handle this step closes, gone whatever it answered
    };
    // The order matters, because steps build on earlier ones: the flush precedes the seek, reading
    // back 610 bytes needs both writes (600 + 10), truncate and delete need the renamed file, and
    // deleting the directory needs the one made before. "get char" answers -2 without a handle,
    // since -1 is a real answer of the call.
    const Step steps[] = {
        {"open w+b", [&] { return (w = zavFileOpen("new.bin", "w+b")) != nullptr; }, 1, 0, 9, 1, nullptr},
        {"write 600 (straight through)", [&] { return w ? zavFileWrite(x.data(), 1, 600, w) : -1; }, 600, 0, 12, 2,
         nullptr},
        {"write 10 (buffered)", [&] { return w ? zavFileWrite("0123456789", 1, 10, w) : -1; }, 10, 10, 0, 0, nullptr},
        {"flush (writes back)", [&] { return w ? zavFileFlush(w) : -1; }, 0, 0, 9, 1, nullptr},
        {"seek 0", [&] { return w ? zavFileSeek(w, 0, ZAV_FILE_SEEK_SET) : -1; }, 0, 1, 6, 1, nullptr},
        {"read back", [&] { return w ? zavFileRead(buf, 1, 610, w) : -1; }, 610, 0, 1005, 0, nullptr},
        {"close", [&] { return w ? zavFileClose(w) : -1; }, 0, 0, 9, 1, &w},
        {"open rb", [&] { return (r = zavFileOpen("keep.bin", "rb")) != nullptr; }, 1, 0, 9, 1, nullptr},
        {"get size", [&] { return r ? zavFileGetSize(r) : -1; }, 700, 0xFFFFFFFFu, 6, 1, nullptr},
        {"read 100", [&] { return r ? zavFileRead(buf, 1, 100, r) : -1; }, 100, 0, 1005, 0, nullptr},
        {"get char", [&] { return r ? zavFileGetChar(r) : -2; }, 'k', -1, 1005, 0, nullptr},
        {"close rb", [&] { return r ? zavFileClose(r) : -1; }, 0, 0, 9, 1, &r},
        {"list",
         [&] {
             zavFileList* l = zavFileListDirectory(".");
             if (l) zavFileListClose(l);
             return l != nullptr;
         },
         1, 1, 0, 0, nullptr},
        {"make directory", [&] { return zavFileMakeDirectory("dir"); }, 0, 1, 9, 1, nullptr},
        {"rename", [&] { return zavFileRename("new.bin", "renamed.bin"); }, 0, 1, 9, 1, nullptr},
        {"truncate", [&] { return zavFileTruncate("renamed.bin", 3); }, 0, 1, 9, 1, nullptr},
        {"delete", [&] { return zavFileDelete("renamed.bin"); }, 0, 1, 9, 1, nullptr},
        {"delete directory", [&] { return zavFileDeleteDirectory("dir"); }, 0, 1, 9, 1, nullptr},
    };
    int n = 1;
    // Round n lets n - 1 platform calls succeed and fails the next one. The rounds end with the
    // first n greater than the number of calls the sequence makes, because then nothing fires.
    for (;; ++n) {
        w = r = nullptr;
        zavFaultFailNth(ZAV_FAULT_FILE_ALL, n);
        bool fired = false;
        for (const Step& step : steps) {
            // The failure belongs to the step during which the pending count drops to 0, so it is
            // read before and after the step. Once it has fired, armed stays false and later steps
            // are not taken for the failing one.
            const bool armed = zavFaultPending() > 0;
            const int64_t got = step.run();
            // Cleared even when the close reported a failure, so that the handle is not closed
            // again after the loop.
            if (step.closes) *step.closes = nullptr;
            const int32_t code = error(), at = level();
            if (armed && zavFaultPending() == 0) {
                fired = true;
                EXPECT_EQ(got, step.failedResult) << step.what << " n=" << n;
                EXPECT_EQ(code, step.error) << step.what << " n=" << n;
                // A step that records no error has no level worth comparing.
                if (code) {
                    EXPECT_EQ(at, step.level) << step.what << " n=" << n;
                }
            } else if (!fired) {
                EXPECT_EQ(got, step.result) << step.what << " n=" << n << ", before the failure";
            }
        }
        if (w) zavFileClose(w);
        if (r) zavFileClose(r);

        // These checks end the test at the first leak, since a slot still taken would distort the
        // rounds that follow.
        for (int i = 0; i < ZAV_FILE_SLOT_COUNT; ++i)
            ASSERT_EQ(g_zavFileGlobals.slotInUse[i], 0) << "n=" << n;
        for (int i = 0; i < ZAV_FILE_POOL_COUNT; ++i)
            ASSERT_EQ(g_zavFileGlobals.poolInUse[i], 0) << "n=" << n;
        for (int i = 0; i < ZAV_FILE_LIST_COUNT; ++i)
            ASSERT_EQ(g_zavFileGlobals.listInUse[i], 0) << "n=" << n;
        ASSERT_EQ(g_zavFileGlobals.bufferOwner, nullptr);
        ASSERT_EQ(get("data/keep.bin"), keep) << "n=" << n;
        // With the error code the removal does not throw. Which of these paths exist depends on
        // the step that failed, and the next round has to start without them.
        std::error_code ec;
        for (const char* leftover : {"data/new.bin", "data/renamed.bin", "data/dir"})
            std::filesystem::remove_all(leftover, ec);
        error();
        // Placed before the break because in the last round the failure is still pending; left
        // armed, it would hit a later platform call outside this sequence.
        zavFaultFailNth(0, 0);
        if (!fired) break;  // every call of the sequence has been failed once
    }
    // The loop stops at the first n that does not fire, so n above 15 means that at least 15
    // different calls have been failed. It guards against a run that ends early because nothing
    // was armed.
    EXPECT_GT(n, 15);
}

TEST_F(SystemFsTest, TerminateWritesBufferedBytesBack) {
    zavFile* f = zavFileOpen("late.bin", "wb");
    ASSERT_NE(f, nullptr);
    zavFileWrite("abc", 1, 3, f);
    // The open has created the file, but the three bytes are still in the runtime's buffer, so the
    // file on disk is empty.
    EXPECT_EQ(get("data/late.bin"), "");
    zavFileTerminate();
    EXPECT_EQ(get("data/late.bin"), "abc");
    EXPECT_EQ(zavFileClose(f), 1) << "terminate closed it";
}

TEST_F(SystemFsTest, VolumeQueries) {
    EXPECT_EQ(zavFileGetFree(ZAV_FILE_DRIVE_ROM), 0) << "nothing can be written to rom://";
    EXPECT_GT(zavFileGetFree(ZAV_FILE_DRIVE_RAM), 0);
    EXPECT_EQ(zavFileGetFree(ZAV_FILE_DRIVE_TMP), 0) << "unregistered";
    EXPECT_EQ(zavFileGetFree(ZAV_FILE_DRIVE_RAW), 0) << "raw:// has no prefix directory";
    EXPECT_EQ(zavFileGetFileInt("rom://", ZAV_FILE_INFO_FREE_SPACE), 0);
    const int64_t total = zavFileGetFileInt("ram://", ZAV_FILE_INFO_DRIVE_SIZE);
    EXPECT_GT(total, 0);
    const int32_t prop = zavFileGetInt(ZAV_FILE_PROP_RAM_DRIVE_SIZE);
    // The property is a 32-bit int and stops at its largest value: a drive of 100000000000 bytes
    // gives 2147483647, while one of 1000000 bytes gives its real size.
    EXPECT_EQ(prop, total > 2147483647 ? 2147483647 : (int32_t)total);
    EXPECT_GT(zavFileGetInt(ZAV_FILE_PROP_RAM_DRIVE_FREE), 0);
}

}  // namespace
