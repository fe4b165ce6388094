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

// Bits 8 and up of the properties word: the fast bins that have been given a
// chunk since the last consolidation (any of them set: fast chunks may exist).
constexpr int kFastMapShift = 8;
constexpr uint32_t kFastMap = ((1u << DL_Malloc::kFastBins) - 1) << kFastMapShift;
constexpr int kBinsCount = DL_Malloc::kBins;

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

// Large bins are spaced logarithmically: eight per power of two from 256 bytes
// to 16 KiB, four per power of two up to 256 KiB; the last bin takes
// everything larger (a region holds few such chunks).
// Computed without a branch (selects only): below 16 KiB the index is
// 32 + (log2 - 8) * 8 + the next three bits, above it 80 + (log2 - 14) * 4 +
// the next two; anything from 2^31 on lands past the last bin like any size
// above 256 KiB.
inline int largeIndex(size_t size) {
    int log2 = (int)(8 * sizeof(unsigned long) - 1) - __builtin_clzl((unsigned long)size);
    bool fine = log2 < 14;
    int perPower = fine ? 8 : 4;
    int idx = (fine ? 32 - 8 * 8 : 80 - 14 * 4) + log2 * perPower +
              (int)((size >> (log2 - (fine ? 3 : 2))) & (size_t)(perPower - 1));
    return idx < kBinsCount ? idx : kBinsCount - 1;
}

inline int binIndex(size_t size) { return inSmallRange(size) ? smallIndex(size) : largeIndex(size); }

inline void unlinkChunk(DL_Chunk* p) {
    DL_Chunk* fd = p->fd;
    DL_Chunk* bk = p->bk;
    fd->bk = bk;
    bk->fd = fd;
}

// Hands out the first nb bytes of victim and makes the rest (remainderSize
// bytes, at least a minimum chunk) the one chunk of the unsorted bin, which
// holds nothing else at that point. Returns the rest.
inline DL_Chunk* splitIntoUnsorted(DL_Chunk* victim, size_t nb, size_t remainderSize, DL_Chunk* unsorted) {
    DL_Chunk* remainder = at(victim, nb);
    unsorted->bk = unsorted->fd = remainder;
    remainder->bk = remainder->fd = unsorted;
    victim->size = nb | kPrevInUse;
    remainder->size = remainderSize | kPrevInUse;
    setFoot(remainder, remainderSize);
    return remainder;
}

}  // namespace dlchunk

inline DL_Chunk* DL_Malloc::binAt(int i) { return (DL_Chunk*)((char*)&bins[i * 2] - offsetof(DL_Chunk, fd)); }
inline bool DL_Malloc::haveFastChunks() const { return (properties & dlchunk::kFastMap) != 0; }
inline void DL_Malloc::markFastBin(int i) { properties |= 1u << (dlchunk::kFastMapShift + i); }

inline void DL_Malloc::markBin(int i) { binMap[i >> 5] |= 1u << (i & 31); }
inline void DL_Malloc::unmarkBin(int i) { binMap[i >> 5] &= ~(1u << (i & 31)); }

// Places a chunk in its large bin, keeping the bin sorted from largest (fd
// side) to smallest (bk side).
inline __attribute__((always_inline)) void DL_Malloc::insertLarge(DL_Chunk* p, size_t size, int idx) {
    using namespace dlchunk;
    DL_Chunk* bin = binAt(idx);
    DL_Chunk* fwd = bin->fd;
    DL_Chunk* bck = bin;
    if (fwd != bin) {
        size_t largest = chunkSize(fwd);
        size_t smallest = chunkSize(bin->bk);
        if (size < smallest) {
            fwd = bin;
            bck = bin->bk;
        } else if (size > largest - (largest - smallest) / 2) {
            // Nearer the large end: walk down from it.
            while (size < chunkSize(fwd)) fwd = fwd->fd;
            bck = fwd->bk;
        } else {
            // Nearer the small end: walk up from it.
            fwd = bin->bk;
            while (fwd->bk != bin && size >= chunkSize(fwd->bk)) fwd = fwd->bk;
            bck = fwd->bk;  // fwd is the largest chunk not above size
        }
    }
    p->bk = bck;
    p->fd = fwd;
    fwd->bk = p;
    bck->fd = p;
}

