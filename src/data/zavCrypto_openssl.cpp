// RSA signature verification through libcrypto's RSA_public_decrypt, and
// libcrypto's SHA-1 block function.
// The RSA_* calls are the long-standing low-level interface, deprecated in
// OpenSSL 3; this unit keeps them on purpose.
#define OPENSSL_SUPPRESS_DEPRECATED 1

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <string.h>

#include "core/zavError.h"
#include "data/zavCrypto.h"

namespace {

// Holds the largest modulus libcrypto accepts for public-key operations, so
// that no caller-supplied key can make the decryption write past the block.
const int kMaxBlock = OPENSSL_RSA_MAX_MODULUS_BITS / 8;

// The runtime reads no libcrypto configuration: the file could only change
// which implementation serves a public-key operation, and reading it costs
// more than the verification itself.
void initLibrary() { OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr); }

zavResult Fail(int32_t code) {
    zavErrorSet_internal(ZAV_ID_CRYPTO, code, 1);
    return ZAV_FAIL;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

zavResult zavCryptoVerifyRsa(const uint8_t* signature, int32_t signatureLength, const uint8_t* hash,
                             int32_t hashLength, const uint8_t* modulus, int32_t modulusLength,
                             const uint8_t* exponent, int32_t exponentLength) {
    if (!signature || !hash || !modulus || !exponent || signatureLength <= 0 || hashLength <= 0 ||
        modulusLength <= 0 || exponentLength <= 0)
        return Fail(ZAV_CRYPTO_ERROR_ARGUMENT);

    {
        // Usual keys are served without libcrypto (same answers, far less
        // code to run the first time).
        uint8_t block[4096 / 8];
        int length = zavCryptoRsaPublicDecrypt_internal(signature, signatureLength, modulus, modulusLength, exponent,
                                                        exponentLength, block);
        if (length != ZAV_RSA_NOT_HANDLED) {
            bool match = length >= hashLength && memcmp(block + length - hashLength, hash, (size_t)hashLength) == 0;
            memset(block, 0, sizeof(block));
            return match ? ZAV_OK : Fail(ZAV_CRYPTO_ERROR_VERIFY_FAILED);
        }
    }
    initLibrary();
    RSA* rsa = RSA_new();
    if (!rsa) return Fail(ZAV_CRYPTO_ERROR_VERIFY_FAILED);
    BIGNUM* n = BN_bin2bn(modulus, modulusLength, nullptr);
    BIGNUM* e = BN_bin2bn(exponent, exponentLength, nullptr);
    if (!n || !e || RSA_set0_key(rsa, n, e, nullptr) != 1) {
        BN_free(n);
        BN_free(e);
        RSA_free(rsa);
        return Fail(ZAV_CRYPTO_ERROR_VERIFY_FAILED);
    }

    zavResult result = ZAV_FAIL;
    if (RSA_size(rsa) <= kMaxBlock) {
        uint8_t block[kMaxBlock];
        int length = RSA_public_decrypt(signatureLength, signature, block, rsa, RSA_PKCS1_PADDING);
        // Only the trailing bytes are compared: whatever precedes the hash
        // (an algorithm identifier, say) is accepted as it is.
        if (length >= hashLength && memcmp(block + length - hashLength, hash, (size_t)hashLength) == 0)
            result = ZAV_OK;
        memset(block, 0, sizeof(block));
    }
    RSA_free(rsa);
    return result == ZAV_OK ? ZAV_OK : Fail(ZAV_CRYPTO_ERROR_VERIFY_FAILED);
}

void zavCryptoSha1BlocksLibcrypto_internal(uint32_t state[5], const uint8_t* blocks, size_t count) {
    // Whole blocks into an empty context go straight to the block function;
    // only the chaining state is carried in and out.
    SHA_CTX ctx;
    memset(&ctx, 0, sizeof ctx);
    ctx.h0 = state[0];
    ctx.h1 = state[1];
    ctx.h2 = state[2];
    ctx.h3 = state[3];
    ctx.h4 = state[4];
    SHA1_Update(&ctx, blocks, count * 64);
    state[0] = ctx.h0;
    state[1] = ctx.h1;
    state[2] = ctx.h2;
    state[3] = ctx.h3;
    state[4] = ctx.h4;
}

ZAV_EXTERN_C_END
