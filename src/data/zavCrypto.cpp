// SHA-1 contexts and the one-shot digest.
#include "data/zavCrypto.h"

#include "core/zavError.h"
#include "core/zavGlobals.h"
#include <string.h>

// Computes SHA-1 digests in a fixed pool of contexts kept in one global structure. A streaming
// caller takes a context with Init, feeds it through Update and gives it back with Final, which
// wipes it; the one-shot call uses the same pool and helpers. Whole blocks go to the block
// function, while a partial block waits in the context's buffer. The in-use flags decide whether a
// context pointer is accepted, so one is refused after Final until its slot is taken again.
struct zavCryptoGlobals {
    uint8_t inUse[ZAV_CRYPTO_SHA1_CONTEXTS];
    zavSHA1 contexts[ZAV_CRYPTO_SHA1_CONTEXTS];
    int32_t nextContext;  // where the search for a free context starts
};

zavCryptoGlobals g_zavCryptoGlobals;

namespace {

const uint32_t kSha1Initial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

void Sha1Reset(zavSHA1* ctx) {
    memset(ctx, 0, sizeof(*ctx));
    memcpy(ctx->state, kSha1Initial, sizeof(kSha1Initial));
}

void Sha1Add(zavSHA1* ctx, const uint8_t* data, uint32_t length) {
    // The count is in bits, so dividing by 8 modulo 64 gives the bytes already waiting in the
    // buffer.
    uint32_t used = (ctx->count[0] >> 3) & 63;
    uint32_t low = ctx->count[0] + (length << 3);
    // A smaller sum means the low word wrapped. The three bits that length << 3 loses are added to
    // the high word separately: 0x20000000 bytes add 0 to the low word and 1 to the high.
    if (low < ctx->count[0]) ctx->count[1]++;
    ctx->count[0] = low;
    ctx->count[1] += length >> 29;

    if (used != 0) {
        uint32_t take = 64 - used;
        if (take > length) take = length;
        memcpy(ctx->buffer + used, data, take);
        data += take;
        length -= take;
        if (used + take < 64) return;
        zavCryptoSha1Blocks_internal(ctx->state, ctx->buffer, 1);
    }
    if (length >= 64) {
        zavCryptoSha1Blocks_internal(ctx->state, data, length / 64);
        data += length & ~63u;
        length &= 63;
    }
    if (length != 0) memcpy(ctx->buffer, data, length);
}

void Sha1Finish(zavSHA1* ctx, uint8_t* out) {
    uint8_t lengthBytes[8];
    for (int i = 0; i < 4; ++i) {
        lengthBytes[i] = (uint8_t)(ctx->count[1] >> (24 - 8 * i));
        lengthBytes[4 + i] = (uint8_t)(ctx->count[0] >> (24 - 8 * i));
    }
    uint32_t used = (ctx->count[0] >> 3) & 63;
    uint8_t pad[72];
    memset(pad, 0, sizeof(pad));
    pad[0] = 0x80;
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. With 3 bytes waiting, 53
    // are added and one block results; with 56 waiting, 64 are added and the length ends a second
    // block.
    uint32_t padLength = (used < 56) ? 56 - used : 120 - used;
    // The bit count goes in unchanged, so add the padding without counting it.
    uint32_t saved[2] = {ctx->count[0], ctx->count[1]};
    Sha1Add(ctx, pad, padLength);
    Sha1Add(ctx, lengthBytes, 8);
    ctx->count[0] = saved[0];
    ctx->count[1] = saved[1];
    for (int i = 0; i < 5; ++i) {
        out[4 * i] = (uint8_t)(ctx->state[i] >> 24);
        out[4 * i + 1] = (uint8_t)(ctx->state[i] >> 16);
        out[4 * i + 2] = (uint8_t)(ctx->state[i] >> 8);
        out[4 * i + 3] = (uint8_t)ctx->state[i];
    }
}

}  // namespace

