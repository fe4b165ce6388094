// The GL module's platform layer: which GL libraries to open, the library
// service, the native window, and frames to the window service.
//
// Under emulation the platform's GL libraries are our own client libraries
// (src/services/gl/client) in a private folder searched first: they send
// every call to zav-gl-renderer, a native program rendering on the machine's
// GL. With ZAV_GL=inprocess, or when the runtime runs natively on ARM, the
// machine's own GL libraries are opened in this process.
#include <dlfcn.h>
#include <pthread.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <vector>
#include <GLES2/gl2.h>

#include "core/zavError.h"
#include "core/zavExt.h"
#include "gl/zavGL.h"
#include "config/zavConfig.h"
#include "surface/zavSurface_platform.h"
#include "loader/zavExportList.h"
#include "loader/zavExports.h"
#include "services/gl/zavGLClientHost.h"
#include "stdlib/YtStdlib.h"

#include "debug/zavDebug.h"
#include "services/profile/zavProfile.h"
#include "services/window/zavWindow.h"

// The platform's EGL functions the in-process path adapts (the GL module's table).
extern PFNEGLGETDISPLAYPROC g_eglGetDisplay;
extern PFNEGLCHOOSECONFIGPROC g_eglChooseConfig;
extern PFNEGLGETCONFIGATTRIBPROC g_eglGetConfigAttrib;
extern PFNEGLCREATEWINDOWSURFACEPROC g_eglCreateWindowSurface;
extern PFNEGLCREATEPBUFFERSURFACEPROC g_eglCreatePbufferSurface;
extern PFNEGLQUERYSURFACEPROC g_eglQuerySurface;
extern PFNEGLGETPROCADDRESSPROC g_eglGetProcAddress;
extern PFNEGLSWAPBUFFERSPROC g_eglSwapBuffers;
extern PFNEGLMAKECURRENTPROC g_eglMakeCurrent;
extern PFNEGLDESTROYSURFACEPROC g_eglDestroySurface;
extern PFNEGLSURFACEATTRIBPROC g_eglSurfaceAttrib;
extern PFNEGLBINDTEXIMAGEPROC g_eglBindTexImage;
extern PFNEGLRELEASETEXIMAGEPROC g_eglReleaseTexImage;
extern PFNEGLCOPYBUFFERSPROC g_eglCopyBuffers;
extern PFNEGLGETCURRENTSURFACEPROC g_eglGetCurrentSurface;
extern PFNEGLGETCURRENTCONTEXTPROC g_eglGetCurrentContext;

