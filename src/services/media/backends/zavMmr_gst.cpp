// The gstreamer backend: one playbin per input, loaded at run time (the
// runtime does not link GStreamer, so a run that plays nothing pays nothing).
// Audio leaves playbin through an appsink as 48000 Hz stereo 16-bit samples
// that a pump thread writes to the PCM service's preferred playback stream;
// the stream's writes keep real-time pace, so the end of a track and its
// position are real with every PCM backend. Video leaves through a second
// appsink as 32-bit frames for the window service's video layer.
#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <unistd.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/zavFault.h"
#include "services/media/zavMmr_backend.h"
#include "services/pcm/zavPcm.h"
#include "services/window/zavWindow.h"

namespace {

// The few GStreamer, GObject and GLib entry points used; opaque pointers.
typedef void* Obj;
struct GErrorRecord {
    uint32_t domain;
    int code;
    char* message;
};

// The head of a GstMessage as GStreamer 1.x lays it out: its mini-object
// header, then the message type.
struct MiniObjectHead {
    size_t type;
    int refcount, lockstate;
    unsigned flags;
    void *copy, *dispose, *free;
    unsigned privUint;
    void* privPointer;
};
struct MessageHead {
    MiniObjectHead mini;
    unsigned type;
};

struct Gst {
    bool loaded = false;
    bool initialised = false;
    std::string failure;
    int (*init_check)(int*, char***, GErrorRecord**);
    Obj (*element_factory_make)(const char*, const char*);
    int (*element_set_state)(Obj, int);
    int (*element_get_state)(Obj, int*, int*, uint64_t);
    Obj (*element_get_bus)(Obj);
    Obj (*bus_pop_filtered)(Obj, unsigned);
    void (*message_parse_error)(Obj, GErrorRecord**, char**);
    void (*mini_object_unref)(Obj);
    void (*object_unref)(Obj);
    Obj (*caps_from_string)(const char*);
    Obj (*sample_get_buffer)(Obj);
    Obj (*sample_get_caps)(Obj);
    size_t (*buffer_get_size)(Obj);
    size_t (*buffer_extract)(Obj, size_t, void*, size_t);
    Obj (*caps_get_structure)(Obj, unsigned);
    int (*structure_get_int)(Obj, const char*, int*);
    int (*element_query_position)(Obj, int, int64_t*);
    void (*g_object_set)(Obj, const char*, ...);
    void (*g_signal_emit_by_name)(Obj, const char*, ...);
    void (*g_error_free)(GErrorRecord*);
    void (*g_free)(void*);
};

enum { STATE_NULL = 1, STATE_PAUSED = 3, STATE_PLAYING = 4, STATE_CHANGE_FAILURE = 0 };
enum { MESSAGE_EOS = 1u << 0, MESSAGE_ERROR = 1u << 1 };
enum { FORMAT_TIME = 3 };
enum { PLAY_FLAG_VIDEO = 0x1, PLAY_FLAG_AUDIO = 0x2 };
const uint64_t kPullTimeoutNs = 20 * 1000000ull;
const uint64_t kPrerollTimeoutNs = 10 * 1000000000ull;

std::mutex g_loadLock;
Gst g_gst;

template <typename T>
bool sym(void* lib, const char* name, T& out, std::string& missing) {
    out = (T)dlsym(lib, name);
    if (!out) missing = name;
    return out != nullptr;
}

// Loads the libraries once; false with the reason in g_gst.failure.
bool load() {
    std::lock_guard<std::mutex> g(g_loadLock);
    if (g_gst.loaded) return true;
    if (!g_gst.failure.empty()) return false;
    void* gst = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    void* gobject = dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
    if (!gst || !gobject || !glib) {
        g_gst.failure = std::string("cannot load GStreamer (") + dlerror() + ")";
        return false;
    }
    std::string missing;
    Gst& x = g_gst;
    bool ok = sym(gst, "gst_init_check", x.init_check, missing) &&
              sym(gst, "gst_element_factory_make", x.element_factory_make, missing) &&
              sym(gst, "gst_element_set_state", x.element_set_state, missing) &&
              sym(gst, "gst_element_get_state", x.element_get_state, missing) &&
              sym(gst, "gst_element_get_bus", x.element_get_bus, missing) &&
              sym(gst, "gst_bus_pop_filtered", x.bus_pop_filtered, missing) &&
              sym(gst, "gst_message_parse_error", x.message_parse_error, missing) &&
              sym(gst, "gst_mini_object_unref", x.mini_object_unref, missing) &&
              sym(gst, "gst_object_unref", x.object_unref, missing) &&
              sym(gst, "gst_caps_from_string", x.caps_from_string, missing) &&
              sym(gst, "gst_sample_get_buffer", x.sample_get_buffer, missing) &&
              sym(gst, "gst_sample_get_caps", x.sample_get_caps, missing) &&
              sym(gst, "gst_buffer_get_size", x.buffer_get_size, missing) &&
              sym(gst, "gst_buffer_extract", x.buffer_extract, missing) &&
              sym(gst, "gst_caps_get_structure", x.caps_get_structure, missing) &&
              sym(gst, "gst_structure_get_int", x.structure_get_int, missing) &&
              sym(gst, "gst_element_query_position", x.element_query_position, missing) &&
              sym(gobject, "g_object_set", x.g_object_set, missing) &&
              sym(gobject, "g_signal_emit_by_name", x.g_signal_emit_by_name, missing) &&
              sym(glib, "g_error_free", x.g_error_free, missing) && sym(glib, "g_free", x.g_free, missing);
    if (!ok) {
        g_gst.failure = "GStreamer lacks " + missing;
        return false;
    }
    g_gst.loaded = true;
    return true;
}

// gst_init once, on the first input (registry loading costs time).
bool initialise(std::string& error) {
    if (!load()) {
        error = g_gst.failure;
        return false;
    }
    std::lock_guard<std::mutex> g(g_loadLock);
    if (g_gst.initialised) return true;
    // Under qemu the plugin scanner, an ARM child process, cannot start.
    setenv("GST_REGISTRY_FORK", "no", 0);
    GErrorRecord* err = nullptr;
    if (!g_gst.init_check(nullptr, nullptr, &err)) {
        error = std::string("GStreamer does not start: ") + (err && err->message ? err->message : "?");
        if (err) g_gst.g_error_free(err);
        return false;
    }
    g_gst.initialised = true;
    return true;
}

class GstPlayer : public zavMmrPlayer {
public:
    ~GstPlayer() override {
        stopPump();
        if (pipeline) {
            g_gst.element_set_state(pipeline, STATE_NULL);
            g_gst.object_unref(pipeline);
        }
        closePcm();
        if (video) zavWinSetVideoLayer(nullptr, 0, 0, 0, nullptr);
    }

