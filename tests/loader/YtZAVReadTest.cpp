// The image reader over in-memory images: checks, placement, relocation,
// binding and refusals.
#include <gtest/gtest.h>
#include <string.h>

#include "loader/YtZAV.h"
#include "zavTestImage.h"

using namespace zavtest;

namespace {

// Runs the image reader on files built in memory and checks what it places, relocates, reports and
// frees. A test fills an Image, build encodes it, and Loaded reads the bytes through a Harness,
// which records messages, progress, protection calls and live blocks. Changes made to a signed
// Image are covered by its signature, while changes to the encoded bytes are not, and this decides
// which refusal appears. The Harness must be declared before Loaded, whose destructor still uses
// it. someCode gives neighbouring bytes different values, so shifted code shows.
Bytes someCode(size_t n) {
    Bytes c(n);
    for (size_t i = 0; i < n; i++) c[i] = (uint8_t)(i * 7 + 1);
    return c;
}

// Frees the descriptor at the end of a test and checks that nothing leaked.
struct Loaded {
    Harness& h;
    YtZAV* zav;
    // A bind of 0 loads the image without applying its relocation sections.
    Loaded(Harness& harness, const Bytes& file, uint8_t bind = 1) : h(harness), zav(harness.read(file, bind)) {}
    ~Loaded() {
        YtZAVDelete(zav);
        EXPECT_EQ(h.live, 0) << "blocks left allocated";
        EXPECT_EQ(h.dynamicSpace, nullptr) << "dynamic callback space left pointing into a freed block";
    }
    // Maps an image offset to where the loaded byte lies. A split image has two blocks: with the
    // split at 0x40, offset 0x44 is byte 4 of dataBlock. Without a split the whole image is in
    // codeBlock. Needs a zav that is not null.
    uint8_t* at(uint32_t offset) const {
        uint32_t split = zav->splitOffset;
        return split && offset >= split ? zav->dataBlock + (offset - split) : zav->codeBlock + offset;
    }
    uint32_t word(uint32_t offset) const { return get32(at(offset)); }
    uint32_t address(uint32_t offset) const { return (uint32_t)(uintptr_t)at(offset); }
};

std::string messagesOf(const Harness& h) {
    std::string all;
    for (const std::string& m : h.messages) all += "[" + m + "]";
    return all;
}

TEST(ImageReader, SignedImageIsPlacedZeroFilledAndProtected) {
    Harness h;
    Image im;
    im.code = someCode(200);
    // Larger than the 200 code bytes, so the reader has to supply zeros for bytes 200 to 999.
    im.memSize = 1000;
    im.entry = 16;
    im.config = "[ZAV]\nX=1\n";
    im.extra = Bytes(10, 0x42);
    Bytes file = build(im);
    Loaded l(h, file);
    ASSERT_NE(l.zav, nullptr) << messagesOf(h);
    EXPECT_TRUE(h.messages.empty());
    EXPECT_EQ(0, memcmp(l.zav->codeBlock, im.code.data(), im.code.size()));
    for (uint32_t i = 200; i < 1000; i++) ASSERT_EQ(l.zav->codeBlock[i], 0) << i;
    EXPECT_EQ(YtZAVGetEntryPoint(l.zav), (uintptr_t)(l.zav->codeBlock + 16));
    // The dynamic callback space follows the last veneer, and each export has a veneer even when
    // the image imports nothing.
    EXPECT_EQ(h.dynamicSpace, l.zav->veneerArea + 3 * l.zav->veneerSize) << "after the veneers of the three exports";
    // The 10 extra bytes after the signature are counted as well.
    EXPECT_EQ(l.zav->consumed, file.size());
    EXPECT_EQ(h.memorySize, 1000u);
    EXPECT_EQ(h.major, 4);
    EXPECT_EQ(h.minor, 34);
    EXPECT_TRUE(h.protectedRanges.empty()) << "a single block stays writable";
    // Both buffers serve the load alone, and the descriptor keeps no pointer to them.
    EXPECT_EQ(l.zav->relocations, nullptr);
    EXPECT_EQ(l.zav->signature, nullptr);
}

// An entry in ARM state is word aligned; bit 0 set marks a Thumb entry on
// any halfword, and the address keeps that bit for the call.
TEST(ImageReader, WordAlignedArmAndHalfwordThumbEntriesAreAccepted) {
    // 17, 19 and 299 are Thumb entries at 16, 18 and 298; the last is the final halfword of the
    // 300 code bytes.
    for (uint32_t entry : {0u, 16u, 17u, 19u, 299u}) {
        Harness h;
        Image im;
        im.code = someCode(300);
        im.memSize = 400;
        im.entry = entry;
        Bytes file = build(im);
        Loaded l(h, file);
        ASSERT_NE(l.zav, nullptr) << entry << ": " << messagesOf(h);
        EXPECT_EQ(YtZAVGetEntryPoint(l.zav), (uintptr_t)(l.zav->codeBlock + entry));
    }
}

// Each case breaks one thing in an otherwise valid image.
struct Refusal {
    const char* what;
    void (*image)(Image& im);                     // before encoding, or null
    void (*file)(const Image& im, Bytes& file);  // after encoding, or null
    const char* message;
};

// The byte positions rely on the layout of the built file: 64 header bytes, 8 of extended header,
// the configuration, the code, 140 bytes of signature block and the extra bytes at the end. So
// f[64 + 8 + 2] is the third configuration byte, and the byte just before the last 140 +
// im.extra.size() is the last one of the code.
const Refusal kRefusals[] = {
    {"no signature", [](Image& im) { im.sign = false; }, nullptr, "Signature required on zav file"},
    {"signature size all ones", [](Image& im) { im.sign = false, im.signatureSize = 0xFFFFFFFF; }, nullptr,
     "Signature required on zav file"},
    {"wrong magic", nullptr, [](const Image&, Bytes& f) { f[0] = 'X'; }, "Invalid ZAV file - incorrect data"},
    {"header byte changed", nullptr, [](const Image&, Bytes& f) { f[8] ^= 1; }, "Incorrect signature in zav file"},
    {"configuration byte changed", nullptr, [](const Image&, Bytes& f) { f[64 + 8 + 2] ^= 1; }, "Incorrect signature in zav file"},
    {"last code byte changed", nullptr, [](const Image& im, Bytes& f) { f[f.size() - 140 - im.extra.size() - 1] ^= 0x80; },
     "Incorrect signature in zav file"},
    {"signature bits changed", nullptr, [](const Image& im, Bytes& f) { f[f.size() - im.extra.size() - 50] ^= 1; },
     "Incorrect signature in zav file"},
    // Header fields the reader checks for soundness are covered by the
    // signature too: changed in a signed file, the change is what is reported.
    {"entry offset byte changed", nullptr, [](const Image&, Bytes& f) { f[43] ^= 0x10; }, "Incorrect signature in zav file"},
    {"memory size byte changed", nullptr, [](const Image&, Bytes& f) { f[28] = 0; }, "Incorrect signature in zav file"},
    {"truncated", nullptr, [](const Image&, Bytes& f) { f.resize(f.size() - 20); }, "Invalid ZAV file - read failed"},
    {"short header", nullptr, [](const Image&, Bytes& f) { f.resize(40); }, "Invalid ZAV file - read failed"},
    {"early form too new", [](Image& im) { im.version = 0x00001006; }, nullptr,
     "Application built for ZAV version 1.6, which is not compatible with current version 1.5"},
    {"early form wrong major", [](Image& im) { im.version = 0x00002003; }, nullptr,
     "Application built for ZAV version 2.3, which is not compatible with current version 1.5"},
    {"file image larger than memory", [](Image& im) { im.memSize = 100; }, nullptr, "Invalid ZAV file - incorrect data"},
    // The exact edges of the checks (the code is 300 bytes, the memory 400).
    {"file image one byte larger than memory", [](Image& im) { im.memSize = 299; }, nullptr,
     "Invalid ZAV file - incorrect data"},
    {"entry just past the code", [](Image& im) { im.entry = 400; }, nullptr, "Invalid ZAV file - incorrect data"},
    {"split one byte past the file image", [](Image& im) { im.split = 301; }, nullptr,
     "Invalid ZAV file - incorrect data"},
    {"memory size one above the largest", [](Image& im) { im.memSize = 0x40000001; }, nullptr,
     "Invalid ZAV file - incorrect data"},
    {"entry outside the image", [](Image& im) { im.entry = 4096; }, nullptr, "Invalid ZAV file - incorrect data"},
    {"ARM entry on a halfword", [](Image& im) { im.entry = 18; }, nullptr, "Invalid ZAV file - incorrect data"},
    {"split beyond the file image", [](Image& im) { im.split = 1000; }, nullptr, "Invalid ZAV file - incorrect data"},
    {"entry in the data part", [](Image& im) { im.split = 64, im.entry = 64; }, nullptr,
     "Invalid ZAV file - incorrect data"},
    {"signature block too small", [](Image& im) { im.sign = false, im.signatureSize = 8; }, nullptr,
     "Incorrect signature in zav file"},
    {"huge memory size", [](Image& im) { im.memSize = 0xFFFFFF00; }, nullptr, "Invalid ZAV file - incorrect data"},
};

class RefusedImage : public ::testing::TestWithParam<Refusal> {};

// Starts from an image with 300 code bytes in 400 of memory and applies the one change of the
// case. The check for leaked blocks is in Loaded's destructor.
TEST_P(RefusedImage, IsRefusedWithItsMessageAndFreesEverything) {
    const Refusal& r = GetParam();
    Harness h;
    Image im;
    im.code = someCode(300);
    im.memSize = 400;
    im.config = "[ZAV]\nA=1\n";
    im.extra = Bytes(6, 1);
    // Changed before build, so an image that is signed has a matching signature and gets as far as
    // the checks of its fields.
    if (r.image) r.image(im);
    Bytes file = build(im);
    // Changed after build, so the stored signature no longer fits, unless the magic or a short
    // read stops the load first. im is passed along because positions are counted back from the
    // end by its extra size.
    if (r.file) r.file(im, file);
    Loaded l(h, file);
    EXPECT_EQ(l.zav, nullptr);
    ASSERT_EQ(h.messages.size(), 1u) << messagesOf(h);
    EXPECT_EQ(h.messages[0], r.message);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedImage, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& i) {
                             std::string n = i.param.what;
                             // GoogleTest allows only letters, digits and underscores in parameter
                             // names and needs them unique, so two descriptions must not differ in
                             // punctuation alone.
                             for (char& c : n)
                                 if (!isalnum((unsigned char)c)) c = '_';
                             return n;
                         });

