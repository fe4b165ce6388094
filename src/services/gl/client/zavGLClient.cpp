// The GL client libraries: libEGL.so.1, libGLESv2.so.2 and libGLESv1_CM.so.1
// are one library under three names (so the runtime loads it once). Every
// EGL and GL call is encoded into the shared command stream; zav-gl-renderer
// runs them on the machine's own GL. The connection starts at the first
// eglInitialize. A renderer that ends or refuses the stream loses every
// context: EGL calls then fail with EGL_CONTEXT_LOST, GL calls do nothing and
// glGetError reports GL_OUT_OF_MEMORY once.
#include "zavGLClient.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "services/gl/zavGLClientHost.h"


// Calls from several threads are serialised by one mutex and written into a mapped command area,
// each as an op word, a length word and its arguments, with large blobs placed in a separate bulk
// area. Nothing runs until flush sends the two byte counts over a socket and waits for the answer,
// so commands can pile up until the area is full or a result is needed. Current contexts and
// surfaces are thread-local; a switch command enters the stream when they differ from what the
// renderer last had. A swap may be answered before its pixels are ready, and a poster thread then
// takes the frame from a second socket to the host. Once lost, the connection is not started again
// in this process.
extern char** environ;

// Client-side record of a surface. The renderer keeps the drawing buffers; this side needs the
// size to decide how many frames fit the frame area and the native window to say where a frame
// goes.
struct ZglSurface {
    // Chosen on this side and sent to the renderer at creation; it is also the EGLSurface handle
    // the application sees.
    uint32_t id;
    bool window;
    // Passed back to the host's windowSize and postFrame; null for a pbuffer.
    void* nativeWindow;
    int32_t width, height;
    EGLConfig config;
    // Set when the surface is destroyed while current: findSurface no longer returns it, but the
    // memory stays until releaseDeleted.
    bool deleted;
};

// The single connection and its stream state, one for the whole process. Apart from what the
// poster thread reads, its members are used with lock held.
struct ZglEncoder {
    pthread_mutex_t lock;
    // started stays true even after a failed start, so a renderer that could not be started is not
    // tried again; lost is final as well. initialised follows eglInitialize and eglTerminate and
    // can go back and forth on the same connection.
    bool started, lost, initialised;
    int socket;
    int frameSocket;  // the renderer's frames, read by the poster thread
    pid_t pid;
    uint8_t* shared;
    // Bytes written to each area since the last flush, which sets both back to 0. They serve as
    // the write positions and are what the kick reports to the renderer.
    uint32_t commandUsed, bulkUsed;
    uint32_t commandStart;  // where the command being written starts
    uint32_t lastContext;   // the context the renderer runs commands in (0 none)
    // Surface ids that go with lastContext. All three are compared before a command is written, so
    // a change of surfaces alone also causes a switch.
    uint32_t lastDraw, lastRead;
    bool refused;  // the current command could not be written
    ZavGLClientHost host;
    bool attached;
    ZavGLClientStats stats;
    // Shared by contexts and surfaces and never wound back. It starts at 1, so a context created
    // first gets 0x2001 and a surface created next gets 0x4002.
    uint32_t nextId;
    // Fixed tables with null for a free slot; creating a 65th context or surface fails with
    // EGL_BAD_ALLOC.
    ZglContext* contexts[64];
    ZglSurface* surfaces[64];
    ZglReply lastReply;
    char vendor[256];
};

namespace {

ZglEncoder g_enc = {PTHREAD_MUTEX_INITIALIZER, false, false, false, -1, -1, 0, nullptr, 0, 0, 0, 0, 0, 0, false, {},
                    false, {}, 1, {}, {}, {}, {}};

// What EGL defines per thread. The address of a thread's t_state also identifies that thread in a
// context's boundThread.
struct ThreadState {
    ZglContext* context;
    ZglSurface* draw;
    ZglSurface* read;
    // The result of this thread's latest EGL call, handed out and reset by eglGetError.
    EGLint error;
    EGLenum api;
};
// Frames are read back by the renderer while the application goes on; one
// thread of these libraries waits for each on the frame socket and posts it.
// The frame area holds two frames of up to half its size (one larger one):
// a swap is sent only when the slot its frame will take has been posted, so
// frames reach the window in swap order and are never written while posted.
struct FramesInFlight {
    // Guards count, failed, windows and head. Where both locks are needed, g_enc.lock is taken
    // first; the poster takes this one alone.
    pthread_mutex_t lock;
    pthread_cond_t changed;
    // Whether the poster thread runs. It is set back to false when the thread cannot be created,
    // so the next pending frame tries again.
    bool started;
    int count;    // announced by a swap's first answer, not yet posted
    bool failed;  // the renderer ended before sending one
    // Ring of target windows in swap order. head is the oldest frame not yet posted and a new one
    // goes to (head + count) & 1.
    void* windows[2];
    int head;
};
FramesInFlight g_frames = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, false, 0, false, {}, 0};

__thread ThreadState t_state = {nullptr, nullptr, nullptr, EGL_SUCCESS, EGL_OPENGL_ES_API};

// An opaque non-null handle for the only display; it is compared and never dereferenced.
const EGLDisplay kDisplay = (EGLDisplay)(uintptr_t)1;

void message(const char* line) {
    if (g_enc.attached && g_enc.host.message) g_enc.host.message(line);
    else fprintf(stderr, "%s\n", line);
}

// Ends the connection for good. Callers hold g_enc.lock. It works from any stage of start() too,
// since pid and the sockets keep their empty values until they are set.
void loseConnection(const char* why) {
    if (g_enc.lost) return;
    // Set before the cleanup, so that a second failure met later returns at the top and the
    // message is given once.
    g_enc.lost = true;
    char line[256];
    snprintf(line, sizeof line, "zav: GL renderer %s; every GL context is lost", why);
    message(line);
    for (ZglContext* c : g_enc.contexts)
        if (c) c->lost = true;
    // The kill comes before the wait for frames below: it closes the renderer's end of the frame
    // socket, which wakes a poster blocked in read. The waitpid keeps the ended child from staying
    // behind as a zombie.
    if (g_enc.pid > 0) {
        kill(g_enc.pid, SIGKILL);
        waitpid(g_enc.pid, nullptr, 0);
        g_enc.pid = 0;
    }
    if (g_enc.socket >= 0) close(g_enc.socket);
    g_enc.socket = -1;
    // The poster sees the renderer's end on the frame socket; it is closed
    // once nothing waits on it.
    pthread_mutex_lock(&g_frames.lock);
    while (g_frames.count > 0) pthread_cond_wait(&g_frames.changed, &g_frames.lock);
    // The poster sets failed when its read ends early. The loss is already being handled here, so
    // the flag is cleared rather than left for a later waitFrames.
    g_frames.failed = false;
    pthread_mutex_unlock(&g_frames.lock);
    if (g_enc.frameSocket >= 0) close(g_enc.frameSocket);
    g_enc.frameSocket = -1;
}

