// Reading an application image the way the runtime's reader does, for
// inspection: every field, the sections, the imports and the signature.
#pragma once

#include "zavImageFormat.h"

namespace zavtool {

struct ImportRef {
  uint32_t sectionType;  // 2, 3 or 4
  uint32_t offset;       // image offset of the place
  uint16_t nameIndex;
  std::string name;      // empty when the index has no name
  int exportIndex;       // -1 when the runtime does not export the name
  uint8_t attribute;
};

struct RelocSection {
  uint32_t type;
  uint32_t size;
  uint32_t third;
  uint32_t fileOffset;  // within the relocation block
};

struct ImageInfo {
  // What the file was stored as.
  Compression compression = Compression::None;
  size_t storedSize = 0;
  size_t size = 0;  // after decompression

  uint8_t header[kHeaderSize] = {};
  uint32_t versionWord = 0;
  Version version;
  uint8_t architecture = 0, fpu = 0;
  uint32_t relocSize = 0, fileImageSize = 0, memorySize = 0, signatureSize = 0;
  uint32_t entryOffset = 0, configOffset = 0, configSize = 0, linkBase = 0;
  uint32_t effectiveLinkBase = 0;  // 0x8000 for early images below 1.5
  uint32_t extraFlag = 0, extraSize = 0;

  bool hasExtendedHeader = false;
  uint32_t extendedLength = 0, splitOffset = 0;
  uint32_t gapSize = 0;

  // Positions in the decompressed file.
  uint32_t configPos = 0, relocPos = 0, imagePos = 0, signaturePos = 0, extraPos = 0;
  uint32_t digestedBytes = 0;  // every byte before the signature block
  uint8_t digest[20] = {};

  std::vector<RelocSection> sections;
  std::vector<std::string> names;        // of the last symbol-name section
  std::vector<uint32_t> internalRelocs;  // image offsets
  std::vector<ImportRef> imports;

  bool hasSignature = false;
  SigCheck signature = SigCheck::NoKey;

  // Problems that make the runtime refuse the image (empty: it would load,
  // apart from run-time range checks), and notes that do not.
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  bool Refused() const { return !errors.empty(); }
};

// publicKeyPath may be empty: the signature is then not checked (NoKey) and
// that alone does not count as a refusal.
ImageInfo InspectImage(const Bytes& file, const std::string& publicKeyPath);
std::string FormatImageInfo(const ImageInfo& info, bool listRelocs);

}  // namespace zavtool
