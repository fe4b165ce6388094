// The pointer module. The OS thread writes live states, positions and the
// touch-slot table; the application's update copies them into the snapshots
// its queries read. State bytes change only through atomic operations.
#include "input/zavPointer.h"

#include "config/zavConfig.h"
#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "input/zavInputExternal.h"
#include "stdlib/YtStdlib.h"

namespace {

// Keeps two copies of the pointer state: the OS thread's setters change the live bytes and
// coordinates and queue callbacks, and zavPointerUpdate copies the live values into the snapshot
// that the state and position getters return. A touch is tied to a slot by its id until it is
// lifted, and slot 0 also drives button 0 and the single position. Native coordinates are turned
// into the user's orientation on the way in. zavPointerInit must run first, since setters and
// getters turn back until the module is ready and its bit is on.
enum { kDown = 1, kPressed = 2, kReleased = 4 };

struct zavPointerGlobals {
    uint8_t buttonLive[ZAV_POINTER_BUTTONS];
    uint8_t buttonSnapshot[ZAV_POINTER_BUTTONS];
    int32_t liveX, liveY;
    int32_t snapX, snapY;
    // The touch id each slot holds, -1 for a free one, which is why findSlot(-1) finds a free
    // slot.
    int32_t slotIds[ZAV_POINTER_TOUCH_SLOTS];
    uint8_t touchLive[ZAV_POINTER_TOUCH_SLOTS];
    uint8_t touchSnapshot[ZAV_POINTER_TOUCH_SLOTS];
    int32_t touchLiveX[ZAV_POINTER_TOUCH_SLOTS], touchLiveY[ZAV_POINTER_TOUCH_SLOTS];
    int32_t touchSnapX[ZAV_POINTER_TOUCH_SLOTS], touchSnapY[ZAV_POINTER_TOUCH_SLOTS];
    uint8_t capTouchArea;
    // When set, touches start at slot 1, so none of them drives button 0.
    uint8_t nonZeroTouchIds;
    // Stored last by zavPointerInit, so a reader that sees 1 also sees the fields set up before
    // it.
    uint8_t ready;
};

zavPointerGlobals g_zavPointerGlobals;
zavPointerGlobals& P() { return g_zavPointerGlobals; }

// The device's module bits word (its address never changes), looked up by
// the module's start before it reports itself ready.
const uint32_t* g_moduleBits = nullptr;

bool ready() { return __atomic_load_n(&P().ready, __ATOMIC_ACQUIRE) != 0; }
// g_moduleBits is null until the module's start has run; testing ready() first keeps it from being
// read before then.
bool initialised() { return ready() && (*g_moduleBits & ZAV_MODULE_POINTER) != 0; }

uint8_t load(const uint8_t* b) { return __atomic_load_n(b, __ATOMIC_ACQUIRE); }
int32_t load(const int32_t* v) { return __atomic_load_n(v, __ATOMIC_ACQUIRE); }
void store(int32_t* v, int32_t value) { __atomic_store_n(v, value, __ATOMIC_RELEASE); }

void press(uint8_t* b) { __atomic_fetch_or(b, kDown | kPressed, __ATOMIC_ACQ_REL); }
// Keeps kPressed, so a press and release between two updates both reach the application: 3 & ~5 is
// 2, then | 4 gives 6. A button already held at the last update goes from 1 to 4.
void release(uint8_t* b) {
    __atomic_fetch_and(b, (uint8_t)~(kDown | kReleased), __ATOMIC_ACQ_REL);
    __atomic_fetch_or(b, kReleased, __ATOMIC_ACQ_REL);
}

// The size follows the event: motion carries x and y (8 bytes), touch motion a slot, x and y (12),
// the other two an index, down flag, x and y (16).
void queue(uint32_t id, int32_t a, int32_t b, int32_t c = 0, int32_t d = 0) {
    int32_t data[4] = {a, b, c, d};
    uint32_t size = id == ZAV_POINTER_CALLBACK_MOTION ? 8 : id == ZAV_POINTER_CALLBACK_TOUCH_MOTION ? 12 : 16;
    zavCallbacksEnqueue(ZAV_ID_POINTER, id, data, size, 0, 0, nullptr, nullptr);
}

int32_t firstSlot() { return P().nonZeroTouchIds ? 1 : 0; }

int32_t findSlot(int32_t id) {
    for (int32_t s = firstSlot(); s < ZAV_POINTER_TOUCH_SLOTS; s++)
        if (P().slotIds[s] == id) return s;
    return -1;
}

// The slot of a touch id, a free one for a new id; with every slot taken,
// everything is released first.
int32_t takeSlot(int32_t id) {
    // When the first pass finds neither the id nor a free slot, the release empties the slots and
    // the second pass takes the first one open to touches.
    for (int pass = 0; pass < 2; pass++) {
        int32_t s = findSlot(id);
        if (s >= 0) return s;
        s = findSlot(-1);
        if (s >= 0) {
            P().slotIds[s] = id;
            return s;
        }
        zavPointerSetReleasedAll();
    }
    return -1;
}

// The touch event is queued even when the down bit does not change, but the state bits and button
// 0 follow only a real change, so a repeated press gives no second pressed edge.
void touchChange(int32_t slot, zavBool down, int32_t x, int32_t y) {
    if (!down) P().slotIds[slot] = -1;
    store(&P().touchLiveX[slot], x);
    store(&P().touchLiveY[slot], y);
    queue(ZAV_POINTER_CALLBACK_TOUCH, slot, down ? 1 : 0, x, y);
    uint8_t* state = &P().touchLive[slot];
    bool changed = false;
    if (down && !(load(state) & kDown)) {
        press(state);
        changed = true;
    } else if (!down && (load(state) & kDown)) {
        release(state);
        changed = true;
    }
    if (slot == 0 && changed) {
        // The whole byte is copied, so button 0 gets the touch's edges as well as its level.
        __atomic_store_n(&P().buttonLive[0], load(state), __ATOMIC_RELEASE);
        store(&P().liveX, x);
        store(&P().liveY, y);
        queue(ZAV_POINTER_CALLBACK_BUTTON, 0, down ? 1 : 0, x, y);
    }
}

// A position from the window's native frame into the user's orientation,
// held inside the frame when cap is set.
inline void convertFor(int32_t* x, int32_t* y, int32_t orientation, int32_t w, int32_t h, bool cap) {
    if (cap) {
        if (*x > w - 1) *x = w - 1;
        if (*y > h - 1) *y = h - 1;
    }
    // Both inputs are saved, as a quarter turn builds each output from the other one. With w = 320
    // and orientation 1, (10, 20) becomes (20, 309).
    int32_t px = *x, py = *y;
    switch (orientation & 3) {
        case 1: *x = py, *y = w - 1 - px; break;
        case 2: *x = w - 1 - px, *y = h - 1 - py; break;
        case 3: *x = h - 1 - py, *y = px; break;
        default: break;
    }
}

}  // namespace

