// The GL module: its record, properties, callbacks and per-thread records.
#include "gl/zavGL.h"

#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "device/zavThread.h"
#include "config/zavConfig.h"
#include "memory/zavMemory.h"
#include "stdlib/YtStdlib.h"
#include "surface/zavSurface.h"

// Starts and stops the GL module and owns its state: one global record, which the EGL layer also
// reads and writes, and one record per thread, found through a thread-local key. zavGLInit has to
// run first, since it clears the global record and creates the key. The EGL layer then fills in
// display, context and surfaces, and zavGLTerminate walks them to release what the application
// left behind. Property reads open the libraries when needed.
zavGLGlobals g_zavGLGlobals;

namespace {

bool initialised() { return zavDeviceIsInitialised(ZAV_MODULE_GL) != 0; }

void setError(int32_t code) { zavErrorSet_internal(ZAV_ID_GL, code, 1); }

}  // namespace

extern "C" {

int zavGLInit(void) {
    zavInitGlobals(ZAV_GL_SLOT, &g_zavGLGlobals, sizeof g_zavGLGlobals);
    // Cleared before the platform layer starts, because library handles and versions live in this
    // record and a later clear would lose them.
    YtMemset(&g_zavGLGlobals, 0, sizeof g_zavGLGlobals);
    if (zavGLInit_platform() != 0) return 1;
    g_zavGLGlobals.suspendWithApp = zavConfigGetBool("SysGlesSuspendWithApp", 0) ? 1 : 0;
    uint32_t key = 0;
    // Stored one higher so that 0 can mean no key: key 0 is kept as 1. If no key can be made the
    // start still succeeds, and zavGLGetTLS returns null.
    g_zavGLGlobals.threadKey = zavThreadTLSCreate(&key) == 0 ? key + 1 : 0;
    zavGLInitTLS();
    return 0;
}

void zavGLTerminate(void) {
    zavGLGlobals& g = g_zavGLGlobals;
    // Libraries never opened hold nothing to release.
    bool opened = zavGLLibrariesOpened_platform() != 0;
    if (opened && g.display) {
        // Nothing may stay current on this thread once the runtime's objects go.
        if (g.contextCurrent) zavEglMakeCurrent((EGLDisplay)g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        // Surfaces and context go while the display is still initialised; zavEglTerminate comes
        // last.
        for (int i = 0; i < ZAV_GL_SURFACE_RING; i++)
            if (g.windowSurfaces[i]) zavEglDestroySurface((EGLDisplay)g.display, (EGLSurface)g.windowSurfaces[i]);
        if (g.context) zavEglDestroyContext((EGLDisplay)g.display, (EGLContext)g.context);
        zavEglTerminate((EGLDisplay)g.display);
    }
    // Needs the platform function and the thread record, so it runs before both are taken down.
    // Run after zavGLTermTLS, it would create a new record.
    if (opened) zavEglReleaseThread();
    zavGLTerminate_platform();
    zavGLTermTLS();
    if (g.threadKey) zavThreadTLSDestroy(g.threadKey - 1);
    g.threadKey = 0;
    zavFreeGlobals(ZAV_GL_SLOT, &g_zavGLGlobals, sizeof g_zavGLGlobals);
}

void zavGLInitTLS(void) {
    uint32_t key = g_zavGLGlobals.threadKey;
    // Repeated calls are harmless: a thread that already has a record keeps it.
    if (!key || zavThreadTLSGet(key - 1)) return;
    zavGLThreadRecord* r = (zavGLThreadRecord*)zavMallocOS(sizeof(zavGLThreadRecord), 0);
    if (!r) return;
    YtMemset(r, 0, sizeof *r);
    // A record that could not be stored would be unreachable, so it is freed, and the next
    // zavGLGetTLS tries again.
    if (zavThreadTLSSet(key - 1, r) != 0) zavFreeOS(r);
}

void zavGLTermTLS(void) {
    uint32_t key = g_zavGLGlobals.threadKey;
    if (!key) return;
    void* r = zavThreadTLSGet(key - 1);
    if (!r) return;
    // The slot is emptied before the memory is freed, so no later lookup can return the old
    // pointer.
    zavThreadTLSSet(key - 1, nullptr);
    zavFreeOS(r);
}

zavGLThreadRecord* zavGLGetTLS(void) {
    uint32_t key = g_zavGLGlobals.threadKey;
    if (!key) return nullptr;
    // Creation can fail, so the result may still be null and callers must check it.
    if (!zavThreadTLSGet(key - 1)) zavGLInitTLS();
    return (zavGLThreadRecord*)zavThreadTLSGet(key - 1);
}

void zavGLSetCurrent(void* display, void* draw, void* read, void* context) {
    zavGLThreadRecord* r = zavGLGetTLS();
    if (!r) return;
    r->display = display;
    r->draw = draw;
    r->read = read;
    r->context = context;
}

zavBool zavGL_available(void) {
    return initialised() && g_zavGLGlobals.glesVersion != 0 && g_zavGLGlobals.eglVersion != 0;
}

zavBool zavGLHandleSwapBuffers(void) {
    g_zavGLGlobals.contextCurrent = 1;
    int blocked = zavSurfaceApplyPendingChanges();
    return blocked == 0;
}

int32_t zavGLGetInt(int32_t property) {
    if (!initialised()) {
        // Before initialisation the two version properties answer 0 without an error; other
        // properties give -1 and set one.
        if (property == 0 || property == 1) return 0;
        setError(ZAV_GL_ERR_INVALID);
        return -1;
    }
    zavGLEnsureLoaded();
    switch (property) {
    case 0: return g_zavGLGlobals.glesVersion;
    case 1: return g_zavGLGlobals.eglVersion;
    case 2: return g_zavGLGlobals.suspendProperty;
    default: setError(ZAV_GL_ERR_INVALID); return -1;
    }
}

void* zavGLGetNativeWindow(void) { return zavGLGetNativeWindow_platform(); }

int32_t zavGLGetError(void) { return zavErrorGet(ZAV_ID_GL); }
const char* zavGLGetErrorString(void) { return ""; }

zavResult zavGLRegister(uint32_t id, zavCallback function, void* userData) {
    return zavCallbacksRegister(ZAV_ID_GL, ZAV_GL_CALLBACK_COUNT, id, function, userData, 0);
}

zavResult zavGLUnRegister(uint32_t id, zavCallback function) {
    return zavCallbacksUnRegister(ZAV_ID_GL, ZAV_GL_CALLBACK_COUNT, (int32_t)id, (void*)function, 0);
}

}  // extern "C"
