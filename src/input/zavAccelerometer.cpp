// The accelerometer module. Readings arrive on the OS thread
// (zavAccelerometerTick); the application reads the smoothed values.
#include "input/zavAccelerometer.h"

#include "config/zavConfig.h"
#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "device/zavDevice.h"
#include "stdlib/YtStdlib.h"

namespace {

// Turns raw accelerometer readings into three smoothed values the application can poll. A reading
// enters through zavAccelerometerSetValues, is rotated, scaled, flipped and blended with the
// previous value, and lands in x, y and z, which the getters return while the module is started.
// Init loads the settings and sets ready last; Start resets the axes and sets started. There is no
// lock: flags and axes pass between threads through acquire and release atomics.
struct zavAccelerometerGlobals {
    int32_t x, y, z;
    uint8_t flip[3];
    int32_t damping;  // 0..99: percent of the previous value kept
    int32_t scale;    // percent; 0: none
    // Counted in quarter turns and added to the user orientation; only the sum modulo 4 matters.
    int32_t rotation;
    uint8_t started;
    uint8_t ready;
};

zavAccelerometerGlobals g_zavAccelerometerGlobals;
zavAccelerometerGlobals& A() { return g_zavAccelerometerGlobals; }

// The acquire load pairs with the release store in zavAccelerometerInit, so a thread that sees
// ready set also sees the settings written before it.
bool ready() { return __atomic_load_n(&A().ready, __ATOMIC_ACQUIRE) != 0; }

bool available() {
    if (ready() && zavDeviceIsInitialised(ZAV_MODULE_ACCELEROMETER)) return true;
    zavErrorSet_internal(ZAV_ID_ACCELEROMETER, 5, 1);
    return false;
}

bool started() { return __atomic_load_n(&A().started, __ATOMIC_ACQUIRE) != 0; }

// Returns 0 in both refusing cases, but only an unavailable module sets an error; a stopped one
// does not.
int32_t get(const int32_t* axis) {
    if (!available() || !started()) return 0;
    return __atomic_load_n(axis, __ATOMIC_ACQUIRE);
}

// The filter keeps the integer arithmetic as it is: at damping 50 a steady
// 1000 settles at 999, never 1000.
int32_t smooth(int32_t old, int32_t value, int32_t damping) {
    // The products are 64-bit because 99 times a large reading does not fit in 32 bits. The
    // division drops the fraction: from 999 towards 1000 at damping 50 the sum is 49950 + 50000 =
    // 99950, which gives 999 again.
    return (int32_t)(((int64_t)damping * old + (int64_t)(100 - damping) * value) / 100);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int zavAccelerometerInit(void) {
    zavInitGlobals(ZAV_GLOBALS_ACCELEROMETER, &g_zavAccelerometerGlobals, sizeof g_zavAccelerometerGlobals);
    YtMemset(&g_zavAccelerometerGlobals, 0, sizeof g_zavAccelerometerGlobals);
    if (zavAccelerometerInit_platform() != 0) return 1;
    A().flip[0] = zavConfigGetBool("AccelFlipX", 0) ? 1 : 0;
    A().flip[1] = zavConfigGetBool("AccelFlipY", 0) ? 1 : 0;
    A().flip[2] = zavConfigGetBool("AccelFlipZ", 0) ? 1 : 0;
    int damping = zavConfigGet("AccelDampingFactor", 0);
    // At 100 a new reading would have no weight and the values could never move, so 100 and above
    // become 99, and negative settings become 0, which means no smoothing.
    A().damping = damping >= 100 ? 99 : damping < 0 ? 0 : damping;
    A().scale = zavConfigGet("AccelScaleFactor", 0);
    A().rotation = zavConfigGet("AccelRot", 0);
    __atomic_store_n(&A().ready, 1, __ATOMIC_RELEASE);
    return 0;
}

void zavAccelerometerTerminate(void) {
    // Readings and getters are turned away before the globals are given back.
    __atomic_store_n(&A().ready, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&A().started, 0, __ATOMIC_RELEASE);
    zavFreeGlobals(ZAV_GLOBALS_ACCELEROMETER, &g_zavAccelerometerGlobals, sizeof g_zavAccelerometerGlobals);
}

zavResult zavAccelerometerStart(void) {
    if (!available()) return ZAV_FAIL;
    // A second start keeps the current values instead of resetting them.
    if (started()) return ZAV_OK;
    __atomic_store_n(&A().x, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&A().y, 0, __ATOMIC_RELEASE);
    // The filter continues from these values: at damping 50 a first z reading of 0 gives -500.
    __atomic_store_n(&A().z, -1000, __ATOMIC_RELEASE);  // lying flat
    __atomic_store_n(&A().started, 1, __ATOMIC_RELEASE);
    return ZAV_OK;
}

void zavAccelerometerStop(void) {
    if (!available()) return;
    __atomic_store_n(&A().started, 0, __ATOMIC_RELEASE);
}

int32_t zavAccelerometerGetX(void) { return get(&A().x); }
int32_t zavAccelerometerGetY(void) { return get(&A().y); }
int32_t zavAccelerometerGetZ(void) { return get(&A().z); }

int32_t zavAccelerometerGetInt(int32_t property) {
    // Asking for availability is a plain question and sets no error, unlike the check in
    // available.
    if (property == ZAV_ACCELEROMETER_PROP_AVAILABLE)
        return ready() && zavDeviceIsInitialised(ZAV_MODULE_ACCELEROMETER) ? 1 : 0;
    zavErrorSet_internal(ZAV_ID_ACCELEROMETER, 1, 1);
    return -1;
}

zavBool zavAccelerometerIsStarted_internal(void) { return ready() && started() ? 1 : 0; }

void zavAccelerometerSetRotation_internal(int32_t quarterTurns) {
    __atomic_store_n(&A().rotation, quarterTurns, __ATOMIC_RELEASE);
}

void zavAccelerometerSetValues(int32_t x, int32_t y, int32_t z) {
    // Only ready is tested, so readings keep updating the axes while stopped; the getters hide
    // them and the next start resets them.
    if (!ready()) return;
    // The mask wraps the sum into 0 to 3: orientation 3 plus rotation 2 is 5, which becomes 1, and
    // -1 becomes 3.
    int32_t r = (zavDeviceGetUserOrientation() + __atomic_load_n(&A().rotation, __ATOMIC_ACQUIRE)) & 3;
    int32_t rx = x, ry = y;
    // Turns x and y about the z axis, which stays as it is. For one quarter turn (1000, 0) becomes
    // (0, 1000).
    switch (r) {
        case 1: rx = -y, ry = x; break;
        case 2: rx = -x, ry = -y; break;
        case 3: rx = y, ry = -x; break;
        default: break;
    }
    int32_t v[3] = {rx, ry, z};
    int32_t s = A().scale;
    int32_t* axes[3] = {&A().x, &A().y, &A().z};
    for (int i = 0; i < 3; i++) {
        if (s != 0) {
            int64_t scaled = (int64_t)v[i] * s / 100;
            // The lower limit is -INT32_MAX and not INT32_MIN, so the flip below can negate a
            // scaled value without overflow.
            v[i] = (int32_t)(scaled > INT32_MAX ? INT32_MAX : scaled < -INT32_MAX ? -INT32_MAX : scaled);
        }
        if (A().flip[i]) v[i] = -v[i];
        // The stored axis is also the filter's memory, so flips and scaling are applied before
        // blending and the old value already includes them.
        __atomic_store_n(axes[i], smooth(__atomic_load_n(axes[i], __ATOMIC_ACQUIRE), v[i], A().damping),
                         __ATOMIC_RELEASE);
    }
}

int32_t zavAccelerometerGetError(void) { return zavErrorGet(ZAV_ID_ACCELEROMETER); }
const char* zavAccelerometerGetErrorString(void) { return ""; }

ZAV_EXTERN_C_END