ZAV_EXTERN_C_BEGIN

void zavPointerConvertFor_internal(int32_t* x, int32_t* y, int32_t orientation, int32_t w, int32_t h,
                                   zavBool cap) {
    convertFor(x, y, orientation, w, h, cap != 0);
}

void zavPointerConvert_internal(int32_t* x, int32_t* y) {
    int32_t w = 0, h = 0;
    zavinput::nativeSize(&w, &h);
    convertFor(x, y, zavDeviceGetUserOrientation(), w, h, P().capTouchArea != 0);
}

// The inverse turn, without the limit: with w = 320 and orientation 1, (20, 309) goes back to (10,
// 20). A capped position comes back as its capped value.
void zavPointerUnconvert_internal(int32_t* x, int32_t* y) {
    int32_t w = 0, h = 0;
    zavinput::nativeSize(&w, &h);
    int32_t sx = *x, sy = *y;
    switch (zavDeviceGetUserOrientation() & 3) {
        case 1: *x = w - 1 - sy, *y = sx; break;
        case 2: *x = w - 1 - sx, *y = h - 1 - sy; break;
        case 3: *x = sy, *y = h - 1 - sx; break;
        default: break;
    }
}

int zavPointerInit(void) {
    zavInitGlobals(ZAV_GLOBALS_POINTER, &g_zavPointerGlobals, sizeof g_zavPointerGlobals);
    YtMemset(&g_zavPointerGlobals, 0, sizeof g_zavPointerGlobals);
    P().capTouchArea = zavConfigGetBool("PointCapTouchArea", 0) ? 1 : 0;
    P().nonZeroTouchIds = zavConfigGetBool("PointNonZeroTouchIds", 0) ? 1 : 0;
    g_moduleBits = zavDeviceModuleBitsWord_internal();
    // The zeros left by the memset would read as slots held by touch id 0.
    for (int32_t& id : P().slotIds) id = -1;
    __atomic_store_n(&P().ready, 1, __ATOMIC_RELEASE);
    return 0;
}

