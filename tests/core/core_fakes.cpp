/*
 * Keeps settings, error texts and thread records in process-wide variables, which tests set and
 * inspect through corefake while the __wrap_ functions hand the same state to the code under test.
 * A value stored by setConfig, or by a module through the wrapped string setter, is what the next
 * wrapped read finds. The state outlives a single test, so the fixtures that depend on it call
 * reset before they initialise the modules.
 */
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

// Each stand-in replaces the runtime's function for the calls between
// objects of this test binary through the linker's --wrap (the list is in
// tests/core/CMakeLists.txt): the binary still links every module library,
// as the product does.

namespace {
std::mutex g_mutex;
struct NoCase {
    // Ignores case, so "DisableThunks" and "disablethunks" are the same entry.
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

extern "C" int __wrap_zavConfigGet(const char* key, int defaultValue) {
    auto it = config().find(key);
    return it == config().end() ? defaultValue : it->second;
}
// Keeps the low byte of the setting: 257 reads as 1, but 256 reads as 0.
extern "C" zavBool __wrap_zavConfigGetBool(const char* key, int defaultValue) {
    return (zavBool)(__wrap_zavConfigGet(key, defaultValue) & 0xFF);
}
extern "C" zavResult __wrap_zavConfigSetString(const char*, const char* key, const char* value, int) {
    // Text without a leading number is stored as 0, and from then on hides the caller's default.
    config()[key] = atoi(value);
    return 0;
}

extern "C" int __wrap_YtDebugErrorShow(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // Covers only this append; messages() hands out the vector unlocked, so read it once other
    // threads have stopped reporting.
    std::lock_guard<std::mutex> hold(g_mutex);
    corefake::messages().push_back(text);
    return 0;
}


extern "C" zavBool __wrap_zavThreadsAvailable(void) { return 1; }
extern "C" void __wrap_zavThreadSetThreadsDisabled_internal(zavBool) {}
extern "C" _zavThread* __wrap_zavThreadGetCurrent_internal(void) { return g_thread; }
extern "C" zavThreadTLS* __wrap_zavThreadGetTLSRecord_internal(void) { return nullptr; }
extern "C" _zavThread* __wrap_zavThreadGetMainAppThread(void) { return g_mainThread; }
// Counts and returns, so the code after an exit call goes on running here.
extern "C" void __wrap_zavThreadExit(void*) { g_exitCalls++; }
extern "C" void __wrap_zavAppThreadCleanup(void) {}
extern "C" void __wrap_zavAppThreadFinished(void*) { g_finishedCalls++; }
