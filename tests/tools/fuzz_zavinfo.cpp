// zavinfo's reader on arbitrary bytes: never crashes, never reads out of bounds.
#include <cstddef>
#include <cstdint>

#include "zavImageInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zavtool::Bytes b(data, data + size);
  zavtool::ImageInfo in = zavtool::InspectImage(b, "");
  (void)zavtool::FormatImageInfo(in, true);
  return 0;
}
