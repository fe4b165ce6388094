// String and memory routines. Characters are compared and returned as signed
// bytes, and case conversion knows only the ASCII letters; callers (sorting,
// key matching) rely on both.
#include "stdlib/YtStdlib.h"

#include "stdlib/YtStdlibGlobals.h"

namespace {
// The cast fixes a byte's sign whether or not plain char is signed on the platform: 0x80 is -128
// everywhere. upper() passes such negative values through unchanged, so the two can be nested.
inline int sbyte(char c) { return (int)(signed char)c; }
inline int upper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
inline bool isSpace(int c) { return c == ' ' || (c >= 9 && c <= 13); }
}  // namespace

ZAV_EXTERN_C_BEGIN

size_t YtStrnlen(const char* s, size_t n) {
    size_t i = 0;
    while (i < n && s[i]) i++;
    return i;
}

// Counts 16-bit units, so a UTF-16 surrogate pair adds 2.
size_t YtWcslen(const uint16_t* s) {
    size_t i = 0;
    while (s[i]) i++;
    return i;
}

char* YtStrcpy(char* dst, const char* src) {
    char* d = dst;
    while ((*d++ = *src++) != 0) {
    }
    return dst;
}

// When src has n or more characters, dst gets no terminator: "abcd" with n = 3 stores a, b and c
// only. After a shorter src the rest of the n bytes is zeroed.
char* YtStrncpy(char* dst, const char* src, size_t n) {
    size_t i = 0;
    for (; i < n && src[i]; i++) dst[i] = src[i];
    for (; i < n; i++) dst[i] = 0;
    return dst;
}

char* YtStrcat(char* dst, const char* src) {
    YtStrcpy(dst + YtStrlen(dst), src);
    return dst;
}

// n limits what is taken from src, not the size of dst. The terminator comes on top, so up to n +
// 1 bytes are written from the old end of the text.
char* YtStrncat(char* dst, const char* src, size_t n) {
    char* d = dst + YtStrlen(dst);
    size_t i = 0;
    for (; i < n && src[i]; i++) d[i] = src[i];
    d[i] = 0;
    return dst;
}

int YtStrcmp(const char* a, const char* b) {
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return sbyte(*a) - sbyte(*b);
}

int YtStrncmp(const char* a, const char* b, size_t n) {
    for (; n; n--, a++, b++) {
        if (*a != *b) return sbyte(*a) - sbyte(*b);
        if (!*a) return 0;
    }
    return 0;
}

// Folding to capitals also decides the order: '_' against 'a' gives 95 - 65 = 30, where YtStrcmp
// gives 95 - 97 = -2.
int YtStrcmpi(const char* a, const char* b) {
    for (;; a++, b++) {
        int ca = upper(sbyte(*a)), cb = upper(sbyte(*b));
        if (ca != cb || !ca) return ca - cb;
    }
}

int YtStrncmpi(const char* a, const char* b, size_t n) {
    for (; n; n--, a++, b++) {
        int ca = upper(sbyte(*a)), cb = upper(sbyte(*b));
        if (ca != cb || !ca) return ca - cb;
    }
    return 0;
}

// Unlike the standard memcmp, 0xFF orders before 0x00 here (-1 - 0 = -1).
int YtMemcmp(const void* a, const void* b, size_t n) {
    const char* pa = (const char*)a;
    const char* pb = (const char*)b;
    for (size_t i = 0; i < n; i++) {
        if (pa[i] != pb[i]) return sbyte(pa[i]) - sbyte(pb[i]);
    }
    return 0;
}

char* YtStrstr(const char* text, const char* needle) {
    // Tested before the needle, so an empty text gives null even for an empty needle.
    if (!*text) return nullptr;
    if (!*needle) return (char*)text;
    for (; *text; text++) {
        size_t i = 0;
        while (needle[i] && text[i] == needle[i]) i++;
        if (!needle[i]) return (char*)text;
    }
    return nullptr;
}

char* YtStrrchr(const char* s, int c) {
    if (c == 0) return nullptr;
    for (size_t i = YtStrlen(s); i > 0; i--) {
        if (sbyte(s[i - 1]) == c) return (char*)s + i - 1;
    }
    return nullptr;
}

