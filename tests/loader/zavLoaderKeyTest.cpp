// The built-in key block: its layout, and that it holds the public half of
// the key the test images are signed with.
#include <gtest/gtest.h>
#include <string.h>

#include "data/zavCrypto.h"
#include "loader/zavLoaderKey.h"
#include "zavTestImage.h"

namespace {

TEST(LoaderKey, BlockHasMarkerLengthsModulusAndExponent) {
    // The block runs: marker at 0 to 23, modulus length at 24, modulus at 25 to 152, exponent
    // length at 153, then the exponent's three bytes.
    EXPECT_EQ(0, memcmp(g_zavLoaderKey, "ZAV-LOADER-PUBLIC-KEY-01", ZAV_LOADER_KEY_MARKER_SIZE));
    EXPECT_EQ(g_zavLoaderKey[24], 128);
    EXPECT_EQ(g_zavLoaderKey[24 + 1 + 128], 3);
    EXPECT_GE(ZAV_LOADER_KEY_MODULUS[0], 0x80) << "a full 1024-bit modulus";
    // Most significant byte first, 01 00 01 is 65537.
    const uint8_t f4[3] = {0x01, 0x00, 0x01};
    EXPECT_EQ(0, memcmp(ZAV_LOADER_KEY_EXPONENT, f4, 3));
}

TEST(LoaderKey, VerifiesWhatTheTestKeySignedAndNothingElse) {
    zavtest::Bytes digest(20);
    // A fixed pattern from 5 up to 19 * 13 + 5 = 252, so no value wraps.
    for (int i = 0; i < 20; i++) digest[i] = (uint8_t)(i * 13 + 5);
    zavtest::Bytes sig = zavtest::sign(digest);
    ASSERT_EQ(sig.size(), 128u);
    EXPECT_EQ(zavCryptoVerifyRsa(sig.data(), 128, digest.data(), 20, ZAV_LOADER_KEY_MODULUS, 128, ZAV_LOADER_KEY_EXPONENT,
                                 3),
              ZAV_OK);
    // Flips a single bit, 252 to 253; the unchanged signature must no longer match.
    digest[19] ^= 1;
    EXPECT_NE(zavCryptoVerifyRsa(sig.data(), 128, digest.data(), 20, ZAV_LOADER_KEY_MODULUS, 128,
                                 ZAV_LOADER_KEY_EXPONENT, 3),
              ZAV_OK);
}

}  // namespace
