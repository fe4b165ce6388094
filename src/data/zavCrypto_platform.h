// The system's random source, kept open once opened; the processor's features.
#ifndef ZAV_DATA_CRYPTO_PLATFORM_H
#define ZAV_DATA_CRYPTO_PLATFORM_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
zavBool zavCryptoRandIsOpen_platform(void);
// Opens path read-only; 0, or the platform error number.
int zavCryptoRandOpen_platform(const char* path);
// Reads up to length bytes; the count read (short or -1 on failure).
int zavCryptoRandRead_platform(void* buffer, int length);
// 1 when the processor has SHA-1 instructions (ARMv8 crypto extension, x86 SHA).
zavBool zavCryptoHasSha1Instructions_platform(void);
// A monotonic clock in nanoseconds, for timing the block functions.
int64_t zavCryptoMonotonicNs_platform(void);
ZAV_EXTERN_C_END

#endif
