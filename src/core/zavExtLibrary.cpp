// "zavLibrary" (also "zavExtLoadLibaray"): host libraries opened through the
// platform's loader, with the name's letter case corrected against the file
// system first.
#include "core/zavExt.h"
#include "file/zavFile.h"
#include "stdlib/YtStdlib.h"

namespace {
// Set after each operation: the next GetErrorString fetches the loader's text.
bool g_errorPending = false;
char g_errorText[256];
}  // namespace

ZAV_EXTERN_C_BEGIN

void* zavLibraryOpen(const char* name) {
    g_errorPending = true;
    if (!name) return nullptr;
    char path[256];
    YtStrncpy(path, name, sizeof path - 1);
    path[sizeof path - 1] = 0;
    char corrected[256];
    YtStrcpy(corrected, path);
    // A name that cannot be corrected is opened as given.
    if (zavFileGetNameIgnoreCase(corrected)) YtStrcpy(path, corrected);
    return zavLibraryOpen_platform(path);
}

zavResult zavLibraryClose(void* handle) {
    g_errorPending = true;
    return zavLibraryClose_platform(handle) == 0 ? 1 : 0;
}

void* zavLibraryGetSymbol(void* handle, const char* name) {
    g_errorPending = true;
    if (!name) return nullptr;
    return zavLibraryGetSymbol_platform(handle, name);
}

const char* zavLibraryGetErrorString(void) {
    if (g_errorPending) {
        g_errorPending = false;
        const char* text = zavLibraryError_platform();
        YtStrncpy(g_errorText, text ? text : "", sizeof g_errorText - 1);
        g_errorText[sizeof g_errorText - 1] = 0;
    }
    return g_errorText;
}

void zavExtLibrary_register(void) {
    static const void* const table[] = {
        (void*)&zavLibraryOpen, (void*)&zavLibraryClose, (void*)&zavLibraryGetErrorString,
        (void*)&zavLibraryGetSymbol, (void*)&zavLibraryOpen, (void*)&zavLibraryClose,
        (void*)&zavLibraryGetErrorString, (void*)&zavLibraryGetSymbol,
    };
    zavExtRegister("zavLibrary", table, sizeof table, nullptr, nullptr, nullptr, 0);
    zavExtRegister("zavExtLoadLibaray", table, sizeof table, nullptr, nullptr, nullptr, 0);
}

ZAV_EXTERN_C_END
