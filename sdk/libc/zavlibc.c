/* A minimal C library for applications: the routines the compiler may call
 * on its own (memcpy, memset, ...), strings, allocation through the
 * runtime's heaps and a small formatter. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zav.h"

/* Supplies the C routines on top of a few runtime calls and keeps no static state of its own.
   Block and string routines work one byte at a time, and the AEABI entries forward to them.
   Allocation goes straight to zavMalloc, zavRealloc and zavFree. All formatted output meets in
   vsnprintf, which counts every character but stores only those that fit; printf then hands its
   line to zavDebugOutputString. */
void *memcpy(void *dst, const void *src, size_t n)
{
	unsigned char *d = dst;
	const unsigned char *s = src;
	while (n--)
		*d++ = *s++;
	return dst;
}

void *memmove(void *dst, const void *src, size_t n)
{
	unsigned char *d = dst;
	const unsigned char *s = src;
	/* Overlap decides the direction. With the destination one byte above the source, an ascending
	   copy would overwrite bytes not yet read, so that case runs from the last byte down. */
	if (d < s) {
		while (n--)
			*d++ = *s++;
	} else {
		while (n--)
			d[n] = s[n];
	}
	return dst;
}

void *memset(void *dst, int c, size_t n)
{
	unsigned char *d = dst;
	while (n--)
		*d++ = (unsigned char)c;
	return dst;
}

/* Compares as unsigned bytes, so 0x80 sorts above 0x7F; a length of 0 gives 0. */
int memcmp(const void *a, const void *b, size_t n)
{
	const unsigned char *x = a, *y = b;
	for (; n; --n, ++x, ++y)
		if (*x != *y)
			return *x - *y;
	return 0;
}

void *memchr(const void *s, int c, size_t n)
{
	const unsigned char *p = s;
	for (; n; --n, ++p)
		if (*p == (unsigned char)c)
			return (void *)p;
	return NULL;
}

/* The AEABI names the compiler uses for block moves and clears. */
void __aeabi_memcpy(void *d, const void *s, size_t n) { memcpy(d, s, n); }
/* The 4 and 8 variants promise aligned pointers; the byte loops do not need that, so one body
   serves all. */
void __aeabi_memcpy4(void *d, const void *s, size_t n) { memcpy(d, s, n); }
void __aeabi_memcpy8(void *d, const void *s, size_t n) { memcpy(d, s, n); }
void __aeabi_memmove(void *d, const void *s, size_t n) { memmove(d, s, n); }
void __aeabi_memmove4(void *d, const void *s, size_t n) { memmove(d, s, n); }
void __aeabi_memmove8(void *d, const void *s, size_t n) { memmove(d, s, n); }
/* AEABI passes the length before the fill value, the reverse of memset, hence the swapped
   arguments. */
void __aeabi_memset(void *d, size_t n, int c) { memset(d, c, n); }
void __aeabi_memset4(void *d, size_t n, int c) { memset(d, c, n); }
void __aeabi_memset8(void *d, size_t n, int c) { memset(d, c, n); }
void __aeabi_memclr(void *d, size_t n) { memset(d, 0, n); }
void __aeabi_memclr4(void *d, size_t n) { memset(d, 0, n); }
void __aeabi_memclr8(void *d, size_t n) { memset(d, 0, n); }

/* Division by zero in the compiler's helpers: the result is 0, as the
 * helpers return whatever this returns. */
int __aeabi_idiv0(int r) { (void)r; return 0; }
long long __aeabi_ldiv0(long long r) { (void)r; return 0; }

size_t strlen(const char *s)
{
	const char *p = s;
	while (*p)
		++p;
	return (size_t)(p - s);
}

int strcmp(const char *a, const char *b)
{
	while (*a && *a == *b)
		++a, ++b;
	return (unsigned char)*a - (unsigned char)*b;
}

int strncmp(const char *a, const char *b, size_t n)
{
	for (; n; --n, ++a, ++b) {
		if (*a != *b)
			return (unsigned char)*a - (unsigned char)*b;
		/* Both bytes are equal here, so a zero ends both strings and nothing behind them is read. */
		if (!*a)
			break;
	}
	return 0;
}

char *strcpy(char *dst, const char *src)
{
	char *d = dst;
	while ((*d++ = *src++))
		;
	return dst;
}

/* Pads with zeros up to n, but adds no terminator when src has n or more characters: "abcd" with n
   = 4 stores just the four letters. */
char *strncpy(char *dst, const char *src, size_t n)
{
	size_t i = 0;
	for (; i < n && src[i]; ++i)
		dst[i] = src[i];
	for (; i < n; ++i)
		dst[i] = 0;
	return dst;
}

