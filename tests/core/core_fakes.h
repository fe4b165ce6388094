// Stand-ins for the neighbours of the execution environment (configuration,
// error dialog, thread records), put in place of the real functions with the
// linker's --wrap; the real modules are linked as in the product.
#ifndef ZAV_TESTS_CORE_FAKES_H
#define ZAV_TESTS_CORE_FAKES_H

#include <string>
#include <vector>

#include "device/zavThread.h"

// The caller's stack pointer.
static inline __attribute__((always_inline)) uintptr_t currentSp() {
    uintptr_t sp;
#if defined(__arm__)
    __asm__ volatile("mov %0, sp" : "=r"(sp));
#else
    __asm__ volatile("mov %%rsp, %0" : "=r"(sp));
#endif
    return sp;
}

namespace corefake {
void setConfig(const std::string& key, int value);
void clearConfig();
std::vector<std::string>& messages();  // texts passed to YtDebugErrorShow
// The thread record returned for every thread, or null.
void setCurrentThread(_zavThread* thread);
void setMainThread(_zavThread* thread);  // the main application thread
int exitCalls();  // zavThreadExit calls since the last reset
int finishedCalls();
void reset();
}  // namespace corefake

#endif
