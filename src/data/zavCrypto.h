// SHA-1 digests, RSA signature verification and random numbers.
#ifndef ZAV_DATA_CRYPTO_H
#define ZAV_DATA_CRYPTO_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

enum {
    ZAV_CRYPTO_ERROR_NONE = 0,
    ZAV_CRYPTO_ERROR_ARGUMENT = 1,
    ZAV_CRYPTO_ERROR_TOO_MANY = 2,
    ZAV_CRYPTO_ERROR_UNAVAILABLE = 5,
    ZAV_CRYPTO_ERROR_INTERNAL = 6,
    ZAV_CRYPTO_ERROR_VERIFY_FAILED = 1001
};

enum { ZAV_CRYPTO_SHA1_CONTEXTS = 4, ZAV_CRYPTO_SHA1_DIGEST_SIZE = 20 };

// One SHA-1 context.
typedef struct zavSHA1 {
    uint32_t state[5];
    uint32_t count[2];  // bits hashed so far, low word first
    uint8_t buffer[64];
} zavSHA1;

// A free context reset to the initial state, or null when all four are in use.
zavSHA1* zavCryptoSha1Init(void);
zavResult zavCryptoSha1Update(zavSHA1* context, const void* data, int32_t length);
// Writes the digest when output is given, then releases the context.
zavResult zavCryptoSha1Final(zavSHA1* context, uint8_t* output);
zavResult zavCryptoSha1(const void* data, int32_t length, uint8_t* output);

// 0 when signature, decrypted with the public key (big-endian modulus and
// exponent, PKCS #1 v1.5 type 1 padding), ends with the hash bytes.
zavResult zavCryptoVerifyRsa(const uint8_t* signature, int32_t signatureLength, const uint8_t* hash,
                             int32_t hashLength, const uint8_t* modulus, int32_t modulusLength,
                             const uint8_t* exponent, int32_t exponentLength);

// Four random bytes from the system; 0 when the source cannot be read.
int32_t zavCryptoRand(void);

int32_t zavCryptoGetError(void);
const char* zavCryptoGetErrorString(void);

int zavCryptoInit(void);
void zavCryptoTerminate(void);

// The block function: hashes count 64-byte blocks into state.
void zavCryptoSha1Blocks_internal(uint32_t state[5], const uint8_t* blocks, size_t count);
// Its two implementations: the rounds in C, and libcrypto's (which uses the
// processor's SHA-1 instructions where it has them). Same results.
void zavCryptoSha1BlocksRounds_internal(uint32_t state[5], const uint8_t* blocks, size_t count);
void zavCryptoSha1BlocksLibcrypto_internal(uint32_t state[5], const uint8_t* blocks, size_t count);
// The rounds in C as a loop (a tenth of the code): the first 64 KiB a process
// hashes go through it.
void zavCryptoSha1BlocksCompact_internal(uint32_t state[5], const uint8_t* blocks, size_t count);
// 1 when the block function chosen for this processor is libcrypto's.
int zavCryptoSha1UsesLibcrypto_internal(void);

// The RSA public-key operation with PKCS #1 type-1 padding, as libcrypto's
// RSA_public_decrypt: the data's length with the data in to (room for the
// modulus's size), ZAV_RSA_REFUSED where libcrypto refuses the input, or
// ZAV_RSA_NOT_HANDLED for a key it leaves to libcrypto (even, over 4096
// bits, an exponent of 0, over 64 bits or not below the modulus).
enum { ZAV_RSA_NOT_HANDLED = -2, ZAV_RSA_REFUSED = -1 };
int zavCryptoRsaPublicDecrypt_internal(const uint8_t* from, int32_t fromLength, const uint8_t* modulus,
                                       int32_t modulusLength, const uint8_t* exponent, int32_t exponentLength,
                                       uint8_t* to);

ZAV_EXTERN_C_END

#endif
