// zavpack's images read by the runtime's own image reader (through the
// loader's reader harness, with the full export list): every form loads,
// internal words follow the blocks and every import goes to its veneer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "loader/YtZAV.h"
#include "zavImageInfo.h"
#include "zavPacker.h"
#include "zavTestImage.h"

namespace {

zavtool::Bytes Load(const std::string& path) {
  zavtool::Bytes b;
  std::string err;
  EXPECT_TRUE(zavtool::ReadFile(path, &b, &err)) << err;
  return b;
}

// Keeps the low 32 bits of a host pointer, the width of an image word. The address sums in this
// test are therefore modulo 2^32.
uint32_t Addr(const uint8_t* p) { return uint32_t(uintptr_t(p)); }

struct Case {
  const char* what;
  bool thumb, split;
  uint32_t extLength, gap;
  bool icf, extra;
};

const Case kCases[] = {
    {"ARM", false, false, 8, 0, false, false},
    {"Thumb", true, false, 8, 0, false, false},
    {"ARM split", false, true, 8, 0, false, false},
    {"Thumb split with configuration and extra section", true, true, 8, 0, true, true},
    {"long extended header and gap", false, true, 16, 12, true, false},
};

}  // namespace

TEST(ReaderInterop, PackedImagesLoadAndBindThroughVeneers) {
  const zavtool::Bytes arm = Load(ZAV_TEST_ARM_ELF), thumb = Load(ZAV_TEST_THUMB_ELF);
  std::vector<std::string> names;
  std::vector<uint32_t> functions;
  // Gives each export a distinct made-up address 16 bytes after the last, so number 3 gets 0x1030.
  for (int k = 0; k < zavtool::ExportCount(); ++k) {
    names.push_back(zavtool::ExportAt(k).name);
    functions.push_back(0x1000 + 16u * uint32_t(k));
  }
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    zavtool::PackOptions o;
    o.privateKeyPath = ZAV_TEST_PRIVATE_KEY;
    o.split = c.split;
    o.extendedLength = c.extLength;
    o.gap = c.gap;
    if (c.icf) o.icf = {'[', 'A', ']', '\n', 'K', '=', '1', '\n'};
    if (c.extra) {
      o.extra = {9, 8, 7};
      o.extraFlag = true;
    }
    zavtool::PackResult r;
    std::string err;
    ASSERT_TRUE(zavtool::PackElf(c.thumb ? thumb : arm, o, &r, &err)) << err;
    // Needed only for imagePos, the place of the file image within the packed bytes, so no key is
    // passed.
    const zavtool::ImageInfo info = zavtool::InspectImage(r.uncompressed, "");

    zavtest::Harness h;
    h.setExports(names, functions);
    YtZAV* zav = h.read(r.uncompressed);
    std::string messages;
    for (const auto& m : h.messages) messages += m + "\n";
    ASSERT_NE(zav, nullptr) << messages;
    EXPECT_TRUE(h.messages.empty()) << messages;
    EXPECT_EQ(zav->splitOffset, r.splitOffset);
    EXPECT_EQ(zav->consumed, r.uncompressed.size());
    EXPECT_EQ(c.split, zav->dataBlock != nullptr);

    const uint32_t S = r.splitOffset, base = r.linkBase;
    // Turns an image offset into its place in memory. Offsets from S on lie in the data block, and
    // S of 0 means there is only the code block. With S = 0x100, offset 0x104 is 4 bytes into the
    // data block.
    auto place = [&](uint32_t w) { return S && w >= S ? zav->dataBlock + (w - S) : zav->codeBlock + w; };
    // Does the same for a link-time address: with base 0x100000 and S = 0x100, 0x100104 must end
    // up as the data block's address plus 4.
    auto mapped = [&](uint32_t x) {
      return S && x - base >= S ? Addr(zav->dataBlock) + (x - base - S) : Addr(zav->codeBlock) + (x - base);
    };
    for (uint32_t w : r.internalRelocs) {
      // The packed bytes still hold the link-time address, while the loaded word must hold the
      // mapped one.
      uint32_t x = zavtool::Rd32(r.uncompressed.data() + info.imagePos + w);
      EXPECT_EQ(zavtool::Rd32(place(w)), mapped(x)) << "internal word at " << w;
    }
    ASSERT_FALSE(r.imports.empty());
    for (const auto& imp : r.imports) {
      // imp.index counts within the image's own name table, but veneers are laid out by export
      // index, so the name links the two.
      const int k = zavtool::FindExport(r.names[imp.index])->index;
      const uint32_t veneer = Addr(zav->veneerArea) + uint32_t(k) * zav->veneerSize;
      const uint8_t* at = place(imp.offset);
      const uint32_t p = Addr(at);
      SCOPED_TRACE(testing::Message() << r.names[imp.index] << " at " << imp.offset);
      if (imp.type == zavtool::kSecData) {
        EXPECT_EQ(zavtool::Rd32(at), veneer);
      } else if (imp.type == zavtool::kSecArmCall) {
        uint32_t word = zavtool::Rd32(at);
        // Sign-extends the 24-bit field and multiplies it by 4 in one step: a field of 0xFFFFFE
        // gives -8.
        int32_t imm = int32_t(word << 8) >> 6;
        // Condition and opcode (BL, BLNE, B) stay as packed.
        EXPECT_EQ(word >> 24, uint32_t(r.uncompressed[info.imagePos + imp.offset + 3]));
        // In ARM state the program counter reads 8 bytes past the instruction.
        EXPECT_EQ(p + 8 + uint32_t(imm), veneer);
      } else {
        uint16_t first = zavtool::Rd16(at), second = zavtool::Rd16(at + 2);
        uint32_t offset = (uint32_t(first & 0x7FF) << 12) | (uint32_t(second & 0x7FF) << 1);
        EXPECT_EQ(second & 0xF800, 0xE800) << "BLX to the ARM veneer";
        // In Thumb state the program counter reads 4 ahead, and BLX rounds it down to a word since
        // the target is ARM code: a call at 0x1002 counts from 0x1004.
        EXPECT_EQ(((p + 4) & ~3u) + offset, veneer);
      }
    }
    YtZAVDelete(zav);
    // Holds only after YtZAVDelete has run.
    EXPECT_EQ(h.live, 0);
  }
}

