// The GL module's platform layer: which GL libraries to open, the library
// service, the native window, and frames to the window service.
//
// Under emulation the platform's GL libraries are our own client libraries
// (src/services/gl/client) in a private folder searched first: they send
// every call to zav-gl-renderer, a native program rendering on the machine's
// GL. With ZAV_GL=inprocess, or when the runtime runs natively on ARM, the
// machine's own GL libraries are opened in this process.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include "core/zavError.h"
#include "gl/zavGL.h"
#include "config/zavConfig.h"
#include "standins/zavStandins.h"
#include "surface/zavSurface_platform.h"
#include "loader/zavExportList.h"
#include "loader/zavExports.h"
#include "services/gl/zavGLClientHost.h"
#include "stdlib/YtStdlib.h"

#include "debug/zavDebug.h"
#include "services/window/zavWindow.h"

namespace {

char g_privateDir[PATH_MAX];  // empty: the machine's GL in process
char g_renderer[PATH_MAX];
bool g_warnedInProcess;
int g_windowToken;  // the native window when no window service is linked

void line(const char* text) {
    char buffer[320];
    YtSnprintf(buffer, sizeof buffer, "%s\n", text);
    zavDebugOutputString(buffer);
}

void* nativeWindow() {
    if (void* w = zavSurfaceGetWindow_platform()) return w;
    return &g_windowToken;
}

int windowSize(void* window, int32_t* width, int32_t* height) {
    if (!window || window != nativeWindow()) return 1;
    int size[2] = {1024, 600};
    if (window != &g_windowToken &&
        zavWinGetWindowPropertyIv((zavWinWindow*)window, ZAV_WIN_PROP_BUFFER_SIZE, size) != 0)
        return 1;
    *width = size[0];
    *height = size[1];
    return 0;
}

void postFrame(void* window, const void* pixels, int32_t width, int32_t height, int32_t pitch) {
    if (window != nativeWindow()) return;
    zavWinPostExternalFrame(pixels, width, height, pitch, ZAV_WIN_FRAME_XRGB_WORDS, 0);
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

}  // namespace

extern "C" {

int zavGLInit_platform(void) {
    choosePath();
    if (zavGLInit_loadlib("libEGL.so.1", "libGLESv1_CM.so.1", "libEGL.so.1", "libGLESv2.so.2") != 0) return 1;
    if (g_privateDir[0]) {
        void* attach = g_zavGLGlobals.libraries[0]
                           ? zavGLLibraryGetSymbol_platform(g_zavGLGlobals.libraries[0], "zavGLClientAttach")
                           : nullptr;
        ZavGLClientHost host = {sizeof(ZavGLClientHost), windowSize, postFrame, line, g_renderer};
        if (!attach || ((ZavGLClientAttachFn)attach)(&host) != 0) {
            char text[PATH_MAX + 96];
            YtSnprintf(text, sizeof text, "zav: the GL renderer %s cannot be started; GL is not available",
                       g_renderer);
            line(text);
            g_zavGLGlobals.glesVersion = g_zavGLGlobals.eglVersion = 0;
            zavGLTerminate_loadlib();
            return 1;
        }
    }
    g_zavGLGlobals.suspendProperty = 1;
    g_zavGLGlobals.eglVersion = 0x104;
    return 0;
}

void zavGLTerminate_platform(void) { zavGLTerminate_loadlib(); }

void* zavGLGetNativeWindow_platform(void) { return nativeWindow(); }

void* zavGLLibraryOpen_platform(const char* name) {
    if (!name || !*name) return nullptr;
    if (g_privateDir[0] && !strchr(name, '/')) {
        char path[PATH_MAX];
        if (YtSnprintf(path, sizeof path, "%s/%s", g_privateDir, name) < (int)sizeof path)
            if (void* lib = dlopen(path, RTLD_NOW | RTLD_GLOBAL)) return lib;
    }
    return dlopen(name, RTLD_NOW | RTLD_GLOBAL);
}

void* zavGLLibraryGetSymbol_platform(void* library, const char* name) {
    return dlsym(library, name);
}

void zavGLLibraryClose_platform(void* library) {
    dlclose(library);
}

void zavGLBeforeSwap_platform(void* display, void* surface) {
    (void)display;
    (void)surface;
}

void* zavGLExportedProc_internal(const char* name) {
    int index = zavExportFind(name);
    if (index < 0 || index >= ZAV_EXPORT_FIRST_RUNTIME) return nullptr;
    if (!(g_zavExportAttributes[index] & ZAV_EXPORT_ATTR_GL)) return nullptr;
    uintptr_t f = zavExportLinkedFunction(index);
    return f ? (void*)f : (void*)&zavGLUnavailable;
}

}  // extern "C"
