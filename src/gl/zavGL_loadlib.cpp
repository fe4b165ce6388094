// Loading the platform's GL libraries and finding their functions.
#include "core/zavError.h"
#include "file/YtPath.h"
#include "gl/zavGL.h"
#include "config/zavConfig.h"
#include "stdlib/YtStdlib.h"

namespace {

const char* const kPrefix[] = {"SimulGles1", "SimulGles2"};

void closeAll() {
    for (void*& lib : g_zavGLGlobals.libraries) {
        if (lib) zavGLLibraryClose_platform(lib);
        lib = nullptr;
    }
}

bool loadVersion(int version, const char* egl, const char* gles) {
    const char* defaults[3] = {egl, gles, nullptr};
    int slot = 0;
    for (int k = 1; k <= 3; k++) {
        char key[32], setting[256], path[128];
        YtSnprintf(key, sizeof key, "%sLib%d", kPrefix[version - 1], k);
        const char* name = defaults[k - 1];
        if (zavConfigGetStringZAV(key, setting) == ZAV_OK && setting[0]) name = setting;
        if (!name) continue;
        // Joined onto an empty path, as a path is made; a setting naming the
        // library by absolute path keeps its leading "/", which the join
        // would drop.
        path[0] = name[0] == '/' ? '/' : 0;
        path[1] = 0;
        YtPathJoin(path, name, sizeof path);
        void* lib = zavGLLibraryOpen_platform(path);
        if (lib && slot < ZAV_GL_LIBRARIES) g_zavGLGlobals.libraries[slot++] = lib;
    }
    void* unavailable = (void*)&zavGLUnavailable;
    if (g_zavGLGlobals.libraries[0] && zavGetGLSymbol("eglQueryContext") != unavailable &&
        zavGetGLSymbol(version == 2 ? "glVertexAttribPointer" : "glVertexPointer") != unavailable) {
        g_zavGLGlobals.glesVersion = version == 1 ? 0x101 : 0x200;
        g_zavGLGlobals.eglVersion = version == 1 ? 0x101 : 0x103;
        zavGLBind();
        return true;
    }
    g_zavGLGlobals.glesVersion = 0;
    g_zavGLGlobals.eglVersion = 0;
    closeAll();
    return false;
}

}  // namespace

extern "C" {

uint32_t zavGLNotFoundMsg(void) { return 0; }

int zavGLInit_loadlib(const char* egl1, const char* gles1, const char* egl2, const char* gles2) {
    int v = zavConfigGet("SysGlesVersion", 1);
    // Any other version number uses the first name set.
    if (v != 2) v = 1;
    int w = v == 1 ? 2 : 1;
    if (loadVersion(v, v == 1 ? egl1 : egl2, v == 1 ? gles1 : gles2)) return 0;
    if (loadVersion(w, w == 1 ? egl1 : egl2, w == 1 ? gles1 : gles2)) return 0;
    return 1;
}

// The libraries are forgotten, never closed: a library unloaded while its
// context or its threads are still alive takes code they may still run, and
// the next run of the process opens the same ones again.
void zavGLTerminate_loadlib(void) {
    for (void*& lib : g_zavGLGlobals.libraries) lib = nullptr;
}

void* zavGetGLSymbol(const char* name) {
    void** libs = g_zavGLGlobals.libraries;
    if (!libs[0] && !libs[1] && !libs[2]) return (void*)&zavGLNotFoundMsg;
    void* found = nullptr;
    zavInternalCallBegin();
    for (int i = 0; i < ZAV_GL_LIBRARIES && !found; i++)
        if (libs[i]) found = zavGLLibraryGetSymbol_platform(libs[i], name);
    zavInternalCallEnd();
    return found ? found : (void*)&zavGLUnavailable;
}

}  // extern "C"
