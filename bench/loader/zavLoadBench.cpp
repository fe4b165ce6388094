// Loading a 16 MiB signed image (read, SHA-1, RSA, 100 000 internal
// relocations and 50 000 import entries) against a fixed peer doing the
// least any loader must: OpenSSL's SHA-1 of the same bytes plus one memcpy of
// them into place. Sides interleaved in rounds. Goal: load / peer <= 1.3.
#include <openssl/sha.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "data/zavCrypto.h"
#include "loader/YtZAV.h"
#include "loader/zavExportTable.h"
#include "loader/zavLoaderKey.h"
#include "support/zavBenchRounds.h"
#include "zavTestImage.h"

using namespace zavtest;

namespace {

// Builds one large image in memory and gives the same bytes to both sides of the comparison.
// LoadHarness equips the loader with an export table and the runtime's own SHA-1 and RSA
// functions. main creates the image, the harness and the peer's target buffer before
// zavbench::Rounds starts, which keeps their cost out of the samples. It looks at the refusal flag
// before printing, because the time of a refused load would say nothing about loading.
const uint32_t kImageBytes = 16u << 20;

struct BenchImage {
    Bytes file;
    BenchImage() {
        Image im;
        im.linkBase = 0x10000;
        im.code.resize(kImageBytes);
        // Fills each word with a scattered, 4-byte aligned address inside the image as linked at
        // 0x10000. The product wraps at 32 bits and % binds tighter than &: for i = 4 it is
        // 0x78DDE6C4, the remainder 0xDDE6C4, and the stored word 0xDEE6C4.
        for (uint32_t i = 0; i < kImageBytes; i += 4) put32(im.code, i, 0x10000 + ((i * 2654435761u) % kImageBytes & ~3u));
        std::vector<uint32_t> internal;
        // The last offset is 99999 * 160 = 15999840, still below the image's 16777216 bytes.
        for (uint32_t i = 0; i < 100000; i++) internal.push_back(i * 160);
        std::vector<std::string> names;
        for (int k = 266; k < 266 + 200; k++) names.push_back(g_zavExportNames[k]);
        std::vector<Import> imports;
        // The extra 4 keeps imports off the internal relocations, which sit on multiples of 160.
        // The last one is at 49999 * 320 + 4 = 15999684, inside the image. Name indexes repeat
        // after 200 entries, so each name serves 250 imports.
        for (uint32_t i = 0; i < 50000; i++) imports.push_back({i * 320 + 4, (uint16_t)(i % names.size())});
        im.relocations = namesSection(names);
        Bytes a = internalSection(internal), d = importSection(YTZAV_SECTION_DATA, imports);
        im.relocations.insert(im.relocations.end(), a.begin(), a.end());
        im.relocations.insert(im.relocations.end(), d.begin(), d.end());
        file = build(im);
    }
};

const BenchImage& image() {
    // Built on the first call and reused afterwards; main makes that call before timing begins.
    static BenchImage b;
    return b;
}

// The runtime's own SHA-1 and RSA, as the loader uses them.
void* shaBegin() { return zavCryptoSha1Init(); }
void shaUpdate(void* c, const void* d, uint32_t n) { zavCryptoSha1Update((zavSHA1*)c, d, (int32_t)n); }
void shaEnd(void* c, uint8_t* out) { zavCryptoSha1Final((zavSHA1*)c, out); }
int rsa(const uint8_t* sig, uint32_t n, const uint8_t digest[20]) {
    return zavCryptoVerifyRsa(sig, (int32_t)n, digest, 20, ZAV_LOADER_KEY_MODULUS, 128, ZAV_LOADER_KEY_EXPONENT, 3);
}


struct LoadHarness {
    Harness h;
    LoadHarness() {
        h.allocationLimit = 64u << 20;
        std::vector<std::string> names;
        std::vector<uint32_t> functions;
        for (int k = 0; k < ZAV_EXPORT_COUNT; k++) {
            names.push_back(g_zavExportNames[k]);
            // Gives each export its own address, 8 bytes apart: k = 266 gets 0x100 + 2128 = 0x950.
            functions.push_back(0x100 + 8 * (uint32_t)k);
        }
        h.setExports(names, functions);
        h.services.sha1Begin = shaBegin;
        h.services.sha1Update = shaUpdate;
        h.services.sha1End = shaEnd;
        h.services.verify = rsa;
    }
    bool load(const Bytes& file) {
        YtZAV* zav = h.read(file);
        if (!zav) return false;
        // Deleting the image is part of the timed load, and keeps images from piling up over the
        // rounds.
        YtZAVDelete(zav);
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 9;
    const Bytes& file = image().file;
    LoadHarness l;
    std::vector<uint8_t> placed(file.size());
    bool refused = false;
    // The flag is sticky: one refusal in any round is enough to discard the whole result.
    auto load = [&] { refused |= !l.load(file); };
    auto peer = [&] {
        uint8_t digest[20];
        SHA1(file.data(), file.size(), digest);
        memcpy(placed.data(), file.data(), file.size());
        // Tells the compiler that the digest and the copied bytes are read, so it cannot drop the
        // memcpy as unused work.
        asm volatile("" : : "r"(digest), "r"(placed.data()) : "memory");
    };
    auto figures = zavbench::Rounds({{"runtime load of a 16 MiB signed image", load},
                                     {"peer: OpenSSL SHA-1 + memcpy of the bytes", peer}},
                                    rounds);
    if (refused) {
        fprintf(stderr, "the image was refused: %s\n", l.h.messages.empty() ? "?" : l.h.messages[0].c_str());
        return 1;
    }
    zavbench::Report("image load (ms)", figures, 1000, "ms");
    // Figures keep the order of the list given to Rounds, load first and peer second. A load of 26
    // ms against a peer of 20 ms prints 1.300.
    printf("  load / peer: min %.3f  median %.3f (goal <= 1.3)\n", figures[0].min / figures[1].min,
           figures[0].median / figures[1].median);
    return 0;
}
