// Path text: normalisation, the path utilities, open modes and translation to
// operating-system paths.
#include <string.h>

#include <string>

#include "core/zavError.h"
#include "file/YtPath.h"
#include "fileTestSupport.h"

namespace {

// Checks how path text is cleaned up, split, joined and turned into operating-system paths, mostly
// by running tables of input and expected output. The norm helper hands YtPathNorm a writable
// copy, since the inputs are literals, and wraps the returned text for comparison; an input must
// fit in 300 bytes with its terminator. The fixture-based tests also read back the recorded error,
// and often its level, after a refused call. The file root set by zavFileSetRoot persists between
// calls, so the test that sets one clears it before going on.
std::string norm(const char* in) {
    char buf[300];
    strcpy(buf, in);
    return YtPathNorm(buf);
}

// A ".." removes the component before it and stays when nothing is left to remove: in "a/../../b"
// the first takes "a" and the second is kept, giving "../b". A drive is not removed, so "c:/../x"
// comes back as it was, while the leading slash of "/../a" goes like a component. An input that
// cancels out, such as "x/..", gives "." and not an empty string.
TEST(PathNorm, NormalisesPathsAsAnApplicationExpects) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"rom://a//b/./c/../d/", "rom://a/b/d"},
        {"rom:///a", "rom:///a"},
        {"./x", "x"},
        {".", "."},
        {"/", "/"},
        {"", ""},
        {"a/b/..", "a"},
        {"a/b ", "a/b"},
        {"a/b/", "a/b"},
        {"a/b\t\r\n", "a/b"},
        {"a\\b\\c", "a/b/c"},
        {"a/./b", "a/b"},
        {"a/.", "a"},
        {"a/.b", "a/.b"},
        {"../x", "../x"},
        {"a/../../b", "../b"},
        {"/../a", "a"},
        {"a/b/../../c", "c"},
        {"../../a", "../../a"},
        {"c:/../x", "c:/../x"},
        {"rom://", "rom://"},
        {"rom://.", "rom://"},
        {"//", "/"},
        {"a///b", "a/b"},
        {"x/..", "."},
    };
    for (const auto& c : cases) EXPECT_EQ(norm(c.in), c.out) << "input '" << c.in << "'";
}

// A kept leading ".." is the delicate case: "a/../../b" becomes "../b", and a second pass must
// neither drop it nor resolve it further.
TEST(PathNorm, IsIdempotent) {
    for (const char* in : {"rom://a//b/./c/../d/", "a/../../b", "./x/./y/..", "/a/b/", "..//..//x"}) {
        std::string once = norm(in);
        EXPECT_EQ(norm(once.c_str()), once) << in;
    }
}