namespace {

char g_privateDir[PATH_MAX];  // empty: the machine's GL in process
char g_renderer[PATH_MAX];
bool g_warnedInProcess;
ZavGLClientFollowWindowFn g_clientFollowWindow;  // the client libraries' entries, when attached
ZavGLClientDrainFn g_clientDrain;
zavWinContext* g_ownContext;  // GL's own window, while the runtime made none
zavWinWindow* g_ownWindow;

void line(const char* text) {
    char buffer[320];
    YtSnprintf(buffer, sizeof buffer, "%s\n", text);
    zavDebugOutputString(buffer);
}

// The window GL draws into is the surface's (Part of the window system's
// one application window); without a surface module GL makes one of the
// display's size itself, so that frames still reach the window service.
void* nativeWindow() {
    if (void* w = zavSurfaceGetWindow_platform()) return w;
    if (g_ownWindow) return g_ownWindow;
    const zavProfile* p = zavProfileGet();
    int size[2] = {p->screenWidth, p->screenHeight}, format = ZAV_WIN_FORMAT_RGBX8888;
    zavWinContext* ctx = nullptr;
    zavWinWindow* win = nullptr;
    if (zavWinCreateContext(&ctx, 0) != 0) return nullptr;
    if (zavWinCreateWindow(&win, ctx) != 0 || zavWinSetWindowPropertyIv(win, ZAV_WIN_PROP_FORMAT, &format) != 0 ||
        zavWinSetWindowPropertyIv(win, ZAV_WIN_PROP_BUFFER_SIZE, size) != 0 || zavWinCreateWindowBuffers(win, 1) != 0) {
        if (win) zavWinDestroyWindow(win);
        zavWinDestroyContext(ctx);
        return nullptr;
    }
    g_ownContext = ctx;
    g_ownWindow = win;
    return win;
}

int windowSize(void* window, int32_t* width, int32_t* height) {
    if (!window || window != nativeWindow()) return 1;
    int size[2] = {0, 0};
    if (zavWinGetWindowPropertyIv((zavWinWindow*)window, ZAV_WIN_PROP_BUFFER_SIZE, size) != 0) return 1;
    *width = size[0];
    *height = size[1];
    return 0;
}

void postFrame(void* window, const void* pixels, int32_t width, int32_t height, int32_t pitch) {
    if (window != nativeWindow()) return;
    // The renderer's frames are opaque XRGB words, rows from the top, in
    // shared memory that stays as it is until the next swap: posted in place.
    zavWinPostExternalFrame(pixels, width, height, pitch, ZAV_WIN_FRAME_XRGB_WORDS,
                            ZAV_WIN_FRAME_OPAQUE | ZAV_WIN_FRAME_IN_PLACE);
}

// The ELF machine of the renderer program: the client path needs a program
// of this machine, and an ARM one means the runtime itself runs natively.
int elfMachine(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    unsigned char h[20];
    ssize_t n = read(fd, h, sizeof h);
    close(fd);
    if (n != (ssize_t)sizeof h || memcmp(h, "\x7f" "ELF", 4) != 0) return -1;
    return h[18] | h[19] << 8;
}

bool executableDir(char* out, size_t size) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = 0;
    char* slash = strrchr(exe, '/');
    if (!slash) return false;
    *slash = 0;
    return YtSnprintf(out, size, "%s", exe) < (int)size;
}

// Chooses the libraries: sets the private folder for the client path.
void choosePath() {
    g_privateDir[0] = g_renderer[0] = 0;
    const char* mode = getenv("ZAV_GL");
    const char* dirSetting = getenv("ZAV_GL_LIBDIR");
    char dir[PATH_MAX];
    if (dirSetting && *dirSetting) YtSnprintf(dir, sizeof dir, "%s", dirSetting);
    else if (executableDir(dir, sizeof dir - 8)) strcat(dir, "/zav-gl");
    else dir[0] = 0;
    const char* rendererSetting = getenv("ZAV_GL_RENDERER");
    char renderer[PATH_MAX];
    if (rendererSetting && *rendererSetting) YtSnprintf(renderer, sizeof renderer, "%s", rendererSetting);
    else YtSnprintf(renderer, sizeof renderer, "%s/zav-gl-renderer", dir);
    int machine = elfMachine(renderer);
    bool emulated = machine > 0 && machine != 40 && machine != 183;  // not ARM or AArch64
    bool inProcess = mode && YtStrcmp(mode, "inprocess") == 0;
    if (mode && *mode && !inProcess && YtStrcmp(mode, "renderer") != 0)
        line("zav: ZAV_GL must be \"renderer\" or \"inprocess\"; the default runs");
    bool useRenderer = mode && YtStrcmp(mode, "renderer") == 0 ? true : !inProcess && (emulated || machine < 0);
    if (!useRenderer) {
        if (emulated && !g_warnedInProcess) {
            g_warnedInProcess = true;
            line("zav: GL runs in process under emulation: textured rendering is known to be wrong there");
        }
        return;
    }
    YtSnprintf(g_privateDir, sizeof g_privateDir, "%s", dir);
    YtSnprintf(g_renderer, sizeof g_renderer, "%s", renderer);
}

// ---- The machine's GL in this process ----
// Its EGL has no window system here: the display is the surfaceless one and
// a window surface is a pbuffer of the window's size, whose frame is read
// back before each swap and posted to the window service.


