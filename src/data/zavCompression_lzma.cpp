// LZMA streams through the LZMA SDK's buffer interface.
#include "data/zavCompression_lzma.h"

#ifndef ZAV_LZMA_DEC_H
// Decodes LZMA data piecewise through decoder objects that callers hold as opaque pointers. Create
// builds one from the properties bytes, Decode may then be called repeatedly as input and output
// room arrive, and Destroy frees it. A flag picks the heap, and SDK results are mapped to this
// module's own codes.
#define ZAV_LZMA_DEC_H "/usr/include/lzma/LzmaDec.h"
#endif
#include ZAV_LZMA_DEC_H

#include "memory/zavMemory.h"

namespace {

// Larger sizes are refused because the cast to 32 bits would otherwise allocate a truncated block.
void* AppAlloc(void*, size_t size) { return size <= 0xFFFFFFFFu ? zavMalloc((uint32_t)size) : nullptr; }
void AppFree(void*, void* address) {
    if (address) zavFree(address);
}
void* OsAlloc(void*, size_t size) { return zavMallocOS(size, 0); }
void OsFree(void*, void* address) {
    if (address) zavFreeOS(address);
}

ISzAlloc g_appAlloc = {AppAlloc, AppFree};
ISzAlloc g_osAlloc = {OsAlloc, OsFree};

ISzAlloc* Allocator(zavBool fromAppHeap) { return fromAppHeap ? &g_appAlloc : &g_osAlloc; }

}  // namespace

int zavCompressionLzmaCreate_internal(void** decoder, const uint8_t* properties, zavBool fromAppHeap) {
    ISzAlloc* alloc = Allocator(fromAppHeap);
    *decoder = nullptr;
    CLzmaDec* dec = (CLzmaDec*)alloc->Alloc(alloc, sizeof(CLzmaDec));
    if (!dec) return ZAV_LZMA_NO_MEMORY;
    // Clears the decoder's buffer pointers, which LzmaDec_Allocate examines before allocating.
    LzmaDec_Construct(dec);
    SRes res = LzmaDec_Allocate(dec, properties, LZMA_PROPS_SIZE, alloc);
    if (res != SZ_OK) {
        alloc->Free(alloc, dec);
        return res == SZ_ERROR_MEM ? ZAV_LZMA_NO_MEMORY : ZAV_LZMA_BAD_DATA;
    }
    LzmaDec_Init(dec);
    *decoder = dec;
    return ZAV_LZMA_OK;
}

void zavCompressionLzmaDestroy_internal(void* decoder, zavBool fromAppHeap) {
    if (!decoder) return;
    // Must be the heap chosen at creation, since the structure and its buffers came from it.
    ISzAlloc* alloc = Allocator(fromAppHeap);
    LzmaDec_Free((CLzmaDec*)decoder, alloc);
    alloc->Free(alloc, decoder);
}

int zavCompressionLzmaDecode_internal(void* decoder, uint8_t* output, size_t* outputLength, const uint8_t* input,
                                      size_t* inputLength, int* status) {
    SizeT outLen = *outputLength, inLen = *inputLength;
    ELzmaStatus st = LZMA_STATUS_NOT_SPECIFIED;
    // LZMA_FINISH_ANY lets decoding stop wherever the output fills. Both lengths are written back
    // even when decoding fails.
    SRes res = LzmaDec_DecodeToBuf((CLzmaDec*)decoder, output, &outLen, input, &inLen, LZMA_FINISH_ANY, &st);
    *outputLength = outLen;
    *inputLength = inLen;
    *status = st == LZMA_STATUS_FINISHED_WITH_MARK         ? ZAV_LZMA_FINISHED
              : st == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK ? ZAV_LZMA_MAYBE_FINISHED
                                                             : ZAV_LZMA_MORE;
    return res == SZ_OK ? ZAV_LZMA_OK : ZAV_LZMA_BAD_DATA;
}
