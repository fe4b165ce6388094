// The input map: parsing, and turning bound keys into touches and tilt.
// Touches are given in surface coordinates and sent as the window system
// would send them, in native window coordinates, so that the pointer
// module's conversion brings them back to the bound point.
#include "input/zavInputMap.h"

#include "input/zavPointer.h"
#include "stdlib/YtStdlib.h"

namespace {

// Turns lines of map text into bindings, and then key events into touches and tilt forces. Parsing
// fills an array of the caller's, and zavInputMapSet copies such an array into one static map that
// the key and tick calls share. A key event finds the first binding with its symbol and either
// sends touches at once, starts a drag, or sums the held tilts again. The tick moves started drags
// along by the caller's clock and publishes the marked points when they have changed. Setting a
// map wipes this whole state, so showing the points has to be asked for after it.
const char* const kPadButtons[ZAV_INPUT_PAD_BUTTONS] = {
    "a", "b", "x", "y", "back", "guide", "start", "leftstick", "rightstick", "leftshoulder", "rightshoulder",
    "dpup", "dpdown", "dpleft", "dpright",
};

// Binding i touches with id 1000 + i, so keys held together move and lift their own touches
// independently.
enum { kTouchIdBase = 1000, kMaxCoordinate = 32767 };

// The two flags are separate because a drag runs on after its key has gone up: down then is false
// while dragging is still true.
struct Active {
    bool down;
    bool dragging;
    int64_t start;
};

struct Map {
    zavInputBinding bindings[ZAV_INPUT_MAP_MAX];
    Active active[ZAV_INPUT_MAP_MAX];
    int32_t count;
    bool show;
    // Room for two points, start and drag end, of two coordinates for each of the bindings.
    int32_t shown[2 * 2 * ZAV_INPUT_MAP_MAX];  // the points last published, window pixels
    int32_t shownCount;
};

Map g_map;

const char* find(const char* p, const char* end, char c) {
    for (; p < end; p++)
        if (*p == c) return p;
    return nullptr;
}

// The words of one line, at most 12 of up to 23 characters plus the terminating zero. When
// overflow is set, the words collected so far are incomplete and must not be used.
struct Tokens {
    int count;
    char token[12][24];
    bool overflow;
};

void tokenize(const char* p, const char* end, Tokens& t) {
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t')) p++;
        if (p == end) break;
        const char* s = p;
        while (p < end && *p != ' ' && *p != '\t') p++;
        size_t n = (size_t)(p - s);
        // Checked before copying, so neither the array nor a word's 24 bytes can be overrun. An
        // overlong first word leaves count at 0, which is why the caller tests overflow as well as
        // count.
        if (t.count == 12 || n >= sizeof t.token[0]) {
            t.overflow = true;
            return;
        }
        YtMemcpy(t.token[t.count], s, n);
        t.token[t.count][n] = 0;
        t.count++;
    }
}

// Accepts plain digits only, with no sign and no empty text. Testing the limit after each digit
// also keeps v from overflowing: with limit 32767, "32768" reaches 3276 * 10 + 8 and is refused.
bool number(const char* s, int64_t limit, int64_t* out) {
    if (!*s) return false;
    int64_t v = 0;
    for (; *s; s++) {
        if (*s < '0' || *s > '9') return false;
        v = v * 10 + (*s - '0');
        if (v > limit) return false;
    }
    *out = v;
    return true;
}

// A key symbol: one character, or a number in C notation (decimal, 0x hex).
bool symbol(const char* s, int32_t* out) {
    // This test comes first, so a lone digit is a character: "5" gives 53, the code of '5', while
    // "05" or "0x5" gives 5. The cast keeps bytes above 127 from turning negative. A '#' starts a
    // comment in the map and has to be written as 35 or 0x23.
    if (s[0] && !s[1]) {
        *out = (unsigned char)s[0];
        return true;
    }
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) base = 16, s += 2;
    // Refuses an empty word and a bare "0x".
    if (!*s) return false;
    int64_t v = 0;
    for (; *s; s++) {
        int d = (*s >= '0' && *s <= '9') ? *s - '0' : (*s >= 'a' && *s <= 'f') ? *s - 'a' + 10
                : (*s >= 'A' && *s <= 'F') ? *s - 'A' + 10 : 99;
        // In base 10 the letters a to f count as 10 to 15 and fail here too; other characters get
        // 99 and fail in both bases.
        if (d >= base) return false;
        v = v * base + d;
        // The full unsigned 32-bit range is taken, so values from 0x80000000 up are stored as
        // negative symbols.
        if (v > 0xFFFFFFFFLL) return false;
    }
    *out = (int32_t)(uint32_t)v;
    return true;
}