char *strcat(char *dst, const char *src)
{
	strcpy(dst + strlen(dst), src);
	return dst;
}

char *strchr(const char *s, int c)
{
	for (;; ++s) {
		/* Matching before the end test lets a search for 0 return the terminator's position. */
		if (*s == (char)c)
			return (char *)s;
		if (!*s)
			return NULL;
	}
}

char *strrchr(const char *s, int c)
{
	const char *r = NULL;
	for (;; ++s) {
		if (*s == (char)c)
			r = s;
		if (!*s)
			return (char *)r;
	}
}

char *strstr(const char *h, const char *n)
{
	size_t len = strlen(n);
	for (; *h; ++h)
		if (!strncmp(h, n, len))
			return (char *)h;
	/* Reached with an empty needle only if h is empty too, and h then counts as the match. */
	return len ? NULL : (char *)h;
}

void *malloc(size_t size) { return zavMalloc(size); }
void free(void *p) { zavFree(p); }
void *realloc(void *p, size_t size) { return zavRealloc(p, size); }

void *calloc(size_t count, size_t size)
{
	void *p;
	/* Refuses a product that would wrap. With 32-bit sizes, 65536 times 65536 fails because
	   4294967295 / 65536 is 65535. Testing size first avoids dividing by zero. */
	if (size && count > (size_t)-1 / size)
		return NULL;
	p = zavMalloc(count * size);
	if (p)
		memset(p, 0, count * size);
	return p;
}

int abs(int v) { return v < 0 ? -v : v; }

long strtol(const char *s, char **end, int base)
{
	const char *p = s;
	unsigned long v = 0;
	int neg = 0, any = 0;
	while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
		++p;
	if (*p == '-' || *p == '+')
		neg = *p++ == '-';
	if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
		p += 2;
		base = 16;
	} else if (base == 0) {
		/* The leading 0 is not skipped; it is read again as an octal digit, so a plain "0" still
		   counts as a number. */
		base = *p == '0' ? 8 : 10;
	}
	for (;; ++p, any = 1) {
		int d;
		if (*p >= '0' && *p <= '9')
			d = *p - '0';
		else if (*p >= 'a' && *p <= 'z')
			d = *p - 'a' + 10;
		else if (*p >= 'A' && *p <= 'Z')
			d = *p - 'A' + 10;
		else
			break;
		if (d >= base)
			break;
		v = v * (unsigned long)base + (unsigned long)d;
	}
	/* Without a digit the end pointer returns to s, before any blanks or sign, which is how
	   callers detect that nothing was read. */
	if (end)
		*end = (char *)(any ? p : s);
	return neg ? -(long)v : (long)v;
}

int atoi(const char *s) { return (int)strtol(s, NULL, 10); }

void exit(int code)
{
	zavDeviceExit(code);
	/* Keeps the noreturn promise even if zavDeviceExit comes back. */
	for (;;)
		;
}

void abort(void) { exit(-1); }

/* Formatter. */
struct out {
	char *buf;
	size_t size, len;
};

static void put(struct out *o, char c)
{
	/* Leaves the last byte for the terminator: size 4 stores indexes 0 to 2. Counting goes on past
	   the limit. */
	if (o->len + 1 < o->size)
		o->buf[o->len] = c;
	o->len++;
}

static void pad(struct out *o, char c, int n)
{
	while (n-- > 0)
		put(o, c);
}

