// String and memory routines: signed-byte comparisons and the other
// differences from the C library that callers rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stdlib/YtStdlib.h"

namespace {

// Pins the results of the string, memory and number-parsing routines, with most weight on the
// cases where they part from the C library. Comparison results are mostly reduced to their sign,
// so the tables state only the order; a few checks pin the exact byte difference. The tokenizer
// keeps its position between calls, so it gets the text once and null after that. The number
// parsers are checked through both the value and the offset at which they stop.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(Strings, ComparisonsUseSignedBytes) {
    struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"a", "\xe9", 1},  // 0xE9 is negative, so it orders first
        {"abc", "abc", 0},
        {"ab", "abc", -1},
        {"abd", "abc", 1},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sign(YtStrcmp(c.a, c.b)), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(sign(YtStrncmp(c.a, c.b, 10)), c.expected);
        // The extra byte brings in the shorter string's terminator; without it "ab" and "abc"
        // would compare equal.
        EXPECT_EQ(sign(YtMemcmp(c.a, c.b, std::min(strlen(c.a), strlen(c.b)) + 1)), c.expected);
    }
    // As a signed byte 0xE9 is -23, so the difference is 97 + 23 = 120.
    EXPECT_EQ(YtStrcmp("a", "\xe9"), 'a' - (signed char)0xe9);
    EXPECT_EQ(YtStrncmp("abcX", "abcY", 3), 0);
    // An embedded NUL does not end a memory comparison.
    EXPECT_EQ(YtMemcmp("a\0b", "a\0c", 3), 'b' - 'c');
}

TEST(Strings, CaseInsensitiveComparisonFoldsAsciiOnly) {
    EXPECT_EQ(YtStrcmpi("Hello", "hELLO"), 0);
    EXPECT_EQ(YtStrncmpi("HelloX", "hELLOY", 5), 0);
    EXPECT_LT(YtStrcmpi("abc", "ABD"), 0);
    EXPECT_NE(YtStrcmpi("\xe9", "\xc9"), 0);  // no folding beyond ASCII
    // The two characters are 32 apart, just like a letter's two cases, so folding without a range
    // check would make them equal.
    EXPECT_EQ(YtStrcmpi("[", "{"), '[' - '{');  // '{' is not turned into '['
    EXPECT_EQ(YtToupper('a'), 'A');
    EXPECT_EQ(YtToupper('{'), '{');
    EXPECT_EQ(YtTolower('Z'), 'z');
    EXPECT_EQ(YtTolower(0xC9), 0xC9);
}

TEST(Strings, Search) {
    const char* abc = "abcabc";
    EXPECT_EQ(YtStrchr(abc, 'b'), abc + 1);
    EXPECT_EQ(YtStrrchr(abc, 'b'), abc + 4);
    EXPECT_EQ(YtStrchr(abc, 0), nullptr);  // the terminator is never found
    EXPECT_EQ(YtStrrchr(abc, 0), nullptr);
    EXPECT_EQ(YtStrchr(abc, 'z'), nullptr);
    const char* high = "x\xe9y";
    EXPECT_EQ(YtStrchr(high, (signed char)0xe9), high + 1);
    EXPECT_EQ(YtStrchr(high, 0xe9), nullptr);  // must be passed as a signed byte
    EXPECT_EQ(YtStrrchr(high, (signed char)0xe9), high + 1);

    // An empty pattern is found at the start of a non-empty text, but not in an empty one.
    EXPECT_EQ(YtStrstr("", ""), nullptr);
    EXPECT_EQ(YtStrstr(abc, ""), abc);
    EXPECT_EQ(YtStrstr(abc, "ca"), abc + 2);
    EXPECT_EQ(YtStrstr(abc, "cb"), nullptr);
    EXPECT_EQ(YtStrstr("ab", "abc"), nullptr);
}

std::vector<std::string> tokens(const char* text, const char* seps) {
    // The tokenizer writes terminators into its text, so it needs a writable copy; the text must
    // be shorter than 64 characters.
    char buf[64];
    strcpy(buf, text);
    std::vector<std::string> out;
    for (char* t = YtStrtok(buf, seps); t; t = YtStrtok(nullptr, seps)) out.push_back(t);
    // Once the text is used up, further calls keep returning null.
    EXPECT_EQ(YtStrtok(nullptr, seps), nullptr);
    return out;
}

TEST(Strings, StrtokReturnsEmptyTokensBetweenSeparators) {
    using V = std::vector<std::string>;
    // C's strtok would skip runs of separators and return only "a" and "b".
    EXPECT_EQ(tokens(",a,,b", ","), (V{"", "a", "", "b"}));
    EXPECT_EQ(tokens("a,b", ","), (V{"a", "b"}));
    EXPECT_EQ(tokens("a,b,", ","), (V{"a", "b", ""}));
    EXPECT_EQ(tokens("a b;c", " ;"), (V{"a", "b", "c"}));
    EXPECT_EQ(tokens("", ","), (V{""}));
}

TEST(Strings, Atoi) {
    // One minus followed by one plus is accepted, but not the reverse. 4294967297 is 2^32 + 1,
    // which leaves 1.
    struct {
        const char* text;
        int expected;
    } cases[] = {
        {"42", 42}, {"  \t-17x", -17}, {"-+5", -5}, {"+5", 5}, {"+-5", 0}, {"abc", 0}, {"", 0},
        {"4294967297", 1},  // no overflow check: wraps
    };
    for (const auto& c : cases) EXPECT_EQ(YtAtoi(c.text), c.expected) << c.text;
}