// A force in g such as -0.5, in thousandths (-4 to 4 g).
bool force(const char* s, int32_t* out) {
    // The sign is remembered and applied at the end, because the whole part alone would lose it:
    // in "-0.5" the whole part is 0, the fraction 5 is padded to 500, and the result is -500.
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') s++;
    int64_t whole = 0, frac = 0;
    int digits = 0, places = 0;
    for (; *s >= '0' && *s <= '9'; s++, digits++) {
        whole = whole * 10 + (*s - '0');
        // Stops early, so a long run of digits cannot overflow.
        if (whole > 4) return false;
    }
    if (*s == '.')
        for (s++; *s >= '0' && *s <= '9'; s++, digits++)
            if (places < 3) frac = frac * 10 + (*s - '0'), places++;
    // Digits on either side of the point count, so ".5" and "4." are accepted and "." is not.
    // Decimals after the third are read but dropped: "0.1239" gives 123.
    if (*s || !digits) return false;
    while (places < 3) frac *= 10, places++;
    int64_t v = whole * 1000 + frac;
    // The whole part may be 4, so the fraction has to be checked with it: "4.001" makes 4001 and
    // is refused.
    if (v > 4000) return false;
    *out = (int32_t)(negative ? -v : v);
    return true;
}

// Appends behind the text already in the buffer, which therefore has to be zero-terminated before
// the first call; zavInputMapParse sees to that. Once the buffer is full, further messages are
// dropped, and without a buffer nothing is written.
void note(char* messages, size_t size, int line, const char* why) {
    if (!messages || !size) return;
    size_t used = YtStrlen(messages);
    if (used + 1 >= size) return;
    YtSnprintf(messages + used, (int)(size - used), "line %d: %s\n", line, why);
}

// Sends a touch of binding i at surface point (x, y).
void touch(int32_t i, int type, int32_t x, int32_t y) {
    // Type 0 puts the touch down, 1 moves it and 2 lifts it. The conversion works on the local
    // copies of x and y, so the binding keeps its surface point.
    zavPointerUnconvert_internal(&x, &y);
    int32_t id = kTouchIdBase + i;
    if (type == 1) zavPointerSetPos(x, y, id);
    else zavPointerSetTouchState(id, type == 0 ? 1 : 0, x, y);
}