// The rest of an allocation that neither a fast bin nor the request's own
// small bin could serve (DL_Malloc::mallocFromBins out of line).
inline __attribute__((always_inline)) void* DL_Malloc::mallocFromBinsInline(size_t nb) {
    using namespace dlchunk;
    int idx;
    if (inSmallRange(nb)) {
        idx = smallIndex(nb);
    } else {
        idx = largeIndex(nb);
        if (haveFastChunks()) mallocConsolidate();
    }

    DL_Chunk* unsorted = binAt(1);
    for (;;) {
        // Sort the unsorted chunks into bins, taking an exact fit on the way.
        DL_Chunk* victim;
        while ((victim = unsorted->bk) != unsorted) {
            DL_Chunk* bck = victim->bk;
            size_t size = chunkSize(victim);

            // Runs of small requests carve the last remainder for locality.
            // (The four tests at once: one branch.)
            if ((int)inSmallRange(nb) & (int)(bck == unsorted) & (int)(victim == lastRemainder) &
                (int)(size > nb + kMinSize)) {
                lastRemainder = splitIntoUnsorted(victim, nb, size - nb, unsorted);
                return toMem(victim);
            }

            unsorted->bk = bck;
            bck->fd = unsorted;

            if (size == nb) {
                setInUseAt(victim, size);
                return toMem(victim);
            }

            int vi;
            if (__builtin_expect(inSmallRange(size), 1)) {
                vi = smallIndex(size);
                DL_Chunk* bin = binAt(vi);
                DL_Chunk* fwd = bin->fd;
                victim->bk = bin;
                victim->fd = fwd;
                fwd->bk = victim;
                bin->fd = victim;
            } else {
                vi = largeIndex(size);
                insertLarge(victim, size, vi);
            }
            markBin(vi);
        }

        // Best fit in the request's own large bin: the smallest chunk that fits.
        if (!inSmallRange(nb)) {
            DL_Chunk* bin = binAt(idx);
            victim = bin->fd;
            if (victim != bin && chunkSize(victim) >= nb) {
                size_t largest = chunkSize(victim);
                size_t smallest = chunkSize(bin->bk);
                if (nb > largest - (largest - smallest) / 2) {
                    // Walk down from the largest to the last chunk that still fits.
                    while (victim->fd != bin && chunkSize(victim->fd) >= nb) victim = victim->fd;
                } else {
                    for (victim = bin->bk; chunkSize(victim) < nb; victim = victim->bk) {
                    }
                }
                size_t size = chunkSize(victim);
                size_t remainderSize = size - nb;
                unlinkChunk(victim);
                if (remainderSize < kMinSize) {
                    setInUseAt(victim, size);
                } else {
                    splitIntoUnsorted(victim, nb, remainderSize, unsorted);
                }
                return toMem(victim);
            }
        }

        // Any chunk of a larger bin fits: find the next non-empty bin through the map.
        for (int i = idx + 1; i < kBins;) {
            uint32_t word = binMap[i >> 5] >> (i & 31);
            if (word == 0) {
                i = ((i >> 5) + 1) << 5;
                continue;
            }
            i += __builtin_ctz(word);  // the first marked bin from i on
            DL_Chunk* bin = binAt(i);
            victim = bin->bk;
            if (victim == bin) {  // the map is only a hint: clear a stale bit
                unmarkBin(i);
                i++;
                continue;
            }
            size_t size = chunkSize(victim);
            size_t remainderSize = size - nb;
            unlinkChunk(victim);
            if (remainderSize < kMinSize) {
                setInUseAt(victim, size);
            } else {
                DL_Chunk* remainder = splitIntoUnsorted(victim, nb, remainderSize, unsorted);
                if (inSmallRange(nb)) lastRemainder = remainder;
            }
            return toMem(victim);
        }

        // Split the top chunk; it always keeps at least a minimum chunk.
        victim = top;
        size_t size = chunkSize(victim);
        if (size >= nb + kMinSize) {
            DL_Chunk* remainder = at(victim, nb);
            top = remainder;
            victim->size = nb | kPrevInUse;
            remainder->size = (size - nb) | kPrevInUse;
            return toMem(victim);
        }
        if (haveFastChunks()) {
            mallocConsolidate();
            idx = binIndex(nb);
            continue;
        }
        return sysMalloc(nb);
    }
}

template <bool kAll>
inline __attribute__((always_inline)) void* DL_Malloc::mallocImpl(size_t bytes) {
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
    return kAll ? mallocFromBinsInline(nb) : mallocFromBins(nb);
}

inline __attribute__((always_inline)) void* DL_Malloc::mallocInline(size_t bytes) { return mallocImpl<false>(bytes); }
inline __attribute__((always_inline)) void* DL_Malloc::mallocInlineAll(size_t bytes) { return mallocImpl<true>(bytes); }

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
        markFastBin(fi);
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