struct StrtolCase {
    const char* text;
    int base;
    long expected;
    int endOffset;
};

TEST(Strings, Strtol) {
    // Results wrap at 32 bits and are then sign-extended, so 2147483648 comes back as -2147483648
    // even where long has 64 bits. The digits are still all consumed, as the end offsets of 10
    // show.
    const StrtolCase cases[] = {
        {"0x1f", 16, 31, 4},
        {"0X1f", 16, 0, 1},  // only a lower-case x is a prefix
        {"0x1f", 0, 31, 4},
        {"017", 0, 15, 3},
        {"19", 0, 19, 2},
        {"  -42z", 10, -42, 5},
        {"zz", 36, 35 * 36 + 35, 2},
        {"4294967296", 10, 0, 10},  // wraps, no overflow check
        {"2147483648", 10, (long)(int32_t)0x80000000u, 10},
        {"xyz", 10, 0, 0},
        {"101", 2, 5, 3},
    };
    for (const auto& c : cases) {
        char* end = nullptr;
        EXPECT_EQ(YtStrtol(c.text, &end, c.base), c.expected) << c.text;
        EXPECT_EQ(end - c.text, c.endOffset) << c.text;
    }
}

struct StrtoulCase {
    const char* text;
    int base;
    unsigned long expected;
    int endOffset;
};

TEST(Strings, Strtoul) {
    // The prefix and digit rules differ from YtStrtol's: there base 16 skips "0x" and base 36
    // accepts 'z'. A minus sign wraps at 32 bits: 2^32 - 5 = 4294967291.
    const StrtoulCase cases[] = {
        {"-5", 10, 4294967291ul, 2},
        {"ff", 16, 255, 2},
        {"FF", 16, 255, 2},
        {"0x1f", 0, 31, 4},
        {"0xg", 0, 0, 1},    // "0x" without a hex digit reads as octal up to the x
        {"0x1f", 16, 0, 1},  // an explicit base 16 does not skip the prefix
        {"zz", 36, 0, 0},    // no digits above f
        {"4294967295", 10, 4294967295ul, 10},
        {"017", 0, 15, 3},
    };
    for (const auto& c : cases) {
        char* end = nullptr;
        EXPECT_EQ(YtStrtoul(c.text, &end, c.base), c.expected) << c.text;
        EXPECT_EQ(end - c.text, c.endOffset) << c.text;
    }
}

TEST(Strings, CopiesAndConcatenation) {
    char buf[16];
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(YtStrncpy(buf, "ab", 5), buf);
    // The rest of the five bytes is filled with NULs and the sixth is untouched. The explicit
    // length is needed to compare past the first NUL.
    EXPECT_EQ(std::string(buf, 6), std::string("ab\0\0\0Z", 6));
    YtStrcpy(buf, "ab");
    YtStrcat(buf, "cd");
    EXPECT_STREQ(buf, "abcd");
    YtStrncat(buf, "efgh", 2);
    EXPECT_STREQ(buf, "abcdef");
    EXPECT_EQ(YtStrlen(buf), 6u);
    EXPECT_EQ(YtStrnlen(buf, 3), 3u);
    EXPECT_EQ(YtStrnlen(buf, 10), 6u);
    // 0x100 has a zero low byte but is not a terminator: the whole 16-bit unit must be zero.
    const uint16_t w[] = {'a', 0x100, 'b', 0};
    EXPECT_EQ(YtWcslen(w), 3u);
}

TEST(Strings, MemoryRoutines) {
    char buf[10] = "abcdefgh";
    // The ranges overlap in both calls, once with the destination above the source and once below,
    // so a fixed copy direction would corrupt one of them.
    YtMemmove(buf + 2, buf, 5);
    EXPECT_STREQ(buf, "ababcdeh");
    YtMemmove(buf, buf + 2, 5);
    EXPECT_STREQ(buf, "abcdedeh");
    YtMemset(buf, 'x', 3);
    EXPECT_STREQ(buf, "xxxdedeh");
    YtBzero(buf + 1, 2);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(buf[1], 0);
    EXPECT_EQ(buf[3], 'd');
    char dst[4];
    EXPECT_EQ(YtMemcpy(dst, "xyz", 4), dst);
    EXPECT_STREQ(dst, "xyz");
}

TEST(Strings, StrlcpyAndStrlcat) {
    char buf[8];
    memset(buf, 'Z', sizeof buf);
    // The result is the full source length, so a value not below the size tells the caller that
    // the copy was cut.
    EXPECT_EQ(strlcpy(buf, "hello", 3), 5u);
    EXPECT_STREQ(buf, "he");
    EXPECT_EQ(buf[3], 'Z');
    EXPECT_EQ(strlcpy(buf, "hello", 0), 5u);
    EXPECT_EQ(buf[0], 'h');  // size 0 touches nothing

    strcpy(buf, "ab");
    // The result is the length the joined text would have had, 2 + 6 = 8, though only five
    // characters fit.
    EXPECT_EQ(strlcat(buf, "cdefgh", 6), 8u);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(strlcat(buf, "xy", 6), 7u);  // already full: nothing appended
    EXPECT_STREQ(buf, "abcde");
    strcpy(buf, "ab");
    EXPECT_EQ(strlcat(buf, "cd", sizeof buf), 4u);
    EXPECT_STREQ(buf, "abcd");
}

}  // namespace
