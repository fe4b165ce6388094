// The application image reader. It reads in one pass, in file order: header,
// extended header, gap, embedded configuration, relocations, code and data,
// signature, extra section. Every size, offset and index the image supplies
// is checked against the blocks it was given before anything is written, so
// a malformed image is refused and never writes outside its own memory.
#include <string.h>

#include "loader/YtZAV.h"

namespace {

// Turns a byte stream into a placed, linked image. YtZAVReadWith drives it: it reads the header,
// sizes and allocates the blocks, fills them through YtZAVReadData, which also feeds the digest,
// and goes on only when the signature verifies. Binding then builds a hash resolver, writes one
// veneer per export behind the code and patches the image's addresses and calls, after which the
// unfilled tail is zeroed and the code flushed. The YtZAV descriptor carries the state between the
// steps, and a failure ends in YtZAVDelete, which accepts a half-built descriptor.
// YtZAVGetRequiredVeneerSize must run before anything uses veneerSize.
const char kReadFailed[] = "Invalid ZAV file - read failed";
const char kIncorrectData[] = "Invalid ZAV file - incorrect data";

// Image fields larger than this are refused as malformed: no image of this
// device comes near it, and it keeps every sum below 2^31.
const uint32_t kMaxField = 0x40000000u;
const uint32_t kPage = 4096;

// Built byte by byte, so it works at any alignment, which the 6-byte import entries and packed
// sections need.
uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
void put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

// Addresses the application sees are 32-bit.
uint32_t addr32(const void* p) { return (uint32_t)(uintptr_t)p; }

// The sum is done in 64 bits so that it cannot wrap. A block that ends exactly at 2^32 still fits,
// as its last byte is at 0xFFFFFFFF.
bool fitsIn32(const void* p, size_t size) {
    return (uint64_t)(uintptr_t)p + size <= 0x100000000ull;
}

// Works only when `to` is a power of two: with 4096, 4097 gives 8192 and 8192 stays.
uintptr_t roundUp(uintptr_t v, uintptr_t to) { return (v + to - 1) & ~(to - 1); }

// Selects the longer veneers with a Thumb entry. An unknown architecture, -1, does not count as
// old.
bool isOld(int architecture) { return architecture == 0 || architecture == 1; }

struct Fields {
    uint32_t version, relocSize, fileSize, memSize, sigSize, entry, configOffset, configSize, extraFlag,
        extraSize;
};

Fields fieldsOf(const YtZAV* z) {
    Fields f;
    f.version = YtZAVHeaderWord(z, YTZAV_H_VERSION);
    f.relocSize = YtZAVHeaderWord(z, YTZAV_H_RELOC_SIZE);
    f.fileSize = YtZAVHeaderWord(z, YTZAV_H_FILE_SIZE);
    f.memSize = YtZAVHeaderWord(z, YTZAV_H_MEM_SIZE);
    f.sigSize = YtZAVHeaderWord(z, YTZAV_H_SIG_SIZE);
    f.entry = YtZAVHeaderWord(z, YTZAV_H_ENTRY);
    f.configOffset = YtZAVHeaderWord(z, YTZAV_H_CONFIG_OFFSET);
    f.configSize = YtZAVHeaderWord(z, YTZAV_H_CONFIG_SIZE);
    f.extraFlag = YtZAVHeaderWord(z, YTZAV_H_EXTRA_FLAG);
    f.extraSize = YtZAVHeaderWord(z, YTZAV_H_EXTRA_SIZE);
    return f;
}

// A size of 0 and a size of all ones both mean that there is no signature block.
bool hasSignature(const Fields& f) { return f.sigSize != 0 && f.sigSize != 0xFFFFFFFFu; }
bool hasExtra(const Fields& f) { return f.extraFlag != 0 && f.extraSize != 0; }

// The place an image offset names, when `length` bytes from it lie inside the image.
uint8_t* placeOf(const YtZAV* z, uint32_t offset, uint32_t length) {
    // The tests subtract from the limit instead of adding to the offset, so a huge offset cannot
    // wrap into range. With 100 bytes of memory, offset 98 and length 4, 100 - 98 = 2 is too short
    // and the result is null.
    uint32_t mem = YtZAVHeaderWord(z, YTZAV_H_MEM_SIZE);
    uint32_t split = z->splitOffset;
    if (split == 0) {
        if (offset > mem || mem - offset < length) return nullptr;
        return z->codeBlock + offset;
    }
    if (offset < split) {
        // A range may not run from code into data, because the two blocks are not adjacent in
        // memory. With a split at 0x1000, four bytes at 0x0FFE are refused, while offset 0x1010
        // names byte 0x10 of the data block.
        if (split - offset < length) return nullptr;
        return z->codeBlock + offset;
    }
    uint32_t inData = offset - split;
    if (inData > z->dataBlockSize || z->dataBlockSize - inData < length) return nullptr;
    return z->dataBlock + inData;
}

// Where a link address lands once the image is placed.
uint32_t relocateAddress(const YtZAV* z, uint32_t x) {
    // With link base 0x8000 and a split at 0x1000, 0x8010 lands 0x10 into the code block and
    // 0x9010 lands 0x10 into the data block. Without a split everything moves with the code block.
    uint32_t split = z->splitOffset;
    if (split == 0 || x < (uint32_t)(z->linkBase + split)) return addr32(z->codeBlock) + (x - z->linkBase);
    return addr32(z->dataBlock) + (x - z->linkBase - split);
}

// Returns 1 whether or not there is a message, so a caller can report and fail in one statement.
int fail(YtZAV* z, const char* message) {
    if (message) z->services->show("%s", message);
    return 1;
}

// Reads and discards `length` bytes (they still count for the digest).
int skipBytes(YtZAV* z, uint32_t length) {
    if (length == 0) return 0;
    const YtZAVServices* s = z->services;
    // One buffer of at most a chunk is reused: 100000 bytes take three reads of 32768 and one of
    // 1696.
    uint32_t chunk = length < (uint32_t)YTZAV_READ_CHUNK ? length : (uint32_t)YTZAV_READ_CHUNK;
    uint8_t* buffer = (uint8_t*)s->alloc(chunk, YTZAV_MEM_OS);
    if (!buffer) return 1;
    int result = 0;
    while (length > 0 && result == 0) {
        uint32_t n = length < chunk ? length : chunk;
        result = YtZAVReadData(buffer, n, z);
        length -= n;
    }
    s->release(buffer, YTZAV_MEM_OS);
    return result;
}

// Version word, device record and compatibility warnings. 0 to go on.
int readVersion(YtZAV* z, int* major, int* minor) {
    const YtZAVServices* s = z->services;
    uint32_t version = YtZAVHeaderWord(z, YTZAV_H_VERSION);
    int architecture = z->header[YTZAV_H_ARCH];
    int fpu = z->header[YTZAV_H_FPU];
    z->linkBase = YtZAVHeaderWord(z, YTZAV_H_LINK_BASE);
    // A non-zero third byte marks the newer layout, one byte each for major, minor and revision:
    // 0x00040A00 is 4.10.0. Otherwise the major number starts at bit 12 and the minor is the low
    // byte, so 0x1005 is 1.5.
    if ((version >> 16) & 0xFF) {
        *major = (int)((version >> 16) & 0xFF);
        *minor = (int)((version >> 8) & 0xFF);
        s->setVersion(*major, *minor, (int)(version & 0xFF), architecture, fpu, 1);
        return 0;
    }
    *major = (int)(version >> 12);
    *minor = (int)(version & 0xFF);
    if ((version >> 12) != 1 || *minor > 5) {
        s->show("Application built for ZAV version %d.%d, which is not compatible with current version %d.%d",
                *major, *minor, 1, 5);
        s->setVersion(*major, *minor, 0, architecture, fpu, 0);
        return 1;
    }
    s->setVersion(*major, *minor, 0, architecture, fpu, 0);
    // Images of the old form before 1.5 use this fixed link base, whatever the header word holds.
    if (*minor < 5) z->linkBase = 0x8000;
    return 0;
}

// Before reading: the header's sizes must let every part be read into its
// own block. Anything else is checked once the signature has been seen, so
// that a changed header byte is reported as a changed image.
bool headerIsSound(const YtZAV* z, const Fields& f) {
    if (f.memSize > kMaxField || f.relocSize > kMaxField || f.fileSize > kMaxField) return false;
    if (f.configSize > kMaxField || f.configOffset > kMaxField) return false;
    if (hasSignature(f) && f.sigSize > kMaxField) return false;
    if (hasExtra(f) && f.extraSize > kMaxField) return false;
    uint32_t split = z->splitOffset;
    // Split images need this order before reading, since fileSize - splitOffset is a read length
    // and memSize - splitOffset a block size, and both are unsigned. For an unsplit image the file
    // size is compared with the allocated block instead.
    if (split != 0 && (split > f.fileSize || f.fileSize > f.memSize)) return false;
    return true;
}

// After the signature: the image must fit its memory size and its entry point
// must lie in its code. An entry with bit 0 clear is in ARM state and must be
// a whole instruction: one that is not word aligned would end in a bus error.
// Bit 0 set marks a Thumb entry, whose instructions are halfwords.
bool imageIsSound(const YtZAV* z, const Fields& f) {
    // Also keeps memSize - fileSize, the length of the tail zeroed at the end, from wrapping.
    if (f.fileSize > f.memSize) return false;
    uint32_t codeSize = z->splitOffset != 0 ? z->splitOffset : f.memSize;
    // An entry of 0x102 is refused here, 0x100 and 0x103 pass.
    if ((f.entry & 1) == 0 && (f.entry & 3) != 0) return false;
    return f.entry < codeSize;
}

// The veneers follow the code directly. Images may declare a code size that
// is not a multiple of 4, and ARM instructions must be word aligned, so such
// an image's veneer area starts at the next word after the code.
uint32_t veneerOffset(const YtZAV* z, const Fields& f) {
    // Without a split the data and its zeroed tail sit in the code block too, so the veneers must
    // start after memSize. A size of 0x1002 puts them at 0x1004.
    uint32_t code = z->splitOffset ? z->splitOffset : f.memSize;
    return (code + 3u) & ~3u;
}

// Writes one veneer for each export, used or not, at export number times veneerSize, the address
// YtZAVDoExternalRelocs computes. The four layouts take 8, 16, 16 or 20 bytes and must keep to the
// sizes in YtZAVGetRequiredVeneerSize.
void writeVeneers(YtZAV* z) {
    const YtZAVServices* s = z->services;
    const zavExportRecord* ex = s->exports;
    bool old = isOld(s->deviceArchitecture());
    bool thunks = s->thunksEnabled() != 0;
    for (int k = 0; k < ex->count; k++) {
        uint8_t* v = z->veneerArea + (uint32_t)k * z->veneerSize;
        uint32_t function = (uint32_t)ex->functions[k];
        uint32_t thunk = thunks ? (uint32_t)s->thunkFor(k, ex->functions[k], ex->attributes[k]) : 0;
        if (!old && !thunks) {
            // In ARM state PC reads as the instruction's address plus 8, so an offset of -4 loads
            // the word right behind it.
            put32(v, 0xE51FF004);  // LDR PC, [PC, #-4]
            put32(v + 4, function);
        } else if (!old) {
            // With thunks the function's address goes into IP and control goes to the thunk. The
            // first load reads v + 8, the second, one instruction later, v + 12.
            put32(v, 0xE59FC000);  // LDR IP, [PC, #0]
            put32(v + 4, 0xE59FF000);  // LDR PC, [PC, #0]
            put32(v + 8, function);
            put32(v + 12, thunk);
        } else {
            // Thumb callers enter here: PC reads as v + 4, with bit 0 clear, so BX PC switches to
            // ARM state at v + 4. ARM callers enter at v + 4 directly. This needs v to be word
            // aligned.
            put16(v, 0x4778);  // Thumb: BX PC
            put16(v + 2, 0x46C0);  // NOP
            put32(v + 4, 0xE59FC000);  // LDR IP, [PC, #0]
            if (!thunks) {
                // BX takes the target's state from bit 0 of IP, so both ARM and Thumb functions
                // can be reached.
                put32(v + 8, 0xE12FFF1C);  // BX IP
                put32(v + 12, function);
            } else {
                put32(v + 8, 0xE59FF000);  // LDR PC, [PC, #0]
                put32(v + 12, function);
                put32(v + 16, thunk);
            }
        }
    }
}

// Type 1: every listed word holds a link address.
int applyInternal(YtZAV* z, const uint8_t* section, uint32_t size) {
    uint32_t count = le32(section + 8);
    // The caller has made sure that size is at least 12, so the subtraction cannot wrap. Dividing
    // instead of multiplying count keeps a large count from overflowing.
    if (count > (size - 12) / 4) return fail(z, kIncorrectData);
    if (z->splitOffset == 0) {
        // One block: every word moves by the same amount (the common case, kept tight).
        uint32_t mem = YtZAVHeaderWord(z, YTZAV_H_MEM_SIZE);
        // The difference is taken modulo 2^32, so a block below the link base works too. With the
        // block at 0x100000 and link base 0x8000, delta is 0xF8000 and the word 0x8010 becomes
        // 0x100010.
        uint32_t delta = addr32(z->codeBlock) - z->linkBase;
        const uint8_t* entry = section + 12;
        for (uint32_t i = 0; i < count; i++, entry += 4) {
            uint32_t offset = le32(entry);
            // Testing mem < 4 first keeps mem - 4 from wrapping to a huge limit.
            if (mem < 4 || offset > mem - 4) return fail(z, kIncorrectData);
            uint8_t* place = z->codeBlock + offset;
            put32(place, le32(place) + delta);
        }
        return 0;
    }
    for (uint32_t i = 0; i < count; i++) {
        uint8_t* place = placeOf(z, le32(section + 12 + 4 * i), 4);
        if (!place) return fail(z, kIncorrectData);
        put32(place, relocateAddress(z, le32(place)));
    }
    return 0;
}

// Walks the sections back to back, each starting where the last one's size ends. A names section
// must come before the import sections that index it; a later one replaces it. The names pointer
// points into the relocation block, which therefore has to outlive the walk.
int applySections(YtZAV* z) {
    const YtZAVServices* s = z->services;
    const uint8_t* block = z->relocations;
    uint32_t total = YtZAVHeaderWord(z, YTZAV_H_RELOC_SIZE);
    uint32_t* hashes = nullptr;
    uint32_t hashCount = 0;
    const char* names = nullptr;
    uint32_t namesLength = 0;
    int result = 0;
    uint32_t at = 0;
    while (at < total && result == 0) {
        if (total - at < 12) {
            result = fail(z, kIncorrectData);
            break;
        }
        const uint8_t* section = block + at;
        uint32_t type = le32(section), size = le32(section + 4), third = le32(section + 8);
        // A section must hold its own header and end inside the block; a size
        // below 12 would not move the walk on.
        if (size < 12 || size > total - at) {
            result = fail(z, kIncorrectData);
            break;
        }
        switch (type) {
        case YTZAV_SECTION_NAMES: {
            // The count is 16 bits wide and the names start right after it, at byte 10, so only
            // the low half of the third word counts.
            uint32_t n = third & 0xFFFF;
            // An empty list still gets a block: a non-null `hashes` tells the import sections that
            // a list exists, so each index is then checked against a count of 0.
            uint32_t* list = (uint32_t*)s->alloc(n ? n * 4 : 4, YTZAV_MEM_OS);
            if (!list) {
                result = 1;
                break;
            }
            uint32_t pos = 10;
            for (uint32_t i = 0; i < n && result == 0; i++) {
                uint32_t h = 5381;
                while (pos < size && section[pos] != 0) h = h * 33 + (uint32_t)(int32_t)(int8_t)section[pos++];
                // Reaching the end without a zero byte means the last name is not terminated, so
                // the later string calls on it could run past the section.
                if (pos >= size) {
                    s->show("Symbol table error");
                    result = 1;
                    break;
                }
                pos++;
                list[i] = h;
            }
            if (result) {
                s->release(list, YTZAV_MEM_OS);
                break;
            }
            if (hashes) s->release(hashes, YTZAV_MEM_OS);
            hashes = list;
            hashCount = n;
            names = (const char*)section + 10;
            namesLength = size - 10;
            break;
        }
        case YTZAV_SECTION_INTERNAL:
            result = applyInternal(z, section, size);
            break;
        case YTZAV_SECTION_ARM:
        case YTZAV_SECTION_THUMB:
        case YTZAV_SECTION_DATA:
            // YtZAVDoExternalRelocs trusts the count, so its 6-byte entries are checked against
            // the section here.
            if (le32(section + 8) > (size - 12) / 6) {
                result = fail(z, kIncorrectData);
                break;
            }
            result = YtZAVDoExternalRelocs(z, section, hashes, hashCount, names, namesLength,
                                           type == YTZAV_SECTION_THUMB, type == YTZAV_SECTION_DATA);
            break;
        default:
            s->show("Unknown section type %u", type);
            result = 1;
            break;
        }
        at += size;
    }
    if (hashes) s->release(hashes, YTZAV_MEM_OS);
    return result;
}

// Name number `index` of a names list, or null.
const char* nameAt(const char* names, uint32_t length, uint32_t index) {
    uint32_t pos = 0;
    for (uint32_t i = 0; i < index; i++) {
        while (pos < length && names[pos] != 0) pos++;
        if (pos >= length) return nullptr;
        pos++;
    }
    // The terminator is looked for inside the list because the caller uses strstr and strlen on
    // the result.
    if (pos >= length || !memchr(names + pos, 0, length - pos)) return nullptr;
    return names + pos;
}

// Thumb BL/BLX pair from a halfword distance.
void encodeThumb(uint8_t* place, uint32_t d, bool blx) {
    uint32_t h = d / 2;
    // BLX counts from the word-aligned PC, so an odd distance is rounded up. From 0x1002 to
    // 0x2000, d is 0xFFA and h 0x7FD; it becomes 0x7FE, and 0x1004 + 0xFFC is 0x2000.
    if (blx && (h & 1)) h++;
    uint16_t first = le16(place), second = le16(place + 2);
    first = (uint16_t)((first & 0xF800) | ((h >> 11) & 0x7FF));
    second = (uint16_t)((second & (blx ? 0xE800 : 0xF800)) | (h & 0x7FF));
    put16(place, first);
    put16(place + 2, second);
}

}  // namespace

