// The zavEgl layer: the runtime's bookkeeping around the platform's EGL.
// Bookkeeping changes only after the platform call succeeded, and only for
// the handle the runtime remembers: a failed creation must not overwrite a
// live context or surface that then could never be released.
#include <EGL/egl.h>

#include "core/zavError.h"
#include "device/zavThread.h"
#include "gl/zavGL.h"
#include "platform/zavFault.h"
#include "stdlib/YtStdlib.h"

// Forwards EGL calls to the platform through the g_egl pointers and records what the runtime must
// later release. An entry usually starts with clearPending, which opens the libraries and drops
// the error saved for the calling thread, and then makes the platform call. Two kinds of state are
// kept: the global record, shared by all threads, holds the display, the context, the window
// surfaces and the current flag, while the thread record holds the thread's last binding and its
// saved error. Context creation takes a detour over the OS thread, and zavEglGetError brings the
// error from there back to the caller.
#define ZAV_EGL_NAMES(X)                                                                                              \
    X(eglBindAPI, BINDAPI) X(eglBindTexImage, BINDTEXIMAGE) X(eglChooseConfig, CHOOSECONFIG)                        \
    X(eglCopyBuffers, COPYBUFFERS) X(eglCreateContext, CREATECONTEXT)                                                \
    X(eglCreatePbufferFromClientBuffer, CREATEPBUFFERFROMCLIENTBUFFER) X(eglCreatePbufferSurface, CREATEPBUFFERSURFACE) \
    X(eglCreatePixmapSurface, CREATEPIXMAPSURFACE) X(eglCreateWindowSurface, CREATEWINDOWSURFACE)                    \
    X(eglDestroyContext, DESTROYCONTEXT) X(eglDestroySurface, DESTROYSURFACE) X(eglGetConfigAttrib, GETCONFIGATTRIB) \
    X(eglGetConfigs, GETCONFIGS) X(eglGetCurrentContext, GETCURRENTCONTEXT) X(eglGetCurrentDisplay, GETCURRENTDISPLAY) \
    X(eglGetCurrentSurface, GETCURRENTSURFACE) X(eglGetDisplay, GETDISPLAY) X(eglGetError, GETERROR)                 \
    X(eglGetProcAddress, GETPROCADDRESS) X(eglInitialize, INITIALIZE) X(eglMakeCurrent, MAKECURRENT)                 \
    X(eglQueryAPI, QUERYAPI) X(eglQueryContext, QUERYCONTEXT) X(eglQueryString, QUERYSTRING)                         \
    X(eglQuerySurface, QUERYSURFACE) X(eglReleaseTexImage, RELEASETEXIMAGE) X(eglReleaseThread, RELEASETHREAD)       \
    X(eglSurfaceAttrib, SURFACEATTRIB) X(eglSwapBuffers, SWAPBUFFERS) X(eglSwapInterval, SWAPINTERVAL)               \
    X(eglTerminate, TERMINATE) X(eglWaitClient, WAITCLIENT) X(eglWaitGL, WAITGL) X(eglWaitNative, WAITNATIVE)
// The list is expanded into one extern declaration per name: eglBindAPI with BINDAPI gives extern
// PFNEGLBINDAPIPROC g_eglBindAPI. The second column exists because the preprocessor cannot turn a
// name into upper case.
#define ZAV_EGL_EXTERN(name, upper) extern PFNEGL##upper##PROC g_##name;
ZAV_EGL_NAMES(ZAV_EGL_EXTERN)
#undef ZAV_EGL_EXTERN

