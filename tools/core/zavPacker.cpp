/*
 * Turns a linked ARM ELF executable into an application image held in memory. Elf::Parse copies
 * segments, sections and symbols out of the raw bytes, and PackElf lays the segments into one flat
 * image whose offsets count from the lowest segment address. It then walks the relocations the
 * linker left in the file and sorts them into internal address words, imported calls and imported
 * data words. These become the relocation block, which goes between the headers with the
 * configuration and the image itself. Signing comes after that layout is complete, and compression
 * last, because each works on the finished bytes before it.
 */
#include "zavPacker.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace zavtool {

namespace {

// ELF32 constants (ARM, little-endian only).
constexpr uint16_t kEtExec = 2, kEmArm = 40;
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kShtSymtab = 2, kShtRela = 4, kShtRel = 9;
constexpr uint32_t kShfAlloc = 2;
constexpr uint16_t kShnUndef = 0, kShnAbs = 0xFFF1;
constexpr uint32_t kPfW = 2;

enum ArmReloc : uint32_t {
  R_ARM_NONE = 0, R_ARM_PC24 = 1, R_ARM_ABS32 = 2, R_ARM_REL32 = 3, R_ARM_THM_CALL = 10,
  R_ARM_THM_PC8 = 11, R_ARM_PLT32 = 27, R_ARM_CALL = 28, R_ARM_JUMP24 = 29,
  R_ARM_THM_JUMP24 = 30, R_ARM_TARGET1 = 38, R_ARM_V4BX = 40, R_ARM_PREL31 = 42,
  R_ARM_THM_JUMP19 = 51, R_ARM_THM_JUMP6 = 52, R_ARM_THM_PC12 = 54, R_ARM_THM_JUMP11 = 102,
  R_ARM_THM_JUMP8 = 103,
};

struct Section {
  std::string name;
  uint32_t type, flags, addr, offset, size, link, info, entsize;
};
struct Symbol {
  std::string name;
  uint32_t value;
  uint8_t info;
  uint16_t shndx;
};

// Keeps a reference to the caller's bytes, so the buffer has to outlive the object. Parse appends
// to the vectors without clearing them and is meant to run once per object.
class Elf {
 public:
  explicit Elf(const Bytes& b) : b_(b) {}
  bool Parse(std::string* err);
  const Bytes& b_;
  uint32_t entry = 0;
  struct Segment {
    uint32_t offset, vaddr, filesz, memsz, flags;
  };
  std::vector<Segment> loads;
  std::vector<Section> sections;
  std::vector<Symbol> symbols;

