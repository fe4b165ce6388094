// The object store behind the publish/subscribe paths, and the device's own
// responders: dialogs (answered from the device profile's policy, the text
// shown on standard error) and navigator invoke requests (recorded).
#include <string.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "services/pps/zavPps.h"
#include "services/profile/zavProfile.h"
#include "stdlib/YtStdlib.h"

namespace {

// Also the base of the reply tickets, which hold the handle number in their remainder.
enum { kMaxHandles = 64 };

struct Object {
    // Kept in order of first appearance. The value part is stored undecoded, so a read gives back
    // the same encoding that was written.
    std::vector<std::pair<std::string, std::string>> attributes;  // name, "encoding:value"
    // Raised by each successful write. Readers compare it with the version they saw last; a newly
    // created object has 0, equal to a new handle's seen, so it reads as unchanged until written.
    uint64_t version = 0;
};

struct Handle {
    bool used = false;
    std::string path;  // for ".all": the folder, ending in "/"
    bool all = false;
    uint64_t seen = 0;
    std::map<std::string, uint64_t> seenAll;  // ".all": what this handle has read of each object
    // Replies waiting for the reader, oldest first; each read takes one.
    std::deque<std::string> answers;
    uint64_t serial = 0;  // which opening this is (reply tickets)
};

struct Responder {
    zavPpsResponder function;
    void* user;
};

// The lock guards all the other fields. std::mutex is not recursive, so code that already holds it
// must not call the public functions, which take it themselves.
struct Store {
    std::mutex lock;
    std::map<std::string, Object> objects;
    std::map<std::string, Responder> responders;
    Handle handles[kMaxHandles];
    std::vector<std::string> invokes;
    std::vector<uint8_t> keyboardRequests;  // 1 show, 0 hide
    int32_t dialogs = 0;
    // Counts openings over the whole run and is not set back by zavPpsReset, so a ticket from
    // before a reset cannot match a handle opened after it.
    uint64_t openings = 0;
    bool ready = false;
};

// The ticket of the write a responder is answering on this thread.
thread_local zavPpsReplyTicket t_replyTicket = 0;

// Packs both numbers into one: handle 3 of opening 5 gives 5 * 64 + 3 = 323, and 323 % 64 and 323
// / 64 give them back. Openings count from 1, so a real ticket is never 0.
zavPpsReplyTicket ticketOf(int32_t handle, uint64_t serial) { return serial * kMaxHandles + (uint64_t)handle; }

// The handle a ticket answers while its writer still holds it; -1 otherwise.
// The store's lock is held.
int32_t ticketHandle(Store& s, zavPpsReplyTicket ticket) {
    if (ticket == 0) return -1;
    int32_t handle = (int32_t)(ticket % kMaxHandles);
    const Handle& h = s.handles[handle];
    // Comparing the serial tells a slot that was closed and opened again from the one the ticket
    // was made for.
    return h.used && h.serial == ticket / kMaxHandles ? handle : -1;
}

Store& store() {
    static Store s;
    return s;
}

int navigatorResponder(const char*, zavPpsDecoder*, zavPpsEncoder*, void*);

// The audio devices the device starts with: the speaker is the default and
// the main output; HDMI is present without voices until something is plugged in.
void installAudioDevices(Store& s) {
    // Attribute values carry their encoding in front: ":speaker" is plain text and reads back as
    // "path::speaker", while "n:0" is a number.
    const char* const folder = "/pps/services/audio/devices/";
    const struct {
        const char* name;
        const char* attributes[2][2];
    } devices[] = {
        {"default", {{"path", ":speaker"}, {nullptr, nullptr}}},
        {"main", {{"path", ":speaker"}, {nullptr, nullptr}}},
        {"hdmi", {{"path", ":hdmi"}, {"numchans", "n:0"}}},
    };
    for (const auto& d : devices) {
        Object o;
        for (const auto& a : d.attributes)
            if (a[0]) o.attributes.emplace_back(a[0], a[1]);
        // Version 1 differs from a new handle's seen of 0, so the first read returns these objects
        // although nobody has written them.
        o.version = 1;
        s.objects[std::string(folder) + d.name] = o;
    }
}

// The caller holds the store's lock. Entries already registered for the built-in paths are
// replaced.
void installBuiltIns(Store& s) {
    s.responders[ZAV_PPS_DIALOG_PATH] = Responder{zavPpsDialogPolicyResponder, nullptr};
    s.responders[ZAV_PPS_NAVIGATOR_PATH] = Responder{navigatorResponder, nullptr};
    installAudioDevices(s);
    s.ready = true;
}

// "?delta" and other open options do not change which object is meant.
std::string objectPath(const char* path) {
    std::string p(path);
    size_t q = p.find('?');
    if (q != std::string::npos) p.resize(q);
    return p;
}

// "<folder>/.all" stands for every object directly in the folder.
bool isAllPath(const std::string& p, std::string* folder) {
    const std::string tail = "/.all";
    // Keeps the slash before ".all": "/pps/a/.all" has 11 characters, and 11 - 5 + 1 = 7 leaves
    // "/pps/a/".
    if (p.size() < tail.size() || p.compare(p.size() - tail.size(), tail.size(), tail) != 0) return false;
    *folder = p.substr(0, p.size() - tail.size() + 1);
    return true;
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void writeAll(const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    // write may take just part of the text, so the loop goes on from where it stopped.
    while (left) {
        ssize_t n = ::write(2, p, left);
        if (n <= 0) return;  // diagnostics are best effort
        p += n;
        left -= (size_t)n;
    }
}

// ---- dialogs ------------------------------------------------------------------

const char* buttonLabel(zavPpsDecoder* d, int index, char* scratch, size_t size) {
    // A button may be a plain string or an object with a "label"; the index, printed into scratch,
    // is its name in the array. The label points into the decoder's nodes, so it outlives the Pop.
    // A button with neither form shows as "?".
    YtSnprintf(scratch, (int)size, "%d", index);
    const char* label = nullptr;
    if (zavPpsDecoderGetString(d, scratch, &label) == ZAV_OK) return label;
    if (zavPpsDecoderPush(d, scratch) == ZAV_OK) {
        if (zavPpsDecoderGetString(d, "label", &label) != ZAV_OK) label = nullptr;
        zavPpsDecoderPop(d);
    }
    return label ? label : "?";
}

// ---- navigator ------------------------------------------------------------------

int navigatorResponder(const char*, zavPpsDecoder* message, zavPpsEncoder*, void*) {
    const char* msg = nullptr;
    const char* dat = nullptr;
    // A nonzero result makes zavPpsWrite return -1. A missing msg or an invoke without dat is
    // refused this way, while other messages are accepted and ignored.
    if (zavPpsDecoderGetString(message, "msg", &msg) != ZAV_OK) return 1;
    if (YtStrcmp(msg, "invoke") != 0) return 0;
    if (zavPpsDecoderGetString(message, "dat", &dat) != ZAV_OK || !*dat) return 1;
    // Recorded only: an address from the application never reaches a shell.
    writeAll(std::string("navigator: invoke ") + dat + "\n");
    // Taking the lock here works because zavPpsWrite releases it before calling a responder.
    std::lock_guard<std::mutex> g(store().lock);
    store().invokes.push_back(dat);
    return 0;
}

// Takes the attribute lines of a write into a plain object.
bool mergeInto(Object& obj, const char* data, size_t length) {
    const char* p = data;
    const char* end = data + length;
    while (p < end) {
        const char* eol = (const char*)memchr(p, '\n', (size_t)(end - p));
        if (!eol) eol = end;
        std::string line(p, (size_t)(eol - p));
        p = eol < end ? eol + 1 : end;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Header lines are skipped, since the handle's path already says which object is written.
        if (line.empty() || line[0] == '@') continue;
        // "-name" deletes the attribute; a name that is not there is no error.
        if (line[0] == '-') {
            std::string name = line.substr(1);
            for (size_t i = 0; i < obj.attributes.size(); i++)
                if (obj.attributes[i].first == name) obj.attributes.erase(obj.attributes.begin() + (long)i--);
            continue;
        }
        // Splits at the first colon alone: "volume:n:5" gives the name "volume" and the stored
        // value "n:5".
        size_t c1 = line.find(':');
        if (c1 == std::string::npos || c1 == 0) return false;
        std::string name = line.substr(0, c1);
        std::string rest = line.substr(c1 + 1);
        bool replaced = false;
        for (auto& a : obj.attributes)
            if (a.first == name) {
                a.second = rest;
                replaced = true;
            }
        if (!replaced) obj.attributes.emplace_back(name, rest);
    }
    // Goes up once per write, however many lines it has and even if the values stay the same, so
    // readers see the object again.
    obj.version++;
    return true;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int32_t zavPpsOpen(const char* path, int32_t flags) {
    if (!path || path[0] != '/') return -1;
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    // Built-ins are put in place on first use, under the lock, so the lookups below already find
    // them.
    if (!s.ready) installBuiltIns(s);
    std::string key = objectPath(path);
    std::string folder;
    bool all = isAllPath(key, &folder);
    if (all) key = folder;
    // A folder listing opens even when nothing is in the folder, and a path with a responder needs
    // no object. Anything else must exist or be opened with ZAV_PPS_CREATE.
    if (!all && !s.responders.count(key) && !s.objects.count(key)) {
        if (!(flags & ZAV_PPS_CREATE)) return -1;
        s.objects[key] = Object();
    }
    for (int i = 0; i < kMaxHandles; i++) {
        if (s.handles[i].used) continue;
        // Clears the slot first, so that no answers or read marks of its former holder carry over.
        s.handles[i] = Handle();
        s.handles[i].used = true;
        s.handles[i].path = key;
        s.handles[i].all = all;
        s.handles[i].serial = ++s.openings;
        return i;
    }
    return -1;
}

// Returns the length taken or -1. A path with a responder hands over the decoded message and
// queues the reply on this handle; any other path merges the lines into its object.
int32_t zavPpsWrite(int32_t handle, const void* data, size_t length) {
    if (!data || length > 0x7FFFFFFF) return -1;
    Store& s = store();
    std::unique_lock<std::mutex> g(s.lock);
    if (handle < 0 || handle >= kMaxHandles || !s.handles[handle].used) return -1;
    if (s.handles[handle].all) return -1;  // a folder's listing is read only
    // Path, ticket and responder are copied under the lock, because another thread may close the
    // handle or change the responder while the call below runs.
    std::string path = s.handles[handle].path;
    const zavPpsReplyTicket ticket = ticketOf(handle, s.handles[handle].serial);
    auto r = s.responders.find(path);
    if (r == s.responders.end()) {
        auto o = s.objects.find(path);
        if (o == s.objects.end() || !mergeInto(o->second, (const char*)data, length)) return -1;
        return (int32_t)length;
    }
    Responder responder = r->second;
    g.unlock();

    // The responder runs without the store's lock: it may use the store itself.
    zavPpsDecoder* message = zavPpsDecoderCreate();
    zavPpsEncoder reply;
    zavPpsEncoderInit(&reply);
    int refused = zavPpsDecoderParse(message, (const char*)data, length) != ZAV_OK;
    if (!refused) {
        // Set just around the call, so that zavPpsReplyLater gives the responder a ticket for this
        // write and 0 afterwards.
        t_replyTicket = ticket;
        refused = responder.function(path.c_str(), message, &reply, responder.user) != 0;
        t_replyTicket = 0;
    }
    zavPpsDecoderDestroy(message);
    // An empty reply queues nothing, which lets a responder take a ticket and answer later through
    // zavPpsReplyDeliver.
    if (!refused && zavPpsEncoderLength(&reply) > 0) {
        g.lock();
        // The writer may have closed the handle meanwhile; then the answer is dropped.
        if (ticketHandle(s, ticket) == handle)
            s.handles[handle].answers.emplace_back(zavPpsEncoderBuffer(&reply), zavPpsEncoderLength(&reply));
        g.unlock();
    }
    zavPpsEncoderCleanup(&reply);
    return refused ? -1 : (int32_t)length;
}

int32_t zavPpsRead(int32_t handle, void* buffer, size_t size) {
    if (!buffer) return -1;
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    if (handle < 0 || handle >= kMaxHandles || !s.handles[handle].used) return -1;
    Handle& h = s.handles[handle];
    std::string text;
    // Queued answers come before object changes, one per call. A return of 0 means that there is
    // nothing new.
    if (!h.answers.empty()) {
        text = h.answers.front();
        h.answers.pop_front();
    } else if (h.all) {
        // Every object of the folder that changed since this handle last read it.
        for (auto o = s.objects.lower_bound(h.path); o != s.objects.end(); ++o) {
            const std::string& p = o->first;
            // The map is sorted, so the paths with this prefix lie together and the first one
            // without it ends the search.
            if (p.compare(0, h.path.size(), h.path) != 0) break;
            // Leaves out objects in deeper folders: for "/pps/a/" it takes "/pps/a/b" but not
            // "/pps/a/b/c".
            if (p.find('/', h.path.size()) != std::string::npos) continue;
            // An object this handle has not read yet starts at 0 here, so it is reported once its
            // version is above 0.
            uint64_t& seen = h.seenAll[p];
            if (seen == o->second.version) continue;
            seen = o->second.version;
            text += "@" + baseName(p) + "\n";
            for (const auto& a : o->second.attributes) text += a.first + ":" + a.second + "\n";
        }
        if (text.empty()) return 0;
    } else {
        auto o = s.objects.find(h.path);
        if (o == s.objects.end() || o->second.version == h.seen) return 0;
        h.seen = o->second.version;
        text = "@" + baseName(h.path) + "\n";
        for (const auto& a : o->second.attributes) text += a.first + ":" + a.second + "\n";
    }
    size_t n = text.size() < size ? text.size() : size;
    if (size > 0x7FFFFFFF) n = text.size();
    memcpy(buffer, text.data(), n);
    return (int32_t)n;
}

void zavPpsClose(int32_t handle) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    // Resetting the slot frees it, drops unread answers and makes outstanding tickets for it fail.
    if (handle >= 0 && handle < kMaxHandles) s.handles[handle] = Handle();
}

void zavPpsSetResponder(const char* path, zavPpsResponder responder, void* user) {
    if (!path) return;
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    // Built-ins have to go in before the caller's responder; otherwise the first open would
    // install them later and overwrite it.
    if (!s.ready) installBuiltIns(s);
    if (responder) s.responders[objectPath(path)] = Responder{responder, user};
    else s.responders.erase(objectPath(path));
}

zavPpsReplyTicket zavPpsReplyLater(void) { return t_replyTicket; }

// Queues a copy of the text on the handle that the ticket stands for. It takes the lock itself and
// may run on any thread; it fails once the handle is closed, even if the slot is in use again.
zavResult zavPpsReplyDeliver(zavPpsReplyTicket ticket, const char* text, size_t length) {
    if (!text) return ZAV_FAIL;
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    int32_t handle = ticketHandle(s, ticket);
    if (handle < 0) return ZAV_FAIL;
    s.handles[handle].answers.emplace_back(text, length);
    return ZAV_OK;
}

zavBool zavPpsReplyWaiting(zavPpsReplyTicket ticket) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    return ticketHandle(s, ticket) >= 0 ? 1 : 0;
}

// Closes all handles and drops objects and custom responders, then puts the built-ins back.
void zavPpsReset(void) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    s.objects.clear();
    s.responders.clear();
    for (Handle& h : s.handles) h = Handle();
    s.invokes.clear();
    s.keyboardRequests.clear();
    s.dialogs = 0;
    installBuiltIns(s);
}

