// Device module: the module start-up table, the yield loop, suspend, resume
// and quit, device properties and the device callbacks.
#include "device/zavDevice.h"

#include <limits.h>
#include <string.h>

#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "device/zavCallbacks.h"
#include "config/zavConfig.h"
#include "core/zavFibre.h"
#include "core/zavGlobalLock.h"
#include "data/zavCompression.h"
#include "data/zavCrypto.h"
#include "data/zavSecureStorage.h"
#include "debug/zavDebug.h"
#include "file/zavFile.h"
#include "gl/zavGL.h"
#include "input/zavAccelerometer.h"
#include "input/zavKeyboard.h"
#include "input/zavPointer.h"
#include "loader/zavExec.h"
#include "core/zavExt.h"
#include "media/zavAudio.h"
#include "media/zavVideo.h"
#include "net/zavSocket.h"
#include "surface/zavSurface.h"
#include "surface/zavSurface_platform.h"
#include "device/zavDeviceThreadState.h"
#include "device/zavDevice_internal.h"
#include "device/zavDevice_platform.h"
#include "device/zavThread.h"
#include "device/zavTimer.h"
#include "memory/zavMemory.h"
#include "sound/zavSound.h"
#include "stdlib/YtStdlib.h"

// Flags shared with the OS thread and with threads that wake this one.
#define LD(x) __atomic_load_n(&(x), __ATOMIC_SEQ_CST)
#define ST(x, v) __atomic_store_n(&(x), (v), __ATOMIC_SEQ_CST)

