// Start-up peers: a program that does nothing. Built twice: linked with the
// runtime's own shared libraries (the floor of a same-libraries program) and
// statically (the emulator's own floor).
#include <zlib.h>

#include <string>

#if defined(ZAV_PEER_CRYPTO)
#include <openssl/crypto.h>
#endif

int main(int argc, char** argv) {
    // Touches each library once so that none is dropped from the link.
    std::string name(argv[0]);
    volatile unsigned long sum = adler32(0, (const unsigned char*)name.data(), (unsigned)name.size());
#if defined(ZAV_PEER_CRYPTO)
    sum = sum + OpenSSL_version_num();
#endif
    (void)sum;
    return argc > 99 ? 1 : 0;
}
