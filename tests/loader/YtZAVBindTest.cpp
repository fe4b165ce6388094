// Import binding: veneer layouts and the choice between direct calls and
// veneers, checked by decoding the patched instructions.
#include <gtest/gtest.h>
#include <string.h>

#include "loader/YtZAV.h"
#include "zavTestImage.h"

using namespace zavtest;

namespace {

// Loads images whose call instructions and data words name imported functions, then decodes the
// patched words to see where each one leads. Bound does the loading for a chosen processor and
// thunk setting, and decodeArm and decodeThumb turn an instruction back into its target. Each
// export has one veneer, a short jump stub after the image, at the export's own index, so
// veneer(1) belongs to thumbFunction. Addresses are cut to 32 bits before they are compared. The
// last tests cover missing names and the hash lookup of exports.
uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// The target carries no Thumb bit. opcodeByte is the top byte for ARM, condition included, and the
// top five bits of the first halfword for Thumb.
struct Branch {
    uint32_t target;
    bool toThumb;  // the instruction switches to Thumb state
    uint32_t opcodeByte;
};

// Shifting left by 8 and arithmetically right by 6 sign-extends the 24-bit offset and multiplies
// it by 4. The base is 8 past the instruction, so 0xEBFFFFFE, an offset of -2 words, targets
// itself. With 0x7D in the top seven bits the word is BLX, whose bit 24 adds a halfword.
Branch decodeArm(uint32_t p, uint32_t word) {
    int32_t imm = (int32_t)(word << 8) >> 6;
    if ((word >> 25) == 0x7D) return {p + 8 + (uint32_t)imm + ((word >> 23) & 2), true, word >> 24};
    return {p + 8 + (uint32_t)imm, false, word >> 24};
}

// Joins the two 11-bit halves of a call pair; F000 F800 gives offset 0 and so p + 4. Bit 12 clear
// in the second halfword means BLX, which lands in ARM code and so counts from a word-aligned
// base. Expects a forward branch, since the offset is not sign-extended; the veneers and functions
// lie after the code.
Branch decodeThumb(uint32_t p, const uint8_t* at) {
    uint16_t first = get16(at), second = get16(at + 2);
    uint32_t offset = ((uint32_t)(first & 0x7FF) << 12) | ((uint32_t)(second & 0x7FF) << 1);
    bool blx = (second & 0x1000) == 0;
    uint32_t base = blx ? ((p + 4) & ~3u) : p + 4;
    return {base + offset, !blx, (uint32_t)(first >> 11)};
}

// Code: ARM BL at 0, ARM BLNE at 4, ARM BL at 8, Thumb BL pairs at 12 and 16, data words at 20 and 24.
Image importingImage() {
    Image im;
    im.code = Bytes(64, 0);
    put32(im.code, 0, 0xEBFFFFFE);
    put32(im.code, 4, 0x1BFFFFFE);
    put32(im.code, 8, 0xEBFFFFFE);
    put32(im.code, 12, 0xF800F000);
    put32(im.code, 16, 0xF800F000);
    put32(im.code, 20, 0xDEADBEEF);
    put32(im.code, 24, 0xDEADBEEF);
    Bytes r = namesSection({"armFunction", "thumbFunction", "thumbOddFunction"});
    // Entries are {offset in the image, index in the name list}. The names section goes first
    // because the indexes refer to it.
    Bytes arm = importSection(YTZAV_SECTION_ARM, {{0, 1}, {4, 1}, {8, 2}});
    Bytes thumb = importSection(YTZAV_SECTION_THUMB, {{12, 1}, {16, 0}});
    Bytes data = importSection(YTZAV_SECTION_DATA, {{20, 1}, {24, 0}});
    for (const Bytes* b : {&arm, &thumb, &data}) r.insert(r.end(), b->begin(), b->end());
    im.relocations = r;
    return im;
}

// Loads in the constructor and frees in the destructor, which also checks the harness for live
// blocks. zav stays null after a refusal and must be checked before the helpers below are used.
struct Bound {
    Harness h;
    YtZAV* zav = nullptr;
    explicit Bound(int architecture, int thunks, Image im = importingImage()) {
        h.architecture = architecture;
        h.thunks = thunks;
        // Functions lie after the code block: ARM, Thumb (word aligned), Thumb (bit 1 set).
        h.setExports({"armFunction", "thumbFunction", "thumbOddFunction"}, {0x100, 0x201, 0x303});
        zav = h.read(build(im));
    }
    ~Bound() {
        YtZAVDelete(zav);
        EXPECT_EQ(h.live, 0);
    }
    uint32_t p(uint32_t offset) const { return (uint32_t)(uintptr_t)(zav->codeBlock + offset); }
    uint32_t word(uint32_t offset) const { return get32(zav->codeBlock + offset); }
    uint32_t veneer(int k) const { return (uint32_t)(uintptr_t)zav->veneerArea + (uint32_t)k * zav->veneerSize; }
    Branch arm(uint32_t offset) const { return decodeArm(p(offset), word(offset)); }
    Branch thumb(uint32_t offset) const { return decodeThumb(p(offset), zav->codeBlock + offset); }
    std::vector<uint32_t> veneerWords(int k) const {
        std::vector<uint32_t> w;
        for (uint32_t i = 0; i < zav->veneerSize; i += 4) w.push_back(get32(zav->veneerArea + k * zav->veneerSize + i));
        return w;
    }
};

TEST(ImportBinding, NewProcessorWithoutThunksCallsDirectlyWherePossible) {
    Bound b(12, 0);
    ASSERT_NE(b.zav, nullptr) << (b.h.messages.empty() ? "" : b.h.messages[0]);
    uint32_t armF = b.h.functionOf(0), thumbF = b.h.functionOf(1) & ~1u;
    EXPECT_EQ(b.zav->veneerSize, 8u);
    // 0xE51FF004 loads pc from pc - 4. As pc reads 8 ahead, that is the word right after the
    // instruction, the function's address.
    EXPECT_EQ(b.veneerWords(1), (std::vector<uint32_t>{0xE51FF004, thumbF | 1}));

    // Unconditional BL to a word-aligned Thumb function: a direct BLX.
    Branch a0 = b.arm(0);
    EXPECT_EQ(a0.target, thumbF);
    EXPECT_TRUE(a0.toThumb);
    // Conditional BL to Thumb code cannot become BLX: through the veneer, condition kept.
    Branch a4 = b.arm(4);
    EXPECT_EQ(a4.target, b.veneer(1));
    EXPECT_EQ(a4.opcodeByte, 0x1Bu);
    // Thumb function whose address has bit 1 set: BLX cannot reach it, so the veneer.
    EXPECT_EQ(b.arm(8).target, b.veneer(2));
    EXPECT_FALSE(b.arm(8).toThumb);

    // Thumb to Thumb: BL; Thumb to ARM: BLX.
    Branch t12 = b.thumb(12), t16 = b.thumb(16);
    EXPECT_EQ(t12.target, thumbF);
    EXPECT_TRUE(t12.toThumb);
    EXPECT_EQ(t16.target, armF);
    EXPECT_FALSE(t16.toThumb);

    // Data words hold the function itself, Thumb bit included.
    EXPECT_EQ(b.word(20), thumbF | 1);
    EXPECT_EQ(b.word(24), armF);
}

TEST(ImportBinding, WithThunksEveryImportGoesThroughItsVeneer) {
    Bound b(12, 1);
    ASSERT_NE(b.zav, nullptr);
    EXPECT_EQ(b.zav->veneerSize, 16u);
    // 0xE59FC000 loads the word at +8, the function, into r12, and 0xE59FF000 loads the word at
    // +12, the thunk, into pc. The thunk is thus entered with the function's address in r12.
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(b.veneerWords(k), (std::vector<uint32_t>{0xE59FC000, 0xE59FF000, b.h.functionOf(k),
                                                           (uint32_t)b.h.thunkAddress(k)}));
    EXPECT_EQ(b.arm(0).target, b.veneer(1));
    EXPECT_FALSE(b.arm(0).toThumb);
    EXPECT_EQ(b.arm(4).opcodeByte, 0x1Bu);
    EXPECT_EQ(b.arm(8).target, b.veneer(2));
    EXPECT_EQ(b.thumb(12).target, b.veneer(1));
    EXPECT_FALSE(b.thumb(12).toThumb) << "BLX into the ARM veneer";
    EXPECT_EQ(b.thumb(16).target, b.veneer(0));
    EXPECT_EQ(b.word(20), b.veneer(1));
    EXPECT_EQ(b.word(24), b.veneer(0));
    // Three 16-byte veneers end 64 + 64 + 48 = 176 bytes into the block; the dynamic callback
    // space makes up the rest.
    EXPECT_EQ(b.zav->codeBlockSize, 64u + 64u + 3 * 16 + YTZAV_DYNAMIC_SPACE);
}

TEST(ImportBinding, OldProcessorsUseBLAndTheVeneersThumbPrefix) {
    for (int thunks : {0, 1}) {
        Bound b(0, thunks);
        ASSERT_NE(b.zav, nullptr);
        uint32_t thumbF = b.h.functionOf(1) & ~1u;
        EXPECT_EQ(b.zav->veneerSize, thunks ? 20u : 16u);
        // The first word holds two Thumb instructions, BX PC (0x4778) and a no-op (0x46C0), which
        // continue in ARM state at +4. There r12 gets the function's address; then either pc is
        // loaded with the thunk, or 0xE12FFF1C, BX r12, jumps to the function and takes the state
        // from bit 0.
        std::vector<uint32_t> expect = thunks ? std::vector<uint32_t>{0x46C04778, 0xE59FC000, 0xE59FF000,
                                                                      b.h.functionOf(0), (uint32_t)b.h.thunkAddress(0)}
                                              : std::vector<uint32_t>{0x46C04778, 0xE59FC000, 0xE12FFF1C,
                                                                      b.h.functionOf(0)};
        EXPECT_EQ(b.veneerWords(0), expect);
        // ARM calls to Thumb code enter the veneer in ARM state, after its Thumb prefix.
        EXPECT_EQ(b.arm(0).target, b.veneer(1) + 4);
        EXPECT_FALSE(b.arm(0).toThumb);
        // Thumb calls to ARM code take the veneer's Thumb entry with BL.
        EXPECT_EQ(b.thumb(16).target, b.veneer(0));
        EXPECT_TRUE(b.thumb(16).toThumb);
        if (!thunks) {
            EXPECT_EQ(b.thumb(12).target, thumbF);
            EXPECT_TRUE(b.thumb(12).toThumb);
        }
        // The ARM entry at +4 has bit 0 clear, so an interworking call through this word arrives
        // in ARM state.
        EXPECT_EQ(b.word(20), b.veneer(1) + 4);
    }
}

TEST(ImportBinding, VeneersFollowTheImageAtTheNextWord) {
    // (memory size, offset of the veneer area in the code block)
    const struct {
        // The area starts at the memory size rounded up to a multiple of 4: 129 to 131 give 132,
        // and 133 gives 136.
        uint32_t memSize, veneerOffset;
    } kCases[] = {{128, 128}, {132, 132}, {129, 132}, {130, 132}, {131, 132}, {133, 136}};
    for (const auto& c : kCases) {
        Image im = importingImage();
        im.memSize = c.memSize;
        Bound b(12, 1, im);
        ASSERT_NE(b.zav, nullptr) << c.memSize;
        EXPECT_EQ(b.zav->veneerArea, b.zav->codeBlock + c.veneerOffset) << c.memSize;
        EXPECT_EQ((uintptr_t)b.zav->veneerArea % 4, 0u) << c.memSize;
        EXPECT_EQ(b.arm(0).target, b.veneer(1));
    }
}

TEST(ImportBinding, ThumbCodeIsRefusedOnARM4) {
    Bound b(1, 0);
    EXPECT_EQ(b.zav, nullptr);
    ASSERT_EQ(b.h.messages.size(), 1u);
    EXPECT_EQ(b.h.messages[0], "This zav image contains thumb code, it cannot run on a ARM4 processor");
}

TEST(ImportBinding, CallsToFunctionsBelowTheImageUseTheVeneer) {
    Harness h;
    h.thunks = 0;
    h.functionsRelativeToCode = false;
    h.setExports({"armFunction", "thumbFunction", "thumbOddFunction"}, {0x1000, 0x2001, 0x3003});
    Image im = importingImage();
    YtZAV* zav = h.read(build(im));
    ASSERT_NE(zav, nullptr);
    uint32_t p12 = (uint32_t)(uintptr_t)(zav->codeBlock + 12);
    uint32_t p0 = (uint32_t)(uintptr_t)zav->codeBlock;
    uint32_t v1 = (uint32_t)(uintptr_t)zav->veneerArea + zav->veneerSize;
    EXPECT_EQ(decodeThumb(p12, zav->codeBlock + 12).target, v1);
    EXPECT_EQ(decodeArm(p0, get32(zav->codeBlock)).target, v1);
    YtZAVDelete(zav);
    EXPECT_EQ(h.live, 0);
}

TEST(ImportBinding, MissingImportsAreListedOnceEach) {
    Harness h;
    Image im;
    im.code = Bytes(32, 0);
    Bytes r = namesSection({"glClearColor", "glClear", "zavFileOpen", "zavNotThere"});
    // Index 3 is imported at both 12 and 16 but listed once, and glClearColor is not mistaken for
    // its prefix glClear, which resolves.
    Bytes d = importSection(YTZAV_SECTION_DATA, {{0, 0}, {4, 1}, {8, 2}, {12, 3}, {16, 3}});
    r.insert(r.end(), d.begin(), d.end());
    im.relocations = r;
    YtZAV* zav = h.read(build(im));
    EXPECT_EQ(zav, nullptr);
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0],
              "Error loading zav!\n Functions required by game but not defined in loader:\nglClearColor\nzavNotThere\n");
    EXPECT_EQ(h.live, 0);
}

