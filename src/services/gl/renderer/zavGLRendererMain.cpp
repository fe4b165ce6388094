// zav-gl-renderer: a native program the runtime starts for its GL client
// libraries (arguments: the descriptors of the socket, the shared memory and
// the frame socket).
// It renders on this machine's GL through EGL without a window system
// (surfaceless platform, pbuffers) and ends when the runtime closes the
// socket, so it never outlives the runtime.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include "zavGLDecoder.h"

namespace {

bool readFull(int fd, void* buffer, size_t size) {
    uint8_t* p = (uint8_t*)buffer;
    while (size) {
        ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= (size_t)n;
    }
    return true;
}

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: zav-gl-renderer SOCKET-FD SHARED-MEMORY-FD FRAME-SOCKET-FD (started by the zav runtime)\n");
        return 2;
    }
    int sock = atoi(argv[1]), memfd = atoi(argv[2]), frames = atoi(argv[3]);
    // Also end with the process that started us, should the socket stay open elsewhere.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    void* shared = mmap(nullptr, ZGL_SHARED_BYTES, PROT_READ | PROT_WRITE, MAP_SHARED, memfd, 0);
    close(memfd);
    ZglAck ack = {};
    ZglRenderer* renderer = shared == MAP_FAILED ? nullptr : zglRendererCreate((uint8_t*)shared);
    if (!renderer) {
        fprintf(stderr, "zav-gl-renderer: no EGL display (surfaceless platform)\n");
        ack.status = ZGL_ACK_LOST;
        writeFull(sock, &ack, sizeof ack);
        return 1;
    }
    ack.status = ZGL_ACK_OK;
    if (!writeFull(sock, &ack, sizeof ack)) return 1;
    // The client goes on with its next frame while this one is read back.
    zglRendererDeferFrames(renderer, true);
    bool reported = false;
    // Fault injection for tests: end as if killed when batch N arrives, or
    // while frame N is read back (its batch answered, the frame not sent).
    const char* exitAt = getenv("ZAV_GL_RENDERER_KILL_AT_BATCH");
    const char* exitAtFrame = getenv("ZAV_GL_RENDERER_KILL_AT_FRAME");
    long batches = 0, killAt = exitAt ? atol(exitAt) : 0;
    long frameCount = 0, killAtFrame = exitAtFrame ? atol(exitAtFrame) : 0;
    for (;;) {
        ZglKick kick;
        if (!readFull(sock, &kick, sizeof kick)) break;
        if (killAt > 0 && ++batches == killAt) raise(SIGKILL);
        zglRendererRun(renderer, &kick, &ack);
        if (ack.status != ZGL_ACK_OK && !reported) {
            reported = true;
            fprintf(stderr, "zav-gl-renderer: command stream refused (%s)\n", zglRendererLostReason(renderer));
        }
        if (!writeFull(sock, &ack, sizeof ack)) break;
        if (ack.framePending) {
            if (killAtFrame > 0 && ++frameCount == killAtFrame) raise(SIGKILL);
            zglRendererFinishFrame(renderer, &ack);
            if (!writeFull(frames, &ack, sizeof ack)) break;
        }
    }
    zglRendererDestroy(renderer);
    return 0;
}
