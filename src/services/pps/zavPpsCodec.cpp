// The PPS text encoding: encoder and decoder. Attribute lines are
// "name:encoding:value" with encodings "" (text to the end of the line),
// "n" (number), "b" (true/false) and "json"; other encodings are kept as text.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "services/pps/zavPps.h"
#include "stdlib/YtStdlib.h"

// ---- Encoder ---------------------------------------------------------------

namespace {

// Makes room for more bytes plus the closing NUL, doubling from 256. With capacity 256, length 250
// and 10 more bytes, 261 are needed, so the buffer grows to 512.
bool reserve(zavPpsEncoder* e, size_t more) {
    if (e->length + more + 1 <= e->capacity) return true;
    size_t cap = e->capacity ? e->capacity : 256;
    while (cap < e->length + more + 1) cap *= 2;
    char* b = (char*)realloc(e->buffer, cap);
    // A failed realloc leaves the old block allocated and e still points to it, so
    // zavPpsEncoderCleanup can free it.
    if (!b) {
        e->error = 1;
        return false;
    }
    e->buffer = b;
    e->capacity = cap;
    return true;
}

// The error flag is sticky: once it is set, later writes do nothing, so callers can chain several
// puts and test e->error at the end. The closing NUL is not counted in length.
void put(zavPpsEncoder* e, const char* s, size_t n) {
    if (e->error || !reserve(e, n)) return;
    memcpy(e->buffer + e->length, s, n);
    e->length += n;
    e->buffer[e->length] = 0;
}
void put(zavPpsEncoder* e, const char* s) { put(e, s, strlen(s)); }

// Escaping line breaks keeps a JSON value on one attribute line. Bytes from 0x80 up pass through
// unchanged, so UTF-8 text stays as it is.
void putJsonString(zavPpsEncoder* e, const char* s) {
    put(e, "\"", 1);
    for (; *s; s++) {
        unsigned char c = (unsigned char)*s;
        if (c == '"') put(e, "\\\"", 2);
        else if (c == '\\') put(e, "\\\\", 2);
        else if (c == '\n') put(e, "\\n", 2);
        else if (c == '\r') put(e, "\\r", 2);
        else if (c == '\t') put(e, "\\t", 2);
        else if (c < 0x20) {
            char u[8];
            YtSnprintf(u, sizeof u, "\\u%04x", c);
            put(e, u);
        } else put(e, (const char*)&c, 1);
    }
    put(e, "\"", 1);
}

// A colon would end the name early when the line is split, and a line break would end the line
// itself. Null and empty names are refused too.
bool validName(const char* name) {
    if (!name || !*name) return false;
    for (const char* p = name; *p; p++)
        if (*p == ':' || *p == '\n' || *p == '\r') return false;
    return true;
}

// Writes what comes before a value: at the top level the attribute line's
// head, inside JSON the separating comma and member name.
bool startValue(zavPpsEncoder* e, const char* name, const char* encoding) {
    if (e->error) return false;
    if (e->depth == 0) {
        // A leading '@' is refused because the decoder would take the line for the start of a new
        // object. A plain string named res begins "res::", a number named count begins "count:n:".
        if (!validName(name) || name[0] == '@') {
            e->error = 1;
            return false;
        }
        put(e, name);
        put(e, ":", 1);
        put(e, encoding);
        put(e, ":", 1);
        return !e->error;
    }
    int top = e->depth - 1;
    // members[top] stays 0 until the container gets its first member, so the comma goes before the
    // second and later ones.
    if (e->members[top]) put(e, ",", 1);
    e->members[top] = 1;
    if (e->kind[top] == 'o') {
        if (!name) {
            e->error = 1;
            return false;
        }
        putJsonString(e, name);
        put(e, ":", 1);
    }
    return !e->error;
}

// Nested values share the line of their outermost container, so the line break waits until a value
// finishes at depth 0.
void endValue(zavPpsEncoder* e) {
    if (e->depth == 0) put(e, "\n", 1);
}

// startValue has to run before the depth rises: the comma and the name belong to the parent
// container, not to the new one.
zavResult open(zavPpsEncoder* e, const char* name, char kind) {
    if (!startValue(e, name, "json")) return ZAV_FAIL;
    if (e->depth >= ZAV_PPS_MAX_DEPTH) {
        e->error = 1;
        return ZAV_FAIL;
    }
    put(e, kind == 'o' ? "{" : "[", 1);
    e->kind[e->depth] = (uint8_t)kind;
    e->members[e->depth] = 0;
    e->depth++;
    return e->error ? ZAV_FAIL : ZAV_OK;
}

zavResult close(zavPpsEncoder* e, char kind) {
    if (e->error || e->depth == 0 || e->kind[e->depth - 1] != kind) {
        e->error = 1;
        return ZAV_FAIL;
    }
    // The depth drops first, so that endValue sees depth 0 when the outermost container closes and
    // ends the line.
    e->depth--;
    put(e, kind == 'o' ? "}" : "]", 1);
    endValue(e);
    return e->error ? ZAV_FAIL : ZAV_OK;
}

}  // namespace