extern "C" {

uint32_t YtZAVHeaderWord(const YtZAV* zav, int offset) { return le32(zav->header + offset); }

uint32_t YtZAVHashName(const char* name) {
    uint32_t h = 5381;
    // Must give the same value as the loop over the names section. A byte above 127 is
    // sign-extended, so 0xE9 subtracts 23; "a" gives 5381 * 33 + 97 = 177670.
    for (; *name; name++) h = h * 33 + (uint32_t)(int32_t)(int8_t)*name;
    return h;
}

YtZAVResolver* YtZAVResolverBuild(const zavExportRecord* exports, const YtZAVServices* s) {
    YtZAVResolver* r = (YtZAVResolver*)s->alloc(sizeof(YtZAVResolver), YTZAV_MEM_OS);
    if (!r) return nullptr;
    memset(r, 0, sizeof *r);
    r->nodes = (YtZAVResolverNode*)s->alloc(sizeof(YtZAVResolverNode) * (size_t)exports->count, YTZAV_MEM_OS);
    if (!r->nodes) {
        s->release(r, YTZAV_MEM_OS);
        return nullptr;
    }
    for (int j = 0; j < exports->count; j++) {
        YtZAVResolverNode* node = &r->nodes[j];
        // Export numbers are kept in 16 bits, which limits the table to 65536 exports.
        node->exportIndex = (uint16_t)j;
        uint32_t bucket = exports->hashes[j] & 0x3FF;
        // Each node goes to the front of its chain, so of two exports with the same hash the
        // higher number is found first.
        node->next = r->heads[bucket];
        r->heads[bucket] = node;
    }
    return r;
}

// Matches on the full hash alone, since the export names are not available to compare. Gives -1
// when the chain holds no match.
int YtZAVResolve(const YtZAVResolver* r, const zavExportRecord* exports, uint32_t hash) {
    for (const YtZAVResolverNode* n = r->heads[hash & 0x3FF]; n; n = n->next)
        if (exports->hashes[n->exportIndex] == hash) return n->exportIndex;
    return -1;
}

void YtZAVResolverFree(YtZAVResolver* r, const YtZAVServices* s) {
    if (!r) return;
    if (r->nodes) s->release(r->nodes, YTZAV_MEM_OS);
    s->release(r, YTZAV_MEM_OS);
}

// Reads exactly `length` bytes or fails; a short read counts as a failure. A 1 can also mean that
// the application is quitting, which quitRequested tells apart from an error.
int YtZAVReadData(void* buffer, uint32_t length, YtZAV* z) {
    const YtZAVServices* s = z->services;
    uint8_t* out = (uint8_t*)buffer;
    uint32_t done = 0;
    while (done < length) {
        uint32_t want = length - done;
        if (want > (uint32_t)YTZAV_READ_CHUNK) want = YTZAV_READ_CHUNK;
        int got = z->read(out + done, (int)want, z->readContext);
        if (got < 0 || (uint32_t)got != want) return 1;
        // Each block is hashed while it is still in the cache; a read that
        // fails later fails the whole image, so the digest is the same.
        if (z->hashing) s->sha1Update(z->hashContext, out + done, want);
        done += want;
        z->consumed += want;
        uint32_t denominator = YtZAVHeaderWord(z, YTZAV_H_RELOC_SIZE) + YtZAVHeaderWord(z, YTZAV_H_FILE_SIZE) + 64u +
                               YtZAVHeaderWord(z, YTZAV_H_SIG_SIZE);
        int percent = -1;
        // The first call is for the header itself, before its sizes have been checked, and their
        // sum can wrap to 0.
        if (denominator != 0) {
            uint32_t p = z->consumed * 100u / denominator;
            // Reading fills the first 70 percent of the progress: half of the bytes gives 35.
            percent = (int32_t)(p * 70u) / 100;
        }
        if (s->afterBlock(percent)) {
            z->quitRequested = 1;
            return 1;
        }
    }
    return 0;
}

// Besides returning the size of the area, this sets the veneerSize that later steps use as their
// stride. The dynamic space is added only with thunks: 100 exports on a newer architecture then
// need 100 * 16 + 8192 = 9792 bytes.
uint32_t YtZAVGetRequiredVeneerSize(YtZAV* z) {
    const YtZAVServices* s = z->services;
    bool old = isOld(s->deviceArchitecture());
    bool thunks = s->thunksEnabled() != 0;
    z->veneerSize = old ? (thunks ? 20 : 16) : (thunks ? 16 : 8);
    return z->veneerSize * (uint32_t)s->exports->count + (thunks ? (uint32_t)YTZAV_DYNAMIC_SPACE : 0);
}

// Reads only the bytes stored in the file; the rest of the memory size is zeroed after the
// relocations.
int YtZAVLoadCode(YtZAV* z) {
    uint32_t fileSize = YtZAVHeaderWord(z, YTZAV_H_FILE_SIZE);
    if (z->splitOffset == 0) return YtZAVReadData(z->codeBlock, fileSize, z);
    if (YtZAVReadData(z->codeBlock, z->splitOffset, z)) return 1;
    return YtZAVReadData(z->dataBlock, fileSize - z->splitOffset, z);
}

int YtZAVLoadSig(YtZAV* z) {
    if (!z->signature) return 0;
    // Hashing stops before the signature is read, because the digest cannot cover its own
    // signature. It stays off, so the extra section that follows is not covered either.
    z->hashing = 0;
    return YtZAVReadData(z->signature, YtZAVHeaderWord(z, YTZAV_H_SIG_SIZE), z);
}

int YtZAVLoadExtraSection(YtZAV* z) {
    if (!z->extraSection) return 0;
    return YtZAVReadData(z->extraSection, YtZAVHeaderWord(z, YTZAV_H_EXTRA_SIZE), z);
}

// Points each listed place at its export, directly if the instruction can reach it and otherwise
// through the export's veneer. Missing exports do not stop the loop: they are gathered so that one
// message can name them together, and the result is then 1. It needs the resolver, veneerArea and
// veneerSize to be set.
int YtZAVDoExternalRelocs(YtZAV* z, const uint8_t* section, const uint32_t* hashes, uint32_t hashCount,
                          const char* names, uint32_t namesLength, int thumb, int data) {
    const YtZAVServices* s = z->services;
    const zavExportRecord* ex = s->exports;
    uint32_t count = le32(section + 8);
    int architecture = s->deviceArchitecture();
    bool old = isOld(architecture);
    bool thunks = s->thunksEnabled() != 0;
    char* missingList = nullptr;
    uint32_t missingCount = 0;
    int result = 0;
    for (uint32_t i = 0; i < count && result == 0; i++) {
        const uint8_t* entry = section + 12 + 6 * i;
        // The high half is stored first, so the two halves cannot be read as one little-endian
        // word.
        uint32_t offset = ((uint32_t)le16(entry) << 16) | le16(entry + 2);
        uint32_t index = le16(entry + 4);
        uint8_t* place = placeOf(z, offset, 4);
        if (!place || (hashes && index >= hashCount)) {
            result = fail(z, kIncorrectData);
            break;
        }
        int k = hashes ? YtZAVResolve(z->resolver, ex, hashes[index]) : -1;
        if (k < 0) {
            if (!missingList) {
                missingList = (char*)s->alloc(YTZAV_MISSING_LIST_SIZE, YTZAV_MEM_OS);
                if (!missingList) {
                    result = 1;
                    break;
                }
                // Only loader blocks are promised to be zero-filled, and the list must start as an
                // empty string for strstr.
                missingList[0] = 0;
            }
            if (!names) {
                missingCount++;
                continue;
            }
            const char* name = nameAt(names, namesLength, index);
            // One function may be imported from several places; a name the list already contains
            // is not added again.
            if (!name || strstr(missingList, name)) continue;
            missingCount++;
            size_t used = strlen(missingList);
            if (used <= YTZAV_MISSING_LIST_LIMIT) {
                // Names may be long: the list is cut at its end rather than overrun.
                size_t room = YTZAV_MISSING_LIST_SIZE - 1 - used;
                size_t n = strlen(name);
                if (n > room) n = room;
                memcpy(missingList + used, name, n);
                used += n;
                if (used < YTZAV_MISSING_LIST_SIZE - 1) missingList[used++] = '\n';
                missingList[used] = 0;
            }
            continue;
        }
        uint32_t function = (uint32_t)ex->functions[k];
        bool targetThumb = (function & 1) != 0;
        // For branches bit 0 is a state mark and not part of the distance. Data words keep it, so
        // that a call through the pointer enters the right state.
        if (!data) function &= ~1u;
        uint32_t veneer = addr32(z->veneerArea) + (uint32_t)k * z->veneerSize;
        // The old veneer starts with two Thumb instructions, so ARM code enters 4 bytes later.
        uint32_t armEntry = old ? veneer + 4 : veneer;
        uint32_t p = addr32(place);
        if (data) {
            put32(place, (thunks || old) ? armEntry : (uint32_t)ex->functions[k]);
        } else if (thumb) {
            if (architecture == 1) {
                s->show("This zav image contains thumb code, it cannot run on a ARM4 processor");
                result = 1;
                break;
            }
            // Thumb PC reads as the instruction plus 4. The distance is unsigned, so a target
            // behind the call looks huge and takes the veneer, which lies ahead of the code.
            uint32_t d = function - (p + 4);
            if (d >= (1u << 22) || thunks || (old && !targetThumb)) {
                d = veneer - (p + 4);
                if (d >= (1u << 22)) {
                    s->show("Thumb relocation out of range! %p -> %p ", (void*)(uintptr_t)p, (void*)(uintptr_t)veneer);
                    result = 1;
                    break;
                }
                // Newer veneers start in ARM state and need BLX; old ones start in Thumb state and
                // are reached with BL.
                encodeThumb(place, d, !old);
            } else {
                encodeThumb(place, d, !targetThumb);
            }
        } else {
            uint32_t oldWord = le32(place);
            // ARM PC reads as the instruction plus 8: from 0x1000 to 0x2000, d is 0xFF8 and the
            // stored word offset 0x3FE.
            uint32_t d = function - (p + 8);
            // A Thumb target can be reached directly only from an unconditional BL (0xEB), because
            // the immediate BLX has no condition and links every time. A target on an odd halfword
            // also goes through the veneer, as the word offset written below cannot express it.
            bool viaVeneer = d >= (1u << 25) || thunks || (old && targetThumb) ||
                             (targetThumb && ((oldWord >> 24) != 0xEB || (function & 2) != 0));
            if (viaVeneer) {
                d = armEntry - (p + 8);
                if (d >= (1u << 25)) {
                    s->show("ARM relocation out of range! %p -> %p ", (void*)(uintptr_t)p, (void*)(uintptr_t)armEntry);
                    result = 1;
                    break;
                }
                // The top byte is kept, so the branch keeps its condition and its link bit.
                put32(place, (oldWord & 0xFF000000u) | ((d >> 2) & 0xFFFFFFu));
            } else if (targetThumb) {
                put32(place, 0xFA000000u | ((d >> 2) & 0xFFFFFFu));
            } else {
                put32(place, (oldWord & 0xFF000000u) | ((d >> 2) & 0xFFFFFFu));
            }
        }
    }
    if (result == 0 && missingCount) {
        if (names)
            s->show("Error loading zav!\n Functions required by game but not defined in loader:\n%s", missingList);
        else
            s->show("Error loading sld!\n %d functions required by loader but not defined in launcher\n",
                    (int)missingCount);
        result = 1;
    }
    if (missingList) s->release(missingList, YTZAV_MEM_OS);
    return result;
}

uintptr_t YtZAVGetEntryPoint(const YtZAV* zav) {
    if (!zav || !zav->codeBlock) return 0;
    return (uintptr_t)(zav->codeBlock + YtZAVHeaderWord(zav, YTZAV_H_ENTRY));
}

// Accepts a descriptor at any stage, as its fields start out null and are tested before release.
// Blocks must go back with the kind they were allocated with.
void YtZAVDelete(YtZAV* z) {
    if (!z) return;
    const YtZAVServices* s = z->services;
    // The dynamic callback space lives in the code block: nothing may write
    // thunks there once the block is gone.
    if (z->veneerArea && s->thunksEnabled()) s->setDynamicSpace(nullptr, 0);
    YtZAVResolverFree(z->resolver, s);
    if (z->hashContext) s->sha1End(z->hashContext, nullptr);
    if (z->relocations) s->release(z->relocations, YTZAV_MEM_OS);
    if (z->dataBlock) s->release(z->dataBlock, YTZAV_MEM_DATA);
    if (z->codeBlock) s->release(z->codeBlock, YTZAV_MEM_CODE);
    if (z->signature) s->release(z->signature, YTZAV_MEM_OS);
    if (z->extraSection) s->release(z->extraSection, YTZAV_MEM_OS);
    s->release(z, YTZAV_MEM_LOADER);
}

// Returns a finished image or null. Failures clear `ok` so that the later steps are skipped, and
// the cleanup happens in one place at the end. With `bind` at 0 the image is read and verified,
// but no veneers or relocations are applied.
YtZAV* YtZAVReadWith(const char* path, YtZAVReadFunc read, void* context, uint8_t bind, const YtZAVServices* s) {
    YtZAV* z = (YtZAV*)s->alloc(sizeof(YtZAV), YTZAV_MEM_LOADER);
    if (!z) return nullptr;
    memset(z, 0, sizeof *z);
    z->services = s;
    if (path) {
        size_t n = strlen(path);
        // Longer paths are cut to 127 characters; the zeroed descriptor supplies the terminator.
        if (n > sizeof z->path - 1) n = sizeof z->path - 1;
        memcpy(z->path, path, n);
    }
    z->read = read;
    z->readContext = context;
    z->hashing = 1;
    z->hashContext = s->sha1Begin();
    if (!z->hashContext) {
        YtZAVDelete(z);
        return nullptr;
    }

    int major = 0, minor = 0;
    bool ok = true;
    const char* readFailure = nullptr;
    if (YtZAVReadData(z->header, YTZAV_HEADER_SIZE, z)) {
        readFailure = kReadFailed;
        ok = false;
    } else if (YtZAVHeaderWord(z, YTZAV_H_MAGIC) != (uint32_t)YTZAV_MAGIC) {
        fail(z, kIncorrectData);
        ok = false;
    } else if (readVersion(z, &major, &minor)) {
        ok = false;
    }

    // Extended header: its length counts itself; only the split offset is used.
    if (ok && (major > 4 || (major == 4 && minor >= 10))) {
        uint8_t word[4] = {0, 0, 0, 0};
        if (YtZAVReadData(word, 4, z)) {
            readFailure = kReadFailed;
            ok = false;
        } else {
            uint32_t length = le32(word);
            if (length > 4) {
                // At most 8 bytes are read here, and a longer extended header is left to the skip
                // up to configOffset. A length of 4 or less leaves the split at 0.
                if (length > 8) length = 8;
                uint8_t split[4] = {0, 0, 0, 0};
                if (YtZAVReadData(split, length - 4, z)) {
                    readFailure = kReadFailed;
                    ok = false;
                }
                z->splitOffset = le32(split);
            }
            z->extendedLength = length;
        }
    }

    // Also runs after a failed read; the descriptor was zeroed, so the fields have defined values.
    Fields f = fieldsOf(z);
    if (ok) s->noteMemorySize(f.memSize);
    if (ok && !headerIsSound(z, f)) {
        fail(z, kIncorrectData);
        ok = false;
    }
    if (ok) {
        uint32_t veneers = YtZAVGetRequiredVeneerSize(z);
        if (z->splitOffset != 0) {
            z->dataBlockSize = f.memSize - z->splitOffset;
            // A data size of 0 still asks for 4 bytes, so that null can only mean a failed
            // allocation.
            z->dataBlock = (uint8_t*)s->alloc(z->dataBlockSize ? z->dataBlockSize : 4, YTZAV_MEM_DATA);
        }
        z->codeBlockSize = veneerOffset(z, f) + veneers;
        z->codeBlock = (uint8_t*)s->alloc(z->codeBlockSize, YTZAV_MEM_CODE);
        if (f.relocSize) z->relocations = (uint8_t*)s->alloc(f.relocSize, YTZAV_MEM_OS);
        if (hasSignature(f)) z->signature = (uint8_t*)s->alloc(f.sigSize, YTZAV_MEM_OS);
        if (hasExtra(f)) z->extraSection = (uint8_t*)s->alloc(f.extraSize, YTZAV_MEM_OS);
        // memSize has not been compared with fileSize yet, so this keeps the code read inside its
        // block, veneer room included.
        if (!z->splitOffset && f.fileSize > z->codeBlockSize) {
            fail(z, kIncorrectData);
            ok = false;
        } else if (!z->codeBlock || (z->splitOffset && !z->dataBlock) || (f.relocSize && !z->relocations) ||
            (hasSignature(f) && !z->signature) || (hasExtra(f) && !z->extraSection)) {
            ok = false;
        } else if (!fitsIn32(z->codeBlock, z->codeBlockSize) ||
                   (z->dataBlock && !fitsIn32(z->dataBlock, z->dataBlockSize))) {
            // Only possible in a 64-bit build: the image's words cannot hold such addresses.
            ok = false;
        }
    }
    if (ok) {
        z->veneerArea = z->codeBlock + veneerOffset(z, f);
        if (s->thunksEnabled())
            s->setDynamicSpace(z->veneerArea + (uint32_t)s->exports->count * z->veneerSize, YTZAV_DYNAMIC_SPACE);
        // The gap and the embedded configuration are read and dropped, but they still count for
        // the digest. These reads must follow the file's order, because the read function only
        // moves forward.
        if (z->consumed < f.configOffset && skipBytes(z, f.configOffset - z->consumed)) ok = false;
        else if (skipBytes(z, f.configSize)) ok = false;
        else if (f.relocSize && YtZAVReadData(z->relocations, f.relocSize, z)) ok = false;
        else if (YtZAVLoadCode(z) || YtZAVLoadSig(z) || YtZAVLoadExtraSection(z)) ok = false;
        if (!ok) readFailure = kReadFailed;
    }

    uint8_t digest[20];
    if (ok) {
        s->sha1End(z->hashContext, digest);
        // The context has been ended; null keeps YtZAVDelete from ending it again.
        z->hashContext = nullptr;
        if (!z->signature) {
            fail(z, "Signature required on zav file");
            ok = false;
        } else if (f.sigSize < 12 || s->verify(z->signature + 8, f.sigSize - 12, digest) != 0) {
            // A block too small for its 12 framing bytes holds no signature.
            fail(z, "Incorrect signature in zav file");
            ok = false;
        } else if (!imageIsSound(z, f)) {
            fail(z, kIncorrectData);
            ok = false;
        }
    }
    if (ok && bind) {
        z->resolver = YtZAVResolverBuild(s->exports, s);
        if (!z->resolver) {
            ok = false;
        } else {
            // The resolver exists only while the relocations are applied. Nothing is bound before
            // this point, so an image with a wrong signature never reaches its relocation
            // sections.
            writeVeneers(z);
            if (applySections(z)) ok = false;
            YtZAVResolverFree(z->resolver, s);
            z->resolver = nullptr;
        }
    }
    if (ok) {
        // Zeroing comes after the relocations, so nothing they wrote into the tail survives. For a
        // split image the tail is in the data block: with a split at 0x1000, file size 0x1800 and
        // memory size 0x2000, it is 0x800 bytes from data offset 0x800.
        if (z->splitOffset)
            memset(z->dataBlock + (f.fileSize - z->splitOffset), 0, f.memSize - f.fileSize);
        else
            memset(z->codeBlock + f.fileSize, 0, f.memSize - f.fileSize);
        // Only a split image keeps its data out of the code block; an unsplit one has its
        // variables there and gets no protect call.
        if (z->splitOffset) {
            uintptr_t start = roundUp((uintptr_t)z->codeBlock, kPage);
            uintptr_t end = roundUp((uintptr_t)z->codeBlock + z->codeBlockSize, kPage);
            if (end > start) s->protect((void*)start, end - start, 5);
            if (s->thunksEnabled()) {
                uintptr_t dyn = (uintptr_t)(z->veneerArea + (uint32_t)s->exports->count * z->veneerSize);
                uintptr_t dynStart = dyn & ~(uintptr_t)(kPage - 1);
                // Must come after the call above, whose range includes these pages too. The start
                // is rounded down and the end up, so the whole dynamic space gets its own flags.
                s->protect((void*)dynStart, roundUp(dyn + YTZAV_DYNAMIC_SPACE, kPage) - dynStart, 7);
            }
        }
        if (z->extraSection) s->release(z->extraSection, YTZAV_MEM_OS);
        if (z->signature) s->release(z->signature, YTZAV_MEM_OS);
        if (z->relocations) s->release(z->relocations, YTZAV_MEM_OS);
        // Nulled so that a later YtZAVDelete does not release them a second time.
        z->extraSection = z->signature = z->relocations = nullptr;
        // Comes after the veneers, relocations and zeroing, since all of them may write to this
        // block.
        s->flushCode(z->codeBlock, z->codeBlockSize);
        return z;
    }
    // A read stopped by quitting is not an error and shows no message.
    if (readFailure && !z->quitRequested) s->show("%s", readFailure);
    YtZAVDelete(z);
    return nullptr;
}

}  // extern "C"