namespace {

// The index of a valid, in-use context, or -1.
int ContextIndex(const zavSHA1* ctx) {
    // Only addresses are compared, so a null or foreign pointer is rejected without being read.
    for (int i = 0; i < ZAV_CRYPTO_SHA1_CONTEXTS; ++i)
        if (ctx == &g_zavCryptoGlobals.contexts[i]) return g_zavCryptoGlobals.inUse[i] ? i : -1;
    return -1;
}

zavSHA1* TakeContext(void) {
    zavCryptoGlobals& g = g_zavCryptoGlobals;
    for (int tries = 0; tries < ZAV_CRYPTO_SHA1_CONTEXTS; ++tries) {
        // With nextContext at 5 and slot 1 busy, the search tries 1, then takes 2.
        int i = (int)((uint32_t)(g.nextContext + tries) % ZAV_CRYPTO_SHA1_CONTEXTS);
        if (!g.inUse[i]) {
            g.inUse[i] = 1;
            g.nextContext++;
            Sha1Reset(&g.contexts[i]);
            return &g.contexts[i];
        }
    }
    return nullptr;
}

void ReleaseContext(int index) {
    g_zavCryptoGlobals.inUse[index] = 0;
    memset(&g_zavCryptoGlobals.contexts[index], 0, sizeof(zavSHA1));
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int zavCryptoInit(void) {
    zavInitGlobals(ZAV_GLOBALS_CRYPTO, &g_zavCryptoGlobals, sizeof(g_zavCryptoGlobals));
    return 0;
}

void zavCryptoTerminate(void) {
    for (int i = 0; i < ZAV_CRYPTO_SHA1_CONTEXTS; ++i)
        if (g_zavCryptoGlobals.inUse[i]) ReleaseContext(i);
    zavFreeGlobals(ZAV_GLOBALS_CRYPTO, &g_zavCryptoGlobals, sizeof(g_zavCryptoGlobals));
}

zavSHA1* zavCryptoSha1Init(void) {
    zavSHA1* ctx = TakeContext();
    if (!ctx) zavErrorSet_internal(ZAV_ID_CRYPTO, ZAV_CRYPTO_ERROR_TOO_MANY, 2);
    return ctx;
}

zavResult zavCryptoSha1Update(zavSHA1* context, const void* data, int32_t length) {
    if (ContextIndex(context) < 0) {
        zavErrorSet_internal(ZAV_ID_CRYPTO, ZAV_CRYPTO_ERROR_ARGUMENT, 2);
        return ZAV_FAIL;
    }
    // Null data succeeds whatever the length, because this test precedes the one for negative
    // lengths.
    if (!data || length == 0) return ZAV_OK;
    if (length < 0) {
        zavErrorSet_internal(ZAV_ID_CRYPTO, ZAV_CRYPTO_ERROR_ARGUMENT, 1);
        return ZAV_FAIL;
    }
    Sha1Add(context, (const uint8_t*)data, (uint32_t)length);
    return ZAV_OK;
}

zavResult zavCryptoSha1Final(zavSHA1* context, uint8_t* output) {
    int index = ContextIndex(context);
    if (index < 0) {
        zavErrorSet_internal(ZAV_ID_CRYPTO, ZAV_CRYPTO_ERROR_ARGUMENT, 2);
        return ZAV_FAIL;
    }
    // A null output abandons the hash but still frees the slot.
    if (output) Sha1Finish(context, output);
    ReleaseContext(index);
    return ZAV_OK;
}

zavResult zavCryptoSha1(const void* data, int32_t length, uint8_t* output) {
    if (!output || length < 0) {
        zavErrorSet_internal(ZAV_ID_CRYPTO, ZAV_CRYPTO_ERROR_ARGUMENT, 1);
        return ZAV_FAIL;
    }
    // Needs a free slot too, so four open streams make this call fail.
    zavSHA1* ctx = TakeContext();
    if (!ctx) {
        zavErrorSet_internal(ZAV_ID_CRYPTO, ZAV_CRYPTO_ERROR_INTERNAL, 1);
        return ZAV_FAIL;
    }
    if (data && length > 0) Sha1Add(ctx, (const uint8_t*)data, (uint32_t)length);
    Sha1Finish(ctx, output);
    ReleaseContext(ContextIndex(ctx));
    return ZAV_OK;
}

ZAV_EXTERN_C_END
