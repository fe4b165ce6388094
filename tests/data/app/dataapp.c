/* An application using the data services through its imports: decompression
 * streams fed by its own read callback (run as application code) and the
 * one-shot call, SHA-1, RSA verification, secure storage and random numbers.
 * Prints one line per check; exits with 0 when all passed, else the number of
 * the first failed check. */
#include <stdio.h>
#include <string.h>

#include "zav.h"
#include "dataapp_data.h"

static int g_failed;
static int g_check;

static void check(int ok, const char *what)
{
	++g_check;
	printf("data: %s %s", ok ? "ok  " : "FAIL", what);
	/* Later failures leave the number alone: if checks 3 and 7 fail, the exit code is 3. */
	if (!ok && !g_failed)
		g_failed = g_check;
}

/* The read callback: hands over the source in pieces of at most 100 bytes. */
typedef struct {
	const unsigned char *data;
	int size;
	int pos;
	int calls;
} Source;

static int32_t readSource(void *request, void *userData)
{
	zavDecompressionReadRequest *r = (zavDecompressionReadRequest *)request;
	Source *s = (Source *)userData;
	/* The count is the smaller of what is left and what the request asks for. At the end of the
	   source it is 0, so nothing is copied and 0 is returned. */
	int n = s->size - s->pos;
	if (n > r->size)
		n = r->size;
	memcpy(r->buffer, s->data + s->pos, (size_t)n);
	s->pos += n;
	s->calls++;
	return n;
}

static unsigned char g_out[16384];

/* Collects the output in pieces of 333 bytes and compares the whole with g_plain. A failed read
   ends the loop as a short one does; the verdict rests on the length and the bytes gathered. */
static int streamDecodes(const unsigned char *data, int size, int32_t algorithm)
{
	Source src = { data, size, 0, 0 };
	int32_t h = zavCompressionDecompInit(algorithm, readSource, &src);
	uint32_t total = 0;
	if (!h)
		return 0;
	for (;;) {
		/* Set again on every pass, because the call replaces the count asked for with the count
		   delivered. */
		uint32_t n = 333;
		if (zavCompressionDecompRead(h, g_out + total, &n) != ZAV_RESULT_SUCCESS)
			break;
		total += n;
		/* The second test keeps room for one more full piece: 48 pieces make 15984 bytes, which is
		   below 16051, and the 49th brings 16317 and stops the loop. */
		if (n < 333 || total > sizeof g_out - 333)
			break;
	}
	zavCompressionDecompFinal(h);
	return src.calls > 0 && total == (uint32_t)g_plain_size && memcmp(g_out, g_plain, total) == 0;
}

static int oneShotDecodes(const unsigned char *data, int size)
{
	/* A null pointer with length 0 makes the call allocate the result itself, so it has to be
	   freed here, after the comparison. */
	void *out = 0;
	uint32_t length = 0;
	int ok;
	if (zavCompressionDecomp(data, size, &out, &length, ZAV_COMPRESSION_ALG_AUTO) != ZAV_RESULT_SUCCESS)
		return 0;
	ok = out && length == (uint32_t)g_plain_size && memcmp(out, g_plain, length) == 0;
	zavFree(out);
	return ok;
}

int main(void)
{
	static const unsigned char exponent[3] = { 1, 0, 1 };
	static const unsigned char abc[20] = { 0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
					       0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d };
	unsigned char digest[20], wrong[20];
	unsigned char block[10] = { 's', 'e', 'c', 'u', 'r', 'e', 'd', 'a', 't', 'a' };
	unsigned char back[12];
	zavCryptoSha1Context ctx;
	int32_t r0, i, changed;
	int off;

	check(streamDecodes(g_gzip, g_gzip_size, ZAV_COMPRESSION_ALG_AUTO), "gzip stream with name and comment");
	check(streamDecodes(g_zlib, g_zlib_size, ZAV_COMPRESSION_ALG_ZLIB), "zlib stream");
	check(streamDecodes(g_lzma, g_lzma_size, ZAV_COMPRESSION_ALG_LZMA), "lzma stream");
	check(oneShotDecodes(g_gzip, g_gzip_size), "gzip in one call");
	check(oneShotDecodes(g_zlib, g_zlib_size), "zlib in one call");
	check(oneShotDecodes(g_lzma, g_lzma_size), "lzma in one call");
	{
		Source src = { g_zlib, g_zlib_size, 0, 0 };
		/* The error is read right after the refused call, before another call of the module can
		   replace it. */
		check(zavCompressionDecompInit(ZAV_COMPRESSION_ALG_GZIP, readSource, &src) == 0 &&
		      zavCompressionGetError() == ZAV_COMPRESSION_ERROR_BAD_DATA, "gzip requested for zlib data refused");
	}

	check(zavCryptoSha1("abc", 3, digest) == ZAV_RESULT_SUCCESS && memcmp(digest, abc, 20) == 0, "sha1 of abc");
	ctx = zavCryptoSha1Init();
	/* Pieces of 77 bytes do not line up with SHA-1's 64-byte blocks, so updates have to carry
	   partial blocks over. The last piece is the remainder: 200 bytes would go in as 77, 77 and
	   46. */
	for (off = 0; ctx && off < g_plain_size; off += 77)
		zavCryptoSha1Update(ctx, g_plain + off, g_plain_size - off < 77 ? g_plain_size - off : 77);
	check(ctx && zavCryptoSha1Final(ctx, digest) == ZAV_RESULT_SUCCESS && memcmp(digest, g_sha1, 20) == 0,
	      "sha1 in pieces");
	/* Uses the digest left by the check in pieces, so the two must stay in this order. The
	   exponent bytes 1, 0, 1 are 65537 in either byte order. */
	check(zavCryptoVerifyRsa(g_signature, g_signature_size, digest, 20, g_modulus, g_modulus_size, exponent, 3) ==
		      ZAV_RESULT_SUCCESS, "rsa signature verifies");
	memcpy(wrong, digest, 20);
	wrong[0] ^= 1;
	check(zavCryptoVerifyRsa(g_signature, g_signature_size, wrong, 20, g_modulus, g_modulus_size, exponent, 3) != 0 &&
		      zavCryptoGetError() == 1001, "rsa refuses a wrong hash");

	check(zavSecureStoragePut(block, sizeof block) == ZAV_RESULT_SUCCESS &&
		      zavSecureStorageGet(back, sizeof block) == ZAV_RESULT_SUCCESS && memcmp(back, block, 10) == 0,
	      "secure storage round trip");
	/* Ten bytes were stored above; asking for 12, which back can hold, must be refused. */
	check(zavSecureStorageGet(back, 12) != 0 && zavSecureStorageGetError() == 1001, "secure storage size must match");

	r0 = zavCryptoRand();
	changed = 0;
	/* One differing value among eight is enough, so a chance repeat does not fail the check. */
	for (i = 0; i < 8; ++i)
		changed |= zavCryptoRand() != r0;
	check(changed, "random numbers change");

	printf(g_failed ? "data: failed" : "data: all passed");
	return g_failed;
}