    bool open(const std::string& uri, bool withVideo, std::string& error) override {
        if (!initialise(error)) return false;
        Gst& x = g_gst;
        pipeline = x.element_factory_make("playbin", nullptr);
        Obj asink = x.element_factory_make("appsink", nullptr);
        Obj vsink = withVideo ? x.element_factory_make("appsink", nullptr) : nullptr;
        if (!pipeline || !asink || (withVideo && !vsink)) {
            error = "GStreamer has no playbin or appsink (gstreamer1.0-plugins-base)";
            return false;
        }
        Obj acaps = x.caps_from_string("audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=2");
        // The PCM stream keeps the pace; the sink only hands samples over.
        x.g_object_set(asink, "caps", acaps, "sync", 0, "max-buffers", 4u, "emit-signals", 0, (char*)nullptr);
        x.mini_object_unref(acaps);
        int flags = PLAY_FLAG_AUDIO;
        if (vsink) {
            Obj vcaps = x.caps_from_string("video/x-raw,format=BGRx");
            x.g_object_set(vsink, "caps", vcaps, "sync", 1, "max-buffers", 2u, "drop", 1, (char*)nullptr);
            x.mini_object_unref(vcaps);
            x.g_object_set(pipeline, "video-sink", vsink, (char*)nullptr);
            flags |= PLAY_FLAG_VIDEO;
        }
        x.g_object_set(pipeline, "audio-sink", asink, "flags", flags, "uri", uri.c_str(), (char*)nullptr);
        audioSink = asink;
        videoSink = vsink;
        video = vsink != nullptr;
        // Prerolled here, so that an unreadable input fails the attach.
        if (x.element_set_state(pipeline, STATE_PAUSED) == STATE_CHANGE_FAILURE ||
            x.element_get_state(pipeline, nullptr, nullptr, kPrerollTimeoutNs) == STATE_CHANGE_FAILURE ||
            pendingEnd(error) == 2) {
            if (error.empty()) error = "cannot play " + uri;
            return false;
        }
        return true;
    }

