// The media-renderer service: backend choice, connections, named contexts
// with their outputs and input, and the status each context publishes.
#include "services/media/zavMmr.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/zavFault.h"
#include "services/common/zavBackend.h"
#include "services/media/zavMmr_backend.h"

namespace {

// The null backend first (what runs when an asked-for one cannot); the
// renderer is the default. Asked whether they can run only at connect, under
// the service lock, where the reason is reported.
template <const zavMmrBackend* B>
int canRun(const char** why) {
    // Static because the caller gets a pointer into this string. Each backend has its own
    // instantiation and so its own string, and the pointer holds until canRun asks the same
    // backend again.
    static std::string reason;
    const bool ok = B->available(reason);
    *why = reason.c_str();
    return ok ? 1 : 0;
}
const zavBackend<zavMmrBackend> kBackends[] = {
    {"null", canRun<&g_zavMmrNullBackend>, []() { return &g_zavMmrNullBackend; }},
    {"gstreamer", canRun<&g_zavMmrGstBackend>, []() { return &g_zavMmrGstBackend; }},
};

struct Service {
    std::mutex lock;
    const zavMmrBackend* chosen = nullptr;
    bool reported = false;
    std::map<std::string, zavMmrContext*> contexts;
};

Service& service() {
    // Built on first use and shared by the whole process; chooseLocked expects its caller to hold
    // the lock in it already.
    static Service s;
    return s;
}

void line(const std::string& text) {
    // The whole line goes out in one write call, past stdio's buffers; a short or failed write is
    // ignored.
    std::string l = "media: " + text + "\n";
    ssize_t r = ::write(2, l.data(), l.size());
    (void)r;
}

// Under the service lock.
const zavMmrBackend* chooseLocked(Service& s) {
    // The first choice sticks: the environment is not read again until zavMmrReset clears the
    // pointer.
    if (s.chosen) return s.chosen;
    // This create is the table's lambda, which returns a backend's address; the backend's own
    // create, called in openPlayer, makes a player.
    s.chosen = zavBackendChoose("media", "ZAV_MEDIA_BACKEND", getenv("ZAV_MEDIA_BACKEND"), kBackends, "gstreamer")
                   .create();
    return s.chosen;
}

// Refuses null, empty text and anything left after the digits: "12" gives 12, while "12px" and "-"
// fail. The lower bound also shuts out -2147483648. On failure out is not written.
bool decimal(const char* text, int32_t* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (*end || v < -0x7FFFFFFFL || v > 0x7FFFFFFFL) return false;
    *out = (int32_t)v;
    return true;
}

}  // namespace

// Keeps the backend it was made with, so a later zavMmrReset affects new connections and not this
// one.
struct zavMmrConnection {
    const zavMmrBackend* backend;
};

// Outputs, volume and rectangle live here rather than in the player, because players come and go
// with the input while these settings must outlast them.
struct zavMmrContext {
    zavMmrConnection* connection = nullptr;
    std::string name;
    bool audioOut = false, videoOut = false;
    // -1 until the output is attached, then 0 or 1 in order of attaching.
    int32_t audioId = -1, videoId = -1;
    int32_t volume = 100;
    int32_t rect[4] = {0, 0, 0, 0};
    // With a player set, this is the input it has open; with a URI but no player the context is
    // stopped and can be played again; with neither, nothing is attached.
    std::string uri;
    zavMmrPlayer* player = nullptr;
    bool paused = false;
    std::string error;
};