namespace {

zavGLGlobals& G() { return g_zavGLGlobals; }

// Runs on the OS thread: the platform's context creation. The EGL error it
// leaves belongs to the OS thread, so it is handed back for the caller.
intptr_t createContextOnOS(uintptr_t display, uintptr_t config, uintptr_t share, uintptr_t attributes,
                           uintptr_t error) {
    // The forced failure looks to the caller like a real one: an error code and EGL_NO_CONTEXT,
    // without a platform call.
    if (zavFaultHit(ZAV_FAULT_EGL_CONTEXT)) {
        *(EGLint*)error = EGL_BAD_ALLOC;
        return (intptr_t)EGL_NO_CONTEXT;
    }
    // The error has to be read on this same thread directly after the creation, because EGL keeps
    // the last error per thread and another EGL call would replace it.
    EGLContext c = g_eglCreateContext((EGLDisplay)display, (EGLConfig)config, (EGLContext)share,
                                      (const EGLint*)attributes);
    *(EGLint*)error = g_eglGetError();
    return (intptr_t)c;
}

// Any other EGL call of the thread replaces the error handed back.
// Every entry passes here first: the libraries are opened at the first call.
void clearPending() {
    // Loading comes first because the callers go on to use the g_egl pointers.
    zavGLEnsureLoaded();
    // A thread without a record has no saved error, so a null record needs no handling.
    if (zavGLThreadRecord* r = zavGLGetTLS()) r->eglError = 0;
}

}  // namespace

extern "C" {

EGLBoolean zavEglBindAPI(EGLenum api) {
    clearPending(); return g_eglBindAPI(api); }
EGLBoolean zavEglBindTexImage(EGLDisplay dpy, EGLSurface surface, EGLint buffer) {
    clearPending();
    return g_eglBindTexImage(dpy, surface, buffer);
}
EGLBoolean zavEglChooseConfig(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs, EGLint size, EGLint* count) {
    clearPending();
    return g_eglChooseConfig(dpy, attribs, configs, size, count);
}
EGLBoolean zavEglCopyBuffers(EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target) {
    clearPending();
    return g_eglCopyBuffers(dpy, surface, target);
}
EGLSurface zavEglCreatePbufferFromClientBuffer(EGLDisplay dpy, EGLenum type, EGLClientBuffer buffer, EGLConfig config,
                                               const EGLint* attribs) {
    clearPending();
    return g_eglCreatePbufferFromClientBuffer(dpy, type, buffer, config, attribs);
}
EGLSurface zavEglCreatePbufferSurface(EGLDisplay dpy, EGLConfig config, const EGLint* attribs) {
    clearPending();
    return g_eglCreatePbufferSurface(dpy, config, attribs);
}
EGLSurface zavEglCreatePixmapSurface(EGLDisplay dpy, EGLConfig config, EGLNativePixmapType pixmap,
                                     const EGLint* attribs) {
    clearPending();
    return g_eglCreatePixmapSurface(dpy, config, pixmap, attribs);
}
EGLBoolean zavEglGetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value) {
    clearPending();
    return g_eglGetConfigAttrib(dpy, config, attribute, value);
}
EGLBoolean zavEglGetConfigs(EGLDisplay dpy, EGLConfig* configs, EGLint size, EGLint* count) {
    clearPending();
    return g_eglGetConfigs(dpy, configs, size, count);
}
EGLDisplay zavEglGetCurrentDisplay(void) {
    clearPending(); return g_eglGetCurrentDisplay(); }
EGLSurface zavEglGetCurrentSurface(EGLint readdraw) {
    clearPending(); return g_eglGetCurrentSurface(readdraw); }
EGLDisplay zavEglGetDisplay(EGLNativeDisplayType display) {
    clearPending(); return g_eglGetDisplay(display); }
// Does not go through clearPending, which would wipe the very error to be reported. A saved error
// wins over the platform's and is returned once: after a failed creation with EGL_BAD_ALLOC the
// first call gives that code, and the next one gives what the platform reports.
EGLint zavEglGetError(void) {
    zavGLEnsureLoaded();
    zavGLThreadRecord* r = zavGLGetTLS();
    // Read even when a saved error will be returned, so the platform's own error is consumed by
    // the same call.
    EGLint platform = g_eglGetError();
    if (!r || !r->eglError) return platform;
    EGLint e = r->eglError;
    r->eglError = 0;
    return e;
}
EGLenum zavEglQueryAPI(void) {
    clearPending(); return g_eglQueryAPI(); }
