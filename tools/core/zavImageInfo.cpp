/*
 * Takes an application image apart the way the runtime's reader does and turns the findings into a
 * text report. InspectImage undoes the compression, reads the fixed header, then walks one running
 * position through the blocks that follow, and ends with the digest, the signature and the
 * relocation sections. ParseRelocs depends on that walk: it trusts the position and size of its
 * block and uses the memory size and split offset found earlier. Findings gather in one ImageInfo,
 * where an entry in its error list means refusal and a warning does not. FormatImageInfo only
 * reads that structure, so it can also print one that was left half filled by an early return.
 */
#include "zavImageInfo.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zavtool {

namespace {
constexpr size_t kMaxImage = 256u << 20;  // the largest image zavpack writes

// Declared apart from its definition because GCC rejects this attribute on a definition; it lets
// the compiler check arguments against the format.
std::string Fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 511 characters is cut off, so the list of missing functions, which can grow to any
// length, is appended outside this call.
std::string Fmt(const char* f, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, f);
  vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// Indexed by the header's architecture byte, 0 to 13. The bounds in InspectImage and
// FormatImageInfo repeat that 13 and must change together with this table.
const char* kArchNames[] = {"ARM4T", "ARM4", "ARM5T", "ARM5TE", "ARM5TEJ", "ARM6", "ARM6K",
                            "ARM6T2", "ARM6Z", "X86", "PPC", "AMD64", "ARM7", "MIPS"};

// Whether `length` bytes from image offset w lie inside one block of the
// image in memory: the runtime patches nothing that straddles the end of the
// code block of a split image.
bool PlaceInside(const ImageInfo& in, uint32_t w, uint32_t length) {
  // All tests subtract instead of adding w and length, since that sum could wrap for offsets near
  // 4 GiB. With mem 100, split 40 and length 4, w = 36 and w = 96 fit exactly, while w = 38 is
  // refused for crossing from the first block into the second.
  const uint32_t mem = in.memorySize, split = in.splitOffset;
  // A split of zero, or one beyond the memory size, leaves a single block.
  if (split == 0 || split > mem) return w <= mem && mem - w >= length;
  if (w < split) return split - w >= length;
  return w - split <= mem - split && mem - split - (w - split) >= length;
}

// The caller must already have checked that relocSize bytes from relocPos lie inside f. A damaged
// section or an unknown type ends the walk, while a bad place or an unresolved import is only
// recorded, so one pass reports as many of these as possible.
void ParseRelocs(const Bytes& f, ImageInfo& in) {
  const uint8_t* blk = f.data() + in.relocPos;
  const uint32_t size = in.relocSize;
  bool haveNames = false;
  std::vector<uint32_t> hashes;
  for (uint32_t pos = 0; pos < size;) {
    if (size - pos < kSectionHeaderSize) {
      in.errors.push_back(Fmt("relocation section at %u: header runs past the block", pos));
      return;
    }
    RelocSection s{Rd32(blk + pos), Rd32(blk + pos + 4), Rd32(blk + pos + 8), pos};
    // Stored before its size is checked, so the report also lists the section that stopped the
    // walk.
    in.sections.push_back(s);
    // The lower bound guarantees that the loop advances, as a size of 0 would repeat forever, and
    // keeps the later subtraction of the section header size from wrapping.
    if (s.size < kSectionHeaderSize || s.size > size - pos) {
      in.errors.push_back(Fmt("relocation section at %u: size %u is invalid", pos, s.size));
      return;
    }
    const uint8_t* sec = blk + pos;
    switch (s.type) {
      case kSecSymbolNames: {
        // Only the low half of the third word is the count; the upper half already holds the first
        // two name bytes. Bytes 02 00 66 65 at offset 8 mean two names, the first beginning with
        // "fe".
        uint32_t n = s.third & 0xFFFF;
        // A later name section replaces the earlier one, and imports after it index the new list.
        // Imports already recorded keep their own copy of the name.
        in.names.clear();
        hashes.clear();
        uint32_t p = kSymbolNamesStart;
        for (uint32_t i = 0; i < n; ++i) {
          std::string name;
          while (p < s.size && sec[p]) name += char(sec[p++]);
          ++p;  // the NUL
          // Catches a name without its NUL. In a section of 14 bytes, "abc" from 10 with its NUL
          // at 13 leaves p at 14, which passes; without the NUL the scan stops at 14 and the
          // increment gives 15.
          if (p > s.size) {
            in.errors.push_back("Symbol table error");
            return;
          }
          hashes.push_back(NameHash(name));
          in.names.push_back(name);
        }
        haveNames = true;
        break;
      }
      case kSecInternal: {
        // Multiplied in 64 bits because a count of 0x40000000 would wrap to 0 in 32 bits and pass.
        if (uint64_t(s.third) * 4 > s.size - kSectionHeaderSize) {
          in.errors.push_back(Fmt("internal relocations: count %u runs past the section", s.third));
          return;
        }
        for (uint32_t i = 0; i < s.third; ++i) {
          uint32_t w = Rd32(sec + kSectionHeaderSize + 4 * i);
          in.internalRelocs.push_back(w);
          if (!PlaceInside(in, w, 4))
            in.errors.push_back(Fmt("internal relocation at image offset 0x%X is outside the image", w));
        }
        break;
      }
      case kSecArmCall:
      case kSecThumbCall:
      case kSecData: {
        if (uint64_t(s.third) * kImportEntrySize > s.size - kSectionHeaderSize) {
          in.errors.push_back(Fmt("import section type %u: count %u runs past the section", s.type, s.third));
          return;
        }
        // Names the runtime lacks are collected over the whole section and reported as one error.
        std::string missing;
        int missingCount = 0;
        for (uint32_t i = 0; i < s.third; ++i) {
          const uint8_t* e = sec + kSectionHeaderSize + kImportEntrySize * i;
          ImportRef r;
          r.sectionType = s.type;
          // The offset is stored as two little-endian halves, high half first. Entry bytes 01 00
          // 34 12 05 00 give offset 0x11234 and name index 5.
          r.offset = uint32_t(Rd16(e)) << 16 | Rd16(e + 2);
          r.nameIndex = Rd16(e + 4);
          r.exportIndex = -1;
          r.attribute = 0;
          const uint32_t need = 4;  // a word or a BL pair
          if (!PlaceInside(in, r.offset, need))
            in.errors.push_back(Fmt("import at image offset 0x%X is outside the image", r.offset));
          // Imports can only refer to a name section that came before them in the block. An entry
          // without a name is still recorded, with export index -1, so it shows up in the listing.
          if (!haveNames || r.nameIndex >= hashes.size()) {
            in.errors.push_back(Fmt("import at image offset 0x%X has no name (index %u)", r.offset, r.nameIndex));
          } else {
            r.name = in.names[r.nameIndex];
            // Matching goes by hash alone, so a different name with the same hash counts as found
            // here, although FormatImageInfo, which looks up the text, may list it as not
            // exported.
            if (const ExportInfo* x = FindExportByHash(hashes[r.nameIndex])) {
              r.exportIndex = x->index;
              r.attribute = x->attribute;
            } else {
              ++missingCount;
              if (missing.find(r.name) == std::string::npos) missing += r.name + "\n";
            }
          }
          in.imports.push_back(r);
        }
        if (missingCount)
          in.errors.push_back("Functions required by game but not defined in loader:\n" + missing);
        break;
      }
      default:
        in.errors.push_back(Fmt("Unknown section type %u", s.type));
        return;
    }
    pos += s.size;
  }
}
}  // namespace

