// Formatted output: the printf family's contract, including where it differs
// from the C library's.
#include <gtest/gtest.h>

#include <string>

#include "stdlib/YtStdlib.h"

namespace {

// Pins the exact text and return value that YtSprintf, YtSnprintf and YtVsnprintf give for chosen
// formats. Unbounded cases go through a helper that formats into a stack buffer, checks the
// returned count against the length of the text and hands the text back, so these cases test the
// count as well. The test of the size limit calls YtSnprintf directly on a buffer prefilled with
// 'Z', so that a byte stored past the limit shows up.
template <typename... A>
std::string fmt(const char* format, A... args) {
    // YtSprintf is given no size, so a format used here has to produce fewer than 512 characters.
    char buf[512];
    int n = YtSprintf(buf, format, args...);
    EXPECT_EQ(n, (int)std::string(buf).size()) << format;
    return buf;
}

struct IntCase {
    const char* format;
    int value;
    const char* expected;
};

TEST(Format, IntegerConversionsFlagsWidthAndPrecision) {
    // A closing "|" makes right padding visible. Signs and prefixes count towards the width:
    // "%05d" of -42 gives "-" and four digits, and "%#06x" of 1 gives "0x" and four digits.
    const IntCase cases[] = {
        {"%d", 0, "0"},
        {"%d", -42, "-42"},
        {"%i", 2147483647, "2147483647"},
        {"%d", (int)0x80000000, "-2147483648"},
        {"%u", -1, "4294967295"},
        {"%x", 255, "ff"},
        {"%X", 255, "FF"},
        {"%o", 8, "10"},
        {"%b", 5, "101"},
        {"%b", 0, "0"},
        {"%5d", 42, "   42"},
        {"%-5d|", 42, "42   |"},
        {"%05d", 42, "00042"},
        {"%05d", -42, "-0042"},
        {"%-05d|", 42, "42   |"},
        {"%+d", 42, "+42"},
        {"% d", 42, " 42"},
        {"%+d", -42, "-42"},
        {"%+u", 42, "42"},
        {"%.5d", 42, "00042"},
        {"%8.5d", 42, "   00042"},
        {"%08.5d", 42, "00000042"},  // zero padding still applies with a precision
        {"%.0d", 0, "0"},            // 0 always prints one digit
        {"%#x", 0, "0x0"},
        {"%#X", 255, "0XFF"},
        {"%#o", 8, "010"},
        {"%#o", 0, "00"},
        {"%#6x", 1, "   0x1"},
        {"%#06x", 1, "0x0001"},
        {"%-#6x|", 1, "0x1   |"},
        {"%hd", 70000, "70000"},  // no narrowing for "h"
        {"%ld", -7, "-7"},
        {"%wx", 171, "ab"},
        {"%Zd", 12, "12"},
        {"%c", 'A', "A"},
        {"%3c", 'A', "  A"},
        {"%-3c|", 'A', "A  |"},
        {"%C", 'z', "z"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt(c.format, c.value), c.expected) << c.format;
}

TEST(Format, StarWidthAndPrecisionComeFromArguments) {
    EXPECT_EQ(fmt("%*d", 5, 42), "   42");
    EXPECT_EQ(fmt("%*d|", -5, 42), "42   |");  // negative width left-justifies
    EXPECT_EQ(fmt("%.*d", 4, 7), "0007");
    EXPECT_EQ(fmt("%.*d", -3, 7), "7");  // negative precision counts as 0
    EXPECT_EQ(fmt("%.*s", 2, "abc"), "ab");
    EXPECT_EQ(fmt("%.s|", "abc"), "|");  // "." alone is precision 0
}

TEST(Format, SixtyFourBitArgumentsAreReadWhole) {
    // The low 32 bits of 2^40 are all zero, so a conversion that read only the low half would
    // print 0.
    long long big = 1LL << 40;
    EXPECT_EQ(fmt("%lld", big), "1099511627776");
    EXPECT_EQ(fmt("%I64d", -big), "-1099511627776");
    EXPECT_EQ(fmt("%Lx", 0x123456789abcdefLL), "123456789abcdef");
    EXPECT_EQ(fmt("%llu", ~0ULL), "18446744073709551615");
    // A 32-bit argument before a 64-bit one: the 64-bit value is taken from the
    // next 8-byte aligned position of the argument list.
    EXPECT_EQ(fmt("%d %lld %d", 1, big, 2), "1 1099511627776 2");
    EXPECT_EQ(fmt("%d %f %d", 3, 1.5, 4), "3 1.5 4");
}

TEST(Format, Strings) {
    // 0x1069 has the low byte 0x69, which is 'i', hence "hii" below.
    const uint16_t wide[] = {'h', 0x1069, 'i', 0};  // low byte of each unit
    EXPECT_EQ(fmt("%s", (const char*)nullptr), "<NULL>");
    EXPECT_EQ(fmt("%ls", (const uint16_t*)nullptr), "<NULL>");
    EXPECT_EQ(fmt("%.2s", "abc"), "ab");
    EXPECT_EQ(fmt("%5s|%-5s|", "ab", "cd"), "   ab|cd   |");
    // The "0" flag does not reach strings: the padding stays spaces.
    EXPECT_EQ(fmt("%05s", "ab"), "   ab");
    EXPECT_EQ(fmt("%ls", wide), "hii");
    EXPECT_EQ(fmt("%ws", wide), "hii");
    EXPECT_EQ(fmt("%S", wide), "hii");
    EXPECT_EQ(fmt("%hS", "narrow"), "narrow");
    EXPECT_EQ(fmt("%s%d", "Key", 3), "Key3");
}

TEST(Format, PointerAndFloatLettersPrintOneHexWord) {
    EXPECT_EQ(fmt("%p", (void*)0x1234), "0x00001234");
    // Without a width the value is padded to eight hex digits; an explicit width replaces that
    // default.
    EXPECT_EQ(fmt("%4p", (void*)0x1234), "0x1234");
    EXPECT_EQ(fmt("%e", 0xabcu), "0x00000abc");
    EXPECT_EQ(fmt("%G", 0xabcu), "0x00000abc");
}

struct FloatCase {
    double value;
    const char* expected;
};

TEST(Format, FixedPointTruncatesToFourDecimalsInDoubleArithmetic) {
    // The digits are part of the contract, even where they look odd: 0.125 is exact in binary yet
    // prints as 0.1249, and 2.75 keeps its trailing zeros while 1.5 does not. Computing the
    // fraction another way would change these strings.
    const FloatCase cases[] = {
        {2.0, "2"},
        {1.5, "1.5"},
        {-1.5, "-1.5"},
        {0.5, "0.5"},
        {3.14159, "3.1415"},
        {1.0 / 3.0, "0.3333"},
        {0.125, "0.1249"},
        {2.75, "2.7500"},
        {0.0, "0"},
        {-0.25, "-0.2499"},
        {1e12, "2147483647"},  // saturates; no fraction is made up
        {2147483647.5, "2147483647.5"},
        {-1e12, "-2147483647"},
        {123456.0001, "123456.0001"},
    };
    for (const auto& c : cases) EXPECT_EQ(fmt("%f", c.value), c.expected) << c.value;
    // Width, precision and flags do not apply.
    EXPECT_EQ(fmt("%10.2f", 1.5), "1.5");
    EXPECT_EQ(fmt("%+f", 1.5), "1.5");
}

TEST(Format, FixedPointDigitsStayDigitsForAnyValue) {
    // Only the character set is checked for these values. A digit that came out as ten would print
    // as ':', the character after '9'.
    const double odd[] = {0.1, 0.7, 0.9999999999, 1e-300, 2147483646.99999, -0.0, 4.35, 0.3};
    for (double v : odd) {
        std::string s = fmt("%f", v);
        for (char ch : s) EXPECT_TRUE((ch >= '0' && ch <= '9') || ch == '.' || ch == '-') << v << " -> " << s;
    }
}

TEST(Format, PercentAndUnknownConversions) {
    EXPECT_EQ(fmt("%q"), "%q");
    EXPECT_EQ(fmt("100%%"), "100%");
    EXPECT_EQ(fmt("50%"), "50%");
    // The width is dropped from the echo, leaving just the percent sign and the letter.
    EXPECT_EQ(fmt("%5q"), "%q");
    EXPECT_EQ(fmt("%Iq"), "%Iq");  // "I" without "64" is unrecognised
    EXPECT_EQ(fmt("%Zs", "x"), "%Zs");
}

TEST(Format, PercentNStoresZero) {
    // Starts at 99 so that the stored 0 can be told from a target left alone.
    int n = 99;
    EXPECT_EQ(fmt("ab%ncd", &n), "abcd");
    EXPECT_EQ(n, 0);
}

TEST(Format, ByteFFIsNeverOutput) {
    // The literal is split because 'b' is a hex digit and would otherwise join the escape. The
    // helper's count check also shows that the dropped byte is not counted.
    EXPECT_EQ(fmt("a\xff" "b"), "ab");
    EXPECT_EQ(fmt("%s", "x\xffy"), "xy");
    EXPECT_EQ(fmt("%c", 0xff), "");
    EXPECT_EQ(fmt("%c", -1), "");
}

TEST(Format, BoundedStringStoresAtMostSizeBytes) {
    char buf[32];
    const char* text = "01234567890123456789";  // 20 characters
    struct {
        // The size includes the terminator, and the result is the number of characters stored, not
        // the full length as in C: size 8 gives 7, although the text has 20.
        int size;
        int expectedResult;
        const char* expectedText;
    } cases[] = {
        {8, 7, "0123456"},
        {21, 20, text},
        {20, 19, "0123456789012345678"},
        {1, 0, ""},
    };
    for (const auto& c : cases) {
        memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(YtSnprintf(buf, c.size, "%s", text), c.expectedResult) << c.size;
        EXPECT_STREQ(buf, c.expectedText);
        EXPECT_EQ(buf[c.size], 'Z') << "wrote past the bound at size " << c.size;
    }
    memset(buf, 'Z', sizeof buf);
    // With a zero or negative size not even a terminator is stored, so the first 'Z' survives.
    EXPECT_EQ(YtSnprintf(buf, 0, "abc"), 0);
    EXPECT_EQ(YtSnprintf(buf, -5, "abc"), 0);
    EXPECT_EQ(buf[0], 'Z');
    // The full text would be "   42|42   |00042"; the limit cuts it inside the second number,
    // after seven characters.
    EXPECT_EQ(YtSnprintf(buf, 8, "%5d|%-5d|%05d", 42, 42, 42), 7);
    EXPECT_STREQ(buf, "   42|4");
}

int viaVsnprintf(char* buf, uint32_t size, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = YtVsnprintf(buf, size, format, ap);
    va_end(ap);
    return n;
}

TEST(Format, VsnprintfMatchesSnprintf) {
    char a[16], b[16];
    EXPECT_EQ(viaVsnprintf(a, 6, "%s-%d", "key", 12345), YtSnprintf(b, 6, "%s-%d", "key", 12345));
    EXPECT_STREQ(a, b);
    // Pinning the text as well catches a change that alters both functions alike.
    EXPECT_STREQ(a, "key-1");
}

}  // namespace
