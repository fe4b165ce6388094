// The device profile, read from ZAV_PROFILE (a file of key=value lines) and
// then from one environment variable per key (ZAV_ plus the key in upper
// case), which take precedence.
#include "services/profile/zavProfile.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "stdlib/YtStdlib.h"

namespace {

// The one profile of the process, which load() fills in a fixed order: defaults, then the
// ZAV_PROFILE file, then the environment, each step writing over the one before. zavProfileGet()
// hands out a pointer to this object, so a reload or a policy change shows through pointers that
// callers already hold.
zavProfile g_profile;
bool g_loaded = false;

}  // namespace

void zavProfileSetDefaults_internal(zavProfile* p) {
    // Has to come first: it leaves deviceRoot, eventScript and promptText empty and
    // dialogPolicySet at 0, and the lines below only fill in the rest.
    memset(p, 0, sizeof *p);
    p->screenWidth = 1024;
    p->screenHeight = 600;
    p->windowFormat = 8;
    p->sensorAngle = 0;
    strlcpy(p->osVersion, "2.1.0.1917", sizeof p->osVersion);
    strlcpy(p->deviceIdentity, "PlayBook", sizeof p->deviceIdentity);
    p->accelerometerPresent = 1;
    p->dialogPolicy = ZAV_DIALOG_POLICY_CONTINUE;
    strlcpy(p->windowBackend, "headless", sizeof p->windowBackend);
    strlcpy(p->audioBackend, "null", sizeof p->audioBackend);
}