// Reads exactly size bytes, since a stream socket may deliver an answer in pieces. The time-out
// applies to each wait for more data, not to the whole read. False on time-out, error or end of
// stream.
bool readFull(int fd, void* buffer, size_t size, int timeoutMs) {
    uint8_t* p = (uint8_t*)buffer;
    while (size) {
        struct pollfd pfd = {fd, POLLIN, 0};
        int r = poll(&pfd, 1, timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

// Sends all of the buffer, going on after partial sends and interrupts. MSG_NOSIGNAL turns a
// vanished renderer into an error return; a plain write would raise SIGPIPE in the application.
bool writeFull(int fd, const void* buffer, size_t size) {
    const uint8_t* p = (const uint8_t*)buffer;
    while (size) {
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

// Hands one frame in the shared area to the host. It runs on the poster thread, or on the swapping
// thread when a frame is not deferred, and in both cases the pixels are passed in place without a
// copy.
void postFrame(void* window, const ZglAck& ack) {
    uint64_t bytes = (uint64_t)ack.framePitch * ack.frameHeight;
    // The offsets and sizes come from the other process. The product is formed in 64 bits, and the
    // offset is compared first so that the subtraction cannot wrap below zero. A frame that does
    // not fit is dropped without an error.
    if (!ack.frameWidth || ack.framePitch < ack.frameWidth * 4ull || ack.frameOffset > ZGL_FRAME_BYTES ||
        bytes > ZGL_FRAME_BYTES - ack.frameOffset)
        return;
    if (g_enc.attached && g_enc.host.postFrame)
        g_enc.host.postFrame(window, g_enc.shared + ZGL_OFFSET_FRAME + ack.frameOffset, (int32_t)ack.frameWidth,
                             (int32_t)ack.frameHeight, (int32_t)ack.framePitch);
}

// Takes pending frames in order, one answer from the frame socket for each. It must not take
// g_enc.lock: waitFrames and loseConnection wait for this thread with that lock held. The host's
// postFrame is bound by the same rule, so it must not call EGL functions that lock.
void* framePoster(void*) {
    pthread_mutex_lock(&g_frames.lock);
    for (;;) {
        while (g_frames.count == 0) pthread_cond_wait(&g_frames.changed, &g_frames.lock);
        void* window = g_frames.windows[g_frames.head];
        int fd = g_enc.frameSocket;
        // The read may block for long, so it runs unlocked; a swap can queue a second frame
        // meanwhile. count still includes this frame, which keeps its slot from being reused.
        pthread_mutex_unlock(&g_frames.lock);
        // Only this thread reads the frame socket.
        ZglAck ack;
        bool ok = readFull(fd, &ack, sizeof ack, 60000) && ack.status == ZGL_ACK_OK;
        if (ok) postFrame(window, ack);
        pthread_mutex_lock(&g_frames.lock);
        // The slot is given up only now, after postFrame has returned; counting down earlier would
        // let the renderer write into pixels the host is still reading.
        if (ok) {
            g_frames.head ^= 1;
            g_frames.count--;
        } else {
            // No further frame can be expected, so the whole queue is emptied and waiters are
            // released. The next waitFrames turns the flag into a lost connection.
            g_frames.failed = true;
            g_frames.count = 0;
        }
        pthread_cond_broadcast(&g_frames.changed);
    }
    return nullptr;
}

// Waits until at most `most` frames are in flight. False when the renderer
// ended before sending one (the connection is then lost).
bool waitFrames(int most) {
    // Callers hold g_enc.lock, so no new swap can be queued during the wait. With most = 1 one
    // frame may stay in flight and the other slot is free; with 0 the whole frame area is free.
    pthread_mutex_lock(&g_frames.lock);
    while (g_frames.count > most) pthread_cond_wait(&g_frames.changed, &g_frames.lock);
    bool failed = g_frames.failed;
    g_frames.failed = false;
    pthread_mutex_unlock(&g_frames.lock);
    // Called after g_frames.lock is released, because loseConnection takes that lock itself.
    if (failed) loseConnection("ended unexpectedly");
    return !failed;
}

// The frame of the swap just answered comes on the frame socket: the poster
// thread posts it; without one (it could not start) it is waited for here.
void frameFollows(void* window) {
    if (!g_frames.started) {
        g_frames.started = true;
        pthread_t thread;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        // Detached because the poster loops for the life of the process and nobody joins it.
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        if (pthread_create(&thread, &attr, framePoster, nullptr) != 0) g_frames.started = false;
        pthread_attr_destroy(&attr);
    }
    if (!g_frames.started) {
        ZglAck ack;
        if (!readFull(g_enc.frameSocket, &ack, sizeof ack, 60000) || ack.status != ZGL_ACK_OK)
            loseConnection("ended unexpectedly");
        else postFrame(window, ack);
        return;
    }
    pthread_mutex_lock(&g_frames.lock);
    // With head 1 and one frame waiting, the new one goes to (1 + 1) & 1 = 0. waitFrames has kept
    // count at 1 or less before the swap, so no waiting entry is overwritten.
    g_frames.windows[(g_frames.head + g_frames.count) & 1] = window;
    g_frames.count++;
    pthread_cond_broadcast(&g_frames.changed);
    pthread_mutex_unlock(&g_frames.lock);
}

// Sends what was written and waits for the renderer to run it.
bool flush(ZglAck* ack) {
    // Stands in when the caller does not need the answer; it must still be read, or the next flush
    // would take it for its own.
    ZglAck local;
    if (!ack) ack = &local;
    if (g_enc.lost || g_enc.socket < 0) return false;
    // The commands themselves are already in shared memory; just the number of bytes used in each
    // area crosses the socket.
    ZglKick kick = {g_enc.commandUsed, g_enc.bulkUsed};
    g_enc.stats.roundTrips++;
    g_enc.stats.commandBytes += g_enc.commandUsed;
    g_enc.stats.bulkBytes += g_enc.bulkUsed;
    if (!writeFull(g_enc.socket, &kick, sizeof kick) || !readFull(g_enc.socket, ack, sizeof *ack, 60000)) {
        loseConnection("ended unexpectedly");
        return false;
    }
    g_enc.stats.commands += ack->commands;
    // The renderer has answered and no longer needs these areas, so writing starts again at offset
    // 0.
    g_enc.commandUsed = 0;
    g_enc.bulkUsed = 0;
    if (ack->status != ZGL_ACK_OK) {
        loseConnection("refused the command stream");
        return false;
    }
    // Replies are read straight from the shared area by length, so a larger size would lead
    // zglReplyCopy past its end.
    if (ack->replyBytes > ZGL_REPLY_BYTES) {
        loseConnection("sent a reply larger than its area");
        return false;
    }
    return true;
}

// Address of a command word at a byte offset within the command area. Offsets stay multiples of 4
// because arguments are words and blobs are padded by pad4.
uint32_t* cmdWords(uint32_t offset) { return (uint32_t*)(g_enc.shared + ZGL_OFFSET_COMMAND + offset); }

// Starts the renderer once: shared memory, a command socket, a frame socket, then fork and exec.
// Later calls report whether that connection still lives. Each failure goes through
// loseConnection, so it is final.
bool start() {
    if (g_enc.started) return !g_enc.lost;
    g_enc.started = true;
    const char* path = getenv("ZAV_GL_RENDERER");
    // The environment variable wins over the path the host gave; an empty value counts as unset.
    if (!path || !*path) path = g_enc.attached ? g_enc.host.rendererPath : nullptr;
    if (!path) {
        loseConnection("has no program to start");
        return false;
    }
    int memfd = (int)syscall(SYS_memfd_create, "zav-gl", 1u /* MFD_CLOEXEC */);
    if (memfd < 0 || ftruncate(memfd, ZGL_SHARED_BYTES) != 0) {
        if (memfd >= 0) close(memfd);
        loseConnection("could not get shared memory");
        return false;
    }
    void* p = mmap(nullptr, ZGL_SHARED_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
    int sv[2], fv[2];
    if (p == MAP_FAILED || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        close(memfd);
        loseConnection("could not get shared memory");
        return false;
    }
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fv) != 0) {
        close(memfd);
        close(sv[0]);
        close(sv[1]);
        loseConnection("could not get shared memory");
        return false;
    }
    g_enc.shared = (uint8_t*)p;
    ZglSharedHeader* h = (ZglSharedHeader*)p;
    h->magic = ZGL_MAGIC;
    h->totalBytes = ZGL_SHARED_BYTES;
    // The arguments and the environment are prepared before the fork: in a process with several
    // threads the child may use only async-signal-safe calls until it execs.
    char fdArg[16], shmArg[16], frameArg[16];
    snprintf(fdArg, sizeof fdArg, "%d", sv[1]);
    snprintf(frameArg, sizeof frameArg, "%d", fv[1]);
    snprintf(shmArg, sizeof shmArg, "%d", memfd);
    // The renderer is a native program: it gets the environment without the
    // library settings meant for this process.
    static char* env[256];
    int n = 0;
    // The bound of 255 leaves room for the closing null; settings beyond that are not passed on.
    for (char** e = environ; e && *e && n < 255; e++)
        if (strncmp(*e, "LD_", 3) != 0 && strncmp(*e, "QEMU_", 5) != 0) env[n++] = *e;
    env[n] = nullptr;
    char* argv[] = {(char*)path, fdArg, shmArg, frameArg, nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        // All three descriptors were opened close-on-exec so that other programs started by this
        // process do not inherit them. The flag is cleared in the child alone, for the numbers
        // given in argv.
        fcntl(sv[1], F_SETFD, 0);
        fcntl(fv[1], F_SETFD, 0);
        fcntl(memfd, F_SETFD, 0);
        execve(path, argv, env);
        // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // The parent must drop its copies of the child's ends: while one stays open, the renderer's
    // death would not show as end of stream on the sockets. The mapping remains valid without the
    // memfd.
    close(sv[1]);
    close(fv[1]);
    close(memfd);
    g_enc.frameSocket = fv[0];
    if (pid < 0) {
        // sv[0] is not in g_enc yet, so it is closed by hand; the frame socket is, and
        // loseConnection closes it.
        close(sv[0]);
        loseConnection("could not be started");
        return false;
    }
    g_enc.pid = pid;
    g_enc.socket = sv[0];
    ZglAck ack;
    // The renderer reports once, unasked, when it is ready. A failed exec ends the child and is
    // seen here as end of stream, well before the 20 seconds pass.
    if (!readFull(g_enc.socket, &ack, sizeof ack, 20000) || ack.status != ZGL_ACK_OK) {
        loseConnection("did not start");
        return false;
    }
    return true;
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
uint32_t pad4(uint64_t n) { return (uint32_t)((n + 3) & ~3ull); }

// Finds a context by its handle. One destroyed while current is skipped, so its handle is already
// invalid to the application although the object still exists.
ZglContext* findContext(EGLContext handle) {
    for (ZglContext* c : g_enc.contexts)
        if (c && !c->deleted && (EGLContext)(uintptr_t)c->id == handle) return c;
    return nullptr;
}
ZglSurface* findSurface(EGLSurface handle) {
    for (ZglSurface* s : g_enc.surfaces)
        if (s && !s->deleted && (EGLSurface)(uintptr_t)s->id == handle) return s;
    return nullptr;
}

// Returns EGL_FALSE so that callers can set the error and leave in one statement; functions that
// return handles add the null handle with a comma.
EGLBoolean eglFail(EGLint error) {
    t_state.error = error;
    return EGL_FALSE;
}

// Writes the context switch the renderer needs before this thread's commands.
bool useThreadContext() {
    ZglContext* c = t_state.context;
    uint32_t id = c ? c->id : 0, d = t_state.draw ? t_state.draw->id : 0, r = t_state.read ? t_state.read->id : 0;
    if (id == g_enc.lastContext && d == g_enc.lastDraw && r == g_enc.lastRead) return true;
    const int64_t none[] = {-1};
    // Recorded before zglBegin, which may have to flush and then calls back here. The inner call
    // writes the switch into the empty buffer, and the outer one goes on to write it again with
    // the same ids.
    g_enc.lastContext = id;
    g_enc.lastDraw = d;
    g_enc.lastRead = r;
    if (!zglBegin(&g_enc, ZGL_OP_zglUseContext, 3, none)) return false;
    zglPut(&g_enc, id);
    zglPut(&g_enc, d);
    zglPut(&g_enc, r);
    zglEnd(&g_enc);
    return true;
}

}  // namespace

// ---- the encoder -----------------------------------------------------------

ZglEncoder* zglLock(void) {
    // The lock is held on return even when the result is null, so zglUnlock must follow in every
    // case. Null means that the thread has no current context, the connection or context is lost,
    // or the switch could not be written.
    pthread_mutex_lock(&g_enc.lock);
    ZglContext* c = t_state.context;
    if (!c || g_enc.lost || !g_enc.started) return nullptr;
    if (c->lost) return nullptr;
    if (!useThreadContext()) return nullptr;
    return &g_enc;
}

void zglUnlock(ZglEncoder* w) {
    (void)w;
    pthread_mutex_unlock(&g_enc.lock);
}

ZglContext* zglCurrent(ZglEncoder* w) { return w ? t_state.context : nullptr; }

// Alignments for packing and unpacking client pixels. Without a context the GL initial values of 4
// and 4 are returned, so the result is never null.
const ZglPixelStore* zglPixelStore(ZglEncoder* w) {
    static const ZglPixelStore kDefault = {4, 4};
    return w && t_state.context ? &t_state.context->store : &kDefault;
}

// Keeps the first error, as GL does: later ones are ignored while one is still pending.
void zglSetClientError(ZglEncoder* w, uint32_t error) {
    ZglContext* c = zglCurrent(w);
    if (c && !c->pendingError) c->pendingError = error;
}

// Reserves room for a whole command and writes its header. blobs lists the blob sizes, ended by a
// negative number, and must match the zglPutBlob calls that follow, since those do not check for
// space. Two arguments and an inline blob of 5 bytes take 8 + 8 + 4 + 8 = 28 bytes.
bool zglBegin(ZglEncoder* w, uint32_t op, uint32_t args, const int64_t* blobs) {
    uint64_t cmd = 8 + 4ull * args, bulk = 0;
    for (const int64_t* b = blobs; *b >= 0; b++) {
        // A bulk blob costs two words in the command, its length and its offset, with the bytes in
        // the bulk area. A smaller one costs a length word and its padded bytes in place.
        if (*b >= ZGL_BULK_THRESHOLD) {
            cmd += 8;
            bulk += pad4((uint64_t)*b);
        } else {
            cmd += 4 + pad4((uint64_t)*b);
        }
    }
    w->refused = false;
    // This command would not fit even into empty areas, so flushing cannot help. It is dropped
    // with a GL error and the connection goes on.
    if (cmd > ZGL_COMMAND_BYTES || bulk > ZGL_BULK_BYTES) {
        zglSetClientError(w, GL_OUT_OF_MEMORY);
        w->refused = true;
        return false;
    }
    // Commands are not split between flushes: if either area is too full, what is already there
    // runs first.
    if (w->commandUsed + cmd > ZGL_COMMAND_BYTES || w->bulkUsed + bulk > ZGL_BULK_BYTES) {
        // The command in progress is not written yet, so the context switch
        // written before it must be written again after the flush.
        uint32_t ctx = w->lastContext;
        if (!flush(nullptr)) {
            w->refused = true;
            return false;
        }
        if (w->commandUsed == 0 && ctx) {
            // Clearing the record makes useThreadContext see a difference and write the switch
            // again ahead of this command.
            w->lastContext = 0;
            w->lastDraw = w->lastRead = 0;
            if (!useThreadContext()) return false;
        }
    }
    w->commandStart = w->commandUsed;
    uint32_t* h = cmdWords(w->commandUsed);
    h[0] = op;
    // The length is not known yet; zglEnd fills it in through commandStart.
    h[1] = 0;
    w->commandUsed += 8;
    return true;
}

void zglPut(ZglEncoder* w, uint32_t v) {
    *cmdWords(w->commandUsed) = v;
    w->commandUsed += 4;
}

// Sends the float's bit pattern, not a value converted to an integer.
void zglPutF(ZglEncoder* w, float v) {
    uint32_t bits;
    memcpy(&bits, &v, 4);
    zglPut(w, bits);
}

// Writes a blob in the form zglBegin reserved for it. A null pointer becomes a marker word, which
// keeps it distinct from a blob of length 0.
void zglPutBlob(ZglEncoder* w, const void* data, int64_t size, bool nullAllowed) {
    (void)nullAllowed;
    if (!data) {
        zglPut(w, ZGL_BLOB_NULL);
        return;
    }
    uint32_t n = (uint32_t)size;
    if (size >= ZGL_BULK_THRESHOLD) {
        zglPut(w, ZGL_BLOB_BULK | n);
        // The offset counts from the start of the bulk area and is written before bulkUsed moves
        // past the data.
        zglPut(w, w->bulkUsed);
        memcpy(w->shared + ZGL_OFFSET_BULK + w->bulkUsed, data, n);
        w->bulkUsed += pad4(n);
        return;
    }
    zglPut(w, n);
    uint8_t* dst = w->shared + ZGL_OFFSET_COMMAND + w->commandUsed;
    memcpy(dst, data, n);
    // Clears the padding, so that no bytes of an earlier command remain in the stream.
    memset(dst + n, 0, pad4(n) - n);
    w->commandUsed += pad4(n);
}

// Completes the header with the size in bytes, header included; a command with one argument gets
// 12.
void zglEnd(ZglEncoder* w) { cmdWords(w->commandStart)[1] = w->commandUsed - w->commandStart; }

// Runs everything written so far. The command must already be closed with zglEnd, unlike with
// eglRoundTrip, which does that itself. reply->data points into the shared area, so results have
// to be copied out before the next flush.
bool zglRoundTrip(ZglEncoder* w, ZglReply* reply) {
    ZglAck ack;
    if (!flush(&ack)) return false;
    reply->value = ack.value;
    reply->data = w->shared + ZGL_OFFSET_REPLY;
    reply->size = ack.replyBytes;
    reply->pos = 0;
    return true;
}

// Reply data is a list of (length word, bytes padded to a word), one per
// output in argument order.
void zglReplyCopy(ZglReply* reply, void* out, int64_t size) {
    if (reply->pos + 4 > reply->size) return;
    uint32_t n;
    memcpy(&n, reply->data + reply->pos, 4);
    reply->pos += 4;
    if (n > reply->size - reply->pos) {
        // With a wrong length the following entries cannot be found, so the reply is treated as
        // used up and later calls copy nothing.
        reply->pos = reply->size;
        return;
    }
    // A null out skips the entry but still moves past it, which keeps the next outputs in step.
    if (out && size > 0) memcpy(out, reply->data + reply->pos, (size_t)((int64_t)n < size ? n : size));
    reply->pos += pad4(n);
}

size_t zglStrlen(const char* s) { return strlen(s); }

// ---- what the runtime calls ---------------------------------------------------

extern "C" ZGL_EXPORT int zavGLClientAttach(const ZavGLClientHost* host) {
    // A host structure larger than the one known here is accepted and its extra tail ignored; a
    // smaller one is refused because fields would be missing.
    if (!host || host->size < sizeof(ZavGLClientHost)) return 1;
    g_enc.host = *host;
    g_enc.attached = true;
    const char* path = getenv("ZAV_GL_RENDERER");
    if (!path || !*path) path = host->rendererPath;
    // Returns 0 when a renderer can be executed. The host stays attached when this test fails, so
    // messages still go to it.
    return path && access(path, X_OK) == 0 ? 0 : 1;
}

extern "C" ZGL_EXPORT void zavGLClientStats(ZavGLClientStats* out) {
    // The counters start again from zero at each call, so the caller gets the work done since the
    // previous one. A null out just resets them.
    pthread_mutex_lock(&g_enc.lock);
    if (out) *out = g_enc.stats;
    memset(&g_enc.stats, 0, sizeof g_enc.stats);
    pthread_mutex_unlock(&g_enc.lock);
}

// ---- EGL -------------------------------------------------------------------------

namespace {

// An EGL command and its answer; false with the error set when it failed.
struct EglCall {
    ZglAck ack;
    ZglReply reply;
};

// For EGL commands, which name their objects by id in the arguments and so need no current
// context, unlike those that come through zglLock.
bool eglBegin(uint32_t op, uint32_t args, const int64_t* blobs) {
    if (g_enc.lost) return false;
    return zglBegin(&g_enc, op, args, blobs);
}

// Closes the command, runs the stream and sets the reply to its first output. False here means
// that the connection is lost; a call the renderer turned down gives true with ack.value 0.
bool eglRoundTrip(EglCall* call) {
    zglEnd(&g_enc);
    if (!flush(&call->ack)) return false;
    call->reply.value = call->ack.value;
    call->reply.data = g_enc.shared + ZGL_OFFSET_REPLY;
    call->reply.size = call->ack.replyBytes;
    call->reply.pos = 0;
    return true;
}

// Bytes of an attribute list with its closing EGL_NONE: one pair and the end mark are 3 values, 12
// bytes. The scan goes in pairs, so a value that equals EGL_NONE does not end it, and it stops at
// 256 values. A null list gives 0.
int64_t attribBytes(const EGLint* list) {
    if (!list) return 0;
    int64_t n = 0;
    while (list[n] != EGL_NONE && n < 256) n += 2;
    return (n + 1) * 4;
}

// Holds g_enc.lock for the scope of an EGL call. The mutex is not recursive, so a function with a
// Guard must not call another exported function that takes one.
struct Guard {
    Guard() { pthread_mutex_lock(&g_enc.lock); }
    ~Guard() { pthread_mutex_unlock(&g_enc.lock); }
};

// Common first test of the display calls, made with the lock held. A lost connection is reported
// ahead of a missing eglInitialize, and the thread's error is set on failure.
bool checkDisplay(EGLDisplay dpy) {
    if (dpy != kDisplay) return eglFail(EGL_BAD_DISPLAY);
    if (g_enc.lost) return eglFail(EGL_CONTEXT_LOST);
    if (!g_enc.initialised) return eglFail(EGL_NOT_INITIALIZED);
    return true;
}

// Takes over the renderer's verdict, both its error code and its success value.
EGLBoolean finishEgl(EglCall& call) {
    t_state.error = (EGLint)call.ack.eglError;
    return call.ack.value ? EGL_TRUE : EGL_FALSE;
}

}  // namespace

extern "C" {

ZGL_EXPORT EGLint eglGetError(void) {
    EGLint e = t_state.error;
    t_state.error = EGL_SUCCESS;
    return e;
}

ZGL_EXPORT EGLDisplay eglGetDisplay(EGLNativeDisplayType id) {
    if (id != EGL_DEFAULT_DISPLAY) return EGL_NO_DISPLAY;
    return kDisplay;
}

ZGL_EXPORT EGLBoolean eglInitialize(EGLDisplay dpy, EGLint* major, EGLint* minor) {
    Guard g;
    if (dpy != kDisplay) return eglFail(EGL_BAD_DISPLAY);
    // After a loss start() keeps returning false, so initialising again does not bring the
    // connection back.
    if (!start()) return eglFail(EGL_NOT_INITIALIZED);
    // Just the first call, or the first after eglTerminate, reaches the renderer; repeated calls
    // only report the version again.
    if (!g_enc.initialised) {
        const int64_t none[] = {-1};
        EglCall call;
        if (!eglBegin(ZGL_OP_eglInitialize, 0, none) || !eglRoundTrip(&call) || !call.ack.value)
            return eglFail(EGL_NOT_INITIALIZED);
        g_enc.initialised = true;
    }
    if (major) *major = 1;
    if (minor) *minor = 4;
    t_state.error = EGL_SUCCESS;
    return EGL_TRUE;
}

ZGL_EXPORT EGLBoolean eglTerminate(EGLDisplay dpy) {
    Guard g;
    if (dpy != kDisplay) return eglFail(EGL_BAD_DISPLAY);
    t_state.error = EGL_SUCCESS;
    if (!g_enc.initialised || g_enc.lost) return EGL_TRUE;
    // Contexts and surfaces stay until they are no longer current (EGL rule);
    // the renderer destroys its own at the end of the connection.
    const int64_t none[] = {-1};
    // The answer is not looked at: this side is taken down whatever the renderer says. The process
    // and sockets stay, and a later eglInitialize uses them again.
    EglCall call;
    if (eglBegin(ZGL_OP_eglTerminate, 0, none)) eglRoundTrip(&call);
    for (ZglSurface*& s : g_enc.surfaces)
        if (s && s != t_state.draw && s != t_state.read) {
            free(s);
            s = nullptr;
        }
    g_enc.initialised = false;
    return EGL_TRUE;
}

ZGL_EXPORT const char* eglQueryString(EGLDisplay dpy, EGLint name) {
    Guard g;
    if (dpy != kDisplay) return (const char*)(uintptr_t)eglFail(EGL_BAD_DISPLAY);
    switch (name) {
    case EGL_VENDOR: return "zav";
    case EGL_VERSION: return "1.4 zav";
    case EGL_EXTENSIONS: return "";
    case EGL_CLIENT_APIS: return "OpenGL_ES";
    default: eglFail(EGL_BAD_PARAMETER); return nullptr;
    }
}

// Sends the list to the renderer, which does the matching, and turns the returned ids into
// handles. With null configs, size is sent as 0 and only the count comes back.
ZGL_EXPORT EGLBoolean eglChooseConfig(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs, EGLint size,
                                      EGLint* count) {
    Guard g;
    if (!checkDisplay(dpy)) return EGL_FALSE;
    if (!count) return eglFail(EGL_BAD_PARAMETER);
    int64_t n = attribBytes(attribs);
    if (size < 0) size = 0;
    // Matches the ids array below, which bounds what can be copied from the reply.
    if (size > 4096) size = 4096;
    const int64_t blobs[] = {n, -1};
    EglCall call;
    if (!eglBegin(ZGL_OP_eglChooseConfig, 2, blobs)) return eglFail(EGL_BAD_ALLOC);
    zglPut(&g_enc, configs ? (uint32_t)size : 0);
    zglPut(&g_enc, configs ? 1 : 0);
    zglPutBlob(&g_enc, attribs, n, true);
    if (!eglRoundTrip(&call)) return eglFail(EGL_CONTEXT_LOST);
    uint32_t found = 0;
    zglReplyCopy(&call.reply, &found, 4);
    uint32_t ids[4096];
    if (found > 4096) found = 4096;
    if (configs) {
        // Never store more handles than the caller has room for, whatever count comes back.
        if (found > (uint32_t)size) found = (uint32_t)size;
        zglReplyCopy(&call.reply, ids, found * 4);
        for (uint32_t i = 0; i < found; i++) configs[i] = (EGLConfig)(uintptr_t)ids[i];
    }
    *count = (EGLint)found;
    return finishEgl(call);
}

// An empty attribute list puts no demands on a config. No Guard here, because eglChooseConfig
// takes the lock itself.
ZGL_EXPORT EGLBoolean eglGetConfigs(EGLDisplay dpy, EGLConfig* configs, EGLint size, EGLint* count) {
    static const EGLint all[] = {EGL_NONE};
    return eglChooseConfig(dpy, all, configs, size, count);
}

ZGL_EXPORT EGLBoolean eglGetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value) {
    Guard g;
    if (!checkDisplay(dpy)) return EGL_FALSE;
    const int64_t none[] = {-1};
    EglCall call;
    if (!eglBegin(ZGL_OP_eglGetConfigAttrib, 2, none)) return eglFail(EGL_BAD_ALLOC);
    zglPut(&g_enc, (uint32_t)(uintptr_t)config);
    zglPut(&g_enc, (uint32_t)attribute);
    if (!eglRoundTrip(&call)) return eglFail(EGL_CONTEXT_LOST);
    EGLint v = 0;
    zglReplyCopy(&call.reply, &v, 4);
    if (call.ack.value && value) *value = v;
    return finishEgl(call);
}

// Checks and allocates on this side, then has the renderer create the context under the id chosen
// here. The record enters the table after the renderer has agreed, so a failure leaves no trace
// there.
ZGL_EXPORT EGLContext eglCreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share, const EGLint* attribs) {
    Guard g;
    if (!checkDisplay(dpy)) return EGL_NO_CONTEXT;
    ZglContext* shareWith = nullptr;
    if (share != EGL_NO_CONTEXT && !(shareWith = findContext(share))) return eglFail(EGL_BAD_CONTEXT), EGL_NO_CONTEXT;
    // EGL's default client version when no attribute names one.
    int version = 1;
    for (int i = 0; attribs && attribs[i] != EGL_NONE && i < 256; i += 2) {
        if (attribs[i] == EGL_CONTEXT_CLIENT_VERSION) version = attribs[i + 1];
        else return eglFail(EGL_BAD_ATTRIBUTE), EGL_NO_CONTEXT;
    }
    if (version != 1 && version != 2) return eglFail(EGL_BAD_MATCH), EGL_NO_CONTEXT;
    int slot = -1;
    for (int i = 0; i < 64 && slot < 0; i++)
        if (!g_enc.contexts[i]) slot = i;
    if (slot < 0) return eglFail(EGL_BAD_ALLOC), EGL_NO_CONTEXT;
    ZglContext* c = (ZglContext*)calloc(1, sizeof(ZglContext));
    ZglShareGroup* group = shareWith ? shareWith->group : (ZglShareGroup*)calloc(1, sizeof(ZglShareGroup));
    if (!c || !group) {
        free(c);
        if (!shareWith) free(group);
        return eglFail(EGL_BAD_ALLOC), EGL_NO_CONTEXT;
    }
    c->id = 0x2000 + g_enc.nextId++;
    c->version = version;
    c->group = group;
    // Each context holds one reference to its group, and freeContext drops it. A sharing context
    // joins the existing group and so sees the same buffers.
    group->refs++;
    c->store.unpackAlignment = c->store.packAlignment = 4;
    // GL's initial vertex array state: four floats for each element.
    for (ZglArray& a : c->arrays) a.size = 4, a.type = GL_FLOAT;
    const int64_t none[] = {-1};
    EglCall call;
    if (!eglBegin(ZGL_OP_eglCreateContext, 4, none)) return eglFail(EGL_BAD_ALLOC), EGL_NO_CONTEXT;
    zglPut(&g_enc, c->id);
    zglPut(&g_enc, (uint32_t)(uintptr_t)config);
    zglPut(&g_enc, shareWith ? shareWith->id : 0);
    zglPut(&g_enc, (uint32_t)version);
    if (!eglRoundTrip(&call) || !call.ack.value) {
        if (!call.ack.value) t_state.error = (EGLint)call.ack.eglError;
        else t_state.error = EGL_CONTEXT_LOST;
        // When the round trip itself failed, ack holds no usable answer, so the loss overrides
        // whatever was taken from it.
        if (g_enc.lost) t_state.error = EGL_CONTEXT_LOST;
        if (--group->refs == 0) free(group);
        free(c);
        return EGL_NO_CONTEXT;
    }
    g_enc.contexts[slot] = c;
    t_state.error = EGL_SUCCESS;
    return (EGLContext)(uintptr_t)c->id;
}

// Empties the slot and drops the group reference; the last context of a group frees its buffer
// records and their data. Strings kept in the context belong to it and go with it.
static void freeContext(ZglContext* c) {
    for (ZglContext*& slot : g_enc.contexts)
        if (slot == c) slot = nullptr;
    if (--c->group->refs == 0) {
        for (int i = 0; i < c->group->bufferCount; i++) free(c->group->buffers[i].data);
        free(c->group->buffers);
        free(c->group);
    }
    for (const char* s : c->strings) free((void*)s);
    free(c);
}

ZGL_EXPORT EGLBoolean eglDestroyContext(EGLDisplay dpy, EGLContext ctx) {
    Guard g;
    if (!checkDisplay(dpy)) return EGL_FALSE;
    ZglContext* c = findContext(ctx);
    if (!c) return eglFail(EGL_BAD_CONTEXT);
    const int64_t none[] = {-1};
    EglCall call;
    if (eglBegin(ZGL_OP_eglDestroyContext, 1, none)) {
        zglPut(&g_enc, c->id);
        eglRoundTrip(&call);
    }
    if (c == t_state.context) {
        // Still current: EGL keeps it until it is released.
        c->deleted = true;  // no longer found by handle
        t_state.error = EGL_SUCCESS;
        return EGL_TRUE;
    }
    // A destroyed id must not stay recorded as the context that commands run in.
    if (g_enc.lastContext == c->id) g_enc.lastContext = 0;
    freeContext(c);
    t_state.error = EGL_SUCCESS;
    return EGL_TRUE;
}

// Shared by window and pbuffer surfaces; the caller holds the lock. A window's size comes from the
// host, so EGL_WIDTH and EGL_HEIGHT are accepted for pbuffers only. The other listed attributes
// are allowed but have no effect.
static EGLSurface createSurface(EGLDisplay dpy, EGLConfig config, bool window, void* nativeWindow, int32_t width,
                                int32_t height, const EGLint* attribs) {
    if (!checkDisplay(dpy)) return EGL_NO_SURFACE;
    for (int i = 0; attribs && attribs[i] != EGL_NONE && i < 256; i += 2) {
        if (!window && attribs[i] == EGL_WIDTH) width = attribs[i + 1];
        else if (!window && attribs[i] == EGL_HEIGHT) height = attribs[i + 1];
        else if (attribs[i] == EGL_RENDER_BUFFER || attribs[i] == EGL_TEXTURE_FORMAT ||
                 attribs[i] == EGL_TEXTURE_TARGET || attribs[i] == EGL_MIPMAP_TEXTURE ||
                 attribs[i] == EGL_LARGEST_PBUFFER)
            ;
        else return eglFail(EGL_BAD_ATTRIBUTE), EGL_NO_SURFACE;
    }
    if (width < 0 || height < 0) return eglFail(EGL_BAD_PARAMETER), EGL_NO_SURFACE;
    // A frame of 4 bytes per pixel must fit the shared frame area, since that is how it reaches
    // this process.
    if (width > 8192 || height > 8192 || (int64_t)width * height * 4 > ZGL_FRAME_BYTES)
        return eglFail(EGL_BAD_ALLOC), EGL_NO_SURFACE;
    int slot = -1;
    for (int i = 0; i < 64 && slot < 0; i++)
        if (!g_enc.surfaces[i]) slot = i;
    if (slot < 0) return eglFail(EGL_BAD_ALLOC), EGL_NO_SURFACE;
    ZglSurface* s = (ZglSurface*)calloc(1, sizeof(ZglSurface));
    if (!s) return eglFail(EGL_BAD_ALLOC), EGL_NO_SURFACE;
    s->id = 0x4000 + g_enc.nextId++;
    s->window = window;
    s->nativeWindow = nativeWindow;
    s->width = width;
    s->height = height;
    s->config = config;
    const int64_t none[] = {-1};
    EglCall call;
    if (!eglBegin(window ? ZGL_OP_eglCreateWindowSurface : ZGL_OP_eglCreatePbufferSurface, 4, none)) {
        free(s);
        return eglFail(EGL_BAD_ALLOC), EGL_NO_SURFACE;
    }
    zglPut(&g_enc, s->id);
    zglPut(&g_enc, (uint32_t)(uintptr_t)config);
    zglPut(&g_enc, (uint32_t)width);
    zglPut(&g_enc, (uint32_t)height);
    if (!eglRoundTrip(&call) || !call.ack.value) {
        t_state.error = g_enc.lost ? EGL_CONTEXT_LOST : (EGLint)call.ack.eglError;
        free(s);
        return EGL_NO_SURFACE;
    }
    g_enc.surfaces[slot] = s;
    t_state.error = EGL_SUCCESS;
    return (EGLSurface)(uintptr_t)s->id;
}

ZGL_EXPORT EGLSurface eglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType win,
                                             const EGLint* attribs) {
    Guard g;
    int32_t w = 0, h = 0;
    // The host is asked only when the display is usable. Otherwise the size stays 0 by 0 and
    // createSurface reports the proper display error.
    if (dpy == kDisplay && g_enc.initialised &&
        (!g_enc.attached || !g_enc.host.windowSize || g_enc.host.windowSize((void*)win, &w, &h) != 0))
        return eglFail(EGL_BAD_NATIVE_WINDOW), EGL_NO_SURFACE;
    return createSurface(dpy, config, true, (void*)win, w, h, attribs);
}

// Starts from 0 by 0, EGL's default size for a pbuffer, until the attributes give another.
ZGL_EXPORT EGLSurface eglCreatePbufferSurface(EGLDisplay dpy, EGLConfig config, const EGLint* attribs) {
    Guard g;
    return createSurface(dpy, config, false, nullptr, 0, 0, attribs);
}

ZGL_EXPORT EGLSurface eglCreatePixmapSurface(EGLDisplay dpy, EGLConfig, EGLNativePixmapType, const EGLint*) {
    Guard g;
    if (!checkDisplay(dpy)) return EGL_NO_SURFACE;
    return eglFail(EGL_BAD_NATIVE_PIXMAP), EGL_NO_SURFACE;
}

ZGL_EXPORT EGLSurface eglCreatePbufferFromClientBuffer(EGLDisplay dpy, EGLenum, EGLClientBuffer, EGLConfig,
                                                       const EGLint*) {
    Guard g;
    if (!checkDisplay(dpy)) return EGL_NO_SURFACE;
    return eglFail(EGL_BAD_PARAMETER), EGL_NO_SURFACE;
}

ZGL_EXPORT EGLBoolean eglDestroySurface(EGLDisplay dpy, EGLSurface surface) {
    Guard g;
    if (!checkDisplay(dpy)) return EGL_FALSE;
    ZglSurface* s = findSurface(surface);
    if (!s) return eglFail(EGL_BAD_SURFACE);
    const int64_t none[] = {-1};
    EglCall call;
    if (eglBegin(ZGL_OP_eglDestroySurface, 1, none)) {
        zglPut(&g_enc, s->id);
        eglRoundTrip(&call);
    }
    // The renderer has been told already, but t_state still points to this record, so it must
    // outlive the binding.
    if (s == t_state.draw || s == t_state.read) {
        s->deleted = true;  // kept while current
    } else {
        for (ZglSurface*& slot : g_enc.surfaces)
            if (slot == s) slot = nullptr;
        free(s);
    }
    t_state.error = EGL_SUCCESS;
    return EGL_TRUE;
}

static void releaseDeleted() {
    // Objects destroyed while current go once nothing holds them.
    for (ZglContext*& c : g_enc.contexts)
        if (c && c->deleted && c != t_state.context) freeContext(c);
    for (ZglSurface*& s : g_enc.surfaces)
        if (s && s->deleted && s != t_state.draw && s != t_state.read) {
            free(s);
            s = nullptr;
        }
}

// Checks everything on this side, asks the renderer, and changes the thread's state only once it
// has agreed; a refused call leaves the old binding in place.
ZGL_EXPORT EGLBoolean eglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx) {
    Guard g;
    if (!checkDisplay(dpy)) return EGL_FALSE;
    ZglContext* c = nullptr;
    ZglSurface *d = nullptr, *r = nullptr;
    if (ctx == EGL_NO_CONTEXT) {
        if (draw != EGL_NO_SURFACE || read != EGL_NO_SURFACE) return eglFail(EGL_BAD_MATCH);
    } else {
        if (!(c = findContext(ctx))) return eglFail(EGL_BAD_CONTEXT);
        // Either both surfaces are given or neither; a context without surfaces is passed on to
        // the renderer.
        if ((draw == EGL_NO_SURFACE) != (read == EGL_NO_SURFACE)) return eglFail(EGL_BAD_MATCH);
        if (draw != EGL_NO_SURFACE && (!(d = findSurface(draw)) || !(r = findSurface(read))))
            return eglFail(EGL_BAD_SURFACE);
        // A context can be current on one thread at a time. Binding it again on the thread that
        // already has it is allowed.
        if (c->boundThread && c->boundThread != (void*)&t_state) return eglFail(EGL_BAD_ACCESS);
    }
    const int64_t none[] = {-1};
    EglCall call;
    if (!eglBegin(ZGL_OP_eglMakeCurrent, 3, none)) return eglFail(EGL_BAD_ALLOC);
    zglPut(&g_enc, c ? c->id : 0);
    zglPut(&g_enc, d ? d->id : 0);
    zglPut(&g_enc, r ? r->id : 0);
    if (!eglRoundTrip(&call)) return eglFail(EGL_CONTEXT_LOST);
    if (!call.ack.value) return finishEgl(call);
    // The command has switched the renderer as well, so recording it here spares the next GL call
    // a switch of its own.
    g_enc.lastContext = c ? c->id : 0;
    g_enc.lastDraw = d ? d->id : 0;
    g_enc.lastRead = r ? r->id : 0;
    // Released before the new binding is set: when the same context is bound again, the opposite
    // order would leave it marked as free.
    if (t_state.context) t_state.context->boundThread = nullptr;
    t_state.context = c;
    t_state.draw = d;
    t_state.read = r;
    if (c) c->boundThread = (void*)&t_state;
    // Must come after t_state has changed, or the outgoing context and surfaces would still count
    // as current and be kept.
    releaseDeleted();
    return finishEgl(call);
}

// Reads thread-local state alone, so it needs no lock. A context destroyed while current is still
// reported here.
ZGL_EXPORT EGLContext eglGetCurrentContext(void) {
    return t_state.context ? (EGLContext)(uintptr_t)t_state.context->id : EGL_NO_CONTEXT;
}

ZGL_EXPORT EGLDisplay eglGetCurrentDisplay(void) { return t_state.context ? kDisplay : EGL_NO_DISPLAY; }

ZGL_EXPORT EGLSurface eglGetCurrentSurface(EGLint which) {
    ZglSurface* s = which == EGL_DRAW ? t_state.draw : which == EGL_READ ? t_state.read : nullptr;
    if (which != EGL_DRAW && which != EGL_READ) eglFail(EGL_BAD_PARAMETER);
    return s ? (EGLSurface)(uintptr_t)s->id : EGL_NO_SURFACE;
}

ZGL_EXPORT EGLBoolean eglQueryContext(EGLDisplay dpy, EGLContext ctx, EGLint attribute, EGLint* value) {
    Guard g;
    if (!checkDisplay(dpy)) return EGL_FALSE;
    ZglContext* c = findContext(ctx);
    if (!c) return eglFail(EGL_BAD_CONTEXT);
    if (!value) return eglFail(EGL_BAD_PARAMETER);
    switch (attribute) {
    case EGL_CONTEXT_CLIENT_VERSION: *value = c->version; break;
    case EGL_CONTEXT_CLIENT_TYPE: *value = EGL_OPENGL_ES_API; break;
    // Depends on the calling thread: a context that is not current here, or has no draw surface,
    // has no buffer to name.
    case EGL_RENDER_BUFFER: *value = t_state.context == c && t_state.draw ? EGL_BACK_BUFFER : EGL_NONE; break;
    // The config is not kept in ZglContext, so this attribute is the one that costs a round trip.
    case EGL_CONFIG_ID: {
        const int64_t none[] = {-1};
        EglCall call;
        if (!eglBegin(ZGL_OP_eglQueryContext, 2, none)) return eglFail(EGL_BAD_ALLOC);
        zglPut(&g_enc, c->id);
        zglPut(&g_enc, (uint32_t)attribute);
        if (!eglRoundTrip(&call)) return eglFail(EGL_CONTEXT_LOST);
        zglReplyCopy(&call.reply, value, 4);
        return finishEgl(call);
    }
    default: return eglFail(EGL_BAD_ATTRIBUTE);
    }
    t_state.error = EGL_SUCCESS;
    return EGL_TRUE;
}

ZGL_EXPORT EGLBoolean eglQuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint* value) {
    Guard g;
    if (!checkDisplay(dpy)) return EGL_FALSE;
    ZglSurface* s = findSurface(surface);
    if (!s) return eglFail(EGL_BAD_SURFACE);
    if (!value) return eglFail(EGL_BAD_PARAMETER);
    switch (attribute) {
    case EGL_WIDTH: *value = s->width; break;
    case EGL_HEIGHT: *value = s->height; break;
    case EGL_CONFIG_ID: *value = (EGLint)(uintptr_t)s->config; break;
    case EGL_RENDER_BUFFER: *value = s->window ? EGL_BACK_BUFFER : EGL_BACK_BUFFER; break;
    case EGL_SWAP_BEHAVIOR: *value = EGL_BUFFER_DESTROYED; break;
    case EGL_HORIZONTAL_RESOLUTION: case EGL_VERTICAL_RESOLUTION: case EGL_PIXEL_ASPECT_RATIO:
        *value = EGL_UNKNOWN;
        break;
    // Attributes not known here go to the renderer, which also decides whether they are valid.
    default: {
        const int64_t none[] = {-1};
        EglCall call;
        if (!eglBegin(ZGL_OP_eglQuerySurface, 2, none)) return eglFail(EGL_BAD_ALLOC);
        zglPut(&g_enc, s->id);
        zglPut(&g_enc, (uint32_t)attribute);
        if (!eglRoundTrip(&call)) return eglFail(EGL_CONTEXT_LOST);
        zglReplyCopy(&call.reply, value, 4);
        return finishEgl(call);
    }
    }
    t_state.error = EGL_SUCCESS;
    return EGL_TRUE;
}

ZGL_EXPORT EGLBoolean eglSurfaceAttrib(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint value) {
    Guard g;
    if (!checkDisplay(dpy)) return EGL_FALSE;
    if (!findSurface(surface)) return eglFail(EGL_BAD_SURFACE);
    if (attribute == EGL_SWAP_BEHAVIOR && (value == EGL_BUFFER_DESTROYED || value == EGL_BUFFER_PRESERVED)) {
        // Frames are read back from a buffer the renderer keeps: it is preserved either way.
        t_state.error = EGL_SUCCESS;
        return EGL_TRUE;
    }
    if (attribute == EGL_MIPMAP_LEVEL || attribute == EGL_MULTISAMPLE_RESOLVE) {
        t_state.error = EGL_SUCCESS;
        return EGL_TRUE;
    }
    return eglFail(EGL_BAD_ATTRIBUTE);
}

// A window surface takes its window's new size at a swap (the frame swapped
// keeps the size it was drawn at). False when the renderer refused the size.
static bool followWindow(ZglSurface* s) {
    // Nothing to follow: a pbuffer has no window, and without a host there is no size to ask for.
    if (!s->window || !g_enc.attached || !g_enc.host.windowSize || g_enc.lost) return true;
    int32_t w = 0, h = 0;
    if (g_enc.host.windowSize(s->nativeWindow, &w, &h) != 0) return true;  // no such window now: the size stays
    if (w == s->width && h == s->height) return true;
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192 || (int64_t)w * h * 4 > ZGL_FRAME_BYTES) return false;
    // Frames of the old size are posted before slots of the new size are used.
    if (!waitFrames(0)) return false;
    const int64_t none[] = {-1};
    EglCall call;
    if (!eglBegin(ZGL_OP_zglResizeSurface, 3, none)) return false;
    zglPut(&g_enc, s->id);
    zglPut(&g_enc, (uint32_t)w);
    zglPut(&g_enc, (uint32_t)h);
    if (!eglRoundTrip(&call) || !call.ack.value) return false;
    // Changed only after the renderer has resized, so both sides agree on the size that
    // eglSwapBuffers uses to count slots.
    s->width = w;
    s->height = h;
    return true;
}

