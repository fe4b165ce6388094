// The BSD-sockets layer of the socket module.
//
// Every call that can fail asks its entry of the platform fault table
// (net.socket, net.connect, net.accept, net.send, net.recv, net.poll,
// net.lookup; sendto and recvfrom ask net.send and net.recv), so tests can
// make it fail, be interrupted, would-block or move part of its bytes.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "net/zavSocket.h"
#include "platform/zavFault.h"
#include "stdlib/YtStdlib.h"

namespace {

// Runs a call as its fault-table entry says. EINTR is retried a bounded
// number of times: a signal says nothing about the socket, and a
// non-blocking call cannot wait long. A short fault halves what a call that
// moves bytes (length not null) moves.
template <typename F>
ssize_t run(zavFaultPoint point, size_t* length, F call) {
    // Injected and real interruptions share the eight attempts. When they run out the caller sees
    // EINTR, which classOf reports as ZAV_SOCKET_PE_OTHER.
    for (int attempt = 0; attempt < 8; attempt++) {
        const zavFaultKind k = zavFaultTake(point);
        if (k == ZAV_FAULT_EINTR) continue;
        if (k == ZAV_FAULT_FAIL || k == ZAV_FAULT_EAGAIN) return -1;  // errno is the fault's
        size_t n = length ? *length : 0;
        // A length of 5 becomes 2, but 1 stays 1: halving it to 0 would make a receive look like
        // the end of the stream. The caller's own length is not changed.
        if (k == ZAV_FAULT_SHORT && length && n > 1) n /= 2;
        ssize_t r = call(n);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
    errno = EINTR;
    return -1;
}

// Turns errno into the module's own codes, so callers do not depend on the platform's numbers. The
// two unsupported-family errors share one code, as do the two unreachable errors; anything
// unlisted becomes ZAV_SOCKET_PE_OTHER.
int32_t classOf(int e) {
    switch (e) {
        case 0: return ZAV_SOCKET_PE_NONE;
        case EBADF: return ZAV_SOCKET_PE_BADF;
        case EINVAL: return ZAV_SOCKET_PE_INVAL;
        case EADDRNOTAVAIL: return ZAV_SOCKET_PE_ADDRNOTAVAIL;
        case EAGAIN: return ZAV_SOCKET_PE_AGAIN;
        case EACCES: return ZAV_SOCKET_PE_ACCES;
        case EBUSY: return ZAV_SOCKET_PE_BUSY;
        case EPIPE: return ZAV_SOCKET_PE_PIPE;
        case EINPROGRESS: return ZAV_SOCKET_PE_INPROGRESS;
        case EALREADY: return ZAV_SOCKET_PE_ALREADY;
        case ENOTSOCK: return ZAV_SOCKET_PE_NOTSOCK;
        case EPFNOSUPPORT:
        case EAFNOSUPPORT: return ZAV_SOCKET_PE_AFNOSUPPORT;
        case EADDRINUSE: return ZAV_SOCKET_PE_ADDRINUSE;
        case ENETUNREACH:
        case EHOSTUNREACH: return ZAV_SOCKET_PE_UNREACH;
        case ECONNABORTED: return ZAV_SOCKET_PE_CONNABORTED;
        case ECONNRESET: return ZAV_SOCKET_PE_CONNRESET;
        case EISCONN: return ZAV_SOCKET_PE_ISCONN;
        case ENOTCONN: return ZAV_SOCKET_PE_NOTCONN;
        case ETIMEDOUT: return ZAV_SOCKET_PE_TIMEDOUT;
        case ECONNREFUSED: return ZAV_SOCKET_PE_CONNREFUSED;
        default: return ZAV_SOCKET_PE_OTHER;
    }
}

// Must come directly after the failed call, before another library call can change errno. A null
// pointer means the caller does not want the reason.
void fail(int32_t* error) {
    if (error) *error = classOf(errno);
}

// One buffer with the size and alignment for either address family. The storage member makes it
// large enough for what the system writes back, and any is the view handed to the socket calls.
union Address {
    sockaddr any;
    sockaddr_in in;
    sockaddr_un un;
    sockaddr_storage storage;
};

// Returns the exact length to pass along with the address. The IPv4 address and port are copied
// unchanged, so they must already be in network byte order.
socklen_t build(const zavSocketAddr_platform* a, Address* out) {
    memset(out, 0, sizeof *out);
    if (!a->local) {
        out->in.sin_family = AF_INET;
        out->in.sin_addr.s_addr = a->address;
        out->in.sin_port = a->port;
        return sizeof out->in;
    }
    out->un.sun_family = AF_UNIX;
    // The bound stops the scan before the last byte of path, so a path that lacks a terminator is
    // not read past its end.
    size_t n = strnlen(a->path, sizeof a->path - 1);
    if (a->abstract) {
        // The abstract name follows a zero byte; an empty one asks for a name of the system's choosing.
        if (n > sizeof out->un.sun_path - 1) n = sizeof out->un.sun_path - 1;
        memcpy(out->un.sun_path + 1, a->path, n);
        // The length decides where an abstract name ends, since zero bytes count as part of it.
        // For "ab" it is the offset of sun_path plus 3: the leading zero and two letters, with no
        // terminator.
        return (socklen_t)(offsetof(sockaddr_un, sun_path) + (n ? n + 1 : 0));
    }
    if (n > sizeof out->un.sun_path - 1) n = sizeof out->un.sun_path - 1;
    memcpy(out->un.sun_path, a->path, n);
    // The extra byte is the terminator, already zero from the memset.
    return (socklen_t)(offsetof(sockaddr_un, sun_path) + n + 1);
}

// The reverse of build. An address of any other family leaves the result all zero, and an unnamed
// local socket comes out as local with an empty path.
void parse(const Address* in, socklen_t length, zavSocketAddr_platform* out) {
    memset(out, 0, sizeof *out);
    if (in->any.sa_family == AF_INET) {
        out->address = in->in.sin_addr.s_addr;
        out->port = in->in.sin_port;
        return;
    }
    if (in->any.sa_family != AF_UNIX) return;
    out->local = 1;
    // An unnamed socket may report a length that ends before sun_path; the comparison keeps the
    // unsigned subtraction from wrapping to a huge count.
    size_t n = length > offsetof(sockaddr_un, sun_path) ? length - offsetof(sockaddr_un, sun_path) : 0;
    if (n > sizeof in->un.sun_path) n = sizeof in->un.sun_path;
    // A first byte of zero marks an abstract name. It is dropped, so a name of 3 bytes with its
    // leading zero yields a path of 2 characters.
    if (n > 0 && in->un.sun_path[0] == 0) {
        out->abstract = 1;
        n -= 1;
        if (n > sizeof out->path - 1) n = sizeof out->path - 1;
        memcpy(out->path, in->un.sun_path + 1, n);
        out->path[n] = 0;
        return;
    }
    // The reported length may or may not count the terminator, so the name ends at the first zero
    // byte or at n, whichever comes first.
    n = strnlen(in->un.sun_path, n);
    if (n > sizeof out->path - 1) n = sizeof out->path - 1;
    memcpy(out->path, in->un.sun_path, n);
    out->path[n] = 0;
}

// lstat looks at the entry itself, so a symbolic link that points to a socket does not count as
// one.
bool isSocketFile(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Carries both values through the single pointer that pthread_create passes on. It lives on the
// heap because the starting function may return before the thread reads it.
struct ThreadStart {
    void (*body)(void*);
    void* argument;
};

// The thread owns the block. It is copied and freed before the body runs, so a body that runs for
// the whole life of the program does not hold on to it.
void* threadEntry(void* p) {
    ThreadStart start = *(ThreadStart*)p;
    free(p);
    start.body(start.argument);
    return nullptr;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int32_t zavSocketOpen_platform(int32_t local, int32_t datagram, int32_t* error) {
    int family = local ? AF_UNIX : AF_INET;
    int type = datagram ? SOCK_DGRAM : SOCK_STREAM;
    // Protocol 0 leaves the choice to the system, which is TCP for an IPv4 stream.
    int protocol = (!local && datagram) ? IPPROTO_UDP : 0;
    int fd = zavFaultHit(ZAV_FAULT_SOCKET_OPEN) ? -1 : socket(family, type, protocol);
    if (fd < 0) fail(error);
    return fd;
}

// Results are ignored, so an option the system refuses does not stop the socket from being used.
void zavSocketSetup_platform(int32_t fd, int32_t keepAlive, int32_t noDelay, int32_t tcp) {
    int v = keepAlive;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &v, sizeof v);
    // Both flag sets are read first and written back with one bit added, so flags already set
    // survive.
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    // From here on a call that cannot finish returns at once with an error such as EAGAIN instead
    // of holding up the caller.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // A noDelay of -1 leaves the system's default in place.
    if (tcp && noDelay != -1) {
        v = noDelay;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v);
    }
}

void zavSocketClose_platform(int32_t fd) {
    if (fd >= 0) close(fd);
}

zavResult zavSocketBind_platform(int32_t fd, const zavSocketAddr_platform* address, int32_t reuse, int32_t* error) {
    // This has to precede bind, which is when the system looks at it. It lets a server take its
    // port again while old connections are still timing out.
    if (reuse) {
        int v = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v);
    }
    Address a;
    socklen_t length = build(address, &a);
    if (bind(fd, &a.any, length) != 0) {
        fail(error);
        return ZAV_FAIL;
    }
    // Only a socket bound to a path has a file whose mode can be changed, so abstract and empty
    // names are passed over.
    if (address->local && !address->abstract && address->path[0]) chmod(address->path, 0666);
    return ZAV_OK;
}

zavResult zavSocketListen_platform(int32_t fd, int32_t backlog, int32_t* error) {
    if (listen(fd, backlog) != 0) {
        fail(error);
        return ZAV_FAIL;
    }
    return ZAV_OK;
}

// On a non-blocking socket a connection still being made also returns ZAV_FAIL, with
// ZAV_SOCKET_PE_INPROGRESS as the error. The caller has to tell this from a real failure and can
// then poll for writing.
zavResult zavSocketConnect_platform(int32_t fd, const zavSocketAddr_platform* address, int32_t* error) {
    Address a;
    socklen_t length = build(address, &a);
    ssize_t r = run(ZAV_FAULT_SOCKET_CONNECT, nullptr, [&](size_t) { return (ssize_t)connect(fd, &a.any, length); });
    if (r != 0) {
        fail(error);
        return ZAV_FAIL;
    }
    return ZAV_OK;
}

// The new descriptor is returned as accept gave it; close-on-exec and non-blocking mode are set by
// zavSocketSetup_platform.
int32_t zavSocketAccept_platform(int32_t fd, zavSocketAddr_platform* peer, int32_t* error) {
    Address a;
    socklen_t length = sizeof a;
    memset(&a, 0, sizeof a);
    ssize_t r = run(ZAV_FAULT_SOCKET_ACCEPT, nullptr, [&](size_t) { return (ssize_t)accept(fd, &a.any, &length); });
    if (r < 0) {
        fail(error);
        return -1;
    }
    if (peer) parse(&a, length, peer);
    return (int32_t)r;
}

// May send less than length, so the caller must continue from the returned count. MSG_NOSIGNAL
// turns a write to a closed connection into EPIPE instead of a signal. A negative length would
// become a huge size_t, so it must not be passed.
int32_t zavSocketSend_platform(int32_t fd, const void* data, int32_t length, int32_t* error) {
    size_t n = (size_t)length;
    ssize_t r = run(ZAV_FAULT_SOCKET_SEND, &n, [&](size_t count) { return send(fd, data, count, MSG_NOSIGNAL); });
    if (r < 0) fail(error);
    return (int32_t)r;
}

// On a stream socket 0 means that the peer has finished sending, while having no data yet is -1
// with ZAV_SOCKET_PE_AGAIN. A short fault asks for fewer bytes, and on a stream the rest stays
// queued for the next call.
int32_t zavSocketRecv_platform(int32_t fd, void* buffer, int32_t size, int32_t* error) {
    size_t n = (size_t)size;
    ssize_t r = run(ZAV_FAULT_SOCKET_RECV, &n, [&](size_t count) { return recv(fd, buffer, count, 0); });
    if (r < 0) fail(error);
    return (int32_t)r;
}

int32_t zavSocketSendTo_platform(int32_t fd, const void* data, int32_t length, const zavSocketAddr_platform* to,
                                 int32_t* error) {
    Address a;
    socklen_t alen = build(to, &a);
    size_t n = (size_t)length;
    // A datagram is never cut short: it would arrive as a different message.
    ssize_t r = run(ZAV_FAULT_SOCKET_SEND, nullptr, [&](size_t) { return sendto(fd, data, n, MSG_NOSIGNAL, &a.any, alen); });
    if (r < 0) fail(error);
    return (int32_t)r;
}

int32_t zavSocketRecvFrom_platform(int32_t fd, void* buffer, int32_t size, zavSocketAddr_platform* from,
                                   int32_t* error) {
    Address a;
    socklen_t alen = sizeof a;
    memset(&a, 0, sizeof a);
    size_t n = (size_t)size;
    // For a 300-byte datagram and a size of 100, recvfrom copies 100 bytes and returns 300; the
    // function then reports 100 and the other 200 bytes are gone. The null length keeps a short
    // fault from shrinking the buffer.
    ssize_t r = run(ZAV_FAULT_SOCKET_RECV, nullptr, [&](size_t) { return recvfrom(fd, buffer, n, MSG_TRUNC, &a.any, &alen); });
    if (r < 0) {
        fail(error);
        return -1;
    }
    // With MSG_TRUNC the result is the datagram's length: never report more than was copied.
    if ((size_t)r > n) r = (ssize_t)n;
    if (from) parse(&a, alen, from);
    return (int32_t)r;
}

int32_t zavSocketPoll_platform(zavSocketWatch_platform* entries, int32_t count, int32_t* error) {
    pollfd fds[ZAV_SOCKET_MAX];
    // Entries beyond the array are not polled, and their readable and writable fields stay as the
    // caller left them.
    if (count > ZAV_SOCKET_MAX) count = ZAV_SOCKET_MAX;
    for (int32_t i = 0; i < count; i++) {
        fds[i].fd = entries[i].fd;
        fds[i].events = (short)((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
        fds[i].revents = 0;
    }
    // The zero timeout makes this a look at the current state that does not wait.
    ssize_t r = run(ZAV_FAULT_SOCKET_POLL, nullptr, [&](size_t) { return (ssize_t)poll(fds, (nfds_t)count, 0); });
    if (r < 0) {
        fail(error);
        return -1;
    }
    for (int32_t i = 0; i < count; i++) {
        // A closed or failed connection reads (end of stream or the error) rather than hiding.
        short bad = (short)(POLLERR | POLLHUP);
        // With wantRead set, a lone POLLHUP gives readable 1, so the next receive finds out what
        // happened. With wantRead clear the result is 0 whatever the events say.
        entries[i].readable = entries[i].wantRead && (fds[i].revents & (POLLIN | bad)) ? 1 : 0;
        entries[i].writable = entries[i].wantWrite && (fds[i].revents & (POLLOUT | bad)) ? 1 : 0;
    }
    // Counts entries with any event. An error on an entry that wanted neither direction is counted
    // too, so this can exceed the number of entries flagged above.
    return (int32_t)r;
}

zavResult zavSocketGetName_platform(int32_t fd, int32_t peer, zavSocketAddr_platform* out, int32_t* error) {
    Address a;
    socklen_t length = sizeof a;
    memset(&a, 0, sizeof a);
    int r = peer ? getpeername(fd, &a.any, &length) : getsockname(fd, &a.any, &length);
    if (r != 0) {
        fail(error);
        return ZAV_FAIL;
    }
    parse(&a, length, out);
    return ZAV_OK;
}

// Maps the module's option numbers to a level and name for both the getter and the setter. For 4
// and 5, which join and leave a multicast group, the value must be laid out as the system's
// ip_mreq.
static bool optionOf(int32_t option, int* level, int* name) {
    switch (option) {
        case 1: *level = IPPROTO_TCP; *name = TCP_NODELAY; return true;
        case 2: *level = SOL_SOCKET; *name = SO_KEEPALIVE; return true;
        case 3: *level = SOL_SOCKET; *name = SO_BROADCAST; return true;
        case 4: *level = IPPROTO_IP; *name = IP_ADD_MEMBERSHIP; return true;
        case 5: *level = IPPROTO_IP; *name = IP_DROP_MEMBERSHIP; return true;
        default: return false;
    }
}

// On entry *length is the room in value, on success the bytes written. A failure leaves *length
// unchanged.
zavResult zavSocketGetOpt_platform(int32_t fd, int32_t option, void* value, int32_t* length) {
    int level, name;
    if (!optionOf(option, &level, &name)) return ZAV_FAIL;
    socklen_t n = (socklen_t)*length;
    if (getsockopt(fd, level, name, value, &n) != 0) return ZAV_FAIL;
    *length = (int32_t)n;
    return ZAV_OK;
}

zavResult zavSocketSetOpt_platform(int32_t fd, int32_t option, const void* value, int32_t length) {
    int level, name;
    if (!optionOf(option, &level, &name)) return ZAV_FAIL;
    return setsockopt(fd, level, name, value, (socklen_t)length) == 0 ? ZAV_OK : ZAV_FAIL;
}

void zavSocketRemoveFile_platform(const char* path) {
    // Only an old socket gives way: a bind never deletes the application's files.
    if (isSocketFile(path)) unlink(path);
}

// inet_aton also takes short forms, so "127.1" gives 127.0.0.1. The result is in network byte
// order, and out is not touched on failure.
zavBool zavSocketInetAton_platform(const char* text, uint32_t* out) {
    in_addr a;
    if (!inet_aton(text, &a)) return 0;
    *out = a.s_addr;
    return 1;
}

// getaddrinfo can block while a name server answers, so this should not run on a thread that must
// not wait.
zavResult zavSocketResolve_platform(const char* host, uint32_t* address) {
    addrinfo hints;
    memset(&hints, 0, sizeof hints);
    // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid. The first address
    // in the list is the one used.
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (zavFaultHit(ZAV_FAULT_HOST_LOOKUP)) return ZAV_FAIL;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return ZAV_FAIL;
    *address = ((sockaddr_in*)list->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(list);
    return ZAV_OK;
}

// The thread is detached: nobody can join it and its resources are released when it ends. The
// caller must keep argument valid for as long as body uses it.
zavResult zavSocketStartThread_platform(void (*body)(void*), void* argument) {
    ThreadStart* start = (ThreadStart*)malloc(sizeof(ThreadStart));
    if (!start) return ZAV_FAIL;
    start->body = body;
    start->argument = argument;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    int r = pthread_create(&thread, &attr, threadEntry, start);
    pthread_attr_destroy(&attr);
    if (r != 0) {
        // threadEntry frees the block only if the thread started; otherwise it still belongs to
        // this function.
        free(start);
        return ZAV_FAIL;
    }
    return ZAV_OK;
}

zavBool zavSocketNetworkUp_platform(void) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return 0;
    zavBool up = 0;
    // One IPv4 interface that is up and not loopback is enough. The null test is needed because an
    // interface without an address is listed with a null ifa_addr. This says nothing about whether
    // a remote host can be reached.
    for (ifaddrs* i = list; i; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_UP) &&
            !(i->ifa_flags & IFF_LOOPBACK))
            up = 1;
    freeifaddrs(list);
    return up;
}

zavResult zavSocketNames_platform(int32_t domain, char* out, size_t size) {
    if (!out || size == 0) return ZAV_FAIL;
    char text[256];
    int r = domain ? getdomainname(text, sizeof text) : gethostname(text, sizeof text);
    if (r != 0) return ZAV_FAIL;
    // A name that was cut to fit may come back without a terminator. The copy below also cuts
    // silently when size is small, and the result is still ZAV_OK.
    text[sizeof text - 1] = 0;
    strlcpy(out, text, size);
    return ZAV_OK;
}

// Applies to the whole process, so a plain write to a closed socket or pipe then fails with EPIPE
// instead of ending the program.
void zavSocketIgnorePipeSignal_platform(void) { signal(SIGPIPE, SIG_IGN); }

int32_t zavSocketClientPort_platform(void) {
    const char* text = getenv("AP_CLIENT_PORT");
    if (!text || !*text) return -1;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    // The whole text must be a number: "8080" passes, while "8080x" and "65536" give -1, the same
    // as an unset or empty variable. A value too large for long is clamped by strtol and fails the
    // range test.
    if (*end || v < 0 || v > 65535) return -1;
    return (int32_t)v;
}

ZAV_EXTERN_C_END