// The accepted side of the limits that kRefusals steps over. Entry 399 is the Thumb entry at 398,
// in the zero-filled memory after the 300 file bytes, and 63 is the one at 62, the last before the
// split at 64. A split at 300 of 300 leaves the data part empty.
TEST(ImageReader, ImagesAtTheEdgesOfTheChecksLoad) {
    const struct {
        const char* what;
        void (*change)(Image& im);
    } cases[] = {
        {"file image as large as the memory", [](Image& im) { im.memSize = 300; }},
        {"entry at the last byte of the code", [](Image& im) { im.entry = 399; }},
        {"split at the end of the file image", [](Image& im) { im.split = 300, im.memSize = 300; }},
        {"entry at the last byte before the split", [](Image& im) { im.split = 64, im.entry = 63; }},
    };
    for (const auto& c : cases) {
        Harness h;
        Image im;
        im.code = someCode(300);
        im.memSize = 400;
        c.change(im);
        Loaded l(h, build(im));
        EXPECT_NE(l.zav, nullptr) << c.what << messagesOf(h);
    }
}

TEST(ImageReader, BytesOutsideTheDigestAreNotChecked) {
    Image im;
    im.code = someCode(64);
    im.extra = Bytes(8, 3);
    Bytes file = build(im);
    // The 140 bytes before the extra ones are the signature block. The positions tried are both
    // ends of its first 8 and its last 4 bytes, which frame the 128 signature bytes, and the last
    // extra byte.
    size_t sigStart = file.size() - im.extra.size() - 140;
    for (size_t at : {sigStart + 0, sigStart + 7, sigStart + 136, sigStart + 139, file.size() - 1}) {
        Harness h;
        Bytes f = file;
        f[at] ^= 0xFF;
        Loaded l(h, f);
        EXPECT_NE(l.zav, nullptr) << "byte " << at << ": " << messagesOf(h);
    }
}