// Flushes the thread's drawing together with the swap. The frame comes either with the answer, and
// is posted here, or later on the frame socket, where the poster picks it up.
ZGL_EXPORT EGLBoolean eglSwapBuffers(EGLDisplay dpy, EGLSurface surface) {
    Guard g;
    if (!checkDisplay(dpy)) return EGL_FALSE;
    ZglSurface* s = findSurface(surface);
    if (!s) return eglFail(EGL_BAD_SURFACE);
    // Only the calling thread's current draw surface can be swapped, because its context has to be
    // the one the renderer runs in.
    if (!t_state.context || t_state.draw != s) return eglFail(EGL_BAD_SURFACE);
    if (t_state.context->lost) return eglFail(EGL_CONTEXT_LOST);
    if (!useThreadContext()) return eglFail(EGL_CONTEXT_LOST);
    const int64_t none[] = {-1};
    EglCall call;
    // The frame area holds two frames of up to half its size: the slot this
    // frame takes must have been posted.
    bool twoSlots = (uint64_t)s->width * (uint64_t)s->height * 4 <= ZGL_FRAME_BYTES / 2;
    // With two slots one older frame may still be in flight; a larger frame needs the whole area,
    // so none may be.
    if (!waitFrames(twoSlots ? 1 : 0)) return eglFail(EGL_CONTEXT_LOST);
    if (!eglBegin(ZGL_OP_eglSwapBuffers, 1, none)) return eglFail(EGL_CONTEXT_LOST);
    zglPut(&g_enc, s->id);
    if (!eglRoundTrip(&call)) return eglFail(EGL_CONTEXT_LOST);
    if (call.ack.framePending) {
        // Answered once the commands ran: the frame is read back and posted while the application goes on.
        frameFollows(s->window ? s->nativeWindow : nullptr);
    } else if (call.ack.value && s->window) {
        postFrame(s->nativeWindow, call.ack);
    }
    // Done last, so the frame just swapped keeps its size and the next one is drawn at the new
    // size. A refused size does not fail the swap.
    if (call.ack.value && s->window) followWindow(s);
    return finishEgl(call);
}

