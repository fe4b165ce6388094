// The RSA public-key operation with PKCS #1 type-1 padding, for the keys
// it is usually given (an odd modulus of up to 4096 bits, an exponent of up
// to 64 bits below it): Montgomery multiplication over 32-bit words. It
// gives the same answers as libcrypto's RSA_public_decrypt; any other key is
// left to libcrypto. It exists for start-up: the loader verifies every image
// with it, and libcrypto's first public-key operation in a process runs far
// more code than this (its method and engine set-up, its general big-number
// routines), which costs milliseconds under emulation.
#include <string.h>

#include "data/zavCrypto.h"

namespace {

enum { kMaxWords = 4096 / 32 };

struct Modulus {
    int words;  // k
    uint32_t n[kMaxWords];
    uint32_t n0;  // -n^-1 mod 2^32
};

// r = a * b / 2^(32k) mod n, for a, b < n. r may be a or b.
void montMul(const Modulus& m, uint32_t* r, const uint32_t* a, const uint32_t* b) {
    const int k = m.words;
    uint32_t t[kMaxWords + 2];
    memset(t, 0, sizeof(uint32_t) * (size_t)(k + 2));
    for (int i = 0; i < k; i++) {
        uint64_t c = 0;
        const uint64_t bi = b[i];
        for (int j = 0; j < k; j++) {
            c += (uint64_t)t[j] + (uint64_t)a[j] * bi;
            t[j] = (uint32_t)c;
            c >>= 32;
        }
        c += t[k];
        t[k] = (uint32_t)c;
        t[k + 1] = (uint32_t)(c >> 32);
        const uint64_t q = (uint32_t)(t[0] * m.n0);
        c = ((uint64_t)t[0] + q * m.n[0]) >> 32;
        for (int j = 1; j < k; j++) {
            c += (uint64_t)t[j] + q * m.n[j];
            t[j - 1] = (uint32_t)c;
            c >>= 32;
        }
        c += t[k];
        t[k - 1] = (uint32_t)c;
        t[k] = t[k + 1] + (uint32_t)(c >> 32);
    }
    // t < 2n: one subtraction at most.
    bool subtract = t[k] != 0;
    if (!subtract) {
        subtract = true;
        for (int j = k - 1; j >= 0; j--)
            if (t[j] != m.n[j]) {
                subtract = t[j] > m.n[j];
                break;
            }
    }
    if (subtract) {
        int64_t borrow = 0;
        for (int j = 0; j < k; j++) {
            borrow += (int64_t)t[j] - m.n[j];
            r[j] = (uint32_t)borrow;
            borrow >>= 32;
        }
    } else {
        memcpy(r, t, sizeof(uint32_t) * (size_t)k);
    }
}

// x = 2x mod n, for x < n.
void doubleMod(const Modulus& m, uint32_t* x) {
    const int k = m.words;
    uint32_t carry = 0;
    for (int j = 0; j < k; j++) {
        const uint32_t top = x[j] >> 31;
        x[j] = (x[j] << 1) | carry;
        carry = top;
    }
    bool subtract = carry != 0;
    if (!subtract) {
        subtract = true;
        for (int j = k - 1; j >= 0; j--)
            if (x[j] != m.n[j]) {
                subtract = x[j] > m.n[j];
                break;
            }
    }
    if (!subtract) return;
    int64_t borrow = 0;
    for (int j = 0; j < k; j++) {
        borrow += (int64_t)x[j] - m.n[j];
        x[j] = (uint32_t)borrow;
        borrow >>= 32;
    }
}

// Big-endian bytes into k little-endian words (the bytes fit).
void toWords(uint32_t* w, int k, const uint8_t* bytes, int length) {
    memset(w, 0, sizeof(uint32_t) * (size_t)k);
    for (int i = 0; i < length; i++) {
        const int bit = 8 * (length - 1 - i);
        w[bit / 32] |= (uint32_t)bytes[i] << (bit % 32);
    }
}

int compareWords(const uint32_t* a, const uint32_t* b, int k) {
    for (int j = k - 1; j >= 0; j--)
        if (a[j] != b[j]) return a[j] < b[j] ? -1 : 1;
    return 0;
}

int bitLength(const uint8_t* bytes, int length) {
    for (int i = 0; i < length; i++)
        if (bytes[i]) {
            int bits = 8;
            while (!(bytes[i] & 0x80u >> (8 - bits))) bits--;
            return 8 * (length - 1 - i) + bits;
        }
    return 0;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int zavCryptoRsaPublicDecrypt_internal(const uint8_t* from, int32_t fromLength, const uint8_t* modulus,
                                       int32_t modulusLength, const uint8_t* exponent, int32_t exponentLength,
                                       uint8_t* to) {
    if (!from || !modulus || !exponent || !to || fromLength <= 0 || modulusLength <= 0 || exponentLength <= 0)
        return ZAV_RSA_NOT_HANDLED;
    const int nBits = bitLength(modulus, modulusLength);
    const int eBits = bitLength(exponent, exponentLength);
    // Keys libcrypto refuses or treats in its own way stay with libcrypto:
    // an even or empty modulus, one over 4096 bits, an exponent of 0, over
    // 64 bits, or not below the modulus.
    if (nBits == 0 || nBits > 4096 || !(modulus[modulusLength - 1] & 1) || eBits == 0 || eBits > 64 ||
        eBits >= nBits)
        return ZAV_RSA_NOT_HANDLED;
    const int num = (nBits + 7) / 8;
    const uint8_t* n = modulus + (modulusLength - num);
    // The input may not be longer than the modulus, nor reach its value.
    if (fromLength > num) return ZAV_RSA_REFUSED;

    Modulus m;
    m.words = (nBits + 31) / 32;
    const int k = m.words;
    toWords(m.n, k, n, num);
    uint32_t inverse = m.n[0];  // n * inverse = 1 mod 2^32, by Newton's steps
    for (int i = 0; i < 5; i++) inverse *= 2 - m.n[0] * inverse;
    m.n0 = (uint32_t)(0u - inverse);

    uint32_t f[kMaxWords];
    toWords(f, k, from, fromLength);
    if (compareWords(f, m.n, k) >= 0) return ZAV_RSA_REFUSED;

    // R^2 mod n, R = 2^(32k): 2^(nBits-1) doubled up to R, then 32k times more.
    uint32_t rr[kMaxWords];
    memset(rr, 0, sizeof rr);
    rr[(nBits - 1) / 32] = 1u << ((nBits - 1) % 32);
    for (int i = nBits - 1; i < 64 * k; i++) doubleMod(m, rr);

    uint64_t e = 0;
    for (int i = 0; i < exponentLength; i++) e = e << 8 | exponent[i];

    uint32_t base[kMaxWords], x[kMaxWords];
    montMul(m, base, f, rr);  // f in Montgomery form
    memcpy(x, base, sizeof(uint32_t) * (size_t)k);
    for (int bit = eBits - 2; bit >= 0; bit--) {
        montMul(m, x, x, x);
        if ((e >> bit) & 1) montMul(m, x, x, base);
    }
    uint32_t one[kMaxWords];
    memset(one, 0, sizeof one);
    one[0] = 1;
    montMul(m, x, x, one);  // out of Montgomery form

    // The block, num bytes big-endian, and its type-1 padding:
    // 00 01, at least 8 bytes of FF, 00, then the data.
    uint8_t block[4096 / 8];
    for (int i = 0; i < num; i++) {
        const int bit = 8 * (num - 1 - i);
        block[i] = (uint8_t)(x[bit / 32] >> (bit % 32));
    }
    if (num < 11 || block[0] != 0x00 || block[1] != 0x01) return ZAV_RSA_REFUSED;
    int i = 2;
    while (i < num && block[i] == 0xFF) i++;
    if (i == num || block[i] != 0x00 || i - 2 < 8) return ZAV_RSA_REFUSED;
    i++;
    memcpy(to, block + i, (size_t)(num - i));
    return num - i;
}

ZAV_EXTERN_C_END