// Cuts the caller's text in place, and a null text continues from the shared position. ",a,,"
// split at "," gives "", "a", "" and "", then null.
char* YtStrtok(char* text, const char* separators) {
    YtStdlibGlobals* g = YtStdlibGetGlobals_internal();
    if (text) {
        g->tokenPos = text;
    }
    char* start = g->tokenPos;
    if (!start) return nullptr;
    // Every separator ends a token, so neighbouring separators give empty
    // tokens; the token that reaches the end of the text is returned once.
    for (char* p = start;; p++) {
        if (*p == 0) {
            g->tokenPos = nullptr;
            return start;
        }
        for (const char* s = separators; *s; s++) {
            if (*p == *s) {
                *p = 0;
                g->tokenPos = p + 1;
                return start;
            }
        }
    }
}

int YtToupper(int c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
int YtTolower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

int YtAtoi(const char* s) {
    while (isSpace((unsigned char)*s)) s++;
    bool neg = false;
    if (*s == '-') {
        neg = true;
        s++;
    }
    if (*s == '+') s++;
    // Unsigned arithmetic lets long numbers wrap instead of overflowing a signed int: "4294967297"
    // gives 1.
    uint32_t v = 0;
    while (*s >= '0' && *s <= '9') v = v * 10u + (uint32_t)(*s++ - '0');
    return (int)(neg ? 0u - v : v);
}

namespace {
// Shared by YtStrtol and YtStrtoul; 'unsignedForm' selects the differences
// of YtStrtoul (digits only up to f, stricter base-0 prefix, no prefix skip
// with an explicit base 16).
unsigned long parseInteger(const char* text, char** end, int base, bool unsignedForm) {
    const char* s = text;
    while (isSpace((unsigned char)*s)) s++;
    bool neg = false;
    if (*s == '-') {
        neg = true;
        s++;
    } else if (*s == '+') {
        s++;
    }
    auto digitOf = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (unsignedForm) {
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return 99;
        }
        if (c >= 'a' && c <= 'z') return c - 'a' + 10;
        if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
        // 99 is above the largest accepted base, so any other character ends the number.
        return 99;
    };
    if (base == 0) {
        // "0xg" shows the difference: the signed form skips the prefix, finds no digit and sets
        // end to text; the unsigned form falls to base 8, reads the 0 and stops at the x.
        if (s[0] == '0' && s[1] == 'x' && (!unsignedForm || digitOf(s[2]) < 16)) {
            base = 16;
            s += 2;
        } else if (s[0] == '0') {
            base = 8;
        } else {
            base = 10;
        }
    } else if (base == 16 && !unsignedForm && s[0] == '0' && s[1] == 'x') {
        s += 2;
    }
    uint32_t v = 0;
    const char* digits = s;
    // Any other base reads no digit, which gives 0 with end at text.
    if (base >= 2 && base <= 36) {
        for (;;) {
            int d = digitOf(*s);
            if (d >= base) break;
            v = v * (uint32_t)base + (uint32_t)d;
            s++;
        }
    }
    // Without a digit, end goes back to the very start, before any spaces and sign already
    // skipped.
    if (end) *end = (char*)(s == digits ? text : s);
    return neg ? 0u - v : v;
}
}  // namespace

// The value wraps at 32 bits and is not clamped: "2147483648" gives -2147483648. The int32_t cast
// extends the sign where long has 64 bits, so "-1" stays -1.
long YtStrtol(const char* text, char** end, int base) {
    return (long)(int32_t)parseInteger(text, end, base, false);
}

unsigned long YtStrtoul(const char* text, char** end, int base) {
    return (unsigned long)(uint32_t)parseInteger(text, end, base, true);
}

void* YtMemmove(void* dst, const void* src, size_t n) {
    unsigned char* d = (unsigned char*)dst;
    const unsigned char* s = (const unsigned char*)src;
    // The copy runs away from the overlap: forwards when dst lies below src, backwards when above.
    // The other order would overwrite source bytes before they are read.
    if (d < s) {
        while (n--) *d++ = *s++;
    } else if (d > s) {
        while (n--) d[n] = s[n];
    }
    return dst;
}

void* YtMemset(void* dst, int c, size_t n) {
    unsigned char* d = (unsigned char*)dst;
    while (n--) *d++ = (unsigned char)c;
    return dst;
}

void YtBzero(void* dst, size_t n) { YtMemset(dst, 0, n); }

ZAV_EXTERN_C_END