EGLBoolean zavEglQueryContext(EGLDisplay dpy, EGLContext ctx, EGLint attribute, EGLint* value) {
    clearPending();
    return g_eglQueryContext(dpy, ctx, attribute, value);
}
const char* zavEglQueryString(EGLDisplay dpy, EGLint name) {
    clearPending(); return g_eglQueryString(dpy, name); }
EGLBoolean zavEglQuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint* value) {
    clearPending();
    return g_eglQuerySurface(dpy, surface, attribute, value);
}
EGLBoolean zavEglReleaseTexImage(EGLDisplay dpy, EGLSurface surface, EGLint buffer) {
    clearPending();
    return g_eglReleaseTexImage(dpy, surface, buffer);
}
EGLBoolean zavEglReleaseThread(void) {
    clearPending();
    // With no platform function bound there is nothing to release, and the call counts as done.
    if (!g_eglReleaseThread) return EGL_TRUE;
    EGLBoolean r = g_eglReleaseThread();
    // The current flag is shared by all threads, while zavGLSetCurrent clears the binding of the
    // calling thread only. After a failure both stay as they were.
    if (r) {
        G().contextCurrent = 0;
        zavGLSetCurrent(nullptr, nullptr, nullptr, nullptr);
    }
    return r;
}
EGLBoolean zavEglSurfaceAttrib(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint value) {
    clearPending();
    return g_eglSurfaceAttrib(dpy, surface, attribute, value);
}
EGLBoolean zavEglSwapInterval(EGLDisplay dpy, EGLint interval) {
    clearPending(); return g_eglSwapInterval(dpy, interval); }
EGLBoolean zavEglWaitClient(void) {
    clearPending(); return g_eglWaitClient(); }
EGLBoolean zavEglWaitGL(void) {
    clearPending(); return g_eglWaitGL(); }
EGLBoolean zavEglWaitNative(EGLint engine) {
    clearPending(); return g_eglWaitNative(engine); }

EGLBoolean zavEglInitialize(EGLDisplay dpy, EGLint* major, EGLint* minor) {
    clearPending();
    if (zavFaultHit(ZAV_FAULT_EGL_INIT)) {
        // The platform was not called and so has no error to report; the code goes into the thread
        // record for the next zavEglGetError.
        if (zavGLThreadRecord* r = zavGLGetTLS()) r->eglError = EGL_NOT_INITIALIZED;
        return EGL_FALSE;
    }
    // The caller may pass null for either number; the scratch variables mean the platform still
    // gets a valid address for both.
    EGLint scratchMajor, scratchMinor;
    const EGLBoolean ok = g_eglInitialize(dpy, major ? major : &scratchMajor, minor ? minor : &scratchMinor);
    // zavGLTerminate releases surfaces and context only when a display was stored here.
    if (ok) G().display = dpy;
    return ok;
}

EGLBoolean zavEglTerminate(EGLDisplay dpy) {
    clearPending();
    G().contextCurrent = 0;
    G().display = nullptr;
    return g_eglTerminate(dpy);
}

EGLContext zavEglCreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share, const EGLint* attribs) {
    clearPending();
    EGLint error = EGL_SUCCESS;
    // The arguments travel as five integers, the last being the address of a local variable. This
    // depends on zavThreadRunOnOS returning only after the function has finished, since error is
    // read right afterwards.
    EGLContext c = (EGLContext)zavThreadRunOnOS((void*)&createContextOnOS, 5, (uintptr_t)dpy, (uintptr_t)config,
                                                (uintptr_t)share, (uintptr_t)attribs, (uintptr_t)&error);
    // EGL_SUCCESS is 0x3000 and not zero, so it is turned into 0, the record's mark for no saved
    // error. This must come after clearPending, which would otherwise erase it.
    if (zavGLThreadRecord* r = zavGLGetTLS()) r->eglError = error == EGL_SUCCESS ? 0 : error;
    // The newest context created becomes the one zavEglMakeCurrent accepts and zavGLTerminate
    // destroys.
    if (c != EGL_NO_CONTEXT) G().context = c;
    return c;
}