TEST(ImageReader, InternalRelocationsFollowTheLinkBase) {
    Harness h;
    Image im;
    im.linkBase = 0x20000;
    im.code = Bytes(64, 0);
    // A listed word has the link base subtracted and the block's address added: 0x20030 becomes
    // the address of offset 0x30.
    put32(im.code, 0, 0x20000 + 0x30);
    put32(im.code, 8, 0x20000);
    put32(im.code, 60, 0x20000 + 0x1000);  // beyond the image: still relocated by offset
    im.relocations = internalSection({0, 8, 60});
    Loaded l(h, build(im));
    ASSERT_NE(l.zav, nullptr) << messagesOf(h);
    EXPECT_EQ(l.word(0), l.address(0x30));
    EXPECT_EQ(l.word(8), l.address(0));
    EXPECT_EQ(l.word(60), l.address(0) + 0x1000);
}

TEST(ImageReader, EarlyFormBeforeMinorFiveIsLinkedAt8000) {
    for (uint32_t version : {0x00001003u, 0x00001005u}) {
        Harness h;
        Image im;
        im.version = version;
        im.extendedHeader = false;
        im.linkBase = 0x40000;
        im.code = Bytes(16, 0);
        put32(im.code, 4, version == 0x00001003u ? 0x8010 : 0x40010);
        im.relocations = internalSection({4});
        Loaded l(h, build(im));
        ASSERT_NE(l.zav, nullptr) << messagesOf(h);
        EXPECT_EQ(l.word(4), l.address(0x10)) << std::hex << version;
        EXPECT_EQ(h.major, 1);
    }
}

