// Sockets: handle checks, the socket records, callbacks raised by the tick,
// address records and host lookup. Platform calls are in zavSocket_bsd.cpp.
#include "net/zavSocket.h"

#include "config/zavConfig.h"
#include "core/zavError.h"
#include "core/zavExt.h"
#include "core/zavGlobals.h"
#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "memory/zavMemory.h"
#include "stdlib/YtStdlib.h"

namespace {

// One open socket. The record lives in a fixed slot of Globals and is zeroed when the slot is
// taken and again when it is given up, so a new field must have a meaningful zero value.
struct Socket {
    int32_t fd;
    uint8_t type;        // 0 TCP, 1 UDP
    uint8_t connecting;  // set while a connect has been asked for and not yet attempted again
    uint8_t connected;   // connected, bound or has sent a datagram
    uint8_t local;
    uint8_t listening;
    uint8_t pending;  // a connect was started and has neither completed nor failed
    uint8_t boundFile;  // bound to a file that close removes
    // Kept in the application's own form, because the tick has to repeat a pending connect long
    // after the caller's address record may be gone.
    zavInetAddress peer;
    // Holds a name only when boundFile is set; closeSocket reads it to remove the file.
    char boundPath[128];
};

// The slots. A socket's position here decides its handle and its callback key, so a record must
// not move while it is open.
struct Globals {
    uint8_t inUse[ZAV_SOCKET_MAX];
    Socket sockets[ZAV_SOCKET_MAX];
    // Where the next search for a free slot starts, in the range 0 to ZAV_SOCKET_MAX - 1.
    int32_t nextSlot;
};

Globals g_zavSocketGlobals;
// The open sockets in order of creation, pointing into Globals. The first g_SocketCount entries
// are in use without gaps; the tick and zavSocketTerminate walk this list instead of the slots.
Socket* g_Sockets[ZAV_SOCKET_MAX];
int32_t g_SocketCount = 0;
// Points at the tick's local array while it raises events, and is null otherwise. It lets
// removeFromList reach a list that lives on the tick's stack.
Socket** g_ActiveSockets = nullptr;
int32_t g_ActiveCount = 0;
bool g_initialised = false;

// Lookup state. The thread writes only g_DNSAddress and g_DNSFinishedID.
int32_t g_DNSCurID = 0;
char g_DNSLookupAddr[128];
// The caller's record, not a copy. It has to stay valid until the result is delivered or the
// lookup is cancelled.
zavInetAddress* g_DNSResult = nullptr;
// Id of the lookup whose answer is waiting in g_DNSAddress, or 0 when there is none. The tick
// accepts it only if it equals g_DNSCurID.
volatile int32_t g_DNSFinishedID = 0;
volatile uint32_t g_DNSAddress = 0;
zavCallback g_DNSCallback = nullptr;
void* g_DNSUserData = nullptr;

// Shared by every zavSocketGetString call, so a returned string lasts only until the next one.
char g_stringBuffer[64];

Globals& G() { return g_zavSocketGlobals; }

void setError(int32_t code, int32_t level = 1) { zavErrorSet_internal(ZAV_ID_SOCKET, code, level); }

// Records the socket error for a platform error; would-block is level 0.
void setPlatformError(int32_t platformError, int32_t level = 1) {
    // A would-block result is normal for a socket that is polled, which is why it overrides the
    // level the caller asked for.
    setError(zavSocketErrorFor_internal(platformError), platformError == ZAV_SOCKET_PE_AGAIN ? 0 : level);
}

bool ready() {
    if (g_initialised && zavDeviceIsInitialised(ZAV_MODULE_SOCKET)) return true;
    setError(ZAV_SOCKET_ERROR_NOT_READY);
    return false;
}

// A handle is a number, base plus slot, and not an address: slot 3 gives ZAV_SOCKET_HANDLE_BASE +
// 3. It must go through lookupHandle and never be dereferenced.
zavSocket* handleOf(int32_t slot) { return (zavSocket*)(uintptr_t)(ZAV_SOCKET_HANDLE_BASE + slot); }
// Gives the same number as the socket's handle. Callbacks are registered and raised under it,
// which keeps the events of different sockets apart.
uintptr_t keyOf(const Socket* s) { return (uintptr_t)(ZAV_SOCKET_HANDLE_BASE + (s - G().sockets)); }

// Checks the range before the subtraction, so the slot is a valid index, and then that the slot is
// taken. Slots are used again, so a handle has a meaning only until its socket is closed.
Socket* lookupHandle(zavSocket* handle) {
    uintptr_t h = (uintptr_t)handle;
    if (h < ZAV_SOCKET_HANDLE_BASE || h >= ZAV_SOCKET_HANDLE_BASE + ZAV_SOCKET_MAX) return nullptr;
    int32_t slot = (int32_t)(h - ZAV_SOCKET_HANDLE_BASE);
    return G().inUse[slot] ? &G().sockets[slot] : nullptr;
}

// The socket for a handle, or null with the argument error (level 2).
Socket* checked(zavSocket* handle) {
    Socket* s = lookupHandle(handle);
    if (!s) setError(ZAV_SOCKET_ERROR_ARGUMENT, 2);
    return s;
}

// Images built for 2.0 to 2.4 keep the record's port in host order.
bool hostOrderPorts() { return zavDeviceVersionCheck(2, 0) && !zavDeviceVersionCheck(2, 5); }

uint16_t swap16(uint16_t v) { return (uint16_t)((v >> 8) | (v << 8)); }
// Reverses the four bytes: 0x0A000001 becomes 0x0100000A. Swapping twice gives the first value
// back, so one function serves both directions.
uint32_t swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
uint16_t toNet16(uint16_t v) { return v; }
uint32_t toNet32(uint32_t v) { return v; }
#else
uint16_t toNet16(uint16_t v) { return swap16(v); }
uint32_t toNet32(uint32_t v) { return swap32(v); }
#endif

// The platform side takes ports in network order. On a little-endian machine, port 80 in a
// host-order record is 0x0050 and leaves here as 0x5000; a record already in network order passes
// unchanged.
uint16_t recordPortToNet(uint16_t port) { return hostOrderPorts() ? toNet16(port) : port; }
uint16_t netPortToRecord(uint16_t port) { return hostOrderPorts() ? toNet16(port) : port; }

// Path checks of the application's local-domain names; false records nothing.
bool toPlatform(const zavInetAddress* in, zavSocketAddr_platform* out) {
    // Clearing the whole address first leaves the unused half at zero: no port for a local name,
    // no path for an internet address.
    YtMemset(out, 0, sizeof *out);
    out->local = in->local ? 1 : 0;
    if (out->local) {
        out->abstract = in->abstract ? 1 : 0;
        // The record's text need not be terminated: take at most 127 bytes.
        size_t n = 0;
        while (n < sizeof in->path - 1 && in->path[n]) n++;
        YtMemcpy(out->path, in->path, n);
        out->path[n] = 0;
        // Only names in the file system are checked. Abstract names have no file behind them, and
        // an empty path passes because zavSocketBind uses it for an address without a name.
        if (!out->abstract && out->path[0] && !zavSocketLocalPathAllowed_internal(out->path)) return false;
        return true;
    }
    out->address = in->address;
    out->port = recordPortToNet(in->port);
    return true;
}

// The reverse of toPlatform. The caller's whole record is cleared first, so text left there by
// zavInetToString is gone as well.
void fromPlatform(const zavSocketAddr_platform* in, zavInetAddress* out) {
    YtMemset(out, 0, sizeof *out);
    out->local = in->local;
    if (in->local) {
        out->abstract = in->abstract;
        strlcpy(out->path, in->path, sizeof out->path);
        return;
    }
    out->address = in->address;
    out->port = netPortToRecord(in->port);
}

// Takes a free slot for an open descriptor and adds it to the list. On null the descriptor still
// belongs to the caller, who must close it.
Socket* newSocket(int32_t fd, bool tcp) {
    for (int32_t i = 0; i < ZAV_SOCKET_MAX; i++) {
        int32_t slot = (G().nextSlot + i) % ZAV_SOCKET_MAX;
        if (G().inUse[slot]) continue;
        // The start moves by one for each new socket, whichever slot was found. With nextSlot at 3
        // and slots 3 and 4 taken, the socket gets slot 5 and the next search starts at 4.
        G().nextSlot = (G().nextSlot + 1) % ZAV_SOCKET_MAX;
        G().inUse[slot] = 1;
        Socket* s = &G().sockets[slot];
        YtMemset(s, 0, sizeof *s);
        s->fd = fd;
        zavSocketSetup_platform(fd, zavConfigGet("SockKeepAlive", 1), zavConfigGet("SockNoDelay", -1), tcp ? 1 : 0);
        // Cannot run past the array: each listed socket holds a slot of its own, and there are as
        // many entries as slots.
        g_Sockets[g_SocketCount++] = s;
        return s;
    }
    return nullptr;
}

bool registered(const Socket* s, uint32_t id) {
    return zavCallbacksIsRegistered(ZAV_ID_SOCKET, id, keyOf(s), nullptr) != 0;
}

void queue(const Socket* s, uint32_t id, const void* data, uint32_t size) {
    zavCallbacksEnqueue(ZAV_ID_SOCKET, id, (void*)data, size, keyOf(s), 0, nullptr, nullptr);
}

// Each socket has at most one callback per event. The old one is removed first, so a new callback
// replaces it, and a null callback just removes it and succeeds.
zavResult setSocketCallback(Socket* s, uint32_t id, zavCallback callback, void* userData) {
    zavInternalCallBegin();
    zavCallbacksUnRegister(ZAV_ID_SOCKET, ZAV_SOCKET_CB_COUNT, (int32_t)id, nullptr, keyOf(s));
    zavInternalCallEnd();
    if (!callback) return ZAV_OK;
    return zavCallbacksRegisterSpecific(ZAV_ID_SOCKET, ZAV_SOCKET_CB_COUNT, id, (void*)callback, userData, 1,
                                        keyOf(s));
}

enum Outcome { kConnected, kPending, kFailed };

// One connect attempt; the event is queued once, when the connect completes or fails.
Outcome tryConnect(Socket* s, int32_t* platformError) {
    s->connecting = 1;
    zavSocketAddr_platform a;
    *platformError = ZAV_SOCKET_PE_NONE;
    Outcome outcome;
    // The stored peer is converted again on each attempt. A path that is not allowed ends the
    // connect as an invalid argument, without a platform call.
    if (!toPlatform(&s->peer, &a)) {
        *platformError = ZAV_SOCKET_PE_INVAL;
        outcome = kFailed;
    } else if (zavSocketConnect_platform(s->fd, &a, platformError) == ZAV_OK ||
               *platformError == ZAV_SOCKET_PE_ISCONN) {
        // "Already connected" counts as success, because that is what a repeated attempt reports
        // once the connect has completed in the background.
        outcome = kConnected;
    } else if (*platformError == ZAV_SOCKET_PE_INPROGRESS || *platformError == ZAV_SOCKET_PE_AGAIN ||
               *platformError == ZAV_SOCKET_PE_ALREADY || *platformError == ZAV_SOCKET_PE_BUSY) {
        // None of these is final, so the socket is only marked pending and no event is raised. The
        // tick calls this function again until another outcome appears.
        outcome = kPending;
    } else {
        outcome = kFailed;
    }
    s->connecting = 0;
    if (outcome == kPending) {
        s->pending = 1;
        return outcome;
    }
    // Both marks are settled before the event is raised, so a handler sees the final state and the
    // next tick does not attempt the connect again.
    s->pending = 0;
    // The event's data is 0 for connected and 1 for failed.
    int32_t result = outcome == kConnected ? 0 : 1;
    if (outcome == kConnected) s->connected = 1;
    queue(s, ZAV_SOCKET_CB_CONNECT, &result, sizeof result);
    return outcome;
}

// Runs in the tick, not on the lookup thread, so the caller's record is written on the
// application's side only. Address 0 stands for a failed lookup: the record is left alone and the
// event carries null instead of it.
void finishLookup() {
    uint32_t address = g_DNSAddress;
    zavInetAddress* record = g_DNSResult;
    if (record && address) record->address = address;
    // One-shot: the lookup's registration ends when its result is delivered.
    zavCallbacksEnqueue(ZAV_ID_SOCKET, ZAV_SOCKET_CB_LOOKUP, address ? record : nullptr, 0, 0, 1, nullptr, nullptr);
    g_DNSResult = nullptr;
    g_DNSCallback = nullptr;
    g_DNSFinishedID = 0;
}

// Everything the thread needs, in a block of its own. Once the thread has started it owns the
// block and frees it in lookupBody.
struct LookupJob {
    int32_t id;
    char host[128];
};

void lookupBody(void* argument) {
    LookupJob* job = (LookupJob*)argument;
    uint32_t address = 0;
    if (zavSocketResolve_platform(job->host, &address) != ZAV_OK) address = 0;
    // A cancelled or replaced lookup no longer matches the current id, so its answer is dropped.
    // With the counter at 8, the thread of lookup 7 stores nothing.
    if (__atomic_load_n(&g_DNSCurID, __ATOMIC_SEQ_CST) == job->id) {
        // The address goes in before the id. The tick reads the id first, so once it sees the id
        // the address is already there.
        __atomic_store_n(&g_DNSAddress, address, __ATOMIC_SEQ_CST);
        __atomic_store_n(&g_DNSFinishedID, job->id, __ATOMIC_SEQ_CST);
    }
    zavFreeOS(job);
}

void removeFromList(Socket* s) {
    for (int32_t i = 0; i < g_SocketCount; i++) {
        if (g_Sockets[i] != s) continue;
        // Closes the gap by shifting, which keeps the order of creation and leaves no hole for the
        // tick's loop to meet.
        for (int32_t j = i + 1; j < g_SocketCount; j++) g_Sockets[j - 1] = g_Sockets[j];
        g_Sockets[--g_SocketCount] = nullptr;
        break;
    }
    // The tick may be in the middle of raising events. Its entry is set to null instead of
    // removed, because the positions must go on matching the poll entries.
    if (g_ActiveSockets)
        for (int32_t i = 0; i < g_ActiveCount; i++)
            if (g_ActiveSockets[i] == s) g_ActiveSockets[i] = nullptr;
}

// Shared by zavSocketClose and zavSocketTerminate. The file, the descriptor and the list entry are
// dealt with before the record is cleared, since those steps read it. Callbacks are not touched
// here; zavSocketClose removes them first.
void closeSocket(Socket* s) {
    if (s->boundFile) zavSocketRemoveFile_platform(s->boundPath);
    zavSocketClose_platform(s->fd);
    removeFromList(s);
    G().inUse[s - G().sockets] = 0;
    YtMemset(s, 0, sizeof *s);
    s->fd = -1;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int32_t zavSocketErrorFor_internal(int32_t pe) {
    switch (pe) {
        case ZAV_SOCKET_PE_BADF:
        case ZAV_SOCKET_PE_INVAL:
        case ZAV_SOCKET_PE_ADDRNOTAVAIL: return ZAV_SOCKET_ERROR_ARGUMENT;
        case ZAV_SOCKET_PE_AGAIN: return ZAV_SOCKET_ERROR_WOULD_BLOCK;
        case ZAV_SOCKET_PE_ACCES: return ZAV_SOCKET_ERROR_NOT_READY;
        case ZAV_SOCKET_PE_BUSY: return ZAV_SOCKET_ERROR_BUSY;
        case ZAV_SOCKET_PE_PIPE: return ZAV_SOCKET_ERROR_BROKEN_PIPE;
        case ZAV_SOCKET_PE_INPROGRESS: return ZAV_SOCKET_ERROR_IN_PROGRESS;
        case ZAV_SOCKET_PE_NOTSOCK: return ZAV_SOCKET_ERROR_NOT_SOCKET;
        case ZAV_SOCKET_PE_AFNOSUPPORT: return ZAV_SOCKET_ERROR_UNSUPPORTED;
        case ZAV_SOCKET_PE_ADDRINUSE: return ZAV_SOCKET_ERROR_ADDRESS_IN_USE;
        case ZAV_SOCKET_PE_UNREACH: return ZAV_SOCKET_ERROR_UNREACHABLE;
        case ZAV_SOCKET_PE_CONNABORTED:
        case ZAV_SOCKET_PE_CONNRESET: return ZAV_SOCKET_ERROR_CONNECTION_LOST;
        case ZAV_SOCKET_PE_ISCONN: return ZAV_SOCKET_ERROR_ALREADY_CONNECTED;
        case ZAV_SOCKET_PE_NOTCONN: return ZAV_SOCKET_ERROR_NOT_CONNECTED;
        case ZAV_SOCKET_PE_TIMEDOUT: return ZAV_SOCKET_ERROR_TIMED_OUT;
        case ZAV_SOCKET_PE_CONNREFUSED: return ZAV_SOCKET_ERROR_REFUSED;
        default: return ZAV_SOCKET_ERROR_NONE;
    }
}

// Accepts relative paths only.
zavBool zavSocketLocalPathAllowed_internal(const char* path) {
    if (!path || !*path || *path == '/') return 0;
    // Any ".." component could climb out of the data folder.
    const char* p = path;
    // Looks at one component at a time, the last included. "a/../b" and "a/.." are refused because
    // a component is exactly two dots, while "a..b" and "..." pass.
    while (*p) {
        const char* end = p;
        while (*end && *end != '/') end++;
        if (end - p == 2 && p[0] == '.' && p[1] == '.') return 0;
        p = *end ? end + 1 : end;
    }
    // The platform's address holds 107 characters and the terminator.
    return YtStrlen(path) <= 107 ? 1 : 0;
}

// g_DNSCurID is deliberately absent from the fields reset here: if it started over, a thread left
// from before zavSocketTerminate could match the id of a new lookup.
int zavSocketInit(void) {
    zavInitGlobals(ZAV_GLOBALS_SOCKET, &g_zavSocketGlobals, sizeof g_zavSocketGlobals);
    // 0 is a valid descriptor, so an empty slot is marked with -1.
    for (Socket& s : G().sockets) s.fd = -1;
    YtMemset(g_Sockets, 0, sizeof g_Sockets);
    g_SocketCount = 0;
    g_ActiveSockets = nullptr;
    g_DNSResult = nullptr;
    g_DNSCallback = nullptr;
    g_DNSFinishedID = 0;
    zavSocketIgnorePipeSignal_platform();
    g_initialised = true;
    return 0;
}

// Does nothing if the module was not started. Sockets are closed from the end of the list, where
// removal needs no shifting, and each closeSocket shortens the list, which ends the loop.
void zavSocketTerminate(void) {
    if (!g_initialised) return;
    while (g_SocketCount > 0) closeSocket(g_Sockets[g_SocketCount - 1]);
    // A lookup still running finds its id changed and ends without a word.
    __atomic_add_fetch(&g_DNSCurID, 1, __ATOMIC_SEQ_CST);
    g_DNSResult = nullptr;
    g_DNSCallback = nullptr;
    g_initialised = false;
    zavFreeGlobals(ZAV_GLOBALS_SOCKET, &g_zavSocketGlobals, sizeof g_zavSocketGlobals);
}

zavSocket* zavSocketCreate(int32_t type, int32_t local) {
    if (!ready()) return nullptr;
    if (type < 0 || type > 1) {
        setError(ZAV_SOCKET_ERROR_ARGUMENT);
        return nullptr;
    }
    // Tested before the platform socket is opened, so the usual "too many" case costs no
    // descriptor.
    if (g_SocketCount >= ZAV_SOCKET_MAX) {
        setError(ZAV_SOCKET_ERROR_TOO_MANY);
        return nullptr;
    }
    if (local < 0 || local > 1) {
        setError(ZAV_SOCKET_ERROR_UNSUPPORTED);
        return nullptr;
    }
    int32_t pe = 0;
    int32_t fd = zavSocketOpen_platform(local, type, &pe);
    if (fd < 0) {
        setPlatformError(pe);
        return nullptr;
    }
    // Only an internet stream socket is announced as TCP to the setup call, not a local one of the
    // same type.
    Socket* s = newSocket(fd, type == 0 && !local);
    if (!s) {
        zavSocketClose_platform(fd);
        setError(ZAV_SOCKET_ERROR_TOO_MANY);
        return nullptr;
    }
    s->type = (uint8_t)type;
    s->local = (uint8_t)local;
    return handleOf((int32_t)(s - G().sockets));
}

zavResult zavSocketClose(zavSocket* handle) {
    if (!ready()) return ZAV_FAIL;
    Socket* s = checked(handle);
    if (!s) return ZAV_FAIL;
    zavInternalCallBegin();
    // The key comes from the slot. Registrations left behind would pass to the next socket that
    // gets this slot, so they go before closeSocket frees it.
    zavCallbacksUnRegisterDevice(ZAV_ID_SOCKET, keyOf(s));
    zavInternalCallEnd();
    closeSocket(s);
    return ZAV_OK;
}

zavResult zavSocketBind(zavSocket* handle, const zavInetAddress* address, int32_t reuseAddress) {
    if (!ready()) return ZAV_FAIL;
    Socket* s = checked(handle);
    if (!s) return ZAV_FAIL;
    // Also true after an earlier bind or a datagram sent, so a socket can be bound once and only
    // before such use.
    if (s->connected) {
        setError(ZAV_SOCKET_ERROR_ARGUMENT);
        return ZAV_FAIL;
    }
    zavInetAddress any;
    // No address means any address: all zero, but of the socket's own kind so that it passes the
    // kind check below.
    if (!address) {
        YtMemset(&any, 0, sizeof any);
        any.local = s->local;
        address = &any;
    }
    zavSocketAddr_platform a;
    // An internet address on a local socket, or the reverse, is refused here before any file is
    // touched.
    if (!toPlatform(address, &a) || (a.local != 0) != (s->local != 0)) {
        setError(ZAV_SOCKET_ERROR_ARGUMENT);
        return ZAV_FAIL;
    }
    if (!a.local && a.port == 0) {
        // Port 0 leaves the choice open, and the platform's client port is used if it lies in 1 to
        // 65535. Otherwise 0 stays and the system picks a port. toNet16 is applied directly
        // because this value is not from a record and does not depend on the image's version.
        int32_t port = zavSocketClientPort_platform();
        if (port > 0 && port <= 0xFFFF) a.port = toNet16((uint16_t)port);
    }
    // A local bind fails if its file already exists, for example one left by an earlier run, so
    // the file is removed first.
    if (a.local && !a.abstract && a.path[0]) zavSocketRemoveFile_platform(a.path);
    int32_t pe = 0;
    if (zavSocketBind_platform(s->fd, &a, reuseAddress, &pe) != ZAV_OK) {
        setPlatformError(pe);
        return ZAV_FAIL;
    }
    if (a.local && !a.abstract && a.path[0]) {
        // Set only after the bind succeeded, so closing removes a file only if this socket created
        // it.
        s->boundFile = 1;
        strlcpy(s->boundPath, a.path, sizeof s->boundPath);
    }
    s->connected = 1;
    return ZAV_OK;
}

zavResult zavSocketListen(zavSocket* handle, int32_t backlog) {
    if (!ready()) return ZAV_FAIL;
    Socket* s = checked(handle);
    if (!s) return ZAV_FAIL;
    int32_t pe = 0;
    if (zavSocketListen_platform(s->fd, backlog, &pe) != ZAV_OK) {
        setPlatformError(pe);
        return ZAV_FAIL;
    }
    s->listening = 1;
    return ZAV_OK;
}

// ZAV_OK means connected at once. A connect still under way returns ZAV_FAIL with the in-progress
// error, and the connect event tells the outcome later; callers must look at the error before
// giving up.
zavResult zavSocketConnect(zavSocket* handle, const zavInetAddress* address, zavCallback callback, void* userData) {
    if (!ready()) return ZAV_FAIL;
    Socket* s = checked(handle);
    if (!s) return ZAV_FAIL;
    if (!address) {
        setError(ZAV_SOCKET_ERROR_ARGUMENT);
        return ZAV_FAIL;
    }
    // Registered before the attempt, because tryConnect raises the event straight away if the
    // connect completes or fails at once. A null callback leaves an earlier registration in place.
    if (callback && setSocketCallback(s, ZAV_SOCKET_CB_CONNECT, callback, userData) != ZAV_OK) return ZAV_FAIL;
    YtMemcpy(&s->peer, address, sizeof s->peer);
    int32_t pe = 0;
    Outcome o = tryConnect(s, &pe);
    if (o == kConnected) {
        // The call still succeeds here; the error is only recorded for those who ask.
        if (pe == ZAV_SOCKET_PE_ISCONN) setError(ZAV_SOCKET_ERROR_ALREADY_CONNECTED);
        return ZAV_OK;
    }
    if (o == kPending) setError(ZAV_SOCKET_ERROR_IN_PROGRESS, pe == ZAV_SOCKET_PE_AGAIN ? 0 : 1);
    else setPlatformError(pe);
    return ZAV_FAIL;
}

zavSocket* zavSocketAccept(zavSocket* handle, zavInetAddress* peer, zavCallback callback, void* userData) {
    if (!ready()) return nullptr;
    Socket* s = checked(handle);
    if (!s) return nullptr;
    // Tested before accepting, so with all slots taken the waiting connection stays in the
    // system's queue instead of being taken and closed.
    if (g_SocketCount >= ZAV_SOCKET_MAX) {
        setError(ZAV_SOCKET_ERROR_TOO_MANY);
        return nullptr;
    }
    // The accept callback serves one wait. It is removed on every call and registered again only
    // if no connection could be taken, so after a success the caller has to pass it anew on a
    // later call.
    setSocketCallback(s, ZAV_SOCKET_CB_ACCEPT, nullptr, nullptr);
    zavSocketAddr_platform a;
    YtMemset(&a, 0, sizeof a);
    int32_t pe = 0;
    int32_t fd = zavSocketAccept_platform(s->fd, &a, &pe);
    if (fd < 0) {
        // Level 0 whatever the platform error is, since finding no connection waiting is the
        // ordinary case.
        setError(zavSocketErrorFor_internal(pe), 0);
        if (callback) setSocketCallback(s, ZAV_SOCKET_CB_ACCEPT, callback, userData);
        return nullptr;
    }
    // Makes the tick watch for connections again; it clears this mark when it raises the accept
    // event.
    s->listening = 1;
    if (peer) fromPlatform(&a, peer);
    Socket* n = newSocket(fd, !s->local);
    if (!n) {
        zavSocketClose_platform(fd);
        setError(ZAV_SOCKET_ERROR_TOO_MANY);
        return nullptr;
    }
    n->type = 0;
    n->local = s->local;
    n->connected = 1;
    return handleOf((int32_t)(n - G().sockets));
}

int32_t zavSocketSend(zavSocket* handle, const void* data, int32_t length) {
    if (!ready()) return -1;
    Socket* s = checked(handle);
    if (!s) return -1;
    if (s->connecting) {
        setError(ZAV_SOCKET_ERROR_NOT_CONNECTED);
        return -1;
    }
    // A null pointer is allowed together with length 0.
    if (length < 0 || (!data && length > 0)) {
        setError(ZAV_SOCKET_ERROR_ARGUMENT);
        return -1;
    }
    int32_t pe = 0;
    int32_t n = zavSocketSend_platform(s->fd, data, length, &pe);
    if (n < 0) setPlatformError(pe);
    return n;
}

int32_t zavSocketRecv(zavSocket* handle, void* buffer, int32_t size) {
    if (!ready()) return -1;
    Socket* s = checked(handle);
    if (!s) return -1;
    if (s->connecting) {
        setError(ZAV_SOCKET_ERROR_NOT_CONNECTED);
        return -1;
    }
    if (size < 0 || (!buffer && size > 0)) {
        setError(ZAV_SOCKET_ERROR_ARGUMENT);
        return -1;
    }
    int32_t pe = 0;
    int32_t n = zavSocketRecv_platform(s->fd, buffer, size, &pe);
    if (n < 0) setPlatformError(pe);
    return n;
}

int32_t zavSocketSendTo(zavSocket* handle, const void* data, int32_t length, int32_t flags, const zavInetAddress* to) {
    (void)flags;
    if (!ready()) return -1;
    Socket* s = checked(handle);
    if (!s) return -1;
    if (s->type != 1) {
        setError(ZAV_SOCKET_ERROR_UNSUPPORTED);
        return -1;
    }
    zavSocketAddr_platform a;
    if (!to || length < 0 || (!data && length > 0) || !toPlatform(to, &a)) {
        setError(ZAV_SOCKET_ERROR_ARGUMENT);
        return -1;
    }
    // Marked before the outcome is known. From here on zavSocketRecvFrom accepts the socket and
    // zavSocketBind refuses it.
    s->connected = 1;
    int32_t pe = 0;
    int32_t n = zavSocketSendTo_platform(s->fd, data, length, &a, &pe);
    if (n < 0) setPlatformError(pe);
    return n;
}

int32_t zavSocketRecvFrom(zavSocket* handle, void* buffer, int32_t size, int32_t flags, zavInetAddress* from) {
    (void)flags;
    if (!ready()) return -1;
    Socket* s = checked(handle);
    if (!s) return -1;
    if (s->type != 1) {
        setError(ZAV_SOCKET_ERROR_UNSUPPORTED);
        return -1;
    }
    // A datagram socket that was neither bound nor used for sending has no address to receive on,
    // so the call is an argument error.
    if (!s->connected || size < 0 || (!buffer && size > 0)) {
        setError(ZAV_SOCKET_ERROR_ARGUMENT);
        return -1;
    }
    zavSocketAddr_platform a;
    YtMemset(&a, 0, sizeof a);
    int32_t pe = 0;
    int32_t n = zavSocketRecvFrom_platform(s->fd, buffer, size, &a, &pe);
    if (n < 0) {
        setPlatformError(pe);
        return -1;
    }
    // The sender's address is optional, and is written only when the receive succeeded.
    if (from) fromPlatform(&a, from);
    return n;
}

zavResult zavSocketReadable(zavSocket* handle, zavCallback callback, void* userData) {
    if (!ready()) return ZAV_FAIL;
    Socket* s = checked(handle);
    if (!s) return ZAV_FAIL;
    return setSocketCallback(s, ZAV_SOCKET_CB_READABLE, callback, userData);
}

zavResult zavSocketWritable(zavSocket* handle, zavCallback callback, void* userData) {
    if (!ready()) return ZAV_FAIL;
    Socket* s = checked(handle);
    if (!s) return ZAV_FAIL;
    return setSocketCallback(s, ZAV_SOCKET_CB_WRITABLE, callback, userData);
}

// Common part of the two name calls; peer is 0 for the socket's own address and 1 for the other
// end. The caller's record is written only on success.
static zavResult getName(zavSocket* handle, zavInetAddress* out, int32_t peer) {
    if (!ready()) return ZAV_FAIL;
    Socket* s = checked(handle);
    if (!s) return ZAV_FAIL;
    if (!out) {
        setError(ZAV_SOCKET_ERROR_ARGUMENT);
        return ZAV_FAIL;
    }
    zavSocketAddr_platform a;
    YtMemset(&a, 0, sizeof a);
    int32_t pe = 0;
    if (zavSocketGetName_platform(s->fd, peer, &a, &pe) != ZAV_OK) {
        setPlatformError(pe);
        return ZAV_FAIL;
    }
    fromPlatform(&a, out);
    return ZAV_OK;
}

zavResult zavSocketGetLocalName(zavSocket* handle, zavInetAddress* out) { return getName(handle, out, 0); }
zavResult zavSocketGetPeerName(zavSocket* handle, zavInetAddress* out) { return getName(handle, out, 1); }

int32_t zavSocketGetInt(int32_t property) {
    if (!ready()) return -1;
    switch (property) {
        case ZAV_SOCKET_PROP_MAX_SOCKETS: return ZAV_SOCKET_MAX;
        case ZAV_SOCKET_PROP_NETWORK_UP: return zavSocketNetworkUp_platform() ? 1 : 0;
        case ZAV_SOCKET_PROP_NETWORK_TYPE: return zavSocketNetworkUp_platform() ? 2 : 1;
        case 6: return 1;
        default: setError(ZAV_SOCKET_ERROR_ARGUMENT); return -1;
    }
}

const char* zavSocketGetString(int32_t property) {
    g_stringBuffer[0] = 0;
    if (!ready()) return g_stringBuffer;
    zavResult r = ZAV_OK;
    if (property == ZAV_SOCKET_PROP_DOMAIN_NAME || property == ZAV_SOCKET_PROP_HOST_NAME)
        r = zavSocketNames_platform(property == ZAV_SOCKET_PROP_DOMAIN_NAME ? 1 : 0, g_stringBuffer,
                                    property == ZAV_SOCKET_PROP_HOST_NAME ? 64 : sizeof g_stringBuffer);
    else if (property != 5) r = ZAV_FAIL;
    if (r != ZAV_OK) {
        g_stringBuffer[0] = 0;
        setError(ZAV_SOCKET_ERROR_ARGUMENT);
    }
    return g_stringBuffer;
}

// Shared checks of the option calls: options 1 to 5, a value and a positive length. Length comes
// as pointer and number, so the caller's null pointer can be told from a bad length.
static Socket* optionSocket(zavSocket* handle, int32_t option, const void* value, const int32_t* length,
                            int32_t lengthValue) {
    Socket* s = checked(handle);
    if (!s) return nullptr;
    if (!value || !length || lengthValue <= 0 || option <= 0 || option >= 6) {
        setError(ZAV_SOCKET_ERROR_ARGUMENT);
        return nullptr;
    }
    return s;
}

zavResult zavSocketGetOpt(zavSocket* handle, int32_t option, void* value, int32_t* length) {
    // A null length is turned into 0 here instead of being read, and is then refused as an
    // argument error.
    Socket* s = optionSocket(handle, option, value, length, length ? *length : 0);
    if (!s) return ZAV_FAIL;
    return zavSocketGetOpt_platform(s->fd, option, value, length);
}

zavResult zavSocketSetOpt(zavSocket* handle, int32_t option, const void* value, int32_t length) {
    Socket* s = optionSocket(handle, option, value, &length, length);
    if (!s) return ZAV_FAIL;
    return zavSocketSetOpt_platform(s->fd, option, value, length);
}

// Drives everything that happens later: delivers a finished lookup, repeats pending connects, then
// polls the watched sockets once and raises their events. Without regular ticks no pending connect
// or lookup with a callback would finish.
void zavSocketTick(int64_t now) {
    (void)now;
    if (!g_initialised || !zavDeviceIsInitialised(ZAV_MODULE_SOCKET)) {
        setError(ZAV_SOCKET_ERROR_NOT_READY);
        return;
    }
    int32_t finished = __atomic_load_n(&g_DNSFinishedID, __ATOMIC_SEQ_CST);
    // An answer whose id is no longer current belongs to a cancelled lookup and is left unread.
    if (finished && finished == g_DNSCurID) finishLookup();

    // Runs parallel to entries: watched[i] is the socket polled in entries[i]. Both are filled
    // together and must keep the same positions.
    Socket* watched[ZAV_SOCKET_MAX];
    zavSocketWatch_platform entries[ZAV_SOCKET_MAX];
    int32_t count = 0;
    for (int32_t i = 0; i < g_SocketCount; i++) {
        Socket* s = g_Sockets[i];
        // Only a connect still under way is attempted again.
        if (s->connecting || s->pending) {
            int32_t pe = 0;
            tryConnect(s, &pe);
        }
        // A listening socket is watched without any readable callback, since a waiting connection
        // shows up as readable.
        bool read = s->listening || registered(s, ZAV_SOCKET_CB_READABLE);
        bool write = registered(s, ZAV_SOCKET_CB_WRITABLE);
        if (!read && !write) continue;
        watched[count] = s;
        entries[count].fd = s->fd;
        entries[count].wantRead = read ? 1 : 0;
        entries[count].wantWrite = write ? 1 : 0;
        entries[count].readable = entries[count].writable = 0;
        count++;
    }
    if (count == 0) return;
    int32_t pe = 0;
    int32_t n = zavSocketPoll_platform(entries, count, &pe);
    if (n < 0) {
        setPlatformError(pe);
        return;
    }
    if (n == 0) return;
    // Published only for the loop below, after the early returns, so no path leaves the function
    // with a pointer to this stack array behind.
    g_ActiveSockets = watched;
    g_ActiveCount = count;
    for (int32_t i = 0; i < count; i++) {
        Socket* s = watched[i];
        if (!s) continue;
        if (entries[i].writable) queue(s, ZAV_SOCKET_CB_WRITABLE, nullptr, 0);
        // Read from the array again, not from s: if the socket was closed while its writable event
        // was raised, removeFromList has set this entry to null.
        if (!watched[i] || !entries[i].readable) continue;
        if (s->listening) {
            // One accept event per wait. The socket is not watched for connections again until
            // zavSocketAccept takes one; otherwise a connection left waiting would raise the event
            // on each tick.
            s->listening = 0;
            queue(s, ZAV_SOCKET_CB_ACCEPT, nullptr, 0);
        }
        queue(s, ZAV_SOCKET_CB_READABLE, nullptr, 0);
    }
    g_ActiveSockets = nullptr;
    g_ActiveCount = 0;
}

// With a callback the name is resolved on a thread and the tick delivers the answer; without one
// the call blocks until the resolver is done.
zavResult zavInetLookup(const char* host, zavInetAddress* out, zavCallback callback, void* userData) {
    if (!ready()) return ZAV_FAIL;
    // The registration doubles as the busy mark, which allows one lookup at a time. It must
    // therefore be removed on each path that fails after registering.
    if (zavCallbacksIsRegistered(ZAV_ID_SOCKET, ZAV_SOCKET_CB_LOOKUP, 0, nullptr)) {
        setError(ZAV_SOCKET_ERROR_BUSY);
        return ZAV_FAIL;
    }
    if (!host || !out) {
        setError(ZAV_SOCKET_ERROR_ARGUMENT);
        return ZAV_FAIL;
    }
    YtMemset(out, 0, sizeof *out);
    if (callback) {
        if (zavCallbacksRegister(ZAV_ID_SOCKET, ZAV_SOCKET_CB_COUNT, ZAV_SOCKET_CB_LOOKUP, callback, userData, 0) !=
            ZAV_OK)
            return ZAV_FAIL;
        LookupJob* job = (LookupJob*)zavMallocOS(sizeof(LookupJob), 0);
        if (!job) {
            zavCallbacksUnRegister(ZAV_ID_SOCKET, ZAV_SOCKET_CB_COUNT, ZAV_SOCKET_CB_LOOKUP, (void*)callback, 0);
            return ZAV_FAIL;
        }
        strlcpy(g_DNSLookupAddr, host, sizeof g_DNSLookupAddr);
        int32_t id = __atomic_add_fetch(&g_DNSCurID, 1, __ATOMIC_SEQ_CST);
        // 0 means "no lookup finished": skip it when the counter wraps.
        if (id == 0) id = __atomic_add_fetch(&g_DNSCurID, 1, __ATOMIC_SEQ_CST);
        g_DNSResult = out;
        g_DNSCallback = callback;
        g_DNSUserData = userData;
        __atomic_store_n(&g_DNSFinishedID, 0, __ATOMIC_SEQ_CST);
        job->id = id;
        // The thread gets its own copy, so neither the caller's string nor g_DNSLookupAddr has to
        // stay unchanged while it runs. Names are cut to 127 characters.
        strlcpy(job->host, g_DNSLookupAddr, sizeof job->host);
        if (zavSocketStartThread_platform(lookupBody, job) != ZAV_OK) {
            // The thread never started, so the job still belongs to this call. Once it has
            // started, only lookupBody may free it.
            zavFreeOS(job);
            zavCallbacksUnRegister(ZAV_ID_SOCKET, ZAV_SOCKET_CB_COUNT, ZAV_SOCKET_CB_LOOKUP, (void*)callback, 0);
            g_DNSResult = nullptr;
            g_DNSCallback = nullptr;
            return ZAV_FAIL;
        }
        return ZAV_OK;
    }
    char name[128];
    strlcpy(name, host, sizeof name);
    uint32_t address = 0;
    // An answer of address 0 counts as not found, the same rule finishLookup applies.
    if (zavSocketResolve_platform(name, &address) == ZAV_OK && address) {
        out->address = address;
        zavCallbacksEnqueue(ZAV_ID_SOCKET, ZAV_SOCKET_CB_LOOKUP, out, 0, 0, 0, nullptr, nullptr);
        return ZAV_OK;
    }
    out->address = 0;
    zavCallbacksEnqueue(ZAV_ID_SOCKET, ZAV_SOCKET_CB_LOOKUP, nullptr, 0, 0, 0, nullptr, nullptr);
    setError(ZAV_SOCKET_ERROR_HOST_NOT_FOUND);
    return ZAV_FAIL;
}

// The thread is not stopped. Raising the id disowns it: it finishes the resolver call, finds
// another id, stores nothing and frees its job. The caller's record may be released after this
// call.
void zavInetLookupCancel(void) {
    if (!ready()) return;
    if (g_DNSCallback) {
        zavInternalCallBegin();
        zavCallbacksUnRegister(ZAV_ID_SOCKET, ZAV_SOCKET_CB_COUNT, ZAV_SOCKET_CB_LOOKUP, (void*)g_DNSCallback, 0);
        zavInternalCallEnd();
    }
    __atomic_add_fetch(&g_DNSCurID, 1, __ATOMIC_SEQ_CST);
    g_DNSResult = nullptr;
    g_DNSCallback = nullptr;
}

zavResult zavInetAton(uint32_t* out, const char* text) {
    if (!ready()) return ZAV_FAIL;
    uint32_t a = 0;
    // The result goes to a local variable first, so the caller's value is unchanged when the text
    // is not an address.
    if (!out || !text || !zavSocketInetAton_platform(text, &a)) {
        setError(ZAV_SOCKET_ERROR_ARGUMENT);
        return ZAV_FAIL;
    }
    *out = a;
    return ZAV_OK;
}

const char* zavInetNtoa(uint32_t address, char* out, int32_t size) {
    if (!ready()) return nullptr;
    // Read byte by byte in memory order, so an address in network order prints the same on
    // machines of either byte order.
    const uint8_t* b = (const uint8_t*)&address;
    char text[16];
    int n = YtSnprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    if (!out || size <= 0 || n >= size) return nullptr;
    YtMemcpy(out, text, (size_t)n + 1);
    return out;
}

// The text is stored in the record itself, so it lives as long as the record and is replaced by
// the next call on it.
const char* zavInetToString(zavInetAddress* a) {
    if (!ready() || !a) return nullptr;
    if (!a->local) {
        char dotted[16];
        const uint8_t* b = (const uint8_t*)&a->address;
        YtSnprintf(dotted, sizeof dotted, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
        // Printing needs host order, so the rule is the opposite of recordPortToNet: a host-order
        // port is used as it is and a network-order one is swapped where the machine requires it.
        uint16_t port = hostOrderPorts() ? a->port : toNet16(a->port);
        YtSnprintf(a->text, sizeof a->text, "%s:%d", dotted, (int)port);
    } else if (a->abstract) {
        YtSnprintf(a->text, sizeof a->text, "@%.127s", a->path);
    } else {
        YtSnprintf(a->text, sizeof a->text, "%.127s", a->path);
    }
    return a->text;
}

int32_t zavSocketGetError(void) { return zavErrorGet(ZAV_ID_SOCKET); }
const char* zavSocketGetErrorString(void) { return ""; }

// The same function serves both directions, because swapping bytes is its own inverse and a
// big-endian machine needs no change.
uint32_t zavInetNtohl(uint32_t v) { return toNet32(v); }
uint32_t zavInetHtonl(uint32_t v) { return toNet32(v); }
uint16_t zavInetNtohs(uint16_t v) { return toNet16(v); }
uint16_t zavInetHtons(uint16_t v) { return toNet16(v); }

void zavExtSocketOpt_register(void) {
    // Callers get these functions by position, set before get, and both names below share the
    // table, so a change of order affects both.
    static const void* const table[] = {(void*)&zavSocketSetOpt, (void*)&zavSocketGetOpt};
    zavExtRegister("zavSocketOpt", table, sizeof table, nullptr, nullptr, nullptr, 0);
    zavExtRegister("zavExtSocketOpt", table, sizeof table, nullptr, nullptr, nullptr, 0);
}

ZAV_EXTERN_C_END
