// Fuzzes the container recogniser over bytes: it must never read outside
// them, loop, or recurse without bound, whatever the box sizes say.
#include <stddef.h>
#include <stdint.h>

#include "media/zavAudio.h"
#include "media/zavVideo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t c = 0, v = 0, a = 0;
    zavVideoExamineBytes(data, size, &c, &v, &a);
    zavAudioDetectCodec(data, size < 32 ? (uint32_t)size : 32u);
    return 0;
}
