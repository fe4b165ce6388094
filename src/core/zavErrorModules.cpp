// GetError / GetErrorString of every built-in module: the code of the calling
// thread's slot (cleared on read) and an empty text. Weak, so that a module
// which keeps its own pair beside its other calls takes precedence.
#include "core/zavError.h"

#define ZAV_ERROR_PAIR(Name, ID) \
    __attribute__((weak)) int32_t zav##Name##GetError(void) { return zavErrorGet(ZAV_ID_##ID); } \
    __attribute__((weak)) const char* zav##Name##GetErrorString(void) { return ""; }

ZAV_EXTERN_C_BEGIN
ZAV_ERROR_PAIR(Accelerometer, ACCELEROMETER)
ZAV_ERROR_PAIR(Audio, AUDIO)
ZAV_ERROR_PAIR(Compression, COMPRESSION)
ZAV_ERROR_PAIR(Config, CONFIG)
ZAV_ERROR_PAIR(Crypto, CRYPTO)
ZAV_ERROR_PAIR(Debug, DEBUG)
ZAV_ERROR_PAIR(Device, DEVICE)
ZAV_ERROR_PAIR(Ext, EXT)
ZAV_ERROR_PAIR(File, FILE)
ZAV_ERROR_PAIR(GL, GL)
ZAV_ERROR_PAIR(Keyboard, KEYBOARD)
ZAV_ERROR_PAIR(Memory, MEMORY)
ZAV_ERROR_PAIR(Pointer, POINTER)
ZAV_ERROR_PAIR(SecureStorage, SECURESTORAGE)
ZAV_ERROR_PAIR(Socket, SOCKET)
ZAV_ERROR_PAIR(Sound, SOUND)
ZAV_ERROR_PAIR(Surface, SURFACE)
ZAV_ERROR_PAIR(Timer, TIMER)
ZAV_ERROR_PAIR(Vibra, VIBRA)
ZAV_ERROR_PAIR(Video, VIDEO)
ZAV_EXTERN_C_END
