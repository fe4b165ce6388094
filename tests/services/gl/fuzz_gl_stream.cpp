// Fuzz target: any bytes as one batch of the GL command stream (and as its
// bulk data), run by the renderer's decoder on a current context.
#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include "services/gl/renderer/zavGLDecoder.h"
#include "zglStream.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0:allocator_may_return_null=1"; }

namespace {

ZglSharedBlock* g_block;
ZglRenderer* g_renderer;
uint32_t g_id = 0x3000;

void run(const ZglStream& s, ZglAck* ack) {
    ZglKick k = s.place(g_block->p);
    zglRendererRun(g_renderer, &k, ack);
}

// A fresh context current on a small surface, so that GL commands run.
void makeCurrent() {
    const EGLint attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    ZglAck ack;
    ZglStream s;
    s.cmd(ZGL_OP_eglInitialize, {});
    s.begin(ZGL_OP_eglChooseConfig).w(1).w(1).blob(attribs, sizeof attribs).end();
    run(s, &ack);
    uint32_t reply[4];
    memcpy(reply, g_block->p + ZGL_OFFSET_REPLY, sizeof reply);
    ++g_id;
    ZglStream t;
    t.cmd(ZGL_OP_eglCreateWindowSurface, {0x5000 + g_id, reply[3], 32, 32});
    t.cmd(ZGL_OP_eglCreateContext, {g_id, reply[3], 0, (g_id & 1) ? 1u : 2u});
    t.cmd(ZGL_OP_eglMakeCurrent, {g_id, 0x5000 + g_id, 0x5000 + g_id});
    run(t, &ack);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_block) {
        g_block = new ZglSharedBlock();
        g_renderer = zglRendererCreate(g_block->p);
        if (!g_renderer) return 0;
        makeCurrent();
    }
    if (!g_renderer) return 0;
    if (size > 65536) size = 65536;
    memset(g_block->p + ZGL_OFFSET_COMMAND, 0, 65536 + 4);
    memcpy(g_block->p + ZGL_OFFSET_COMMAND, data, size);
    memcpy(g_block->p + ZGL_OFFSET_BULK, data, size);
    ZglKick kick = {(uint32_t)(size & ~size_t(3)), (uint32_t)size};
    ZglAck ack;
    zglRendererRun(g_renderer, &kick, &ack);
    zglRendererForgetLost(g_renderer);
    // The end of a frame: the GL runs what it queued (it holds every queued
    // draw's memory until then).
    ZglStream end;
    end.cmd(ZGL_OP_glFinish, {});
    run(end, &ack);
    zglRendererForgetLost(g_renderer);
    // Every few inputs a new renderer: inputs make GL objects that are never
    // released, and one may have taken the current context away.
    static int runs;
    if (++runs % 64 == 0) {
        zglRendererDestroy(g_renderer);
        g_renderer = zglRendererCreate(g_block->p);
        if (g_renderer) makeCurrent();
    }
    return 0;
}
