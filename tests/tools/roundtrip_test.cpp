// zavpack's output read back by zavinfo's reader, for every packing option.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zavImageInfo.h"
#include "zavPacker.h"

using namespace zavtool;

namespace {

Bytes Load(const std::string& path) {
  Bytes b;
  std::string err;
  EXPECT_TRUE(ReadFile(path, &b, &err)) << err;
  return b;
}

// Read once, on the first call, and shared by the tests, so a test that wants to alter the bytes
// must copy them first.
const Bytes& ArmElf() {
  static Bytes b = Load(ZAV_TEST_ARM_ELF);
  return b;
}
const Bytes& ThumbElf() {
  static Bytes b = Load(ZAV_TEST_THUMB_ELF);
  return b;
}

// Starting point for most tests: the default options plus the test key, to which a test adds just
// the settings it is about.
PackOptions Signed() {
  PackOptions o;
  o.privateKeyPath = ZAV_TEST_PRIVATE_KEY;
  return o;
}

// Uses EXPECT because ASSERT cannot return from a function with a result. After a failed pack the
// caller goes on with whatever is in r.
PackResult PackOk(const Bytes& elf, const PackOptions& o) {
  PackResult r;
  std::string err;
  EXPECT_TRUE(PackElf(elf, o, &r, &err)) << err;
  return r;
}

// Passes the public key, so a bad signature counts towards Refused(). Tests that want a refusal
// for another reason alone call InspectImage with an empty key path.
ImageInfo Inspect(const Bytes& image) { return InspectImage(image, ZAV_TEST_PUBLIC_KEY); }

std::string Errors(const ImageInfo& in) {
  std::string s;
  for (const auto& e : in.errors) s += e + "; ";
  return s;
}

}  // namespace

