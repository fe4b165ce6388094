// ARM ELF32 executable -> application image.
#pragma once

#include "zavImageFormat.h"

namespace zavtool {

struct PackOptions {
  std::string privateKeyPath;  // empty: no signature block (signature size 0)
  Bytes icf;                  // embedded configuration, may be empty
  Bytes extra;                // extra section
  bool extraFlag = false;
  bool split = false;         // separate code and data blocks
  Compression compression = Compression::None;
  bool earlyVersion = false;  // write the early version form
  int major = 4, minor = 34, revision = 1;
  int earlyMinor = 5;
  int architecture = 12;  // ARM7
  int fpu = 1;
  uint32_t extendedLength = 8;  // 4 .. : length word of the extended header
  uint32_t gap = 0;             // bytes between the headers and the configuration
  bool allowUnknownImports = false;
};

struct PackResult {
  Bytes image;               // the file as written (compressed when asked)
  Bytes uncompressed;        // the image before compression
  uint32_t linkBase = 0, fileImageSize = 0, memorySize = 0, splitOffset = 0, entry = 0;
  std::vector<std::string> names;
  std::vector<uint32_t> internalRelocs;
  struct Import {
    uint32_t type, offset;
    uint16_t index;
  };
  std::vector<Import> imports;  // in section order: ARM calls, Thumb calls, data
};

bool PackElf(const Bytes& elf, const PackOptions& opt, PackResult* out, std::string* err);

}  // namespace zavtool