void zavPointerTerminate(void) {
    __atomic_store_n(&P().ready, 0, __ATOMIC_RELEASE);
    zavCallbacksUnRegisterDevice(ZAV_ID_POINTER, 0);
    zavFreeGlobals(ZAV_GLOBALS_POINTER, &g_zavPointerGlobals, sizeof g_zavPointerGlobals);
}

zavResult zavPointerUpdate(void) {
    if (!initialised()) return ZAV_OK;
    const uint8_t clear = (uint8_t)~(kPressed | kReleased);
    // Taking the old byte and clearing its edges is one atomic step, so an edge set in between is
    // not lost. A quick click left as 6 gives snapshot 6 and live 0; a new press gives 3, then 1
    // at the next update while it is held.
    for (int b = 0; b < ZAV_POINTER_BUTTONS; b++)
        P().buttonSnapshot[b] = __atomic_fetch_and(&P().buttonLive[b], clear, __ATOMIC_ACQ_REL);
    for (int s = 0; s < ZAV_POINTER_TOUCH_SLOTS; s++) {
        P().touchSnapshot[s] = __atomic_fetch_and(&P().touchLive[s], clear, __ATOMIC_ACQ_REL);
        P().touchSnapX[s] = load(&P().touchLiveX[s]);
        P().touchSnapY[s] = load(&P().touchLiveY[s]);
    }
    P().snapX = load(&P().liveX);
    P().snapY = load(&P().liveY);
    return ZAV_OK;
}

int32_t zavPointerGetState(int32_t button) {
    if (!initialised()) return 0;
    if (button < 0 || button >= ZAV_POINTER_BUTTONS) return 5;
    return P().buttonSnapshot[button];
}

int32_t zavPointerGetTouchState(int32_t slot) {
    if (!initialised()) return 0;
    // Negative slots are out of range like slots above 9.
    if (slot < 0 || slot >= ZAV_POINTER_TOUCH_SLOTS) return 5;
    // Slot 0 answers with button 0, so a mouse press shows up as a touch in slot 0 too.
    return slot == 0 ? P().buttonSnapshot[0] : P().touchSnapshot[slot];
}

int32_t zavPointerGetX(void) {
    if (!initialised()) {
        zavErrorSet_internal(ZAV_ID_POINTER, 5, 1);
        return 0;
    }
    return P().snapX;
}

int32_t zavPointerGetY(void) {
    if (!initialised()) {
        zavErrorSet_internal(ZAV_ID_POINTER, 5, 1);
        return 0;
    }
    return P().snapY;
}

int32_t zavPointerGetTouchX(int32_t slot) {
    // Slot 0 shares the single pointer's position and its error when the module is not
    // initialised.
    if (slot == 0) return zavPointerGetX();
    if (!initialised() || slot < 0 || slot >= ZAV_POINTER_TOUCH_SLOTS) return 0;
    return P().touchSnapX[slot];
}

int32_t zavPointerGetTouchY(int32_t slot) {
    if (slot == 0) return zavPointerGetY();
    if (!initialised() || slot < 0 || slot >= ZAV_POINTER_TOUCH_SLOTS) return 0;
    return P().touchSnapY[slot];
}

int32_t zavPointerGetInt(int32_t property) {
    switch (property) {
        case ZAV_POINTER_PROP_AVAILABLE: return initialised() ? 1 : 0;
        case 1: return 0;
        case 2:
        case 3: return 2;
        case ZAV_POINTER_PROP_MULTI_TOUCH_AVAILABLE: return 1;
        default: zavErrorSet_internal(ZAV_ID_POINTER, 1, 1); return -1;
    }
}

zavResult zavPointerSetInt(int32_t property, int32_t value) {
    (void)property;
    (void)value;
    zavErrorSet_internal(ZAV_ID_POINTER, 1, 1);
    return ZAV_FAIL;
}

zavResult zavPointerRegister(uint32_t id, zavCallback function, void* userData) {
    return zavCallbacksRegister(ZAV_ID_POINTER, ZAV_POINTER_CALLBACK_COUNT, id, function, userData, 0);
}

