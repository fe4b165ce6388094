// zavinfo's reader on arbitrary bytes: never crashes, never reads out of
// bounds. Every other input also goes through the signature check.
#include <cstddef>
#include <cstdint>

#include "zavImageInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zavtool::Bytes b(data, data + size);
  const bool withKey = size && (data[size - 1] & 1);
  zavtool::ImageInfo in = zavtool::InspectImage(b, withKey ? ZAV_FUZZ_PUBLIC_KEY : "");
  (void)zavtool::FormatImageInfo(in, true);
  return 0;
}
