// The platform's dynamic loader for the "zavLibrary" extension, and the
// process id the dialog requests carry.
#include <dlfcn.h>
#include <unistd.h>

#include "core/zavExt.h"

ZAV_EXTERN_C_BEGIN

void* zavLibraryOpen_platform(const char* name) { return dlopen(name, RTLD_NOW | RTLD_GLOBAL); }

void* zavLibraryGetSymbol_platform(void* handle, const char* name) {
    // The application's null and -1 stand for the loader's two special scopes.
    if (!handle) return dlsym(RTLD_DEFAULT, name);
    if (handle == (void*)(intptr_t)-1) return dlsym(RTLD_NEXT, name);
    return dlsym(handle, name);
}

int zavLibraryClose_platform(void* handle) { return handle ? dlclose(handle) : -1; }

const char* zavLibraryError_platform(void) { return dlerror(); }

int32_t zavExtProcessId_platform(void) { return (int32_t)getpid(); }

ZAV_EXTERN_C_END
