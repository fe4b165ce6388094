// OpenGL ES 1.1 / 2.0 and EGL: the GL module opens the platform's GL
// libraries at run time, forwards every GL name through one table of
// function pointers and keeps the EGL bookkeeping the runtime needs (the
// window surfaces and the context it must release, the current flag, pending
// surface changes at swaps, context creation on the OS thread).
#ifndef ZAV_GL_H
#define ZAV_GL_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

enum { ZAV_GL_SLOT = 10, ZAV_GL_SURFACE_RING = 4, ZAV_GL_LIBRARIES = 3, ZAV_GL_CALLBACK_COUNT = 2 };
enum { ZAV_GL_ERR_INVALID = 1, ZAV_GL_ERR_UNAVAILABLE = 5 };

typedef struct zavGLGlobals {
    int32_t glesVersion;  // property 0: 0x101, 0x200, or 0 when nothing is loaded
    int32_t eglVersion;   // property 1
    void* windowSurfaces[ZAV_GL_SURFACE_RING];
    int32_t nextSurfaceSlot;
    void* display;
    void* context;
    uint8_t contextCurrent;
    uint8_t suspendProperty;  // property 2
    uint8_t suspendWithApp;
    uint32_t threadKey;  // 0 none; the key is threadKey - 1
    void* libraries[ZAV_GL_LIBRARIES];
} zavGLGlobals;

// The calling thread's last successful make-current.
typedef struct zavGLThreadRecord {
    void* display;
    void* draw;
    void* read;
    void* context;
    // The EGL error of a call the runtime ran on the OS thread for this
    // thread (context creation), reported by its next eglGetError; 0 none.
    int32_t eglError;
} zavGLThreadRecord;

extern zavGLGlobals g_zavGLGlobals;

int zavGLInit(void);
void zavGLTerminate(void);
void zavGLInitTLS(void);
void zavGLTermTLS(void);
// The calling thread's record, made on first use (a thread started before GL
// was initialised has none yet).
zavGLThreadRecord* zavGLGetTLS(void);
void zavGLSetCurrent(void* display, void* draw, void* read, void* context);
zavBool zavGL_available(void);
zavBool zavGLHandleSwapBuffers(void);

int zavGLInit_loadlib(const char* egl1, const char* gles1, const char* egl2, const char* gles2);
void zavGLTerminate_loadlib(void);
void* zavGetGLSymbol(const char* name);
void zavGLBind(void);
// Every GL name back to the stub that opens the libraries at its first call.
void zavGLBindLazy(void);
// The EGL names alone bound through zavGetGLSymbol (without libraries: to
// the entry that answers 0).
void zavGLBindEgl(void);
uint32_t zavGLNotFoundMsg(void);
uint32_t zavGLUnavailable(void);

// Exported to applications.
int32_t zavGLGetInt(int32_t property);
void* zavGLGetNativeWindow(void);
zavResult zavGLRegister(uint32_t id, zavCallback function, void* userData);
zavResult zavGLUnRegister(uint32_t id, zavCallback function);

// The platform layer (src/platform/qnx/zavGL_platform.cpp).
// Start-up may leave the libraries to be opened at the first use: every GL
// and EGL entry and the version properties call zavGLEnsureLoaded first
// (any thread; the first caller opens them, the others wait).
int zavGLInit_platform(void);
void zavGLEnsureLoaded(void);
zavBool zavGLLibrariesOpened_platform(void);
void zavGLTerminate_platform(void);
void* zavGLGetNativeWindow_platform(void);
// The dynamic libraries: our client libraries from the private folder, any
// other name through the runtime's library service (zavLibraryOpen).
void* zavGLLibraryOpen_platform(const char* name);
void* zavGLLibraryGetSymbol_platform(void* library, const char* name);
void zavGLLibraryClose_platform(void* library);
// Called before a swap is forwarded (the in-process path reads the frame back here).
void zavGLBeforeSwap_platform(void* display, void* surface);
// Called instead of a swap held back by pending surface changes: the window
// surface follows the window's new size.
void zavGLWindowChanged_platform(void* display, void* surface);
// Returns once every frame GL has swapped is posted to the window service
// (they are posted while the application goes on): the surface calls it
// before it posts a frame of its own, so frames reach the window in order.
void zavGLWaitFramesPosted_internal(void);
// eglGetProcAddress: the runtime's own entry for a GL or EGL name it exports, else null.
void* zavGLExportedProc_internal(const char* name);

// The EGL layer the export table binds the EGL names to.
#include "gl/zavEglLayer.h"

ZAV_EXTERN_C_END

#endif