    bool play(std::string& error) override {
        if (g_gst.element_set_state(pipeline, STATE_PLAYING) == STATE_CHANGE_FAILURE) {
            error = "the pipeline does not start";
            return false;
        }
        // An input that has ended (its end or an error, found by the pump,
        // which then stops) stays ended: a resume right after must not hide
        // it behind a "playing" that no pump would ever end.
        zavMmrState was = state_.load();
        while (was != ZAV_MMR_STOPPED && was != ZAV_MMR_ERROR && !state_.compare_exchange_weak(was, ZAV_MMR_PLAYING)) {
        }
        paused = false;
        if (!pump.joinable()) {
            running = true;
            pump = std::thread([this] { pumpLoop(); });
        }
        return true;
    }

    bool pause(std::string& error) override {
        if (g_gst.element_set_state(pipeline, STATE_PAUSED) == STATE_CHANGE_FAILURE) {
            error = "the pipeline does not pause";
            return false;
        }
        paused = true;
        return true;
    }

    bool resume(std::string& error) override { return play(error); }

    zavMmrState state() override { return state_.load(); }

    int64_t positionMs() override {
        if (!video || framesWritten.load() > 0) return framesWritten.load() * 1000 / 48000;
        int64_t ns = 0;
        if (!g_gst.element_query_position(pipeline, FORMAT_TIME, &ns) || ns < 0) return 0;
        return ns / 1000000;
    }

    void setVolume(int32_t percent) override { volume = percent; }

    void setVideoRect(int32_t x, int32_t y, int32_t w, int32_t h) override {
        std::lock_guard<std::mutex> g(rectLock);
        rect[0] = x, rect[1] = y, rect[2] = w, rect[3] = h;
    }

    std::string failure() override {
        std::lock_guard<std::mutex> g(rectLock);
        return failureText;
    }

private:
    // The first queued end or error message: 0 none, 1 end, 2 error with
    // its text. (Popping with a type filter discards the other types, so
    // both are asked for at once.)
    int pendingEnd(std::string& error) {
        Obj bus = g_gst.element_get_bus(pipeline);
        Obj m = g_gst.bus_pop_filtered(bus, MESSAGE_ERROR | MESSAGE_EOS);
        g_gst.object_unref(bus);
        if (!m) return 0;
        int kind = 1;
        if (((MessageHead*)m)->type & MESSAGE_ERROR) {
            GErrorRecord* err = nullptr;
            char* debug = nullptr;
            g_gst.message_parse_error(m, &err, &debug);
            error = err && err->message ? err->message : "renderer error";
            if (err) g_gst.g_error_free(err);
            g_gst.g_free(debug);
            kind = 2;
        }
        g_gst.mini_object_unref(m);
        return kind;
    }

    void closePcm() {
        if (pcm) zavPcmClose(pcm);
        pcm = nullptr;
        clockStart = {};
    }

    // Two voices, or one when the device holds one already (a capture file
    // keeps the format of the sound module's stream).
    bool openPcm() {
        if (pcm) return true;
        return openPcmVoices(2) || openPcmVoices(1);
    }

