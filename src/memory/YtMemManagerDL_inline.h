// The frequent paths of DL_Malloc (fast bins, exact small-bin fits, release
// with coalescing), inline so that the application heaps' entry points reach
// them without a further call. DL_Malloc::malloc and DL_Malloc::free are these
// same paths, out of line.
#ifndef ZAV_MEMORY_YTMEMMANAGERDL_INLINE_H
#define ZAV_MEMORY_YTMEMMANAGERDL_INLINE_H

#include <stddef.h>

#include "memory/YtMemManagerDL.h"

struct DL_Chunk {
    size_t prevSize;  // size of the previous chunk, valid only when it is free
    size_t size;      // this chunk's size | flag bits
    DL_Chunk* fd;     // free chunks only
    DL_Chunk* bk;
};

namespace dlchunk {

constexpr size_t kSizeSz = sizeof(size_t);
constexpr size_t kAlign = 8;
constexpr size_t kAlignMask = kAlign - 1;
constexpr size_t kMinSize = (sizeof(DL_Chunk) + kAlignMask) & ~kAlignMask;
constexpr size_t kPrevInUse = 1;
constexpr size_t kIsMapped = 2;
constexpr size_t kSizeBits = 7;
constexpr size_t kMinLargeSize = 256;
// A release that leaves a free area this large consolidates the fast bins.
constexpr size_t kConsolidateThreshold = 131072;

constexpr uint32_t kFastChunks = 2;

inline size_t chunkSize(const DL_Chunk* p) { return p->size & ~kSizeBits; }
inline DL_Chunk* at(const void* p, size_t offset) { return (DL_Chunk*)((char*)p + offset); }
inline void* toMem(DL_Chunk* p) { return (char*)p + 2 * kSizeSz; }
inline DL_Chunk* toChunk(const void* mem) { return (DL_Chunk*)((char*)mem - 2 * kSizeSz); }
inline bool inUseAt(DL_Chunk* p, size_t size) { return (at(p, size)->size & kPrevInUse) != 0; }
inline void setInUseAt(DL_Chunk* p, size_t size) { at(p, size)->size |= kPrevInUse; }
inline void setFoot(DL_Chunk* p, size_t size) { at(p, size)->prevSize = size; }

inline bool requestTooLarge(size_t bytes) { return bytes >= (size_t)(-2 * (ptrdiff_t)kMinSize); }
inline size_t requestToSize(size_t bytes) {
    size_t s = (bytes + kSizeSz + kAlignMask) & ~kAlignMask;
    return s < kMinSize ? kMinSize : s;
}

inline int fastIndex(size_t size) { return (int)(size >> 3) - 2; }
inline bool inSmallRange(size_t size) { return size < kMinLargeSize; }
inline int smallIndex(size_t size) { return (int)(size >> 3); }

inline void unlinkChunk(DL_Chunk* p) {
    DL_Chunk* fd = p->fd;
    DL_Chunk* bk = p->bk;
    fd->bk = bk;
    bk->fd = fd;
}

}  // namespace dlchunk

inline DL_Chunk* DL_Malloc::binAt(int i) { return (DL_Chunk*)((char*)&bins[i * 2] - offsetof(DL_Chunk, fd)); }
inline bool DL_Malloc::haveFastChunks() const { return (properties & dlchunk::kFastChunks) != 0; }
inline void DL_Malloc::setFastChunks(bool on) {
    if (on)
        properties |= dlchunk::kFastChunks;
    else
        properties &= ~dlchunk::kFastChunks;
}

inline __attribute__((always_inline)) void* DL_Malloc::mallocInline(size_t bytes) {
    using namespace dlchunk;
    if (__builtin_expect(requestTooLarge(bytes), 0)) return nullptr;
    size_t nb = requestToSize(bytes);

    if (nb <= maxFast) {
        int fi = fastIndex(nb);
        DL_Chunk* p = fastBins[fi];
        if (p) {
            fastBins[fi] = p->fd;
            return toMem(p);
        }
    }
    if (inSmallRange(nb)) {
        DL_Chunk* bin = binAt(smallIndex(nb));
        DL_Chunk* victim = bin->bk;
        if (victim != bin) {
            DL_Chunk* bck = victim->bk;
            setInUseAt(victim, nb);
            bin->bk = bck;
            bck->fd = bin;
            return toMem(victim);
        }
    }
    return mallocFromBins(nb);
}

// Coalesces a chunk that is not going to a fast bin with its free neighbours
// and places it in the unsorted bin or merges it into top.
inline size_t DL_Malloc::freeChunk(DL_Chunk* p, size_t size) {
    using namespace dlchunk;
    DL_Chunk* next = at(p, size);
    size_t nextSize = chunkSize(next);
    if (!(p->size & kPrevInUse)) {
        size_t prevSize = p->prevSize;
        size += prevSize;
        p = (DL_Chunk*)((char*)p - prevSize);
        unlinkChunk(p);
    }
    if (next != top) {
        if (!inUseAt(next, nextSize)) {
            unlinkChunk(next);
            size += nextSize;
        } else {
            next->size &= ~kPrevInUse;
        }
        DL_Chunk* bck = binAt(1);
        DL_Chunk* fwd = bck->fd;
        p->bk = bck;
        p->fd = fwd;
        bck->fd = p;
        fwd->bk = p;
        p->size = size | kPrevInUse;
        setFoot(p, size);
    } else {
        size += nextSize;
        p->size = size | kPrevInUse;
        top = p;
    }
    return size;
}

inline __attribute__((always_inline)) void DL_Malloc::freeInline(void* mem) {
    if (mem) freeNonNull(mem);
}

inline __attribute__((always_inline)) void DL_Malloc::freeNonNull(void* mem) {
    using namespace dlchunk;
    DL_Chunk* p = toChunk(mem);
    if (p->size & kIsMapped) return;  // nothing is ever mapped
    size_t size = chunkSize(p);

    if (size <= maxFast) {
        int fi = fastIndex(size);
        if (fastBins[fi] == p) return;  // freed twice in a row
        setFastChunks(true);
        p->fd = fastBins[fi];
        fastBins[fi] = p;
        return;
    }
    if (p == top || !inUseAt(p, size)) return;  // not an allocated chunk

    // A large free area may border fast chunks: merge those before they
    // fragment it.
    if (freeChunk(p, size) >= kConsolidateThreshold && haveFastChunks()) mallocConsolidate();
}

#endif