// Failures that make further reading pointless return at once, leaving the later fields at their
// defaults; the other checks add to the lists and carry on.
ImageInfo InspectImage(const Bytes& stored, const std::string& publicKeyPath) {
  ImageInfo in;
  in.storedSize = stored.size();
  in.compression = DetectCompression(stored.data(), stored.size());
  Bytes f;
  std::string err;
  // Tells a plain image that was mistaken for compressed data from a file that really is
  // compressed or broken.
  const bool rawMagic = stored.size() >= 4 && Rd32(stored.data()) == kMagic;
  if (!Decompress(in.compression, stored, kMaxImage, &f, &err) ||
      (in.compression != Compression::None && rawMagic && (f.size() < 4 || Rd32(f.data()) != kMagic))) {
    if (!rawMagic) {
      in.errors.push_back(err.empty() ? "decompressed data is not an image" : err);
      return in;
    }
    // An uncompressed image that the runtime's detection takes for LZMA data:
    // the runtime cannot load it. Show its fields all the same.
    in.errors.push_back("the runtime takes this uncompressed image for LZMA data (header bytes 9 to 12 are zero "
                        "and the revision is 0) and cannot load it");
    in.compression = Compression::None;
    f = stored;
  }
  in.size = f.size();
  if (f.size() < kHeaderSize) {
    in.errors.push_back("Invalid ZAV file - read failed");
    return in;
  }
  // FormatImageInfo tests the magic in this copy to decide whether there are fields to print.
  memcpy(in.header, f.data(), kHeaderSize);
  const uint8_t* h = in.header;
  if (Rd32(h) != kMagic) {
    in.errors.push_back("Invalid ZAV file - incorrect data");
    return in;
  }
  in.versionWord = Rd32(h + kOffVersion);
  in.version = DecodeVersion(in.versionWord);
  in.architecture = h[kOffArch];
  in.fpu = h[kOffFpu];
  in.relocSize = Rd32(h + kOffRelocSize);
  in.fileImageSize = Rd32(h + kOffFileImageSize);
  in.memorySize = Rd32(h + kOffMemorySize);
  in.signatureSize = Rd32(h + kOffSignatureSize);
  in.entryOffset = Rd32(h + kOffEntry);
  in.configOffset = Rd32(h + kOffConfigOffset);
  in.configSize = Rd32(h + kOffConfigSize);
  in.linkBase = in.effectiveLinkBase = Rd32(h + kOffLinkBase);
  in.extraFlag = Rd32(h + kOffExtraFlag);
  in.extraSize = Rd32(h + kOffExtraSize);
  if (in.version.early) {
    if (!in.version.accepted) {
      in.errors.push_back(Fmt("Application built for ZAV version %d.%d, which is not compatible with current version %d.%d",
                              in.version.major, in.version.minor, 1, 5));
      return in;
    }
    // Early images 1.0 to 1.4 use this fixed base whatever the header says; 1.5 uses the stored
    // one. linkBase keeps the stored value so the report can show both.
    if (in.version.minor < 5) in.effectiveLinkBase = 0x8000;
  } else if (in.version.major != 1 && (in.version.major != 4 || in.version.minor > 34)) {
    in.warnings.push_back(Fmt("built for runtime %d.%d.%d, newer than or different from 4.34.0",
                              in.version.major, in.version.minor, in.version.revision));
  }
  if (in.architecture > 13)
    in.warnings.push_back(Fmt("Unknown processor architecture %d", in.architecture));

  // Kept in 64 bits, and moved only after need has accepted the step, so pos stays within the file
  // and the subtraction in need cannot wrap.
  uint64_t pos = kHeaderSize;
  auto need = [&](uint64_t n, const char* what) {
    if (n > f.size() - pos) {
      in.errors.push_back(std::string("Invalid ZAV file - read failed (") + what + ")");
      return false;
    }
    return true;
  };
  if (HasExtendedHeader(in.version)) {
    in.hasExtendedHeader = true;
    if (!need(4, "extended header")) return in;
    in.extendedLength = Rd32(f.data() + pos);
    pos += 4;
    if (in.extendedLength > 4) {
      // The length counts its own 4-byte word. Length 8 gives a full split offset, length 6 only
      // its low two bytes with the rest zero, and 4 or less none. Bytes past the eighth are not
      // consumed here.
      uint32_t n = in.extendedLength <= 8 ? in.extendedLength - 4 : 4;
      if (!need(n, "extended header")) return in;
      uint8_t w[4] = {};
      memcpy(w, f.data() + pos, n);
      in.splitOffset = Rd32(w);
      pos += n;
    }
  }
  // The configuration offset can only move the position forward. After an 8-byte extended header
  // pos is 72, so an offset of 80 makes a gap of 8, while an offset of 0 puts the configuration
  // directly at 72.
  if (pos < in.configOffset) {
    in.gapSize = uint32_t(in.configOffset - pos);
    if (!need(in.gapSize, "gap")) return in;
    pos += in.gapSize;
  }
  in.configPos = uint32_t(pos);
  if (!need(in.configSize, "configuration")) return in;
  pos += in.configSize;
  in.relocPos = uint32_t(pos);
  if (!need(in.relocSize, "relocations")) return in;
  pos += in.relocSize;
  in.imagePos = uint32_t(pos);
  if (!need(in.fileImageSize, "file image")) return in;
  pos += in.fileImageSize;
  in.signaturePos = uint32_t(pos);
  // Taken before the signature is stepped over, so the digest covers the header through the file
  // image and leaves out both the signature and the extra section.
  in.digestedBytes = uint32_t(pos);
  // There are two markers for no signature, 0 and kNoSignature; treating the second as a size
  // would fail the read.
  in.hasSignature = in.signatureSize != 0 && in.signatureSize != kNoSignature;
  if (in.hasSignature) {
    if (!need(in.signatureSize, "signature")) return in;
    pos += in.signatureSize;
  }
  in.extraPos = uint32_t(pos);
  if (in.extraFlag && in.extraSize) {
    if (!need(in.extraSize, "extra section")) return in;
    pos += in.extraSize;
  }
  if (pos < f.size()) in.warnings.push_back(Fmt("%zu bytes after the last section", size_t(f.size() - pos)));

  // Sizes the reader relies on.
  if (in.fileImageSize > in.memorySize)
    in.errors.push_back("file image size exceeds the memory size");
  if (in.splitOffset && (in.splitOffset > in.fileImageSize || in.splitOffset > in.memorySize))
    in.errors.push_back("split offset lies beyond the file image");
  // The runtime's own limits: the entry point must lie in the code, and no
  // block may exceed 1 GiB.
  if (in.entryOffset >= (in.splitOffset ? in.splitOffset : in.memorySize))
    in.errors.push_back("entry offset lies outside the code");
  if (in.memorySize > 0x40000000u) in.errors.push_back("memory size larger than 1 GiB");

  Sha1(f.data(), in.digestedBytes, in.digest);
  if (!in.hasSignature) {
    in.errors.push_back("Signature required on zav file");
  } else if (in.signatureSize < 12) {
    in.signature = SigCheck::Invalid;
    in.errors.push_back("Incorrect signature in zav file");
  } else if (!publicKeyPath.empty()) {
    // The block has 8 bytes before the signature proper and 4 after it, so a block of 268 bytes
    // leaves 256 to verify. The check for less than 12 above keeps this subtraction from wrapping.
    in.signature = VerifyDigest(publicKeyPath, f.data() + in.signaturePos + 8, in.signatureSize - 12,
                                in.digest, &err);
    // A key that could not be used says nothing about the image, so it gives a warning and does
    // not cause refusal.
    if (in.signature == SigCheck::NoKey) in.warnings.push_back(err);
    if (in.signature == SigCheck::Invalid) in.errors.push_back("Incorrect signature in zav file");
  }
  // Runs even after signature errors, so the report still shows sections and imports.
  ParseRelocs(f, in);
  return in;
}

