// zavpack on arbitrary ELF input: refuses or packs, never crashes. Packed
// results must read back as loadable apart from the missing signature.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zavImageInfo.h"
#include "zavPacker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zavtool::Bytes elf(data, data + size);
  zavtool::PackOptions o;
  o.allowUnknownImports = true;
  o.split = size && (data[0] & 1);
  zavtool::PackResult r;
  std::string err;
  if (!zavtool::PackElf(elf, o, &r, &err)) return 0;
  zavtool::ImageInfo in = zavtool::InspectImage(r.image, "");
  // Unsigned, so refused; but only for that reason or for names the runtime lacks.
  for (const auto& e : in.errors)
    if (e != "Signature required on zav file" && e.rfind("Functions required by game", 0) != 0) abort();
  return 0;
}
