#include "core_fakes.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include <map>
#include <mutex>

#include "config/zavConfig.h"
#include "debug/zavDebug.h"
#include "memory/zavMemory.h"

#define WEAK extern "C" __attribute__((weak))

namespace {
std::mutex g_mutex;
struct NoCase {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};
std::map<std::string, int, NoCase>& config() {
    static std::map<std::string, int, NoCase> m;
    return m;
}
_zavThread* g_thread = nullptr;
_zavThread* g_mainThread = nullptr;
int g_exitCalls = 0;
int g_finishedCalls = 0;
}  // namespace

namespace corefake {
void setConfig(const std::string& key, int value) { config()[key] = value; }
void clearConfig() { config().clear(); }
std::vector<std::string>& messages() {
    static std::vector<std::string> m;
    return m;
}
void setCurrentThread(_zavThread* thread) { g_thread = thread; }
void setMainThread(_zavThread* thread) { g_mainThread = thread; }
int exitCalls() { return g_exitCalls; }
int finishedCalls() { return g_finishedCalls; }
void reset() {
    clearConfig();
    messages().clear();
    g_thread = nullptr;
    g_mainThread = nullptr;
    g_exitCalls = 0;
    g_finishedCalls = 0;
}
}  // namespace corefake

WEAK int zavConfigGet(const char* key, int defaultValue) {
    auto it = config().find(key);
    return it == config().end() ? defaultValue : it->second;
}
WEAK zavBool zavConfigGetBool(const char* key, int defaultValue) {
    return (zavBool)(zavConfigGet(key, defaultValue) & 0xFF);
}
WEAK zavResult zavConfigSetString(const char*, const char* key, const char* value, int) {
    config()[key] = atoi(value);
    return 0;
}

WEAK int YtDebugErrorShow(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> hold(g_mutex);
    corefake::messages().push_back(text);
    return 0;
}

WEAK void* zavMallocOS(size_t size, int) { return malloc(size); }
WEAK void zavFreeOS(void* p) { free(p); }
WEAK void* zavMallocOSGuarded(size_t size, const char*, int) { return malloc(size); }
WEAK void zavFreeOSGuarded(void* p) { free(p); }

WEAK zavBool zavThreadsAvailable(void) { return 1; }
WEAK void zavThreadSetThreadsDisabled_internal(zavBool) {}
WEAK _zavThread* zavThreadGetCurrent_internal(void) { return g_thread; }
WEAK zavThreadTLS* zavThreadGetTLSRecord_internal(void) { return nullptr; }
WEAK _zavThread* zavThreadGetMainAppThread(void) { return g_mainThread; }
WEAK void zavThreadExit(void*) { g_exitCalls++; }
WEAK void zavAppThreadCleanup(void) {}
WEAK void zavAppThreadFinished(void*) { g_finishedCalls++; }