// ---- Decoder ---------------------------------------------------------------

struct zavPpsNode {
    // Decides which getter accepts the node: GetInt reads number, GetString reads text and GetBool
    // reads flag, each for its own type alone.
    zavPpsType type;
    std::string name;
    std::string text;  // strings; numbers keep their text too
    double number;
    bool flag;
    // Indices into zavPpsDecoder::nodes, in input order. They stay good when that vector grows and
    // moves its elements; pointers would not.
    std::vector<int> children;
};

// Holds a parsed message as one flat vector of nodes, which objects and stack refer to by index.
// Parse fills it, Push and Pop move the current node, and the getters look names up among that
// node's children.
struct zavPpsDecoder {
    std::vector<zavPpsNode> nodes;
    std::vector<int> objects;  // one node per "@object"
    std::vector<int> stack;    // current path; back() is the current node
    std::string objectName;
};

namespace {

// Recursive-descent parser over the bytes from p up to end; no terminator is needed. After value
// fails, p may stand in the middle of the text and half-built nodes may remain, so the caller has
// to discard both.
struct JsonParser {
    zavPpsDecoder* d;
    const char* p;
    const char* end;

    void skipSpace() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) p++;
    }
    // What follows the word is not checked here. In "truex" the x is refused by the caller, which
    // expects a comma, a closing bracket or the end.
    bool literal(const char* word) {
        size_t n = strlen(word);
        if ((size_t)(end - p) < n || memcmp(p, word, n) != 0) return false;
        p += n;
        return true;
    }
    // Encodes one code point in one to four bytes: U+20AC takes the three-byte branch and gives E2
    // 82 AC.
    static void appendUtf8(std::string& s, uint32_t cp) {
        if (cp < 0x80) s += (char)cp;
        else if (cp < 0x800) {
            s += (char)(0xC0 | (cp >> 6));
            s += (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += (char)(0xE0 | (cp >> 12));
            s += (char)(0x80 | ((cp >> 6) & 0x3F));
            s += (char)(0x80 | (cp & 0x3F));
        } else {
            s += (char)(0xF0 | (cp >> 18));
            s += (char)(0x80 | ((cp >> 12) & 0x3F));
            s += (char)(0x80 | ((cp >> 6) & 0x3F));
            s += (char)(0x80 | (cp & 0x3F));
        }
    }
    // Moves p only when all four digits are good. "00e9" gives 14 * 16 + 9 = 233.
    bool hex4(uint32_t* out) {
        if (end - p < 4) return false;
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) {
            char c = p[i];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + (uint32_t)d;
        }
        p += 4;
        *out = v;
        return true;
    }
    bool string(std::string& out) {
        if (p >= end || *p != '"') return false;
        p++;
        while (p < end && *p != '"') {
            unsigned char c = (unsigned char)*p++;
            // Raw control bytes are refused inside strings. zavPpsEncoderAddJson depends on this
            // when it turns line breaks into spaces.
            if (c < 0x20) return false;
            if (c != '\\') {
                out += (char)c;
                continue;
            }
            if (p >= end) return false;
            char esc = *p++;
            switch (esc) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t cp;
                    if (!hex4(&cp)) return false;
                    if (cp >= 0xD800 && cp < 0xDC00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                        // If the second escape is no low surrogate, p returns here so that the
                        // next round decodes it by itself, and the first becomes U+FFFD.
                        const char* save = p;
                        p += 2;
                        uint32_t lo;
                        if (hex4(&lo) && lo >= 0xDC00 && lo < 0xE000) cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                        else p = save;
                    }
                    if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;  // a lone surrogate
                    appendUtf8(out, cp);
                    break;
                }
                default:
                    return false;
            }
        }
        if (p >= end) return false;
        p++;
        return true;
    }
    // Digits must stand on both sides of a point and in an exponent: "-1.5e3" passes, while "1.",
    // ".5" and "+1" fail.
    bool number(zavPpsNode& n) {
        const char* s = p;
        if (p < end && *p == '-') p++;
        if (p >= end || !(*p >= '0' && *p <= '9')) return false;
        while (p < end && *p >= '0' && *p <= '9') p++;
        if (p < end && *p == '.') {
            p++;
            if (p >= end || !(*p >= '0' && *p <= '9')) return false;
            while (p < end && *p >= '0' && *p <= '9') p++;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            p++;
            if (p < end && (*p == '+' || *p == '-')) p++;
            if (p >= end || !(*p >= '0' && *p <= '9')) return false;
            while (p < end && *p >= '0' && *p <= '9') p++;
        }
        n.type = ZAV_PPS_NUMBER;
        // The copy gives YtStrtod a terminated string, which the input range does not promise.
        n.text.assign(s, (size_t)(p - s));
        n.number = YtStrtod(n.text.c_str(), nullptr);
        return true;
    }
    // Parses one value into a new node; returns its index or -1.
    int value(const std::string& name, int depth) {
        if (depth > ZAV_PPS_MAX_DEPTH) return -1;
        skipSpace();
        if (p >= end) return -1;
        // The index is kept instead of a reference because the recursive calls below append nodes
        // and may move the vector's storage.
        int idx = (int)d->nodes.size();
        d->nodes.push_back(zavPpsNode{ZAV_PPS_NONE, name, std::string(), 0, false, {}});
        char c = *p;
        if (c == '{' || c == '[') {
            bool obj = c == '{';
            d->nodes[idx].type = obj ? ZAV_PPS_OBJECT : ZAV_PPS_ARRAY;
            p++;
            skipSpace();
            // Empty containers end here, so after each comma in the loop a member must follow, and
            // "[1,]" fails.
            if (p < end && *p == (obj ? '}' : ']')) {
                p++;
                return idx;
            }
            for (int i = 0;; i++) {
                std::string member;
                skipSpace();
                if (obj) {
                    if (!string(member)) return -1;
                    skipSpace();
                    if (p >= end || *p != ':') return -1;
                    p++;
                } else {
                    // Elements are named by position, so lookups by name work in arrays too: in
                    // "[5,7]" the 7 is found as "1".
                    char num[16];
                    YtSnprintf(num, sizeof num, "%d", i);
                    member = num;
                }
                int child = value(member, depth + 1);
                if (child < 0) return -1;
                d->nodes[idx].children.push_back(child);
                skipSpace();
                if (p < end && *p == ',') {
                    p++;
                    continue;
                }
                if (p < end && *p == (obj ? '}' : ']')) {
                    p++;
                    return idx;
                }
                return -1;
            }
        }
        // No node is added from here on, so the reference stays valid.
        zavPpsNode& n = d->nodes[idx];
        if (c == '"') {
            n.type = ZAV_PPS_STRING;
            std::string s;
            if (!string(s)) return -1;
            d->nodes[idx].text = s;
            return idx;
        }
        if (literal("true")) {
            n.type = ZAV_PPS_BOOL;
            n.flag = true;
            return idx;
        }
        if (literal("false")) {
            n.type = ZAV_PPS_BOOL;
            return idx;
        }
        if (literal("null")) {
            n.type = ZAV_PPS_NULL;
            return idx;
        }
        return number(n) ? idx : -1;
    }
};

