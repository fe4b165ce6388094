// The crash report: when code in the runtime's process faults (a bad access,
// an undefined instruction, a division trap, an abort), one block on
// standard error says what happened and where, in the application's terms,
// and the process ends with 128 + the signal's number, as shells report a
// process ended by a signal.
//
// Everything here runs inside the signal handler: no allocation, no stdio,
// no locks that the faulting thread might hold.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>

#include "debug/zavDebug.h"
#include "device/zavDevice.h"
#include "device/zavDeviceThreadState.h"
#include "loader/zavExec.h"
#include "loader/zavExports.h"

namespace {

// Install and remove both walk this list, so a signal added here is caught and later reset without
// further changes. It also needs a case in signalName, or the report calls it just "signal".
const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Each prepared thread maps a stack of this size for itself. onFault keeps its 4096-byte text
// buffer there, so the size has to stay well above that.
const size_t kAltStackSize = 64 * 1024;

// Where the current image lives, for offsets into it.
std::atomic<uintptr_t> g_codeStart{0}, g_dataStart{0};
std::atomic<uint32_t> g_codeSize{0}, g_dataSize{0}, g_linkBase{0}, g_splitOffset{0};
// A pipe through which a word is read only if it is readable: writing from a
// bad address fails with EFAULT instead of faulting again.
int g_probe[2] = {-1, -1};
// Goes from 0 to 1 at the first fault and is not reset, because the process ends with that report.
std::atomic<int> g_reporting{0};
// Set once this thread's alternate stack is registered. It is null both before that and after a
// failed attempt, so a later call may try again.
thread_local void* t_altStack;

// The report is gathered here and written at the end, which keeps its lines together on standard
// error. Text that does not fit in the buffer is dropped.
struct Out {
    char text[4096];
    size_t used = 0;
    void put(const char* s) {
        while (*s && used < sizeof text) text[used++] = *s++;
    }
    void hex(uint32_t v) {
        char digits[11] = "0x00000000";
        // Nibble i lands at index 9 - i, the lowest one last: for 0x1f, 'f' goes to index 9 and
        // '1' to index 8, giving 0x0000001f.
        for (int i = 0; i < 8; i++) digits[9 - i] = "0123456789abcdef"[(v >> (4 * i)) & 15];
        put(digits);
    }
    void dec(int v) {
        char digits[12];
        int n = 0;
        // Widening before the negation keeps the most negative int representable. The digits come
        // out lowest first, so 139 is stored as 9, 3, 1 and then printed from the end.
        unsigned u = v < 0 ? (unsigned)-(long long)v : (unsigned)v;
        do digits[n++] = (char)('0' + u % 10); while ((u /= 10) && n < 11);
        if (v < 0) put("-");
        while (n) {
            char c[2] = {digits[--n], 0};
            put(c);
        }
    }
    void write2() {
        const char* p = text;
        size_t left = used;
        while (left > 0) {
            ssize_t n = write(2, p, left);
            // A write cut short by a signal is repeated and a partial one continued. Any other
            // failure ends the attempt, since there is nowhere left to report it.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            p += n;
            left -= (size_t)n;
        }
    }
};

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV (bad memory access)";
        case SIGBUS: return "SIGBUS (misaligned or bad memory access)";
        case SIGILL: return "SIGILL (undefined instruction)";
        case SIGFPE: return "SIGFPE (arithmetic trap)";
        case SIGABRT: return "SIGABRT (abort)";
        default: return "signal";
    }
}

// Says where an address is: in the image (with its offset and link address)
// or elsewhere.
[[maybe_unused]] void where(Out& o, uintptr_t address) {
    uintptr_t code = g_codeStart.load(), data = g_dataStart.load();
    uint32_t codeSize = g_codeSize.load(), dataSize = g_dataSize.load();
    // The subtraction is unsigned: an address below the start wraps to a huge value, so one
    // comparison checks both ends of the range.
    if (code && address - code < codeSize) {
        o.put(" (image offset ");
        o.hex((uint32_t)(address - code));
        o.put(", link address ");
        o.hex((uint32_t)(address - code + g_linkBase.load()));
        o.put(")");
    } else if (data && address - data < dataSize) {
        o.put(" (image data offset ");
        // The data block has its own mapping, so its offset within the image is its own offset
        // plus the split: 0x10 into the data with a split of 0x8000 is image offset 0x8010.
        o.hex((uint32_t)(address - data + g_splitOffset.load()));
        o.put(", link address ");
        o.hex((uint32_t)(address - data + g_splitOffset.load() + g_linkBase.load()));
        o.put(")");
    } else if (code) {
        o.put(" (not in the image: runtime or library code)");
    }
}

[[maybe_unused]] bool readWord(uintptr_t address, uint32_t* word) {
    // An aligned word cannot straddle two pages, so it is readable as a whole or not at all.
    // Reading it back below also empties the pipe for the next word.
    if (g_probe[1] < 0 || (address & 3)) return false;
    if (write(g_probe[1], (const void*)address, 4) != 4) return false;
    return read(g_probe[0], word, 4) == 4;
}

