// The ICF reader: lines of a source, group lines, assignments and conditions.
//
// A malformed line never stops the read: each parser either accepts its line
// or rejects it, and a rejected group or condition line is offered to the
// assignment parser as any other line is.
#include "config/zavConfig.h"
#include "config/zavConfig_internal.h"
#include "core/zavError.h"
#include "memory/zavMemory.h"
#include "stdlib/YtStdlib.h"

namespace {

// These limits leave out the terminating NUL, so the buffers filled under them are declared one
// byte larger.
const int kLineMax = 1023;
const int kNameMax = 127;
const int kFieldMax = 129;
const int kOsNameMax = 32;
const int kDeviceValueMax = 893;

bool isWs(char c) { return c == ' ' || (c >= 9 && c <= 13); }

const char* skipWs(const char* p) {
    while (isWs(*p)) p++;
    return p;
}

// Length of the run of characters at p that are not in stops (and not NUL).
int runLength(const char* p, const char* stops) {
    // The NUL test has to come before YtStrchr, which would otherwise find the terminator of stops
    // and return a match at the end of the text.
    int n = 0;
    while (p[n] && !YtStrchr(stops, p[n])) n++;
    return n;
}

// Copies a run of 1..max characters into out (max + 1 bytes); false when the
// run is empty or longer than max.
bool takeRun(const char*& p, const char* stops, int max, char* out) {
    int n = runLength(p, stops);
    // On failure neither p nor out has been touched, so a caller can try another form from the
    // same position.
    if (n < 1 || n > max) return false;
    YtMemcpy(out, p, (size_t)n);
    out[n] = 0;
    p += n;
    return true;
}

void trimRight(char* s) {
    size_t n = YtStrlen(s);
    while (n > 0 && isWs(s[n - 1])) s[--n] = 0;
}

void toUpper(char* s) {
    for (; *s; s++) {
        if (*s >= 'a' && *s <= 'z') *s = (char)(*s - 32);
    }
}

// "\t" becomes a TAB and "\n" a line feed; other backslashes stay.
void unescape(char* s) {
    // Rewriting in place works because out never gets ahead of in: an escape shrinks from two
    // characters to one.
    char* out = s;
    for (const char* in = s; *in; in++) {
        if (in[0] == '\\' && in[1] == 't') {
            *out++ = '\t';
            in++;
        } else if (in[0] == '\\' && in[1] == 'n') {
            *out++ = '\n';
            in++;
        } else {
            *out++ = *in;
        }
    }
    *out = 0;
}

// The %i conversion skips leading blanks and takes decimal, 0x hexadecimal and leading-zero octal,
// so "010" reads as 8. %n supplies the consumed length and is not counted in the result; p moves
// only on success.
bool readInt(const char*& p, int* value) {
    int used = 0;
    if (YtSscanf(p, "%i%n", value, &used) != 1 || used <= 0) return false;
    p += used;
    return true;
}

// "[GROUP]" with GROUP of 1..127 characters.
bool takeGroupRef(const char*& p, char* group) {
    // Parsing runs on a copy of the pointer, so p moves only when both brackets are present.
    if (*p != '[') return false;
    const char* q = p + 1;
    if (!takeRun(q, "]", kNameMax, group) || *q != ']') return false;
    p = q + 1;
    return true;
}

bool lookupInt(const char* group, const char* name, int* value) {
    // A missing key and a stored value that is not a number fail alike. Only the first 255
    // characters of the value take part.
    const char* text = zavConfigLookup_internal(zavConfigHash(group, name));
    if (!text) return false;
    char copy[256];
    YtStrncpy(copy, text, 255);
    copy[255] = 0;
    return zavConfigGetIntFromString(copy, value) != 0;
}

// kNoMatch tells the caller to try another form of the same text, while kRejected ends the
// attempt.
enum Outcome { kNoMatch, kAccepted, kRejected };

// The expression forms of an assignment value; on acceptance out holds the
// decimal result.
Outcome readExpression(const char* text, char* out) {
    char group[kNameMax + 1];
    char name[kFieldMax + 1];
    // With these defaults every form reduces to N + value * M, whichever parts are left out.
    int n = 0, m = 1;
    bool matched = false;
    const char* p = text;

    // [GROUP] NAME + N
    if (takeGroupRef(p, group)) {
        p = skipWs(p);
        const char* q = p;
        if (takeRun(q, "+ \t", kFieldMax, name)) {
            q = skipWs(q);
            if (*q == '+') {
                q++;
                if (readInt(q, &n)) {
                    matched = true;
                    p = q;
                }
            }
        }
        // [GROUP] NAME * M [+ N]
        if (!matched) {
            // The failed attempt above may have moved q, so this form starts again at the name.
            // For "[G] W * 2 + 10" with W stored as 100, M is 2, N is 10 and the result is 210.
            q = p;
            if (takeRun(q, "* \t", kFieldMax, name)) {
                q = skipWs(q);
                if (*q == '*') {
                    q++;
                    if (readInt(q, &m)) {
                        matched = true;
                        // The addend is optional. If it does not parse, q stays behind the factor
                        // and the leftover text is rejected below.
                        const char* r = skipWs(q);
                        if (*r == '+') {
                            r++;
                            if (readInt(r, &n)) q = r;
                        }
                        p = q;
                    }
                }
            }
        }
    }
    // N + [GROUP] NAME [* M]
    if (!matched) {
        // The mirrored form starts again at the beginning of the text: "10 + [G] W * 2" with W
        // stored as 100 also gives 210.
        p = text;
        if (readInt(p, &n)) {
            p = skipWs(p);
            if (*p == '+') {
                p = skipWs(p + 1);
                if (takeGroupRef(p, group)) {
                    p = skipWs(p);
                    if (takeRun(p, "* \t", kFieldMax, name)) {
                        matched = true;
                        const char* r = skipWs(p);
                        if (*r == '*') {
                            r++;
                            if (readInt(r, &m)) p = r;
                        }
                    }
                }
            }
        }
        if (!matched) n = 0, m = 1;
    }
    if (!matched) return kNoMatch;
    // Text left over after a recognised expression rejects the assignment instead of letting it be
    // stored as plain text.
    if (*skipWs(p)) return kRejected;
    int value;
    // The referenced key must already be in the store when this line is read, even if the current
    // condition is off.
    if (!lookupInt(group, name, &value)) return kRejected;
    // Unsigned arithmetic makes overflow wrap modulo 2^32 instead of being undefined: 2147483647 *
    // 2 ends up as -2.
    int32_t result = (int32_t)((uint32_t)n + (uint32_t)value * (uint32_t)m);
    YtSnprintf(out, kFieldMax + 1, "%d", result);
    return kAccepted;
}

Outcome readAssignment(zavConfigGlobals* g, const char* line) {
    const char* p = line;
    char key[kFieldMax + 1];
    char value[kLineMax + 1];
    // The key ends at a space or "=", and only blanks may stand between it and the "=", so "A B =
    // 1" is rejected.
    if (!takeRun(p, "= ", kNameMax, key)) return kRejected;
    p = skipWs(p);
    if (*p != '=') return kRejected;
    p = skipWs(p + 1);

    bool haveValue = false;
    // Quoted text is taken from the uncut line, so "b#c" keeps its "#". The closing quote may be
    // missing and anything after it is ignored. Empty or over-long quoted text falls through to
    // the unquoted forms.
    if (*p == '"') {
        const char* q = p + 1;
        int n = runLength(q, "\"");
        if (n >= 1 && n <= kNameMax) {
            YtMemcpy(value, q, (size_t)n);
            value[n] = 0;
            haveValue = true;
        }
    }
    if (!haveValue) {
        // The other forms see the line cut at its first "#", then at its
        // first "//", and parse it again from the start.
        char cutLine[kLineMax + 1];
        YtStrncpy(cutLine, line, kLineMax);
        cutLine[kLineMax] = 0;
        char* cut = YtStrchr(cutLine, '#');
        if (cut) *cut = 0;
        cut = YtStrstr(cutLine, "//");
        if (cut) *cut = 0;
        const char* q = cutLine;
        if (!takeRun(q, "= ", kNameMax, key)) return kRejected;
        q = skipWs(q);
        if (*q != '=') return kRejected;
        q = skipWs(q + 1);
        Outcome e = readExpression(q, value);
        if (e == kRejected) return kRejected;
        if (e == kNoMatch) {
            // An empty value, as in "A =", is rejected rather than stored.
            size_t n = YtStrlen(q);
            if (n < 1 || n > (size_t)kNameMax) return kRejected;
            YtMemcpy(value, q, n + 1);
        }
    }
    // A tab does not end the key run, so a key followed by a tab still carries it here, and it
    // would change the hash.
    trimRight(key);
    trimRight(value);
    // Unescaping comes after trimming so that a TAB or line feed written as an escape at the end
    // of the value survives.
    unescape(value);

    // While the condition is off, a well-formed assignment counts as accepted but stores nothing.
    if (!g->condition) return kAccepted;
    if (g->groupHash == 0) return kRejected;
    zavConfigSetHash_internal(zavConfigHashContinue(g->groupHash, key), value, 1);
    return kAccepted;
}

Outcome readGroupName(zavConfigGlobals* g, const char* text) {
    int n = runLength(text, "]");
    // Clearing the hash on a bad name makes the assignments that follow fail, instead of landing
    // in the previous group. A missing "]" is tolerated: the name then runs to the end of the
    // line.
    if (n < 1 || n > kNameMax) {
        g->groupHash = 0;
        return kRejected;
    }
    char name[kNameMax + 1];
    YtMemcpy(name, text, (size_t)n);
    name[n] = 0;
    g->groupHash = zavConfigHashContinue(5381u, name);
    return kAccepted;
}

// A null on either side never matches, so a device property that was not supplied fails its test.
bool equalsIgnoreCase(const char* a, const char* b) { return a && b && YtStrcmpi(a, b) == 0; }

// "[GROUP] KEY OP TEXT": kNoMatch when the line is not of this form.
Outcome readComparison(zavConfigGlobals* g, const char* text) {
    const char* p = text;
    char group[kNameMax + 1];
    char key[kNameMax + 1];
    char op[3];
    char operand[kFieldMax + 1];
    if (!takeGroupRef(p, group)) return kNoMatch;
    p = skipWs(p);
    // The key stops at a blank or "=", but not at "<", ">" or "!". "[G] K==5" therefore parses,
    // while "[G] K<5" takes "K<5" as the key, finds no operator and does not match.
    if (!takeRun(p, " \t=", kNameMax, key)) return kNoMatch;
    p = skipWs(p);
    int opLen = 0;
    while (opLen < 2 && p[opLen] && YtStrchr("=<>!", p[opLen])) opLen++;
    if (opLen == 0) return kNoMatch;
    YtMemcpy(op, p, (size_t)opLen);
    op[opLen] = 0;
    p = skipWs(p + opLen);
    // An empty pair of quotes is no quoted text: the unquoted form then takes
    // the quote characters themselves.
    if (*p == '"' && runLength(p + 1, "\"") >= 1) {
        p++;
        int n = runLength(p, "\"");
        // Over-long operands are cut to 129 characters rather than refused.
        if (n > kFieldMax) n = kFieldMax;
        YtMemcpy(operand, p, (size_t)n);
        operand[n] = 0;
    } else {
        int n = runLength(p, " \t}");
        if (n < 1) return kNoMatch;
        if (n > kFieldMax) n = kFieldMax;
        YtMemcpy(operand, p, (size_t)n);
        operand[n] = 0;
    }

    const char* stored = zavConfigLookup_internal(zavConfigHash(group, key));
    char current[256] = {0};
    if (stored) {
        YtStrncpy(current, stored, 255);
        current[255] = 0;
    }
    // The condition stays off unless a branch below turns it on. An operator such as "=" or "<>"
    // gets through the scan but matches no branch, so its section is skipped.
    g->condition = 0;
    if (YtStrcmp(op, "==") == 0) {
        g->condition = stored && YtStrcmpi(current, operand) == 0;
    } else if (YtStrcmp(op, "!=") == 0) {
        // A key that is not stored fails "!=" as well as "==". Both compare text without regard to
        // case, so "10" and "0x0A" differ here although the ordering operators see equal numbers.
        g->condition = stored && YtStrcmpi(current, operand) != 0;
    } else if (YtStrcmp(op, "<") == 0 || YtStrcmp(op, "<=") == 0 || YtStrcmp(op, ">") == 0 ||
               YtStrcmp(op, ">=") == 0) {
        int a, b;
        if (!stored || !zavConfigGetIntFromString(current, &a)) return kAccepted;
        if (!zavConfigGetIntFromString(operand, &b)) return kRejected;
        // The second operator character is either "=" or NUL here, which selects the inclusive or
        // the strict comparison.
        bool holds = op[0] == '<' ? (op[1] ? a <= b : a < b) : (op[1] ? a >= b : a > b);
        g->condition = holds;
    }
    return kAccepted;
}

bool testOs(const zavConfigGlobals* g, const char* value) {
    static const char* const kOps[] = {"==", ">=", "<=", ">", "<"};
    // The version is packed as major in the high 16 bits and minor in the low 16, so 262146
    // unpacks to 4 and 2.
    int major = (int)((uint32_t)g->osVersion >> 16);
    int minor = (int)((uint32_t)g->osVersion & 0xFFFF);
    for (int i = 0; i < 5; i++) {
        const char* p = value;
        char osName[kOsNameMax + 1];
        int n = 0;
        while (p[n] && !isWs(p[n])) n++;
        if (n < 1 || n > kOsNameMax) continue;
        YtMemcpy(osName, p, (size_t)n);
        osName[n] = 0;
        p += n;
        if (!isWs(*p)) continue;
        p = skipWs(p);
        size_t opLen = YtStrlen(kOps[i]);
        if (YtStrncmp(p, kOps[i], opLen) != 0) continue;
        p += opLen;
        // A blank is required after the operator, so ">" cannot claim the start of ">=".
        if (!isWs(*p)) continue;
        int a, b;
        if (YtSscanf(p, "%d.%d", &a, &b) != 2) continue;
        // Major decides first and minor only breaks a tie. Both are whole numbers, so 4.2 is lower
        // than 4.10.
        int cmp = major != a ? (major < a ? -1 : 1) : (minor != b ? (minor < b ? -1 : 1) : 0);
        bool pass;
        switch (i) {
            case 0: pass = cmp == 0; break;
            case 1: pass = cmp >= 0; break;
            case 2: pass = cmp <= 0; break;
            case 3: pass = cmp > 0; break;
            default: pass = cmp < 0; break;
        }
        return pass && equalsIgnoreCase(osName, g->osName);
    }
    // No "NAME OP MAJOR.MINOR" form fitted, so the whole value is taken as an OS name.
    return equalsIgnoreCase(value, g->osName);
}

Outcome testId(zavConfigGlobals* g, const char* value) {
    const char* p = value;
    char platform[kNameMax + 1];
    int n = 0;
    while (p[n] && !isWs(p[n])) n++;
    if (n < 1 || n > kNameMax) {
        g->condition = 0;
        return kRejected;
    }
    YtMemcpy(platform, p, (size_t)n);
    platform[n] = 0;
    p = skipWs(p + n);
    bool platformMatches = equalsIgnoreCase(platform, g->osName);
    uint32_t id = (uint32_t)g->deviceId;

    unsigned lo, hi;
    // The range has to be tried before the list, which would read "10 - 20" as the single id 10
    // and stop at the dash. Both bounds are inclusive.
    if (YtSscanf(p, "%u - %u", &lo, &hi) == 2) {
        g->condition = platformMatches && lo <= id && id <= hi;
        return kAccepted;
    }
    g->condition = 0;
    // A match on any item turns the condition on, and later items cannot turn it off. A malformed
    // first item rejects the line; a malformed later one just ends the list and keeps the result
    // so far.
    for (bool first = true;; first = false) {
        p = skipWs(p);
        int item;
        if (*p == '"') {
            const char* q = p + 1;
            char text[kNameMax + 1];
            if (!takeRun(q, "\"", kNameMax, text)) return first ? kRejected : kAccepted;
            if (*q == '"') q++;
            p = q;
            if (platformMatches && equalsIgnoreCase(text, g->deviceIdentity)) g->condition = 1;
        } else if (readInt(p, &item)) {
            if (platformMatches && (uint32_t)item == id) g->condition = 1;
        } else {
            return first ? kRejected : kAccepted;
        }
        p = skipWs(p);
        if (*p != ',') return kAccepted;
        p++;
    }
}

Outcome testScreen(zavConfigGlobals* g, const char* value) {
    int32_t w = 0, h = 0;
    zavConfigGetScreenSize_platform(&w, &h);
    // Widening before the multiplication keeps large dimensions from overflowing 32 bits.
    int64_t area = (int64_t)w * h;
    static const struct {
        int64_t max;
        const char* name;
    } kClasses[] = {{38720, "QCIF"},  {76800, "QVGA"},  {146432, "CIF"},
                    {307200, "VGA"},  {786432, "SVGA"}, {1310720, "XGA"}};
    // The table must stay in ascending order because the first limit that holds the area decides
    // the class: 320 x 240 is 76800 and still QVGA, while one pixel more is CIF.
    for (const auto& c : kClasses) {
        if (area <= c.max) {
            g->condition = YtStrcmp(value, c.name) == 0;
            return kAccepted;
        }
    }
    g->condition = 0;
    return kRejected;
}

Outcome readDeviceType(zavConfigGlobals* g, const char* text) {
    const char* p = skipWs(text);
    // An empty pair of braces turns the condition back on, ending a conditional section.
    if (*p == '}') {
        g->condition = 1;
        return kAccepted;
    }
    // Comparisons on stored keys come first; only text that is not of that form is parsed as NAME
    // = VALUE.
    Outcome c = readComparison(g, p);
    if (c != kNoMatch) return c;

    char name[kNameMax + 1];
    char value[kDeviceValueMax + 1];
    const char* q = p;
    bool ok = takeRun(q, "= ", kNameMax, name);
    if (ok) {
        q = skipWs(q);
        ok = *q == '=';
    }
    if (ok) {
        q = skipWs(q + 1);
        // The value runs to "}" or, without one, to the end of the line, and is cut at 893
        // characters.
        int n = runLength(q, "}");
        ok = n >= 1;
        if (n > kDeviceValueMax) n = kDeviceValueMax;
        YtMemcpy(value, q, (size_t)n);
        value[n] = 0;
    }
    if (!ok) {
        // A condition that cannot be understood switches the following assignments off until
        // another condition line turns them on.
        g->condition = 0;
        return kRejected;
    }
    // Upper-casing both sides lets the exact comparisons below, and the one in testScreen, accept
    // any letter case.
    toUpper(name);
    toUpper(value);
    trimRight(name);

    if (YtStrcmp(name, "CLASS") == 0) {
        g->condition = YtStrcmp(value, "ANY") == 0 || equalsIgnoreCase(value, g->deviceClass);
        return kAccepted;
    }
    if (YtStrcmp(name, "OS") == 0) {
        g->condition = YtStrcmp(value, "ANY") == 0 || testOs(g, value);
        return kAccepted;
    }
    if (YtStrcmp(name, "ID") == 0) {
        if (YtStrcmp(value, "ANY") == 0) {
            g->condition = 1;
            return kAccepted;
        }
        return testId(g, value);
    }
    if (YtStrcmp(name, "SCREENSIZE") == 0 || YtStrcmp(name, "DISPAREAQ") == 0) {
        if (YtStrcmp(value, "ANY") == 0) {
            g->condition = 1;
            return kAccepted;
        }
        return testScreen(g, value);
    }
    g->condition = 0;
    return kRejected;
}

void readLine(zavConfigGlobals* g, const char* line) {
    const char* p = skipWs(line);
    if (!*p || (p[0] == '/' && p[1] == '/') || *p == '#') return;
    // A group line changes only the group and leaves the condition as it was, so a conditional
    // section can span several groups.
    if (*p == '[' && readGroupName(g, p + 1) == kAccepted) return;
    if (*p == '{' && readDeviceType(g, p + 1) == kAccepted) return;
    readAssignment(g, p);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

zavResult zavConfigReadSource_internal(const zavConfigSource* source, const zavConfigDevice* device,
                                       const char* sourceName) {
    // This runs even when the source is null, ahead of the check below.
    zavConfigSetupScreenSize();
    if (!source) {
        zavErrorSet_internal(ZAV_ID_CONFIG, 1, 1);
        return ZAV_FAIL;
    }
    zavConfigGlobals* g = g_zavConfigGlobals;
    if (!g) return ZAV_FAIL;
    // Nothing carries over from an earlier read: assignments before the first group line are
    // rejected, and the condition starts on.
    g->groupHash = 0;
    g->condition = 1;
    g->osName = device ? device->osName : nullptr;
    g->deviceClass = device ? device->deviceClass : nullptr;
    g->deviceId = device ? device->deviceId : 0;
    g->osVersion = device ? device->osVersion : 0;
    g->deviceIdentity = device ? device->deviceIdentity : nullptr;
    g->sourceName = sourceName;
    g->lineCount = 0;

    char* line = (char*)zavMallocLoader(kLineMax + 1);
    if (!line) return ZAV_FAIL;
    bool ended = false;
    while (!ended && !source->atEnd(source->context)) {
        int len = 0;
        for (;;) {
            int32_t c = source->getChar(source->context);
            if (c < 0) {
                // A source that cannot give more is finished even if it
                // does not report its end.
                ended = len == 0;
                break;
            }
            if (c == '\n') break;
            // Carriage returns are dropped wherever they occur, so CRLF and LF sources read alike.
            if (c == '\r') continue;
            line[len++] = (char)c;
            // A longer line is split, not cut: 2000 characters are handled as one line of 1023 and
            // another of 977, each parsed and counted on its own.
            if (len == kLineMax) break;
        }
        line[len] = 0;
        readLine(g, line);
        g->lineCount++;
    }
    zavFreeLoader(line);
    // These strings belong to the caller and are only borrowed, so the globals must not keep them
    // after the read.
    g->osName = g->deviceClass = g->deviceIdentity = g->sourceName = nullptr;
    return ZAV_OK;
}

ZAV_EXTERN_C_END
