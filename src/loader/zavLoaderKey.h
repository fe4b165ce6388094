// The public key application images are verified against, kept as one block
// that tools can find by its marker: 24-character marker, length byte (128),
// modulus (most significant byte first), length byte (3), exponent.
#ifndef ZAV_LOADER_KEY_H
#define ZAV_LOADER_KEY_H

#ifdef __cplusplus
extern "C" {
#endif

enum {
    ZAV_LOADER_KEY_MARKER_SIZE = 24,
    ZAV_LOADER_KEY_MODULUS_SIZE = 128,
    ZAV_LOADER_KEY_EXPONENT_SIZE = 3,
    ZAV_LOADER_KEY_BLOCK_SIZE = 24 + 1 + 128 + 1 + 3
};

extern const unsigned char g_zavLoaderKey[ZAV_LOADER_KEY_BLOCK_SIZE];

#define ZAV_LOADER_KEY_MODULUS (g_zavLoaderKey + ZAV_LOADER_KEY_MARKER_SIZE + 1)
#define ZAV_LOADER_KEY_EXPONENT (g_zavLoaderKey + ZAV_LOADER_KEY_MARKER_SIZE + 1 + 128 + 1)

#ifdef __cplusplus
}
#endif

#endif