// Searches the direct children of the current node. The result is null for a null name, for a name
// that is not there, and while the stack is empty, as before a parse or after a failed one.
const zavPpsNode* member(const zavPpsDecoder* d, const char* name) {
    if (d->stack.empty() || !name) return nullptr;
    const zavPpsNode& cur = d->nodes[d->stack.back()];
    // The newest attribute of a name wins (a later line replaces an earlier one).
    for (size_t i = cur.children.size(); i > 0; i--) {
        const zavPpsNode& c = d->nodes[cur.children[i - 1]];
        if (c.name == name) return &c;
    }
    return nullptr;
}

// Writes one line per node, two spaces deeper for each level. Containers show their opening
// bracket alone; the indentation tells where they end.
void dumpNode(const zavPpsDecoder* d, int idx, int indent, std::string& out) {
    const zavPpsNode& n = d->nodes[idx];
    out.append((size_t)indent * 2, ' ');
    if (!n.name.empty()) out += n.name + ": ";
    switch (n.type) {
        case ZAV_PPS_OBJECT: out += "{\n"; break;
        case ZAV_PPS_ARRAY: out += "[\n"; break;
        case ZAV_PPS_STRING: out += "\"" + n.text + "\"\n"; break;
        case ZAV_PPS_NUMBER: out += n.text + "\n"; break;
        case ZAV_PPS_BOOL: out += n.flag ? "true\n" : "false\n"; break;
        default: out += "null\n"; break;
    }
    if (indent > ZAV_PPS_MAX_DEPTH) return;
    for (int c : n.children) dumpNode(d, c, indent + 1, out);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

void zavPpsEncoderInit(zavPpsEncoder* e) { memset(e, 0, sizeof *e); }

// Keeps the allocated block for the next message. kind and members need no clearing, since open
// sets them for each level it enters.
void zavPpsEncoderReset(zavPpsEncoder* e) {
    e->length = 0;
    e->depth = 0;
    e->error = 0;
    if (e->buffer) e->buffer[0] = 0;
}

void zavPpsEncoderCleanup(zavPpsEncoder* e) {
    free(e->buffer);
    memset(e, 0, sizeof *e);
}

// At depth 0 a name beginning with '@' becomes a header line and the depth stays 0, so the values
// that follow are written as attribute lines. Any other name opens a JSON object.
zavResult zavPpsEncoderStartObject(zavPpsEncoder* e, const char* name) {
    if (e->depth == 0 && name && name[0] == '@') {
        if (e->error || !validName(name + 1)) {
            e->error = 1;
            return ZAV_FAIL;
        }
        put(e, name);
        put(e, "\n", 1);
        return e->error ? ZAV_FAIL : ZAV_OK;
    }
    return open(e, name, 'o');
}

zavResult zavPpsEncoderEndObject(zavPpsEncoder* e) {
    if (e->depth == 0 && !e->error) return ZAV_OK;  // the end of an "@object"
    return close(e, 'o');
}

zavResult zavPpsEncoderStartArray(zavPpsEncoder* e, const char* name) { return open(e, name, 'a'); }
zavResult zavPpsEncoderEndArray(zavPpsEncoder* e) { return close(e, 'a'); }

zavResult zavPpsEncoderAddString(zavPpsEncoder* e, const char* name, const char* value) {
    if (!value) value = "";
    // Plain text runs to the end of the line: anything with a line break
    // goes as a JSON string instead.
    bool plain = e->depth == 0 && !strchr(value, '\n') && !strchr(value, '\r');
    if (!startValue(e, name, plain ? "" : "json")) return ZAV_FAIL;
    if (plain) put(e, value);
    else putJsonString(e, value);
    endValue(e);
    return e->error ? ZAV_FAIL : ZAV_OK;
}

zavResult zavPpsEncoderAddInt(zavPpsEncoder* e, const char* name, int64_t value) {
    if (!startValue(e, name, "n")) return ZAV_FAIL;
    char num[32];
    YtSnprintf(num, sizeof num, "%lld", (long long)value);
    put(e, num);
    endValue(e);
    return e->error ? ZAV_FAIL : ZAV_OK;
}

zavResult zavPpsEncoderAddBool(zavPpsEncoder* e, const char* name, zavBool value) {
    if (!startValue(e, name, "b")) return ZAV_FAIL;
    put(e, value ? "true" : "false");
    endValue(e);
    return e->error ? ZAV_FAIL : ZAV_OK;
}

zavResult zavPpsEncoderAddJson(zavPpsEncoder* e, const char* name, const char* json) {
    if (e->error) return ZAV_FAIL;
    if (!json) {
        e->error = 1;
        return ZAV_FAIL;
    }
    zavPpsDecoder check;
    JsonParser jp{&check, json, json + strlen(json)};
    // The parse into a scratch decoder serves as a check before anything is written. The second
    // test refuses trailing text: "1 2" parses as 1 and stops at the 2.
    if (jp.value(std::string(), 0) < 0 || (jp.skipSpace(), jp.p != jp.end)) {
        e->error = 1;
        return ZAV_FAIL;
    }
    if (!startValue(e, name, "json")) return ZAV_FAIL;
    // Line breaks can only be white space in valid JSON: keep the value on one line.
    size_t start = e->length;
    put(e, json);
    for (size_t i = start; !e->error && i < e->length; i++)
        if (e->buffer[i] == '\n' || e->buffer[i] == '\r') e->buffer[i] = ' ';
    endValue(e);
    return e->error ? ZAV_FAIL : ZAV_OK;
}

// Null after an error keeps a half-written message from being used; an encoder without output
// gives "". The pointer belongs to the encoder, and a later write may move the buffer.
const char* zavPpsEncoderBuffer(const zavPpsEncoder* e) {
    if (e->error) return nullptr;
    return e->buffer ? e->buffer : "";
}

// Zero after an error, so zavPpsWrite queues no answer from a reply that failed.
size_t zavPpsEncoderLength(const zavPpsEncoder* e) { return e->error ? 0 : e->length; }

zavPpsDecoder* zavPpsDecoderCreate(void) { return new zavPpsDecoder(); }
void zavPpsDecoderDestroy(zavPpsDecoder* d) { delete d; }

// Starts by dropping the previous message, which ends the life of the strings handed out by
// zavPpsDecoderGetString.
zavResult zavPpsDecoderParse(zavPpsDecoder* d, const char* text, size_t length) {
    d->nodes.clear();
    d->objects.clear();
    d->stack.clear();
    d->objectName.clear();
    if (!text) return ZAV_FAIL;
    const char* p = text;
    const char* end = text + length;
    bool ok = true;
    auto newObject = [&](const std::string& name) {
        d->objects.push_back((int)d->nodes.size());
        d->nodes.push_back(zavPpsNode{ZAV_PPS_OBJECT, name, std::string(), 0, false, {}});
    };
    while (p < end && ok) {
        const char* eol = (const char*)memchr(p, '\n', (size_t)(end - p));
        if (!eol) eol = end;
        const char* lineEnd = eol;
        if (lineEnd > p && lineEnd[-1] == '\r') lineEnd--;
        std::string line(p, (size_t)(lineEnd - p));
        p = eol < end ? eol + 1 : end;
        if (line.empty() || line[0] == '-' || line[0] == '#') continue;
        // The getters return C strings, which an embedded NUL would cut short.
        if (memchr(line.data(), 0, line.size())) {
            ok = false;
            break;
        }
        if (line[0] == '@') {
            newObject(line.substr(1));
            continue;
        }
        // Splits at the first two colons, so the value may contain more of them: "url::a:b" has
        // the name "url", an empty encoding and the value "a:b".
        size_t c1 = line.find(':');
        size_t c2 = c1 == std::string::npos ? std::string::npos : line.find(':', c1 + 1);
        if (c1 == 0 || c2 == std::string::npos) {
            ok = false;
            break;
        }
        // Attributes ahead of any '@' line go into an object without a name.
        if (d->objects.empty()) newObject(std::string());
        std::string name = line.substr(0, c1);
        std::string enc = line.substr(c1 + 1, c2 - c1 - 1);
        std::string val = line.substr(c2 + 1);
        int idx = -1;
        if (enc == "json") {
            JsonParser jp{d, val.data(), val.data() + val.size()};
            idx = jp.value(name, 1);
            if (idx >= 0) {
                jp.skipSpace();
                if (jp.p != jp.end) idx = -1;
            }
        } else {
            idx = (int)d->nodes.size();
            d->nodes.push_back(zavPpsNode{ZAV_PPS_STRING, name, val, 0, false, {}});
            zavPpsNode& n = d->nodes[idx];
            if (enc == "n") {
                char* stop = nullptr;
                n.type = ZAV_PPS_NUMBER;
                n.number = YtStrtod(n.text.c_str(), &stop);
                // An empty text needs its own test, because there stop already points at the
                // terminator. In "12x" stop points at the x, so the line is refused.
                if (n.text.empty() || *stop) idx = -1;
            } else if (enc == "b") {
                n.type = ZAV_PPS_BOOL;
                if (val == "true") n.flag = true;
                else if (val != "false") idx = -1;
            }
        }
        if (idx < 0) {
            ok = false;
            break;
        }
        d->nodes[d->objects.back()].children.push_back(idx);
    }
    // One bad line fails the whole message. The stack is still empty here, so lookups find nothing
    // afterwards.
    if (!ok) {
        d->nodes.clear();
        d->objects.clear();
        return ZAV_FAIL;
    }
    // A text without objects or attributes still succeeds, as one unnamed empty object.
    if (d->objects.empty()) newObject(std::string());
    d->objectName = d->nodes[d->objects[0]].name;
    // Lookups begin in the first object, and Push descends from there; later "@object" sections
    // show up in the dump alone.
    d->stack.push_back(d->objects[0]);
    return ZAV_OK;
}

const char* zavPpsDecoderObjectName(const zavPpsDecoder* d) { return d->objectName.c_str(); }

// Makes a named child object or array the current node, so that the getters, Type and Length apply
// to it until the matching Pop.
zavResult zavPpsDecoderPush(zavPpsDecoder* d, const char* name) {
    const zavPpsNode* n = member(d, name);
    if (!n || (n->type != ZAV_PPS_OBJECT && n->type != ZAV_PPS_ARRAY) || d->stack.size() > 4 * ZAV_PPS_MAX_DEPTH)
        return ZAV_FAIL;
    d->stack.push_back((int)(n - d->nodes.data()));
    return ZAV_OK;
}

zavResult zavPpsDecoderPop(zavPpsDecoder* d) {
    // The bottom entry is the object itself and stays, so extra Pops fail without losing the
    // position.
    if (d->stack.size() <= 1) return ZAV_FAIL;
    d->stack.pop_back();
    return ZAV_OK;
}

zavPpsType zavPpsDecoderType(const zavPpsDecoder* d, const char* name) {
    const zavPpsNode* n = member(d, name);
    return n ? n->type : ZAV_PPS_NONE;
}

zavResult zavPpsDecoderGetInt(const zavPpsDecoder* d, const char* name, int32_t* out) {
    const zavPpsNode* n = member(d, name);
    if (!n || n->type != ZAV_PPS_NUMBER || !out) return ZAV_FAIL;
    double v = n->number;
    // Written as a negated range so that NaN, which fails both comparisons, is refused before the
    // cast. Fractions are cut toward zero: 2.9 gives 2.
    if (!(v >= -2147483648.0 && v <= 2147483647.0)) return ZAV_FAIL;
    *out = (int32_t)v;
    return ZAV_OK;
}

// The string belongs to the decoder and lasts until its next parse or its destruction; Push and
// Pop do not disturb it.
zavResult zavPpsDecoderGetString(const zavPpsDecoder* d, const char* name, const char** out) {
    const zavPpsNode* n = member(d, name);
    if (!n || n->type != ZAV_PPS_STRING || !out) return ZAV_FAIL;
    *out = n->text.c_str();
    return ZAV_OK;
}

zavResult zavPpsDecoderGetBool(const zavPpsDecoder* d, const char* name, zavBool* out) {
    const zavPpsNode* n = member(d, name);
    if (!n || n->type != ZAV_PPS_BOOL || !out) return ZAV_FAIL;
    *out = n->flag ? 1 : 0;
    return ZAV_OK;
}

int32_t zavPpsDecoderLength(const zavPpsDecoder* d) {
    if (d->stack.empty()) return 0;
    return (int32_t)d->nodes[d->stack.back()].children.size();
}

// A dump longer than the buffer is cut by strlcpy, which still terminates it.
void zavPpsDecoderDump(const zavPpsDecoder* d, char* out, size_t outSize) {
    if (!out || outSize == 0) return;
    std::string text;
    for (int o : d->objects) dumpNode(d, o, 0, text);
    strlcpy(out, text.c_str(), outSize);
}

ZAV_EXTERN_C_END
