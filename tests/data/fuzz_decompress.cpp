// Detection, gzip header parsing and stream reads on arbitrary input. The
// first byte picks the requested algorithm, how much the reader hands over per
// call and how much each read asks for; the rest is the data.
#include <stdlib.h>
#include <string.h>

#include "data/zavCompression.h"
#include "device/zavDeviceThreadState.h"
#include "memory/zavMemory.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size, pos;
    size_t perCall;
};

int32_t ReadInput(void* request, void* userData) {
    auto* r = static_cast<zavCompressionReadRequest*>(request);
    auto* in = static_cast<Input*>(userData);
    size_t n = (size_t)r->size;
    if (n > in->perCall) n = in->perCall;
    if (n > in->size - in->pos) n = in->size - in->pos;
    if (n) memcpy(r->buffer, in->data + in->pos, n);
    in->pos += n;
    return (int32_t)n;
}

bool KnownError(int32_t code) {
    switch (code) {
        case ZAV_COMPRESSION_ERROR_BAD_DATA:
        case ZAV_COMPRESSION_ERROR_END_OF_INPUT:
        case ZAV_COMPRESSION_ERROR_NO_MEMORY:
            return true;
        default:
            return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zavDeviceThreadState state;
    state.errorEnable = 1;
    zavDeviceSetTLS(&state);
    if (size < 1) return 0;
    const int32_t algorithm = data[0] % 5;
    static const size_t perCall[] = {1, 3, 64, 1 << 20};
    static const uint32_t asks[] = {1, 7, 300, 70000};
    Input in = {data + 1, size - 1, 0, perCall[(data[0] >> 3) & 3]};
    const uint32_t ask = asks[(data[0] >> 5) & 3];

    int32_t h = zavCompressionDecompInit(algorithm, ReadInput, &in);
    if (h == 0) {
        if (zavCompressionGetError() != ZAV_COMPRESSION_ERROR_BAD_DATA) abort();
    } else {
        static uint8_t out[70000];
        // Bounded: even a stream that keeps producing is read only so far.
        for (int reads = 0; reads < 64; ++reads) {
            uint32_t got = ask;
            if (zavCompressionDecompRead(h, out, &got) != 0) {
                int32_t code = zavCompressionGetError();
                if (got != 0 || !KnownError(code)) abort();
                // A failed stream stays failed with the same error.
                got = ask;
                if (zavCompressionDecompRead(h, out, &got) != 1 || zavCompressionGetError() != code) abort();
                break;
            }
            if (got > ask) abort();
            if (got < ask) break;
        }
        if (zavCompressionDecompFinal(h) != 0) abort();
    }

    // The one-shot call over the same bytes, into a buffer it grows itself.
    if (size > 1 && size < 512) {
        void* result = nullptr;
        uint32_t length = 0;
        if (zavCompressionDecomp(data + 1, (int32_t)(size - 1), &result, &length, algorithm) == 0) {
            if (length && !result) abort();
            zavFreeOS(result);
        } else if (result || length || !KnownError(zavCompressionGetError())) {
            abort();
        }
    }
    zavDeviceSetTLS(nullptr);
    return 0;
}
