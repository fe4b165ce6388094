// Stand-ins for functions of other modules, used only while those modules
// are not linked into the file module's test binaries; real definitions take
// precedence over these weak ones.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <string>

#include "core/zavTypes.h"

std::map<std::string, std::string> g_testConfig;

extern "C" {
__attribute__((weak)) void* zavMallocOS(size_t size, int) { return malloc(size); }
__attribute__((weak)) void zavFreeOS(void* p) { free(p); }
__attribute__((weak)) zavResult zavConfigGetStringZAV(const char* key, char* out) {
    auto it = g_testConfig.find(key);
    if (it == g_testConfig.end()) return 1;
    strncpy(out, it->second.c_str(), 255);
    out[255] = 0;
    return 0;
}
__attribute__((weak)) zavBool zavConfigGetBool(const char* key, int defaultValue) {
    auto it = g_testConfig.find(key);
    return it == g_testConfig.end() ? (zavBool)defaultValue : (zavBool)(atoi(it->second.c_str()) & 0xFF);
}
__attribute__((weak)) uint64_t zavCallbacksInvoke(void* function, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                                                  uintptr_t a4, uintptr_t a5) {
    typedef uint64_t (*Fn)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
    return ((Fn)function)(a1, a2, a3, a4, a5);
}
__attribute__((weak)) void zavCallbacksUnRegisterDevice(zavDeviceID, uintptr_t) {}
__attribute__((weak)) int YtDebugErrorShow(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fputc('\n', stderr);
    return 0;
}
}