int zavPpsDialogPolicyResponder(const char*, zavPpsDecoder* message, zavPpsEncoder* reply, void*) {
    const char* msg = nullptr;
    const char* id = "";
    // The result is not checked: id keeps its empty default when the message has none.
    zavPpsDecoderGetString(message, "id", &id);
    // Push comes last in the chain, so when the test fails nothing was entered and no Pop is owed.
    if (zavPpsDecoderGetString(message, "msg", &msg) != ZAV_OK || YtStrcmp(msg, "show") != 0 ||
        zavPpsDecoderPush(message, "dat") != ZAV_OK) {
        // An unsupported request is still answered, with an err text, and counts as accepted: the
        // writer learns of it by reading.
        zavPpsEncoderStartObject(reply, "@control");
        zavPpsEncoderAddString(reply, "res", msg ? msg : "");
        zavPpsEncoderAddString(reply, "id", id);
        zavPpsEncoderAddString(reply, "err", "unsupported request");
        return 0;
    }
    const char* text = "";
    const char* title = "";
    const char* input = nullptr;
    std::vector<std::string> buttons;
    // Each successful Push is matched by a Pop, which brings the decoder back to the level it
    // started from. Without desc_obj the texts stay empty and there are no buttons.
    if (zavPpsDecoderPush(message, "desc_obj") == ZAV_OK) {
        zavPpsDecoderGetString(message, "messageText", &text);
        zavPpsDecoderGetString(message, "titleText", &title);
        if (zavPpsDecoderGetString(message, "inputField", &input) != ZAV_OK) input = nullptr;
        if (zavPpsDecoderPush(message, "buttons") == ZAV_OK) {
            char scratch[16];
            for (int i = 0; i < zavPpsDecoderLength(message); i++)
                buttons.push_back(buttonLabel(message, i, scratch, sizeof scratch));
            zavPpsDecoderPop(message);
        }
        zavPpsDecoderPop(message);
    }
    zavPpsDecoderPop(message);

    int policy = zavProfileGet()->dialogPolicy;
    // A prompt is answered with the profile's text when it has one.
    if (input && zavProfileGet()->promptText[0]) input = zavProfileGet()->promptText;
    // The policy is a button index. With two buttons, policy 1 picks the second, while 5 or a
    // negative value falls back to 0.
    int answer = policy >= 0 && policy < (int)buttons.size() ? policy : 0;

    std::string block = "==== dialog: ";
    block += *title ? title : "(no title)";
    block += " ====\n";
    // The message always has its own line, an empty one included.
    block += text;
    // With an empty text the block already ends in the title's line break, so the first test is
    // what adds the empty line.
    if (!*text || block.back() != '\n') block += '\n';
    if (input) block += std::string("input: ") + input + "\n";
    block += "==== buttons:";
    for (const std::string& b : buttons) block += " [" + b + "]";
    block += " -> ";
    block += answer < (int)buttons.size() ? buttons[(size_t)answer] : std::string("0");
    block += " ====\n";
    writeAll(block);

    zavPpsDialogAnswer(reply, id, answer, input);
    // Taken after the output and the reply are done, so the store is not blocked while standard
    // error is written.
    std::lock_guard<std::mutex> g(store().lock);
    store().dialogs++;
    return 0;
}

