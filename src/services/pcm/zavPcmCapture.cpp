// Capture sources without a device: a WAV file delivered from its first
// sample, converted to 48000 Hz stereo and looped; and silence.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "services/pcm/zavPcm_backend.h"

namespace {

// Building the value from bytes works at any alignment and host byte order. The casts come before
// the shifts because a top byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t rd32(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint32_t rd16(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8; }

// Accepts any rate, since silence needs no conversion. It returns at once; the waiting is done in
// zavPcmRead.
class SilentCapture : public zavPcmStream {
public:
    int32_t configure(int32_t rate, int32_t) override { return rate; }
    int32_t write(const int16_t*, int32_t) override { return -1; }
    int32_t read(int16_t* frames, int32_t count) override {
        // Four bytes a frame: two voices of 16 bits, even for a mono reader.
        memset(frames, 0, (size_t)count * 4);
        return count;
    }
};

// Holds the whole converted recording in memory. It must have at least one frame, or read would
// index past the end; the parser refuses files without samples, and the conversion rounds its
// length up, so one frame in gives at least one out.
class FileCapture : public zavPcmStream {
public:
    explicit FileCapture(std::vector<int16_t> s) : stereo(std::move(s)) {}
    // The samples are already at 48000 Hz and are not converted again, so another rate is refused
    // and zavPcmChannelParamsSet fails.
    int32_t configure(int32_t rate, int32_t) override { return rate == 48000 ? rate : 0; }
    int32_t write(const int16_t*, int32_t) override { return -1; }
    // The wrap is checked per frame, so one call may pass the end several times: from the start of
    // a 3-frame file, 5 frames are 0, 1, 2, 0, 1, and the next read begins at 2.
    int32_t read(int16_t* frames, int32_t count) override {
        const size_t total = stereo.size() / 2;
        for (int32_t i = 0; i < count; i++) {
            frames[2 * i] = stereo[2 * next];
            frames[2 * i + 1] = stereo[2 * next + 1];
            if (++next == total) next = 0;
        }
        return count;
    }

private:
    std::vector<int16_t> stereo;
    size_t next = 0;
};

}  // namespace

// Walks the chunks, skipping unknown ones, and stops at the first data chunk, which must follow
// the format chunk because its frame size depends on the voice count. The data pointer leads into
// b, so the caller keeps those bytes alive while using it.
int32_t zavPcmParseWav(const uint8_t* b, size_t size, const uint8_t** data, int32_t* frames, int32_t* voices,
                       int32_t* rate, std::string& error) {
    if (size < 12 || memcmp(b, "RIFF", 4) != 0 || memcmp(b + 8, "WAVE", 4) != 0) {
        error = "not a RIFF/WAVE file";
        return 1;
    }
    bool haveFormat = false;
    size_t at = 12;
    // The position never passes size, so this unsigned subtraction cannot wrap.
    while (size - at >= 8) {
        const uint32_t len = rd32(b + at + 4);
        const uint8_t* body = b + at + 8;
        const size_t room = size - at - 8;
        if (memcmp(b + at, "fmt ", 4) == 0) {
            // Unlike a data chunk, a format chunk that runs past the file is refused, as its
            // fields are read at fixed offsets.
            if (len < 16 || len > room) {
                error = "format chunk is cut short";
                return 1;
            }
            const uint32_t tag = rd16(body);
            const uint32_t ch = rd16(body + 2);
            const uint32_t hz = rd32(body + 4);
            const uint32_t bits = rd16(body + 14);
            bool pcm = tag == 1;
            // WAVE_FORMAT_EXTENSIBLE with the PCM sub-format.
            if (tag == 0xFFFE && len >= 40) pcm = rd16(body + 24) == 1;
            if (!pcm || bits != 16) {
                error = "only 16-bit PCM is read";
                return 1;
            }
            // These limits also keep both values within int32_t and the products in the conversion
            // well within 64 bits.
            if (ch < 1 || ch > 64 || hz < 1 || hz > 1000000) {
                error = "voice count or rate out of range";
                return 1;
            }
            *voices = (int32_t)ch;
            *rate = (int32_t)hz;
            haveFormat = true;
        } else if (memcmp(b + at, "data", 4) == 0) {
            if (!haveFormat) {
                error = "data before the format chunk";
                return 1;
            }
            // A data chunk longer than the file (streamed writers) is read as far as the file goes.
            const size_t n = len > room ? room : len;
            const size_t frameBytes = 2 * (size_t)*voices;
            // The frame count must fit int32_t. Bytes short of a whole frame are dropped: 10 bytes
            // of stereo give 2 frames.
            if (n / frameBytes == 0 || n / frameBytes > 0x7FFFFFFF) {
                error = "no samples";
                return 1;
            }
            *data = body;
            *frames = (int32_t)(n / frameBytes);
            return 0;
        }
        // The pad byte of an odd chunk may be missing at the end of the file.
        if (len > room || (len & 1) + (size_t)len > room) break;
        // Chunks start at even offsets, so a 5-byte body moves on by 8 + 5 + 1 = 14. The check
        // above has made sure this stays inside the file.
        at += 8 + (size_t)len + (len & 1);
    }
    error = haveFormat ? "no data chunk" : "no format chunk";
    return 1;
}