TEST(ImageReader, SplitImageHasCodeAndDataBlocks) {
    Harness h;
    Image im;
    im.linkBase = 0x10000;
    // The code part is 0 to 0x3F and the data part 0x40 to 0xFF, of which the file supplies the
    // bytes up to 0x7F. The data block is thus 0xC0 bytes with zeros from 0x40 on. A relocated
    // word must lead to the block that its target falls in, whichever block holds the word itself.
    im.split = 0x40;
    im.memSize = 0x100;
    im.code = Bytes(0x80, 0);
    put32(im.code, 0x00, 0x10000 + 0x40 - 4);  // last word of the code part
    put32(im.code, 0x04, 0x10000 + 0x40);      // first word of the data part
    put32(im.code, 0x44, 0x10000 + 0x50);      // a data word pointing into data
    im.code[0x7F] = 0x99;
    im.relocations = internalSection({0, 4, 0x44});
    Loaded l(h, build(im));
    ASSERT_NE(l.zav, nullptr) << messagesOf(h);
    ASSERT_NE(l.zav->dataBlock, nullptr);
    EXPECT_EQ(l.word(0), (uint32_t)(uintptr_t)(l.zav->codeBlock + 0x3C));
    EXPECT_EQ(l.word(4), (uint32_t)(uintptr_t)l.zav->dataBlock);
    EXPECT_EQ(l.word(0x44), (uint32_t)(uintptr_t)(l.zav->dataBlock + 0x10));
    EXPECT_EQ(l.zav->dataBlock[0x3F], 0x99);
    for (int i = 0x40; i < 0xC0; i++) ASSERT_EQ(l.zav->dataBlock[i], 0);
    // Code made read-and-execute, then the dynamic callback pages writable again.
    ASSERT_EQ(h.protectFlags.size(), 2u);
    EXPECT_EQ(h.protectFlags[0], 5);
    EXPECT_EQ(h.protectedRanges[0].first, (uintptr_t)l.zav->codeBlock);
    EXPECT_GE(h.protectedRanges[0].second, (size_t)l.zav->codeBlockSize);
    EXPECT_EQ(h.protectFlags[1], 7);
}

