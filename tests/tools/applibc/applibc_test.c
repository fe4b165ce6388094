/* The application C library: formatter, strings, memory and allocation.
 * Prints one line per failed check; exits with the number of failures. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Raised by both expect helpers and returned from main, so one failed check does not stop the
   later ones. */
static int g_failures;

static void expect_text(const char *got, const char *want, const char *what)
{
	if (strcmp(got, want) != 0) {
		printf("FAIL %s: got \"%s\", want \"%s\"", what, got, want);
		++g_failures;
	}
}

static void expect_int(long got, long want, const char *what)
{
	if (got != want) {
		printf("FAIL %s: got %ld, want %ld", what, got, want);
		++g_failures;
	}
}

/* Checks both the text and the returned length, so one bad conversion can count as two failures.
   The arguments are turned into a string for the label, which shows the format and values of the
   failing case. */
#define FMT(want, ...)                                              \
	do {                                                        \
		char b_[128];                                       \
		int n_ = snprintf(b_, sizeof b_, __VA_ARGS__);      \
		expect_text(b_, want, #__VA_ARGS__);                \
		expect_int(n_, (long)strlen(want), #__VA_ARGS__);   \
	} while (0)

static void formatter(void)
{
	FMT("42", "%d", 42);
	FMT("-42", "%i", -42);
	/* The magnitude of the smallest int does not fit in an int, so a formatter cannot simply
	   negate it and print the digits. */
	FMT("-2147483648", "%d", (int)0x80000000);
	FMT("4294967295", "%u", 0xFFFFFFFFu);
	FMT("ff FF 17", "%x %X %o", 255, 255, 15);
	FMT("[   7|7   |007|+7| 7]", "[%4d|%-4d|%03d|%+d|% d]", 7, 7, 7, 7, 7);
	/* Spaces go before the sign, zeros between sign and digits. */
	FMT("[  -7|-007]", "[%4d|%04d]", -7, -7);
	/* Precision sets the least number of digits, here 0042; width 6 then adds two spaces. */
	FMT("[0042|  0042]", "[%.4d|%6.4d]", 42, 42);
	FMT("[ab|  ab|ab  |a]", "[%s|%4s|%-4s|%.1s]", "ab", "ab", "ab", "ab");
	{
		const char *volatile none = 0; /* hidden from the compiler's format checks */
		FMT("[x|(null)|%]", "[%c|%s|%%]", 'x', none);
	}
	/* Each star takes an int argument ahead of the value: width 4 for 5, then precision 1, which
	   cuts "5x" to "5". */
	FMT("[   5|5]", "[%*d|%.*s]", 4, 5, 1, "5x");
	FMT("-9223372036854775808 18446744073709551615", "%lld %llu", (long long)(-9223372036854775807LL - 1),
	    18446744073709551615ULL);
	FMT("123456789012", "%lld", 123456789012LL);
	FMT("0x1000", "0x%lx", 0x1000ul);
	FMT("10", "%zu", (size_t)10);

	/* Truncation: the result counts what would have been written. */
	{
		char b[5];
		int n = snprintf(b, sizeof b, "%s", "abcdefgh");
		expect_text(b, "abcd", "truncated");
		expect_int(n, 8, "truncated length");
		n = snprintf(NULL, 0, "%d", 12345);
		expect_int(n, 5, "size 0");
	}
}

static void strings(void)
{
	char b[32];
	expect_int((long)strlen(""), 0, "strlen empty");
	expect_int(strcmp("abc", "abd") < 0, 1, "strcmp less");
	expect_int(strcmp("b", "a") > 0, 1, "strcmp greater");
	/* Bytes compare as unsigned: 0xff counts as 255, not -1. */
	expect_int(strcmp("\xff", "a") > 0, 1, "strcmp unsigned");
	expect_int(strncmp("abcx", "abcy", 3), 0, "strncmp prefix");
	strcpy(b, "ab");
	strcat(b, "cd");
	expect_text(b, "abcd", "strcat");
	expect_text(strchr("hello", 'l'), "llo", "strchr");
	expect_text(strrchr("hello", 'l'), "lo", "strrchr");
	expect_int(strchr("hello", 'z') == NULL, 1, "strchr missing");
	expect_text(strchr("hello", 0), "", "strchr NUL");
	expect_text(strstr("banana", "nan"), "nana", "strstr");
	expect_int(strstr("banana", "nab") == NULL, 1, "strstr missing");
	/* The fill makes the padding visible: strncpy must zero b[2] and b[3] and leave b[4] alone. */
	memset(b, 'x', sizeof b);
	strncpy(b, "ab", 4);
	expect_int(b[2] == 0 && b[3] == 0 && b[4] == 'x', 1, "strncpy pads");
	/* Base 0 takes the base from the prefix, after spaces and sign. */
	expect_int(strtol("  -0x1F", NULL, 0), -31, "strtol hex");
	expect_int(strtol("017", NULL, 0), 15, "strtol octal");
	expect_int(atoi("123abc"), 123, "atoi");
	{
		char *end;
		strtol("zz", &end, 10);
		expect_int(*end == 'z', 1, "strtol no digits keeps start");
	}
}

static void memory(void)
{
	char b[16] = "0123456789";
	/* The destination overlaps the end of the source, so a plain front-to-back byte copy would
	   reread its own output and give 0101010789. */
	memmove(b + 2, b, 5);
	expect_text(b, "0101234789", "memmove forward overlap");
	memmove(b, b + 2, 5);
	expect_text(b, "0123434789", "memmove backward overlap");
	expect_int(memcmp("ab\x80", "ab\x01", 3) > 0, 1, "memcmp unsigned");
	expect_int(memchr("abc", 'c', 3) != NULL, 1, "memchr");
	{
		int *p = calloc(4, sizeof(int));
		int *q;
		expect_int(p != NULL && p[0] == 0 && p[3] == 0, 1, "calloc zeroes");
		p[0] = 7;
		q = realloc(p, 64);
		expect_int(q != NULL && q[0] == 7, 1, "realloc keeps contents");
		/* The product does not fit in size_t, so calloc has to notice the overflow before it
		   allocates. */
		expect_int(calloc((size_t)-1 / 2, 4) == NULL, 1, "calloc overflow");
		free(q);
	}
}

int main(void)
{
	formatter();
	strings();
	memory();
	printf("applibc: %d failures", g_failures);
	return g_failures;
}