TEST(PackRoundTrip, EveryOptionCombinationReadsBackWithValidSignature) {
  const Bytes icf = {'[', 'A', ']', '\n', 'K', '=', '1', '\n'};
  // The zero byte inside would cut the section short if it were handled as a C string.
  const Bytes extra = {'e', 'x', 't', 'r', 'a', 0, 1, 2};
  // Runs 2 x 4 x 2 x 2 x 2 = 64 combinations. An ASSERT that fails in one of them ends the whole
  // test, not just that round.
  for (int thumb = 0; thumb < 2; ++thumb)
    for (Compression c : {Compression::None, Compression::Zlib, Compression::Gzip, Compression::Lzma})
      for (int split = 0; split < 2; ++split)
        for (int withIcf = 0; withIcf < 2; ++withIcf)
          for (int withExtra = 0; withExtra < 2; ++withExtra) {
            SCOPED_TRACE(testing::Message() << "thumb " << thumb << " " << CompressionName(c) << " split "
                                            << split << " icf " << withIcf << " extra " << withExtra);
            PackOptions o = Signed();
            o.compression = c;
            o.split = split;
            if (withIcf) o.icf = icf;
            if (withExtra) {
              o.extra = extra;
              o.extraFlag = true;
            }
            PackResult r = PackOk(thumb ? ThumbElf() : ArmElf(), o);
            ImageInfo in = Inspect(r.image);
            ASSERT_FALSE(in.Refused()) << Errors(in);
            EXPECT_EQ(in.compression, c);
            EXPECT_EQ(in.signature, SigCheck::Valid);
            EXPECT_EQ(in.size, r.uncompressed.size());
            // An uncompressed image must never be taken for compressed data.
            EXPECT_EQ(DetectCompression(r.uncompressed.data(), r.uncompressed.size()), Compression::None);
            // DetectCompression can take data for LZMA only when bytes 9 to 12 are all zero, so
            // nonzero values in 9 and 12 already rule that out.
            for (int b : {8, 9, 12, 13, 14, 15, 20, 21, 22, 23, 32, 33, 34, 35}) EXPECT_NE(in.header[b], 0) << b;
            // The default version: major 4, minor 0x22 = 34, revision 1.
            EXPECT_EQ(in.versionWord, 0x00042201u);
            EXPECT_TRUE(in.hasExtendedHeader);
            EXPECT_EQ(in.extendedLength, 8u);
            EXPECT_EQ(in.architecture, 12);
            EXPECT_EQ(in.fpu, 1);
            EXPECT_EQ(in.linkBase, r.linkBase);
            EXPECT_EQ(in.linkBase, 0x00100000u);
            EXPECT_EQ(in.fileImageSize, r.fileImageSize);
            EXPECT_EQ(in.memorySize, r.memorySize);
            EXPECT_GT(in.memorySize, in.fileImageSize);  // the zero-filled table
            EXPECT_EQ(in.entryOffset, r.entry);
            EXPECT_EQ(in.splitOffset, r.splitOffset);
            EXPECT_EQ(in.splitOffset != 0, bool(split));
            EXPECT_EQ(in.configSize, withIcf ? icf.size() : 0u);
            if (withIcf) {
              // 64 bytes of header plus the 8-byte extended header, with no gap between them and
              // the configuration.
              EXPECT_EQ(in.configOffset, 72u);
              EXPECT_EQ(0, memcmp(r.uncompressed.data() + in.configPos, icf.data(), icf.size()));
            }
            EXPECT_EQ(in.extraFlag, withExtra ? 1u : 0u);
            EXPECT_EQ(in.extraSize, withExtra ? extra.size() : 0u);
            // 8 bytes, a 128-byte signature and 4 more bytes.
            EXPECT_EQ(in.signatureSize, 140u);
            EXPECT_EQ(in.names, r.names);
            EXPECT_EQ(in.internalRelocs, r.internalRelocs);
            // Must stop here on a mismatch, because the loop indexes both lists with the same i.
            ASSERT_EQ(in.imports.size(), r.imports.size());
            bool sawThumbCall = false, sawArmCall = false, sawData = false;
            for (size_t i = 0; i < in.imports.size(); ++i) {
              EXPECT_EQ(in.imports[i].sectionType, r.imports[i].type);
              EXPECT_EQ(in.imports[i].offset, r.imports[i].offset);
              EXPECT_EQ(in.imports[i].nameIndex, r.imports[i].index);
              // The reader's index and attribute are compared with the export table, not with the
              // packer's result, so an error shared by packer and reader would still show.
              const ExportInfo* x = FindExport(in.imports[i].name);
              ASSERT_NE(x, nullptr) << in.imports[i].name;
              EXPECT_EQ(in.imports[i].exportIndex, x->index);
              EXPECT_EQ(in.imports[i].attribute, x->attribute);
              sawThumbCall |= in.imports[i].sectionType == kSecThumbCall;
              sawArmCall |= in.imports[i].sectionType == kSecArmCall;
              sawData |= in.imports[i].sectionType == kSecData;
            }
            // Thumb call sites must appear in the Thumb build and be absent from the ARM one.
            EXPECT_EQ(sawThumbCall, bool(thumb));
            EXPECT_TRUE(sawArmCall);  // the start-up code is ARM in both
            EXPECT_TRUE(sawData);
            uint8_t digest[20];
            // The digest is taken over the uncompressed image, so the same check holds for the
            // four compression forms.
            Sha1(r.uncompressed.data(), in.digestedBytes, digest);
            EXPECT_EQ(0, memcmp(digest, in.digest, 20));
          }
}

TEST(PackRoundTrip, ThumbCallSitesAreWrittenAsBl) {
  PackResult r = PackOk(ThumbElf(), Signed());
  ImageInfo in = Inspect(r.image);
  int n = 0;
  for (const auto& imp : in.imports) {
    if (imp.sectionType != kSecThumbCall) continue;
    const uint8_t* p = r.uncompressed.data() + in.imagePos + imp.offset;
    // The top five bits tell the halves of a Thumb call apart: 11110 opens it, then 11111 makes it
    // BL and 11101 makes it BLX. The interop test shows the loader turning these sites into BLX.
    EXPECT_EQ(Rd16(p) & 0xF800, 0xF000) << imp.name;
    EXPECT_EQ(Rd16(p + 2) & 0xF800, 0xF800) << imp.name << " still BLX";
    ++n;
  }
  // Without a Thumb call the loop would check nothing and still pass.
  EXPECT_GT(n, 0);
}