std::string FormatImageInfo(const ImageInfo& in, bool listRelocs) {
  std::string o;
  o += Fmt("stored as:           %s, %zu bytes (%zu bytes uncompressed)\n", CompressionName(in.compression),
           in.storedSize, in.size);
  // Without a valid header only the storage line, messages and status are printed. C++ forbids
  // this jump from entering the scope of an initialised variable, so any new one before the label
  // needs its own block.
  if (in.size < kHeaderSize || Rd32(in.header) != kMagic) goto status;
  o += Fmt("version:             0x%08X (%s form) %d.%d.%d\n", in.versionWord, in.version.early ? "early" : "current",
           in.version.major, in.version.minor, in.version.revision);
  o += Fmt("architecture:        %u (%s)\n", in.architecture, in.architecture <= 13 ? kArchNames[in.architecture] : "unknown");
  o += Fmt("fpu required:        %u\n", in.fpu);
  o += Fmt("relocation size:     %u\n", in.relocSize);
  o += Fmt("file image size:     %u\n", in.fileImageSize);
  o += Fmt("memory size:         %u\n", in.memorySize);
  o += Fmt("signature size:      %u\n", in.signatureSize);
  o += Fmt("entry offset:        0x%X\n", in.entryOffset);
  o += Fmt("configuration:       offset %u, size %u\n", in.configOffset, in.configSize);
  o += Fmt("link base:           0x%08X", in.linkBase);
  o += in.effectiveLinkBase != in.linkBase ? Fmt(" (taken as 0x%08X)\n", in.effectiveLinkBase) : "\n";
  o += Fmt("extra section:       flag %u, size %u\n", in.extraFlag, in.extraSize);
  // These are the header bytes that InspectImage does not decode into fields.
  o += Fmt("unused header bytes: %02X %02X | %02X %02X %02X %02X | %02X %02X %02X %02X | %02X %02X %02X %02X\n",
           in.header[8], in.header[9], in.header[12], in.header[13], in.header[14], in.header[15], in.header[20],
           in.header[21], in.header[22], in.header[23], in.header[32], in.header[33], in.header[34], in.header[35]);
  if (in.hasExtendedHeader)
    o += Fmt("extended header:     length %u, split offset %u\n", in.extendedLength, in.splitOffset);
  else
    o += "extended header:     none\n";
  o += Fmt("layout:              gap %u, configuration @%u, relocations @%u, image @%u, signature @%u, extra @%u\n",
           in.gapSize, in.configPos, in.relocPos, in.imagePos, in.signaturePos, in.extraPos);
  for (const auto& s : in.sections)
    o += Fmt("section:             type %u, size %u, word %u\n", s.type, s.size, s.third);
  o += Fmt("imports:             %zu names, %zu internal relocations, %zu import places\n", in.names.size(),
           in.internalRelocs.size(), in.imports.size());
  for (size_t i = 0; i < in.names.size(); ++i) {
    const ExportInfo* x = FindExport(in.names[i]);
    if (x)
      o += Fmt("  import %-4zu %-40s export %3d attribute 0x%02X\n", i, in.names[i].c_str(), x->index, x->attribute);
    else
      o += Fmt("  import %-4zu %-40s NOT EXPORTED\n", i, in.names[i].c_str());
  }
  if (listRelocs) {
    for (uint32_t w : in.internalRelocs) o += Fmt("  internal   0x%08X\n", w);
    for (const auto& r : in.imports)
      o += Fmt("  %-10s 0x%08X %s\n", r.sectionType == kSecArmCall ? "arm-call" : r.sectionType == kSecThumbCall ? "thumb-call" : "data",
               r.offset, r.name.c_str());
  }
  {
    // Holds 40 digits and a NUL. Each step writes two digits and a NUL that the next step
    // overwrites.
    char hex[41];
    for (int i = 0; i < 20; ++i) snprintf(hex + 2 * i, 3, "%02x", in.digest[i]);
    o += Fmt("digest:              sha1 %s over %u bytes\n", hex, in.digestedBytes);
  }
  o += Fmt("signature:           %s\n", !in.hasSignature ? "none"
                                        : in.signature == SigCheck::Valid ? "valid"
                                        : in.signature == SigCheck::Invalid ? "INVALID" : "not checked (no key)");
status:
  for (const auto& w : in.warnings) o += "warning: " + w + "\n";
  for (const auto& e : in.errors) o += "error: " + e + "\n";
  // Loadable means only that no error was recorded; an image whose signature was not checked for
  // want of a key can still get this status.
  o += in.Refused() ? "status:              refused\n" : "status:              loadable\n";
  return o;
}

}  // namespace zavtool
