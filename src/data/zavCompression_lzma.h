// The LZMA back end of the decompression streams, over the LZMA SDK decoder.
#ifndef ZAV_DATA_COMPRESSION_LZMA_H
#define ZAV_DATA_COMPRESSION_LZMA_H

#include "core/zavTypes.h"

enum {
    ZAV_LZMA_OK = 0,
    ZAV_LZMA_NO_MEMORY = 1,
    ZAV_LZMA_BAD_DATA = 2,
};

enum {
    ZAV_LZMA_MORE = 0,      // neither finished nor failed
    ZAV_LZMA_FINISHED = 1,  // end marker seen
    ZAV_LZMA_MAYBE_FINISHED = 2  // may have ended without a marker
};

// Allocates and initialises a decoder for the 5 properties bytes.
int zavCompressionLzmaCreate_internal(void** decoder, const uint8_t* properties, zavBool fromAppHeap);
void zavCompressionLzmaDestroy_internal(void* decoder, zavBool fromAppHeap);
// Decodes from input (in: available, out: consumed) to output (in: room, out: written).
int zavCompressionLzmaDecode_internal(void* decoder, uint8_t* output, size_t* outputLength, const uint8_t* input,
                                      size_t* inputLength, int* status);

#endif