PFNEGLGETDISPLAYPROC g_machineGetDisplay;
PFNEGLCHOOSECONFIGPROC g_machineChooseConfig;
PFNEGLGETCONFIGATTRIBPROC g_machineGetConfigAttrib;
PFNEGLSWAPBUFFERSPROC g_machineSwapBuffers;
PFNEGLMAKECURRENTPROC g_machineMakeCurrent;
PFNEGLQUERYSURFACEPROC g_machineQuerySurface;
PFNEGLDESTROYSURFACEPROC g_machineDestroySurface;
PFNEGLSURFACEATTRIBPROC g_machineSurfaceAttrib;
PFNEGLBINDTEXIMAGEPROC g_machineBindTexImage;
PFNEGLRELEASETEXIMAGEPROC g_machineReleaseTexImage;
PFNEGLCOPYBUFFERSPROC g_machineCopyBuffers;
PFNEGLGETCURRENTSURFACEPROC g_machineGetCurrentSurface;
// A window surface: the application knows it by the first pbuffer made for
// it (kept, so that its handle is never handed out again); when the window
// changes size a pbuffer of the new size takes its place (host).
struct WindowSurface {
    EGLSurface surface;  // the application's handle
    EGLSurface host;     // the pbuffer drawn to now
    void* window;
    EGLDisplay display;
    EGLConfig config;
};
WindowSurface g_windowSurfaces[8];
std::vector<uint8_t>* g_frame;

WindowSurface* windowSurface(EGLSurface s) {
    if (!s) return nullptr;
    for (WindowSurface& ws : g_windowSurfaces)
        if (ws.surface == s) return &ws;
    return nullptr;
}

EGLSurface hostOf(EGLSurface s) {
    WindowSurface* ws = windowSurface(s);
    return ws ? ws->host : s;
}

EGLBoolean inProcessSwapBuffers(EGLDisplay d, EGLSurface s) { return g_machineSwapBuffers(d, hostOf(s)); }
EGLBoolean inProcessMakeCurrent(EGLDisplay d, EGLSurface draw, EGLSurface read, EGLContext c) {
    return g_machineMakeCurrent(d, hostOf(draw), hostOf(read), c);
}
EGLBoolean inProcessQuerySurface(EGLDisplay d, EGLSurface s, EGLint a, EGLint* v) {
    return g_machineQuerySurface(d, hostOf(s), a, v);
}
EGLBoolean inProcessSurfaceAttrib(EGLDisplay d, EGLSurface s, EGLint a, EGLint v) {
    return g_machineSurfaceAttrib(d, hostOf(s), a, v);
}
EGLBoolean inProcessBindTexImage(EGLDisplay d, EGLSurface s, EGLint b) { return g_machineBindTexImage(d, hostOf(s), b); }
EGLBoolean inProcessReleaseTexImage(EGLDisplay d, EGLSurface s, EGLint b) {
    return g_machineReleaseTexImage(d, hostOf(s), b);
}
EGLBoolean inProcessCopyBuffers(EGLDisplay d, EGLSurface s, EGLNativePixmapType p) {
    return g_machineCopyBuffers(d, hostOf(s), p);
}
EGLSurface inProcessGetCurrentSurface(EGLint which) {
    EGLSurface s = g_machineGetCurrentSurface(which);
    for (const WindowSurface& ws : g_windowSurfaces)
        if (ws.surface && ws.host == s) return ws.surface;
    return s;
}
EGLBoolean inProcessDestroySurface(EGLDisplay d, EGLSurface s) {
    WindowSurface* ws = windowSurface(s);
    if (!ws) return g_machineDestroySurface(d, s);
    EGLBoolean r = g_machineDestroySurface(d, ws->surface);
    if (r && ws->host != ws->surface) g_machineDestroySurface(d, ws->host);
    if (r) *ws = WindowSurface{};
    return r;
}