// Builds the answer and shortens the input until the whole fits ZAV_PPS_DIALOG_ANSWER_MAX; returns
// how many input bytes were kept. A null input leaves out inputField, while an empty one is
// written as empty.
size_t zavPpsDialogAnswer(zavPpsEncoder* reply, const char* id, int32_t selectedIndex, const char* input) {
    std::string kept = input ? input : "";
    for (;;) {
        zavPpsEncoderReset(reply);
        zavPpsEncoderStartObject(reply, "@control");
        zavPpsEncoderAddString(reply, "res", "show");
        zavPpsEncoderAddString(reply, "id", id ? id : "");
        // Both objects end up on one attribute line, such as
        // dat:json:{"resp_obj":{"selectedIndex":0}}.
        zavPpsEncoderStartObject(reply, "dat");
        zavPpsEncoderStartObject(reply, "resp_obj");
        zavPpsEncoderAddInt(reply, "selectedIndex", selectedIndex);
        if (input) zavPpsEncoderAddString(reply, "inputField", kept.c_str());
        zavPpsEncoderEndObject(reply);
        zavPpsEncoderEndObject(reply);
        size_t length = zavPpsEncoderLength(reply);
        // The length can be known only after encoding, since escapes make the input grow. Each
        // further round drops at least one byte, so the loop ends at the latest with an empty
        // input.
        if (length <= ZAV_PPS_DIALOG_ANSWER_MAX || kept.empty() || !zavPpsEncoderBuffer(reply)) break;
        // A byte of input takes at most six in the answer (\u00XX).
        size_t over = (length - ZAV_PPS_DIALOG_ANSWER_MAX + 5) / 6;
        // After the cut, trailing continuation bytes and their lead byte go too, so the text does
        // not end inside a UTF-8 character.
        kept.resize(kept.size() > over ? kept.size() - over : 0);
        while (!kept.empty() && ((unsigned char)kept.back() & 0xC0) == 0x80) kept.pop_back();
        if (!kept.empty() && (unsigned char)kept.back() >= 0xC0) kept.pop_back();  // a lead byte without its rest
    }
    if (input && kept.size() < strlen(input))
        writeAll("dialog: the answer cut to " + std::to_string(kept.size()) + " of " + std::to_string(strlen(input)) +
                 " bytes of input: a reader takes answers of at most 1024 bytes\n");
    return kept.size();
}

zavResult zavPpsNavigatorInvoke(int32_t index, char* out, size_t outSize) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    if (index < 0 || (size_t)index >= s.invokes.size() || !out || outSize == 0) return ZAV_FAIL;
    // An address longer than the buffer is cut and terminated, and the call still succeeds.
    strlcpy(out, s.invokes[(size_t)index].c_str(), outSize);
    return ZAV_OK;
}

int32_t zavPpsNavigatorInvokeCount(void) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    return (int32_t)s.invokes.size();
}

void zavPpsNavigatorKeyboard(zavBool show) {
    // No on-screen keyboard here: the request is recorded and reported.
    writeAll(show ? "navigator: virtual keyboard shown\n" : "navigator: virtual keyboard hidden\n");
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    s.keyboardRequests.push_back(show ? 1 : 0);
}

int32_t zavPpsNavigatorKeyboardRequest(int32_t index) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    // -1 marks an index without a request, distinct from the recorded 0 and 1.
    if (index < 0 || (size_t)index >= s.keyboardRequests.size()) return -1;
    return s.keyboardRequests[(size_t)index];
}

int32_t zavPpsDialogCount(void) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    return s.dialogs;
}

ZAV_EXTERN_C_END
