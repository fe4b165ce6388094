// The runtime's printf family: one engine over an InternalFile, writing to an
// unbounded or a bounded string.
#include "stdlib/YtInternalFile.h"
#include "stdlib/YtStdlib.h"

#include <string.h>

namespace {

// Formats printf-style text into a caller's string. YtSprintf and YtSnprintf lead to their va_list
// forms, which set up an unbounded or bounded InternalFile and run __Ytvfprintf. The engine copies
// ordinary text with copyUntil and passes conversions to number, stringOut or fixedPoint, which
// write through the small helpers. They share cur and count, which must move together, and in
// bounded mode count must not pass size. The engine writes no terminator; the va_list wrappers add
// it afterwards.
enum {
    F_LEFT = 1,
    F_PLUS = 2,
    F_SPACE = 4,
    F_SPECIAL = 8,
    F_ZERO = 16,
    F_SIGNED = 32,
    F_UPPER = 64,
};

// A byte 0xFF is never written, from any conversion or from the format.
inline void writech(InternalFile* f, char c) {
    if ((unsigned char)c == 0xFF) return;
    // A byte that does not fit is dropped without being counted, so the engine's result is what
    // was stored, not what the whole text would have needed.
    if (f->mode == YT_FILE_BOUNDED && f->count >= f->size) return;
    *f->cur++ = c;
    f->count++;
}

// Bulk form of writech for runs of text: copies what fits, dropping 0xFF.
inline void writeRun(InternalFile* f, const char* s, size_t n, bool clean = false) {
    if (f->mode == YT_FILE_BOUNDED) {
        // Cannot go negative, because the writers here keep count at or below size.
        size_t room = (size_t)(f->size - f->count);
        if (n > room) {
            // Bytes 0xFF take no room, so the run may still fit: go byte by byte.
            for (size_t i = 0; i < n && f->count < f->size; i++) writech(f, s[i]);
            return;
        }
    }
    // clean is the caller's word that the run holds no 0xFF, which saves the search.
    if (clean || !memchr(s, 0xFF, n)) {
        memcpy(f->cur, s, n);
        f->cur += n;
        f->count += (int32_t)n;
        return;
    }
    char* d = f->cur;
    for (const char* e = s + n; s < e; s++) {
        // Stores first and advances only for a byte to keep, so the next byte overwrites a 0xFF. A
        // last 0xFF can remain just behind the counted text, still within the n bytes checked
        // above.
        char c = *s;
        *d = c;
        d += (unsigned char)c != 0xFF;
    }
    f->count += (int32_t)(d - f->cur);
    f->cur = d;
}

// A zero or negative n writes nothing; callers rely on this and pass width minus length unchecked.
// Clipping to the room first spares a huge width from looping long after the buffer is full.
inline void writeRepeat(InternalFile* f, char c, int64_t n) {
    if (f->mode == YT_FILE_BOUNDED && n > f->size - f->count) n = f->size - f->count;
    for (; n > 0; n--) writech(f, c);
}

// Widths and precisions written in the format saturate instead of overflowing.
inline int readNumber(const char*& fmt) {
    // fmt is a reference and ends up on the first character that is not a digit.
    int v = 0;
    while (*fmt >= '0' && *fmt <= '9') {
        int d = *fmt++ - '0';
        // The test runs before the multiplication. For 2147483648, v is 214748364 and d is 8; the
        // limit is 214748363, so the result stays at 0x7FFFFFFF, also for further digits.
        v = v > (0x7FFFFFFF - d) / 10 ? 0x7FFFFFFF : v * 10 + d;
    }
    return v;
}

// Output order is blanks, sign, prefix, zeros, digits, blanks. width shrinks by each part until
// only padding is left: "%6.3d" of -5 goes from 6 to 5 for the sign and to 2 for three digits,
// giving "  -005".
void number(InternalFile* f, uint64_t value, int base, int64_t width, int64_t precision, int flags) {
    if (base < 2 || base > 36) return;
    const char* digits = (flags & F_UPPER) ? "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                           : "0123456789abcdefghijklmnopqrstuvwxyz";
    if (flags & F_LEFT) flags &= ~F_ZERO;
    char sign = 0;
    if (flags & F_SIGNED) {
        if ((int64_t)value < 0) {
            sign = '-';
            // Negating as unsigned also works for the smallest 64-bit integer, whose magnitude has
            // no signed form.
            value = 0 - value;
        } else if (flags & F_PLUS) {
            sign = '+';
        } else if (flags & F_SPACE) {
            sign = ' ';
        }
    }
    if (sign) width--;
    // Depends on the base alone, not on the value, so "%#x" of 0 prints "0x0".
    bool prefix = (flags & F_SPECIAL) && (base == 8 || base == 16);
    if (prefix) width -= (base == 16) ? 2 : 1;

    // Holds the longest case, 64 binary digits. Digits come out lowest first, so they are written
    // from the end backwards.
    char tmp[66];
    char* end = tmp + sizeof tmp;
    char* p = end;
    // The loops below produce nothing for 0, so it gets its digit here; "%.0d" of 0 therefore
    // prints "0".
    if (value == 0) {
        *--p = '0';
    } else if (base == 10) {
        uint32_t v32;
        // Divides in 64 bits only until the rest fits 32; the digits are the same either way.
        while (value > 0xFFFFFFFFu) {
            *--p = (char)('0' + value % 10);
            value /= 10;
        }
        for (v32 = (uint32_t)value; v32; v32 /= 10) *--p = (char)('0' + v32 % 10);
    } else if ((base & (base - 1)) == 0) {
        // In a power-of-two base a digit is a group of bits: for base 16, shift 4 and mask 15 turn
        // 0x2F into 'f', then '2'.
        int shift = base == 2 ? 1 : base == 4 ? 2 : base == 8 ? 3 : base == 16 ? 4 : 5;
        for (; value; value >>= shift) *--p = digits[value & (uint64_t)(base - 1)];
    } else {
        for (; value > 0xFFFFFFFFu; value /= (unsigned)base) *--p = digits[value % (unsigned)base];
        for (uint32_t v32 = (uint32_t)value; v32; v32 /= (unsigned)base) *--p = digits[v32 % (unsigned)base];
    }
    int n = (int)(end - p);
    // Precision is the least number of digits, and -1 for none also ends up as n. The difference
    // is filled with zeros below.
    if (precision < n) precision = n;
    width -= precision;

    // Blanks go before the sign, zero padding after sign and prefix: "%#06x" of 31 gives "0x001f".
    // Setting width to 0 keeps the later padding steps from repeating it.
    if (!(flags & (F_ZERO | F_LEFT))) writeRepeat(f, ' ', width), width = 0;
    if (sign) writech(f, sign);
    if (prefix) {
        writech(f, '0');
        if (base == 16) writech(f, (flags & F_UPPER) ? 'X' : 'x');
    }
    if (!(flags & F_LEFT)) writeRepeat(f, '0', width), width = 0;
    writeRepeat(f, '0', precision - n);
    writeRun(f, p, (size_t)n, true);
    writeRepeat(f, ' ', width);
}

// The fixed-point "%f": integer part through a saturating 32-bit conversion,
// then at most four truncated decimals, each derived in double arithmetic as
// callers' texts depend on (0.125 prints "0.1249").
void fixedPoint(InternalFile* f, double v) {
    if (v != v) v = 0;  // NaN has no digits to show
    if (v < 0) {
        writech(f, '-');
        v = -v;
    }
    int32_t whole;
    double frac;
    // Caught before the cast, since converting a double beyond the int32 range is undefined.
    if (v >= 2147483648.0) {
        whole = 2147483647;
        frac = 0;  // a saturated value has no meaningful fraction left
    } else {
        whole = (int32_t)v;
        frac = v - (double)whole;
    }
    number(f, (uint64_t)(uint32_t)whole, 10, 0, -1, 0);
    // A whole number prints without a point: 3.0 gives "3".
    if (frac == 0) return;
    writech(f, '.');
    static const double scale[4] = {10.0, 100.0, 1000.0, 10000.0};
    for (int i = 0; i < 4; i++) {
        // Cuts the digit off without rounding. For 0.125, taking away 0.1 and 0.02 leaves slightly
        // less than 0.005, so the third digit is 4 and the fourth 9.
        int d = (int)(frac * scale[i]);
        // Binary rounding can leave a remainder a hair below zero; never let
        // that turn into a non-digit.
        if (d < 0) d = 0;
        if (d > 9) d = 9;
        writech(f, (char)('0' + d));
        if (i == 3) break;
        frac -= (double)d / scale[i];
        // Ends early once nothing is left, so 0.5 prints "0.5" without trailing zeros.
        if (frac == 0) break;
    }
}

// Bytes that end a run of ordinary format text, and of a string argument.
// 0xFF ends both because it is never output.
struct StopTable {
    bool t[256];
    constexpr StopTable(bool percent) : t() {
        // The terminator must be marked, or copyUntil would run past the end of the string.
        t[0] = true;
        t[0xFF] = true;
        if (percent) t[(unsigned char)'%'] = true;
    }
};
constexpr StopTable kFormatStopTable(true);
constexpr StopTable kStringStopTable(false);
const bool* const kFormatStop = kFormatStopTable.t;
const bool* const kStringStop = kStringStopTable.t;

// Copies bytes from s up to the first one marked in stop, as far as they fit;
// returns the position of that byte. One pass, no separate length count.
inline const char* copyUntil(InternalFile* f, const char* s, const bool* stop) {
    char* d = f->cur;
    if (f->mode == YT_FILE_BOUNDED) {
        // When the buffer is full, s still walks on to its stop byte without storing. The engine
        // needs that position to go on in the format, and stringOut takes the text's length from
        // it.
        char* e = d + (f->size - f->count);
        while (d < e && !stop[(unsigned char)*s]) *d++ = *s++;
        while (!stop[(unsigned char)*s]) s++;
    } else {
        while (!stop[(unsigned char)*s]) *d++ = *s++;
    }
    f->count += (int32_t)(d - f->cur);
    f->cur = d;
    return s;
}

template <typename Ch>
void stringOut(InternalFile* f, const Ch* s, int64_t width, int precision, int flags) {
    // Built in the argument's own character type, so width and precision apply as to other text:
    // "%.3s" of null prints "<NU".
    static const Ch nullText[] = {'<', 'N', 'U', 'L', 'L', '>', 0};
    if (!s) s = nullText;
    if (sizeof(Ch) == 1 && precision < 0 && (width <= 0 || (flags & F_LEFT))) {
        // The common case: no length needed before the text.
        const char* p = (const char*)s;
        for (;;) {
            p = copyUntil(f, p, kStringStop);
            if (!*p) break;
            p++;  // a 0xFF, never output
        }
        // Counts source bytes, including any 0xFF and those that did not fit. Without a width the
        // difference is negative and no blanks follow.
        int64_t len = p - (const char*)s;
        writeRepeat(f, ' ', width - len);
        return;
    }
    int len = 0;
    if (sizeof(Ch) == 1) {
        // strnlen looks at no more than precision bytes, so "%.4s" also works on four characters
        // without a terminator.
        size_t n = precision < 0 ? strlen((const char*)s) : strnlen((const char*)s, (size_t)precision);
        len = n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)n;
    } else {
        unsigned limit = precision < 0 ? 0x7FFFFFFFu : (unsigned)precision;
        while ((unsigned)len < limit && s[len]) len++;
    }
    if (!(flags & F_LEFT)) writeRepeat(f, ' ', width - len);
    if (sizeof(Ch) == 1) {
        writeRun(f, (const char*)s, (size_t)len);
    } else {
        // Keeps the low byte of each unit and encodes nothing: 0x0141 prints as 'A'.
        for (int i = 0; i < len; i++) writech(f, (char)(s[i] & 0xFF));
    }
    if (flags & F_LEFT) writeRepeat(f, ' ', width - len);
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ZAV_EXTERN_C_BEGIN

int __Ytvfprintf(InternalFile* f, const char* fmt, va_list args) {
    va_list ap;
    va_copy(ap, args);
    // A stream may already hold text; the result counts only what this call adds.
    int start = f->count;
    for (; *fmt; fmt++) {
        if (*fmt != '%') {
            fmt = copyUntil(f, fmt, kFormatStop);
            if (!*fmt) break;
            if (*fmt == '%') fmt--;  // the loop's step brings us back to it
            continue;                // a 0xFF is stepped over
        }
        int flags = 0;
        // Flags may come in any order and repeat. A leading 0 is taken here, so it is not part of
        // the width.
        for (;;) {
            char c = *++fmt;
            if (c == '-') flags |= F_LEFT;
            else if (c == '+') flags |= F_PLUS;
            else if (c == ' ') flags |= F_SPACE;
            else if (c == '#') flags |= F_SPECIAL;
            else if (c == '0') flags |= F_ZERO;
            else break;
        }
        int width = -1;
        if (isDigit(*fmt)) {
            width = readNumber(fmt);
        } else if (*fmt == '*') {
            fmt++;
            width = va_arg(ap, int);
            if (width < 0) {
                // A negative "*" width means left alignment with its magnitude: -5 acts like "-5"
                // in the format. The smallest int cannot be negated, so it becomes the largest
                // one.
                width = width == -0x7FFFFFFF - 1 ? 0x7FFFFFFF : -width;
                flags |= F_LEFT;
            }
        }
        int precision = -1;
        if (*fmt == '.') {
            fmt++;
            precision = 0;
            if (isDigit(*fmt)) {
                precision = readNumber(fmt);
            } else if (*fmt == '*') {
                fmt++;
                precision = va_arg(ap, int);
                // A negative "*" precision counts as 0 here, so "%.*s" with -1 prints no text.
                if (precision < 0) precision = 0;
            }
        }
        if (flags & F_LEFT) flags &= ~F_ZERO;

        char qualifier = 0;  // 'h', 'l' (32-bit; also wide strings), 'L' (64-bit)
        bool unrecognised = false;
        switch (*fmt) {
            case 'h':
            case 'w':
                // 'w' means the same as 'l'. 'h' matters only to "%S"; an integer with it is still
                // printed as a whole int.
                qualifier = *fmt == 'w' ? 'l' : 'h';
                fmt++;
                break;
            case 'l':
                fmt++;
                if (*fmt == 'l') {
                    qualifier = 'L';
                    fmt++;
                } else {
                    qualifier = 'l';
                }
                break;
            case 'L':
                qualifier = 'L';
                fmt++;
                break;
            case 'Z': {
                // 'Z' is dropped if one of these conversions follows, and the argument is read as
                // 32 bits. Otherwise fmt stays on the 'Z', which is printed as an unknown
                // conversion.
                char n = fmt[1];
                if (n == 'X' || n == 'b' || n == 'd' || n == 'i' || n == 'o' || n == 'u' || n == 'x') fmt++;
                break;
            }
            case 'I':
                if (fmt[1] == '6' && fmt[2] == '4') {
                    qualifier = 'L';
                    fmt += 3;
                } else {
                    unrecognised = true;
                }
                break;
            default:
                break;
        }
        char c = *fmt;
        if (unrecognised) c = 'I';

        int base = 10;
        // Cases that finish their own output use continue, which runs the loop's step past the
        // conversion character. The integer cases break to reach the shared argument code below.
        switch (c) {
            case 'c':
            case 'C': {
                // A value of 0 stores a zero byte, which counts like any other character.
                char ch = (char)va_arg(ap, int);
                if (!(flags & F_LEFT)) writeRepeat(f, ' ', (int64_t)width - 1);
                writech(f, ch);
                if (flags & F_LEFT) writeRepeat(f, ' ', (int64_t)width - 1);
                continue;
            }
            case 's':
                if (qualifier == 'l')
                    stringOut(f, va_arg(ap, const uint16_t*), width, precision, flags);
                else
                    stringOut(f, va_arg(ap, const char*), width, precision, flags);
                continue;
            case 'S':
                // The reverse of "%s": text is 16-bit unless 'h' is given.
                if (qualifier == 'h')
                    stringOut(f, va_arg(ap, const char*), width, precision, flags);
                else
                    stringOut(f, va_arg(ap, const uint16_t*), width, precision, flags);
                continue;
            case 'p':
            case 'e':
            case 'E':
            case 'g':
            case 'G': {
                writech(f, '0');
                writech(f, 'x');
                if (width < 0) {
                    // The "0x" is already written and not part of this width, so pointer 0x1234
                    // prints "0x00001234". F_SPECIAL is masked out below because number would add
                    // a second prefix.
                    width = 8;
                    flags |= F_ZERO;
                }
                // One argument word. Pointers on a 64-bit host are printed whole.
                uint64_t word = (c == 'p') ? (uint64_t)(uintptr_t)va_arg(ap, void*) : (uint64_t)va_arg(ap, uint32_t);
                number(f, word, 16, width, precision, flags & ~(F_SPECIAL | F_PLUS | F_SPACE));
                continue;
            }
            case 'f':
                // Flags, width and precision are read but not passed on: "%8.2f" of 1.5 prints
                // "1.5".
                fixedPoint(f, va_arg(ap, double));
                continue;
            case 'n': {
                // The argument is taken so that later ones keep their places. It receives 0, not
                // the count so far.
                int* p = va_arg(ap, int*);
                if (p) *p = 0;
                continue;
            }
            case '%':
                writech(f, '%');
                continue;
            case 'o':
                base = 8;
                break;
            case 'X':
                flags |= F_UPPER;
                base = 16;
                break;
            case 'x':
                base = 16;
                break;
            case 'b':
                base = 2;
                break;
            case 'd':
            case 'i':
                flags |= F_SIGNED;
                break;
            case 'u':
                break;
            default:
                // An unknown conversion takes no argument and prints as "%" and its character;
                // flags and width are lost, so "%5y" gives "%y".
                writech(f, '%');
                if (c) {
                    writech(f, c);
                } else {
                    // Steps back so that the loop's own step lands on the terminator instead of
                    // passing it.
                    fmt--;  // the format ended inside the conversion
                }
                continue;
        }
        uint64_t value;
        if (qualifier == 'L') {
            value = (uint64_t)va_arg(ap, unsigned long long);
        } else if (flags & F_SIGNED) {
            // Sign extension lets number see a negative value in its 64-bit test. The unsigned
            // branch must not extend the sign, so "%x" of -1 prints eight f's rather than sixteen.
            value = (uint64_t)(int64_t)va_arg(ap, int);
        } else {
            value = (uint64_t)va_arg(ap, unsigned int);
        }
        number(f, value, base, width, precision, flags);
    }
    va_end(ap);
    return f->count - start;
}

int YtVsnprintf(char* buffer, uint32_t size, const char* format, va_list args) {
    // The buffer is not touched, and not even terminated.
    if (size == 0) return 0;
    // Sizes are int32 in the stream; anything larger is effectively unbounded.
    InternalFile f = {buffer, size > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)size, 0, 0, YT_FILE_BOUNDED, -1};
    __Ytvfprintf(&f, format, args);
    // True only if a byte is left for the terminator.
    if (f.count < f.size) {
        buffer[f.count] = 0;
        return f.count;
    }
    // The buffer is full, so the last stored byte gives way to the terminator. With size 4,
    // "hello" is stored as "hell", becomes "hel" and returns 3; the result does not show that text
    // was cut.
    buffer[f.size - 1] = 0;
    return f.size - 1;
}

int YtSnprintf(char* buffer, int size, const char* format, ...) {
    // A negative size has to stop here, since the cast below would turn it into a huge one.
    if (size <= 0) return 0;
    va_list ap;
    va_start(ap, format);
    int n = YtVsnprintf(buffer, (uint32_t)size, format, ap);
    va_end(ap);
    return n;
}

// Nothing limits the output: the caller must provide room for the whole text and its terminator.
int YtVsprintf(char* buffer, const char* format, va_list args) {
    InternalFile f = {buffer, 0, 0, 0, YT_FILE_STRING, -1};
    __Ytvfprintf(&f, format, args);
    buffer[f.count] = 0;
    return f.count;
}

int YtSprintf(char* buffer, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = YtVsprintf(buffer, format, ap);
    va_end(ap);
    return n;
}

ZAV_EXTERN_C_END