namespace {

bool parseInt(const char* text, int32_t lo, int32_t hi, int32_t* out) {
    char* end = nullptr;
    long v = YtStrtol(text, &end, 10);
    // The whole text must be a number: end == text rejects an empty value, and *end != 0 rejects
    // "600px". Both bounds are inclusive, and *out is written only on success, so a rejected value
    // leaves the earlier setting in place.
    if (end == text || *end != 0 || v < lo || v > hi) return false;
    *out = (int32_t)v;
    return true;
}

bool parseBool(const char* text, uint8_t* out) {
    if (!YtStrcmpi(text, "1") || !YtStrcmpi(text, "true") || !YtStrcmpi(text, "yes")) *out = 1;
    else if (!YtStrcmpi(text, "0") || !YtStrcmpi(text, "false") || !YtStrcmpi(text, "no")) *out = 0;
    else return false;
    return true;
}

// Applies one setting; unknown keys and bad values are reported and ignored.
bool apply(zavProfile* p, const char* key, const char* value, const char* source) {
    // Starts true so that os_version and device_identity, which are cut to fit their fields, count
    // as applied.
    bool ok = true;
    if (!YtStrcmpi(key, "screen_width")) ok = parseInt(value, 1, 16384, &p->screenWidth);
    else if (!YtStrcmpi(key, "screen_height")) ok = parseInt(value, 1, 16384, &p->screenHeight);
    else if (!YtStrcmpi(key, "window_format")) ok = parseInt(value, 0, 0x7FFFFFFF, &p->windowFormat);
    else if (!YtStrcmpi(key, "sensor_angle")) {
        // Parsed into a local because the range test alone would let 45 through; only 0, 90, 180
        // and 270 reach the profile.
        int32_t a = 0;
        ok = parseInt(value, 0, 270, &a) && a % 90 == 0;
        if (ok) p->sensorAngle = a;
    } else if (!YtStrcmpi(key, "os_version")) strlcpy(p->osVersion, value, sizeof p->osVersion);
    else if (!YtStrcmpi(key, "device_identity")) strlcpy(p->deviceIdentity, value, sizeof p->deviceIdentity);
    else if (!YtStrcmpi(key, "accelerometer")) ok = parseBool(value, &p->accelerometerPresent);
    else if (!YtStrcmpi(key, "dialog_policy")) {
        // Negative means unknown text. dialogPolicySet is raised only with an accepted value, so a
        // typo doesn't count as a choice.
        int32_t v = zavProfileParseDialogPolicy(value);
        ok = v >= 0;
        if (ok) {
            p->dialogPolicy = v;
            p->dialogPolicySet = 1;
        }
    } else if (!YtStrcmpi(key, "device_root")) ok = strlcpy(p->deviceRoot, value, sizeof p->deviceRoot) < sizeof p->deviceRoot;
    else if (!YtStrcmpi(key, "window_backend")) ok = strlcpy(p->windowBackend, value, sizeof p->windowBackend) < sizeof p->windowBackend;
    else if (!YtStrcmpi(key, "audio_backend")) ok = strlcpy(p->audioBackend, value, sizeof p->audioBackend) < sizeof p->audioBackend;
    else if (!YtStrcmpi(key, "event_script")) ok = strlcpy(p->eventScript, value, sizeof p->eventScript) < sizeof p->eventScript;
    else if (!YtStrcmpi(key, "prompt_text")) ok = strlcpy(p->promptText, value, sizeof p->promptText) < sizeof p->promptText;
    else {
        fprintf(stderr, "profile: unknown setting \"%s\" in %s\n", key, source);
        return false;
    }
    if (!ok) fprintf(stderr, "profile: bad value \"%s\" for %s in %s\n", value, key, source);
    return ok;
}

// load() builds the environment names from this list. A key added to apply() but not here could be
// set only from profile text.
const char* const kKeys[] = {"screen_width", "screen_height", "window_format", "sensor_angle",
                             "os_version",   "device_identity", "accelerometer", "dialog_policy",
                             "device_root",  "window_backend", "audio_backend", "event_script", "prompt_text"};

char* trim(char* s) {
    while (*s == ' ' || *s == '\t') s++;
    // Trims in place: the result points into s, and zero bytes replace the trailing blanks. The
    // test on n stops the loop at the start of the text, and '\r' covers files with CRLF line
    // ends.
    size_t n = strlen(s);
    while (n && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = 0;
    return s;
}

// One key=value line; blank lines and "#" comments are skipped.
bool applyLine(zavProfile* p, char* line, const char* source) {
    char* s = trim(line);
    if (!*s || *s == '#') return false;
    // The first "=" splits the line, so a value may hold more of them: "event_script=a=b" gives
    // the value "a=b".
    char* eq = strchr(s, '=');
    if (!eq) {
        fprintf(stderr, "profile: line without \"=\" in %s: %s\n", source, s);
        return false;
    }
    *eq = 0;
    return apply(p, trim(s), trim(eq + 1), source);
}

void readFile(zavProfile* p, const char* path) {
    FILE* f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "profile: cannot read \"%s\"\n", path);
        return;
    }
    char text[16384];
    size_t n = fread(text, 1, sizeof text, f);
    // A full buffer alone doesn't prove a cut, since the file may be exactly 16384 bytes long; one
    // more readable byte does. The bytes already read are still applied.
    if (n == sizeof text && fgetc(f) != EOF) fprintf(stderr, "profile: \"%s\" is cut at %zu bytes\n", path, n);
    fclose(f);
    zavProfileApplyText_internal(p, text, n, path);
}