void onFault(int sig, siginfo_t* info, void* context) {
    if (g_reporting.exchange(1) != 0) {
        // Another thread is writing its report and will end the process.
        for (;;) pause();
    }
    Out o;
    o.put("==== crash: ");
    o.put(signalName(sig));
    o.put(", signal ");
    o.dec(sig);
    // An abort is raised on purpose and has no faulting address to show.
    if (sig != SIGABRT) {
        o.put(", at address ");
        o.hex((uint32_t)(uintptr_t)info->si_addr);
    }
    o.put(" ====\n");
#if defined(__arm__)
    const mcontext_t& m = ((ucontext_t*)context)->uc_mcontext;
    const uint32_t r[16] = {(uint32_t)m.arm_r0, (uint32_t)m.arm_r1, (uint32_t)m.arm_r2,  (uint32_t)m.arm_r3,
                            (uint32_t)m.arm_r4, (uint32_t)m.arm_r5, (uint32_t)m.arm_r6,  (uint32_t)m.arm_r7,
                            (uint32_t)m.arm_r8, (uint32_t)m.arm_r9, (uint32_t)m.arm_r10, (uint32_t)m.arm_fp,
                            (uint32_t)m.arm_ip, (uint32_t)m.arm_sp, (uint32_t)m.arm_lr,  (uint32_t)m.arm_pc};
    o.put("pc ");
    o.hex(r[15]);
    where(o, r[15]);
    o.put("\nlr ");
    o.hex(r[14]);
    where(o, r[14]);
    o.put("\n");
#else
    (void)context;
#endif
    zavDeviceThreadState* state = zavDeviceGetTLS();
    if (state && state->callBoundary) {
        const char* name = zavExportNameOfFunction_internal(state->callBoundary);
        o.put("inside the runtime function ");
        o.put(name ? name : "(unknown)");
        o.put(" (the last one this thread entered)\n");
    }
#if defined(__arm__)
    static const char* const kNames[16] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7",
                                           "r8", "r9", "r10", "fp", "ip", "sp", "lr", "pc"};
    for (int i = 0; i < 16; i++) {
        o.put(i % 4 ? "  " : "");
        o.put(kNames[i]);
        o.put(i >= 10 ? " " : "  ");
        o.hex(r[i]);
        if (i % 4 == 3) o.put("\n");
    }
    o.put("cpsr ");
    o.hex((uint32_t)m.arm_cpsr);
    o.put((m.arm_cpsr & 0x20) ? " (Thumb state)\n" : " (ARM state)\n");
    o.put("stack at sp:");
    for (int i = 0; i < 8; i++) {
        uint32_t word;
        o.put(" ");
        // Stops at the first word that cannot be read, for instance when sp is bad or close to the
        // end of its mapping.
        if (readWord(r[13] + 4u * (uint32_t)i, &word))
            o.hex(word);
        else {
            o.put("(unreadable)");
            break;
        }
    }
    o.put("\n");
#endif
    o.put("==== the process ends with exit code ");
    o.dec(128 + sig);
    o.put(" ====\n");
    zavDebugTraceFlushAfterCrash_platform();
    o.write2();
    // _exit runs no exit handlers and flushes no stdio, so whatever must survive has to be written
    // before this line. SIGSEGV, number 11, gives 139.
    _exit(128 + sig);
}

// Gives the calling thread a separate stack for the handler. Without one, a fault caused by
// running out of stack would leave the handler no room to run. If mapping or registering fails,
// the thread goes on and the handler uses its normal stack.
void prepareThread() {
    if (t_altStack) return;
    void* stack = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) return;
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    ss.ss_sp = stack;
    ss.ss_size = kAltStackSize;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(stack, kAltStackSize);
        return;
    }
    t_altStack = stack;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

void zavExecInstallCrashReport_platform(void) {
    // The pipe is made once and kept for later installs. Non-blocking ends make a full or empty
    // pipe fail instead of hanging the handler; if there is no pipe, readWord returns false for
    // every address.
    if (g_probe[0] < 0 && pipe2(g_probe, O_CLOEXEC | O_NONBLOCK) != 0) g_probe[0] = g_probe[1] = -1;
    // Alternate stacks belong to single threads, so this covers just the caller. Other threads get
    // theirs through zavExecCrashReportThreadStart_platform.
    prepareThread();
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = onFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}

// Restores the default actions for the whole process. The pipe and the threads' stacks stay in
// place.
void zavExecRemoveCrashReport_platform(void) {
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}

void zavExecCrashReportThreadStart_platform(void) { prepareThread(); }

// Must run on the ending thread itself, as both the registration and t_altStack are per thread.
// The stack is disabled before it is unmapped, or a signal in between would be delivered onto
// memory that is gone.
void zavExecCrashReportThreadEnd_platform(void) {
    if (!t_altStack) return;
    stack_t ss;
    memset(&ss, 0, sizeof ss);
    ss.ss_flags = SS_DISABLE;
    sigaltstack(&ss, nullptr);
    munmap(t_altStack, kAltStackSize);
    t_altStack = nullptr;
}

void zavExecCrashReportNoteImage_platform(const void* code, uint32_t codeSize, const void* data, uint32_t dataSize,
                                          uint32_t splitOffset, uint32_t linkBase) {
    // A size of zero matches no address, so both ranges are empty while the starts and offsets are
    // replaced. The real sizes go in last.
    g_codeSize = 0;
    g_dataSize = 0;
    g_codeStart = (uintptr_t)code;
    g_dataStart = (uintptr_t)data;
    g_linkBase = linkBase;
    g_splitOffset = splitOffset;
    g_codeSize = code ? codeSize : 0;
    g_dataSize = data ? dataSize : 0;
}

ZAV_EXTERN_C_END