    bool openPcmVoices(int32_t voices) {
        if (zavPcmOpenPreferred(&pcm, ZAV_PCM_CHANNEL_PLAYBACK) != 0) return false;
        zavPcmChannelParams p;
        memset(&p, 0, sizeof p);
        p.channel = ZAV_PCM_CHANNEL_PLAYBACK;
        p.mode = 1;
        p.interleave = 1;
        p.format = ZAV_PCM_FORMAT_S16_LE;
        p.rate = 48000;
        p.voices = voices;
        p.fragmentSize = ZAV_PCM_MAX_FRAGMENT;
        p.fragmentsMin = 2;
        p.fragmentsMax = 3;
        strcpy(p.subchannelName, "media renderer");
        if (zavPcmChannelParamsSet(pcm, &p) != 0 || zavPcmPrepare(pcm, ZAV_PCM_CHANNEL_PLAYBACK) != 0) {
            closePcm();
            return false;
        }
        pcmVoices = voices;
        return true;
    }

    void writeAudio(Obj sample) {
        Obj buffer = g_gst.sample_get_buffer(sample);
        const size_t bytes = buffer ? g_gst.buffer_get_size(buffer) & ~(size_t)3 : 0;
        if (bytes == 0) return;
        if (block.size() < bytes / 2) block.resize(bytes / 2);
        g_gst.buffer_extract(buffer, 0, block.data(), bytes);
        const int32_t v = volume.load();
        if (v != 100)
            for (size_t i = 0; i < bytes / 2; i++) block[i] = (int16_t)((int32_t)block[i] * v / 100);
        const int64_t frames = (int64_t)(bytes / 4);
        if (openPcm()) {
            size_t out = bytes;
            if (pcmVoices == 1) {
                for (int64_t i = 0; i < frames; i++) block[i] = (int16_t)(((int32_t)block[2 * i] + block[2 * i + 1]) / 2);
                out = bytes / 2;
            }
            for (size_t off = 0; off < out;) {
                int32_t n = zavPcmWrite(pcm, (const uint8_t*)block.data() + off, (int32_t)(out - off));
                if (n <= 0) break;
                off += (size_t)n;
            }
        } else {
            // No stream to keep the pace: the clock does.
            if (clockStart.time_since_epoch().count() == 0) {
                clockStart = std::chrono::steady_clock::now();
                clockFrames = 0;
            }
            clockFrames += frames;
            std::this_thread::sleep_until(clockStart + std::chrono::milliseconds(clockFrames * 1000 / 48000));
        }
        framesWritten += frames;
    }

    void showVideo(Obj sample) {
        Obj buffer = g_gst.sample_get_buffer(sample);
        Obj caps = g_gst.sample_get_caps(sample);
        int w = 0, h = 0;
        if (!buffer || !caps) return;
        Obj s = g_gst.caps_get_structure(caps, 0);
        if (!s || !g_gst.structure_get_int(s, "width", &w) || !g_gst.structure_get_int(s, "height", &h)) return;
        if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return;
        const size_t bytes = (size_t)w * (size_t)h * 4;
        if (g_gst.buffer_get_size(buffer) < bytes) return;
        frame.resize((size_t)w * (size_t)h);
        g_gst.buffer_extract(buffer, 0, frame.data(), bytes);
        int r[4];
        {
            std::lock_guard<std::mutex> g(rectLock);
            memcpy(r, rect, sizeof r);
        }
        zavWinSetVideoLayer(frame.data(), w, h, w * 4, r);
    }

    Obj pull(Obj sink, uint64_t timeoutNs) {
        Obj sample = nullptr;
        g_gst.g_signal_emit_by_name(sink, "try-pull-sample", timeoutNs, &sample);
        return sample;
    }