zavResult zavPointerUnRegister(uint32_t id, zavCallback function) {
    return zavCallbacksUnRegister(ZAV_ID_POINTER, ZAV_POINTER_CALLBACK_COUNT, (int32_t)id, (void*)function, 0);
}

zavBool zavPointerIsButtonDown_internal(int32_t button) {
    // Reads the live byte and tests ready() alone, so the answer waits for no update and does not
    // depend on the module bit.
    if (!ready() || button < 0 || button >= ZAV_POINTER_BUTTONS) return 0;
    return (load(&P().buttonLive[button]) & kDown) ? 1 : 0;
}

void zavPointerSetButtonState(int32_t button, zavBool down, int32_t x, int32_t y) {
    if (!initialised() || button < 0 || button >= ZAV_POINTER_BUTTONS) return;
    uint8_t* state = &P().buttonLive[button];
    // Buttons 3 and 4 are the wheel's steps: each one is a press.
    if (down && (load(state) & kDown) && button != 3 && button != 4) return;
    // The move comes first, so the button event carries the new, converted position and follows
    // any motion event. A -1 in either coordinate leaves the position alone.
    if (x != -1 && y != -1) zavPointerSetPos(x, y, -1);
    if (down)
        press(state);
    else
        release(state);
    queue(ZAV_POINTER_CALLBACK_BUTTON, button, down ? 1 : 0, load(&P().liveX), load(&P().liveY));
}

void zavPointerSetPos(int32_t x, int32_t y, int32_t touchId) {
    if (!initialised()) return;
    // -1 keeps that coordinate; the other one is converted alone.
    bool keepX = x == -1, keepY = y == -1;
    if (!keepX && !keepY) zavPointerConvert_internal(&x, &y);
    // A kept coordinate is still -1 and becomes 0 here; the live value replaces it below.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (touchId != -1) {
        // A move of a touch that was never pressed holds no slot and takes none.
        int32_t slot = findSlot(touchId);
        if (slot < 0) return;
        if (keepX) x = load(&P().touchLiveX[slot]);
        if (keepY) y = load(&P().touchLiveY[slot]);
        if (x != load(&P().touchLiveX[slot]) || y != load(&P().touchLiveY[slot])) {
            store(&P().touchLiveX[slot], x);
            store(&P().touchLiveY[slot], y);
            queue(ZAV_POINTER_CALLBACK_TOUCH_MOTION, slot, x, y);
        }
        // Slot 0 goes on to move the single pointer as well.
        if (slot != 0) return;
    } else {
        if (keepX) x = load(&P().liveX);
        if (keepY) y = load(&P().liveY);
        if (x == load(&P().liveX) && y == load(&P().liveY)) return;
    }
    store(&P().liveX, x);
    store(&P().liveY, y);
    queue(ZAV_POINTER_CALLBACK_MOTION, x, y);
}

void zavPointerSetTouchState(int32_t touchId, zavBool down, int32_t x, int32_t y) {
    if (!initialised()) return;
    zavPointerConvert_internal(&x, &y);
    int32_t slot;
    if (down) {
        slot = takeSlot(touchId);
    } else {
        // Lifting a finger that holds no slot changes nothing.
        slot = findSlot(touchId);
    }
    if (slot < 0) return;
    touchChange(slot, down, x, y);
}

void zavPointerSetReleasedAll(void) {
    if (!initialised()) return;
    for (int b = 0; b < ZAV_POINTER_BUTTONS; b++)
        // Button 0 held by the touch in slot 0 is released with that touch, once.
        if ((P().buttonSnapshot[b] & kDown) && !(b == 0 && P().slotIds[0] != -1)) {
            release(&P().buttonLive[b]);
            queue(ZAV_POINTER_CALLBACK_BUTTON, b, 0, load(&P().liveX), load(&P().liveY));
        }
    for (int s = 0; s < ZAV_POINTER_TOUCH_SLOTS; s++)
        if (P().slotIds[s] != -1) {
            // Lifted touches report the native origin in the user's orientation, for example (0,
            // 319) at orientation 1 with w = 320.
            int32_t x = 0, y = 0;
            zavPointerConvert_internal(&x, &y);
            touchChange(s, 0, x, y);
        }
}

int32_t zavPointerGetError(void) { return zavErrorGet(ZAV_ID_POINTER); }
const char* zavPointerGetErrorString(void) { return ""; }

ZAV_EXTERN_C_END