// The runtime decrypts a signature of any length up to the modulus size, so
// one whose first byte is 0 may be stored without it; a longer one is never
// valid. zavinfo must judge both as the runtime's reader does.
TEST(ReaderInterop, SignatureLengthsJudgedAlike) {
  zavtest::Image im;
  im.code = zavtest::Bytes(64, 0);
  // The block is 8 bytes, the signature and 4 more bytes; 127 is one short of the full 128.
  im.signatureSize = 8 + 127 + 4;
  zavtest::Bytes file;
  // Roughly one signature in 128 to 256 starts with a zero byte, so the gap bytes are varied,
  // which changes the digest, until one turns up. The counter stays below 65536, so no gap value
  // repeats.
  for (uint32_t i = 0; i < 20000 && file.empty(); ++i) {
    im.gap = {uint8_t(i), uint8_t(i >> 8)};
    zavtest::Bytes f = zavtest::build(im);
    const zavtest::Bytes digest = zavtest::digestOf(f, im);
    const zavtest::Bytes sig = zavtest::sign(digest);
    ASSERT_EQ(sig.size(), 128u);
    if (sig[0] != 0) continue;
    // Leaves out the leading zero and stores the other 127 bytes after the 8 bytes that open the
    // block.
    memcpy(f.data() + f.size() - im.signatureSize + 8, sig.data() + 1, 127);
    file = f;
  }
  ASSERT_FALSE(file.empty());
  {
    zavtest::Harness h;
    YtZAV* zav = h.read(file);
    EXPECT_NE(zav, nullptr);
    YtZAVDelete(zav);
    EXPECT_EQ(zavtool::InspectImage(file, ZAV_TEST_PUBLIC_KEY).signature, zavtool::SigCheck::Valid);
  }

  // A good signature with a zero byte put in front: 129 bytes.
  im.signatureSize = 8 + 129 + 4;
  zavtest::Bytes longer = zavtest::build(im);
  const zavtest::Bytes sig = zavtest::sign(zavtest::digestOf(longer, im));
  const size_t at = longer.size() - im.signatureSize + 8;
  // The number is the same as that of the 128-byte signature; only its length makes it
  // unacceptable.
  longer[at] = 0;
  memcpy(longer.data() + at + 1, sig.data(), sig.size());
  zavtest::Harness h;
  EXPECT_EQ(h.read(longer), nullptr);
  EXPECT_EQ(zavtool::InspectImage(longer, ZAV_TEST_PUBLIC_KEY).signature, zavtool::SigCheck::Invalid);
}
