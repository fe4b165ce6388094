// The keyboard: the state of the 211 key codes as the application sees them
// between two updates, the typed-character queue, and the abstract game keys
// mapped onto real keys by configuration.
#ifndef ZAV_INPUT_KEYBOARD_H
#define ZAV_INPUT_KEYBOARD_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

enum {
    ZAV_KEY_COUNT = 211,
    ZAV_KEY_FIRST_ABSTRACT = 200,
    ZAV_KEY_ABSTRACT_COUNT = 11,
    ZAV_KEYBOARD_CALLBACK_COUNT = 2,
    ZAV_KEYBOARD_CALLBACK_KEY = 0,
    ZAV_KEYBOARD_CALLBACK_CHAR = 1,
};
enum { ZAV_KEY_STATE_DOWN = 1, ZAV_KEY_STATE_PRESSED = 2, ZAV_KEY_STATE_RELEASED = 4 };
enum {
    ZAV_KEYBOARD_PROP_HAS_KEYPAD = 0,
    ZAV_KEYBOARD_PROP_HAS_ALPHA = 1,
    ZAV_KEYBOARD_PROP_HAS_DIRECTION = 2,
    ZAV_KEYBOARD_PROP_DPAD_ROTATION = 3,
    ZAV_KEYBOARD_PROP_GET_CHAR_ENABLED = 4,
};

int zavKeyboardInit(void);
void zavKeyboardTerminate(void);
zavResult zavKeyboardUpdate(void);
int32_t zavKeyboardGetState(int32_t key);
uint8_t zavKeyboardAnyKey(void);
uint16_t zavKeyboardGetChar(void);
void zavKeyboardClear(zavBool release);
void zavKeyboardClearState(void);
zavResult zavKeyboardGetDisplayName(char* buffer, int32_t key, int32_t terminate);
int32_t zavKeyboardCodeFromKeyMappingName(const char* name);
int32_t zavKeyboardGetAbstractGameKeyMapping(int32_t abstractKey);
int32_t zavKeyboardGetDefaultAbstractKeysMapping(int32_t abstractKey);
void zavKeyboardReadAbstractMapFromConfig(int32_t abstractKey);
int32_t zavKeyboardGetInt(int32_t property);
zavResult zavKeyboardSetInt(int32_t property, int32_t value);
zavResult zavKeyboardRegister(uint32_t id, zavCallback function, void* userData);
zavResult zavKeyboardUnRegister(uint32_t id, zavCallback function);
int32_t zavKeyboardGetError(void);
const char* zavKeyboardGetErrorString(void);

// From the OS thread.
void zavKeyboardSetKeyState(int32_t key, zavBool down);
zavBool zavKeyboardSetKeyStateNative(int32_t symbol, zavBool down);
void zavKeyboardAddChar(uint16_t character);
// The key code a platform key symbol stands for, 0 for none.
int32_t zavKeyboardNativeKeyTozavKey(int32_t symbol);
// The platform key symbol of a key code, -1 for none (the window backends'
// translation table).
int32_t zavKeyboardKeyToNativeKey_internal(int32_t key);
// The first real key an abstract key maps to, -1 when it has none (device
// properties 11, 17 and 18).
int32_t zavKeyboardGetMapping_internal(int32_t abstractKey);

// Platform part.
int zavKeyboardInit_platform(void);
void zavKeyboardShowVirtual_platform(zavBool show);

ZAV_EXTERN_C_END

#endif