namespace {

zavDeviceGlobals& D() { return g_zavDeviceGlobals; }

void setError(int32_t code) { zavErrorSet_internal(ZAV_ID_DEVICE, code, 1); }

// These wrappers give each module the plain function types that kModules stores. An init result of
// 0 means the module started; zavDeviceInit takes anything else as a failure.
int initCallbacks() { return zavCallbacksInit(); }
void termCallbacks() { zavCallbacksTerminate(); }
int initThreadCore() { return zavThreadCoreInit(); }
void termThreadCore() { zavThreadCoreTerminate(); }
int initTimer() { return zavTimerInit(); }
void termTimer() { zavTimerTerminate(); }
int initVibra() { return zavVibraInit(); }
void termVibra() { zavVibraTerminate(); }
int initFile() { return zavFileInit(); }
void termFile() { zavFileTerminate(); }
int initDebug() { return zavDebugInit(); }
void termDebug() { zavDebugTerminate(); }
int initFibre() { return zavFibreInit(); }
void termFibre() { zavFibreTerminate(); }
int initSurface() { return zavSurfaceInit(); }
void termSurface() { zavSurfaceTerminate(); }
int initExt() { return zavExtInit(); }
void termExt() { zavExtTerminate(); }
int initConfig() { return zavConfigInit(); }
void termConfig() { zavConfigTerminate(); }
int initCrypto() { return zavCryptoInit(); }
void termCrypto() { zavCryptoTerminate(); }
int initError() { return zavErrorInit(); }
void termError() { zavErrorTerminate(); }
int initMemory() { return zavMemoryInit(); }
void termMemory() { zavMemoryTerminate(); }
int initSocket() { return zavSocketInit(); }
void termSocket() { zavSocketTerminate(); }
int initSecureStorage() { return zavSecureStorageInit(); }
void termSecureStorage() { zavSecureStorageTerminate(); }
int initKeyboard() { return zavKeyboardInit(); }
void termKeyboard() { zavKeyboardTerminate(); }
int initPointer() { return zavPointerInit(); }
void termPointer() { zavPointerTerminate(); }
int initAccelerometer() { return zavAccelerometerInit(); }
void termAccelerometer() { zavAccelerometerTerminate(); }
int initAudio() { return zavAudioInit(); }
void termAudio() { zavAudioTerminate(); }
int initVideo() { return zavVideoInit(); }
void termVideo() { zavVideoTerminate(); }
int initGL() { return zavGLInit(); }
void termGL() { zavGLTerminate(); }
int initCompression() { return zavCompressionInit(); }
void termCompression() { zavCompressionTerminate(); }
int initSound() { return zavSoundInit(); }
void termSound() { zavSoundTerminate(); }

// One row per module, in start-up order.
struct ModuleRow {
    uint32_t bit;
    const char* disableSetting;
    // A fatal module that fails to start ends zavDeviceInit with ZAV_FAIL; another one is just
    // left out, with its bit clear.
    bool fatal;
    int (*init)();
    void (*term)();
};

// Adding a module also needs an entry in kTerminateOrder, or zavDeviceTerminate would never stop
// it.
const ModuleRow kModules[] = {
    {ZAV_MODULE_CALLBACKS, "DisableCallbacks", true, initCallbacks, termCallbacks},
    {ZAV_MODULE_FILE, "DisableFile", true, initFile, termFile},
    {ZAV_MODULE_DEBUG, "DisableDebug", true, initDebug, termDebug},
    {ZAV_MODULE_FIBRE, "DisableFibre", true, initFibre, termFibre},
    {ZAV_MODULE_THREAD, "DisableThreadCore", true, initThreadCore, termThreadCore},
    {ZAV_MODULE_SURFACE, "DisableSurface", true, initSurface, termSurface},
    {ZAV_MODULE_EXT, "DisableExt", true, initExt, termExt},
    {ZAV_MODULE_CONFIG, "DisableConfig", true, initConfig, termConfig},
    {ZAV_MODULE_CRYPTO, "DisableCrypto", true, initCrypto, termCrypto},
    {ZAV_MODULE_ERROR, "DisableError", true, initError, termError},
    {ZAV_MODULE_MEMORY, "DisableMemory", true, initMemory, termMemory},
    {ZAV_MODULE_TIMER, "DisableTimer", true, initTimer, termTimer},
    {ZAV_MODULE_SOCKET, "DisableSocket", false, initSocket, termSocket},
    {ZAV_MODULE_SECURESTORAGE, "DisableSecureStorage", false, initSecureStorage, termSecureStorage},
    {ZAV_MODULE_VIBRA, "DisableVibra", false, initVibra, termVibra},
    {ZAV_MODULE_KEYBOARD, "DisableKeyboard", false, initKeyboard, termKeyboard},
    {ZAV_MODULE_POINTER, "DisablePointer", false, initPointer, termPointer},
    {ZAV_MODULE_ACCELEROMETER, "DisableAccelerometer", false, initAccelerometer, termAccelerometer},
    {ZAV_MODULE_SOUND, "DisableSound", false, initSound, termSound},
    {ZAV_MODULE_AUDIO, "DisableAudio", false, initAudio, termAudio},
    {ZAV_MODULE_VIDEO, "DisableVideo", false, initVideo, termVideo},
    {ZAV_MODULE_GL, "DisableGL", false, initGL, termGL},
    {ZAV_MODULE_COMPRESSION, "DisableCompression", false, initCompression, termCompression},
};

// Terminate order (the device's own platform part goes after Memory).
const uint32_t kTerminateOrder[] = {
    ZAV_MODULE_VIDEO,  ZAV_MODULE_AUDIO,  ZAV_MODULE_SOUND,         ZAV_MODULE_POINTER, ZAV_MODULE_ACCELEROMETER,
    ZAV_MODULE_KEYBOARD, ZAV_MODULE_GL,   ZAV_MODULE_VIBRA,         ZAV_MODULE_TIMER,   ZAV_MODULE_SECURESTORAGE,
    ZAV_MODULE_SOCKET, ZAV_MODULE_CONFIG, ZAV_MODULE_ERROR,         ZAV_MODULE_MEMORY,  ZAV_MODULE_DEVICE,
    ZAV_MODULE_CRYPTO, ZAV_MODULE_EXT,    ZAV_MODULE_SURFACE,       ZAV_MODULE_DEBUG,   ZAV_MODULE_FILE,
    ZAV_MODULE_COMPRESSION, ZAV_MODULE_CALLBACKS, ZAV_MODULE_THREAD, ZAV_MODULE_FIBRE,
};

const ModuleRow* rowFor(uint32_t bit) {
    for (const ModuleRow& r : kModules)
        if (r.bit == bit) return &r;
    // ZAV_MODULE_DEVICE would end up here: it has no row, because zavDeviceInit and
    // zavDeviceTerminate handle it themselves.
    return nullptr;
}

void deliverNow(zavDeviceID device, uint32_t id) {
    zavEvent ev;
    zavEventInit(&ev, device, id);
    zavCallbacksNotifyEvent(&ev, nullptr);
}

bool glInUse() { return zavDeviceIsInitialised(ZAV_MODULE_GL) != 0; }

// One pass of a yield: it honours a cancel request, carries out or joins a pending suspend, then
// sleeps for at most 5 ms. t0 is when the caller worked out wait, so time spent on a suspend
// counts against the sleep. Callers without a thread record or a device record return at once.
void innerYield(int32_t wait, int64_t t0) {
    _zavThread* t = zavThreadGetCurrent_internal();
    zavDeviceThreadState* s = zavDeviceGetTLS();
    if (!t || !s) return;
    if (t->cancelRequested) {
        // Makes the loop in zavDeviceYield end after this pass, so the cancelled thread gets back
        // to its caller.
        ST(s->unYield, 1);
        return;
    }
    // suspending keeps a pause callback that yields from starting the suspend a second time, and
    // once quit is requested no new suspend begins.
    if (LD(D().suspendPending) && !s->suspending && !LD(D().quitRequested)) {
        // Read once, so the pause and unpause callbacks stay paired even if the flag changes
        // during the sleep.
        bool rotating = LD(D().rotationInProgress) != 0;
        s->suspending = 1;
        if (!rotating) {
            ST(D().pauseRequest, 1);
            ST(D().state, ZAV_DEVICE_STATE_PAUSED);
            deliverNow(ZAV_ID_DEVICE, ZAV_DEVICE_CALLBACK_PAUSE);
        }
        if (glInUse()) deliverNow(ZAV_ID_GL, 0);
        s->suspendMarker = 1;
        // Counts threads inside the suspend. The one that brings it back to 0 posts resumedSem
        // below, which is what a waiting zavDeviceSignalResume wants.
        __atomic_add_fetch(&D().suspendDepth, 1, __ATOMIC_SEQ_CST);
        zavDeviceSleepAndSuspend();
        s->suspendMarker = 0;
        s->suspending = 0;
        if (glInUse()) deliverNow(ZAV_ID_GL, 1);
        int32_t depth = __atomic_sub_fetch(&D().suspendDepth, 1, __ATOMIC_SEQ_CST);
        if (!rotating) deliverNow(ZAV_ID_DEVICE, ZAV_DEVICE_CALLBACK_UNPAUSE);
        // Delivers events queued during the pause, such as the exit callback from
        // zavDeviceRequestQuit, before the resume is confirmed.
        zavCallbacksDispatch();
        if (depth == 0) zavThreadSemPost_platform(D().resumedSem);
    }
    // The 5 ms cap bounds how long this sleep can hold up noticing a suspend, a cancel or a new
    // timer. With wait 20 and 2 ms gone since t0, w is 5 and the sleep lasts 3 ms at most.
    int32_t w = wait < 5 ? wait : 5;
    if (w > 0 && s->wakeSemaphore) {
        int64_t left = w - (zavTimerGetMs_internal() - t0);
        if (left > 0) {
            // Given up for the sleep so that other threads can enter the runtime, and taken back
            // once the sleep is over.
            zavGlobalUnlock();
            zavThreadSetSuspended();
            zavThreadSemWait_platform((zavPlatformSem*)s->wakeSemaphore, (int)left);
            zavThreadSetResumed();
            zavGlobalLock();
        }
    }
    zavThreadCheckSuspend();
}

// Requests quit when the auto-stop deadline has passed; returns true then.
bool autoStopReached(int64_t now) {
    // A deadline of 0 or less means none is set. It is cleared below before the request, so one
    // deadline asks for quit once.
    if (D().autoStopDeadline <= 0 || now < D().autoStopDeadline) return false;
    D().autoStopDeadline = 0;
    zavDeviceRequestQuit();
    return true;
}

int64_t finishYield(zavDeviceThreadState* s, uint8_t savedImmediate, int64_t now) {
    s->immediateDelivery = savedImmediate;
    ST(s->unYield, 0);
    D().lastFullYield = now;
    return now;
}

// The position is the architecture number of zavDeviceGetInt(8): its default 12 gives ARM7.
// Reordering the names would break that link.
const char* const kArchNames[] = {"ARM4T", "ARM4", "ARM5T", "ARM5TE", "ARM5TEJ", "ARM6", "ARM6K",
                                  "ARM6T2", "ARM6Z", "X86",  "PPC",    "AMD64",   "ARM7", "MIPS"};

struct LangCode {
    char code[3];
    int32_t number;
};
// Searched in order on the first two letters; "zh" never gets this far, as zavDeviceLocaleToLang
// handles it beforehand.
const LangCode kLanguages[] = {
    {"en", 1},  {"fr", 2},  {"de", 3},  {"es", 4},  {"it", 5},  {"pt", 6},  {"nl", 7},  {"tr", 8},  {"hr", 9},
    {"cs", 10}, {"da", 11}, {"fi", 12}, {"hu", 13}, {"no", 14}, {"pl", 15}, {"ru", 16}, {"sr", 17}, {"sk", 18},
    {"sl", 19}, {"sv", 20}, {"uk", 21}, {"el", 22}, {"ja", 23}, {"zn", 25}, {"ko", 26}, {"is", 27}, {"th", 29},
    {"af", 30}, {"sq", 31}, {"am", 32}, {"ar", 33}, {"hy", 34}, {"az", 35}, {"tl", 36}, {"be", 37}, {"bn", 38},
    {"bg", 39}, {"my", 40}, {"ca", 41}, {"et", 42}, {"gd", 44}, {"ka", 45}, {"gu", 46}, {"iw", 47}, {"hi", 48},
    {"in", 49}, {"ga", 50}, {"kn", 51}, {"kk", 52}, {"lo", 54}, {"lv", 55}, {"lt", 56}, {"mk", 57}, {"ms", 58},
    {"ml", 59}, {"mr", 60}, {"mo", 61}, {"mn", 62}, {"pa", 63}, {"ro", 64}, {"so", 66}, {"sw", 67}, {"tg", 68},
    {"ta", 69}, {"bo", 71}, {"tk", 73}, {"ur", 74}, {"uz", 75}, {"vi", 76}, {"cy", 77}, {"zu", 78},
};

int64_t memoryKB(int total) { return zavDeviceGetMemoryKB_platform(total); }

int32_t osVersionNumber() {
    char text[82];
    if (zavDeviceReadOSVersion_platform(text, sizeof(text)) != 0) return 0;
    int major = 0, minor = 0;
    if (YtSscanf(text, "%d.%d", &major, &minor) != 2) return 0;
    // Major goes in the upper half, minor in the lower: "2.1" gives 131073 (0x20001). Text without
    // both numbers gives 0.
    return (int32_t)(((uint32_t)major << 16) + (uint32_t)minor);
}

// Whether the keyboard maps abstract key 210 to key code 73.
bool keyboardMaps210To73() {
    return zavKeyboardGetMapping_internal(210) == 73;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

// ---- Start-up and shutdown ----

zavResult zavDeviceInit(uint32_t bits) {
    // Device state is set up on the first call, whether or not bits asks for it; later calls can
    // add more modules without resetting it.
    if (!(D().moduleBits & ZAV_MODULE_DEVICE)) {
        // The bits of modules already running survive the clearing, or the loop below would start
        // them twice.
        uint32_t keep = D().moduleBits;
        zavInitGlobals(ZAV_GLOBALS_DEVICE, &g_zavDeviceGlobals, sizeof(g_zavDeviceGlobals));
        memset(&g_zavDeviceGlobals, 0, sizeof(g_zavDeviceGlobals));
        D().moduleBits = keep;
        // -1 stands for no override, since 0 is a valid position in kArchNames.
        D().archOverride = -1;
        D().vfpOverride = -1;
        D().handleCpuExceptions = 1;
        ST(D().state, ZAV_DEVICE_STATE_RUNNING);
        D().keyboardLayout[0] = D().keyboardLayout[1] = -1;
        D().suspendedSem = zavThreadSemCreate_platform(0);
        D().resumedSem = zavThreadSemCreate_platform(0);
        zavDeviceInit_platform();
        D().moduleBits |= ZAV_MODULE_DEVICE;
    }
    D().lastFullYield = zavTimerGetMs_internal();
    for (const ModuleRow& row : kModules) {
        if (!(bits & row.bit) || (D().moduleBits & row.bit)) continue;
        if (zavConfigGetBool(row.disableSetting, 0) != 0) continue;
        // A fatal failure returns with earlier modules still running and their bits set, so
        // zavDeviceTerminate can stop them.
        if (row.init() == 0)
            D().moduleBits |= row.bit;
        else if (row.fatal)
            return ZAV_FAIL;
    }
    return ZAV_OK;
}

// Walks kTerminateOrder and stops what is both asked for and running, so a partial shutdown or a
// repeated call leaves the rest alone.
void zavDeviceTerminate(uint32_t bits) {
    for (uint32_t bit : kTerminateOrder) {
        if (!(bits & bit) || !(D().moduleBits & bit)) continue;
        if (bit == ZAV_MODULE_DEVICE) {
            // Just the platform part ends here. The globals and the device bit must last until the
            // loop is over, because the modules after it are still looked up in moduleBits.
            zavDeviceTerminate_platform();
            continue;
        }
        const ModuleRow* row = rowFor(bit);
        if (row) row->term();
        D().moduleBits &= ~bit;
    }
    if ((bits & ZAV_MODULE_DEVICE) && (D().moduleBits & ZAV_MODULE_DEVICE)) {
        zavDeviceNetworkCheckStop();
        zavThreadSemDestroy_platform(D().suspendedSem);
        zavThreadSemDestroy_platform(D().resumedSem);
        // Modules that were not asked to stop remain marked as running after the globals are
        // cleared.
        uint32_t keep = D().moduleBits & ~ZAV_MODULE_DEVICE;
        zavFreeGlobals(ZAV_GLOBALS_DEVICE, &g_zavDeviceGlobals, sizeof(g_zavDeviceGlobals));
        memset(&g_zavDeviceGlobals, 0, sizeof(g_zavDeviceGlobals));
        D().moduleBits = keep;
    }
}

void zavDeviceReadConfig(void) {
    int arch = zavConfigGet("SysOverrideArch", -1);
    int vfp = zavConfigGet("SysOverrideVfp", -1);
    if (arch != -1) D().archOverride = arch;
    if (vfp != -1) D().vfpOverride = vfp;
    D().callTrace = 0;
    D().handleCpuExceptions = zavConfigGetBool("SysHandleCpuExceptions", D().handleCpuExceptions) != 0 ? 1 : 0;
}

void zavDeviceResetYieldTimes_internal(int64_t now) {
    D().lastQuickTick = now;
    D().lastFullYield = now;
}

// ---- Yield ----

int64_t zavDeviceYield(int32_t m) {
    // There are three paths. A negative m never waits, a short m soon after the last full yield
    // only ticks timers and dispatches, and everything else goes on to a full yield that may
    // sleep. INT_MAX means no time limit. The returned value is the clock in milliseconds as last
    // read into now.
    zavDeviceThreadState* s = zavDeviceGetTLS();
    if (LD(D().appRunning)) zavDeviceApplicationYielded_platform();
    int64_t now = zavTimerGetMs_internal();
    int64_t elapsed = now - D().lastFullYield;
    if (m < 0) {
        // Even without waiting, more than 9 ms since the last full yield lets a pending suspend or
        // cancel through.
        if (elapsed > 9) innerYield(0, now);
        return now;
    }
    // With m 5 and 3 ms elapsed the sum is 8 and the quick path is taken; with 6 ms elapsed it is
    // 11 and the yield is a full one. A loop of short yields thus still gets regular full ones.
    if (m <= 9 && m + elapsed <= 9) {
        // Timers tick at most once per clock millisecond here, however often the application
        // yields.
        if (now > D().lastQuickTick) {
            D().lastQuickTick = now;
            zavTimerTick(now);
        }
        if (s) zavCallbacksDispatch();
        return now;
    }
    if (!s) {
        innerYield(0, now);
        return now;
    }
    // During a full yield, enqueue may run this thread's own events at once. finishYield restores
    // the old value, as this may be a yield made from within a callback.
    uint8_t savedImmediate = s->immediateDelivery;
    s->immediateDelivery = 1;
    ST(s->unYield, 0);
    zavCallbacksDispatch();
    now = zavTimerGetMs_internal();
    zavDeviceTick(now);
    zavTimerTick(now);
    // The ticks may have queued events for this thread; they are delivered before the first sleep.
    zavCallbacksDispatch();
    if (autoStopReached(now)) {
        m = 0;
    } else if (D().autoStopDeadline > 0 && m != INT_MAX) {
        // Shortens the wait so that it does not run past the deadline: m 1000 with 300 ms left
        // becomes 300.
        int64_t left = D().autoStopDeadline - now;
        if (left < m) m = (int32_t)left;
    } else if (D().autoStopDeadline > 0) {
        int64_t left = D().autoStopDeadline - now;
        if (left < INT_MAX) m = (int32_t)left;
    }
    if (m <= 0) {
        innerYield(0, now);
        now = zavTimerGetMs_internal();
        autoStopReached(now);
        return finishYield(s, savedImmediate, now);
    }
    // A callback in the dispatches above may already have asked to end the yield; then there is no
    // wait at all.
    if (!LD(s->unYield)) {
        // The time waited is measured from the loop's start, after each
        // iteration's callbacks: timer callbacks that take all the time there
        // is still count towards it.
        int64_t start = zavTimerGetMs_internal();
        int64_t waited = 0;
        for (;;) {
            int64_t t0 = zavTimerGetMs_internal();
            int32_t next = zavDeviceIsInitialised(ZAV_MODULE_TIMER) ? zavTimerGetTimeToNextActivation(t0) : INT_MAX;
            if (next < 0) next = INT_MAX;
            int32_t wait;
            if (m == INT_MAX) {
                wait = next;
            } else {
                int64_t left = m - waited;
                // Takes the nearer of the next timer and the time left: with m 100, 97 ms waited
                // and a timer due in 10, wait is 3. innerYield caps the sleep at 5 ms, so a long
                // wait takes many short passes.
                wait = (next == INT_MAX || next > left) ? (int32_t)left : next;
            }
            innerYield(wait, t0);
            zavCallbacksDispatch();
            now = zavTimerGetMs_internal();
            zavDeviceTick(now);
            zavTimerTick(now);
            zavCallbacksDispatch();
            waited = zavTimerGetMs_internal() - start;
            if (LD(s->unYield)) break;
            if (m != INT_MAX && waited >= m) break;
        }
    }
    zavTimerTick(now);
    autoStopReached(now);
    return finishYield(s, savedImmediate, now);
}

int64_t zavDeviceYieldUntilEvent(int32_t ms) {
    // After a quit request the yield no longer waits, so the application's loop can come round to
    // test for quit.
    if (zavDeviceIsInitialised(ZAV_MODULE_DEVICE) && LD(D().quitRequested)) return zavDeviceYield(0);
    zavDeviceThreadState* s = zavDeviceGetTLS();
    // A count rather than a flag, because a callback run inside the wait may call this function
    // again. While it is above 0, zavDeviceNotifyEvent ends this thread's yield.
    if (s) __atomic_add_fetch(&s->yieldUntilEventDepth, 1, __ATOMIC_SEQ_CST);
    // Only 0 means no limit: a negative time is the never-waiting yield.
    int64_t now = zavDeviceYield(ms != 0 ? ms : INT_MAX);
    if (s) __atomic_sub_fetch(&s->yieldUntilEventDepth, 1, __ATOMIC_SEQ_CST);
    return now;
}

// Sets a flag on the calling thread's own record, which the yield loop tests after its current
// pass. In a multi-threaded application the thread is notified as well.
void zavDeviceUnYield(void) {
    zavDeviceThreadState* s = zavDeviceGetTLS();
    if (s) ST(s->unYield, 1);
    if (zavThreadIsAppMultiThreaded()) {
        _zavThread* self = zavThreadGetCurrent_internal();
        if (self) zavDeviceNotifyEvent(self);
    }
}

void zavDeviceNotifyEvent(struct _zavThread* thread) {
    if (!D().appRunning) return;
    // This ends a yield of the calling thread itself, for events raised from its own callbacks or
    // ticks; the thread passed in is left to zavThreadNotifyEvent.
    zavDeviceThreadState* s = zavDeviceGetTLS();
    if (s && LD(s->yieldUntilEventDepth)) ST(s->unYield, 1);
    zavThreadNotifyEvent(thread);
}

static void (*g_tickObserver)(int64_t) = nullptr;

void zavDeviceSetTickObserver_internal(void (*observer)(int64_t now)) { g_tickObserver = observer; }

void zavDeviceTick(int64_t now) {
    if (g_tickObserver) g_tickObserver(now);
    zavSocketTick(now);
    zavSoundTick(now);
    zavVideoTick(now);
    zavAudioTick(now);
    // backlightTime is in whole seconds and 0 means off. Set at second 100, the idle mode goes
    // back to 0 at the first tick in second 111 or later, unless zavDeviceBacklightOn has renewed
    // the time.
    if (D().backlightTime && now / 1000 - D().backlightTime > 10) {
        zavSurfaceSetIdleMode_platform(0);
        D().backlightTime = 0;
    }
}

void zavDeviceBacklightOn(void) {
    if (!D().backlightTime) zavSurfaceSetIdleMode_platform(1);
    int64_t seconds = zavTimerGetMs_internal() / 1000;
    // At least 1, because 0 would read as off and the idle mode would not be put back by
    // zavDeviceTick.
    D().backlightTime = seconds > 0 ? seconds : 1;
}

// ---- Suspend, resume, quit ----

void zavDeviceSignalSuspend(int wait) {
    if (LD(D().suspendSignalled)) return;
    ST(D().suspendSignalled, 1);
    // Both semaphores are emptied of posts left by an earlier round, which would otherwise end a
    // wait too soon. This must come before suspendPending is set, or a fresh confirmation could be
    // thrown away.
    while (zavThreadSemWait_platform(D().suspendedSem, 0) == ZAV_WAIT_OK) {
    }
    while (zavThreadSemWait_platform(D().resumedSem, 0) == ZAV_WAIT_OK) {
    }
    ST(D().suspendPending, 1);
    if (wait) zavThreadRunOnOSWait(D().suspendedSem, 5000);
}

void zavDeviceSignalResume(int wait) {
    if (!LD(D().suspendSignalled)) return;
    // Pending is cleared first, so a thread that has not yet acted on the suspend skips it when it
    // next looks.
    ST(D().suspendPending, 0);
    ST(D().suspendSignalled, 0);
    zavThreadResumeAll();
    if (wait) zavThreadRunOnOSWait(D().resumedSem, 5000);
}

zavBool zavDeviceIsSuspendSignalled_internal(void) { return LD(D().suspendSignalled); }

// Works like zavDeviceSignalSuspend, but returns 1 only if the suspend was confirmed within 5
// seconds. 0 also covers an application that is not running and a suspend signalled before. After
// a timeout the suspend stays signalled, so zavDeviceSignalResume is still needed.
zavBool zavDeviceSignalSuspendConfirmed_internal(void) {
    if (!LD(D().appRunning)) return 0;
    if (LD(D().suspendSignalled)) return 0;
    ST(D().suspendSignalled, 1);
    while (zavThreadSemWait_platform(D().suspendedSem, 0) == ZAV_WAIT_OK) {
    }
    while (zavThreadSemWait_platform(D().resumedSem, 0) == ZAV_WAIT_OK) {
    }
    ST(D().suspendPending, 1);
    return zavThreadRunOnOSWait(D().suspendedSem, 5000) == ZAV_WAIT_OK ? 1 : 0;
}
void zavDeviceSetRotationInProgress_internal(zavBool on) { ST(D().rotationInProgress, on ? 1 : 0); }

// Each suspending thread comes through here. While other threads have still to arrive it just
// sleeps; the last one suspends the modules, confirms through suspendedSem, sleeps, and on waking
// resumes the modules.
void zavDeviceSleepAndSuspend(void) {
    if (!LD(D().suspendPending)) {
        if (LD(D().suspendDepth) == 0) zavThreadSemPost_platform(D().resumedSem);
        return;
    }
    zavThreadRemoveResumeSignal();
    if (zavThreadGetRemainingPauseThreads() > 0) {
        zavThreadSuspend();
        return;
    }
    // This thread carries the suspend out.
    ST(D().suspendPending, 0);
    bool rotating = LD(D().rotationInProgress) != 0;
    zavThreadSuspendAllOthers(5000);
    zavCallbacksDispatch();
    if (!rotating) {
        zavSoundSuspend();
        zavAudioSuspend();
        zavVideoSuspend();
        zavDeviceSuspend_platform();
    }
    // Posted only after the modules are suspended, since the signalling side may continue as soon
    // as it gets this.
    zavThreadSemPost_platform(D().suspendedSem);
    zavThreadSuspend();
    if (!rotating) {
        // When quitting, sound, audio and video stay suspended instead of starting up again for a
        // moment.
        if (!LD(D().quitRequested)) {
            // The modules' own resume, not the applications' exports: a track
            // the application paused itself stays paused.
            zavSoundResume();
            zavAudioDoResume();
            zavVideoDoResume();
        }
        zavDeviceResume_platform();
        zavKeyboardClearState();
        if (zavDeviceIsInitialised(ZAV_MODULE_SURFACE))
            zavSurfaceInvalidate(0, 0, 0x7FFF, 0x7FFF);  // the whole surface
        // A quit requested during the pause has set the state already and must not be overwritten.
        if (LD(D().state) != ZAV_DEVICE_STATE_QUITTING) ST(D().state, ZAV_DEVICE_STATE_RUNNING);
    }
}

void zavDeviceRequestQuit(void) {
    ST(D().quitRequested, 1);
    bool endPause = LD(D().state) == ZAV_DEVICE_STATE_PAUSED && LD(D().suspendSignalled);
    // The state and the exit callback are in place before a paused thread is
    // let go: it then finds the callback in the dispatch that follows its
    // unpause callback. Woken first, it could see the quit flag, return from
    // its yield and leave its main loop without ever being told.
    ST(D().state, ZAV_DEVICE_STATE_QUITTING);
    // Nobody to hear the exit callback yet (the image still loading, or the
    // application not yet registered for it): it is queued again when the
    // application registers one, since a quit, unlike other events, stays.
    if (!LD(D().appRunning) || !zavCallbacksIsRegistered(ZAV_ID_DEVICE, ZAV_DEVICE_CALLBACK_EXIT, 0, nullptr))
        ST(D().exitUnheard, 1);
    zavCallbacksEnqueue(ZAV_ID_DEVICE, ZAV_DEVICE_CALLBACK_EXIT, nullptr, 0, 0, 0, nullptr, nullptr);
    if (endPause) {
        ST(D().suspendPending, 0);
        ST(D().suspendSignalled, 0);
        zavThreadResumeAll();
    }
    zavDeviceUnYield();
}

zavBool zavDeviceCheckPauseRequest(void) {
    // Reading clears the request, so a pause is reported once; the quit request below stays set.
    return __atomic_exchange_n(&D().pauseRequest, 0, __ATOMIC_SEQ_CST);
}

zavBool zavDeviceCheckQuitRequest(void) {
    return zavDeviceIsInitialised(ZAV_MODULE_DEVICE) && LD(D().quitRequested) ? 1 : 0;
}

void zavDeviceExit(int32_t exitCode) {
    D().exitCode = exitCode;
    zavThreadExit_internal(1, nullptr);
}

// ---- Callbacks ----

zavResult zavDeviceRegister(uint32_t id, zavCallback function, void* userData) {
    zavResult r = zavCallbacksRegister(ZAV_ID_DEVICE, ZAV_DEVICE_CALLBACK_COUNT, id, function, userData, 0);
    if (r == ZAV_OK && (id == 24 || id == 25) && D().networkCheckCount++ == 0) zavDeviceNetworkCheckStart();
    // A quit asked for before this registration (while the image was
    // loading, say): the application still hears it at its next yield.
    if (r == ZAV_OK && id == ZAV_DEVICE_CALLBACK_EXIT && LD(D().appRunning) &&
        __atomic_exchange_n(&D().exitUnheard, 0, __ATOMIC_SEQ_CST))
        zavCallbacksEnqueue(ZAV_ID_DEVICE, ZAV_DEVICE_CALLBACK_EXIT, nullptr, 0, 0, 0, nullptr, nullptr);
    return r;
}

zavResult zavDeviceUnRegister(uint32_t id, zavCallback function) {
    zavResult r = zavCallbacksUnRegister(ZAV_ID_DEVICE, ZAV_DEVICE_CALLBACK_COUNT, (int32_t)id, (void*)function, 0);
    if (r == ZAV_OK && (id == 24 || id == 25) && D().networkCheckCount > 0 && --D().networkCheckCount == 0)
        zavDeviceNetworkCheckStop();
    return r;
}

zavResult zavDeviceNetworkCheckStart(void) { return ZAV_FAIL; }
zavResult zavDeviceNetworkCheckStop(void) { return ZAV_FAIL; }

zavResult zavDeviceExecPushNext(const char* imagePath, const char* appendText, const char* prependText) {
    // An image version below 4.8 gets no text passed on: 4.7 drops both strings, 5.0 keeps them.
    if (!zavDeviceVersionCheck(4, 8)) prependText = appendText = nullptr;
    return zavExecPushNext(imagePath, nullptr, appendText, prependText);
}

int32_t zavDeviceGetError(void) { return zavErrorGet(ZAV_ID_DEVICE); }
const char* zavDeviceGetErrorString(void) { return ""; }

// ---- Properties ----

int32_t zavDeviceGetInt(int32_t property) {
    switch (property) {
        case 0: return 24;
        case 1: return 19000;
        case 2: return 1;
        case 4: {
            char lang[16], country[16], locale[40];
            zavDeviceGetLocale_platform(lang, sizeof(lang), country, sizeof(country));
            YtSnprintf(locale, sizeof(locale), "%s_%s", lang, country);
            return zavDeviceLocaleToLang(locale);
        }
        case 5: return LD(D().state);
        case 6: case 30: case 7: case 29: {
            // 7 and 29 ask for the total, 6 and 30 do not; 29 and 30 answer in KB, 6 and 7 in
            // bytes. A negative reading counts as 0, and results are capped: 4194304 KB would be
            // 4294967296 bytes and comes back as 2147483647.
            int64_t kb = memoryKB(property == 7 || property == 29);
            if (kb < 0) kb = 0;
            if (property == 29 || property == 30) return (int32_t)(kb > INT_MAX ? INT_MAX : kb);
            int64_t bytes = kb * 1024;
            return (int32_t)(bytes > INT_MAX ? INT_MAX : bytes);
        }
        case 8: return D().archOverride != -1 ? D().archOverride : 12;
        case 9: return 0x42200;
        case 11: return keyboardMaps210To73() ? 1 : 0;
        case 13: return osVersionNumber();
        case 15: return D().previousExitCode;
        case 16: return D().vfpOverride != -1 ? D().vfpOverride : 3;
        case 17: case 18: {
            int32_t layout = D().keyboardLayout[property - 17];
            bool mapped = keyboardMaps210To73();
            // Without a set layout the two properties get opposite values, 0 and 1, depending on
            // the keyboard mapping.
            if (layout == -1) layout = property == 17 ? (mapped ? 0 : 1) : (mapped ? 1 : 0);
            // Wraps to 0 to 3: layout 1 with orientation 3 gives 0.
            return (layout + zavDeviceGetUserOrientation()) & 3;
        }
        case 19: return 0x60006;
        case 22: case 27: return 0;
        case 23: return D().previousExtra;
        case 28: return 1;
        default: setError(1); return -1;
    }
}

zavResult zavDeviceSetInt(int32_t property, int32_t value) {
    // Writing property 15 sets exitCode, while zavDeviceGetInt(15) reads previousExitCode, so a
    // value set here is not read back there.
    if (property == 15) {
        D().exitCode = value;
        return ZAV_OK;
    }
    setError(1);
    return ZAV_FAIL;
}

const char* zavDeviceGetString(int32_t property) {
    // Several properties share this buffer, so a result built in it is valid only until the next
    // such call and must be copied if needed longer.
    char* out = D().stringBuffer;
    const int size = (int)sizeof(D().stringBuffer);
    switch (property) {
        case 0: case 1: return "QNX";
        case 2: return "PlayBook";
        case 3: case 14: return "";
        case 8: return zavDeviceArchitectureToString(zavDeviceGetInt(8));
        case 9: return ZAV_PRODUCT_VERSION;
        case 13: {
            if (zavDeviceReadOSVersion_platform(out, size) != 0) out[0] = 0;
            return out;
        }
        case 19: YtSnprintf(out, size, "%s [%s]", ZAV_PRODUCT_VERSION, ZAV_BUILD_NUMBER); return out;
        case 20: {
            char lang[16], country[16];
            zavDeviceGetLocale_platform(lang, sizeof(lang), country, sizeof(country));
            YtSnprintf(out, size, "%s_%s", lang, country);
            return out;
        }
        case 21: {
            out[0] = 0;
            // Errors are switched off around this call, so a missing socket answer gives an empty
            // string and leaves no error behind.
            zavErrorDisable();
            const char* text = zavSocketGetString(4);
            zavErrorEnable();
            if (text) strlcpy(out, text, (size_t)size);
            return out;
        }
        case 25: {
            uint8_t mac[32];
            int n = zavDeviceGetHardwareAddress_platform(mac, sizeof(mac));
            if (n <= 0) {
                setError(1);
                return "";
            }
            // Each byte takes two digits and the string one terminator, so n is cut to what fits.
            // Bytes 00, 1a, 2b become "001a2b"; each write's terminator is overwritten by the
            // next.
            if (n > (size - 1) / 2) n = (size - 1) / 2;
            for (int i = 0; i < n; i++) YtSnprintf(out + 2 * i, 3, "%02x", mac[i]);
            return out;
        }
        case 31: zavDeviceGetTimezoneName_platform(out, size); return out;
        default: setError(1); return "";
    }
}

const char* zavDeviceArchitectureToString(int32_t index) {
    if (index < 0 || index >= (int32_t)(sizeof(kArchNames) / sizeof(kArchNames[0]))) return "";
    return kArchNames[index];
}

int32_t zavDeviceLocaleToLang(const char* locale) {
    if (!locale) return 0;
    char text[16];
    strlcpy(text, locale, sizeof(text));  // the first 15 characters
    size_t len = YtStrlen(text);
    // Chinese is split by what follows the separator: "zh_TW" gives 25, "zh_CN" and plain "zh"
    // give 24. Five characters are the least that hold the language, a separator and two more
    // letters.
    if (len >= 2 && YtStrncmpi(text, "zh", 2) == 0) {
        if (len >= 5) {
            const char* rest = text + 3;
            if (YtStrncmpi(rest, "tw", 2) == 0 || YtStrncmpi(rest, "cht", 3) == 0 || YtStrncmpi(rest, "hant", 4) == 0)
                return 25;
        }
        return 24;
    }
    if (len < 2) return 0;
    // "en_GB" matches "en" and gives 1; a language not in the table gives 0.
    for (const LangCode& l : kLanguages)
        if (YtStrncmpi(text, l.code, 2) == 0) return l.number;
    return 0;
}

zavBool zavDeviceVersionCheck(int32_t major, int32_t minor) {
    // The major number decides unless it is equal: image 5.0 passes a check for 4.8, image 4.7
    // does not.
    if (D().imageMajor != major) return D().imageMajor > major ? 1 : 0;
    return D().imageMinor >= minor ? 1 : 0;
}

int32_t zavDeviceGetUserOrientation(void) {
    return zavSurfaceGetOrientation_internal() & 3;
}

void zavDeviceSetImageInfo_internal(int32_t major, int32_t minor, int32_t arch, uint32_t flags) {
    D().imageMajor = major;
    D().imageMinor = minor;
    D().imageArch = arch;
    D().imageFlags = flags;
}

void zavDeviceSetState_internal(int32_t state) { ST(D().state, state); }
int32_t zavDeviceGetExitCode_internal(void) { return D().exitCode; }
void zavDeviceSetPreviousExit_internal(int32_t code, uint8_t extra) {
    D().previousExitCode = code;
    D().previousExtra = extra;
}
void zavDeviceSetEntryPoint_internal(void* entry) { D().entryPoint = entry; }
void* zavDeviceGetEntryPoint_internal(void) { return D().entryPoint; }
// The deadline is an absolute time on the clock of zavTimerGetMs_internal, not a duration; 0
// switches the stop off.
void zavDeviceSetAutoStop_internal(int64_t deadlineMs) { D().autoStopDeadline = deadlineMs; }
zavBool zavDeviceGetHandleCpuExceptions_internal(void) { return D().handleCpuExceptions; }
void zavDeviceSetKeyboardLayout_internal(int32_t first, int32_t second) {
    D().keyboardLayout[0] = first;
    D().keyboardLayout[1] = second;
}
void zavDeviceGetKeyboardLayout_internal(int32_t* first, int32_t* second) {
    if (first) *first = D().keyboardLayout[0];
    if (second) *second = D().keyboardLayout[1];
}

// ---- Per-thread device records ----

void zavDeviceInitTLS(void) {
    if (zavDeviceGetTLS()) return;
    zavDeviceThreadState* s = (zavDeviceThreadState*)zavMallocOS(sizeof(zavDeviceThreadState), 0);
    if (!s) return;
    memset(s, 0, sizeof(*s));
    s->wakeSemaphore = zavThreadSemCreate_platform(0);
    zavDeviceSetTLS(s);
}

void zavDeviceTermTLS(void) {
    zavDeviceThreadState* s = zavDeviceGetTLS();
    if (!s) return;
    // The record leaves thread storage before it is destroyed, so nothing called during the
    // teardown can still find it there.
    zavDeviceSetTLS(nullptr);
    if (s->wakeSemaphore) zavThreadSemDestroy_platform((zavPlatformSem*)s->wakeSemaphore);
    memset(s, 0, sizeof(*s));
    zavFreeOS(s);
}

ZAV_EXTERN_C_END