// Dirname cuts at the last separator, slash or backslash, and gives an empty string when there is
// no directory. For "a//b" the whole run of slashes goes, but "//b" keeps one.
TEST(PathUtilities, DirnameExtensionFilenameAndJoin) {
    const struct {
        const char* in;
        const char* dir;
    } dirs[] = {{"a/b", "a"}, {"a//b", "a"}, {"/b", ""}, {"b", ""}, {"//b", "/"}, {"a\\b", "a"}};
    for (const auto& c : dirs) {
        char out[64];
        EXPECT_STREQ(YtPathGetDirname(c.in, out), c.dir) << c.in;
    }
    // Source and destination may be the same buffer, so dirname has to work in place.
    char inPlace[16] = "x/y/z";
    EXPECT_STREQ(YtPathGetDirname(inPlace, inPlace), "x/y");

    // The text after the dot comes back without the dot, and a slash does not end it: "a.b/c"
    // gives "b/c".
    const struct {
        const char* in;
        const char* ext;
    } exts[] = {{"a.txt", "txt"}, {"a.", ""}, {"abc", ""}, {"a.b/c", "b/c"}};
    for (const auto& c : exts) {
        char out[64];
        EXPECT_STREQ(YtPathGetExtension(c.in, out), c.ext) << c.in;
    }

    char out[256];
    EXPECT_STREQ(YtPathGetFilename("dir/a.b.c", out, 1), "a.b.c");
    // A last argument of 0 cuts the name at its first dot, so the result is "a" and not "a.b".
    EXPECT_STREQ(YtPathGetFilename("dir/a.b.c", out, 0), "a");
    EXPECT_STREQ(YtPathGetFilename("plain", out, 1), "plain");
    // The call is given no size, so the output needs room for 256 bytes: a name of 400 characters
    // is cut to 255 plus the terminator.
    std::string longName(400, 'n');
    EXPECT_EQ(strlen(YtPathGetFilename(("d/" + longName).c_str(), out, 1)), 255u);

    const struct {
        const char* dest;
        const char* src;
        // Counts the whole destination buffer with its terminator. "abc" already fills 4 bytes, so
        // nothing is added; with 6, "ab" gains the slash and "cd" and loses "ef".
        uint32_t size;
        const char* out;
    } joins[] = {{"a/", "/b", 16, "a/b"},
                 {"a", "b", 16, "a/b"},
                 {"", "b", 16, "b"},
                 {"abc", "d", 4, "abc"},
                 {"ab", "cdef", 6, "ab/cd"}};
    for (const auto& c : joins) {
        char dest[64];
        // The fill makes the byte at index size, the first one outside the stated buffer, show
        // whether the join wrote too far.
        memset(dest, 'X', sizeof dest);
        strcpy(dest, c.dest);
        EXPECT_STREQ(YtPathJoin(dest, c.src, c.size), c.out) << c.dest << " + " << c.src;
        EXPECT_EQ(dest[c.size], 'X') << "wrote past size";
    }
    EXPECT_TRUE(YtPathHasDrive("ram://x"));
    EXPECT_FALSE(YtPathHasDrive("ram:/x"));
    char strip[] = "rom://a/b";
    EXPECT_STREQ(YtPathStripDrive(strip), "a/b");
}

class ModeTest : public FileTest {};

// Adding "+" takes r from 9 to 25, w from 20 to 28 and a from 50 to 58, and "rb+" and "r+b" agree.
// Text is the default, b wins over a later t, and U sets the system flag. A repeated U, an unknown
// letter or a missing r, w or a refuses the mode.
TEST_F(ModeTest, ParsesTheSixModesWithTranslationAndSystemFlag) {
    const struct {
        const char* mode;
        zavFileAccess access;
        zavFileTranslation translation;
        zavBool systemOnly;
    } ok[] = {
        {"r", 9, ZAV_FILE_TEXT, 0},      {"rb", 9, ZAV_FILE_BINARY, 0},   {"w", 20, ZAV_FILE_TEXT, 0},
        {"a", 50, ZAV_FILE_TEXT, 0},     {"r+", 25, ZAV_FILE_TEXT, 0},    {"w+", 28, ZAV_FILE_TEXT, 0},
        {"a+t", 58, ZAV_FILE_TEXT, 0},   {"rb+", 25, ZAV_FILE_BINARY, 0}, {"r+b", 25, ZAV_FILE_BINARY, 0},
        {"wbU", 20, ZAV_FILE_BINARY, 1}, {"rbt", 9, ZAV_FILE_BINARY, 0},  {"W", 20, ZAV_FILE_TEXT, 0},
        {"rMb", 9, ZAV_FILE_BINARY, 0},  {"rU", 9, ZAV_FILE_TEXT, 1},
    };
    for (const auto& c : ok) {
        // None of these starting values occurs in the table, so an output the call leaves
        // unwritten fails the comparison.
        zavFileAccess access = -1;
        zavFileTranslation translation = -1;
        zavBool systemOnly = 2;
        ASSERT_EQ(zavFilePathInterpretMode(c.mode, &access, &translation, &systemOnly), 0) << c.mode;
        EXPECT_EQ(access, c.access) << c.mode;
        EXPECT_EQ(translation, c.translation) << c.mode;
        EXPECT_EQ(systemOnly, c.systemOnly) << c.mode;
    }
    for (const char* bad : {"rw", "x", "", "r+bx", "+", "R+", "rbUU"}) {
        zavFileAccess access;
        zavFileTranslation translation;
        zavBool systemOnly;
        EXPECT_EQ(zavFilePathInterpretMode(bad, &access, &translation, &systemOnly), 1) << bad;
        EXPECT_EQ(error(), ZAV_FILE_ERROR_BAD_MODE) << bad;
        EXPECT_EQ(level(), 2);
    }
}

