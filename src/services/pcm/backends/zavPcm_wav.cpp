// The wav backend: the playback stream goes to one RIFF/WAVE file per process
// (ZAV_AUDIO_WAV, default "zav-audio.wav" in the working folder), 16-bit PCM
// at the stream's rate and voice count. The header's sizes are rewritten after
// every block, so the file is complete however the process ends. A stream
// reopened later (a route change) goes on appending to the same file.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <mutex>

#include "services/pcm/zavPcm_backend.h"

namespace {

struct WavFile {
    std::mutex lock;
    int fd = -1;
    int32_t rate = 0, voices = 0;
    uint32_t dataBytes = 0;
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
            f.fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
        if (f.fd < 0 || f.rate == 0) return -1;
        const size_t bytes = (size_t)count * 2 * (size_t)f.voices;
        if ((uint64_t)f.dataBytes + bytes > 0xFFFFFFFFull - 36) return -1;  // a RIFF file ends at 4 GiB
        uint8_t* le = (uint8_t*)malloc(bytes);
        if (!le) return -1;
        const size_t values = bytes / 2;
        for (size_t i = 0; i < values; i++) le16(le + 2 * i, (uint16_t)frames[i]);
        bool ok = writeAll(f.fd, le, bytes, (off_t)(44 + f.dataBytes));
        free(le);
        if (!ok) return -1;
        f.dataBytes += (uint32_t)bytes;
        uint8_t size[4];
        le32(size, 36 + f.dataBytes);
        ok = writeAll(f.fd, size, 4, 4);
        le32(size, f.dataBytes);
        ok = ok && writeAll(f.fd, size, 4, 40);
        return ok ? count : -1;
    }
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
            f.fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