TEST(ImportBinding, LongMissingNamesCannotOverrunTheList) {
    Harness h;
    Image im;
    im.code = Bytes(64, 0);
    std::vector<std::string> names;
    std::vector<Import> entries;
    // Six names of 300 characters make 1800, more than the 1104 that the message has to stay
    // below; the first name must still be whole.
    for (int i = 0; i < 6; i++) {
        names.push_back(std::string(300, (char)('a' + i)));
        entries.push_back({(uint32_t)(4 * i), (uint16_t)i});
    }
    Bytes r = namesSection(names);
    Bytes d = importSection(YTZAV_SECTION_DATA, entries);
    r.insert(r.end(), d.begin(), d.end());
    im.relocations = r;
    YtZAV* zav = h.read(build(im));
    EXPECT_EQ(zav, nullptr);
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_LT(h.messages[0].size(), 1024u + 80u);
    EXPECT_NE(h.messages[0].find(std::string(300, 'a')), std::string::npos);
    EXPECT_EQ(h.live, 0);
}

TEST(ImportBinding, ImportsBeforeAnyNameSectionAreCountedAsMissing) {
    Harness h;
    Image im;
    im.code = Bytes(16, 0);
    // Both entries use name index 0, yet the message says 2: without names the entries themselves
    // are counted.
    im.relocations = importSection(YTZAV_SECTION_DATA, {{0, 0}, {4, 0}});
    YtZAV* zav = h.read(build(im));
    EXPECT_EQ(zav, nullptr);
    ASSERT_EQ(h.messages.size(), 1u);
    EXPECT_EQ(h.messages[0], "Error loading sld!\n 2 functions required by loader but not defined in launcher\n");
}

TEST(ImportResolver, ExportsSharingABucketAreBothFound) {
    std::vector<std::string> names;
    std::vector<uint32_t> functions;
    uint32_t firstBucket = YtZAVHashName("f0") & 0x3FF;
    names.push_back("f0");
    // The low 10 bits of the hash pick the bucket, so names are tried until two more share the
    // bucket of f0.
    for (int i = 1; names.size() < 3; i++) {
        std::string n = "f" + std::to_string(i);
        if ((YtZAVHashName(n.c_str()) & 0x3FF) == firstBucket) names.push_back(n);
    }
    functions.assign(names.size(), 0x10);
    Harness h;
    h.setExports(names, functions);
    YtZAVResolver* r = YtZAVResolverBuild(&h.record, &h.services);
    ASSERT_NE(r, nullptr);
    for (int k = 0; k < 3; k++) EXPECT_EQ(YtZAVResolve(r, &h.record, YtZAVHashName(names[k].c_str())), k);
    EXPECT_EQ(YtZAVResolve(r, &h.record, YtZAVHashName("f0") + 1024), -1) << "same bucket, other hash";
    YtZAVResolverFree(r, &h.services);
}

}  // namespace
