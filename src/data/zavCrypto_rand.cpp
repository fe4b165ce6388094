// Random numbers from the system's random device, opened on first use.
#include "data/zavCrypto.h"
#include "data/zavCrypto_platform.h"
#include "debug/zavDebug.h"

// Builds a random 32-bit number from four bytes of the system device, opening it if it is not
// already open.
ZAV_EXTERN_C_BEGIN

int32_t zavCryptoRand(void) {
    static const char kPath[] = "/dev/urandom";
    if (!zavCryptoRandIsOpen_platform()) {
        int error = zavCryptoRandOpen_platform(kPath);
        if (error != 0) {
            YtDebugErrorShow("error opening %s: %d", kPath, error);
            return 0;
        }
    }
    uint8_t bytes[4];
    if (zavCryptoRandRead_platform(bytes, 4) != 4) return 0;
    // The first byte is lowest: 01 02 03 04 gives 0x04030201, whatever the processor's byte order.
    return (int32_t)((uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
                     (uint32_t)bytes[3] << 24);
}

ZAV_EXTERN_C_END
