// SHA-1 contexts and digests, RSA verification and random numbers.
// libcrypto's RSA_* calls are the reference for the public-key operation.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/zavCrypto.h"
#include "dataTestSupport.h"

namespace {

// Writes the high nibble first, two characters a byte, so a digest compares directly with the
// lowercase literals below and prints readably on failure.
std::string Hex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// The reference digest. SHA-1 always gives 20 bytes, so the length that EVP_Digest reports in n is
// not looked at.
std::vector<uint8_t> OpenSslSha1(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out(20);
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha1(), nullptr);
    return out;
}

// Gives each test an initialised module with no pending error, and closes it afterwards. A test
// may therefore end with contexts still open, as TerminateReleasesOpenContexts does.
class CryptoTest : public ::testing::Test {
   protected:
    void SetUp() override {
        zavCryptoInit();
        // Reading clears the error, so a code left from earlier cannot be mistaken for one raised
        // by the test.
        zavCryptoGetError();
    }
    void TearDown() override { zavCryptoTerminate(); }
    zavtest::ThreadRecord record_;
};

TEST_F(CryptoTest, Sha1MatchesTheStandardVectors) {
    // The 56-byte text needs a second block for its padding: 56 bytes, the 0x80 byte and the
    // 8-byte length make 65, one more than a block holds.
    struct Case {
        std::string text;
        int repeat;
        const char* digest;
    } cases[] = {
        {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"a", 1000000, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Case& c : cases) {
        std::string data;
        for (int i = 0; i < c.repeat; ++i) data += c.text;
        uint8_t digest[20];
        ASSERT_EQ(0, zavCryptoSha1(data.data(), (int32_t)data.size(), digest));
        EXPECT_EQ(c.digest, Hex(digest, 20)) << c.text.substr(0, 8) << " x" << c.repeat;
    }
}

TEST_F(CryptoTest, Sha1InOddPiecesMatchesOpenSsl) {
    // Lengths around the 55/56/64-byte padding boundaries and a large one.
    const size_t lengths[] = {1, 55, 56, 63, 64, 65, 119, 120, 128, 1000, 65537};
    // 63, 64 and 65 end just before, on and just after a block; 1, 3 and 17 leave a part-filled
    // block between calls. For the lengths above, 55 + 9 bytes of padding and length fill one
    // block exactly while 56 needs two; 119 and 120 do the same one block later.
    const int32_t pieces[] = {1, 3, 17, 63, 64, 65, 1000};
    for (size_t length : lengths) {
        std::vector<uint8_t> data = zavtest::RandomBytes(length, (uint32_t)length);
        std::vector<uint8_t> expected = OpenSslSha1(data);
        for (int32_t piece : pieces) {
            zavSHA1* ctx = zavCryptoSha1Init();
            ASSERT_NE(nullptr, ctx);
            for (size_t off = 0; off < length; off += (size_t)piece) {
                // The last piece is cut to what is left: length 65 in pieces of 64 gives updates
                // of 64 and 1.
                int32_t n = (int32_t)std::min<size_t>((size_t)piece, length - off);
                ASSERT_EQ(0, zavCryptoSha1Update(ctx, data.data() + off, n));
            }
            // Made after the data but before Final, so the digest comparison also proves that
            // neither call added anything.
            EXPECT_EQ(0, zavCryptoSha1Update(ctx, nullptr, 5));  // no data: nothing happens
            EXPECT_EQ(0, zavCryptoSha1Update(ctx, data.data(), 0));
            uint8_t digest[20];
            ASSERT_EQ(0, zavCryptoSha1Final(ctx, digest));
            EXPECT_EQ(Hex(expected.data(), 20), Hex(digest, 20)) << "length " << length << " piece " << piece;
        }
    }
}

TEST_F(CryptoTest, EveryBlockFunctionCarriesTheSameState) {
    // The runtime hashes its first 64 KiB with the compact loop, then picks
    // one of the other two by processor feature: each must give the others'
    // chaining state for any number of blocks, from any state.
    std::vector<uint8_t> data(64 * 37);
    // i * 131 alone repeats every 256 bytes, that is every four blocks. Adding i >> 7 makes later
    // blocks differ, so hashing the wrong block changes the result.
    for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(i * 131 + (i >> 7));
    for (size_t count : {1u, 2u, 3u, 16u, 37u}) {
        // The first four words are SHA-1's usual start, but the fifth is changed by the count
        // (0xC3D2E1F1 for one block). A function that restarted from the standard state instead of
        // continuing from the one passed in would give a different answer.
        uint32_t rounds[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u ^ (uint32_t)count};
        uint32_t library[5], compact[5];
        // Copied before any block function runs, because each updates its state array in place.
        memcpy(library, rounds, sizeof rounds);
        memcpy(compact, rounds, sizeof rounds);
        zavCryptoSha1BlocksRounds_internal(rounds, data.data(), count);
        zavCryptoSha1BlocksLibcrypto_internal(library, data.data(), count);
        zavCryptoSha1BlocksCompact_internal(compact, data.data(), count);
        EXPECT_EQ(0, memcmp(rounds, library, sizeof rounds)) << count << " blocks";
        EXPECT_EQ(0, memcmp(rounds, compact, sizeof rounds)) << count << " blocks";
    }
}

TEST_F(CryptoTest, FourContextsAtMostAndFinalReleasesOne) {
    zavSHA1* ctx[4];
    for (auto& c : ctx) {
        c = zavCryptoSha1Init();
        ASSERT_NE(nullptr, c);
    }
    // All four contexts are held here, so the fifth request gets null and its own error code.
    EXPECT_EQ(nullptr, zavCryptoSha1Init());
    EXPECT_EQ(ZAV_CRYPTO_ERROR_TOO_MANY, zavCryptoGetError());
    EXPECT_EQ(0, zavCryptoGetError());  // reading clears

    // The one-shot digest needs a context too.
    uint8_t digest[20];
    // With no context to be had, the one-shot call reports ERROR_INTERNAL, not the ERROR_TOO_MANY
    // that a direct Init gives.
    EXPECT_EQ(1, zavCryptoSha1("abc", 3, digest));
    EXPECT_EQ(ZAV_CRYPTO_ERROR_INTERNAL, zavCryptoGetError());

    // A null output releases the context without a digest.
    ASSERT_EQ(0, zavCryptoSha1Final(ctx[2], nullptr));
    // Succeeds only because ctx[2] was just released; the other three are still open.
    zavSHA1* again = zavCryptoSha1Init();
    ASSERT_NE(nullptr, again);
    // A fresh context starts from the initial state.
    zavCryptoSha1Update(again, "abc", 3);
    zavCryptoSha1Final(again, digest);
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", Hex(digest, 20));
    // ctx[2] is left out: it was released above, and a second Final on a released context is an
    // error.
    for (int i : {0, 1, 3}) zavCryptoSha1Final(ctx[i], nullptr);
}

TEST_F(CryptoTest, InvalidContextsAreRefusedAndChangeNothing) {
    // Stays open holding "ab" while the bad calls are made. Adding "c" afterwards must still give
    // the digest of "abc", which shows that no refused call touched it.
    zavSHA1* live = zavCryptoSha1Init();
    ASSERT_NE(nullptr, live);
    zavCryptoSha1Update(live, "ab", 2);
    zavSHA1 stranger;
    memset(&stranger, 0, sizeof(stranger));
    zavSHA1* released = zavCryptoSha1Init();
    zavCryptoSha1Final(released, nullptr);

    // The last entry points inside a live context but not at its start, so an address within the
    // right range is not enough to be accepted. No Init may come between releasing a context and
    // this loop, or the released pointer could become valid again.
    zavSHA1* bad[] = {nullptr, &stranger, released, (zavSHA1*)((char*)live + 4)};
    for (zavSHA1* p : bad) {
        EXPECT_EQ(1, zavCryptoSha1Update(p, "x", 1));
        EXPECT_EQ(ZAV_CRYPTO_ERROR_ARGUMENT, zavCryptoGetError());
        // Final with a null output succeeds on a valid context, so the 1 here is due to the
        // context, not to the missing output.
        EXPECT_EQ(1, zavCryptoSha1Final(p, nullptr));
        EXPECT_EQ(ZAV_CRYPTO_ERROR_ARGUMENT, zavCryptoGetError());
    }
    // A negative length is no length to hash.
    EXPECT_EQ(1, zavCryptoSha1Update(live, "x", -1));
    EXPECT_EQ(ZAV_CRYPTO_ERROR_ARGUMENT, zavCryptoGetError());

    zavCryptoSha1Update(live, "c", 1);
    uint8_t digest[20];
    ASSERT_EQ(0, zavCryptoSha1Final(live, digest));
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", Hex(digest, 20));

    // Unlike Final, the one-shot call refuses a null output. Null data is accepted even with a
    // length of 10 and hashes as empty input, in line with Update ignoring null data.
    EXPECT_EQ(1, zavCryptoSha1("abc", 3, nullptr));
    EXPECT_EQ(ZAV_CRYPTO_ERROR_ARGUMENT, zavCryptoGetError());
    ASSERT_EQ(0, zavCryptoSha1(nullptr, 10, digest));
    EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", Hex(digest, 20));
}

TEST_F(CryptoTest, TerminateReleasesOpenContexts) {
    // The pointers are dropped on purpose: only Terminate can release these contexts. If one
    // survived, the second set of four could not be opened.
    for (int i = 0; i < 4; ++i) ASSERT_NE(nullptr, zavCryptoSha1Init());
    zavCryptoTerminate();
    zavCryptoInit();
    for (int i = 0; i < 4; ++i) EXPECT_NE(nullptr, zavCryptoSha1Init());
}

// ---- RSA ------------------------------------------------------------------

struct Key {
    std::vector<uint8_t> modulus, signature;
};

// Adds the hash of the signed message and the two fixture keys. The order matters to the tests:
// keys_[0] is the 1024-bit key and keys_[1] the 2048-bit one.
class RsaTest : public CryptoTest {
   protected:
    void SetUp() override {
        // Must come first, since the hash below is made with the module that it initialises.
        CryptoTest::SetUp();
        std::vector<uint8_t> message = zavtest::ReadFixture("message.txt");
        ASSERT_EQ(0, zavCryptoSha1(message.data(), (int32_t)message.size(), hash_));
        for (int bits : {1024, 2048}) {
            keys_.push_back({zavtest::ReadFixture("mod" + std::to_string(bits) + ".bin"),
                             zavtest::ReadFixture("sig" + std::to_string(bits) + ".bin")});
        }
    }
    // Fixes the hash length at 20 and the exponent at 65537, so a test varies just the signature,
    // hash and modulus. The hash pointer must have 20 readable bytes.
    zavResult Verify(const std::vector<uint8_t>& sig, const uint8_t* hash, const std::vector<uint8_t>& mod) {
        return zavCryptoVerifyRsa(sig.data(), (int32_t)sig.size(), hash, 20, mod.data(), (int32_t)mod.size(),
                                  exponent_, 3);
    }
    uint8_t hash_[20];
    const uint8_t exponent_[3] = {0x01, 0x00, 0x01};
    std::vector<Key> keys_;
};

TEST_F(RsaTest, SignaturesFromOpenSslVerify) {
    for (const Key& k : keys_) {
        EXPECT_EQ(0, Verify(k.signature, hash_, k.modulus)) << k.modulus.size() * 8 << " bits";
        EXPECT_EQ(0, zavCryptoGetError());
    }
}

TEST_F(RsaTest, WrongKeyWrongHashAndDamagedSignatureAreRefused) {
    for (size_t i = 0; i < keys_.size(); ++i) {
        const Key& k = keys_[i];
        // Works for exactly two keys: index 0 picks 1 and index 1 picks 0.
        const Key& other = keys_[1 - i];
        // The other modulus is cut from 256 bytes to 128, or extended with zeros from 128 to 256.
        // Setting the top bit keeps the full bit length and the low bit keeps it odd, since an
        // even modulus is not handled by the internal decryption. Only the key's value is then
        // wrong, not its shape.
        std::vector<uint8_t> otherSameSize = other.modulus;
        otherSameSize.resize(k.modulus.size());
        otherSameSize[0] |= 0x80;
        otherSameSize.back() |= 1;
        uint8_t wrongHash[20];
        memcpy(wrongHash, hash_, 20);
        wrongHash[19] ^= 1;
        std::vector<uint8_t> damaged = k.signature;
        damaged[damaged.size() / 2] ^= 0x10;

        // Here the signature and modulus also differ in length, 128 bytes against 256 and the
        // reverse.
        EXPECT_EQ(1, Verify(k.signature, hash_, other.modulus));
        EXPECT_EQ(ZAV_CRYPTO_ERROR_VERIFY_FAILED, zavCryptoGetError());
        EXPECT_EQ(1, Verify(k.signature, hash_, otherSameSize));
        EXPECT_EQ(ZAV_CRYPTO_ERROR_VERIFY_FAILED, zavCryptoGetError());
        EXPECT_EQ(1, Verify(k.signature, wrongHash, k.modulus));
        EXPECT_EQ(ZAV_CRYPTO_ERROR_VERIFY_FAILED, zavCryptoGetError());
        EXPECT_EQ(1, Verify(damaged, hash_, k.modulus));
        EXPECT_EQ(ZAV_CRYPTO_ERROR_VERIFY_FAILED, zavCryptoGetError());
    }
}

TEST_F(RsaTest, OnlyTheTrailingBytesOfTheBlockAreCompared) {
    // Passing hash_ + 12 with length 8 covers digest bytes 12 to 19, so the given hash length
    // decides how much of the block is compared.
    const Key& k = keys_[0];
    // The last 8 bytes of the hash are the last 8 bytes of the block.
    EXPECT_EQ(0, zavCryptoVerifyRsa(k.signature.data(), (int32_t)k.signature.size(), hash_ + 12, 8,
                                    k.modulus.data(), (int32_t)k.modulus.size(), exponent_, 3));
    // A hash longer than the decrypted block cannot match.
    std::vector<uint8_t> longHash(k.modulus.size() + 1, 0);
    // 129 bytes against a 128-byte block. The arguments are well formed, so the error is a failed
    // verification, not ERROR_ARGUMENT.
    EXPECT_EQ(1, zavCryptoVerifyRsa(k.signature.data(), (int32_t)k.signature.size(), longHash.data(),
                                    (int32_t)longHash.size(), k.modulus.data(), (int32_t)k.modulus.size(), exponent_,
                                    3));
    EXPECT_EQ(ZAV_CRYPTO_ERROR_VERIFY_FAILED, zavCryptoGetError());
}

TEST_F(RsaTest, MissingOrEmptyArgumentsAreRefused) {
    const Key& k = keys_[0];
    const uint8_t* s = k.signature.data();
    const uint8_t* m = k.modulus.data();
    const int32_t sl = (int32_t)k.signature.size(), ml = (int32_t)k.modulus.size();
    // Each row spoils one argument and keeps the other seven valid, so a refusal can only come
    // from that one. The rows list the four pointers first and then the lengths, while the call
    // below interleaves them.
    struct Case {
        const uint8_t *sig, *hash, *mod, *exp;
        int32_t sigLen, hashLen, modLen, expLen;
    } cases[] = {
        {nullptr, hash_, m, exponent_, sl, 20, ml, 3}, {s, nullptr, m, exponent_, sl, 20, ml, 3},
        {s, hash_, nullptr, exponent_, sl, 20, ml, 3}, {s, hash_, m, nullptr, sl, 20, ml, 3},
        {s, hash_, m, exponent_, 0, 20, ml, 3},        {s, hash_, m, exponent_, sl, 0, ml, 3},
        {s, hash_, m, exponent_, sl, 20, 0, 3},        {s, hash_, m, exponent_, sl, 20, ml, 0},
        {s, hash_, m, exponent_, -1, 20, ml, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(1, zavCryptoVerifyRsa(c.sig, c.sigLen, c.hash, c.hashLen, c.mod, c.modLen, c.exp, c.expLen));
        EXPECT_EQ(ZAV_CRYPTO_ERROR_ARGUMENT, zavCryptoGetError());
    }
}

TEST_F(RsaTest, KeysOver2048BitsAreDecryptedWithinBounds) {
    // A 4096-bit modulus and a signature of its size: refused, nothing written past the block.
    std::vector<uint8_t> modulus(512, 0xC5), signature(512, 0x11);
    // The modulus stays odd, and its leading 0xC5 is above the signature's 0x11, so the signature
    // is not out of range for this key.
    modulus.back() = 0x01;
    EXPECT_EQ(1, Verify(signature, hash_, modulus));
    EXPECT_EQ(ZAV_CRYPTO_ERROR_VERIFY_FAILED, zavCryptoGetError());
}

// The random source's platform calls, wrapped at link time so that a test can
// make the open or the read fail; otherwise they pass through.
struct RandFaults {
    // g_rand outlives each test, so a test that sets a fault must assign a fresh RandFaults() when
    // done.
    int openError = 0;     // non-zero: the open fails with this error number
    // 0 is a usable fault, a read that delivers nothing, so "off" has to be negative.
    int shortRead = -1;    // >= 0: the read delivers this many bytes
    std::string dialog;    // the last error dialog shown
} g_rand;

}  // namespace

// The linker's wrap option sends calls of a function to its __wrap_ name and keeps the original
// under __real_. The names must match exactly, hence C linkage and a place outside the unnamed
// namespace.
ZAV_EXTERN_C_BEGIN
zavBool __real_zavCryptoRandIsOpen_platform(void);
int __real_zavCryptoRandOpen_platform(const char* path);
int __real_zavCryptoRandRead_platform(void* buffer, int length);
// Says "not open" while an open fault is set, so a source opened by an earlier test cannot hide
// the fault.
zavBool __wrap_zavCryptoRandIsOpen_platform(void) {
    return g_rand.openError ? 0 : __real_zavCryptoRandIsOpen_platform();
}
int __wrap_zavCryptoRandOpen_platform(const char* path) {
    return g_rand.openError ? g_rand.openError : __real_zavCryptoRandOpen_platform(path);
}
// The real read still fills the buffer; only the count it reports is replaced.
int __wrap_zavCryptoRandRead_platform(void* buffer, int length) {
    int n = __real_zavCryptoRandRead_platform(buffer, length);
    return g_rand.shortRead >= 0 ? g_rand.shortRead : n;
}
// Keeps the formatted text instead of showing a dialog, cut to 255 characters by the buffer.
int __wrap_YtDebugErrorShow(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    g_rand.dialog = text;
    return 0;
}
ZAV_EXTERN_C_END

namespace {

TEST(CryptoRand, ReturnsChangingValues) {
    // Eight calls all equal would mean the source is not read.
    int32_t first = zavCryptoRand();
    bool changed = false;
    // The || stops calling zavCryptoRand once a value has differed from the first.
    for (int i = 0; i < 8; ++i) changed = changed || zavCryptoRand() != first;
    EXPECT_TRUE(changed);
}

TEST(CryptoRand, FailuresGiveZero) {
    g_rand = RandFaults();
    g_rand.openError = 13;
    EXPECT_EQ(0, zavCryptoRand());
    EXPECT_EQ("error opening /dev/urandom: 13", g_rand.dialog);
    // Clears the open fault and the recorded dialog, so the empty string expected below shows that
    // a short read raises no dialog. Three bytes is one short of an int32_t.
    g_rand = RandFaults();
    g_rand.shortRead = 3;
    EXPECT_EQ(0, zavCryptoRand());
    EXPECT_EQ("", g_rand.dialog);
    g_rand = RandFaults();
}

}  // namespace

// ---- the RSA public-key operation against libcrypto's -------------------------

namespace {

// Most significant byte first with no leading zeros: 65537 becomes 01 00 01.
std::vector<uint8_t> BnBytes(const BIGNUM* b) {
    std::vector<uint8_t> v((size_t)BN_num_bytes(b));
    BN_bn2bin(b, v.data());
    return v;
}

// Blocks of every padding shape (and inputs of every size) signed with the
// private key, decrypted by both: the same length, data or refusal each time.
TEST(RsaPublicDecrypt, AnswersAsLibcryptoDoes) {
    // 1000 and 776 bits are 125 and 97 bytes, not whole numbers of 32-bit words, and the last
    // exponent needs 33 bits.
    const struct {
        int bits;
        unsigned long long exponent;
    } keys[] = {{1024, 65537}, {1000, 3}, {776, 0x10000000FULL}};
    for (const auto& key : keys) {
        RSA* rsa = RSA_new();
        BIGNUM* e = BN_new();
        ASSERT_EQ(1, BN_set_word(e, (BN_ULONG)key.exponent));
        ASSERT_EQ(1, RSA_generate_key_ex(rsa, key.bits, e, nullptr)) << key.bits;
        BN_free(e);
        const BIGNUM *n = nullptr, *pe = nullptr;
        // n and pe still belong to rsa: they are not freed here and are valid only until RSA_free.
        RSA_get0_key(rsa, &n, &pe, nullptr);
        const std::vector<uint8_t> mod = BnBytes(n), exp = BnBytes(pe);
        const int num = (int)mod.size();

        std::vector<std::vector<uint8_t>> blocks;
        // Lays out first, type, ffs bytes of 0xFF, the separator, then fill to the end; a negative
        // zero leaves the separator out. With 128 bytes and ffs = 105, the FF bytes take 2 to 106,
        // the separator 107, and 20 bytes of data follow, the size of a SHA-1 digest.
        auto padded = [&](int first, int type, int ffs, int zero, int fill) {
            std::vector<uint8_t> b((size_t)num, (uint8_t)fill);
            b[0] = (uint8_t)first;
            b[1] = (uint8_t)type;
            for (int i = 0; i < ffs && 2 + i < num; i++) b[(size_t)(2 + i)] = 0xFF;
            if (zero >= 0 && 2 + ffs < num) b[(size_t)(2 + ffs)] = (uint8_t)zero;
            return b;
        };
        blocks.push_back(padded(0, 1, num - 23, 0, 0x5A));  // the usual signature block
        blocks.push_back(padded(0, 1, 8, 0, 0x33));         // the fewest FF bytes
        blocks.push_back(padded(0, 1, 7, 0, 0x33));         // one too few
        blocks.push_back(padded(0, 1, 0, 0, 0x33));         // none
        blocks.push_back(padded(0, 1, num - 3, 0, 0x33));   // the data is empty
        blocks.push_back(padded(0, 1, num - 2, -1, 0));     // no separator at all
        blocks.push_back(padded(0, 1, 20, 7, 0x33));        // another separator
        blocks.push_back(padded(0, 2, 20, 0, 0x33));        // block type 2
        blocks.push_back(padded(1, 1, 20, 0, 0x33));        // no leading zero
        blocks.push_back(padded(0, 0, 20, 0, 0x33));        // type 0
        for (unsigned seed = 1; seed <= 4; seed++) {
            std::vector<uint8_t> b((size_t)num);
            for (int i = 0; i < num; i++) b[(size_t)i] = (uint8_t)((seed * 2654435761u + (unsigned)i * 40503u) >> 13);
            // These key sizes are multiples of eight bits, so the modulus has its top bit set;
            // clearing it here keeps the block below the modulus.
            b[0] &= 0x7F;
            blocks.push_back(b);
        }

        std::vector<std::vector<uint8_t>> inputs;
        for (const auto& b : blocks) {
            std::vector<uint8_t> sig((size_t)num);
            // Without padding the private operation takes the block as it is, so malformed padding
            // survives to be judged by both decryptions.
            if (RSA_private_encrypt(num, b.data(), sig.data(), rsa, RSA_NO_PADDING) != num) continue;  // b >= n
            inputs.push_back(sig);
        }
        // Guards against a run that skips most blocks and so proves little: at least 12 of the 14
        // must have been signed.
        ASSERT_GE(inputs.size(), blocks.size() - 2);
        inputs.push_back(mod);                                        // the modulus itself
        inputs.push_back(std::vector<uint8_t>((size_t)num, 0xFF));    // above the modulus
        std::vector<uint8_t> longer = inputs[0];
        longer.insert(longer.begin(), 0);                             // one byte longer than the modulus
        inputs.push_back(longer);
        std::vector<uint8_t> shorter(inputs[0].begin() + 1, inputs[0].end());  // a byte short
        inputs.push_back(shorter);
        inputs.push_back({0x02});

        for (size_t c = 0; c < inputs.size(); c++) {
            const std::vector<uint8_t>& in = inputs[c];
            std::vector<uint8_t> want((size_t)num + 1, 0), got((size_t)num + 1, 0);
            int w = RSA_public_decrypt((int)in.size(), in.data(), want.data(), rsa, RSA_PKCS1_PADDING);
            int g = zavCryptoRsaPublicDecrypt_internal(in.data(), (int32_t)in.size(), mod.data(), (int32_t)mod.size(),
                                                       exp.data(), (int32_t)exp.size(), got.data());
            // Every libcrypto failure counts as -1. Zero is a success with empty data, so it must
            // match too, and only the byte comparison is skipped for it.
            ASSERT_EQ(w < 0 ? -1 : w, g) << key.bits << " bits, input " << c;
            if (w > 0) {
                EXPECT_EQ(Hex(want.data(), (size_t)w), Hex(got.data(), (size_t)g)) << key.bits << " " << c;
            }
        }
        RSA_free(rsa);
    }
}

TEST(RsaPublicDecrypt, LeavesUnusualKeysToLibcrypto) {
    // Each case has one unusual feature: an even modulus, a zero exponent, an exponent of nine
    // bytes, an exponent above the modulus (0xC2000001 over 0xC1000003), and a modulus of 513
    // bytes, one more than the 4096-bit size used earlier.
    const uint8_t even[4] = {0xC1, 0x00, 0x00, 0x02}, odd[4] = {0xC1, 0x00, 0x00, 0x03};
    const uint8_t e3[1] = {3}, zero[1] = {0}, eLarge[9] = {1, 0, 0, 0, 0, 0, 0, 0, 1}, eAbove[4] = {0xC2, 0, 0, 1};
    std::vector<uint8_t> big(513, 0xC5);
    const uint8_t in[1] = {2};
    uint8_t out[600];
    const struct {
        const uint8_t* mod;
        int32_t modLen;
        const uint8_t* exp;
        int32_t expLen;
    } cases[] = {{even, 4, e3, 1}, {odd, 4, zero, 1}, {odd, 4, eLarge, 9}, {odd, 4, eAbove, 4},
                 {big.data(), 513, e3, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(ZAV_RSA_NOT_HANDLED, zavCryptoRsaPublicDecrypt_internal(in, 1, c.mod, c.modLen, c.exp, c.expLen, out));
}

}  // namespace
