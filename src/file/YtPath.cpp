#include "file/YtPath.h"

#include <string.h>

namespace {

inline bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

inline bool isTrailingJunk(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '/';
}

// The result points into the same buffer, so edits through it change the caller's path while the
// drive text in front stays as it is.
char* afterDrive(char* path) {
    char* p = strstr(path, "://");
    return p ? p + 3 : path;
}

// Cuts the characters from "from" up to but not including "to"; the extra byte moves the
// terminator. For "a/../b" with 0 and 5, two bytes move and n drops from 6 to 1.
void removeRange(char* s, size_t from, size_t to, size_t& n) {
    memmove(s + from, s + to, n - to + 1);
    n -= to - from;
}

}  // namespace

extern "C" zavBool YtPathHasDrive(const char* path) {
    return path && strstr(path, "://") ? 1 : 0;
}

namespace {

void normOnce(char* path) {
    for (char* p = path; *p; ++p)
        if (*p == '\\') *p = '/';
    // Kept before any edit, because an emptied path becomes "/" or "." depending on how it began.
    const char first = path[0];
    const bool hasDrive = strstr(path, "://") != nullptr;
    char* s = afterDrive(path);
    size_t n = strlen(s);

    // "/." components.
    for (size_t i = 0; n > 0 && i < n - 1;) {
        // After a removal i stays put, so "/././x" is handled in one sweep. Names such as "/.x"
        // and ".." fail both inner tests and are left alone.
        if (s[i] == '/' && s[i + 1] == '.') {
            if (i + 2 == n) {
                s[i] = 0;
                n = i;
                continue;
            }
            if (s[i + 2] == '/') {
                removeRange(s, i, i + 2, n);
                continue;
            }
        }
        ++i;
    }

    // A leading "./", once; a lone "." means the drive's own directory.
    if (n > 1 && s[0] == '.' && s[1] == '/') removeRange(s, 0, 2, n);
    if (n == 1 && s[0] == '.') {
        s[0] = 0;
        n = 0;
    }

    // Runs of separators.
    {
        size_t w = 0;
        for (size_t r = 0; r < n; ++r) {
            if (s[r] == '/' && w > 0 && s[w - 1] == '/') continue;
            s[w++] = s[r];
        }
        s[w] = 0;
        n = w;
    }

    // "..": drop the segment before it, unless that segment is a DOS drive or
    // itself "..", so leading ".." segments survive.
    bool again = true;
    // A removal shifts the text and can bring an earlier segment next to another "..", so the scan
    // restarts: "a/b/../../c" becomes "a/../c", then "c".
    while (again) {
        again = false;
        size_t segment = 0;
        for (size_t i = 0; n >= 2 && i < n - 2; ++i) {
            if (s[i] != '/') continue;
            if (s[i + 1] == '.' && s[i + 2] == '.' && (s[i + 3] == '/' || s[i + 3] == 0)) {
                const size_t len = i - segment;
                const bool dosDrive = segment == 0 && len == 2 && s[1] == ':';
                const bool dotDot = len == 2 && s[segment] == '.' && s[segment + 1] == '.';
                if (!dosDrive && !dotDot) {
                    // For "a/b/../c", segment is 2 and i is 3, so characters 2 to 6 go and "a/c"
                    // remains. Without a slash behind "..", only its two dots are taken.
                    removeRange(s, segment, s[i + 3] == '/' ? i + 4 : i + 3, n);
                    again = true;
                    break;
                }
            }
            segment = i + 1;
        }
    }

    while (n > 0 && isTrailingJunk(s[n - 1])) s[--n] = 0;

    if (n == 0 && !hasDrive) {
        s[0] = first == '/' ? '/' : '.';
        s[1] = 0;
    }
}

}  // namespace

// One pass can leave work for another (trailing junk cut at the end may
// uncover a "/." or ".."), so passes repeat until the text is stable: the
// result is then a fixed point, and normalising it again changes nothing.
extern "C" char* YtPathNorm(char* path) {
    if (!path || !path[0]) return path;
    char before[512];
    for (int pass = 0; pass < 300; ++pass) {
        const size_t len = strlen(path);
        // Text of 512 characters or more cannot be compared with its earlier form and gets a
        // single pass.
        const bool keep = len < sizeof(before);
        if (keep) memcpy(before, path, len + 1);
        normOnce(path);
        if (!keep || strcmp(before, path) == 0) break;
    }
    return path;
}

extern "C" char* YtPathStripDrive(char* path) {
    if (!path) return path;
    char* rest = strstr(path, "://");
    if (rest) memmove(path, rest + 3, strlen(rest + 3) + 1);
    return path;
}

extern "C" char* YtPathJoin(char* destination, const char* source, uint32_t size) {
    if (!destination || size == 0) return destination;
    size_t len = strnlen(destination, size);
    // Also covers a destination without a terminator inside size bytes: it is closed at the last
    // byte and nothing is appended.
    if (len >= size - 1) {
        destination[size - 1] = 0;
        return destination;
    }
    if (!source) return destination;
    while (isSeparator(*source)) ++source;
    if (!*source) return destination;
    if (len > 0 && !isSeparator(destination[len - 1])) destination[len++] = '/';
    while (*source && len < size - 1) destination[len++] = *source++;
    destination[len] = 0;
    return destination;
}

extern "C" char* YtPathGetDirname(const char* path, char* out) {
    if (!out) return out;
    if (!path) {
        out[0] = 0;
        return out;
    }
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
        if (isSeparator(*p)) last = p;
    if (!last) {
        out[0] = 0;
        return out;
    }
    size_t len = (size_t)(last - path);
    memmove(out, path, len);
    while (len > 1 && isSeparator(out[len - 1])) --len;
    out[len] = 0;
    return out;
}

extern "C" char* YtPathGetExtension(const char* path, char* out) {
    if (!out) return out;
    const char* dot = path ? strrchr(path, '.') : nullptr;
    if (!dot) {
        out[0] = 0;
        return out;
    }
    memmove(out, dot + 1, strlen(dot + 1) + 1);
    return out;
}

extern "C" char* YtPathGetFilename(const char* path, char* out, int keepExtension) {
    if (!out) return out;
    if (!path) {
        out[0] = 0;
        return out;
    }
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (isSeparator(*p)) name = p + 1;
    size_t len = 0;
    while (name[len] && len < 255 && (keepExtension || name[len] != '.')) ++len;
    // memmove, because out may be the buffer that path points into.
    memmove(out, name, len);
    out[len] = 0;
    return out;
}
