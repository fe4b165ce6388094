// The wav backend: the playback streams go to one RIFF/WAVE file per process
// (ZAV_AUDIO_WAV, default "zav-audio.wav" in the working folder), 16-bit PCM
// at the streams' rate and voice count. Streams open at once (the sound
// mixer's and the media renderer's) are mixed as a sound device mixes them:
// a stream starts at the file's end when it first writes, and its frames are
// added, saturating, to what the others wrote at the same place. The
// header's sizes are rewritten after every block, so the file is complete
// however the process ends. A stream reopened later (a route change) goes on
// from the file's end.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include <mutex>
#include <vector>

#include "services/pcm/zavPcm_backend.h"

namespace {

struct WavFile {
    std::mutex lock;
    int fd = -1;
    int32_t rate = 0, voices = 0;
    uint32_t dataBytes = 0;
    std::vector<uint8_t> scratch;  // one block, little-endian
};

WavFile& file() {
    static WavFile f;
    return f;
}

void le32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
}
void le16(uint8_t* p, uint32_t v) { p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8); }

bool writeAll(int fd, const void* data, size_t n, off_t at) {
    const uint8_t* p = (const uint8_t*)data;
    while (n) {
        ssize_t w = pwrite(fd, p, n, at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w, n -= (size_t)w, at += w;
    }
    return true;
}

bool readAll(int fd, void* data, size_t n, off_t at) {
    uint8_t* p = (uint8_t*)data;
    while (n) {
        ssize_t r = pread(fd, p, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r, n -= (size_t)r, at += r;
    }
    return true;
}

void header(uint8_t h[44], int32_t rate, int32_t voices, uint32_t dataBytes) {
    memcpy(h, "RIFF", 4);
    le32(h + 4, 36 + dataBytes);
    memcpy(h + 8, "WAVEfmt ", 8);
    le32(h + 16, 16);
    le16(h + 20, 1);
    le16(h + 22, (uint32_t)voices);
    le32(h + 24, (uint32_t)rate);
    le32(h + 28, (uint32_t)(rate * voices * 2));
    le16(h + 32, (uint32_t)(voices * 2));
    le16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    le32(h + 40, dataBytes);
}

class WavStream : public zavPcmStream {
public:
    int32_t configure(int32_t rate, int32_t voices) override {
        WavFile& f = file();
        std::lock_guard<std::mutex> g(f.lock);
        if (f.fd >= 0 && f.rate != 0) {
            // One file holds one format: a stream of another one is refused.
            return f.rate == rate && f.voices == voices ? rate : 0;
        }
        if (f.fd < 0) {
            const char* path = getenv("ZAV_AUDIO_WAV");
            if (!path || !*path) path = "zav-audio.wav";
            f.fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (f.fd < 0) return 0;
        }
        uint8_t h[44];
        header(h, rate, voices, 0);
        if (!writeAll(f.fd, h, sizeof h, 0)) return 0;
        f.rate = rate;
        f.voices = voices;
        f.dataBytes = 0;
        return rate;
    }

    int32_t write(const int16_t* frames, int32_t count) override {
        WavFile& f = file();
        std::lock_guard<std::mutex> g(f.lock);
        if (f.fd < 0 || f.rate == 0 || count < 0) return -1;
        const uint64_t frameBytes = 2 * (uint64_t)f.voices;
        const uint64_t bytes = (uint64_t)count * frameBytes;
        if (at_ < 0 || (uint64_t)at_ > f.dataBytes) at_ = f.dataBytes;  // first block, or a new file
        const uint64_t end = (uint64_t)at_ + bytes;
        if (end > 0xFFFFFFFFull - 36) return -1;  // a RIFF file ends at 4 GiB
        // What the other streams already wrote here is mixed in.
        const uint64_t shared = f.dataBytes > (uint64_t)at_ ? std::min<uint64_t>(f.dataBytes - at_, bytes) : 0;
        f.scratch.assign(bytes, 0);
        uint8_t* le = f.scratch.data();
        if (shared && !readAll(f.fd, le, shared, (off_t)(44 + at_))) return -1;
        const size_t values = bytes / 2;
        for (size_t i = 0; i < values; i++) {
            int32_t mixed = (int16_t)(le[2 * i] | le[2 * i + 1] << 8);
            mixed += frames[i];
            mixed = mixed > 32767 ? 32767 : mixed < -32768 ? -32768 : mixed;
            le16(le + 2 * i, (uint16_t)mixed);
        }
        if (!writeAll(f.fd, le, bytes, (off_t)(44 + at_))) return -1;
        at_ = (int64_t)end;
        if (end <= f.dataBytes) return count;
        f.dataBytes = (uint32_t)end;
        uint8_t size[4];
        le32(size, 36 + f.dataBytes);
        bool ok = writeAll(f.fd, size, 4, 4);
        le32(size, f.dataBytes);
        ok = ok && writeAll(f.fd, size, 4, 40);
        return ok ? count : -1;
    }

private:
    int64_t at_ = -1;  // where this stream's next frame goes (bytes into the data)
};

int available(const char**) { return 1; }

zavPcmStream* create(int32_t channel, std::string& error) {
    if (channel != 0) {
        error = "the wav backend captures through ZAV_AUDIO_INPUT only";
        return nullptr;
    }
    WavFile& f = file();
    {
        std::lock_guard<std::mutex> g(f.lock);
        if (f.fd < 0) {
            const char* path = getenv("ZAV_AUDIO_WAV");
            if (!path || !*path) path = "zav-audio.wav";
            f.fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (f.fd < 0) {
                error = std::string("cannot write \"") + path + "\": " + strerror(errno);
                return nullptr;
            }
        }
    }
    return new WavStream();
}

}  // namespace

void zavPcmWavClose_internal() {
    WavFile& f = file();
    std::lock_guard<std::mutex> g(f.lock);
    if (f.fd >= 0) ::close(f.fd);
    f.fd = -1;
    f.rate = f.voices = 0;
    f.dataBytes = 0;
}

const zavPcmBackend g_zavPcmWavBackend = {"wav", available, create};
