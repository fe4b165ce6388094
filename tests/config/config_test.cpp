// The configuration store and the ICF reader.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/zavConfig.h"
#include "config/zavConfig_internal.h"
#include "config/zavConfig_platform.h"
#include "core/zavError.h"
#include "device/zavDevice.h"
#include "device/zavDeviceThreadState.h"
#include "file/zavFile.h"
#include "memory/zavMemory.h"

namespace {

// Both callbacks get the StringSource through the void pointer and share pos: getChar moves it on,
// atEnd only compares it with the length.
struct StringSource {
    std::string text;
    size_t pos = 0;
    static int32_t getChar(void* c) {
        StringSource* s = (StringSource*)c;
        // The cast to uint8_t keeps a byte such as 0xFF at 255, so it cannot be taken for the -1
        // that marks the end of the text.
        return s->pos < s->text.size() ? (uint8_t)s->text[s->pos++] : -1;
    }
    static zavBool atEnd(void* c) {
        StringSource* s = (StringSource*)c;
        return s->pos >= s->text.size();
    }
};

// The version packs major and minor as (major << 16) | minor, so this device is at 2.1. The
// expectations in ConditionLines depend on these values: "QNX >= 2.1" holds, "QNX > 2.1" does not,
// and the id 1 lies in "0 - 5" but not in "2-5".
const zavConfigDevice kTablet = {"QNX", "QNX", 1, (2 << 16) | 1, "PlayBook"};

class Config : public ::testing::Test {
   protected:
    // Registered by address in SetUp, so it has to stay alive until TearDown replaces it with
    // null. As a fixture member it does.
    zavDeviceThreadState record{};
    // The order matters: the thread record comes first, then memory, then the store, and the
    // module bit last. The bit is what lets the getters answer; with it clear they fail even when
    // the store holds the value.
    void SetUp() override {
        record.errorEnable = 1;
        zavDeviceSetTLS(&record);
        ASSERT_EQ(zavMemoryBootstrap(), 0);
        zavConfigInit();
        zavDeviceSetModuleBits_internal(ZAV_MODULE_CONFIG, 1);
    }
    // The store is checked first, while it still exists. The screen override goes back to 0, 0 so
    // that the next test starts from the default screen size, and the rest is taken down before
    // the thread record is detached.
    void TearDown() override {
        EXPECT_TRUE(zavConfigCheckStore_internal());
        zavConfigSetScreenSizeOverride_platform(0, 0);
        zavDeviceSetModuleBits_internal(ZAV_MODULE_CONFIG, 0);
        zavConfigTerminate();
        zavMemoryFinalise();
        zavDeviceSetTLS(nullptr);
    }
    // Empties the store between table cases without restarting memory or touching the module bit.
    // Anything kept from g_zavConfigGlobals should be fetched again afterwards, as the many-keys
    // test does.
    void Reset() {
        zavConfigTerminate();
        zavConfigInit();
    }
    // Runs one complete source through the reader and checks the store straight after it, so a
    // broken store is reported at the read that broke it. The result is returned, not asserted,
    // and many callers look only at the stored values.
    zavResult Read(const std::string& text, const zavConfigDevice& device = kTablet) {
        StringSource s;
        s.text = text;
        zavConfigSource src = {StringSource::getChar, StringSource::atEnd, &s};
        zavResult r = zavConfigReadSource_internal(&src, &device, "test");
        EXPECT_TRUE(zavConfigCheckStore_internal());
        return r;
    }
    // The value of [group] key, or "<absent>".
    std::string Get(const char* group, const char* key) {
        // Room for the 255 characters a lookup returns at most, plus the terminator.
        char out[256];
        // A failure must carry the missing-key error, so a test that expects an absent key also
        // fails if the lookup went wrong for another reason.
        if (zavConfigGetString(group, key, out) != 0) {
            EXPECT_EQ(zavConfigGetError(), ZAV_CONFIG_ERROR_MISSING);
            return "<absent>";
        }
        return out;
    }
};

// Must be the same text as Get returns for a missing key. The comparisons are between a
// std::string and this pointer, so they go by content.
const char* const kAbsent = "<absent>";

TEST_F(Config, KeysMatchWithoutCaseAndByHash) {
    ASSERT_EQ(Read("[zav]\nMemSize=5\n[S]\nABC=one\n"), 0);
    EXPECT_EQ(Get("ZAV", "memsize"), "5");
    EXPECT_EQ(Get("Zav", "MEMSIZE"), "5");
    // Group and key are hashed as one run with no separator: both pairs come down to "sabc". Two
    // such names are one entry to the store.
    EXPECT_EQ(Get("SA", "BC"), "one");  // same hash as [S] ABC
    EXPECT_EQ(zavConfigHash("S", "ABC"), zavConfigHash("SA", "BC"));
    // With nothing to hash the start value 5381 comes back. A single byte gives 5381 * 33 plus the
    // byte as a signed number, so 0xE9, which is -23, gives 177573 - 23 = 177550.
    EXPECT_EQ(zavConfigHash("", ""), 5381u);
    // Bytes above 127 are hashed as signed values.
    EXPECT_EQ(zavConfigHash("", "\xE9"), 5381u * 33u + (uint32_t)(int32_t)(int8_t)0xE9);
    char out[256];
    ASSERT_EQ(zavConfigGetStringHash((int32_t)zavConfigHash("zav", "memsize"), out), 0);
    EXPECT_STREQ(out, "5");
    int v = 0;
    ASSERT_EQ(zavConfigGetIntHash((int32_t)zavConfigHash("ZAV", "MemSize"), &v), 0);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(zavConfigGetStringHash(1234, out), 1);
    EXPECT_EQ(zavConfigGetError(), ZAV_CONFIG_ERROR_MISSING);
}

// Words are matched by how they begin, so "online" counts as on and "offset" as off. Numbers take
// the leading digits and ignore what follows, with 0x for hexadecimal and a leading 0 for octal:
// "010" is 8.
TEST_F(Config, ValuesConvertToNumbers) {
    struct Case {
        const char* text;
        bool converts;
        int value;
    } cases[] = {
        {"online", true, 1}, {"one", true, 1},     {"ON", true, 1},     {"True", true, 1},  {"offset", true, 0},
        {"false", true, 0},  {"12abc", true, 12},  {"0x10", true, 16},  {"010", true, 8},   {"  -7", true, -7},
        {"+3", true, 3},     {"abc", false, 0},    {"", false, 0},      {"-", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        zavConfigSetString("zav", "n", c.text, 1);
        // No case converts to -99, so finding it afterwards proves that a failed conversion did
        // not write to v.
        int v = -99;
        zavResult r = zavConfigGetIntZAV("n", &v);
        EXPECT_EQ(r, c.converts ? 0 : 1);
        if (c.converts) {
            EXPECT_EQ(v, c.value);
            EXPECT_EQ(zavConfigGet("n", 42), c.value);
        } else {
            EXPECT_EQ(v, -99);  // left unchanged
            EXPECT_EQ(zavConfigGetError(), ZAV_CONFIG_ERROR_NOT_A_NUMBER);
            EXPECT_EQ(zavConfigGet("n", 42), 42);
        }
    }
    zavConfigSetString("zav", "big", "256", 1);
    // 256 has its low eight bits clear. The 0 shows that the number is narrowed and not tested
    // against zero, which would have given 1.
    EXPECT_EQ(zavConfigGetBool("big", 1), 0);
    // The default is handed back as given: 7 is not turned into 1.
    EXPECT_EQ(zavConfigGetBool("absent", 7), 7);
    EXPECT_EQ(zavConfigGetError(), ZAV_CONFIG_ERROR_MISSING);
}

TEST_F(Config, AssignmentForms) {
    struct Case {
        const char* line;
        const char* expected;
    } cases[] = {
        {"key = \"abc  \"  # note", "abc"},
        {"key = abc # note", "abc"},
        {"key=abc// note", "abc"},
        {"path = a//b", "a"},
        {"path = \"a//b\"", "a//b"},
        {"key = \"\"", "\"\""},
        {"key = \"unclosed value", "unclosed value"},
        {"key = \"quoted\" trailing # ignored", "quoted"},
        {"key\t=\tspaced out  ", "spaced out"},
        {"  key   =    x", "x"},
        {"key = tab\\there\\nnext", "tab\there\nnext"},
        {"key = back\\slash\\", "back\\slash\\"},
        {"key = a=b", "a=b"},
        {"key = \"#quoted\" # c", "#quoted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Reset();
        Read(std::string("[G]\n") + c.line + "\n");
        // The table holds only two key names, so the first character of the line tells which one
        // to look up. Lines that start with blanks fall to "key", which is right for them.
        EXPECT_EQ(Get("G", c.line[0] == 'p' ? "path" : "key"), c.expected);
    }
}

// A value or key of 128 characters is refused outright, not cut to 127, and an assignment without
// a value does not clear the key.
TEST_F(Config, RejectedAssignmentsLeaveTheEarlierValue) {
    const std::string k127(127, 'k'), k128(128, 'k'), v127(127, 'v'), v128(128, 'v');
    struct Case {
        std::string line;
        std::string key;
    } cases[] = {
        {"key =", "key"},
        {"key =    ", "key"},
        {"key = # only a comment", "key"},
        {"key abc", "key"},
        {"= value", "key"},
        {"key = " + v128, "key"},
        {"key = \"" + v128 + "\"", "key"},
        {k128 + " = value", k128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Reset();
        // Setting the value first separates a refused line from one that stored something empty or
        // shortened. It goes in directly, because a file could not define the 128-character key.
        zavConfigSetString("G", c.key.c_str(), "before", 1);
        Read("[G]\n" + c.line + "\n");
        EXPECT_EQ(Get("G", c.key.c_str()), "before");
    }
    // Comment markers cut the whole line, the key included, unless the value is quoted.
    Reset();
    // "a#b = 1" is cut to "a", which has no equals sign left, so nothing is stored under either
    // name. The quoted form is recognised before the cut, so "e#f" survives as a key.
    Read("[G]\na#b = 1\nc//d = 2\ne#f = \"3\"\n");
    EXPECT_EQ(Get("G", "a#b"), kAbsent);
    EXPECT_EQ(Get("G", "a"), kAbsent);
    EXPECT_EQ(Get("G", "c//d"), kAbsent);
    EXPECT_EQ(Get("G", "e#f"), "3");
    // The limits themselves are accepted.
    Reset();
    Read("[G]\n" + k127 + " = " + v127 + "\nq = \"" + v127 + "\"\n");
    EXPECT_EQ(Get("G", k127.c_str()), v127);
    EXPECT_EQ(Get("G", "q"), v127);
}

TEST_F(Config, LongPhysicalLinesAreReadIn1023CharacterPieces) {
    std::string first = "#" + std::string(1022, 'x');  // 1023 characters: a comment
    // The first 1023 characters fill one piece, so the remaining 477 are parsed as a line of their
    // own that starts with "split=yes". If the 1500 characters were taken as one line, the leading
    // # would hide them all and "split" would be absent.
    std::string second = "split=yes #";
    second += std::string(477 - second.size(), 'z');
    ASSERT_EQ((first + second).size(), 1500u);
    Read("[G]\n" + first + second + "\r\nafter=1\r\n");
    EXPECT_EQ(Get("G", "split"), "yes");
    EXPECT_EQ(Get("G", "after"), "1");  // carriage returns dropped
}

TEST_F(Config, ExpressionsUseValuesAlreadyInTheStore) {
    // Read as a separate source, so these values are in the store before the expressions need
    // them.
    Read("[ZAV]\nMemSize = 1000\nText = abc\n");
    // Each expression is worked out when its line is read. "early" refers to a key set one line
    // later and so stores nothing, even though that key exists by the end.
    Read(
        "[Calc]\n"
        "x = [ZAV] MemSize * 2 + 1024\n"
        "y = [ZAV] MemSize + 5\n"
        "z = 10 + [zav] memsize *3\n"
        "m = [ZAV] MemSize*2\n"
        "n = -1 + [ZAV] MemSize\n"
        "h = [ZAV] MemSize + 0x10 # comment\n"
        "missing = [ZAV] Nothing * 2\n"
        "text = [ZAV] Text * 2\n"
        "junk = [ZAV] MemSize * 2 junk\n"
        "plain = [ZAV] MemSize\n"
        "early = [Calc] later + 1\n"
        "later = 5\n");
    // Multiplication binds before addition: 1000 * 2 + 1024 is 3024, and z is 10 + 1000 * 3 =
    // 3010, not 1010 * 3.
    EXPECT_EQ(Get("Calc", "x"), "3024");
    EXPECT_EQ(Get("Calc", "y"), "1005");
    EXPECT_EQ(Get("Calc", "z"), "3010");
    EXPECT_EQ(Get("Calc", "m"), "2000");
    EXPECT_EQ(Get("Calc", "n"), "999");
    EXPECT_EQ(Get("Calc", "h"), "1016");
    EXPECT_EQ(Get("Calc", "missing"), kAbsent);
    EXPECT_EQ(Get("Calc", "text"), kAbsent);
    // Text after a complete expression rejects the line; it is not kept as a plain string. Only a
    // reference without an operator, as in "plain", is stored as written.
    EXPECT_EQ(Get("Calc", "junk"), kAbsent);
    EXPECT_EQ(Get("Calc", "plain"), "[ZAV] MemSize");
    EXPECT_EQ(Get("Calc", "early"), kAbsent);
}

TEST_F(Config, ExpressionNamesHoldUpTo129Characters) {
    const std::string n129(129, 'n'), n130(130, 'n');
    // Set directly because a file cannot define keys this long: its limit is 127 characters.
    zavConfigSetString("ZAV", n129.c_str(), "5", 1);
    zavConfigSetString("ZAV", n130.c_str(), "5", 1);
    Read("[Calc]\n"
         "a = [ZAV] " + n129 + " + 1\n"
         "b = [ZAV] " + n129 + " * 2\n"
         "c = 1 + [ZAV] " + n129 + "\n"
         "d = [ZAV] " + n130 + " + 1\n"
         "e = [ZAV] " + n130 + " * 2\n"
         "f = 1 + [ZAV] " + n130 + "\n");
    // The text of a is 6 + 129 + 4 = 139 characters, more than a plain value may have. That it
    // works shows that the 127 limit does not apply to an expression that can be evaluated.
    EXPECT_EQ(Get("Calc", "a"), "6");
    EXPECT_EQ(Get("Calc", "b"), "10");
    EXPECT_EQ(Get("Calc", "c"), "6");
    // Too long for an expression, and too long for a plain value.
    EXPECT_EQ(Get("Calc", "d"), kAbsent);
    EXPECT_EQ(Get("Calc", "e"), kAbsent);
    EXPECT_EQ(Get("Calc", "f"), kAbsent);
}

TEST_F(Config, GroupLinesSelectWhereAssignmentsGo) {
    const std::string g127(127, 'g'), g128(128, 'g');
    // Each group line is followed by one assignment, so the key that turns up shows which group
    // was in force. Adjacent string literals are joined, which makes this one source.
    Read(
        "before = 1\n"
        "[" + g127 + "]\nlong = ok\n"
        "[" + g128 + "]\nignored = 1\n"
        "[A] trailing text\na = 1\n"
        "[]\nempty = 1\n"
        "[ B ]\nb = 2\n"
        "[C\nc = 3\n"
        "   # comment\n   // comment\n\n"
        "[D]\t\n  d = 4\n");
    // Without a usable group an assignment is dropped, not filed under an empty name. The same
    // holds after "[]", which also ends group A.
    EXPECT_EQ(Get("", "before"), kAbsent);
    EXPECT_EQ(Get(g127.c_str(), "long"), "ok");
    EXPECT_EQ(Get(g128.c_str(), "ignored"), kAbsent);
    EXPECT_EQ(Get("A", "a"), "1");
    EXPECT_EQ(Get("", "empty"), kAbsent);
    EXPECT_EQ(Get("A", "empty"), kAbsent);
    // Blanks inside the brackets belong to the name, while text after the closing bracket is
    // ignored. A missing closing bracket still selects the group, as C shows.
    EXPECT_EQ(Get(" B ", "b"), "2");
    EXPECT_EQ(Get("C", "c"), "3");
    EXPECT_EQ(Get("D", "d"), "4");
}

TEST_F(Config, ConditionLines) {
    // Operands are cut to 129 characters, quoted or not: "Long" holds 129.
    const std::string x128(128, 'x'), x129(129, 'x'), x130(130, 'x'), x200(200, 'x');
    // These strings are named variables because the table keeps only their c_str() pointers. The
    // 128-character operand differs from the stored 129, while those of 130 and 200 are cut to 129
    // and match, which is why the != case with 200 does not apply.
    const std::string long128 = "{[ZAV] Long == " + x128 + "}", long129 = "{[ZAV] Long == " + x129 + "}",
                      long130 = "{[ZAV] Long == " + x130 + "}", quoted130 = "{[ZAV] Long == \"" + x130 + "\"}",
                      quoted200 = "{[ZAV] Long == \"" + x200 + "\"}", long200 = "{[ZAV] Long != " + x200 + "}";
    // A condition that cannot be decided does not apply: an unknown keyword or operator, an ID
    // line without a list, a missing comma, and a key that is absent, even when compared with !=.
    // An empty condition applies. In an ID list, one matching number, range or quoted name is
    // enough.
    struct Case {
        const char* condition;
        bool applies;
    } cases[] = {
        {long128.c_str(), false},
        {long129.c_str(), true},
        {long130.c_str(), true},
        {quoted130.c_str(), true},
        {quoted200.c_str(), true},
        {long200.c_str(), false},
        {"{OS=ANY}", true},
        {"{os = qnx}", true},
        {"{OS = QNX >= 1.0}", true},
        {"{OS = QNX >= 2.1}", true},
        {"{OS = QNX > 2.1}", false},
        {"{OS = QNX == 2.1}", true},
        {"{OS = QNX <= 2.0}", false},
        {"{OS = QNX < 2.2}", true},
        {"{OS = QNX >= 3.0}", false},
        {"{OS = QNX }", false},
        {"{OS = LINUX}", false},
        {"{OS = LINUX >= 1.0}", false},
        {"{}", true},
        {"{ }", true},
        {"{CLASS=ANY}", true},
        {"{CLASS = qnx}", true},
        {"{CLASS = PHONE}", false},
        {"{ID = ANY}", true},
        {"{ID = QNX 0 - 5}", true},
        {"{ID = QNX 2-5}", false},
        {"{ID = qnx 3, 1}", true},
        {"{ID = QNX 3, 4}", false},
        {"{ID = QNX \"playbook\"}", true},
        {"{ID = QNX \"other\", 7, \"PLAYBOOK\"}", true},
        {"{ID = QNX \"other\" 1}", false},
        {"{ID = LINUX 1}", false},
        {"{ID = QNX}", false},
        {"{SCREENSIZE=SVGA}", true},
        {"{DispAreaQ=SVGA}", true},
        {"{SCREENSIZE=VGA}", false},
        {"{SCREENSIZE=ANY}", true},
        {"{[ZAV] Mode == fast}", true},
        {"{[ZAV] Mode == \"FAST\"}", true},
        {"{[ZAV] Mode != slow}", true},
        {"{[ZAV] Mode != fast}", false},
        {"{[ZAV] Level >= 3}", true},
        {"{[ZAV] Level<=5}", false},  // the key takes "Level<", the operator is "="
        {"{[ZAV] Level <= 5}", true},
        {"{[ZAV] Level < 3}", false},
        {"{[ZAV] Level > abc}", false},
        {"{[ZAV] Mode > 3}", false},
        {"{[ZAV] Missing == x}", false},
        {"{[ZAV] Missing != x}", false},
        {"{[ZAV] Mode <> x}", false},
        // Empty quotes are compared as the two quote characters.
        {"{[ZAV] Mode != \"\"}", true},
        {"{[ZAV] Mode == \"\"}", false},
        {"{[ZAV] Quotes == \"\"}", true},
        {"{[ZAV] Missing != \"\"}", false},
        {"{WHAT = x}", false},
        {"{nonsense}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        // Otherwise a "hit" stored under an earlier condition would still be there and hide one
        // that wrongly fails to apply.
        Reset();
        // Values read from a file hold at most 127 characters; a set one may be longer.
        zavConfigSetString("ZAV", "Long", x129.c_str(), 1);
        // The condition comes after the values it compares, since it is decided against the store
        // as it stands at that line. "{}" then lifts it, so "after" must be stored whether or not
        // the condition applied.
        Read(std::string("[ZAV]\nMode=FAST\nLevel=5\nQuotes=\"\"\n") + c.condition +
             "\nhit = 1\n[Other]\nhit = 2\n{}\nafter = 3\n");
        EXPECT_EQ(Get("ZAV", "hit"), c.applies ? "1" : kAbsent);
        // The condition stays in force across group lines, until the next one.
        EXPECT_EQ(Get("Other", "hit"), c.applies ? "2" : kAbsent);
        EXPECT_EQ(Get("Other", "after"), "3");
    }
}

TEST_F(Config, ScreenConditionsFollowTheScreenArea) {
    struct Case {
        int w, h;
        // Null marks a screen that should no longer match the largest class in this table.
        const char* cls;
    } cases[] = {{176, 220, "QCIF"}, {320, 240, "QVGA"}, {352, 416, "CIF"},   {640, 480, "VGA"},
                 {1024, 768, "SVGA"}, {1280, 1024, "XGA"}, {2048, 1536, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        // Set before the read, because the screen area is worked out when a source starts. Reset
        // does not undo the override.
        zavConfigSetScreenSizeOverride_platform(c.w, c.h);
        Reset();
        // For the null case the source asks for XGA and expects no hit, so 2048 x 1536 has to fall
        // outside that class.
        Read(std::string("[G]\n{SCREENSIZE=") + (c.cls ? c.cls : "XGA") + "}\nhit=1\n");
        EXPECT_EQ(Get("G", "hit"), c.cls ? "1" : kAbsent);
    }
}

TEST_F(Config, ScreenKeysAreRecomputedBeforeEverySource) {
    Read("[ZAV]\nSCREENSIZE = 5\nDispArea = 6\n");
    EXPECT_EQ(Get("zav", "SCREENSIZE"), "5");  // this source's own value...
    zavConfigSetScreenSizeOverride_platform(601, 301);
    // An empty source is enough: the recomputing belongs to the start of the read, not to any line
    // in it.
    Read("");  // ...is replaced when the next source starts
    EXPECT_EQ(Get("zav", "SCREENSIZE"), "204800");  // 640 x 320
    EXPECT_EQ(Get("zav", "DispAreaQ"), "204800");
    // 601 x 301 without rounding. DispArea follows this unrounded figure and DispAreaQ the rounded
    // one.
    EXPECT_EQ(Get("zav", "SCREENSIZE_NQ"), "180901");
    EXPECT_EQ(Get("zav", "DispArea"), "180901");
    zavConfigSetScreenSizeOverride_platform(0, 0);
    EXPECT_EQ(zavConfigReadFile(nullptr, "QNX", "QNX", 1, "none"), 1);
    EXPECT_EQ(zavConfigGetError(), 1);
    // SCREENSIZE and DispArea agree here, so rounding leaves the area of the default screen as it
    // is.
    EXPECT_EQ(Get("zav", "SCREENSIZE"), "614400");  // set even for a null file
    EXPECT_EQ(Get("zav", "DispArea"), "614400");
    // A side of 600 is kept, 601 goes up to the next step, 640, and 5000 passes through unchanged.
    EXPECT_EQ(zavConfigQuantise_internal(600), 600);
    EXPECT_EQ(zavConfigQuantise_internal(601), 640);
    EXPECT_EQ(zavConfigQuantise_internal(5000), 5000);
}

TEST_F(Config, LaterSourcesOverrideEarlierOnes) {
    Read("[G]\na = first\nb = first\nc = first\n");
    // The OS condition is false for this device, so b keeps the value of the first source. It is
    // also still in force when this source ends.
    Read("[G]\na = second\n{OS = LINUX}\nb = second\n");
    EXPECT_EQ(Get("G", "a"), "second");
    EXPECT_EQ(Get("G", "b"), "first");
    // A new source starts with no group and the condition set.
    Read("c = third\n[G]\nd = third\n");
    // Here "c" stood before any group line and was dropped. "d" was stored, so the false condition
    // at the end of the second source did not carry over.
    EXPECT_EQ(Get("G", "c"), "first");
    EXPECT_EQ(Get("G", "d"), "third");
}

TEST_F(Config, GettersCheckArgumentsAndFallBackAcrossGroups) {
    zavConfigSetString("zav", "s", "zav-value", 1);
    zavConfigSetString("core", "s", "core-value", 1);
    zavConfigSetString("core", "only", "core-only", 1);
    zavConfigSetString("zav", "n", "nan", 1);
    zavConfigSetString("core", "n", "12", 1);
    // The last argument 0 means set only if absent. The first call stores the value because the
    // key is new, and the second finds it and leaves it alone.
    zavConfigSetString("zav", "keep", "old", 0);
    zavConfigSetString("zav", "keep", "new", 0);  // no overwrite
    char out[256];
    int v = 0;
    EXPECT_EQ(Get("zav", "keep"), "old");

    ASSERT_EQ(zavConfigGetString2("zav", "core", "s", out), 0);
    EXPECT_STREQ(out, "zav-value");
    ASSERT_EQ(zavConfigGetString2("zav", "core", "only", out), 0);
    EXPECT_STREQ(out, "core-only");
    // The second group may be null: the call then searches only the first group and reports a
    // missing key, not a bad argument.
    EXPECT_EQ(zavConfigGetString2("zav", nullptr, "only", out), 1);
    EXPECT_EQ(zavConfigGetError(), ZAV_CONFIG_ERROR_MISSING);
    // The value in [zav] exists but does not convert, and the search moves on to [core] in that
    // case too, not only when the key is absent.
    ASSERT_EQ(zavConfigGetInt2("zav", "core", "n", &v), 0);
    EXPECT_EQ(v, 12);
    // A successful call does not clear an error recorded on the way, so the return value, not this
    // error, tells whether it worked.
    EXPECT_EQ(zavConfigGetError(), ZAV_CONFIG_ERROR_NOT_A_NUMBER);  // from [zav] on the way
    EXPECT_EQ(zavConfigGetInt2("zav", "core", "s", &v), 1);
    EXPECT_EQ(zavConfigGetError(), ZAV_CONFIG_ERROR_NOT_A_NUMBER);
    EXPECT_EQ(zavConfigGetInt2("zav", "core", "none", &v), 1);
    EXPECT_EQ(zavConfigGetError(), ZAV_CONFIG_ERROR_MISSING);

    EXPECT_EQ(zavConfigGetString(nullptr, "s", out), 1);
    EXPECT_EQ(zavConfigGetError(), 1);
    EXPECT_EQ(zavConfigGetString("zav", nullptr, out), 1);
    EXPECT_EQ(zavConfigGetError(), 1);
    EXPECT_EQ(zavConfigGetString("zav", "s", nullptr), 1);
    EXPECT_EQ(zavConfigGetError(), 1);
    EXPECT_EQ(zavConfigGetInt("zav", "n", nullptr), 1);
    EXPECT_EQ(zavConfigGetError(), 1);
    EXPECT_EQ(zavConfigGetIntHash(0, nullptr), 1);
    EXPECT_EQ(zavConfigGetError(), 1);
    EXPECT_EQ(zavConfigGetStringHash(0, nullptr), 1);
    EXPECT_EQ(zavConfigGetError(), 1);
    EXPECT_EQ(zavConfigGetString2(nullptr, "core", "s", out), 1);
    EXPECT_EQ(zavConfigGetError(), 1);

    // Without the module: failure, nothing recorded.
    zavDeviceSetModuleBits_internal(ZAV_MODULE_CONFIG, 0);
    // The value is still in the store; only the module bit has changed. The 0 at the end shows
    // that none of these three calls left an error behind.
    EXPECT_EQ(zavConfigGetString("zav", "s", out), 1);
    EXPECT_EQ(zavConfigGetIntHash((int32_t)zavConfigHash("core", "n"), &v), 1);
    EXPECT_EQ(zavConfigGet("s", 9), 9);
    EXPECT_EQ(zavConfigGetError(), 0);
}

TEST_F(Config, LookupsReturnAtMost255CharactersOfLongValues) {
    const std::string longValue(400, 'L');
    zavConfigSetString("zav", "long", longValue.c_str(), 1);
    char out[300];
    // With the array full of X, a terminator at out[255] can only have been written by the lookup.
    memset(out, 'X', sizeof(out));
    ASSERT_EQ(zavConfigGetStringZAV("long", out), 0);
    EXPECT_EQ(std::string(out), longValue.substr(0, 255));
    // The stored text has 301 characters and is cut to 255 before it is converted. The 7 comes
    // first, so the cut does not affect the number.
    zavConfigSetString("zav", "num", ("7" + std::string(300, ' ')).c_str(), 1);
    EXPECT_EQ(zavConfigGet("num", 0), 7);
}

TEST_F(Config, EqualValuesSharePoolStorageAndArraysGrowByTheRule) {
    zavConfigGlobals* g = g_zavConfigGlobals;
    int32_t expectCap = 0;
    for (int i = 0; i < 40; i++) {
        std::string key = "k" + std::to_string(i);
        zavConfigSetString("g", key.c_str(), i % 2 ? "odd" : "even", 1);
        // The capacity grows only when the new entry does not fit, to the count needed plus 2, or
        // plus an eighth once it is above 15. From zero it runs 3, 6, 9, 12, 15, 18, and then 19 +
        // 18 / 8 = 21.
        if (expectCap < i + 1) expectCap = i + 1 + (expectCap > 15 ? expectCap / 8 : 2);
        EXPECT_EQ(g->entryCapacity, expectCap) << i;
    }
    EXPECT_EQ(g->entryCount, 40);
    // Forty entries share two strings, so the pool holds 5 + 4 = 9 bytes, terminators included.
    EXPECT_EQ(g->poolLength, (int32_t)(sizeof("even") + sizeof("odd")));
    EXPECT_EQ(g->poolCapacity, 11);  // "even": 5 + 2, then "odd": 9 + 2
    // Replaced values stay in the pool.
    zavConfigSetString("g", "k0", "changed", 1);
    EXPECT_EQ(Get("g", "k0"), "changed");
    // 9 + 8 = 17 bytes. "even" cannot be removed when k0 changes, because other keys such as k2
    // still use it.
    EXPECT_EQ(g->poolLength, (int32_t)(sizeof("even") + sizeof("odd") + sizeof("changed")));
    EXPECT_EQ(Get("g", "k2"), "even");
}

// Many keys (more than the indexes' first size), values shared and replaced: the store answers as a
// table scanned from the start would, whether its indexes are in use or were
// dropped (as when they cannot grow) part-way through.
TEST_F(Config, ManyKeysKeepOrderPoolingAndReplacementWithOrWithoutIndexes) {
    // -1 never equals i, so the indexes stay in use; 0 drops them before the first key, and 700
    // while new keys are still being added.
    for (int dropAfter : {-1, 0, 700}) {
        Reset();
        zavConfigGlobals* g = g_zavConfigGlobals;
        // A replaced key keeps its place, so a hash is added only the first time it is seen.
        std::vector<uint32_t> order;       // entry hashes in the order first set
        // Keyed by hash, as the store is, so two names with the same hash would count as one entry
        // on both sides.
        std::map<uint32_t, std::string> model;
        std::set<std::string> distinct;
        for (int i = 0; i < 1200; i++) {
            if (i == dropAfter) g->indexDropped = 1;
            std::string key = "k" + std::to_string(i % 1000);  // the last 200 replace earlier keys
            // 7 and 400 share no factor, so all 400 values occur and each is used by several keys.
            // Replacement changes values too: k0 is first v0, then at i = 1000 it becomes v200.
            std::string value = "v" + std::to_string((i * 7) % 400);
            uint32_t hash = zavConfigHash("Many", key.c_str());
            if (!model.count(hash)) order.push_back(hash);
            model[hash] = value;
            distinct.insert(value);
            zavConfigSetString("Many", key.c_str(), value.c_str(), 1);
        }
        // k1 was last set at i = 1001, to v207. "kept" is left out of the model and of distinct,
        // so the pool check below also shows that a refused value is not pooled.
        zavConfigSetString("Many", "k1", "kept", 0);  // no overwrite: k1 keeps its value
        ASSERT_EQ(g->entryCount, (int32_t)order.size()) << dropAfter;
        for (size_t i = 0; i < order.size(); i++) ASSERT_EQ(g->entries[i].hash, order[i]) << dropAfter << " " << i;
        size_t poolBytes = 0;
        for (const std::string& v : distinct) poolBytes += v.size() + 1;
        EXPECT_EQ(g->poolLength, (int32_t)poolBytes) << dropAfter << ": every value pooled once";
        for (const auto& kv : model) {
            const char* v = zavConfigLookup_internal(kv.first);
            ASSERT_NE(v, nullptr);
            EXPECT_EQ(std::string(v), kv.second) << dropAfter;
        }
        EXPECT_EQ(zavConfigLookup_internal(zavConfigHash("Many", "k1000")), nullptr);
        EXPECT_TRUE(zavConfigCheckStore_internal()) << dropAfter;
    }
}

TEST_F(Config, ReadsASourceThroughAnOpenFile) {
    // The file module has to be enabled and started before the open, and it is shut down only
    // after the file is closed.
    zavDeviceSetModuleBits_internal(ZAV_MODULE_FILE, 1);
    zavFileInit();
    char text[] =
        "[ZAV]\r\n"
        "{ID = QNX \"PlayBook\"}\r\n"
        "identity = yes\r\n"
        "{CLASS = tablet}\r\n"
        "wrongClass = yes\r\n"
        "{}\r\n"
        "last = no newline";
    // The terminator is left out, so the data ends right after the last value, with no newline to
    // close the line.
    zavFile* f = zavFileOpenFromMemory(text, sizeof(text) - 1);
    ASSERT_NE(f, nullptr);
    // The device class is passed as QNX, which is why the tablet section is skipped. No device
    // name is passed, yet the ID line that gives only a quoted name has to apply.
    EXPECT_EQ(zavConfigReadFile(f, "QNX", "QNX", 1, "memory"), 0);
    zavFileClose(f);
    EXPECT_EQ(Get("zav", "identity"), "yes");
    EXPECT_EQ(Get("zav", "wrongClass"), kAbsent);
    EXPECT_EQ(Get("zav", "last"), "no newline");
    zavFileTerminate();
    zavDeviceSetModuleBits_internal(ZAV_MODULE_FILE, 0);
}

}  // namespace
