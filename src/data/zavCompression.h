// Decompression streams (zlib, gzip, LZMA "alone" or stored data) fed by a
// read callback, and a one-shot call over a memory buffer.
#ifndef ZAV_DATA_COMPRESSION_H
#define ZAV_DATA_COMPRESSION_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

typedef enum zavCompressionAlgorithms {
    ZAV_COMPRESSION_ALG_AUTO = 0,  // detect from the first bytes
    ZAV_COMPRESSION_ALG_NONE = 1,  // stored, copied as is
    ZAV_COMPRESSION_ALG_ZLIB = 2,  // RFC 1950
    ZAV_COMPRESSION_ALG_GZIP = 3,  // RFC 1952
    ZAV_COMPRESSION_ALG_LZMA = 4   // LZMA "alone": props, dictionary size, 8-byte size, data
} zavCompressionAlgorithms;

enum {
    ZAV_COMPRESSION_ERROR_NONE = 0,
    ZAV_COMPRESSION_ERROR_ARGUMENT = 1,
    ZAV_COMPRESSION_ERROR_TOO_MANY = 2,
    ZAV_COMPRESSION_ERROR_UNAVAILABLE = 5,
    ZAV_COMPRESSION_ERROR_INTERNAL = 6,
    ZAV_COMPRESSION_ERROR_NO_MEMORY = 8,
    ZAV_COMPRESSION_ERROR_BAD_DATA = 1000,
    ZAV_COMPRESSION_ERROR_END_OF_INPUT = 1002
};

enum { ZAV_COMPRESSION_MAX_STREAMS = 4 };

// What a read callback is asked for: it stores up to size bytes at buffer and
// returns how many it stored. A negative result counts as 0; fewer than size
// means the input has ended.
typedef struct zavCompressionReadRequest {
    void* buffer;
    int32_t size;
} zavCompressionReadRequest;

typedef int32_t (*zavCompressionReadCallback)(void* request, void* userData);

// Opens a stream; returns its handle 1..4, or 0 on failure.
int32_t zavCompressionDecompInit(int32_t algorithm, zavCompressionReadCallback readCallback, void* userData);
// Reads up to *length bytes (in: wanted, out: delivered).
zavResult zavCompressionDecompRead(int32_t handle, void* buffer, uint32_t* length);
zavResult zavCompressionDecompFinal(int32_t handle);
// One-shot: with *destination null the buffer is allocated and grown here.
zavResult zavCompressionDecomp(const void* source, int32_t sourceLength, void** destination,
                               uint32_t* destinationLength, int32_t algorithm);

int32_t zavCompressionGetError(void);
const char* zavCompressionGetErrorString(void);

int zavCompressionInit(void);
void zavCompressionTerminate(void);

ZAV_EXTERN_C_END

#endif
