// Process entry: this thread becomes the OS thread and runs the platform's
// event loop; the application thread runs the loader driver.
#include "device/zavDevice.h"
#include "device/zavThread.h"
#include "loader/zavExec.h"

#include <malloc.h>

#if defined(__arm__)
#include <signal.h>
#include <sched.h>
#include <sys/syscall.h>
#endif

// Read from the binary by `zav --version`: the runtime takes no arguments.
extern "C" __attribute__((used)) const char zavRuntimeVersionTag[] =
    "ZAV-RUNTIME-VERSION " ZAV_PRODUCT_VERSION " build " ZAV_BUILD_NUMBER;

#if defined(__arm__)
namespace {
// The emulator this runtime runs under (qemu-user) drops all the code it has
// translated when a process creates its first thread, and translates it again
// as it runs. A thread that ends at once, created before the libraries' own
// start-up code, moves that drop to the point where nearly nothing translated
// is used again: the C library's functions, the allocator and the start-up
// path are then translated once instead of twice. On a processor of its own
// it costs one short-lived thread. It runs only the exit call, on a stack of
// its own, with every signal blocked (so none is delivered to it).
alignas(16) unsigned char g_earlyThreadStack[256];

void startEarlyThread(int, char**, char**) {
    sigset_t all, saved;
    sigfillset(&all);
    if (sigprocmask(SIG_SETMASK, &all, &saved) != 0) return;
    register long r0 asm("r0") = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM;
    register long r1 asm("r1") = (long)(g_earlyThreadStack + sizeof g_earlyThreadStack);
    register long r2 asm("r2") = 0;
    register long r3 asm("r3") = 0;
    register long r4 asm("r4") = 0;
    // r7 carries the call number; it is saved and restored around the call
    // because it may be the frame pointer. The new thread (r0 == 0) calls
    // exit at once: it returns into nothing.
    asm volatile(
        "push {r7}\n\t"
        "mov r7, %[clone]\n\t"
        "svc #0\n\t"
        "cmp r0, #0\n\t"
        "bne 1f\n\t"
        "mov r0, #0\n\t"
        "mov r7, %[exit]\n\t"
        "svc #0\n"
        "1:\n\t"
        "pop {r7}"
        : "+r"(r0)
        : "r"(r1), "r"(r2), "r"(r3), "r"(r4), [clone] "i"(SYS_clone), [exit] "i"(SYS_exit)
        : "memory", "cc");
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

// Run before the shared libraries' start-up functions and the runtime's own.
__attribute__((section(".preinit_array"), used)) void (*const g_earlyThread)(int, char**, char**) = startEarlyThread;
}  // namespace
#endif

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    zavExecMarkStage_platform("main");
    // The C library's allocator serves every thread from its one main arena:
    // the runtime's own heaps are not in it, and a second arena made at the
    // application thread's first allocation (its set-up code and a 1 MiB
    // mapping) would be start-up work for nothing.
    mallopt(M_ARENA_MAX, 1);
    zavExecInstallCrashReport_platform();
    if (!zavLoaderBootstrap()) return 1;
    zavDeviceInitOSThread();
    zavThreadSetOSThread();
    zavPlatformThread* application = zavThreadCreate_platform(threadMain, nullptr, 0, nullptr);
    if (!application) {
        zavLoaderTerminate();
        return 1;
    }
    zavDeviceRunOSThread();
    void* result = nullptr;
    zavThreadJoin_platform(application, &result);
    zavLoaderTerminate();
    // The exit code of the last executable, as a signed byte.
    return (int)(int8_t)(intptr_t)result;
}