 private:
  // Tests the offset first, so the subtraction cannot wrap; the 64-bit parameters let a caller
  // pass count times entry size without overflow.
  bool Range(uint64_t off, uint64_t size) const { return off <= b_.size() && size <= b_.size() - off; }
  std::string Str(uint32_t strtab, uint32_t off) const;
};

// Reads a NUL-terminated name and also stops at the end of the string section, so a missing
// terminator cannot run on into other data. A bad section index or offset gives an empty name
// rather than an error, and the caller decides whether a nameless symbol matters.
std::string Elf::Str(uint32_t strtabIndex, uint32_t off) const {
  if (strtabIndex >= sections.size()) return "";
  const Section& s = sections[strtabIndex];
  if (off >= s.size || !Range(s.offset, s.size)) return "";
  std::string r;
  for (uint32_t i = s.offset + off; i < s.offset + s.size && b_[i]; ++i) r += char(b_[i]);
  return r;
}

bool Elf::Parse(std::string* err) {
  const uint8_t* p = b_.data();
  // The size test has to come first: 52 bytes is the ELF32 header, and the fixed offsets read
  // below all lie within it.
  if (b_.size() < 52 || p[0] != 0x7F || p[1] != 'E' || p[2] != 'L' || p[3] != 'F') {
    *err = "not an ELF file";
    return false;
  }
  if (p[4] != 1 || p[5] != 1) {
    *err = "not a 32-bit little-endian ELF file";
    return false;
  }
  if (Rd16(p + 16) != kEtExec || Rd16(p + 18) != kEmArm) {
    *err = "not an ARM executable (link the application first)";
    return false;
  }
  entry = Rd32(p + 24);
  uint32_t phoff = Rd32(p + 28), shoff = Rd32(p + 32);
  uint16_t phentsize = Rd16(p + 42), phnum = Rd16(p + 44);
  uint16_t shentsize = Rd16(p + 46), shnum = Rd16(p + 48), shstrndx = Rd16(p + 50);
  // A count of zero skips the check, since the table offset is then unused. Entries may be larger
  // than the 32 bytes read here, because the loop steps by the file's own entry size.
  if (phnum && (phentsize < 32 || !Range(phoff, uint64_t(phentsize) * phnum))) {
    *err = "program headers out of the file";
    return false;
  }
  if (shnum && (shentsize < 40 || !Range(shoff, uint64_t(shentsize) * shnum))) {
    *err = "section headers out of the file";
    return false;
  }
  for (uint16_t i = 0; i < phnum; ++i) {
    const uint8_t* h = p + phoff + size_t(i) * phentsize;
    // A segment that takes up no memory is dropped here, so it can neither set the base address
    // nor count as an overlap.
    if (Rd32(h) != kPtLoad || Rd32(h + 20) == 0) continue;
    Segment s{Rd32(h + 4), Rd32(h + 8), Rd32(h + 16), Rd32(h + 20), Rd32(h + 24)};
    // A segment with no file bytes (zero-filled data) stores nothing: its
    // file offset is never used, wherever it points.
    if (s.filesz > s.memsz || (s.filesz && !Range(s.offset, s.filesz)) ||
        uint64_t(s.vaddr) + s.memsz > 0xFFFFFFFFull) {
      *err = "malformed loadable segment";
      return false;
    }
    // From here on vaddr + memsz is known to fit in 32 bits and filesz not to exceed memsz.
    // PackElf adds these fields without checking again.
    loads.push_back(s);
  }
  std::vector<uint32_t> nameOffsets;
  for (uint16_t i = 0; i < shnum; ++i) {
    const uint8_t* h = p + shoff + size_t(i) * shentsize;
    sections.push_back({"", Rd32(h + 4), Rd32(h + 8), Rd32(h + 12), Rd32(h + 16), Rd32(h + 20),
                        Rd32(h + 24), Rd32(h + 28), Rd32(h + 36)});
    nameOffsets.push_back(Rd32(h));
  }
  // Names need the string table's section, so they come once all are read.
  for (size_t i = 0; i < sections.size(); ++i) sections[i].name = Str(shstrndx, nameOffsets[i]);
  // The first symbol table is the one used, and its entries stay in file order with none left out,
  // because relocations refer to symbols by position.
  for (auto& s : sections) {
    if (s.type != kShtSymtab) continue;
    if (!Range(s.offset, s.size) || s.entsize < 16) {
      *err = "malformed symbol table";
      return false;
    }
    // The 64-bit counter cannot wrap however large entsize is, and the o + 16 test leaves out a
    // partial entry at the end.
    for (uint64_t o = 0; o + 16 <= s.size; o += s.entsize) {
      const uint8_t* e = p + s.offset + o;
      symbols.push_back({Str(s.link, Rd32(e)), Rd32(e + 4), e[12], Rd16(e + 14)});
    }
    break;
  }
  return true;
}

std::string Hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "0x%08X", v);
  return b;
}

}  // namespace