ZGL_EXPORT EGLBoolean eglCopyBuffers(EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType) {
    Guard g;
    if (!checkDisplay(dpy)) return EGL_FALSE;
    if (!findSurface(surface)) return eglFail(EGL_BAD_SURFACE);
    return eglFail(EGL_BAD_NATIVE_PIXMAP);
}

ZGL_EXPORT EGLBoolean eglBindTexImage(EGLDisplay dpy, EGLSurface surface, EGLint) {
    Guard g;
    if (!checkDisplay(dpy)) return EGL_FALSE;
    if (!findSurface(surface)) return eglFail(EGL_BAD_SURFACE);
    return eglFail(EGL_BAD_MATCH);  // no surface is created with a texture format
}

ZGL_EXPORT EGLBoolean eglReleaseTexImage(EGLDisplay dpy, EGLSurface surface, EGLint) {
    Guard g;
    if (!checkDisplay(dpy)) return EGL_FALSE;
    if (!findSurface(surface)) return eglFail(EGL_BAD_SURFACE);
    return eglFail(EGL_BAD_MATCH);
}

// The interval is accepted but not used: swaps are paced by the posting of earlier frames.
ZGL_EXPORT EGLBoolean eglSwapInterval(EGLDisplay dpy, EGLint) {
    Guard g;
    if (!checkDisplay(dpy)) return EGL_FALSE;
    if (!t_state.context) return eglFail(EGL_BAD_CONTEXT);
    t_state.error = EGL_SUCCESS;
    return EGL_TRUE;
}

