/*
 * Encodes application images as byte vectors and runs the reader on them with services made for
 * tests. build() lays out the header, optional extended header, gap, configuration, relocations,
 * code, signature block and extra bytes, and signs a digest of what it has written so far before
 * it appends the block. The service functions get no harness argument, so they reach counters and
 * settings through g_current, which the Harness constructor and read() set and the destructor
 * clears. One harness is therefore current at a time, and memory must be released while the
 * harness that counted it is current.
 */
#include "zavTestImage.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <map>

#ifndef ZAV_SOURCE_DIR
#error "ZAV_SOURCE_DIR must name the source tree"
#endif

namespace zavtest {

// Overwrites four existing bytes, lowest first. The caller must keep at + 4 within the vector, as
// operator[] does not check.
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}
void append32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
uint32_t get32(const uint8_t* p) {
    // Each byte is widened before the shift, because a plain int would overflow for p[3] >= 0x80.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

Bytes namesSection(const std::vector<std::string>& names) {
    Bytes b;
    append32(b, YTZAV_SECTION_NAMES);
    // The size is known only after padding, so a zero holds its place until put32 fills it in. The
    // single name "ab" takes 8 + 2 + 3 = 13 bytes, is padded to 16, and 16 is stored.
    append32(b, 0);
    b.push_back((uint8_t)names.size());
    b.push_back((uint8_t)(names.size() >> 8));
    for (const std::string& n : names) {
        b.insert(b.end(), n.begin(), n.end());
        b.push_back(0);
    }
    while (b.size() % 4) b.push_back(0);
    put32(b, 4, (uint32_t)b.size());
    return b;
}

Bytes internalSection(const std::vector<uint32_t>& offsets) {
    Bytes b;
    append32(b, YTZAV_SECTION_INTERNAL);
    // The size includes the 12 bytes before the offsets: two offsets give 20. Whole words need no
    // padding.
    append32(b, (uint32_t)(12 + 4 * offsets.size()));
    append32(b, (uint32_t)offsets.size());
    for (uint32_t o : offsets) append32(b, o);
    return b;
}

Bytes importSection(uint32_t type, const std::vector<Import>& entries) {
    Bytes b;
    append32(b, type);
    append32(b, 0);
    append32(b, (uint32_t)entries.size());
    for (const Import& e : entries) {
        // The offset is stored as two halves, high half first, each with its low byte first:
        // 0x00012345 becomes 01 00 45 23. An entry takes 6 bytes, so an odd number of entries
        // needs 2 bytes of padding.
        uint16_t hi = (uint16_t)(e.offset >> 16), lo = (uint16_t)e.offset;
        b.push_back((uint8_t)hi);
        b.push_back((uint8_t)(hi >> 8));
        b.push_back((uint8_t)lo);
        b.push_back((uint8_t)(lo >> 8));
        b.push_back((uint8_t)e.index);
        b.push_back((uint8_t)(e.index >> 8));
    }
    while (b.size() % 4) b.push_back(0);
    put32(b, 4, (uint32_t)b.size());
    return b;
}

namespace {

EVP_PKEY* testKey() {
    // Loaded on first use and shared by every later call, so callers must not free it.
    static EVP_PKEY* key = [] {
        std::string path = std::string(ZAV_SOURCE_DIR) + "/keys/test-signing-key.pem";
        FILE* f = fopen(path.c_str(), "r");
        if (!f) abort();
        EVP_PKEY* k = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        fclose(f);
        if (!k) abort();
        return k;
    }();
    return key;
}

uint32_t memSizeOf(const Image& im) {
    // Ten bytes of code give 12 + 64 = 76.
    return im.memSize ? im.memSize : (uint32_t)((im.code.size() + 3) / 4 * 4 + 64);
}

// Must add up the same parts that build() writes before the signature block, or the digest covers
// the wrong bytes.
size_t signedLength(const Image& im) {
    size_t headers = 64 + (im.extendedHeader ? im.extendedLength : 0);
    return headers + im.gap.size() + im.config.size() + im.relocations.size() + im.code.size();
}

Harness* g_current;

// munmap needs the mapped length but hRelease gets only the address, so hAlloc notes the rounded
// length here.
std::map<void*, size_t>& codeSizes() {
    static std::map<void*, size_t> sizes;
    return sizes;
}

void* hAlloc(size_t size, int kind) {
    Harness* h = g_current;
    h->allocations++;
    // Only the allocation with exactly this number fails; later ones succeed again. read() does
    // not reset the count, so it runs on over several reads.
    if ((h->failAllocation && h->allocations == h->failAllocation) || size > h->allocationLimit) {
        h->refused++;
        return nullptr;
    }
    void* p;
    if (kind == YTZAV_MEM_CODE || kind == YTZAV_MEM_DATA) {
        size_t rounded = (size + 4095) & ~(size_t)4095;
        int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_32BIT
        flags |= MAP_32BIT;  // image words hold 32-bit addresses
#endif
        p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, flags, -1, 0);
        if (p == MAP_FAILED) {
            h->refused++;
            return nullptr;
        }
        if (kind == YTZAV_MEM_CODE) {
            h->lastCode = (uint8_t*)p;
            h->lastCodeSize = size;
        }
        // Turns export offsets into addresses counted from the end of the requested size, not of
        // the rounded mapping: size 0x50 and offset 0x201 give p + 0x251. The elements change in
        // place, so record.functions stays valid.
        if (kind == YTZAV_MEM_CODE && h->functionsRelativeToCode)
            for (size_t k = 0; k < h->exportFunctions.size(); k++)
                h->functions_[k] = (uintptr_t)((uint32_t)(uintptr_t)p + (uint32_t)size + h->exportFunctions[k]);
        codeSizes()[p] = rounded;
    } else {
        // Asks for at least one byte, so that an empty request cannot come back null like a failed
        // one.
        p = calloc(1, size ? size : 1);
    }
    if (p) h->live++;
    return p;
}

void hRelease(void* p, int kind) {
    Harness* h = g_current;
    h->live--;
    if (kind == YTZAV_MEM_CODE || kind == YTZAV_MEM_DATA) {
        munmap(p, codeSizes()[p]);
        codeSizes().erase(p);
    } else {
        free(p);
    }
}

// Only records the request; the pages keep the read-write protection hAlloc gave them.
int hProtect(void* address, size_t length, int flags) {
    g_current->protectedRanges.push_back({(uintptr_t)address, length});
    g_current->protectFlags.push_back(flags);
    return 0;
}

int hShow(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_current->messages.push_back(text);
    return 0;
}

void* hShaBegin() {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    EVP_DigestInit_ex(c, EVP_sha1(), nullptr);
    // Digest contexts count as live too, so one that is begun but not ended shows in the balance.
    g_current->live++;
    return c;
}
void hShaUpdate(void* c, const void* data, uint32_t length) { EVP_DigestUpdate((EVP_MD_CTX*)c, data, length); }
void hShaEnd(void* c, uint8_t* digest) {
    uint8_t out[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    EVP_DigestFinal_ex((EVP_MD_CTX*)c, out, &n);
    // A null digest drops the result, but the context is still freed.
    if (digest) memcpy(digest, out, 20);
    EVP_MD_CTX_free((EVP_MD_CTX*)c);
    g_current->live--;
}

// Zero means accepted, the reverse of verify().
int hVerify(const uint8_t* signature, uint32_t length, const uint8_t digest[20]) {
    if (g_current->acceptAnySignature) return 0;
    return verify(signature, length, digest) ? 0 : 1;
}

void hSetVersion(int major, int minor, int revision, int, int, int) {
    g_current->major = major;
    g_current->minor = minor;
    g_current->revision = revision;
}
void hNoteMemory(uint32_t size) { g_current->memorySize = size; }
int hArchitecture() { return g_current->architecture; }
int hThunks() { return g_current->thunks; }
uintptr_t hThunkFor(int k, uintptr_t, uint8_t) { return g_current->thunkAddress(k); }
void hDynamic(void* address, uint32_t) { g_current->dynamicSpace = address; }
int hAfterBlock(int percent) {
    Harness* h = g_current;
    h->blocks++;
    if (percent > h->maxPercent) h->maxPercent = percent;
    return h->quitAfterBlocks && h->blocks >= h->quitAfterBlocks;
}
void hFlush(void*, size_t) {}

struct Source {
    const Bytes* file;
    size_t at;
};
// Behaves like a stream: 100 bytes read 64 at a time give 64, 36, then 0.
int readSource(void* buffer, int length, void* context) {
    Source* s = (Source*)context;
    size_t n = s->file->size() - s->at;
    if ((size_t)length < n) n = (size_t)length;
    if (n) memcpy(buffer, s->file->data() + s->at, n);
    s->at += n;
    return (int)n;
}

}  // namespace

Bytes build(const Image& im) {
    Bytes b(64, 0);
    put32(b, 0, YTZAV_MAGIC);
    put32(b, 4, im.version);
    b[8] = 0x5A;
    b[9] = 0xA5;
    b[10] = im.architecture;
    b[11] = im.fpu;
    put32(b, 12, 0x11111111);
    put32(b, 16, (uint32_t)im.relocations.size());
    put32(b, 20, 0x22222222);
    put32(b, 24, (uint32_t)im.code.size());
    put32(b, 28, memSizeOf(im));
    put32(b, 32, 0x33333333);
    size_t keyBytes = 128;
    uint32_t sigSize = im.signatureSize ? im.signatureSize : (im.sign ? (uint32_t)(8 + keyBytes + 4) : 0);
    put32(b, 36, sigSize);
    put32(b, 40, im.entry);
    uint32_t headers = 64 + (im.extendedHeader ? im.extendedLength : 0);
    // Counted from the start of the file: an 8-byte extended header and a 4-byte gap give 76.
    put32(b, 44, im.config.empty() && im.gap.empty() ? 0 : headers + (uint32_t)im.gap.size());
    put32(b, 48, (uint32_t)im.config.size());
    put32(b, 52, im.linkBase);
    put32(b, 56, im.extra.empty() ? 0 : 1);
    put32(b, 60, (uint32_t)im.extra.size());
    if (im.extendedHeader) {
        append32(b, im.extendedLength);
        Bytes rest;
        append32(rest, im.split);
        // extendedLength includes its own 4 bytes. At 8 the rest is just split, at 4 split is cut
        // away, at 12 four zero bytes follow it.
        rest.resize(im.extendedLength > 4 ? im.extendedLength - 4 : 0, 0);
        b.insert(b.end(), rest.begin(), rest.end());
    }
    b.insert(b.end(), im.gap.begin(), im.gap.end());
    b.insert(b.end(), im.config.begin(), im.config.end());
    b.insert(b.end(), im.relocations.begin(), im.relocations.end());
    b.insert(b.end(), im.code.begin(), im.code.end());
    // 0xFFFFFFFF goes into the header alone; no block of that size is built.
    if (sigSize && sigSize != 0xFFFFFFFFu) {
        Bytes block(sigSize, 0xEE);
        if (im.sign && sigSize >= 12) {
            // At this point b ends where the signed part ends, so the digest has to be taken
            // before the block is appended.
            Bytes sig = sign(digestOf(b, im));
            // The signature starts at byte 8 and the last 4 bytes stay filler. A block of 64 keeps
            // only the first 52 signature bytes.
            memcpy(block.data() + 8, sig.data(), std::min(sig.size(), (size_t)sigSize - 12));
        }
        b.insert(b.end(), block.begin(), block.end());
    }
    b.insert(b.end(), im.extra.begin(), im.extra.end());
    return b;
}

Bytes digestOf(const Bytes& file, const Image& im) {
    Bytes d(20);
    unsigned n = 0;
    EVP_Digest(file.data(), signedLength(im), d.data(), &n, EVP_sha1(), nullptr);
    return d;
}

Bytes sign(const Bytes& digest) {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(testKey(), nullptr);
    EVP_PKEY_sign_init(c);
    EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING);
    size_t n = 0;
    // The first call only asks for the largest possible length; the second signs and sets n to the
    // length used.
    EVP_PKEY_sign(c, nullptr, &n, digest.data(), digest.size());
    Bytes sig(n);
    EVP_PKEY_sign(c, sig.data(), &n, digest.data(), digest.size());
    EVP_PKEY_CTX_free(c);
    sig.resize(n);
    return sig;
}