// Adds up the held tilt bindings afresh, so it has to run after the key's down flag has changed.
// Tilts of -500 and 500 held together cancel out, and releasing the last one sends 0, 0.
void applyTilt() {
    int32_t x = 0, y = 0;
    for (int32_t i = 0; i < g_map.count; i++)
        if (g_map.bindings[i].kind == ZAV_INPUT_MAP_TILT && g_map.active[i].down)
            x += g_map.bindings[i].x, y += g_map.bindings[i].y;
    zavInputMapSetForces_platform(x, y);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

const char* zavInputMapPadButtonName(int32_t n) { return n >= 0 && n < ZAV_INPUT_PAD_BUTTONS ? kPadButtons[n] : nullptr; }

int32_t zavInputMapParse(const char* text, size_t length, zavInputBinding* out, int32_t max, char* messages,
                         size_t messagesSize) {
    if (messages && messagesSize) messages[0] = 0;
    // A null text becomes an empty range, so the loop does not run and the result is 0.
    if (!text) length = 0;
    int32_t count = 0;
    int line = 0;
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        line++;
        const char* eol = find(p, end, '\n');
        const char* lineEnd = eol ? eol : end;
        const char* start = p;
        // The position moves to the next line before any check, so each continue below goes on
        // with fresh text. The last line needs no newline.
        p = eol ? eol + 1 : end;
        if (lineEnd > start && lineEnd[-1] == '\r') lineEnd--;
        const char* hash = find(start, lineEnd, '#');
        if (hash) lineEnd = hash;
        // Measured after the comment has been cut off, so a long comment does not count.
        if (lineEnd - start > 256) {
            note(messages, messagesSize, line, "line too long (at most 256 characters)");
            continue;
        }
        Tokens t;
        YtMemset(&t, 0, sizeof t);
        tokenize(start, lineEnd, t);
        // Blank and comment lines pass without a message; a line whose first word is too long also
        // has no words but must be reported.
        if (t.count == 0 && !t.overflow) continue;
        if (t.overflow) {
            note(messages, messagesSize, line, "too many or too long words");
            continue;
        }
        zavInputBinding b;
        YtMemset(&b, 0, sizeof b);
        b.line = line;
        const char* why = nullptr;
        // Index of the action word, which follows the key's two words. From here on the first
        // reason found stays in why, and a line with a reason is never stored.
        int at = 2;
        if (t.count < 2) {
            why = "expected key SYMBOL or pad BUTTON, then touch or tilt";
        } else if (YtStrcmp(t.token[0], "key") == 0) {
            if (!symbol(t.token[1], &b.symbol)) why = "key needs a symbol: one character or a number (decimal or 0x hex)";
        } else if (YtStrcmp(t.token[0], "pad") == 0) {
            int32_t n = 0;
            while (n < ZAV_INPUT_PAD_BUTTONS && YtStrcmp(kPadButtons[n], t.token[1]) != 0) n++;
            if (n == ZAV_INPUT_PAD_BUTTONS)
                why = "unknown controller button (a, b, x, y, back, guide, start, leftstick, rightstick, "
                      "leftshoulder, rightshoulder, dpup, dpdown, dpleft, dpright)";
            // When the name was not found, n is one past the last button, but why is set and the
            // binding is dropped.
            b.symbol = ZAV_INPUT_PAD_SYMBOL + n;
        } else {
            why = "expected key SYMBOL or pad BUTTON, then touch or tilt";
        }
        if (!why && at >= t.count) why = "expected touch X Y or tilt X Y after the key";
        if (!why && YtStrcmp(t.token[at], "touch") == 0) {
            int64_t x, y;
            // The word count is tested first, so words that were not given are not read as
            // numbers.
            if (at + 2 >= t.count || !number(t.token[at + 1], kMaxCoordinate, &x) ||
                !number(t.token[at + 2], kMaxCoordinate, &y)) {
                why = "touch needs x and y in surface coordinates (0 to 32767)";
            } else {
                b.kind = ZAV_INPUT_MAP_TOUCH;
                b.x = (int32_t)x;
                b.y = (int32_t)y;
                // hold and drag may come in either order, as in "touch 10 20 drag 100 20 500
                // hold". If drag is given twice, the later one counts.
                for (int i = at + 3; i < t.count && !why; i++) {
                    if (YtStrcmp(t.token[i], "hold") == 0) {
                        b.hold = ZAV_INPUT_MAP_HOLD;
                    } else if (YtStrcmp(t.token[i], "drag") == 0) {
                        int64_t tx = 0, ty = 0, ms = 0;
                        if (i + 3 >= t.count || !number(t.token[i + 1], kMaxCoordinate, &tx) ||
                            !number(t.token[i + 2], kMaxCoordinate, &ty) || !number(t.token[i + 3], 60000, &ms) ||
                            ms == 0)
                            why = "drag needs the end point and a time in ms (1 to 60000)";
                        b.toX = (int32_t)tx, b.toY = (int32_t)ty, b.dragMs = (int32_t)ms;
                        // Skips the three numbers of the drag; the loop's own step skips the word
                        // itself.
                        i += 3;
                    } else {
                        why = "after touch X Y only drag X Y MS and hold may follow";
                    }
                }
            }
        } else if (!why && YtStrcmp(t.token[at], "tilt") == 0) {
            if (t.count != at + 3 || !force(t.token[at + 1], &b.x) || !force(t.token[at + 2], &b.y))
                why = "tilt needs x and y in g (decimals from -4 to 4)";
            b.kind = ZAV_INPUT_MAP_TILT;
        } else if (!why) {
            why = "expected touch or tilt after the key";
        }
        if (!why) {
            // The first binding of a symbol wins. Symbols are compared as numbers, so "key a" and
            // "key 97" clash, and so does a key number equal to a controller button's symbol.
            for (int32_t i = 0; i < count; i++)
                if (out[i].symbol == b.symbol) why = "this key is bound already";
        }
        if (!why && count >= max) why = "too many bindings (at most 64)";
        if (why) {
            note(messages, messagesSize, line, why);
            continue;
        }
        out[count++] = b;
    }
    return count;
}

// Copies the bindings, capped at ZAV_INPUT_MAP_MAX; a null array or negative count empties the
// map. The array must not lie inside the map itself, since the map is wiped before the copy.
void zavInputMapSet(const zavInputBinding* bindings, int32_t count) {
    if (count < 0 || !bindings) count = 0;
    if (count > ZAV_INPUT_MAP_MAX) count = ZAV_INPUT_MAP_MAX;
    YtMemset(&g_map, 0, sizeof g_map);
    if (count) YtMemcpy(g_map.bindings, bindings, sizeof(zavInputBinding) * (size_t)count);
    g_map.count = count;
}