    void pumpLoop() {
        while (running.load()) {
            if (paused.load()) {
                // A stream left idle would catch up at once afterwards.
                closePcm();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            // The fault table's media.read fails the input as an unreadable one would.
            if (zavFaultHit(ZAV_FAULT_MEDIA_READ)) {
                std::lock_guard<std::mutex> g(rectLock);
                failureText = std::string("cannot read the input: ") + strerror(errno);
                state_ = ZAV_MMR_ERROR;
                return;
            }
            bool any = false;
            if (Obj s = pull(audioSink, videoSink ? kPullTimeoutNs / 4 : kPullTimeoutNs)) {
                writeAudio(s);
                g_gst.mini_object_unref(s);
                any = true;
            }
            if (videoSink)
                if (Obj s = pull(videoSink, any ? 0 : kPullTimeoutNs / 4)) {
                    showVideo(s);
                    g_gst.mini_object_unref(s);
                    any = true;
                }
            if (any) continue;
            std::string error;
            const int end = pendingEnd(error);
            if (end == 2) {
                std::lock_guard<std::mutex> g(rectLock);
                failureText = error;
                state_ = ZAV_MMR_ERROR;
                return;
            }
            if (end == 1) {
                state_ = ZAV_MMR_STOPPED;
                return;
            }
        }
    }

    void stopPump() {
        running = false;
        if (pump.joinable()) pump.join();
    }

    Obj pipeline = nullptr;
    Obj audioSink = nullptr;
    Obj videoSink = nullptr;
    bool video = false;
    zavPcm* pcm = nullptr;
    int32_t pcmVoices = 2;
    std::chrono::steady_clock::time_point clockStart{};
    int64_t clockFrames = 0;
    std::thread pump;
    std::atomic<bool> running{false};
    std::atomic<bool> paused{false};
    std::atomic<zavMmrState> state_{ZAV_MMR_IDLE};
    std::atomic<int32_t> volume{100};
    std::atomic<int64_t> framesWritten{0};
    std::mutex rectLock;
    int32_t rect[4] = {0, 0, 0, 0};
    std::string failureText;
    std::vector<int16_t> block;
    std::vector<uint32_t> frame;
};

// Whether the GStreamer library is there to be loaded, without loading it:
// loading GStreamer and GLib costs tens of milliseconds under emulation, which
// start-up would pay on every run, also for applications that play nothing.
// The library is looked for where the C library itself was found (the
// system's library folder for this architecture) and in LD_LIBRARY_PATH; the
// real load happens at the first input.
// Whether DIR (LENGTH bytes) holds the library. Put together in a buffer of
// the longest path the system takes: a longer one could not be opened either.
bool installedIn(const char* dir, size_t length, const char* name) {
    char path[PATH_MAX];
    size_t nameLength = strlen(name);
    if (length == 0 || length + 1 + nameLength >= sizeof path) return false;
    memcpy(path, dir, length);
    path[length] = '/';
    memcpy(path + length + 1, name, nameLength + 1);
    return access(path, R_OK) == 0;
}

bool installed() {
    const char* kName = "libgstreamer-1.0.so.0";
    // C strings rather than std::string: this runs at every start-up, where
    // each distinct piece of code costs its translation.
    if (const char* dirs = getenv("LD_LIBRARY_PATH")) {
        for (const char* start = dirs;;) {
            const char* end = strchr(start, ':');
            size_t length = end ? (size_t)(end - start) : strlen(start);
            if (installedIn(start, length, kName)) return true;
            if (!end) break;
            start = end + 1;
        }
    }
    Dl_info info;
    if (dladdr((void*)&dlopen, &info) && info.dli_fname) {
        const char* slash = strrchr(info.dli_fname, '/');
        if (slash && installedIn(info.dli_fname, (size_t)(slash - info.dli_fname), kName)) return true;
    }
    return false;
}

bool available(std::string& reason) {
    if (g_gst.loaded || (g_gst.failure.empty() && installed())) return true;
    // Not where it was looked for: loading it finds it elsewhere, or says why not.
    if (load()) return true;
    reason = g_gst.failure + "; compressed audio and video are unavailable";
    return false;
}

zavMmrPlayer* create() { return new GstPlayer(); }

}  // namespace

const zavMmrBackend g_zavMmrGstBackend = {"gstreamer", available, create};