bool verify(const uint8_t* signature, uint32_t length, const uint8_t digest[20]) {
    EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(testKey(), nullptr);
    EVP_PKEY_verify_recover_init(c);
    EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_PADDING);
    uint8_t out[512];
    size_t n = sizeof out;
    // The length test comes before memcmp, so that out + n - 20 cannot point before out.
    bool ok = EVP_PKEY_verify_recover(c, out, &n, signature, length) > 0 && n >= 20 &&
              memcmp(out + n - 20, digest, 20) == 0;
    EVP_PKEY_CTX_free(c);
    return ok;
}

Harness::Harness() {
    g_current = this;
    memset(&services, 0, sizeof services);
    services.alloc = hAlloc;
    services.release = hRelease;
    services.protect = hProtect;
    services.show = hShow;
    services.sha1Begin = hShaBegin;
    services.sha1Update = hShaUpdate;
    services.sha1End = hShaEnd;
    services.verify = hVerify;
    services.setVersion = hSetVersion;
    services.noteMemorySize = hNoteMemory;
    services.deviceArchitecture = hArchitecture;
    services.thunksEnabled = hThunks;
    services.thunkFor = hThunkFor;
    services.setDynamicSpace = hDynamic;
    services.afterBlock = hAfterBlock;
    services.flushCode = hFlush;
    // Points into this object, so a copied harness would still refer to the original's record.
    services.exports = &record;
    setExports({"zavFileOpen", "zavFileClose", "zavDeviceYield"}, {0x100, 0x201, 0x300});
}

Harness::~Harness() { g_current = nullptr; }

void Harness::setExports(const std::vector<std::string>& names, const std::vector<uint32_t>& functions) {
    exportNames = names;
    exportFunctions = functions;
    hashes_.clear();
    // Hash, function and attribute k all belong to name k, so both arguments need the same order
    // and length.
    for (const std::string& n : names) hashes_.push_back(YtZAVHashName(n.c_str()));
    functions_.assign(functions.begin(), functions.end());
    exportAttributes.assign(names.size(), 0x04);
    record.count = (int32_t)names.size();
    record.names = nullptr;
    // Refilling may move the vectors, so the pointers are taken again each time.
    record.hashes = hashes_.data();
    record.functions = functions_.data();
    record.attributes = exportAttributes.data();
    record.boundFunctions = functions_.data();
}

YtZAV* Harness::read(const Bytes& file, uint8_t bind) {
    g_current = this;
    messages.clear();
    Source src{&file, 0};
    return YtZAVReadWith("test.zav", readSource, &src, bind, &services);
}

}  // namespace zavtest
