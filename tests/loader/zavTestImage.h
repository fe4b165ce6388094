// Builds application images in memory for the reader's tests, fuzz seeds and
// benchmarks, and a set of reader services that run without the runtime.
#ifndef ZAV_TESTS_LOADER_TESTIMAGE_H
#define ZAV_TESTS_LOADER_TESTIMAGE_H

#include <stdint.h>

#include <string>
#include <vector>

#include "loader/YtZAV.h"

namespace zavtest {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, size_t at, uint32_t v);
void append32(Bytes& b, uint32_t v);
uint32_t get32(const uint8_t* p);

struct Import {
    uint32_t offset;  // image offset of the place to patch
    uint16_t index;   // name number in the preceding names section
};

// One relocation section, already encoded.
Bytes namesSection(const std::vector<std::string>& names);
Bytes internalSection(const std::vector<uint32_t>& offsets);
Bytes importSection(uint32_t type, const std::vector<Import>& entries);

struct Image {
    uint32_t version = 0x00042200;  // 4.34.0
    uint8_t architecture = 12;      // ARM7
    uint8_t fpu = 0;
    uint32_t linkBase = 0x10000;
    uint32_t entry = 0;
    uint32_t memSize = 0;           // 0: code size rounded up to 4 plus 64 bytes of zero-filled data
    bool extendedHeader = true;
    uint32_t extendedLength = 8;
    uint32_t split = 0;
    Bytes gap;                      // bytes between the headers and the configuration
    std::string config;
    Bytes relocations;              // concatenated sections
    Bytes code;                     // code and initialised data
    bool sign = true;
    uint32_t signatureSize = 0;     // 0: 8 + key size + 4 when signing
    Bytes extra;
};

// The encoded file. Header filler bytes are non-zero, as the packer writes them.
Bytes build(const Image& image);
// The digest the reader computes (everything before the signature block).
Bytes digestOf(const Bytes& file, const Image& image);

// Signs with the repository's test key (PKCS #1 v1.5 type 1 over the raw digest).
Bytes sign(const Bytes& digest);
bool verify(const uint8_t* signature, uint32_t length, const uint8_t digest[20]);

// Reader services without the runtime: allocations counted (and failed on
// request), messages collected, SHA-1 and RSA from libcrypto, a small export
// table of the caller's choosing.
struct Harness {
    Harness();
    ~Harness();

    std::vector<std::string> messages;
    int architecture = 12;
    int thunks = 1;
    int failAllocation = 0;  // fail the Nth allocation (1-based); 0 never
    int allocations = 0;
    int live = 0;
    int refused = 0;  // allocations answered with null
    size_t allocationLimit = 64u << 20;
    int quitAfterBlocks = 0;  // ask to quit after this many blocks; 0 never
    int blocks = 0;
    int maxPercent = -1;
    bool acceptAnySignature = false;
    int major = -1, minor = -1, revision = -1;
    uint32_t memorySize = 0;
    std::vector<std::pair<uintptr_t, size_t>> protectedRanges;
    std::vector<int> protectFlags;
    void* dynamicSpace = nullptr;  // where the reader last put the dynamic callback space

    // Exports: names, and functions as offsets from the end of the code block
    // (so that they can be reached by direct calls), or absolute when absolute is set.
    std::vector<std::string> exportNames;
    std::vector<uint32_t> exportFunctions;
    std::vector<uint8_t> exportAttributes;
    bool functionsRelativeToCode = true;
    uint8_t* lastCode = nullptr;
    size_t lastCodeSize = 0;

    YtZAV* read(const Bytes& file, uint8_t bind = 1);
    void setExports(const std::vector<std::string>& names, const std::vector<uint32_t>& functions);
    // Runtime address of export k's function as the reader saw it.
    uint32_t functionOf(int k) const { return (uint32_t)functions_[k]; }
    uintptr_t thunkAddress(int k) const { return 0x7000000u + 0x100u * (uint32_t)k; }

    YtZAVServices services;
    zavExportRecord record;
    std::vector<uint32_t> hashes_;
    std::vector<uintptr_t> functions_;
};

}  // namespace zavtest

#endif