TEST(PackSignature, ChangesBeforeTheSignatureBlockAreDetectedOthersNot) {
  PackOptions o = Signed();
  o.icf = {'[', 'X', ']', '\n'};
  o.extra = {1, 2, 3, 4};
  o.extraFlag = true;
  PackResult r = PackOk(ArmElf(), o);
  // Reading the intact image first gives the positions for the table below and proves that a later
  // refusal comes from the changed byte.
  ImageInfo ref = Inspect(r.image);
  ASSERT_FALSE(ref.Refused()) << Errors(ref);
  struct Case {
    const char* what;
    size_t pos;
    bool detected;
  } cases[] = {
      {"uninterpreted header byte", 8, true},
      {"header byte 33", 33, true},
      {"extended header", 66, true},
      {"configuration", ref.configPos, true},
      {"relocation block", ref.relocPos + 5, true},
      {"file image", ref.imagePos + 17, true},
      {"last byte before the signature", ref.signaturePos - 1, true},
      {"signature bytes", ref.signaturePos + 8 + 20, true},
      {"first 8 bytes of the signature block", ref.signaturePos + 3, false},
      {"last 4 bytes of the signature block", ref.signaturePos + ref.signatureSize - 1, false},
      {"extra section", ref.extraPos + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = r.uncompressed;
    ASSERT_LT(c.pos, b.size());
    // Flipping one bit is enough, since it changes the SHA-1 of the covered bytes or the signature
    // itself. Each round starts from a fresh copy, so changes do not add up.
    b[c.pos] ^= 0x01;
    ImageInfo in = Inspect(b);
    EXPECT_EQ(in.signature, c.detected ? SigCheck::Invalid : SigCheck::Valid);
    // Also shows that a change outside the covered bytes causes no refusal of another kind.
    EXPECT_EQ(in.Refused(), c.detected);
  }
}

TEST(PackSignature, UnsignedImageIsRefused) {
  // Default options name no private key, so the image is packed without a signature block.
  PackResult r = PackOk(ArmElf(), PackOptions());
  ImageInfo in = Inspect(r.image);
  EXPECT_EQ(in.signatureSize, 0u);
  EXPECT_FALSE(in.hasSignature);
  ASSERT_TRUE(in.Refused());
  EXPECT_NE(Errors(in).find("Signature required on zav file"), std::string::npos);
}

TEST(PackVersion, VersionFormsAndTheirHeaders) {
  struct Case {
    bool early;
    int major, minor, earlyMinor;
    bool extended, refused;
    uint32_t effectiveBase;
  } cases[] = {
      {false, 4, 34, 0, true, false, 0x00100000},
      {false, 4, 10, 0, true, false, 0x00100000},
      {false, 4, 9, 0, false, false, 0x00100000},
      {true, 0, 0, 5, false, false, 0x00100000},
      {true, 0, 0, 6, false, true, 0x00100000},
  };
  // The rows sit on both sides of two limits. The extended header begins with 4.10, so 4.9 has
  // none, and 1.5 is the last early version accepted. Packing 1.6 still succeeds; it is the reader
  // that refuses it.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.early ? "early 1." : "") << c.earlyMinor << " " << c.major << "."
                                    << c.minor);
    PackOptions o = Signed();
    o.earlyVersion = c.early;
    o.major = c.major;
    o.minor = c.minor;
    o.earlyMinor = c.earlyMinor;
    ImageInfo in = Inspect(PackOk(ArmElf(), o).image);
    EXPECT_EQ(in.hasExtendedHeader, c.extended);
    EXPECT_EQ(in.Refused(), c.refused) << Errors(in);
    // For a refused version only the refusal matters, so its other fields are left unchecked.
    if (!c.refused) {
      EXPECT_EQ(in.effectiveLinkBase, c.effectiveBase);
      EXPECT_EQ(in.signature, SigCheck::Valid);
    }
  }
  // Early images below 1.5 are relocated as if linked at 0x8000: only an
  // executable linked there can be packed so.
  {
    PackOptions o = Signed();
    o.earlyVersion = true;
    o.earlyMinor = 3;
    PackResult r;
    std::string err;
    // This executable is linked at 0x00100000, so packing must fail and the message must name the
    // address it needs.
    EXPECT_FALSE(PackElf(ArmElf(), o, &r, &err));
    EXPECT_NE(err.find("0x8000"), std::string::npos) << err;
    ImageInfo in = Inspect(PackOk(Load(ZAV_TEST_BASE8000_ELF), o).image);
    EXPECT_FALSE(in.Refused()) << Errors(in);
    EXPECT_FALSE(in.hasExtendedHeader);
    EXPECT_EQ(in.linkBase, 0x8000u);
    EXPECT_EQ(in.effectiveLinkBase, 0x8000u);
  }
  // Architecture and FPU flag are written as given.
  {
    PackOptions o = Signed();
    o.architecture = 7;
    o.fpu = 0;
    ImageInfo in = Inspect(PackOk(ThumbElf(), o).image);
    EXPECT_EQ(in.architecture, 7);
    EXPECT_EQ(in.fpu, 0);
    EXPECT_FALSE(in.Refused()) << Errors(in);
  }
  // A split image needs the extended header.
  PackOptions o = Signed();
  // With the default major version this makes 4.9, one step below the first version with an
  // extended header, and the error must name 4.10.
  o.minor = 9;
  o.split = true;
  PackResult r;
  std::string err;
  EXPECT_FALSE(PackElf(ArmElf(), o, &r, &err));
  EXPECT_NE(err.find("4.10"), std::string::npos) << err;
}