// Returns false with a message in *err at the first problem. Most fields of *out are filled in at
// the very end, but uncompressed is set before compression, so a caller should not read *out after
// a failure.
bool PackElf(const Bytes& elfBytes, const PackOptions& opt, PackResult* out, std::string* err) {
  Elf elf(elfBytes);
  if (!elf.Parse(err)) return false;
  if (elf.loads.empty()) {
    *err = "no loadable segment";
    return false;
  }
  auto loads = elf.loads;
  // Address order is relied on three times: the first segment gives the base, the overlap test
  // compares neighbours, and the split takes the lowest writable segment.
  std::sort(loads.begin(), loads.end(), [](auto& a, auto& b) { return a.vaddr < b.vaddr; });
  const uint32_t base = loads.front().vaddr;
  uint32_t memEnd = 0, fileEnd = 0;
  for (size_t i = 0; i < loads.size(); ++i) {
    const auto& s = loads[i];
    // Segments may touch: one ending at 0x9000 and the next starting there pass.
    if (i && s.vaddr < loads[i - 1].vaddr + loads[i - 1].memsz) {
      *err = "loadable segments overlap";
      return false;
    }
    // Memory and file ends differ by the zero-filled tail. With base 0x8000, a full segment of
    // 0x1000 bytes and one at 0x9000 with filesz 0x200 and memsz 0x800, memEnd is 0x1800 and
    // fileEnd is 0x1200.
    memEnd = std::max(memEnd, s.vaddr + s.memsz - base);
    if (s.filesz) fileEnd = std::max(fileEnd, s.vaddr + s.filesz - base);
  }
  // Checked before the image buffer is allocated. Since fileEnd cannot exceed memEnd, this bounds
  // the allocation too.
  if (memEnd > 256u << 20) {
    *err = "image larger than 256 MiB";
    return false;
  }
  // The file image: every segment's stored bytes at its place, zeros between.
  // Segments with no file bytes only add memory: they may lie beyond the file
  // image (or there may be no file image at all), so nothing is copied for
  // them and no place in the image is computed.
  Bytes img(fileEnd, 0);
  for (const auto& s : loads) {
    if (s.filesz == 0) continue;
    std::copy_n(elfBytes.begin() + s.offset, s.filesz, img.begin() + (s.vaddr - base));
  }

  // Zero stands for "no split" throughout the function, which is why a writable segment at the
  // very base cannot serve as the data block.
  uint32_t split = 0;
  if (opt.split) {
    for (const auto& s : loads)
      if (s.flags & kPfW) {
        split = s.vaddr - base;
        break;
      }
    if (split == 0 || split % 8 || split > fileEnd) {
      *err = "cannot split: the executable needs a writable data segment after its code, "
             "8-byte aligned (link with the SDK's linker script)";
      return false;
    }
  }
  // The entry < base test comes first so that the subtraction cannot wrap. In a split image the
  // entry has to lie in the code block, otherwise anywhere in the memory image.
  if (elf.entry < base || elf.entry - base >= (split ? split : memEnd)) {
    *err = "entry point " + Hex(elf.entry) + " lies outside the image's code";
    return false;
  }

  // Places of sections, for messages.
  auto where = [&](uint32_t addr) {
    // Gives the first allocated section holding the address plus the distance into it: 0x8010 in a
    // .text that starts at 0x8000 reads ".text+0x10". An address in no section is shown as plain
    // hex.
    for (const auto& s : elf.sections)
      if ((s.flags & kShfAlloc) && addr >= s.addr && addr - s.addr < s.size) {
        char b[64];
        snprintf(b, sizeof b, "+0x%X", addr - s.addr);
        return s.name + b;
      }
    return Hex(addr);
  };
  // Block 0 is code and block 1 is data, with the split offset itself counted as data. Without a
  // split everything is block 0.
  auto blockOf = [&](uint32_t imageOffset) { return split && imageOffset >= split ? 1 : 0; };

  std::vector<std::string> names;
  std::map<std::string, uint16_t> nameIndex;
  std::vector<uint32_t> internal;
  std::vector<PackResult::Import> arm, thumb, data;
  // Gives each distinct name one index, in order of first use, so many calls to one function share
  // an entry. The index is cut to 16 bits here; the count check after the loop rejects a list long
  // enough for that to matter.
  auto importIndex = [&](const std::string& n) {
    auto it = nameIndex.find(n);
    if (it != nameIndex.end()) return it->second;
    uint16_t i = uint16_t(names.size());
    names.push_back(n);
    nameIndex[n] = i;
    return i;
  };

  // The linker has already applied these relocations, so no addresses are computed here. The loop
  // decides which places the runtime must adjust and refuses what the image format cannot express.
  // Executables carry such sections when linked with relocations kept, as with ld's --emit-relocs.
  for (const auto& rs : elf.sections) {
    if (rs.type != kShtRel && rs.type != kShtRela) continue;
    // The info field is the index of the section being patched. Relocations for sections that are
    // not loaded, such as debug data, are passed over, even in RELA form.
    if (rs.info >= elf.sections.size() || !(elf.sections[rs.info].flags & kShfAlloc)) continue;
    if (rs.type == kShtRela) {
      *err = "section " + rs.name + ": RELA relocations are not supported";
      return false;
    }
    if (rs.entsize < 8 || rs.offset > elfBytes.size() || rs.size > elfBytes.size() - rs.offset) {
      *err = "malformed relocation section " + rs.name;
      return false;
    }
    for (uint64_t o = 0; o + 8 <= rs.size; o += rs.entsize) {
      const uint8_t* e = elfBytes.data() + rs.offset + o;
      // In a linked file the place is an address, not a section offset. The info word packs the
      // symbol index above an 8-bit type: 0x00000502 is type 2 (ABS32) against symbol 5.
      uint32_t place = Rd32(e), rinfo = Rd32(e + 4);
      uint32_t type = rinfo & 0xFF, symi = rinfo >> 8;
      // These two carry no address to adjust, so they are dropped before their symbol index is
      // looked at.
      if (type == R_ARM_NONE || type == R_ARM_V4BX) continue;
      if (symi >= elf.symbols.size()) {
        *err = "relocation at " + where(place) + " names a missing symbol";
        return false;
      }
      const Symbol& sym = elf.symbols[symi];
      const std::string symName = sym.name.empty() ? "(section)" : sym.name;
      // Four whole bytes must be stored at the place, because the cases below read and write that
      // much. With fileEnd 0x100, offset 0xFC passes and 0xFD fails; a place in zero-filled memory
      // fails as well.
      if (place < base || place - base > fileEnd || fileEnd - (place - base) < 4) {
        *err = "relocation against " + symName + " at " + where(place) +
               " lies outside the stored image";
        return false;
      }
      const uint32_t W = place - base;
      const bool undef = sym.shndx == kShnUndef;
      auto unsupported = [&]() {
        *err = "unsupported relocation type " + std::to_string(type) + " against " + symName +
               " at " + where(place);
        return false;
      };
      // An undefined symbol becomes an import: it is recorded by name index and place, for the
      // runtime to bind.
      if (undef) {
        if (sym.name.empty()) return unsupported();
        if (!FindExport(sym.name) && !opt.allowUnknownImports) {
          *err = "undefined symbol " + sym.name + " at " + where(place) +
                 " is not exported by the runtime";
          return false;
        }
        // Reached with an unknown name just when allowUnknownImports let it past the test above,
        // so that option does not extend to weak symbols.
        if ((sym.info >> 4) == 2 /* STB_WEAK */ && !FindExport(sym.name) ) {
          *err = "undefined weak symbol " + sym.name + " at " + where(place);
          return false;
        }
        switch (type) {
          case R_ARM_ABS32:
          case R_ARM_TARGET1:
            // REL relocations keep their addend in the word itself, and an import record has room
            // for a place and an index but no addend.
            if (Rd32(&img[W]) != 0) {
              *err = "data reference to " + sym.name + " at " + where(place) +
                     " has an offset; only the import's own address can be stored";
              return false;
            }
            data.push_back({kSecData, W, importIndex(sym.name)});
            break;
          case R_ARM_CALL:
          case R_ARM_JUMP24:
          case R_ARM_PC24:
          case R_ARM_PLT32: {
            uint32_t insn = Rd32(&img[W]);
            if ((insn >> 28) == 0xF) {
              // BLX immediate: the runtime keeps the top byte, so make it a BL.
              if ((insn & 0x0E000000) != 0x0A000000) return unsupported();
              // For example, 0xFA000010 becomes 0xEB000010: the condition turns into "always" and
              // the 24-bit offset field is kept.
              insn = 0xEB000000 | (insn & 0x00FFFFFF);
              Wr32(&img[W], insn);
            } else if ((insn & 0x0E000000) != 0x0A000000) {
              *err = "relocation against " + sym.name + " at " + where(place) +
                     " is not a branch instruction";
              return false;
            }
            arm.push_back({kSecArmCall, W, importIndex(sym.name)});
            break;
          }
          case R_ARM_THM_CALL: {
            if (W % 2) return unsupported();
            uint16_t h1 = Rd16(&img[W]), h2 = Rd16(&img[W + 2]);
            // The mask leaves out bit 12, the bit that tells BL from BLX, so second halves 0xF800
            // and 0xE800 both pass. Setting that bit below turns 0xE800 into 0xF800.
            if ((h1 & 0xF800) != 0xF000 || (h2 & 0xE800) != 0xE800) {
              *err = "relocation against " + sym.name + " at " + where(place) +
                     " is not a Thumb BL or BLX";
              return false;
            }
            // ld may have written BLX; the runtime keeps these bits, so write BL.
            Wr16(&img[W + 2], uint16_t(h2 | 0x1000));
            thumb.push_back({kSecThumbCall, W, importIndex(sym.name)});
            break;
          }
          case R_ARM_THM_JUMP24:
          case R_ARM_THM_JUMP19:
            *err = "Thumb branch (tail call) to " + sym.name + " at " + where(place) +
                   " cannot be bound; build with -fno-optimize-sibling-calls";
            return false;
          default: return unsupported();
        }
        continue;
      }
      // A defined symbol.
      if (sym.shndx == kShnAbs) {
        if (type == R_ARM_ABS32 || type == R_ARM_TARGET1) continue;  // absolute value, not moved
        // A relative reference to a fixed address would go wrong as soon as the image moved.
        return unsupported();
      }
      // Which block the symbol lives in.
      uint32_t symAddr = sym.value & ~1u;
      if (sym.shndx < elf.sections.size() && (sym.info & 0xF) == 3 /* STT_SECTION */)
        symAddr = elf.sections[sym.shndx].addr;
      // An address equal to the end is accepted, so symbols that mark the end of memory still
      // count as inside.
      const bool symInImage = symAddr >= base && symAddr - base <= memEnd;
      switch (type) {
        case R_ARM_ABS32:
        case R_ARM_TARGET1: {
          uint32_t X = Rd32(&img[W]);
          if (!symInImage) return unsupported();
          // The subtraction is unsigned, so one test covers both sides: with base 0x8000, a stored
          // 0x7FFC gives 0xFFFFFFFC and is refused.
          if (X - base > memEnd) {
            *err = "address " + Hex(X) + " stored at " + where(place) + " (" + symName +
                   ") lies outside the image";
            return false;
          }
          // Just the place is recorded, so the stored word alone shows which block it points into.
          // With base 0x8000 and split 0x2000, a symbol at 0x9FFC plus 4 gives 0xA000, which would
          // be taken for data although the symbol is code.
          if (split && blockOf(symAddr - base) != blockOf(X - base)) {
            *err = "address " + Hex(X) + " stored at " + where(place) + " (" + symName +
                   ") crosses the code/data split";
            return false;
          }
          internal.push_back(W);
          break;
        }
        case R_ARM_PC24: case R_ARM_REL32: case R_ARM_THM_CALL: case R_ARM_THM_PC8:
        case R_ARM_PLT32: case R_ARM_CALL: case R_ARM_JUMP24: case R_ARM_THM_JUMP24:
        case R_ARM_PREL31: case R_ARM_THM_JUMP19: case R_ARM_THM_JUMP6: case R_ARM_THM_PC12:
        case R_ARM_THM_JUMP11: case R_ARM_THM_JUMP8:
          // Relative: stays valid as long as both ends move together.
          if (!symInImage) return unsupported();
          // Separately placed blocks change the distance between them, and no record exists that
          // could correct a relative reference.
          if (split && blockOf(symAddr - base) != blockOf(W)) {
            *err = "relative reference from " + where(place) + " to " + symName +
                   " crosses the code/data split";
            return false;
          }
          break;
        default: return unsupported();
      }
    }
  }
  if (names.size() > 0xFFFF) {
    *err = "too many imported names";
    return false;
  }

  // Relocation block.
  Bytes rel;
  auto pad4 = [](Bytes& b) {
    while (b.size() % 4) b.push_back(0);
  };
  // Each section starts with its type and its size in bytes, padding included. The size is written
  // as 0 and patched once known: the names "a" and "bc" take 10 + 2 + 3 = 15 bytes, padded to 16.
  if (!names.empty()) {
    Bytes s;
    Put32(s, kSecSymbolNames);
    Put32(s, 0);
    Put16(s, uint16_t(names.size()));
    for (const auto& n : names) {
      s.insert(s.end(), n.begin(), n.end());
      s.push_back(0);
    }
    pad4(s);
    Wr32(&s[4], uint32_t(s.size()));
    rel.insert(rel.end(), s.begin(), s.end());
  }
  if (!internal.empty()) {
    std::sort(internal.begin(), internal.end());
    Bytes s;
    Put32(s, kSecInternal);
    Put32(s, uint32_t(kSectionHeaderSize + 4 * internal.size()));
    Put32(s, uint32_t(internal.size()));
    for (uint32_t w : internal) Put32(s, w);
    rel.insert(rel.end(), s.begin(), s.end());
  }
  // Each list holds a single type, so its first entry can name the section. An entry is six bytes,
  // so one entry gives 12 + 6 = 18 bytes, padded to 20.
  for (auto* list : {&arm, &thumb, &data}) {
    if (list->empty()) continue;
    Bytes s;
    Put32(s, list->front().type);
    Put32(s, 0);
    Put32(s, uint32_t(list->size()));
    for (const auto& e : *list) {
      // The high half goes first: offset 0x00012345 is stored as 0x0001 and then 0x2345, so it
      // must not be read as one little-endian word.
      Put16(s, uint16_t(e.offset >> 16));
      Put16(s, uint16_t(e.offset));
      Put16(s, e.index);
    }
    pad4(s);
    Wr32(&s[4], uint32_t(s.size()));
    rel.insert(rel.end(), s.begin(), s.end());
  }

  // Header. Bytes 8-9, 12-15, 20-23 and 32-35 are ours; they are non-zero so
  // that no image can be taken for LZMA data by the runtime's detection.
  uint32_t version = opt.earlyVersion ? EncodeEarlyVersion(opt.earlyMinor)
                                      : EncodeVersion(opt.major, opt.minor, opt.revision);
  // The checks below use the decoded form of the word actually written, not the options it came
  // from.
  Version v = DecodeVersion(version);
  if (v.early && v.accepted && v.minor < 5 && base != 0x8000) {
    *err = "images for runtime 1." + std::to_string(v.minor) +
           " are relocated as if linked at 0x8000; link the application there (LINK_BASE 0x8000), "
           "not at " + Hex(base);
    return false;
  }
  Bytes f(kHeaderSize, 0);
  Wr32(&f[kOffMagic], kMagic);
  Wr32(&f[kOffVersion], version);
  f[8] = 'Z';
  f[9] = 'P';
  f[kOffArch] = uint8_t(opt.architecture);
  f[kOffFpu] = uint8_t(opt.fpu);
  f[12] = 'a'; f[13] = 'c'; f[14] = 'k'; f[15] = '1';
  Wr32(&f[kOffRelocSize], uint32_t(rel.size()));
  Wr32(&f[20], 0x5A5A5A5Au);
  Wr32(&f[kOffFileImageSize], fileEnd);
  Wr32(&f[kOffMemorySize], memEnd);
  Wr32(&f[32], 0xA5A5A5A5u);
  Wr32(&f[kOffEntry], elf.entry - base);
  Wr32(&f[kOffLinkBase], base);
  Wr32(&f[kOffExtraFlag], opt.extraFlag ? 1 : 0);
  Wr32(&f[kOffExtraSize], opt.extraFlag ? uint32_t(opt.extra.size()) : 0);
  if (HasExtendedHeader(v)) {
    if (opt.extendedLength < 4) {
      *err = "extended header length must be at least 4";
      return false;
    }
    if (split && opt.extendedLength < 8) {
      *err = "a split image needs an extended header of at least 8 bytes";
      return false;
    }
    Put32(f, opt.extendedLength);
    // The length counts its own four bytes. The default of 8 leaves room for just the split
    // offset, stored low byte first; further bytes stay zero.
    Bytes rest(opt.extendedLength - 4, 0);
    for (size_t i = 0; i < rest.size() && i < 4; ++i) rest[i] = uint8_t(split >> (8 * i));
    f.insert(f.end(), rest.begin(), rest.end());
  } else if (split) {
    *err = "a split image needs runtime version 4.10 or later";
    return false;
  }
  f.insert(f.end(), opt.gap, 0xEE);
  // The reader skips the gap, and extended-header bytes beyond the split
  // offset, only up to the configuration offset: set it whenever there is
  // something to skip, even without a configuration.
  const bool skip = !opt.icf.empty() || opt.gap || (HasExtendedHeader(v) && opt.extendedLength > 8);
  // Must run before the configuration is appended, while the size of f is still the offset where
  // the configuration will start.
  Wr32(&f[kOffConfigOffset], skip ? uint32_t(f.size()) : 0);
  Wr32(&f[kOffConfigSize], uint32_t(opt.icf.size()));
  f.insert(f.end(), opt.icf.begin(), opt.icf.end());
  f.insert(f.end(), rel.begin(), rel.end());
  f.insert(f.end(), img.begin(), img.end());

  if (!opt.privateKeyPath.empty()) {
    uint8_t digest[20];
    // This first signature serves to learn the signature's length, which depends on the key. A
    // 256-byte signature makes a block of 4 + 4 + 256 + 4 = 268 bytes, and that number has to be
    // in the header before the final hash.
    Sha1(f.data(), f.size(), digest);
    Bytes sig;
    if (!SignDigest(opt.privateKeyPath, digest, &sig, err)) return false;
    Bytes block;
    block.insert(block.end(), {'Z', 'S', 'I', 'G'});
    Put32(block, uint32_t(sig.size() * 8));
    block.insert(block.end(), sig.begin(), sig.end());
    block.insert(block.end(), {'Z', 'E', 'N', 'D'});
    // The signature size is part of the header, which the signature covers:
    // patch it before hashing.
    Wr32(&f[kOffSignatureSize], uint32_t(block.size()));
    Sha1(f.data(), f.size(), digest);
    if (!SignDigest(opt.privateKeyPath, digest, &sig, err)) return false;
    // Overwrites the trial signature in place, behind the 4-byte tag and the 4-byte length in
    // bits. The block joins the file after hashing, so it is not part of its own digest.
    std::copy(sig.begin(), sig.end(), block.begin() + 8);
    f.insert(f.end(), block.begin(), block.end());
  }
  // Comes after the signature block; moving it ahead of the signing step would change which bytes
  // are hashed.
  if (opt.extraFlag) f.insert(f.end(), opt.extra.begin(), opt.extra.end());

  if (DetectCompression(f.data(), f.size()) != Compression::None) {
    *err = "internal error: the image would be taken for compressed data";
    return false;
  }
  out->uncompressed = f;
  if (!Compress(opt.compression, f, &out->image, err)) return false;
  // The kind of compression is recognised from the bytes themselves, so the result has to be
  // detected as exactly the kind asked for, including none.
  if (DetectCompression(out->image.data(), out->image.size()) != opt.compression) {
    *err = "internal error: the compressed image would not be recognised";
    return false;
  }
  out->linkBase = base;
  out->fileImageSize = fileEnd;
  out->memorySize = memEnd;
  out->splitOffset = split;
  out->entry = elf.entry - base;
  out->names = names;
  out->internalRelocs = internal;
  out->imports.clear();
  // Same order as the sections written above: ARM calls, Thumb calls, data.
  for (auto* list : {&arm, &thumb, &data}) out->imports.insert(out->imports.end(), list->begin(), list->end());
  return true;
}

}  // namespace zavtool
