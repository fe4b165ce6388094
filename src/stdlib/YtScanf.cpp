// The runtime's sscanf and strtod. Numbers are collected into the module's
// token buffer and converted from there, so neither is re-entrant.
#include "stdlib/YtInternalFile.h"
#include "stdlib/YtStdlib.h"
#include "stdlib/YtStdlibGlobals.h"

// Scans a string under a scanf-style format and stores the results through the caller's pointers.
// YtSscanf leads to YtVsscanf, which puts the string into an InternalFile and runs __YtVfscanf
// over it. That loop walks the format and pulls input through Input; number characters are
// gathered in the token of g_YtStdlibGlobals and converted from there, while strings, characters
// and scansets go straight to the target. There is one token for the whole process, so two threads
// scanning numbers at once would mix their digits. YtStrtod converts float tokens, but reads only
// the text it is given.
YtStdlibGlobals g_YtStdlibGlobals;

ZAV_EXTERN_C_BEGIN
YtStdlibGlobals* YtStdlibGetGlobals_internal(void) { return &g_YtStdlibGlobals; }
ZAV_EXTERN_C_END

namespace {

inline bool isSpace(int c) { return c == ' ' || (c >= 9 && c <= 13); }
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
inline bool isOctal(int c) { return c >= '0' && c <= '7'; }
inline bool isHex(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// ---- strtod tables -------------------------------------------------------
#define P10(n) 1e-##n
// Entry k is the weight of decimal digit k+1 after the point. The table's length is also the limit
// that YtStrtod checks before it indexes.
const double kFraction[59] = {
    P10(1),  P10(2),  P10(3),  P10(4),  P10(5),  P10(6),  P10(7),  P10(8),  P10(9),  P10(10),
    P10(11), P10(12), P10(13), P10(14), P10(15), P10(16), P10(17), P10(18), P10(19), P10(20),
    P10(21), P10(22), P10(23), P10(24), P10(25), P10(26), P10(27), P10(28), P10(29), P10(30),
    P10(31), P10(32), P10(33), P10(34), P10(35), P10(36), P10(37), P10(38), P10(39), P10(40),
    P10(41), P10(42), P10(43), P10(44), P10(45), P10(46), P10(47), P10(48), P10(49), P10(50),
    P10(51), P10(52), P10(53), P10(54), P10(55), P10(56), P10(57), P10(58), P10(59),
};
#undef P10
// kTens and kUnits cover the last two digits of a decimal exponent; YtStrtod multiplies in the
// hundreds as steps of 1e100.
const double kTens[10] = {1e0, 1e10, 1e20, 1e30, 1e40, 1e50, 1e60, 1e70, 1e80, 1e90};
const double kUnits[10] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// ---- input stream ----------------------------------------------------------
// The scanner reads an unbounded string; 'count' is the number of characters
// consumed, which "%n" reports.
struct Input {
    // Borrowed: reading moves cur and count in the caller's stream, so the position outlives this
    // wrapper.
    InternalFile* f;
    // The cast keeps bytes from 0x80 up positive, so the result can index a 256-entry scanset. 0
    // means the end of the string.
    int peek() const { return (unsigned char)f->cur[0]; }
    // Looks ahead without consuming. The loop stops at a terminator before position i, so a
    // lookahead near the end gives 0 and never reads past the string.
    int peekAt(int i) const {
        for (int k = 0; k < i; k++)
            if (!f->cur[k]) return 0;
        return (unsigned char)f->cur[i];
    }
    int readch() {
        int c = (unsigned char)*f->cur;
        // At the terminator neither cur nor count moves, so reading again at the end keeps giving
        // 0.
        if (c) {
            f->cur++;
            f->count++;
        }
        return c;
    }
};

// Collects number characters into the token buffer: at most 254 are kept,
// the rest are consumed and dropped.
struct Token {
    YtStdlibGlobals* g;
    void reset() { g->tokenCount = 0; g->token[0] = 0; }
    void add(char c) {
        // One slot stays free for the terminator, which is rewritten after each character; the
        // token is a valid C string at any moment.
        if (g->tokenCount < YT_TOKEN_CAPACITY - 1) {
            g->token[g->tokenCount++] = c;
            g->token[g->tokenCount] = 0;
        }
    }
};

enum NumKind { NUM_DEC, NUM_ANY, NUM_OCT, NUM_HEX };

// Reads an integer's characters; returns the number of digits seen.
int collectInteger(Input& in, Token& tok, int width, NumKind kind, bool grouping) {
    // Counts the characters taken against the width: sign, prefix and grouping commas as well as
    // digits. "%4d" on "-12345" takes "-123" and leaves "45". A width of 0 or less means no limit.
    int used = 0;
    auto room = [&]() { return width <= 0 || used < width; };
    int c = in.peek();
    if ((c == '-' || c == '+') && room()) {
        tok.add((char)in.readch());
        used++;
    }
    if (kind == NUM_ANY || kind == NUM_HEX) {
        // The prefix is taken only if a hex digit follows it and the width has room for that digit
        // too. Otherwise the 0 is read as an ordinary digit and the x stays in the input, as with
        // "0xg".
        if (room() && in.peek() == '0' && (width <= 0 || used + 1 < width) &&
            (in.peekAt(1) == 'x' || in.peekAt(1) == 'X') && isHex(in.peekAt(2)) &&
            (width <= 0 || used + 2 < width)) {
            in.readch();
            int x = in.readch();
            used += 2;
            // "%x" converts with a fixed base 16 and needs only the digits. "%i" converts with
            // base 0, so the prefix has to stay in the token to show the base.
            if (kind == NUM_ANY) {
                tok.add('0');
                tok.add((char)(x | 0x20));  // the converter knows only a lower-case prefix
            }
            kind = NUM_HEX;
        } else if (kind == NUM_ANY) {
            // The leading 0 is only peeked at here. The loop below reads it as an octal digit, so
            // a lone "0" still counts as one digit, and "089" under "%i" gives 0 and leaves "89".
            kind = in.peek() == '0' ? NUM_OCT : NUM_DEC;
        }
    }
    // Sign, prefix and commas are not counted, so 0 tells the caller that there was no number even
    // if a sign was consumed.
    int digits = 0;
    while (room()) {
        c = in.peek();
        bool ok = kind == NUM_HEX ? isHex(c) : kind == NUM_OCT ? isOctal(c) : isDigit(c);
        if (!ok) {
            // A grouping comma counts only between digits.
            if (grouping && c == ',' && digits > 0) {
                // The comma uses up width but is not put in the token: "1,234" under "%'d" becomes
                // "1234".
                in.readch();
                used++;
                continue;
            }
            break;
        }
        tok.add((char)in.readch());
        used++;
        digits++;
    }
    return digits;
}

// Collects sign, digits, point, decimals and exponent with the same width accounting as
// collectInteger. The result counts mantissa digits only: "12.5e3" returns 3, and a lone "."
// returns 0, which the caller treats as a mismatch.
int collectFloat(Input& in, Token& tok, int width, bool grouping) {
    int used = 0;
    // With extra, asks whether the character that many places further on would still fit the
    // width.
    auto room = [&](int extra = 0) { return width <= 0 || used + extra < width; };
    int c = in.peek();
    if ((c == '-' || c == '+') && room()) {
        tok.add((char)in.readch());
        used++;
    }
    int digits = 0;
    while (room()) {
        c = in.peek();
        if (isDigit(c)) {
            tok.add((char)in.readch());
            used++;
            digits++;
        } else if (grouping && c == ',' && digits > 0) {
            in.readch();
            used++;
        } else {
            break;
        }
    }
    if (room() && in.peek() == '.') {
        tok.add((char)in.readch());
        used++;
        while (room() && isDigit(in.peek())) {
            tok.add((char)in.readch());
            used++;
            digits++;
        }
    }
    // An exponent needs a mantissa digit before it, so "e5" alone is not a number.
    if (digits && room() && (in.peek() == 'e' || in.peek() == 'E')) {
        int k = 1;
        if (in.peekAt(1) == '-' || in.peekAt(1) == '+') k = 2;
        // k is the distance to the first exponent digit: 1, or 2 after a sign. Nothing is consumed
        // until that digit is known to exist and to fit, so "3em" yields "3" and leaves "em" for
        // the next part of the format.
        if (isDigit(in.peekAt(k)) && room(k)) {
            for (int i = 0; i < k; i++) tok.add((char)in.readch());
            used += k;
            while (room() && isDigit(in.peek())) {
                tok.add((char)in.readch());
                used++;
            }
        }
    }
    return digits;
}

// Scanset: "^" negates, a "]" first is literal, "a-z" is a range.
const char* parseScanset(const char* fmt, bool set[256]) {
    // On entry fmt stands just after the "[". The result is the position after the closing "]", or
    // null if the format ends first.
    bool negate = false;
    if (*fmt == '^') {
        negate = true;
        fmt++;
    }
    for (int i = 0; i < 256; i++) set[i] = false;
    if (*fmt == ']') {
        set[(unsigned char)']'] = true;
        fmt++;
    }
    while (*fmt && *fmt != ']') {
        unsigned char lo = (unsigned char)*fmt;
        // A "-" right before the closing "]" is no range: "a-]" marks both 'a' and '-'. A reversed
        // range such as "z-a" is skipped and marks nothing.
        if (fmt[1] == '-' && fmt[2] && fmt[2] != ']') {
            unsigned char hi = (unsigned char)fmt[2];
            if (lo <= hi)
                for (int c = lo; c <= hi; c++) set[c] = true;
            fmt += 3;
        } else {
            set[lo] = true;
            fmt++;
        }
    }
    if (negate)
        for (int i = 0; i < 256; i++) set[i] = !set[i];
    // Negation would have marked 0 as well. The reading loop tests the peeked byte against this
    // set, and peeking gives 0 at the end, so a marked 0 would keep that loop running for ever.
    set[0] = false;
    return *fmt == ']' ? fmt + 1 : nullptr;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

double YtStrtod(const char* text, char** end) {
    // Builds the value in plain double arithmetic, rounding at each step, so the last bits may
    // differ from a correctly rounded conversion. Only decimal notation is known: no hex, "inf" or
    // "nan".
    const char* s = text;
    while (isSpace((unsigned char)*s)) s++;
    bool neg = false;
    if (*s == '-' || *s == '+') neg = *s++ == '-';
    // Where *end points when no digit follows. For " -x" that is the x, not the start of the text.
    const char* afterSign = s;
    double value = 0;
    bool any = false;
    while (isDigit(*s)) {
        value = value * 10 + (*s++ - '0');
        any = true;
    }
    if (*s == '.') {
        s++;
        for (int k = 0; isDigit(*s); k++, s++) {
            // Decimals after the 59th are stepped over without changing the value, so *end still
            // lands behind the whole number.
            if (k < 59) value += (*s - '0') * kFraction[k];
            any = true;
        }
    }
    if (!any) {
        if (end) *end = (char*)afterSign;
        return 0;
    }
    if (*s == 'e' || *s == 'E') {
        // s moves on only once an exponent digit is found: for "2e+" the value is 2 and *end
        // points at the "e".
        const char* e = s + 1;
        bool eneg = false;
        if (*e == '-' || *e == '+') eneg = *e++ == '-';
        if (isDigit(*e)) {
            int32_t exp = 0;
            while (isDigit(*e)) {
                // Stops growing at 100000 or above, so exp cannot overflow however many digits
                // follow; they are still consumed.
                if (exp < 100000) exp = exp * 10 + (*e - '0');
                e++;
            }
            s = e;
            if (exp >= 1000) {
                // Exponents this large are not computed: the result becomes the largest finite
                // double, or 0 for a negative exponent. The sign is applied at the return.
                value = eneg ? 0 : 1.7976931348623157e308;
            } else if (value != 0) {
                // 0 stays 0: 10^500 overflows to infinity and 0 x infinity is not a number.
                double scale = kTens[(exp / 10) % 10] * kUnits[exp % 10];
                // For e250 the tables give 1e50 * 1e0, and two rounds here bring it to 1e250. From
                // 309 on the scale is infinity, so a negative exponent then gives 0.
                for (int h = exp / 100; h > 0; h--) scale *= 1e100;
                value = eneg ? value * (1.0 / scale) : value * scale;
            }
        }
    }
    if (end) *end = (char*)s;
    return neg ? -value : value;
}

// Returns the number of stored items, and 0 rather than a negative value when the input is empty.
// A mismatch ends the scan; items stored before it remain and the input read so far stays
// consumed.
int __YtVfscanf(InternalFile* file, const char* fmt, va_list args) {
    Input in{file};
    Token tok{&g_YtStdlibGlobals};
    va_list ap;
    // Ordinary conversions advance ap, while args stays at the first argument so that "n$" can
    // count from there.
    va_copy(ap, args);
    int assigned = 0;
    while (*fmt) {
        unsigned char fc = (unsigned char)*fmt;
        // White space in the format matches any amount in the input, including none.
        if (isSpace(fc)) {
            while (isSpace(in.peek())) in.readch();
            fmt++;
            continue;
        }
        // For "%%" fmt moves to the second "%", which is then compared like a literal. A character
        // that does not match is left unread.
        if (fc != '%' || fmt[1] == '%') {
            if (fc == '%') fmt++;
            if (in.peek() != (unsigned char)*fmt) break;
            in.readch();
            fmt++;
            continue;
        }
        fmt++;
        // Optional argument position "n$".
        void* positional = nullptr;
        bool hasPosition = false;
        {
            // Looks ahead only. In "%12d" no "$" follows the digits, so fmt stays put and they are
            // read again below as the width.
            const char* p = fmt;
            int pos = 0;
            while (isDigit(*p)) pos = pos < 100000 ? pos * 10 + (*p - '0') : pos, p++;
            if (*p == '$' && p != fmt) {
                hasPosition = true;
                va_list walk;
                va_copy(walk, args);
                // Skipping an argument needs its type, and scan arguments are all pointers. "%2$d"
                // steps over one of them; position 0 yields null, which reads without storing.
                for (int i = 1; i < pos; i++) (void)va_arg(walk, void*);
                positional = pos > 0 ? va_arg(walk, void*) : nullptr;
                va_end(walk);
                fmt = p + 1;
            }
        }
        bool suppress = false, grouping = false;
        for (;; fmt++) {
            if (*fmt == '*') suppress = true;
            else if (*fmt == '\'') grouping = true;
            else break;
        }
        // 0 stands for no width. Growth stops at 100000000 or above, which keeps the value within
        // an int.
        int width = 0;
        while (isDigit(*fmt)) width = width < 100000000 ? width * 10 + (*fmt - '0') : width, fmt++;
        char length = 0;  // 'h', 'l', 'L' (64-bit / long double), 'a'
        if (*fmt == 'h') {
            fmt++;
            if (*fmt == 'h') break;  // "hh" is not understood
            length = 'h';
        } else if (*fmt == 'l') {
            fmt++;
            length = 'l';
            if (*fmt == 'l') {
                fmt++;
                length = 'L';
            }
        } else if (*fmt == 'L' || *fmt == 'q') {
            fmt++;
            length = 'L';
        } else if (*fmt == 'a') {
            // Taken as a length and never as a float conversion, so a format with "%a" ends the
            // scan.
            fmt++;
            length = 'a';
        }
        char conv = *fmt;
        if (!conv) break;
        fmt++;
        if (length == 'a') break;  // allocating conversions are not offered

        // Call it once per conversion at most, since it takes the next argument. A suppressed
        // conversion takes none, and a positional one leaves ap where it was.
        auto target = [&]() -> void* {
            if (suppress) return nullptr;
            return hasPosition ? positional : va_arg(ap, void*);
        };

        // "%c", "%[" and "%n" see the input as it stands. For "%n" this means that blanks ahead
        // are not yet in the count.
        if (conv != 'c' && conv != 'C' && conv != '[' && conv != 'n') {
            while (isSpace(in.peek())) in.readch();
        }
        // Handled before the end-of-input test so that a trailing "%n" still reports its count. It
        // does not add to the result.
        if (conv == 'n') {
            void* p = target();
            if (p) {
                if (length == 'h') *(short*)p = (short)file->count;
                else *(int*)p = file->count;
            }
            continue;
        }
        if (!in.peek()) break;  // input ended

        // A break inside the switch leaves only the switch. ok carries the decision to end the
        // whole scan; a suppressed conversion leaves it true and goes on uncounted.
        bool ok = true;
        switch (conv) {
            case 'd':
            case 'i':
            case 'o':
            case 'u':
            case 'x':
            case 'X':
            case 'p': {
                tok.reset();
                NumKind kind = conv == 'd' || conv == 'u' ? NUM_DEC
                             : conv == 'i'                ? NUM_ANY
                             : conv == 'o'                ? NUM_OCT
                                                          : NUM_HEX;
                if (collectInteger(in, tok, width, kind, grouping) == 0) {
                    ok = false;
                    break;
                }
                void* p = target();
                if (!p) break;
                const char* t = g_YtStdlibGlobals.token;
                if (length == 'L') {
                    // 64-bit targets follow the C library's conversion.
                    long long v = 0;
                    int base = kind == NUM_OCT ? 8 : kind == NUM_HEX ? 16 : 10;
                    const char* q = t;
                    bool neg = false;
                    if (*q == '-' || *q == '+') neg = *q++ == '-';
                    if (conv == 'i' && q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) q += 2;
                    for (; *q; q++) {
                        // Setting bit 0x20 folds upper case to lower: 'C' becomes 'c', which gives
                        // 12.
                        int d = isDigit(*q) ? *q - '0' : (*q | 0x20) - 'a' + 10;
                        // Unsigned arithmetic makes too many digits wrap modulo 2^64 instead of
                        // overflowing a signed value.
                        v = (long long)((unsigned long long)v * (unsigned)base + (unsigned)d);
                    }
                    *(long long*)p = neg ? (long long)(0ull - (unsigned long long)v) : v;
                } else if (conv == 'p') {
                    *(void**)p = (void*)(uintptr_t)YtStrtoul(t, nullptr, 16);
                } else {
                    uint32_t v;
                    if (conv == 'd') v = (uint32_t)YtStrtol(t, nullptr, 10);
                    else if (conv == 'i') v = (uint32_t)YtStrtol(t, nullptr, 0);
                    else v = (uint32_t)YtStrtoul(t, nullptr, conv == 'o' ? 8 : conv == 'u' ? 10 : 16);
                    // 'h' keeps the low 16 bits, so 65537 stores 1. Without a length and with 'l'
                    // alike, 32 bits are written.
                    if (length == 'h') *(short*)p = (short)v;
                    else *(int32_t*)p = (int32_t)v;
                }
                assigned++;
                break;
            }
            case 'e':
            case 'E':
            case 'f':
            case 'g':
            case 'G': {
                tok.reset();
                if (collectFloat(in, tok, width, grouping) == 0) {
                    ok = false;
                    break;
                }
                void* p = target();
                if (!p) break;
                double v = YtStrtod(g_YtStdlibGlobals.token, nullptr);
                // The value is computed as a double for all three targets, so a long double gains
                // no digits.
                if (length == 'l') *(double*)p = v;
                else if (length == 'L') *(long double*)p = v;
                else *(float*)p = (float)v;
                assigned++;
                break;
            }
            case 's':
            case 'S': {
                void* p = target();
                int n = 0;
                // Blanks are skipped and the end is ruled out before this, so at least one
                // character is read. Only the width limits the copy: the target needs room for
                // width + 1 units.
                while (in.peek() && !isSpace(in.peek()) && (width <= 0 || n < width)) {
                    int c = in.readch();
                    if (p) {
                        // Widens byte by byte into 16-bit units; no encoding is decoded.
                        if (conv == 'S') ((uint16_t*)p)[n] = (uint16_t)c;
                        else ((char*)p)[n] = (char)c;
                    }
                    n++;
                }
                if (p) {
                    if (conv == 'S') ((uint16_t*)p)[n] = 0;
                    else ((char*)p)[n] = 0;
                    assigned++;
                }
                break;
            }
            case 'c':
            case 'C': {
                void* p = target();
                int want = width > 0 ? width : 1;
                int n = 0;
                while (n < want && in.peek()) {
                    int c = in.readch();
                    if (p) ((char*)p)[n] = (char)c;
                    n++;
                }
                // The full number of characters is required and no terminator is written. "%3c" on
                // "ab" stores both letters, then ends the scan without counting the item.
                if (n < want) {
                    ok = false;
                    break;
                }
                if (p) assigned++;
                break;
            }
            case '[': {
                bool set[256];
                const char* next = parseScanset(fmt, set);
                if (!next) {
                    ok = false;
                    break;
                }
                // Moves past the closing "]"; conv was only the "[", so the set's text would
                // otherwise be matched as literals.
                fmt = next;
                void* p = target();
                int n = 0;
                while (set[in.peek()] && (width <= 0 || n < width)) {
                    int c = in.readch();
                    if (p) ((char*)p)[n] = (char)c;
                    n++;
                }
                // An empty match is a mismatch, and the target is left unwritten.
                if (n == 0) {
                    ok = false;
                    break;
                }
                if (p) {
                    ((char*)p)[n] = 0;
                    assigned++;
                }
                break;
            }
            default:
                ok = false;
                break;
        }
        if (!ok) break;
    }
    va_end(ap);
    return assigned;
}

int YtVsscanf(const char* text, const char* format, va_list args) {
    // The const is cast away only to fit the shared stream type; the scanner does not write to the
    // text. In this mode the size of 0 is not looked at.
    InternalFile f = {(char*)text, 0, 0, 0, YT_FILE_STRING, -1};
    return __YtVfscanf(&f, format, args);
}

int YtSscanf(const char* text, const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int n = YtVsscanf(text, format, ap);
    va_end(ap);
    return n;
}

ZAV_EXTERN_C_END