TEST(PackLayout, GapAndLongExtendedHeaderAreSkippedUpToTheConfiguration) {
  struct Case {
    uint32_t extLength, gap;
    bool split, icf;
  } cases[] = {{8, 16, false, true}, {8, 16, false, false}, {12, 0, true, false}, {16, 4, true, true}, {4, 0, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "ext " << c.extLength << " gap " << c.gap);
    PackOptions o = Signed();
    o.extendedLength = c.extLength;
    o.gap = c.gap;
    o.split = c.split;
    if (c.icf) o.icf = {'[', 'G', ']', '\n'};
    PackResult r = PackOk(ArmElf(), o);
    ImageInfo in = Inspect(r.image);
    ASSERT_FALSE(in.Refused()) << Errors(in);
    EXPECT_EQ(in.extendedLength, c.extLength);
    EXPECT_EQ(in.splitOffset, r.splitOffset);
    // The reader interprets at most 8 bytes of the extended header and counts the rest as gap. A
    // length of 16 with a gap of 4 gives gapSize 4 + 8 = 12 and a configuration at 64 + 16 + 4 =
    // 84.
    uint32_t readByExt = c.extLength <= 8 ? c.extLength : 8;
    EXPECT_EQ(in.gapSize, c.gap + (c.extLength - readByExt));
    EXPECT_EQ(in.configPos, 64 + c.extLength + c.gap);
    EXPECT_EQ(in.names, r.names);
  }
}

TEST(PackRefusals, InputThatCannotBeExpressedIsRefusedByName) {
  const Bytes bad = Load(ZAV_TEST_BAD_IMPORT_ELF);
  PackResult r;
  std::string err;
  EXPECT_FALSE(PackElf(bad, Signed(), &r, &err));
  EXPECT_NE(err.find("zavNoSuchFunction"), std::string::npos) << err;
  EXPECT_NE(err.find("not exported"), std::string::npos) << err;
  // The message must also give the section and offset of the reference, so that the call can be
  // found in the executable.
  EXPECT_NE(err.find(".text+0x"), std::string::npos) << err;

  // Allowed for tests: the image is written and the reader refuses it, listing the name once.
  PackOptions o = Signed();
  o.allowUnknownImports = true;
  ASSERT_TRUE(PackElf(bad, o, &r, &err)) << err;
  ImageInfo in = Inspect(r.image);
  ASSERT_TRUE(in.Refused());
  EXPECT_NE(Errors(in).find("not defined in loader:\nzavNoSuchFunction\n"), std::string::npos) << Errors(in);

  // The truncated input keeps the 52-byte ELF header whole, so its refusal has to come from a
  // check on what follows the header.
  struct Case {
    const char* what;
    Bytes elf;
  } inputs[] = {
      {"empty", {}},
      {"not ELF", {'Z', 'V', 'Q', 'X', 0, 0, 0, 0}},
      {"truncated", Bytes(ArmElf().begin(), ArmElf().begin() + 60)},
  };
  for (const auto& c : inputs) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(PackElf(c.elf, Signed(), &r, &err));
    EXPECT_FALSE(err.empty());
  }
}