int vsnprintf(char *buf, size_t size, const char *fmt, va_list ap)
{
	struct out o = { buf, size, 0 };
	for (; *fmt; ++fmt) {
		int left = 0, zero = 0, plus = 0, space = 0, width = 0, prec = -1, lng = 0;
		/* Digits are built backwards from the end; a 64-bit value needs at most 22 octal digits
		   and a terminator. */
		char tmp[24], *digits, sign = 0;
		const char *s;
		int n, is_signed = 0, base = 10, upper = 0;
		unsigned long long u = 0;

		if (*fmt != '%') {
			put(&o, *fmt);
			continue;
		}
		for (++fmt;; ++fmt) {
			if (*fmt == '-')
				left = 1;
			else if (*fmt == '0')
				zero = 1;
			else if (*fmt == '+')
				plus = 1;
			else if (*fmt == ' ')
				space = 1;
			else
				break;
		}
		if (*fmt == '*') {
			width = va_arg(ap, int);
			if (width < 0)
				left = 1, width = -width;
			++fmt;
		} else {
			while (*fmt >= '0' && *fmt <= '9')
				width = width * 10 + (*fmt++ - '0');
		}
		if (*fmt == '.') {
			++fmt;
			prec = 0;
			if (*fmt == '*') {
				/* A negative value stays negative and so counts as no precision in the tests
				   below. */
				prec = va_arg(ap, int);
				++fmt;
			} else {
				while (*fmt >= '0' && *fmt <= '9')
					prec = prec * 10 + (*fmt++ - '0');
			}
		}
		for (;; ++fmt) {
			if (*fmt == 'l')
				++lng;
			else if (*fmt == 'h' || *fmt == 'z')
				;
			else
				break;
		}
		switch (*fmt) {
		case 0:
			/* The format ended inside a conversion. Stepping back lets the outer loop's increment
			   land on the terminator again. */
			--fmt;
			continue;
		case '%':
			put(&o, '%');
			continue;
		case 'c':
			tmp[0] = (char)va_arg(ap, int);
			tmp[1] = 0;
			s = tmp;
			/* Set rather than measured, so %c with 0 still emits one character. */
			n = 1;
			goto text;
		case 's':
			s = va_arg(ap, const char *);
			if (!s)
				s = "(null)";
			for (n = 0; s[n] && (prec < 0 || n < prec); ++n)
				;
		text:
			if (!left)
				pad(&o, ' ', width - n);
			for (int i = 0; i < n; ++i)
				put(&o, s[i]);
			if (left)
				pad(&o, ' ', width - n);
			continue;
		case 'd':
		case 'i':
			is_signed = 1;
			break;
		case 'u':
			break;
		case 'x':
			base = 16;
			break;
		case 'X':
			base = 16;
			upper = 1;
			break;
		case 'o':
			base = 8;
			break;
		case 'p':
			base = 16;
			u = (uintptr_t)va_arg(ap, void *);
			/* Marks u as already fetched, so no second argument is taken below. */
			lng = -1;
			break;
		default:
			put(&o, '%');
			put(&o, *fmt);
			continue;
		}
		if (lng >= 0) {
			if (is_signed) {
				long long v = lng >= 2 ? va_arg(ap, long long) : lng ? va_arg(ap, long) : va_arg(ap, int);
				if (v < 0)
					sign = '-', u = 0ull - (unsigned long long)v;
				else
					u = (unsigned long long)v, sign = plus ? '+' : space ? ' ' : 0;
			} else {
				u = lng >= 2 ? va_arg(ap, unsigned long long) : lng ? va_arg(ap, unsigned long) : va_arg(ap, unsigned);
			}
		}
		digits = tmp + sizeof tmp;
		*--digits = 0;
		do {
			unsigned d = (unsigned)(u % (unsigned)base);
			*--digits = (char)(d < 10 ? '0' + d : (upper ? 'A' : 'a') + d - 10);
			u /= (unsigned)base;
		} while (u);
		n = (int)strlen(digits);
		{
			int zeros = prec > n ? prec - n : 0;
			int total = n + zeros + (sign ? 1 : 0);
			/* Zero fill yields to '-' and to a precision. For %06d and -42, total is 3, so three
			   zeros are added and the sign goes first: -00042. */
			if (zero && !left && prec < 0 && width > total)
				zeros += width - total, total = width;
			if (!left)
				pad(&o, ' ', width - total);
			if (sign)
				put(&o, sign);
			pad(&o, '0', zeros);
			for (int i = 0; i < n; ++i)
				put(&o, digits[i]);
			if (left)
				pad(&o, ' ', width - total);
		}
	}
	if (o.size)
		o.buf[o.len < o.size ? o.len : o.size - 1] = 0;
	/* The full length, even if the text was cut; a result of size or more means truncation. */
	return (int)o.len;
}

int snprintf(char *buf, size_t size, const char *fmt, ...)
{
	va_list ap;
	int n;
	va_start(ap, fmt);
	n = vsnprintf(buf, size, fmt, ap);
	va_end(ap);
	return n;
}

int sprintf(char *buf, const char *fmt, ...)
{
	va_list ap;
	int n;
	va_start(ap, fmt);
	n = vsnprintf(buf, (size_t)-1 / 2, fmt, ap);
	va_end(ap);
	return n;
}

int printf(const char *fmt, ...)
{
	char line[256];
	va_list ap;
	int n;
	va_start(ap, fmt);
	n = vsnprintf(line, sizeof line, fmt, ap);
	va_end(ap);
	/* One diagnostic line per call: a final newline is the line's end. */
	{
		/* Measures the stored line, as n may exceed the buffer. */
		size_t len = strlen(line);
		if (len && line[len - 1] == '\n')
			line[len - 1] = 0;
	}
	zavDebugOutputString(line);
	return n;
}

int puts(const char *s)
{
	zavDebugOutputString(s);
	return 0;
}