ZGL_EXPORT EGLBoolean eglBindAPI(EGLenum api) {
    if (api != EGL_OPENGL_ES_API) return eglFail(EGL_BAD_PARAMETER);
    t_state.api = api;
    t_state.error = EGL_SUCCESS;
    return EGL_TRUE;
}

ZGL_EXPORT EGLenum eglQueryAPI(void) { return t_state.api; }

// Runs all pending commands and waits for the renderer to finish them. With no context or a lost
// connection there is nothing to wait for, which counts as success.
ZGL_EXPORT EGLBoolean eglWaitClient(void) {
    Guard g;
    t_state.error = EGL_SUCCESS;
    if (!t_state.context || g_enc.lost) return EGL_TRUE;
    if (!useThreadContext()) return eglFail(EGL_CONTEXT_LOST);
    const int64_t none[] = {-1};
    EglCall call;
    if (!eglBegin(ZGL_OP_zglFinish, 0, none) || !eglRoundTrip(&call)) return eglFail(EGL_CONTEXT_LOST);
    return EGL_TRUE;
}

// Takes no Guard, since eglWaitClient locks for itself.
ZGL_EXPORT EGLBoolean eglWaitGL(void) { return eglWaitClient(); }

ZGL_EXPORT EGLBoolean eglWaitNative(EGLint engine) {
    if (engine != EGL_CORE_NATIVE_ENGINE) return eglFail(EGL_BAD_PARAMETER);
    t_state.error = EGL_SUCCESS;
    return EGL_TRUE;
}