EGLBoolean zavEglDestroyContext(EGLDisplay dpy, EGLContext ctx) {
    clearPending();
    EGLBoolean r = g_eglDestroyContext(dpy, ctx);
    // Destroying a context other than the remembered one leaves the record alone, so the
    // remembered one can still be bound and released.
    if (r && ctx != EGL_NO_CONTEXT && ctx == G().context) {
        G().context = nullptr;
        G().contextCurrent = 0;
    }
    return r;
}

EGLBoolean zavEglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx) {
    clearPending();
    // EGL_NO_CONTEXT has to pass, because that is how a thread gives up its binding;
    // zavGLTerminate does so before it destroys anything.
    if (ctx != EGL_NO_CONTEXT && ctx != G().context) return EGL_FALSE;
    EGLBoolean r = g_eglMakeCurrent(dpy, draw, read, ctx);
    if (!r) return EGL_FALSE;
    // Binding a context stores 1 and releasing with EGL_NO_CONTEXT stores 0. The flag and the
    // thread's binding change only once the platform has agreed.
    G().contextCurrent = ctx != EGL_NO_CONTEXT;
    zavGLSetCurrent(dpy, draw, read, ctx);
    return r;
}

EGLContext zavEglGetCurrentContext(void) {
    // While the flag is clear the answer is EGL_NO_CONTEXT without asking the platform.
    clearPending(); return G().contextCurrent ? g_eglGetCurrentContext() : EGL_NO_CONTEXT; }

EGLBoolean zavEglSwapBuffers(EGLDisplay dpy, EGLSurface surface) {
    clearPending();
    // Pending surface changes are applied before the swap; 0 means that something held the frame
    // back.
    if (!zavGLHandleSwapBuffers()) {
        // The window changed (rotation): the frame is dropped and the surface takes the new size.
        zavGLWindowChanged_platform(dpy, surface);
        // The application sees a dropped frame as a successful swap and simply goes on to draw the
        // next one.
        return EGL_TRUE;
    }
    // Must run before the swap, because EGL does not by default preserve the back buffer's
    // contents after it.
    zavGLBeforeSwap_platform(dpy, surface);
    return g_eglSwapBuffers(dpy, surface);
}

EGLSurface zavEglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window,
                                     const EGLint* attribs) {
    clearPending();
    EGLSurface s = g_eglCreateWindowSurface(dpy, config, window, attribs);
    if (s == EGL_NO_SURFACE) return s;
    // The four slots are used in turn: after slots 0 to 3 the next index is (3 + 1) % 4 = 0, so a
    // fifth surface replaces the entry in slot 0.
    G().windowSurfaces[G().nextSurfaceSlot] = s;
    G().nextSurfaceSlot = (G().nextSurfaceSlot + 1) % ZAV_GL_SURFACE_RING;
    return s;
}

EGLBoolean zavEglDestroySurface(EGLDisplay dpy, EGLSurface surface) {
    clearPending();
    EGLBoolean r = g_eglDestroySurface(dpy, surface);
    if (!r || surface == EGL_NO_SURFACE) return r;
    for (int i = 0; i < ZAV_GL_SURFACE_RING; i++)
        if (G().windowSurfaces[i] == surface) {
            // The emptied slot keeps zavGLTerminate from destroying the same surface again.
            G().windowSurfaces[i] = nullptr;
            // If the newest surface was destroyed, its slot is the next one used. With the surface
            // in slot 3 the next index is 0, which equals (3 + 1) % 4, so it goes back to 3. An
            // application that keeps recreating one surface thus stays in one slot and does not
            // push out the others.
            if (G().nextSurfaceSlot == (i + 1) % ZAV_GL_SURFACE_RING) G().nextSurfaceSlot = i;
            break;
        }
    return r;
}

// Applications call what this returns with their own calling convention:
// for the names the runtime exports, that is the runtime's entry.
__eglMustCastToProperFunctionPointerType zavEglGetProcAddress(const char* name) {
    clearPending();
    // Asking the runtime first keeps an application that looks up its EGL functions by name inside
    // this layer, so the bookkeeping still sees its calls.
    if (void* own = zavGLExportedProc_internal(name)) return (__eglMustCastToProperFunctionPointerType)own;
    return g_eglGetProcAddress(name);
}

}  // extern "C"