namespace {

// "file://" plus the path with every byte outside the unreserved set and "/"
// escaped as %XX; URLs and URIs pass unchanged.
std::string toUri(const char* url) {
    // A URL is taken as already escaped; running it through the loop would turn its "%20" into
    // "%2520".
    if (!strncmp(url, "file://", 7) || !strncmp(url, "http://", 7) || !strncmp(url, "https://", 8)) return url;
    static const char hex[] = "0123456789ABCDEF";
    std::string u = "file://";
    for (const unsigned char* p = (const unsigned char*)url; *p; p++) {
        const unsigned char c = *p;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~' || c == '/')
            u += (char)c;
        else {
            u += '%';
            u += hex[c >> 4];
            u += hex[c & 15];
        }
    }
    return u;
}

// A player of the context's backend with the input opened, or null with the
// reason in error. The fault table's media.open fails the open as a missing
// input would.
zavMmrPlayer* openPlayer(zavMmrContext* c, const std::string& uri, std::string& error) {
    if (zavFaultHit(ZAV_FAULT_MEDIA_OPEN)) {
        error = "cannot open " + uri + ": " + strerror(errno);
        return nullptr;
    }
    zavMmrPlayer* p = c->connection->backend->create();
    // Deleting null does nothing, so one branch serves both failures. When create gives no player,
    // error stays empty and the callers put in their own text.
    if (!p || !p->open(uri, c->videoOut, error)) {
        delete p;
        return nullptr;
    }
    // A new player knows nothing of parameters set earlier, so the context's stored values are
    // applied before anyone else sees it.
    p->setVolume(c->volume);
    p->setVideoRect(c->rect[0], c->rect[1], c->rect[2], c->rect[3]);
    return p;
}

// Leaves the URI alone, which is the whole difference between stopping and detaching. Does no harm
// when there is no player.
void dropPlayer(zavMmrContext* c) {
    delete c->player;
    c->player = nullptr;
    c->paused = false;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

zavMmrConnection* zavMmrConnect(const char* name) {
    (void)name;
    Service& s = service();
    std::lock_guard<std::mutex> g(s.lock);
    const zavMmrBackend* b = chooseLocked(s);
    std::string reason;
    if (!b->available(reason)) {
        // Each failing connect returns null, but only the first one after start or reset prints
        // the reason.
        if (!s.reported) line(reason);
        s.reported = true;
        return nullptr;
    }
    return new zavMmrConnection{b};
}

// Contexts keep a plain pointer to their connection and follow it whenever a player is opened, so
// the connection must outlive their use.
void zavMmrDisconnect(zavMmrConnection* connection) { delete connection; }

zavMmrContext* zavMmrContextCreate(zavMmrConnection* connection, const char* name, uint32_t flags, int32_t mode) {
    (void)flags, (void)mode;
    if (!connection || !name || !*name) return nullptr;
    Service& s = service();
    std::lock_guard<std::mutex> g(s.lock);
    // Checked under the same lock as the insertion below, so two threads cannot both claim a name.
    if (s.contexts.count(name)) return nullptr;
    zavMmrContext* c = new zavMmrContext();
    c->connection = connection;
    c->name = name;
    s.contexts[name] = c;
    return c;
}

int32_t zavMmrContextDestroy(zavMmrContext* c) {
    if (!c) return -1;
    Service& s = service();
    std::lock_guard<std::mutex> g(s.lock);
    dropPlayer(c);
    // Erased by the context's own name, so this has to come before the delete.
    s.contexts.erase(c->name);
    delete c;
    return 0;
}

int32_t zavMmrOutputAttach(zavMmrContext* c, const char* url, const char* type) {
    if (!c || !url || !type) return -1;
    std::lock_guard<std::mutex> g(service().lock);
    // The first output attached gets id 0 and the second 1: video then audio gives video 0, audio
    // 1. A repeated type falls through to the error.
    if (!strcmp(type, "audio") && !c->audioOut) {
        c->audioOut = true;
        return c->audioId = (c->videoOut ? 1 : 0);
    }
    if (!strcmp(type, "video") && !c->videoOut) {
        c->videoOut = true;
        return c->videoId = (c->audioOut ? 1 : 0);
    }
    c->error = std::string("cannot attach output of type \"") + type + "\"";
    return -1;
}

int32_t zavMmrOutputParameter(zavMmrContext* c, int32_t output, const char* key, const char* value) {
    if (!c || !key) return -1;
    std::lock_guard<std::mutex> g(service().lock);
    int32_t v = 0;
    // The value is parsed before the key is looked at, so an unknown key with a bad value reports
    // "not a number".
    if (!decimal(value, &v)) {
        c->error = std::string("parameter \"") + key + "\": not a number";
        return -1;
    }
    // The audioOut test matters because an unattached output has id -1, which a caller passing -1
    // would otherwise match.
    if (output == c->audioId && c->audioOut && !strcmp(key, "volume")) {
        if (v < 0 || v > 100) {
            c->error = "volume outside 0..100";
            return -1;
        }
        c->volume = v;
        if (c->player) c->player->setVolume(v);
        return 0;
    }
    if (output == c->videoId && c->videoOut && !strncmp(key, "video_dest_", 11)) {
        static const char* const keys[] = {"video_dest_x", "video_dest_y", "video_dest_w", "video_dest_h"};
        for (int i = 0; i < 4; i++)
            if (!strcmp(key, keys[i])) {
                // The index in keys is also the index in rect, so both must keep the order x, y,
                // width, height. Each key updates the running player at once, with the other three
                // values as they stand.
                c->rect[i] = v;
                if (c->player) c->player->setVideoRect(c->rect[0], c->rect[1], c->rect[2], c->rect[3]);
                return 0;
            }
    }
    c->error = std::string("unknown output parameter \"") + key + "\"";
    return -1;
}

int32_t zavMmrInputAttach(zavMmrContext* c, const char* url, const char* type) {
    if (!c || !url || !*url) return -1;
    (void)type;
    std::lock_guard<std::mutex> g(service().lock);
    // Tests the player, not the URI, so after a stop a new input may be attached in place of the
    // old one.
    if (c->player) {
        c->error = "an input is attached already";
        return -1;
    }
    // Whether there is video is passed to the player when it opens, so outputs come first; a video
    // output attached later counts from the next open.
    if (!c->audioOut && !c->videoOut) {
        c->error = "no output attached";
        return -1;
    }
    std::string error;
    const std::string uri = toUri(url);
    zavMmrPlayer* p = openPlayer(c, uri, error);
    if (!p) {
        c->error = error.empty() ? "cannot open " + uri : error;
        return -1;
    }
    c->player = p;
    // Stored only on success: a failed attach leaves the earlier URI for a later play.
    c->uri = uri;
    return 0;
}

int32_t zavMmrInputDetach(zavMmrContext* c) {
    if (!c) return -1;
    std::lock_guard<std::mutex> g(service().lock);
    dropPlayer(c);
    c->uri.clear();
    return 0;
}

int32_t zavMmrPlay(zavMmrContext* c) {
    if (!c) return -1;
    std::lock_guard<std::mutex> g(service().lock);
    std::string error;
    // After a stop the player is gone but the URI remains, so the input is opened afresh.
    if (!c->player && !c->uri.empty()) {
        c->player = openPlayer(c, c->uri, error);
        if (!c->player) {
            c->error = error.empty() ? "cannot open " + c->uri : error;
            return -1;
        }
    }
    if (!c->player) {
        c->error = "no input attached";
        return -1;
    }
    if (!c->player->play(error)) {
        c->error = error;
        return -1;
    }
    c->paused = false;
    return 0;
}

int32_t zavMmrStop(zavMmrContext* c) {
    if (!c) return -1;
    std::lock_guard<std::mutex> g(service().lock);
    // The input stays attached: a later play starts it from the beginning.
    dropPlayer(c);
    return 0;
}

int32_t zavMmrSpeedSet(zavMmrContext* c, int32_t speed) {
    if (!c) return -1;
    std::lock_guard<std::mutex> g(service().lock);
    // A missing player is reported ahead of a bad speed.
    if (!c->player || (speed != 0 && speed != 1000)) {
        c->error = c->player ? "only speeds 0 and 1000 are supported" : "no input attached";
        return -1;
    }
    std::string error;
    bool ok = speed == 0 ? c->player->pause(error) : c->player->resume(error);
    if (!ok) {
        c->error = error;
        return -1;
    }
    c->paused = speed == 0;
    return 0;
}

const char* zavMmrErrorInfo(zavMmrContext* c) { return c ? c->error.c_str() : ""; }

int32_t zavMmrStatusGet(const char* context, const char* object, const char* attribute, char* out, size_t size) {
    if (!context || !object || !attribute || !out || size == 0) return -1;
    Service& s = service();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.contexts.find(context);
    if (it == s.contexts.end()) return -1;
    zavMmrContext* c = it->second;
    std::string value;
    if (!strcmp(object, "state") && !strcmp(attribute, "state")) {
        // Indexed by zavMmrState, so the order must follow that enum.
        static const char* const names[] = {"idle", "playing", "stopped", "error"};
        // Without a player the answer is "idle", even after zavMmrStop; "stopped" comes only from
        // a player that still exists.
        value = c->player ? names[c->player->state()] : "idle";
    } else if (!strcmp(object, "position") && !strcmp(attribute, "position")) {
        value = std::to_string(c->player ? c->player->positionMs() : 0);
    } else if (!strcmp(object, "state") && !strcmp(attribute, "error")) {
        // Comes from the player rather than the context's last error, so it disappears when the
        // player is dropped.
        value = c->player ? c->player->failure() : "";
    } else {
        return -1;
    }
    // Room for the terminating zero is required: "playing" has 7 characters and needs a size of 8.
    // A smaller buffer is refused and left untouched, never given cut text.
    if (value.size() >= size) return -1;
    memcpy(out, value.c_str(), value.size() + 1);
    return 0;
}

const char* zavMmrBackendName(void) {
    Service& s = service();
    std::lock_guard<std::mutex> g(s.lock);
    // Makes the choice if none has been made, so asking for the name also fixes the backend for
    // later connects.
    return chooseLocked(s)->name;
}

void zavMmrReset(void) {
    Service& s = service();
    std::lock_guard<std::mutex> g(s.lock);
    // Only the choice and the report flag are cleared; contexts and their players carry on.
    s.chosen = nullptr;
    s.reported = false;
}

ZAV_EXTERN_C_END