// The window surface takes its window's size: a new pbuffer, current in
// place of the old one where that was current on this thread.
void inProcessFollowWindow(WindowSurface* ws) {
    int32_t w = 0, h = 0;
    EGLint cw = 0, ch = 0;
    if (windowSize(ws->window, &w, &h) != 0 || !g_machineQuerySurface(ws->display, ws->host, EGL_WIDTH, &cw) ||
        !g_machineQuerySurface(ws->display, ws->host, EGL_HEIGHT, &ch) || (cw == w && ch == h))
        return;
    const EGLint size[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    EGLSurface next = g_eglCreatePbufferSurface(ws->display, ws->config, size);
    if (next == EGL_NO_SURFACE) return;
    EGLSurface draw = g_machineGetCurrentSurface(EGL_DRAW), read = g_machineGetCurrentSurface(EGL_READ);
    if (draw == ws->host || read == ws->host) {
        if (!g_machineMakeCurrent(ws->display, draw == ws->host ? next : draw, read == ws->host ? next : read,
                                  g_eglGetCurrentContext())) {
            g_machineDestroySurface(ws->display, next);
            return;
        }
    }
    if (ws->host != ws->surface) g_machineDestroySurface(ws->display, ws->host);
    ws->host = next;
}

EGLDisplay inProcessGetDisplay(EGLNativeDisplayType id) {
    if (id != EGL_DEFAULT_DISPLAY) return g_machineGetDisplay(id);
    auto platformDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)g_eglGetProcAddress("eglGetPlatformDisplayEXT");
    return platformDisplay ? platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                           : EGL_NO_DISPLAY;
}

EGLBoolean inProcessChooseConfig(EGLDisplay dpy, const EGLint* attribs, EGLConfig* configs, EGLint size,
                                 EGLint* count) {
    EGLint list[130];
    int n = 0;
    bool typed = false;
    for (int i = 0; attribs && attribs[i] != EGL_NONE && n < 126; i += 2) {
        EGLint key = attribs[i], value = attribs[i + 1];
        if (key == EGL_SURFACE_TYPE && value != EGL_DONT_CARE && (value & EGL_WINDOW_BIT))
            value = (value & ~(EGL_WINDOW_BIT | EGL_PIXMAP_BIT)) | EGL_PBUFFER_BIT;
        typed = typed || key == EGL_SURFACE_TYPE;
        list[n++] = key;
        list[n++] = value;
    }
    if (!typed) list[n++] = EGL_SURFACE_TYPE, list[n++] = EGL_PBUFFER_BIT;
    list[n] = EGL_NONE;
    return g_machineChooseConfig(dpy, list, configs, size, count);
}

EGLBoolean inProcessGetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint* value) {
    EGLBoolean r = g_machineGetConfigAttrib(dpy, config, attribute, value);
    if (r && attribute == EGL_SURFACE_TYPE && (*value & EGL_PBUFFER_BIT)) *value |= EGL_WINDOW_BIT;
    return r;
}