ZGL_EXPORT EGLBoolean eglReleaseThread(void) {
    if (t_state.context) {
        // Goes through the ordinary unbinding, which also frees objects that were destroyed while
        // current. It is called without the lock because eglMakeCurrent takes it.
        EGLBoolean r = eglMakeCurrent(kDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (!r && !g_enc.lost) return r;
        // On a lost connection eglMakeCurrent is refused before it changes anything, so the
        // binding is dropped here by hand.
        if (g_enc.lost) {
            if (t_state.context) t_state.context->boundThread = nullptr;
            t_state.context = nullptr;
            t_state.draw = t_state.read = nullptr;
        }
    }
    t_state.error = EGL_SUCCESS;
    t_state.api = EGL_OPENGL_ES_API;
    return EGL_TRUE;
}

typedef void (*ZglProc)(void);
ZglProc zglLookupProc(const char* name);
ZglContext* zglThreadContext(void);

ZGL_EXPORT __eglMustCastToProperFunctionPointerType eglGetProcAddress(const char* name) {
    return name ? (__eglMustCastToProperFunctionPointerType)zglLookupProc(name) : nullptr;
}

}  // extern "C"

ZglContext* zglThreadContext(void) { return t_state.context; }

// A swap the runtime did not forward because the window changed (rotation):
// the surface takes the window's new size now, for the next frame.
extern "C" ZGL_EXPORT void zavGLClientFollowWindow(void* surface) {
    // Called from outside EGL, so it takes the lock itself. The handle is compared with the
    // surface ids; one that matches none does nothing.
    pthread_mutex_lock(&g_enc.lock);
    if (g_enc.initialised && !g_enc.lost) {
        for (ZglSurface* s : g_enc.surfaces)
            if (s && !s->deleted && (void*)(uintptr_t)s->id == surface) followWindow(s);
    }
    pthread_mutex_unlock(&g_enc.lock);
}

// Returns once the last swapped frame is posted (or the renderer has ended):
// the runtime before it posts a frame of its own, and before its teardown.
// Waits on the frames alone, so a thread inside another GL call does not hold it up.
extern "C" ZGL_EXPORT void zavGLClientDrain(void) {
    // The poster counts a frame down after the host's postFrame returns, so a count of 0 means
    // that no frame is still being read. A renderer failure also sets it to 0, so the wait ends
    // then too.
    pthread_mutex_lock(&g_frames.lock);
    while (g_frames.count > 0) pthread_cond_wait(&g_frames.changed, &g_frames.lock);
    pthread_mutex_unlock(&g_frames.lock);
}
