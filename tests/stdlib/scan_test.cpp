// Formatted input and the runtime's strtod.
#include <gtest/gtest.h>

#include <string>

#include "stdlib/YtStdlib.h"

namespace {

// Checks what YtSscanf stores, how many conversions it reports and how far it reads, then does the
// same for the value and end pointer of YtStrtod. Targets that should stay untouched start from a
// marker value, so a failed conversion can be told from a stored zero. The result counts stored
// values only: "%n" and suppressed conversions add nothing to it. Read positions are offsets from
// the start of the text, including any white space skipped.
TEST(Scan, ConfigurationLineWithQuotedValue) {
    // The configuration reader's format: a name, "=", a quoted value, and %n.
    char name[256] = {}, value[256] = {};
    int consumed = -1;
    const char* line = "  Title = \"Hello world\" trailing";
    // The widths of 255 leave one byte of each 256-byte buffer for the terminator. "%n" comes
    // after the closing quote: 2 spaces, 5 letters, " = " and 13 characters of quoted text make
    // 23.
    int n = YtSscanf(line, " %255[^= \t] = \"%255[^\"]\"%n", name, value, &consumed);
    EXPECT_EQ(n, 2);
    EXPECT_STREQ(name, "Title");
    EXPECT_STREQ(value, "Hello world");
    EXPECT_EQ(consumed, 23);
}

// An expectedValue of -99 means that nothing was stored.
struct IntScan {
    const char* text;
    const char* format;
    int expectedResult;
    int expectedValue;
};

TEST(Scan, Integers) {
    // "%i" picks the base from the prefix, so "017" is 15, while "%d" reads the same text as 17.
    // Empty input gives 0, where C's sscanf would return EOF.
    const IntScan cases[] = {
        {"0x1F", "%i", 1, 31},
        {"0X1F", "%i", 1, 31},
        {"017", "%i", 1, 15},
        {"-0x10", "%i", 1, -16},
        {"42", "%i", 1, 42},
        {"  -12abc", "%d", 1, -12},
        {"+7", "%d", 1, 7},
        {"017", "%d", 1, 17},
        {"1F", "%x", 1, 31},
        {"0x1F", "%x", 1, 31},
        {"ff", "%X", 1, 255},
        {"777", "%o", 1, 511},
        {"4294967295", "%u", 1, -1},
        {"12345", "%3d", 1, 123},
        {"", "%d", 0, -99},
        {"   ", "%d", 0, -99},
        {"abc", "%d", 0, -99},
        {"-", "%d", 0, -99},
        {"1,234", "%'d", 1, 1234},
        {"x5", "x%d", 1, 5},
        {"y5", "x%d", 0, -99},
    };
    for (const auto& c : cases) {
        // Set again for each case, so no value carries over from the one before.
        int v = -99;
        EXPECT_EQ(YtSscanf(c.text, c.format, &v), c.expectedResult) << c.text << " " << c.format;
        EXPECT_EQ(v, c.expectedValue) << c.text << " " << c.format;
    }
}

TEST(Scan, LengthModifiers) {
    short s = 0;
    long long ll = 0;
    int n = 0;
    EXPECT_EQ(YtSscanf("-5 1099511627776 0x10", "%hd %lld%n", &s, &ll, &n), 2);
    EXPECT_EQ(s, -5);
    EXPECT_EQ(ll, 1LL << 40);
    // "-5", a space and 13 digits make 16; the following "0x10" is never read.
    EXPECT_EQ(n, 16);
    short hn = 0;
    EXPECT_EQ(YtSscanf("abc", "abc%hn", &hn), 0);
    EXPECT_EQ(hn, 3);
    unsigned char c = 0;
    EXPECT_EQ(YtSscanf("12", "%hhu", &c), 0);  // "hh" ends scanning
}

TEST(Scan, StringsCharactersAndScansets) {
    char a[16] = {}, b[16] = {};
    EXPECT_EQ(YtSscanf("hello world", "%s %s", a, b), 2);
    EXPECT_STREQ(a, "hello");
    EXPECT_STREQ(b, "world");
    EXPECT_EQ(YtSscanf("abcdef", "%3s%s", a, b), 2);
    EXPECT_STREQ(a, "abc");
    EXPECT_STREQ(b, "def");

    // The fourth 'x' lies just past the three characters read and would be overwritten by a
    // terminator.
    char c3[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(YtSscanf(" ab", "%3c", c3), 1);  // no white-space skip, no terminator
    EXPECT_EQ(std::string(c3, 4), " abx");

    // A "]" directly after the opening bracket is a member of the set, not its end.
    EXPECT_EQ(YtSscanf("]]x", "%[]]", a), 1);
    EXPECT_STREQ(a, "]]");
    // "a-c" is a range, but the last "-" stands for itself, so matching stops at '9'.
    EXPECT_EQ(YtSscanf("abc-9", "%[a-c-]", a), 1);
    EXPECT_STREQ(a, "abc-");
    EXPECT_EQ(YtSscanf("key:value", "%[^:]:%s", a, b), 2);
    EXPECT_STREQ(a, "key");
    EXPECT_STREQ(b, "value");
    EXPECT_EQ(YtSscanf(":x", "%[^:]", a), 0);  // a scanset must match something

    uint16_t w[8] = {};
    EXPECT_EQ(YtSscanf("hi there", "%S", w), 1);
    EXPECT_EQ(w[0], 'h');
    EXPECT_EQ(w[1], 'i');
    EXPECT_EQ(w[2], 0);
}

TEST(Scan, SuppressionPositionsAndPercent) {
    int a = 0, b = 0;
    EXPECT_EQ(YtSscanf("1 2 3", "%*d %d %d", &a, &b), 2);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    // Positions count from 1: the first number read, 10, goes to the second target, b.
    EXPECT_EQ(YtSscanf("10 20", "%2$d %1$d", &a, &b), 2);
    EXPECT_EQ(a, 20);
    EXPECT_EQ(b, 10);
    EXPECT_EQ(YtSscanf("50% 7", "%d%% %d", &a, &b), 2);
    EXPECT_EQ(b, 7);
}

TEST(Scan, StopsAtFirstFailureAndKeepsTheCount) {
    int a = 0, b = -1;
    EXPECT_EQ(YtSscanf("4 x", "%d %d", &a, &b), 1);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, -1);
    // The null target is never written, because the input ends before there is anything to store.
    EXPECT_EQ(YtSscanf("", "%s", (char*)nullptr), 0);  // never negative
}

TEST(Scan, FloatingPoint) {
    float f = 0;
    double d = 0;
    long double ld = 0;
    // The length modifier has to match the target: none for float, "l" for double, "L" for long
    // double.
    EXPECT_EQ(YtSscanf("1.5e3 -0.25 2e", "%f %lf %Lf", &f, &d, &ld), 3);
    EXPECT_FLOAT_EQ(f, 1500.0f);
    EXPECT_DOUBLE_EQ(d, -0.25);
    EXPECT_DOUBLE_EQ((double)ld, 2.0);
    char rest[8] = {};
    EXPECT_EQ(YtSscanf("2e", "%lf%s", &d, rest), 2);
    EXPECT_STREQ(rest, "e");  // "e" without digits stays unread
    EXPECT_EQ(YtSscanf(".", "%lf", &d), 0);
}

TEST(Scan, TokenBufferKeeps254Characters) {
    // A 300-digit number: only 254 characters are kept, all are consumed.
    std::string text = "1" + std::string(299, '0') + " 7";
    double d = 0;
    int n = 0, after = 0;
    EXPECT_EQ(YtSscanf(text.c_str(), "%lf%n %d", &d, &n, &after), 2);
    EXPECT_EQ(n, 300);
    EXPECT_EQ(after, 7);
    // The kept characters are a 1 and 253 zeros, giving 1e253 instead of 1e299.
    EXPECT_DOUBLE_EQ(d, 1e253);
}

struct StrtodCase {
    const char* text;
    double expected;
    int endOffset;
};

TEST(Strtod, ValuesAndEndPositions) {
    // An exponent without digits is given back, so "2e" ends at offset 1. Overflow yields the
    // largest finite double rather than infinity, even when the exponent itself does not fit in 32
    // bits. Hex and "inf" are not recognised: "0x10" reads as 0 and ends at the x.
    const StrtodCase cases[] = {
        {"1.5e3", 1500.0, 5},
        {"2e", 2.0, 1},
        {"2e+", 2.0, 1},
        {"1e-1000", 0.0, 7},
        {"1e1000", 1.7976931348623157e308, 6},
        {"-1e1000", -1.7976931348623157e308, 7},
        {"  -3.25x", -3.25, 7},
        {"\t+0.5", 0.5, 5},
        {"12.", 12.0, 3},
        {"1e5", 1e5, 3},
        {"1E-2", 0.01, 4},
        {"5e123", 5e123, 5},
        {"0e500", 0.0, 5},
        {"  -x", 0.0, 3},  // no digits: end is past the white space and sign
        {"abc", 0.0, 0},
        {"inf", 0.0, 0},
        {"0x10", 0.0, 1},
        {"1e3000000000000", 1.7976931348623157e308, 15},
    };
    for (const auto& c : cases) {
        // The end pointer has to be set even when no number is found, as for "abc", or the offset
        // below would be meaningless.
        char* end = nullptr;
        double v = YtStrtod(c.text, &end);
        EXPECT_DOUBLE_EQ(v, c.expected) << c.text;
        EXPECT_EQ(end - c.text, c.endOffset) << c.text;
    }
    EXPECT_DOUBLE_EQ(YtStrtod("7.25", nullptr), 7.25);
}

TEST(Strtod, FractionDigitsBeyondTheTableAreIgnored) {
    // The first nonzero digit is the 60th decimal. A double could hold the value, yet the result
    // is exactly 0, while the end pointer still passes all 65 characters.
    std::string text = "0." + std::string(59, '0') + "9999";
    char* end = nullptr;
    EXPECT_EQ(YtStrtod(text.c_str(), &end), 0.0);
    EXPECT_EQ(end - text.c_str(), (long)text.size());
    EXPECT_DOUBLE_EQ(YtStrtod("0.1234567", nullptr), 0.1234567);
}

}  // namespace