// On success the caller owns *out and frees it with delete[]; on failure it stays null.
int32_t zavPcmConvertTo48kStereo(const int16_t* in, int32_t frames, int32_t voices, int32_t rate, int16_t** out,
                                 int32_t* outFrames) {
    // Output frame k takes input position k * rate / 48000, interpolated
    // linearly (the last frame leans on the first, as the input loops).
    *out = nullptr;
    *outFrames = 0;
    if (frames <= 0 || voices <= 0 || rate <= 0) return 1;
    // Rounded up so that the tail is not lost: 3 frames at 44100 Hz give 4. The last position
    // still falls below frames * 48000, so i remains a valid index.
    const int64_t n = ((int64_t)frames * 48000 + rate - 1) / rate;
    if (n > ZAV_PCM_MAX_CAPTURE_FRAMES) return 1;
    int16_t* o = new int16_t[(size_t)n * 2];
    for (int64_t k = 0; k < n; k++) {
        const int64_t p = k * rate;
        const int64_t i = p / 48000;
        const int64_t f = p % 48000;
        const int64_t j = i + 1 < frames ? i + 1 : 0;
        for (int32_t v = 0; v < 2; v++) {
            // A mono input feeds its only voice to both outputs.
            const int32_t src = v < voices ? v : 0;
            const int64_t a = in[i * voices + src];
            const int64_t b = in[j * voices + src];
            // At 24000 Hz, k = 1 gives p = 24000, so i = 0 and f = 24000, halfway: samples 100 and
            // 200 yield 150. The result lies between its two neighbours, so it fits 16 bits
            // without clamping.
            o[2 * k + v] = (int16_t)(a + (b - a) * f / 48000);
        }
    }
    *out = o;
    *outFrames = (int32_t)n;
    return 0;
}

// Reads the file whole, parses it, converts it and hands the result to a FileCapture, so nothing
// is read from disk during capture.
zavPcmStream* zavPcmCreateFileCapture(const char* path, std::string& error) {
    FILE* f = fopen(path, "rb");
    if (!f) {
        error = strerror(errno);
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.insert(bytes.end(), buf, buf + n);
        // Checked after each block, so a source without an end is given up soon after the limit
        // instead of filling memory.
        if (bytes.size() > (256u << 20)) {
            fclose(f);
            error = "file larger than 256 MiB";
            return nullptr;
        }
    }
    fclose(f);
    const uint8_t* data = nullptr;
    int32_t frames = 0, voices = 0, rate = 0;
    if (zavPcmParseWav(bytes.data(), bytes.size(), &data, &frames, &voices, &rate, error) != 0) return nullptr;
    std::vector<int16_t> samples((size_t)frames * (size_t)voices);
    // data still points into bytes here; the copy puts the little-endian samples into the host's
    // order and alignment.
    for (size_t i = 0; i < samples.size(); i++) samples[i] = (int16_t)rd16(data + 2 * i);
    int16_t* converted = nullptr;
    int32_t outFrames = 0;
    // The parser has made all three counts positive, so excess length is the only failure left.
    if (zavPcmConvertTo48kStereo(samples.data(), frames, voices, rate, &converted, &outFrames) != 0) {
        error = "longer than ten minutes once converted to 48000 Hz";
        return nullptr;
    }
    std::vector<int16_t> stereo(converted, converted + (size_t)outFrames * 2);
    delete[] converted;
    return new FileCapture(std::move(stereo));
}

zavPcmStream* zavPcmCreateSilentCapture(void) { return new SilentCapture(); }