TEST(InspectMalformed, ImageTakenForLzmaDataIsRefusedButShown) {
  PackOptions o = Signed();
  // LooksLikeLzmaAlone needs small leading values and zeros in bytes 9 to 12. These zero options
  // and the bytes cleared below together bring the header within that pattern.
  o.revision = 0;
  o.architecture = 0;
  o.fpu = 0;
  Bytes f = PackOk(ArmElf(), o).uncompressed;
  // What a packer that leaves the uninterpreted header bytes zero would write.
  for (int b : {8, 9, 12, 13, 14, 15, 20, 21, 22, 23, 32, 33, 34, 35}) f[b] = 0;
  // Confirms the starting condition; without it the refusal below could have another cause.
  ASSERT_EQ(DetectCompression(f.data(), f.size()), Compression::Lzma);
  ImageInfo in = Inspect(f);
  EXPECT_TRUE(in.Refused());
  EXPECT_NE(Errors(in).find("LZMA"), std::string::npos) << Errors(in);
  // The header fields must still be read from the raw bytes, although the image is refused:
  // version 4.34, revision 0.
  EXPECT_EQ(in.versionWord, 0x00042200u);
  EXPECT_EQ(in.linkBase, 0x00100000u);
}

TEST(InspectMalformed, TruncatedAndDamagedImagesAreRefusedWithoutCrashing) {
  PackOptions o = Signed();
  o.icf = {'[', 'X', ']', '\n'};
  PackResult r = PackOk(ThumbElf(), o);
  const Bytes& f = r.uncompressed;
  // A step of 7 shares no factor with 4, so the cuts fall at every position within a word. The
  // complete file is not among the lengths tried.
  for (size_t n = 0; n < f.size(); n += 7) {
    ImageInfo in = Inspect(Bytes(f.begin(), f.begin() + n));
    EXPECT_TRUE(in.Refused()) << n;
  }
  // Sizes and counts pointing past their blocks.
  for (size_t off : {size_t(kOffRelocSize), size_t(kOffFileImageSize), size_t(kOffConfigSize),
                     size_t(kOffSignatureSize), size_t(kOffConfigOffset)}) {
    Bytes b = f;
    // So close to 2^32 that a 32-bit sum wraps: adding 0x40 gives 0x30, which would pass a bounds
    // check done in 32 bits.
    Wr32(&b[off], 0xFFFFFFF0u);
    EXPECT_TRUE(Inspect(b).Refused()) << off;
  }
  // Fields the runtime refuses although the file is complete.
  ImageInfo ref = Inspect(f);
  // The entry equal to memorySize lies just past the last valid offset, 0x40000004 is one word
  // over 1 GiB, and the last row makes the memory smaller than the file image it has to hold.
  struct Field {
    size_t offset;
    uint32_t value;
  } fields[] = {{kOffEntry, ref.memorySize}, {kOffMemorySize, 0x40000004u}, {kOffMemorySize, ref.fileImageSize - 4}};
  for (const auto& fld : fields) {
    Bytes b = f;
    Wr32(&b[fld.offset], fld.value);
    EXPECT_TRUE(InspectImage(b, "").Refused()) << fld.offset << " = " << fld.value;  // without the key: refused for the field alone
  }
  // Damages each relocation section in turn, using the positions read from the intact image.
  for (const auto& s : ref.sections) {
    Bytes b = f;
    Wr32(&b[ref.relocPos + s.fileOffset + 8], 0x7FFFFFFF);  // count
    EXPECT_TRUE(Inspect(b).Refused()) << s.type;
    b = f;
    // A reader that steps from section to section by this size would not move forward on zero.
    Wr32(&b[ref.relocPos + s.fileOffset + 4], 0);  // size
    EXPECT_TRUE(Inspect(b).Refused()) << s.type;
  }
}