void load() {
    // Starting from the defaults means a reload also drops settings that have left the
    // environment, and a policy set through zavProfileSetDialogPolicy().
    zavProfileSetDefaults_internal(&g_profile);
    if (const char* file = getenv("ZAV_PROFILE")) {
        if (*file) readFile(&g_profile, file);
    }
    for (const char* key : kKeys) {
        char name[64] = "ZAV_";
        // Writing starts after the four characters of "ZAV_", so "screen_width" becomes
        // "ZAV_SCREEN_WIDTH".
        size_t n = 4;
        for (const char* k = key; *k && n + 1 < sizeof name; k++) name[n++] = (char)YtToupper(*k);
        name[n] = 0;
        // A variable that is set but empty still counts: an empty ZAV_DEVICE_ROOT clears a root
        // given in the file, while an empty number is reported as bad.
        if (const char* v = getenv(name)) apply(&g_profile, key, v, name);
    }
    g_loaded = true;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int32_t zavProfileApplyText_internal(zavProfile* p, const char* text, size_t length, const char* source) {
    int32_t taken = 0;
    char line[1024];
    size_t i = 0;
    while (i < length) {
        size_t n = 0;
        bool tooLong = false;
        // Runs on to the line feed even when the buffer is full, so the tail of an overlong line
        // isn't taken for a new setting. Zero bytes become spaces, as they would otherwise end the
        // line early.
        for (; i < length && text[i] != '\n'; i++) {
            if (n + 1 < sizeof line) line[n++] = text[i] ? text[i] : ' ';
            else tooLong = true;
        }
        i++;  // the line feed
        line[n] = 0;
        if (tooLong) {
            fprintf(stderr, "profile: line too long in %s\n", source);
            continue;
        }
        if (applyLine(p, line, source)) taken++;
    }
    return taken;
}

const zavProfile* zavProfileGet(void) {
    if (!g_loaded) load();
    return &g_profile;
}

void zavProfileReload(void) { load(); }

zavResult zavProfileSetDialogPolicy(int32_t policy) {
    if (policy < ZAV_DIALOG_POLICY_CONTINUE || policy > ZAV_DIALOG_POLICY_IGNORE) return ZAV_FAIL;
    // Loads first, or the first zavProfileGet() would run load() later and overwrite this policy.
    if (!g_loaded) load();
    g_profile.dialogPolicy = policy;
    g_profile.dialogPolicySet = 1;
    return ZAV_OK;
}

int32_t zavProfileParseDialogPolicy(const char* text) {
    if (!text) return -1;
    if (!YtStrcmpi(text, "continue") || !YtStrcmp(text, "0")) return ZAV_DIALOG_POLICY_CONTINUE;
    if (!YtStrcmpi(text, "stop") || !YtStrcmp(text, "1")) return ZAV_DIALOG_POLICY_STOP;
    if (!YtStrcmpi(text, "ignore") || !YtStrcmp(text, "2")) return ZAV_DIALOG_POLICY_IGNORE;
    return -1;
}

zavResult zavProfileResolvePath(const char* devicePath, char* out, size_t outSize) {
    const zavProfile* p = zavProfileGet();
    if (!devicePath || devicePath[0] != '/' || !p->deviceRoot[0] || !out || outSize == 0) return ZAV_FAIL;
    // The root is the device's "/": no component may lead above it.
    for (const char* s = devicePath; *s;) {
        while (*s == '/') s++;
        const char* e = s;
        while (*e && *e != '/') e++;
        // Refuses any ".." component, even one that would stay inside the root, such as "/a/../b".
        // A name like "..b" is longer than two characters and passes.
        if (e - s == 2 && s[0] == '.' && s[1] == '.') return ZAV_FAIL;
        s = e;
    }
    // devicePath brings its own leading slash, so those at the end of the root are dropped. Root
    // "/srv/dev/" shrinks from 9 to 8 characters, and with "/etc/os.version" (15) and the
    // terminator needs 24 bytes.
    size_t rootLen = strlen(p->deviceRoot);
    while (rootLen > 1 && p->deviceRoot[rootLen - 1] == '/') rootLen--;
    size_t need = rootLen + strlen(devicePath) + 1;
    if (need > outSize) return ZAV_FAIL;
    memcpy(out, p->deviceRoot, rootLen);
    strcpy(out + rootLen, devicePath);
    return ZAV_OK;
}

int32_t zavProfileReadDeviceFile(const char* devicePath, char* out, size_t outSize) {
    if (!devicePath || !out || outSize == 0) return -1;
    char host[1024];
    if (zavProfileResolvePath(devicePath, host, sizeof host) == ZAV_OK) {
        int fd = open(host, O_RDONLY);
        if (fd >= 0) {
            size_t got = 0;
            // read() may deliver less than asked for, hence the loop; one byte stays free for the
            // terminator. A file that opens is the answer even when it is empty, without the
            // fallback below.
            while (got + 1 < outSize) {
                ssize_t n = read(fd, out + got, outSize - 1 - got);
                if (n <= 0) break;
                got += (size_t)n;
            }
            close(fd);
            out[got] = 0;
            return (int32_t)got;
        }
    }
    if (!strcmp(devicePath, "/etc/os.version")) {
        size_t n = strlcpy(out, zavProfileGet()->osVersion, outSize);
        // strlcpy returns the full length of the text, so a cut copy must report what fitted:
        // "2.1.0.1917" with outSize 5 returns 4.
        return (int32_t)(n < outSize ? n : outSize - 1);
    }
    return -1;
}

ZAV_EXTERN_C_END
