// The keyboard module. The OS thread writes the live key bytes and the
// character ring without the global lock; the application's update takes a
// snapshot, which is all its queries read. Live bytes change only through
// atomic operations, so a press arriving during an update is never lost.
#include "input/zavKeyboard.h"

#include "config/zavConfig.h"
#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "device/zavTimer.h"
#include "input/zavKeyTable.h"
#include "stdlib/YtStdlib.h"

namespace {

// Keeps key states in two copies and typed characters in a ring. zavKeyboardSetKeyState changes
// the live bytes and queues callbacks; zavKeyboardUpdate moves the live bytes into the snapshot
// that the state queries read, so a press shows there only after the next update. Abstract keys
// have no state of their own: a list of pairs, filled from the configuration at start, ties them
// to real keys. The ready flag is set last in zavKeyboardInit and cleared first in
// zavKeyboardTerminate, and calls from other threads test it before they touch the rest.
enum { kPairs = 16, kRing = 16 };

struct zavKeyboardGlobals {
    // Tells a configured 0 from a missing setting. Both override arrays are indexed by the
    // property number.
    uint8_t overrideSet[3];
    uint8_t overrideValue[3];
    // The down bit follows the key; the pressed and released bits gather until the next update
    // takes them.
    uint8_t live[ZAV_KEY_COUNT];
    uint8_t snapshot[ZAV_KEY_COUNT];
    int16_t pairs[kPairs][2];  // (abstract, real); both 0: free
    // The oldest character is at ringHead, and ringCount of them follow, wrapping at the end.
    uint16_t ring[kRing];
    int32_t ringHead;
    int32_t ringCount;
    uint8_t ringLock;
    uint8_t dpadRotation;
    uint8_t charInput;
    uint8_t ready;
};

zavKeyboardGlobals g_zavKeyboardGlobals;
zavKeyboardGlobals& K() { return g_zavKeyboardGlobals; }

const char* const kAbstractNames[ZAV_KEY_ABSTRACT_COUNT] = {
    "KeyAbsGameA", "KeyAbsGameB", "KeyAbsGameC", "KeyAbsGameD", "KeyAbsUp",  "KeyAbsDown",
    "KeyAbsLeft",  "KeyAbsRight", "KeyAbsOk",    "KeyAbsASK",   "KeyAbsBSK",
};
// In the order of kAbstractNames, as codes of the key table: the first four are the digits 1 to 4,
// then come the arrows, Ok, RSK and LSK.
const int16_t kAbstractDefaults[ZAV_KEY_ABSTRACT_COUNT] = {14, 15, 16, 17, 10, 12, 9, 11, 78, 72, 73};

// The acquire load pairs with the release store in zavKeyboardInit: a thread that sees 1 also sees
// the finished setup.
bool ready() { return __atomic_load_n(&K().ready, __ATOMIC_ACQUIRE) != 0; }

// Queries and clears of the application: error 5 when the module is off.
bool available() {
    if (zavDeviceIsInitialised(ZAV_MODULE_KEYBOARD) && ready()) return true;
    zavErrorSet_internal(ZAV_ID_KEYBOARD, 5, 1);
    return false;
}

bool isAbstract(int32_t key) { return key >= ZAV_KEY_FIRST_ABSTRACT && key < ZAV_KEY_COUNT; }

uint8_t liveLoad(int32_t key) { return __atomic_load_n(&K().live[key], __ATOMIC_ACQUIRE); }

void queueKey(int32_t key, int32_t pressed) {
    int32_t data[2] = {key, pressed};
    zavCallbacksEnqueue(ZAV_ID_KEYBOARD, ZAV_KEYBOARD_CALLBACK_KEY, data, sizeof data, 0, 0, nullptr, nullptr);
}

// Spins until the exchange returns 0, meaning that the lock was free. It cannot be taken twice by
// one thread, so nothing called between acquire and release may use the ring.
void ringAcquire() {
    while (__atomic_exchange_n(&K().ringLock, 1, __ATOMIC_ACQUIRE)) {
    }
}
void ringRelease() { __atomic_store_n(&K().ringLock, 0, __ATOMIC_RELEASE); }

// Takes the first free slot; when the 16 are used up, the mapping is dropped. A real key of 0,
// from an unknown name, still uses a slot because the abstract code is not 0.
void addPair(int32_t abstractKey, int32_t real) {
    for (auto& p : K().pairs)
        if (p[0] == 0 && p[1] == 0) {
            p[0] = (int16_t)abstractKey;
            p[1] = (int16_t)real;
            return;
        }
}

// Pairs keep the order in which they were read, so this is the main setting of the key. The result
// is -1 without a pair and 0 when the configured name was unknown.
int32_t firstMapping(int32_t abstractKey) {
    for (auto& p : K().pairs)
        if (p[0] == abstractKey) return p[1];
    return -1;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int32_t zavKeyboardNativeKeyTozavKey(int32_t symbol) { return zavkeys::codeFromSymbol(symbol); }

int32_t zavKeyboardKeyToNativeKey_internal(int32_t key) { return zavkeys::symbol(key); }

int32_t zavKeyboardCodeFromKeyMappingName(const char* name) { return zavkeys::codeFromMappingName(name); }

int32_t zavKeyboardGetDefaultAbstractKeysMapping(int32_t abstractKey) {
    return isAbstract(abstractKey) ? kAbstractDefaults[abstractKey - ZAV_KEY_FIRST_ABSTRACT] : 0;
}

int32_t zavKeyboardGetAbstractGameKeyMapping(int32_t abstractKey) {
    if (!isAbstract(abstractKey)) return 0;
    int32_t real = firstMapping(abstractKey);
    return real < 0 ? 0 : real;
}

// Passes -1 on for a missing pair, which zavKeyboardGetAbstractGameKeyMapping turns into 0.
int32_t zavKeyboardGetMapping_internal(int32_t abstractKey) {
    return isAbstract(abstractKey) && ready() ? firstMapping(abstractKey) : -1;
}

void zavKeyboardReadAbstractMapFromConfig(int32_t abstractKey) {
    if (!isAbstract(abstractKey)) return;
    const char* name = kAbstractNames[abstractKey - ZAV_KEY_FIRST_ABSTRACT];
    char value[256];
    // The default applies only when the setting is missing. A setting with an unknown name gives
    // code 0 and leaves the abstract key without a real one there.
    if (zavConfigGetStringZAV(name, value) == ZAV_OK)
        addPair(abstractKey, zavKeyboardCodeFromKeyMappingName(value));
    else
        addPair(abstractKey, zavKeyboardGetDefaultAbstractKeysMapping(abstractKey));
    char further[32];
    // Reads "KeyAbsUp2", "KeyAbsUp3" and so on for further real keys. The first missing number
    // ends the list, so a gap hides what comes after it.
    for (int n = 2;; n++) {
        YtSnprintf(further, sizeof further, "%s%d", name, n);
        if (zavConfigGetStringZAV(further, value) != ZAV_OK) break;
        addPair(abstractKey, zavKeyboardCodeFromKeyMappingName(value));
    }
}

int zavKeyboardInit(void) {
    zavInitGlobals(ZAV_GLOBALS_KEYBOARD, &g_zavKeyboardGlobals, sizeof g_zavKeyboardGlobals);
    // Also marks the pair slots free, so it has to come before the mappings are read.
    YtMemset(&g_zavKeyboardGlobals, 0, sizeof g_zavKeyboardGlobals);
    // The setting disables characters and is therefore inverted; without it, character input is
    // off.
    K().charInput = zavConfigGetBool("KeyCharDisable", 1) ? 0 : 1;
    K().dpadRotation = zavConfigGetBool("KeyDpadRotWithSur", 0) ? 1 : 0;
    zavKeyboardInit_platform();
    for (int32_t key = ZAV_KEY_FIRST_ABSTRACT; key < ZAV_KEY_COUNT; key++) zavKeyboardReadAbstractMapFromConfig(key);
    int32_t first = -1, second = -1;
    zavDeviceGetKeyboardLayout_internal(&first, &second);
    // A layout is chosen here only when none is set yet. The choice looks at the first real key of
    // 209, so the mappings must have been read before.
    if (first == -1 && second == -1) {
        if (firstMapping(209) == 73)
            zavDeviceSetKeyboardLayout_internal(1, 0);
        else
            zavDeviceSetKeyboardLayout_internal(0, 1);
    }
    // The order has to match the property numbers that zavKeyboardGetInt uses as index.
    const char* const overrides[3] = {"KeyHasKeypad", "KeyHasAlphaKeys", "KeyHasDirnKeys"};
    for (int i = 0; i < 3; i++) {
        int value = 0;
        if (zavConfigGetIntZAV(overrides[i], &value) == ZAV_OK) {
            K().overrideSet[i] = 1;
            K().overrideValue[i] = value != 0 ? 1 : 0;
        }
    }
    // Stored last, with release order, so that the OS thread cannot get past ready() before the
    // mappings and settings are in place.
    __atomic_store_n(&K().ready, 1, __ATOMIC_RELEASE);
    return 0;
}

void zavKeyboardTerminate(void) {
    // Cleared before the globals are given up, so that later key and character calls turn back at
    // their first test.
    __atomic_store_n(&K().ready, 0, __ATOMIC_RELEASE);
    zavFreeGlobals(ZAV_GLOBALS_KEYBOARD, &g_zavKeyboardGlobals, sizeof g_zavKeyboardGlobals);
}

void zavKeyboardSetKeyState(int32_t key, zavBool down) {
    if (!ready() || !zavDeviceIsInitialised(ZAV_MODULE_KEYBOARD)) return;
    // Code 0 stands for no key and is refused along with codes outside the table.
    if (key < 1 || key >= ZAV_KEY_COUNT) return;
    if (K().dpadRotation && key >= 9 && key <= 12) {
        int32_t rotation = zavKeyboardGetInt(ZAV_KEYBOARD_PROP_DPAD_ROTATION);
        // Turns within the four arrow codes 9 to 12. A rotation of 1 takes 12 to (12 + 1 - 9) % 4
        // + 9 = 9; the second remainder keeps negative rotations in range, so -1 takes 9 to 12. A
        // rotation of 0 changes nothing.
        key = (((key + rotation - 9) % 4) + 4) % 4 + 9;
    }
    uint8_t* live = &K().live[key];
    uint8_t old = liveLoad(key);
    if (down) {
        // Key repeats end here, without a new pressed bit or callback.
        if (old & ZAV_KEY_STATE_DOWN) return;
        __atomic_fetch_or(live, ZAV_KEY_STATE_DOWN | ZAV_KEY_STATE_PRESSED, __ATOMIC_ACQ_REL);
    } else {
        if (!(old & ZAV_KEY_STATE_DOWN)) return;
        __atomic_fetch_and(live, (uint8_t)~ZAV_KEY_STATE_DOWN, __ATOMIC_ACQ_REL);
        // The pressed bit is left alone, so a key that goes down and up between two updates shows
        // as both pressed and released, though no longer down.
        __atomic_fetch_or(live, ZAV_KEY_STATE_RELEASED, __ATOMIC_ACQ_REL);
    }
    queueKey(key, down ? 1 : 0);
    // After the real key's own event, every abstract key tied to it reports the same change. No
    // live byte is written for them; zavKeyboardGetState works their state out from the pairs.
    for (auto& p : K().pairs)
        if (p[0] != 0 && p[1] == key) queueKey(p[0], down ? 1 : 0);
}

// The result says whether the symbol belongs to a key, not whether the state changed.
zavBool zavKeyboardSetKeyStateNative(int32_t symbol, zavBool down) {
    int32_t key = zavKeyboardNativeKeyTozavKey(symbol);
    if (key == 0) return 0;
    zavKeyboardSetKeyState(key, down);
    return 1;
}

void zavKeyboardAddChar(uint16_t character) {
    // 0xFFFF is what zavKeyboardGetChar returns for an empty ring, so it cannot be stored as a
    // character.
    if (character == 0xFFFF || !ready() || !K().charInput) return;
    uint16_t data = character;
    zavCallbacksEnqueue(ZAV_ID_KEYBOARD, ZAV_KEYBOARD_CALLBACK_CHAR, &data, sizeof data, 0, 0, nullptr, nullptr);
    ringAcquire();
    // A full ring gives up its oldest character for the new one. With head 3 and count 16, head
    // becomes 4 and count 15, and the new character goes to (4 + 15) % 16 = 3, the slot just
    // freed.
    if (K().ringCount == kRing) {
        K().ringHead = (K().ringHead + 1) % kRing;
        K().ringCount--;
    }
    K().ring[(K().ringHead + K().ringCount) % kRing] = character;
    K().ringCount++;
    ringRelease();
}

// Returns 0 when the module is off and 0xFFFF when no character waits.
uint16_t zavKeyboardGetChar(void) {
    if (!available()) return 0;
    ringAcquire();
    uint16_t c = 0xFFFF;
    if (K().ringCount > 0) {
        c = K().ring[K().ringHead];
        K().ringHead = (K().ringHead + 1) % kRing;
        K().ringCount--;
    }
    ringRelease();
    return c;
}

// For each key, one atomic step returns the old byte for the snapshot and clears its pressed and
// released bits in the live byte. A separate read and clear could lose a press arriving between
// the two. The down bit stays, so a held key shows as down in later snapshots as well.
zavResult zavKeyboardUpdate(void) {
    if (!available()) return 0;
    zavTimerGetMs_internal();
    // The platform's events are pumped by the OS thread on this platform.
    for (int key = 0; key < ZAV_KEY_COUNT; key++)
        K().snapshot[key] =
            __atomic_fetch_and(&K().live[key], (uint8_t)~(ZAV_KEY_STATE_PRESSED | ZAV_KEY_STATE_RELEASED),
                               __ATOMIC_ACQ_REL);
    return ZAV_OK;
}

int32_t zavKeyboardGetState(int32_t key) {
    if (!available()) return 0;
    // Negative codes are as far out of the table as codes of 211 and above.
    if (key < 0 || key >= ZAV_KEY_COUNT) {
        zavErrorSet_internal(ZAV_ID_KEYBOARD, 1, 1);
        return 0;
    }
    if (!isAbstract(key)) return K().snapshot[key];
    // The bits of the mapped real keys are combined, so an abstract key is down while any of them
    // is. Pairs with real key 0 are left out.
    int32_t state = 0;
    for (auto& p : K().pairs)
        if (p[0] == key && p[1] > 0 && p[1] < ZAV_KEY_FIRST_ABSTRACT) state |= K().snapshot[p[1]];
    return state;
}

// Returns the lowest real key code pressed since the update before the last one, or 0 for none. A
// key that is merely held does not count.
uint8_t zavKeyboardAnyKey(void) {
    if (!available()) return 0;
    for (int key = 0; key < ZAV_KEY_FIRST_ABSTRACT; key++)
        if (K().snapshot[key] & ZAV_KEY_STATE_PRESSED) return (uint8_t)key;
    return 0;
}

void zavKeyboardClear(zavBool release) {
    if (!available()) return;
    // The releases come before the clearing, because zavKeyboardSetKeyState queues a callback only
    // while the live byte still says down.
    if (release)
        for (int key = 1; key < ZAV_KEY_FIRST_ABSTRACT; key++)
            if (K().snapshot[key] & ZAV_KEY_STATE_DOWN) zavKeyboardSetKeyState(key, 0);
    zavKeyboardClearState();
}

// A key still held by the user counts as up afterwards: its later release is ignored, and the next
// down event is a new press. Waiting characters are dropped too.
void zavKeyboardClearState(void) {
    if (!available()) return;
    for (int key = 0; key < ZAV_KEY_COUNT; key++) {
        __atomic_store_n(&K().live[key], 0, __ATOMIC_RELEASE);
        K().snapshot[key] = 0;
    }
    ringAcquire();
    K().ringHead = K().ringCount = 0;
    ringRelease();
}

// An abstract key shows the name of its first real key, and fails without one. Names have at most
// 11 characters, so 12 bytes are enough; without terminate no zero is written, and the caller has
// to know the length.
zavResult zavKeyboardGetDisplayName(char* buffer, int32_t key, int32_t terminate) {
    if (!available()) return 0;
    if (!buffer) {
        zavErrorSet_internal(ZAV_ID_KEYBOARD, 1, 1);
        return ZAV_FAIL;
    }
    if (isAbstract(key)) {
        int32_t real = firstMapping(key);
        if (real <= 0) return ZAV_FAIL;
        key = real;
    }
    const char* name = zavkeys::displayName(key < 0 ? 0 : key);
    size_t n = YtStrlen(name);
    YtMemcpy(buffer, name, n);
    if (terminate) buffer[n] = 0;
    return ZAV_OK;
}

int32_t zavKeyboardGetInt(int32_t property) {
    switch (property) {
        case ZAV_KEYBOARD_PROP_HAS_KEYPAD:
        case ZAV_KEYBOARD_PROP_HAS_ALPHA:
        case ZAV_KEYBOARD_PROP_HAS_DIRECTION:
            // Without a configured override the answer is 0.
            return K().overrideSet[property] ? K().overrideValue[property] : 0;
        case ZAV_KEYBOARD_PROP_DPAD_ROTATION: return 0;
        case ZAV_KEYBOARD_PROP_GET_CHAR_ENABLED: return K().charInput;
        default: zavErrorSet_internal(ZAV_ID_KEYBOARD, 1, 1); return -1;
    }
}

zavResult zavKeyboardSetInt(int32_t property, int32_t value) {
    if (property != ZAV_KEYBOARD_PROP_GET_CHAR_ENABLED || value < 0 || value > 1) {
        zavErrorSet_internal(ZAV_ID_KEYBOARD, 1, 1);
        return ZAV_FAIL;
    }
    // Setting the same value again ends here, so the platform's virtual keyboard is told only
    // about changes.
    if (K().charInput == value) return ZAV_OK;
    K().charInput = (uint8_t)value;
    zavKeyboardShowVirtual_platform((zavBool)value);
    return ZAV_OK;
}

zavResult zavKeyboardRegister(uint32_t id, zavCallback function, void* userData) {
    return zavCallbacksRegister(ZAV_ID_KEYBOARD, ZAV_KEYBOARD_CALLBACK_COUNT, id, function, userData, 0);
}

zavResult zavKeyboardUnRegister(uint32_t id, zavCallback function) {
    return zavCallbacksUnRegister(ZAV_ID_KEYBOARD, ZAV_KEYBOARD_CALLBACK_COUNT, (int32_t)id, (void*)function, 0);
}

int32_t zavKeyboardGetError(void) { return zavErrorGet(ZAV_ID_KEYBOARD); }
const char* zavKeyboardGetErrorString(void) { return ""; }

ZAV_EXTERN_C_END