EGLSurface inProcessCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType window,
                                        const EGLint* attribs) {
    (void)attribs;
    int32_t w, h;
    if (windowSize((void*)window, &w, &h) != 0) return EGL_NO_SURFACE;
    const EGLint size[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    EGLSurface s = g_eglCreatePbufferSurface(dpy, config, size);
    if (s == EGL_NO_SURFACE) return s;
    for (WindowSurface& ws : g_windowSurfaces)
        if (!ws.surface || ws.surface == s) {
            ws = {s, s, (void*)window, dpy, config};
            break;
        }
    return s;
}

void useMachineGL() {
    // Mesa's EGL would otherwise look for a window system.
    setenv("EGL_PLATFORM", "surfaceless", 0);
}

void adaptMachineEgl() {
    g_machineGetDisplay = g_eglGetDisplay;
    g_machineChooseConfig = g_eglChooseConfig;
    g_machineGetConfigAttrib = g_eglGetConfigAttrib;
    g_eglGetDisplay = inProcessGetDisplay;
    g_eglChooseConfig = inProcessChooseConfig;
    g_eglGetConfigAttrib = inProcessGetConfigAttrib;
    g_eglCreateWindowSurface = inProcessCreateWindowSurface;
    g_machineSwapBuffers = g_eglSwapBuffers;
    g_machineMakeCurrent = g_eglMakeCurrent;
    g_machineQuerySurface = g_eglQuerySurface;
    g_machineDestroySurface = g_eglDestroySurface;
    g_machineSurfaceAttrib = g_eglSurfaceAttrib;
    g_machineBindTexImage = g_eglBindTexImage;
    g_machineReleaseTexImage = g_eglReleaseTexImage;
    g_machineCopyBuffers = g_eglCopyBuffers;
    g_machineGetCurrentSurface = g_eglGetCurrentSurface;
    g_eglSwapBuffers = inProcessSwapBuffers;
    g_eglMakeCurrent = inProcessMakeCurrent;
    g_eglQuerySurface = inProcessQuerySurface;
    g_eglDestroySurface = inProcessDestroySurface;
    g_eglSurfaceAttrib = inProcessSurfaceAttrib;
    g_eglBindTexImage = inProcessBindTexImage;
    g_eglReleaseTexImage = inProcessReleaseTexImage;
    g_eglCopyBuffers = inProcessCopyBuffers;
    g_eglGetCurrentSurface = inProcessGetCurrentSurface;
}

// Pending: the module has started and its libraries are opened at the first
// use, once; GL and EGL calls from any thread wait for that. Done: opened,
// failed, or never asked for (the table is bound, or nothing reaches it).
enum { kLoadPending = 1, kLoadDone = 2 };
int g_libraryState = kLoadDone;
pthread_mutex_t g_loadLock = PTHREAD_MUTEX_INITIALIZER;

// Any library setting (SimulGles1Lib1 ...) names libraries of its own.
bool librariesConfigured() {
    for (int version = 1; version <= 2; version++)
        for (int k = 1; k <= 3; k++) {
            char key[32], setting[256];
            setting[0] = 0;
            YtSnprintf(key, sizeof key, "SimulGles%dLib%d", version, k);
            if (zavConfigGetStringZAV(key, setting) == ZAV_OK && setting[0]) return true;
        }
    return false;
}

bool libraryPresent(const char* name) {
    char path[PATH_MAX];
    return YtSnprintf(path, sizeof path, "%s/%s", g_privateDir, name) < (int)sizeof path && access(path, R_OK) == 0;
}

// The client library's own check when it is attached.
bool rendererRuns() {
    const char* path = getenv("ZAV_GL_RENDERER");
    if (!path || !*path) path = g_renderer;
    return *path && access(path, X_OK) == 0;
}

void rendererMissing() {
    char text[PATH_MAX + 96];
    YtSnprintf(text, sizeof text, "zav: the GL renderer %s cannot be started; GL is not available", g_renderer);
    line(text);
    g_zavGLGlobals.glesVersion = g_zavGLGlobals.eglVersion = 0;
}

// Nothing opened (GL never started, or its libraries failed): every name
// is bound to the entry that answers 0.
void bindNothing() {
    zavGLTerminate_loadlib();
    zavGLBind();
}

int loadLibraries() {
    if (!g_privateDir[0]) useMachineGL();
    if (zavGLInit_loadlib("libEGL.so.1", "libGLESv1_CM.so.1", "libEGL.so.1", "libGLESv2.so.2") != 0) return 1;
    if (g_privateDir[0]) {
        void* attach = g_zavGLGlobals.libraries[0]
                           ? zavGLLibraryGetSymbol_platform(g_zavGLGlobals.libraries[0], "zavGLClientAttach")
                           : nullptr;
        ZavGLClientHost host = {sizeof(ZavGLClientHost), windowSize, postFrame, line, g_renderer};
        if (!attach || ((ZavGLClientAttachFn)attach)(&host) != 0) {
            rendererMissing();
            zavGLTerminate_loadlib();
            return 1;
        }
        void* lib = g_zavGLGlobals.libraries[0];
        g_clientFollowWindow = (ZavGLClientFollowWindowFn)zavGLLibraryGetSymbol_platform(lib, "zavGLClientFollowWindow");
        // Read by the surface from any thread.
        __atomic_store_n(&g_clientDrain, (ZavGLClientDrainFn)zavGLLibraryGetSymbol_platform(lib, "zavGLClientDrain"),
                         __ATOMIC_RELEASE);
    }
    if (!g_privateDir[0]) adaptMachineEgl();
    g_zavGLGlobals.suspendProperty = 1;
    g_zavGLGlobals.eglVersion = 0x104;
    return 0;
}

}  // namespace

