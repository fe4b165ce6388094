// The audio-device objects of the publish/subscribe service: which device is
// the default, the main one, and how many voices HDMI offers.
#include <string.h>

#include "platform/qnx/zavSoundOutput.h"
#include "services/pps/zavPps.h"
#include "stdlib/YtStdlib.h"

namespace {

// Keeps two device paths and an HDMI channel count up to date from the text read off the
// audio-devices object, and picks the path the output should open. Initialize opens the object and
// takes a first reading, CheckForUpdate takes later ones, and both go through
// ParsePpsAboutSoundDevices into Parse, which fills the fields GetSoundOutputRoute chooses from.
// The order of this list matters, since Parse tests for positions 0, 1 and 2.
const char* const objectsWeAreInterestedIn[] = {"default", "main", "hdmi"};
const char* const attributesWeAreInterestedIn[] = {"path", "numchans"};

// The name is a slice of a line with no terminator, so the lengths are compared first; "hdmi2"
// then does not match "hdmi".
int indexOf(const char* const* list, int count, const char* name, size_t length) {
    for (int i = 0; i < count; i++)
        if (strlen(list[i]) == length && memcmp(list[i], name, length) == 0) return i;
    return -1;
}

int32_t decimal(const char* p, size_t n) {
    int64_t v = 0;
    bool negative = n > 0 && p[0] == '-';
    for (size_t i = negative ? 1 : 0; i < n && p[i] >= '0' && p[i] <= '9'; i++) {
        v = v * 10 + (p[i] - '0');
        // Capping after each digit keeps the next multiplication far inside 64 bits, so a long run
        // of digits ends at 2147483647.
        if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    }
    return (int32_t)(negative ? -v : v);
}

}  // namespace

void CPpsSoundRoutes::ClearState() {
    fd = -1;
    hdmiChannels = 0;
    memset(mainPath, 0, sizeof mainPath);
    memset(defaultPath, 0, sizeof defaultPath);
}

void CPpsSoundRoutes::Close() {
    if (fd >= 0) zavPpsClose(fd);
    ClearState();
}

int CPpsSoundRoutes::Initialize() {
    Close();
    fd = zavPpsOpen(ZAV_PPS_AUDIO_DEVICES, ZAV_PPS_READ);
    if (fd < 0) {
        fd = -1;
        return 1;
    }
    ParsePpsAboutSoundDevices();
    return 0;
}

int CPpsSoundRoutes::CheckForUpdate(bool* updated) {
    *updated = ParsePpsAboutSoundDevices() != 0;
    return 0;
}

const char* CPpsSoundRoutes::GetSoundOutputRoute() const {
    if (strstr(defaultPath, "hdmi") && hdmiChannels == 0) return mainPath;
    return defaultPath;
}

void CPpsSoundRoutes::Parse(const char* text, size_t length) {
    int object = -1;
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        const char* eol = (const char*)memchr(p, '\n', (size_t)(end - p));
        if (!eol) eol = end;
        const char* line = p;
        size_t n = (size_t)(eol - p);
        p = eol < end ? eol + 1 : end;
        if (n && line[n - 1] == '\r') n--;
        if (n == 0) continue;
        if (line[0] == '@') {
            // An object outside the list gives -1, and its attributes are then skipped until the
            // next '@' line.
            object = indexOf(objectsWeAreInterestedIn, 3, line + 1, n - 1);
            continue;
        }
        if (line[0] == '-' || line[0] == '+' || object < 0) continue;
        // name:encoding:value
        const char* c1 = (const char*)memchr(line, ':', n);
        if (!c1) continue;
        const char* c2 = (const char*)memchr(c1 + 1, ':', n - (size_t)(c1 + 1 - line));
        if (!c2) continue;
        const int attribute = indexOf(attributesWeAreInterestedIn, 2, line, (size_t)(c1 - line));
        const char* value = c2 + 1;
        // With "numchans:n:8" the colons are at 8 and 10, so the value starts at 11 and is 12 - 11
        // = 1 byte long.
        const size_t vlen = n - (size_t)(value - line);
        if (attribute == 0 && (object == 0 || object == 1)) {
            char* out = object == 0 ? defaultPath : mainPath;
            const size_t k = vlen < 255 ? vlen : 255;
            memcpy(out, value, k);
            out[k] = 0;
        } else if (attribute == 1 && object == 2) {
            hdmiChannels = decimal(value, vlen);
        }
    }
}

int CPpsSoundRoutes::ParsePpsAboutSoundDevices() {
    if (fd < 0) return 0;
    static char buffer[8192];
    memset(buffer, 0, sizeof buffer);
    const int32_t n = zavPpsRead(fd, buffer, sizeof buffer - 1);
    if (n <= 0) return 0;  // nothing changed (or nothing to read)
    Parse(buffer, (size_t)n);
    // Text that was read counts as an update, even when it leaves the paths and the channel count
    // as they were.
    return 1;
}
