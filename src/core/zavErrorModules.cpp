// GetError / GetErrorString of the built modules that keep no pair of their
// own: the code of the calling thread's slot (cleared on read) and an empty
// text.
#include "core/zavError.h"

#define ZAV_ERROR_PAIR(Name, ID)                                                \
    int32_t zav##Name##GetError(void) { return zavErrorGet(ZAV_ID_##ID); } \
    const char* zav##Name##GetErrorString(void) { return ""; }

ZAV_EXTERN_C_BEGIN
ZAV_ERROR_PAIR(Compression, COMPRESSION)
ZAV_ERROR_PAIR(Config, CONFIG)
ZAV_ERROR_PAIR(Crypto, CRYPTO)
ZAV_ERROR_PAIR(Debug, DEBUG)
ZAV_ERROR_PAIR(Memory, MEMORY)
ZAV_ERROR_PAIR(SecureStorage, SECURESTORAGE)
ZAV_ERROR_PAIR(Sound, SOUND)
ZAV_EXTERN_C_END