extern "C" {

int zavGLInit_platform(void) {
    choosePath();
    if (g_privateDir[0] && !librariesConfigured()) {
        // Our own client libraries under their usual names: opened at the
        // first GL or EGL call (or version query) rather than at start-up,
        // which applications that never draw with GL then do not pay for.
        // What decides the outcome now is checked now: the renderer program.
        if (!rendererRuns()) {
            rendererMissing();
            return 1;
        }
        int v = zavConfigGet("SysGlesVersion", 1) == 2 ? 2 : 1;
        if (libraryPresent("libEGL.so.1") &&
            libraryPresent(v == 2 ? "libGLESv2.so.2" : "libGLESv1_CM.so.1")) {
            g_zavGLGlobals.glesVersion = v == 2 ? 0x200 : 0x101;
            g_zavGLGlobals.suspendProperty = 1;
            g_zavGLGlobals.eglVersion = 0x104;
            zavGLBindLazy();
            __atomic_store_n(&g_libraryState, kLoadPending, __ATOMIC_RELEASE);
            return 0;
        }
    }
    int result = loadLibraries();
    if (result != 0) bindNothing();
    __atomic_store_n(&g_libraryState, kLoadDone, __ATOMIC_RELEASE);
    return result;
}

void zavGLEnsureLoaded(void) {
    if (__atomic_load_n(&g_libraryState, __ATOMIC_ACQUIRE) == kLoadDone) return;
    pthread_mutex_lock(&g_loadLock);
    int state = __atomic_load_n(&g_libraryState, __ATOMIC_ACQUIRE);
    if (state == kLoadPending) {
        if (loadLibraries() != 0) {
            g_zavGLGlobals.glesVersion = g_zavGLGlobals.eglVersion = 0;
            bindNothing();
        }
        __atomic_store_n(&g_libraryState, kLoadDone, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&g_loadLock);
}

zavBool zavGLLibrariesOpened_platform(void) {
    return __atomic_load_n(&g_libraryState, __ATOMIC_ACQUIRE) == kLoadDone ? 1 : 0;
}

void zavGLWindowChanged_platform(void* display, void* surface) {
    (void)display;
    if (g_clientFollowWindow && surface) g_clientFollowWindow(surface);
    if (!g_privateDir[0])
        if (WindowSurface* ws = windowSurface((EGLSurface)surface)) inProcessFollowWindow(ws);
}

void zavGLWaitFramesPosted_internal(void) {
    if (ZavGLClientDrainFn drain = __atomic_load_n(&g_clientDrain, __ATOMIC_ACQUIRE)) drain();
}

void zavGLTerminate_platform(void) {
    // The last swapped frame is posted before the window can go.
    zavGLWaitFramesPosted_internal();
    __atomic_store_n(&g_clientDrain, (ZavGLClientDrainFn) nullptr, __ATOMIC_RELEASE);
    g_clientFollowWindow = nullptr;
    // Libraries never opened stay closed: a late call answers 0 (the GL
    // names' stubs do so by themselves; the EGL names are bound to the entry
    // that answers 0).
    pthread_mutex_lock(&g_loadLock);
    if (__atomic_load_n(&g_libraryState, __ATOMIC_ACQUIRE) == kLoadPending) {
        zavGLTerminate_loadlib();
        zavGLBindEgl();
        __atomic_store_n(&g_libraryState, kLoadDone, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&g_loadLock);
    zavGLTerminate_loadlib();
}

void* zavGLGetNativeWindow_platform(void) { return nativeWindow(); }

void* zavGLLibraryOpen_platform(const char* name) {
    if (!name || !*name) return nullptr;
    if (g_privateDir[0] && !strchr(name, '/')) {
        char path[PATH_MAX];
        if (YtSnprintf(path, sizeof path, "%s/%s", g_privateDir, name) < (int)sizeof path)
            if (void* lib = dlopen(path, RTLD_NOW | RTLD_GLOBAL)) return lib;
    }
    zavInternalCallBegin();
    void* lib = zavLibraryOpen(name);
    zavInternalCallEnd();
    return lib;
}

void* zavGLLibraryGetSymbol_platform(void* library, const char* name) {
    return zavLibraryGetSymbol(library, name);
}

void zavGLLibraryClose_platform(void* library) {
    zavInternalCallBegin();
    zavLibraryClose(library);
    zavInternalCallEnd();
}

void zavGLBeforeSwap_platform(void* display, void* surface) {
    if (g_privateDir[0] || !surface) return;
    void* window = nullptr;
    for (const WindowSurface& ws : g_windowSurfaces)
        if (ws.surface == surface) window = ws.window;
    if (!window) return;
    // g_eglQuerySurface answers for the pbuffer drawn to now.
    typedef void (*ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
    typedef void (*GetIntegerv)(GLenum, GLint*);
    typedef void (*PixelStorei)(GLenum, GLint);
    typedef void (*BindFramebuffer)(GLenum, GLuint);
    auto readPixels = (ReadPixels)zavGetGLSymbol("glReadPixels");
    auto getIntegerv = (GetIntegerv)zavGetGLSymbol("glGetIntegerv");
    auto pixelStorei = (PixelStorei)zavGetGLSymbol("glPixelStorei");
    auto bindFramebuffer = (BindFramebuffer)g_eglGetProcAddress("glBindFramebuffer");
    EGLint w = 0, h = 0;
    if (!g_eglQuerySurface((EGLDisplay)display, (EGLSurface)surface, EGL_WIDTH, &w) ||
        !g_eglQuerySurface((EGLDisplay)display, (EGLSurface)surface, EGL_HEIGHT, &h) || w <= 0 || h <= 0)
        return;
    if (!g_frame) g_frame = new std::vector<uint8_t>();
    g_frame->resize((size_t)w * h * 4);
    GLint framebuffer = 0, alignment = 4;
    getIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    getIntegerv(GL_PACK_ALIGNMENT, &alignment);
    if (framebuffer && bindFramebuffer) bindFramebuffer(GL_FRAMEBUFFER, 0);
    pixelStorei(GL_PACK_ALIGNMENT, 4);
    readPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, g_frame->data());
    pixelStorei(GL_PACK_ALIGNMENT, alignment);
    if (framebuffer && bindFramebuffer) bindFramebuffer(GL_FRAMEBUFFER, (GLuint)framebuffer);
    zavWinPostExternalFrame(g_frame->data(), w, h, w * 4, ZAV_WIN_FRAME_RGBA_BYTES, ZAV_WIN_FRAME_BOTTOM_UP);
}

void* zavGLExportedProc_internal(const char* name) {
    int index = zavExportFind(name);
    if (index < 0 || index >= ZAV_EXPORT_FIRST_RUNTIME) return nullptr;
    if (!(g_zavExportAttributes[index] & ZAV_EXPORT_ATTR_GL)) return nullptr;
    uintptr_t f = zavExportLinkedFunction(index);
    return f ? (void*)f : (void*)&zavGLUnavailable;
}

}  // extern "C"