class TranslateTest : public FileTest {};

TEST_F(TranslateTest, PathsNeverLeaveTheirDrive) {
    for (const char* escape :
         {"../x", "rom://../x", "c:/x", "rom://a/../../x", "ram://..", "..", "a/../../b"}) {
        // Preset so that the marker text checked below has to come from the call itself.
        char out[256] = "unchanged";
        EXPECT_EQ(zavFileGetSystemPathManual(out, escape, ZAV_FILE_DRIVE_ROM, sizeof out, ZAV_ID_FILE), 1)
            << escape;
        EXPECT_STREQ(out, " <invalid path>") << escape;
        EXPECT_EQ(error(), ZAV_FILE_ERROR_BAD_PATH) << escape;
        EXPECT_EQ(level(), 1);
    }
    // The marker obeys the buffer size too: five characters and the terminator.
    char tiny[6];
    EXPECT_EQ(zavFileGetSystemPathManual(tiny, "../x", ZAV_FILE_DRIVE_ROM, sizeof tiny, ZAV_ID_FILE), 1);
    EXPECT_STREQ(tiny, " <inv");
}

TEST_F(TranslateTest, JoinsPrefixRootAndRelativePart) {
    char out[256];
    ASSERT_EQ(zavFileGetSystemPathManual(out, "rom://levels/1.dat", 0, sizeof out, ZAV_ID_FILE), 0);
    EXPECT_STREQ(out, "app/native/levels/1.dat");
    ASSERT_EQ(zavFileGetSystemPathManual(out, "ram://.", 1, sizeof out, ZAV_ID_FILE), 0);
    EXPECT_STREQ(out, "data");
    ASSERT_EQ(zavFileGetSystemPathManual(out, "raw:///etc/x", ZAV_FILE_DRIVE_RAW, sizeof out, ZAV_ID_FILE),
              0);
    EXPECT_STREQ(out, "/etc/x");

    // The root goes in front on rom:// and ram:// only.
    ASSERT_EQ(zavFileSetRoot("/games//one/"), 0);
    // A path without a drive takes the drive number passed in. The root was cleaned when it was
    // set, so "/games//one/" appears as "games/one".
    ASSERT_EQ(zavFileGetSystemPathManual(out, "save.bin", 1, sizeof out, ZAV_ID_FILE), 0);
    EXPECT_STREQ(out, "data/games/one/save.bin");
    ASSERT_EQ(zavFileGetSystemPathManual(out, "rst://save.bin", 2, sizeof out, ZAV_ID_FILE), 0);
    EXPECT_STREQ(out, "shared/save.bin");
    ASSERT_EQ(zavFileSetRoot("rom://games/two"), 0) << "the directory of a drive-qualified image";
    ASSERT_EQ(zavFileGetSystemPathManual(out, "rom://a", 0, sizeof out, ZAV_ID_FILE), 0);
    EXPECT_STREQ(out, "app/native/games/two/a");
    ASSERT_EQ(zavFileSetRoot("games/one"), 0);
    EXPECT_EQ(zavFileSetRoot("../elsewhere"), 1);
    // Starts inside the root but normalises to "../elsewhere", so it is refused like the one
    // above.
    EXPECT_EQ(zavFileSetRoot("x/../../elsewhere"), 1);
    ASSERT_EQ(zavFileGetSystemPathManual(out, "save.bin", 1, sizeof out, ZAV_ID_FILE), 0);
    EXPECT_STREQ(out, "data/games/one/save.bin") << "a refused root leaves the old one";
    // Clears the root so that the translations below run without one.
    zavFileSetRoot("");

    // Drives that are not system drives, or not registered, have no translation.
    EXPECT_EQ(zavFileGetSystemPathManual(out, "x", ZAV_FILE_DRIVE_TMP, sizeof out, ZAV_ID_FILE), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_BAD_DRIVE);
    EXPECT_EQ(zavFileGetSystemPathManual(out, "x", ZAV_FILE_DRIVE_MEMORY, sizeof out, ZAV_ID_FILE), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_BAD_DRIVE);
    EXPECT_EQ(zavFileGetSystemPathManual(out, "", 1, sizeof out, ZAV_ID_FILE), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
    EXPECT_EQ(level(), 2);

    // A result that does not fit is refused rather than cut to another name.
    char small[12];
    // The full result "app/native/levels/1.dat" needs 24 bytes and the buffer has 12.
    EXPECT_EQ(zavFileGetSystemPathManual(small, "rom://levels/1.dat", 0, sizeof small, ZAV_ID_FILE), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_BAD_PATH);
}

TEST_F(TranslateTest, CorrectsLetterCaseAgainstExistingEntries) {
    put("app/native/data/file.txt", "x");
    char out[256];
    EXPECT_EQ(zavFileReadDriveIndex("ROM://Data/File.TXT"), 0);
    ASSERT_EQ(zavFileGetSystemPathManual(out, "ROM://Data/File.TXT", 0, sizeof out, ZAV_ID_FILE), 0);
    EXPECT_STREQ(out, "app/native/data/file.txt");

    // A name that exists as given is kept even when another entry matches
    // ignoring case.
    put("app/native/data/FILE.txt", "y");
    char exact[256] = "app/native/data/FILE.txt";
    // The result is 1 for a name that exists and 0, further down, for one whose last part does
    // not.
    EXPECT_EQ(zavFileGetNameIgnoreCase(exact), 1);
    EXPECT_STREQ(exact, "app/native/data/FILE.txt");

    put("app/native/data/sub/deep.bin", "z");
    ASSERT_EQ(zavFileGetSystemPathManual(out, "rom://DATA/Sub/DEEP.bin", 0, sizeof out, ZAV_ID_FILE), 0);
    EXPECT_STREQ(out, "app/native/data/sub/deep.bin");
    char newFile[256] = "app/native/DATA/SUB/New.bin";
    EXPECT_EQ(zavFileGetNameIgnoreCase(newFile), 0);
    EXPECT_STREQ(newFile, "app/native/data/sub/New.bin") << "directories corrected, the new name kept";

    char missing[256] = "app/native/Nothing/Here.txt";
    EXPECT_EQ(zavFileGetNameIgnoreCase(missing), 0);
    EXPECT_STREQ(missing, "app/native/Nothing/Here.txt");
    char empty[4] = "";
    EXPECT_EQ(zavFileGetNameIgnoreCase(empty), 0);
}

TEST_F(TranslateTest, LookupFormLimitsPathLengths) {
    const std::string p127(127, 'a'), p128(128, 'a');
    std::string raw255 = "raw://" + std::string(249, 'b');
    std::string raw256 = raw255 + "b";
    // 127 characters pass the limit (and then simply do not exist).
    EXPECT_EQ(zavFileGetFS(p127.c_str(), 0, ZAV_ID_FILE), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_MISSING);
    EXPECT_EQ(zavFileGetFS(p128.c_str(), 0, ZAV_ID_FILE), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_BAD_PATH);
    EXPECT_EQ(level(), 1);
    EXPECT_EQ(zavFileOpen(p128.c_str(), "r"), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_BAD_PATH);

    // The file is created under the bare 249-character name, which is what the raw path opens.
    put(std::string(249, 'b'), "raw");
    zavFile* f = zavFileOpen(raw255.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    zavFileClose(f);
    EXPECT_EQ(zavFileOpen(raw256.c_str(), "rb"), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_BAD_PATH);
    EXPECT_EQ(zavFileGetFS(nullptr, 0, ZAV_ID_SOUND), nullptr);
    EXPECT_EQ(zavErrorGet(ZAV_ID_SOUND), ZAV_FILE_ERROR_ARGUMENT) << "errors go to the calling module";
}

}  // namespace