TEST(ImageReader, ExtendedHeaderLengthForms) {
    struct Case {
        uint32_t length;
        uint32_t expectSplit;
    };
    // A length of 6 holds only two bytes of the split offset; above 8 the rest is gap.
    for (Case c : {Case{4, 0}, Case{6, 0x40}, Case{8, 0x40}, Case{16, 0x40}}) {
        Harness h;
        Image im;
        // The length counts its own 4 bytes, so 4 leaves no room for a split offset and the image
        // loads unsplit, although split is set; the two bytes that 6 leaves are enough for 0x40.
        im.extendedLength = c.length;
        im.split = 0x40;
        im.code = Bytes(0x80, 1);
        im.config = "x";  // places the configuration after the whole extended header
        Loaded l(h, build(im));
        ASSERT_NE(l.zav, nullptr) << c.length << messagesOf(h);
        EXPECT_EQ(l.zav->splitOffset, c.expectSplit) << c.length;
    }
}

TEST(ImageReader, RelocationSectionsThatBreakTheirBoundsAreRefused) {
    struct Case {
        const char* what;
        Bytes relocations;
        const char* message;
    };
    // A section starts with three words: type at 0, size at 4 and count at 8. The variants below
    // patch one of them or the entries behind them.
    Bytes zeroSize = internalSection({0});
    // A size of 0 would never move the reader on to the next section.
    put32(zeroSize, 4, 0);
    Bytes tooLong = internalSection({0});
    put32(tooLong, 4, 400);
    Bytes countTooBig = internalSection({0});
    put32(countTooBig, 8, 1000);
    Bytes names = namesSection({"zavFileOpen"});
    Bytes badNames = names;
    badNames[badNames.size() - 1] = 'x';  // no terminating NUL before the end
    // Turns each NUL from byte 10 on into a letter, so a scan for the end of the name finds none.
    for (size_t i = 10; i < badNames.size(); i++)
        if (badNames[i] == 0) badNames[i] = 'y';
    Bytes badIndex = names;
    Bytes imp = importSection(YTZAV_SECTION_DATA, {{0, 5}});
    badIndex.insert(badIndex.end(), imp.begin(), imp.end());
    Bytes outside = names;
    // A patched word takes 4 bytes, so offset 62 would reach byte 65 in an image of 64 bytes.
    Bytes imp2 = importSection(YTZAV_SECTION_DATA, {{62, 0}});
    outside.insert(outside.end(), imp2.begin(), imp2.end());
    Bytes trailing = internalSection({0});
    trailing.resize(trailing.size() + 4, 0);
    Bytes unknown = internalSection({0});
    put32(unknown, 0, 9);
    // The exact edges: one byte or one entry more than there is.
    Bytes oneBytePast = internalSection({0});
    put32(oneBytePast, 4, (uint32_t)oneBytePast.size() + 1);
    // The first section is sound, so the limit for the second must be what is left of the block,
    // not the block's whole size.
    Bytes secondPastItsEnd = internalSection({0});
    Bytes second = internalSection({8});
    put32(second, 4, (uint32_t)second.size() + 1);
    secondPastItsEnd.insert(secondPastItsEnd.end(), second.begin(), second.end());
    // The entry one past the count would be read from the next section,
    // where it looks valid (type word 1 as offset 1; zero bytes as offset 0,
    // name 0), so only the count check can refuse it.
    Bytes oneInternalTooMany = internalSection({0, 8});
    put32(oneInternalTooMany, 8, 3);
    Bytes nextInternal = internalSection({4});
    oneInternalTooMany.insert(oneInternalTooMany.end(), nextInternal.begin(), nextInternal.end());
    Bytes oneImportTooMany = names;
    Bytes imp3 = importSection(YTZAV_SECTION_DATA, {{0, 0}});
    // 12 header bytes + 6 for the entry + 5 = 23, while two entries would need 24.
    imp3.resize(23, 0);  // room for one entry and five bytes of the next
    put32(imp3, 4, 23);
    put32(imp3, 8, 2);
    oneImportTooMany.insert(oneImportTooMany.end(), imp3.begin(), imp3.end());
    oneImportTooMany.insert(oneImportTooMany.end(), names.begin(), names.end());
    const Case cases[] = {
        {"size one byte past the block", oneBytePast, "Invalid ZAV file - incorrect data"},
        {"second section one byte past the block", secondPastItsEnd, "Invalid ZAV file - incorrect data"},
        {"internal count one past the section", oneInternalTooMany, "Invalid ZAV file - incorrect data"},
        {"import count one past the section", oneImportTooMany, "Invalid ZAV file - incorrect data"},
        {"zero size", zeroSize, "Invalid ZAV file - incorrect data"},
        {"past the block", tooLong, "Invalid ZAV file - incorrect data"},
        {"count past the section", countTooBig, "Invalid ZAV file - incorrect data"},
        {"internal offset outside", internalSection({61}), "Invalid ZAV file - incorrect data"},
        {"name list past the section", badNames, "Symbol table error"},
        {"name index past the list", badIndex, "Invalid ZAV file - incorrect data"},
        {"import outside", outside, "Invalid ZAV file - incorrect data"},
        {"partial header at the end", trailing, "Invalid ZAV file - incorrect data"},
        {"unknown type", unknown, "Unknown section type 9"},
    };
    for (const Case& c : cases) {
        Harness h;
        Image im;
        im.code = Bytes(64, 0);
        // No memory beyond the code, so the offset checks have their limit right at 64.
        im.memSize = 64;
        im.relocations = c.relocations;
        Loaded l(h, build(im));
        EXPECT_EQ(l.zav, nullptr) << c.what;
        ASSERT_EQ(h.messages.size(), 1u) << c.what << messagesOf(h);
        EXPECT_EQ(h.messages[0], c.message) << c.what;
    }
}