int32_t zavInputMapCount(void) { return g_map.count; }

// The pointer leads into the map in use, so the next zavInputMapSet changes what it shows.
const zavInputBinding* zavInputMapGet(int32_t index) {
    return index >= 0 && index < g_map.count ? &g_map.bindings[index] : nullptr;
}

zavBool zavInputMapKey(int32_t symbol, zavBool down, int64_t nowMs) {
    for (int32_t i = 0; i < g_map.count; i++) {
        const zavInputBinding& b = g_map.bindings[i];
        if (b.symbol != symbol) continue;
        Active& a = g_map.active[i];
        // A repeated press, or a release without a press, sends nothing but still counts as used,
        // so the keyboard does not see it.
        if (down == a.down) return 1;  // one press, one release
        a.down = down != 0;
        if (b.kind == ZAV_INPUT_MAP_TILT) {
            applyTilt();
            return 1;
        }
        // A tap goes down and up within this call. A drag goes down here, and zavInputMapTick
        // moves it from nowMs on. A held touch stays down until the release.
        if (down) {
            touch(i, 0, b.x, b.y);
            if (b.dragMs > 0) {
                a.dragging = true;
                a.start = nowMs;
            } else if (!b.hold) {
                touch(i, 2, b.x, b.y);
            }
        } else if (b.hold && !a.dragging) {
            // A held drag that has arrived rests at its end point, so it lifts there. While the
            // drag is still moving, the release sends nothing and the tick lifts it on arrival.
            touch(i, 2, b.dragMs > 0 ? b.toX : b.x, b.dragMs > 0 ? b.toY : b.y);
        }
        return 1;
    }
    return 0;
}

void zavInputMapShow(zavBool show) {
    g_map.show = show != 0;
    // No real count equals -1, so the next tick publishes the points even when there are none or
    // they have not moved.
    g_map.shownCount = -1;
}

zavBool zavInputMapDragging(void) {
    for (int32_t i = 0; i < g_map.count; i++)
        if (g_map.active[i].dragging) return 1;
    return 0;
}

void zavInputMapTick(int64_t nowMs) {
    if (g_map.show) {
        // The bound points (and drag ends) in window pixels, again whenever
        // the orientation moved them.
        int32_t points[2 * 2 * ZAV_INPUT_MAP_MAX];
        int32_t n = 0;
        for (int32_t i = 0; i < g_map.count; i++) {
            const zavInputBinding& b = g_map.bindings[i];
            if (b.kind != ZAV_INPUT_MAP_TOUCH) continue;
            // The second pass adds the end point of a drag; other touches have one point.
            for (int end = 0; end < (b.dragMs > 0 ? 2 : 1); end++) {
                int32_t x = end ? b.toX : b.x, y = end ? b.toY : b.y;
                zavPointerUnconvert_internal(&x, &y);
                points[2 * n] = x;
                points[2 * n + 1] = y;
                n++;
            }
        }
        // The counts are compared first, so the contents are compared only when both lists have
        // the same length.
        if (n != g_map.shownCount || YtMemcmp(points, g_map.shown, sizeof(int32_t) * 2 * (size_t)n) != 0) {
            YtMemcpy(g_map.shown, points, sizeof(int32_t) * 2 * (size_t)n);
            g_map.shownCount = n;
            zavInputMapShowPoints_platform(points, n);
        }
    }
    for (int32_t i = 0; i < g_map.count; i++) {
        Active& a = g_map.active[i];
        if (!a.dragging) continue;
        const zavInputBinding& b = g_map.bindings[i];
        int64_t t = nowMs - a.start;
        // Capping the time makes the last step land exactly on the end point, however late the
        // tick comes.
        if (t > b.dragMs) t = b.dragMs;
        // A straight line in time: from x 100 to 300 in 500 ms, 125 ms after the start gives 100 +
        // 200 * 125 / 500 = 150. The division needs dragMs above 0, which holds because
        // zavInputMapKey starts a drag only then.
        int32_t x = b.x + (int32_t)((int64_t)(b.toX - b.x) * t / b.dragMs);
        int32_t y = b.y + (int32_t)((int64_t)(b.toY - b.y) * t / b.dragMs);
        touch(i, 1, x, y);
        if (t < b.dragMs) continue;
        // Cleared even when the touch stays down, so that the key's release in zavInputMapKey
        // lifts it.
        a.dragging = false;
        // A drag without hold lifts at its end; with hold, at the key's release
        // (or now, when the key is already up).
        if (!b.hold || !a.down) touch(i, 2, b.toX, b.toY);
    }
}

ZAV_EXTERN_C_END
