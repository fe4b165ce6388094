// Looks the sdl backend's SDL2 calls up in the library (zavWindowSdlCalls.h).
#include <dlfcn.h>

#include <mutex>

#include "services/window/backends/zavWindowSdlCalls.h"

// Fills the table that the SDL_ macros call through, so zavSdlLoad must have returned 1 before any
// of them is used.
zavSdlCalls g_zavSdl;

int zavSdlLoad(const char** why) {
    static std::once_flag once;
    static const char* failure = nullptr;
    // Threads that arrive during the first call wait for it; later calls get the same result, so a
    // failed load is not tried again.
    std::call_once(once, [] {
        void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            failure = "the SDL2 library (libSDL2-2.0.so.0) cannot be loaded";
            return;
        }
// The first missing name stays as the reason while the remaining lookups still run.
#define ZAV_SDL_FIND(name)                                                                            \
    g_zavSdl.name = reinterpret_cast<decltype(g_zavSdl.name)>(dlsym(lib, "SDL_" #name));            \
    if (!g_zavSdl.name && !failure) failure = "the SDL2 library lacks a call the window needs (SDL_" #name ")";
        ZAV_SDL_CALLS(ZAV_SDL_FIND)
#undef ZAV_SDL_FIND
    });
    if (why) *why = failure;
    return failure ? 0 : 1;
}