TEST(ImageReader, WithoutBindNoSectionIsApplied) {
    Harness h;
    Image im;
    im.code = Bytes(16, 0);
    put32(im.code, 0, 0x10004);
    Bytes r = internalSection({0});
    put32(r, 0, 9);  // would be refused if it were applied
    im.relocations = r;
    Loaded l(h, build(im), 0);
    ASSERT_NE(l.zav, nullptr) << messagesOf(h);
    // The word keeps its link-time value, and type 9 goes unreported because the sections are not
    // applied.
    EXPECT_EQ(l.word(0), 0x10004u);
}

TEST(ImageReader, ProgressStaysAtOrBelow70AndEveryBlockYields) {
    Harness h;
    Image im;
    // 100000 bytes make three blocks of 32768 and one of 1696. The image sets no configuration,
    // relocations or extra bytes that would add to the count.
    im.code = someCode(100000);
    Loaded l(h, build(im));
    ASSERT_NE(l.zav, nullptr) << messagesOf(h);
    EXPECT_LE(h.maxPercent, 70);
    EXPECT_GE(h.maxPercent, 69);
    // header, extended header length and split offset, 4 blocks of code (32 KiB each at most), signature
    EXPECT_EQ(h.blocks, 1 + 2 + 4 + 1);
}

TEST(ImageReader, QuitDuringLoadStopsWithoutAMessage) {
    Harness h;
    // Header, extended header length and split offset take the first three blocks, so the stop
    // comes before the code is complete.
    h.quitAfterBlocks = 3;
    Image im;
    im.code = someCode(100000);
    Loaded l(h, build(im));
    EXPECT_EQ(l.zav, nullptr);
    EXPECT_TRUE(h.messages.empty()) << messagesOf(h);
}

TEST(ImageReader, EveryAllocationFailureIsSilentAndLeaksNothing) {
    Image im;
    im.code = someCode(64);
    im.split = 32;
    im.extra = Bytes(4, 1);
    Bytes r = namesSection({"zavFileOpen"});
    // Offset 36 lies past the split at 32, so the import belongs to the data block.
    Bytes d = importSection(YTZAV_SECTION_DATA, {{36, 0}});
    r.insert(r.end(), d.begin(), d.end());
    im.relocations = r;
    Bytes file = build(im);
    // Allocations made by one undisturbed load. The loop then fails each of them in turn, counting
    // from 1, and Loaded's destructor checks after every round that the earlier ones were freed.
    int total;
    {
        Harness h;
        Loaded l(h, file);
        ASSERT_NE(l.zav, nullptr) << messagesOf(h);
        total = h.allocations;
    }
    for (int n = 1; n <= total; n++) {
        Harness h;
        h.failAllocation = n;
        Loaded l(h, file);
        EXPECT_EQ(l.zav, nullptr) << "allocation " << n;
        EXPECT_TRUE(h.messages.empty()) << "allocation " << n << messagesOf(h);
    }
}

}  // namespace
