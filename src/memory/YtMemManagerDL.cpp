// Boundary-tag allocator over a fixed region.
//
// Chunks carry their size in the word before the user memory, with bit 0
// telling whether the previous chunk is in use; a free chunk repeats its size
// in the first word of the next chunk, so neighbours coalesce in constant time.
// Small freed chunks go to LIFO fast bins without coalescing; other freed
// chunks go to the unsorted bin and are sorted into small (exact size) and
// large (size ranges, kept sorted) bins by the next allocation that walks it.
// The top chunk borders the end of the memory handed out so far.
#include "memory/YtMemManagerDL.h"
#include "memory/YtMemManagerDL_inline.h"

#include <stddef.h>
#include <string.h>

#include <new>

#include "memory/zavMemory.h"

namespace {

using namespace dlchunk;

const size_t kMaxFastRequest = 64;
const size_t kExtraChunkMin = 32784;
char* const kFail = (char*)(intptr_t)-1;

const uint32_t kContiguous = 1;

// Large bins are spaced logarithmically: eight per power of two from 256 bytes
// to 16 KiB, four per power of two up to 256 KiB; the last bin takes
// everything larger (a region holds few such chunks).
inline int largeIndex(size_t size) {
    if (size >> 31) return DL_Malloc::kBins - 1;
    int log2 = 31 - __builtin_clz((uint32_t)size);
    int idx;
    if (log2 < 14)
        idx = 32 + (log2 - 8) * 8 + (int)((size >> (log2 - 3)) & 7);
    else
        idx = 80 + (log2 - 14) * 4 + (int)((size >> (log2 - 2)) & 3);
    return idx < DL_Malloc::kBins ? idx : DL_Malloc::kBins - 1;
}

inline int binIndex(size_t size) { return inSmallRange(size) ? smallIndex(size) : largeIndex(size); }

}  // namespace

DL_Malloc::DL_Malloc(void* base, size_t size) {
    memset((void*)this, 0, sizeof(*this));
    self = this;
    regionBase = (char*)base;
    regionSize = size & ~kAlignMask;
    // The state is set up here, once: the allocation paths never meet an
    // uninitialised one. Drawing one block of the whole region through the
    // memory source and freeing it leaves the region as a single top chunk.
    initState();
    if (regionSize > kMinSize + kSizeSz) {
        void* p = malloc(regionSize - kMinSize - kSizeSz);
        free(p);
    }
}


void DL_Malloc::markBin(int i) { binMap[i >> 5] |= 1u << (i & 31); }
void DL_Malloc::unmarkBin(int i) { binMap[i >> 5] &= ~(1u << (i & 31)); }
bool DL_Malloc::binMarked(int i) const { return (binMap[i >> 5] & (1u << (i & 31))) != 0; }
bool DL_Malloc::contiguous() const { return (properties & kContiguous) != 0; }
void DL_Malloc::setNonContiguous() { properties &= ~kContiguous; }

void DL_Malloc::initState() {
    for (int i = 1; i < kBins; i++) {
        DL_Chunk* bin = binAt(i);
        bin->fd = bin->bk = bin;
    }
    // Until memory arrives the top is the unsorted bin's header, whose size word is 0.
    top = binAt(1);
    maxFast = requestToSize(kMaxFastRequest);
    trimThreshold = 262144;
    mmapThreshold = 262144;
    topPad = 0;
    nMmapsMax = 0;
    pageSize = 2;
    if (!extraChunks && !mayGrow) properties |= kContiguous;
}

bool DL_Malloc::extraChunksContain(const void* p) const {
    const char* c = (const char*)p;
    for (void** chunk = (void**)extraChunks; chunk; chunk = (void**)chunk[0]) {
        if (c >= (const char*)chunk && c < (const char*)chunk[1]) return true;
    }
    return false;
}

void DL_Malloc::releaseExtraChunks() {
    void** chunk = (void**)extraChunks;
    while (chunk) {
        void** next = (void**)chunk[0];
        zavFreeOS(chunk);
        chunk = next;
    }
    extraChunks = nullptr;
    extraChunkEnd = nullptr;
}

size_t DL_Malloc::usableSize(const void* mem) { return mem ? chunkSize(toChunk(mem)) - kSizeSz : 0; }

char* DL_Malloc::morecore(ptrdiff_t increment) {
    if (increment == 0) return extraChunks ? extraChunkEnd : regionBase + regionBreak;
    if (increment < 0) return kFail;
    if ((size_t)increment <= regionSize - regionBreak) {
        char* r = regionBase + regionBreak;
        regionBreak += (size_t)increment;
        return r;
    }
    if (!mayGrow) return kFail;
    const size_t header = 2 * sizeof(void*);
    size_t len = (size_t)increment + header + kAlign;
    if (len < kExtraChunkMin) len = kExtraChunkMin;
    // The failure message waits until the owner has let go of its lock: the
    // error dialog may itself need the loader heap.
    void** chunk = (void**)zavMallocOS(len, 0);
    if (!chunk) {
        refusedChunkBytes = len;
        return kFail;
    }
    chunk[0] = nullptr;
    chunk[1] = (char*)chunk + len;
    void** tail = (void**)extraChunks;
    if (!tail) {
        extraChunks = chunk;
    } else {
        while (tail[0]) tail = (void**)tail[0];
        tail[0] = chunk;
    }
    extraChunkEnd = (char*)chunk + len;
    return (char*)(((uintptr_t)chunk + header + kAlignMask) & ~(uintptr_t)kAlignMask);
}

// Places a chunk in its large bin, keeping the bin sorted from largest (fd
// side) to smallest (bk side).
inline __attribute__((always_inline)) void DL_Malloc::insertLarge(DL_Chunk* p, size_t size, int idx) {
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

void DL_Malloc::mallocConsolidate() {
    if (maxFast == 0) {
        initState();
        return;
    }
    setFastChunks(false);
    // Only the bins up to the largest fast chunk are ever filled.
    for (int i = 0, last = fastIndex(maxFast); i <= last; i++) {
        DL_Chunk* p = fastBins[i];
        fastBins[i] = nullptr;
        while (p) {
            DL_Chunk* next = p->fd;
            freeChunk(p, chunkSize(p));
            p = next;
        }
    }
}

void* DL_Malloc::malloc(size_t bytes) { return mallocInline(bytes); }

// The rest of an allocation that neither a fast bin nor the request's own
// small bin could serve.
void* DL_Malloc::mallocFromBins(size_t nb) {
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
            if (inSmallRange(nb) && bck == unsorted && victim == lastRemainder && size > nb + kMinSize) {
                size_t remainderSize = size - nb;
                DL_Chunk* remainder = at(victim, nb);
                unsorted->bk = unsorted->fd = remainder;
                remainder->bk = remainder->fd = unsorted;
                lastRemainder = remainder;
                victim->size = nb | kPrevInUse;
                remainder->size = remainderSize | kPrevInUse;
                setFoot(remainder, remainderSize);
                return toMem(victim);
            }

            unsorted->bk = bck;
            bck->fd = unsorted;

            if (size == nb) {
                setInUseAt(victim, size);
                return toMem(victim);
            }

            int vi;
            if (inSmallRange(size)) {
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
                    DL_Chunk* remainder = at(victim, nb);
                    remainder->bk = remainder->fd = unsorted;
                    unsorted->bk = unsorted->fd = remainder;
                    victim->size = nb | kPrevInUse;
                    remainder->size = remainderSize | kPrevInUse;
                    setFoot(remainder, remainderSize);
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
                DL_Chunk* remainder = at(victim, nb);
                remainder->bk = remainder->fd = unsorted;
                unsorted->bk = unsorted->fd = remainder;
                if (inSmallRange(nb)) lastRemainder = remainder;
                victim->size = nb | kPrevInUse;
                remainder->size = remainderSize | kPrevInUse;
                setFoot(remainder, remainderSize);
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

// Asks the memory source for more and extends or replaces top.
void* DL_Malloc::sysMalloc(size_t nb) {
    DL_Chunk* oldTop = top;
    size_t oldSize = chunkSize(oldTop);
    char* oldEnd = (char*)oldTop + oldSize;

    size_t size = nb + topPad + kMinSize;
    if (contiguous()) size -= oldSize;
    size = (size + pageSize - 1) & ~(pageSize - 1);

    char* brk = morecore((ptrdiff_t)size);
    if (brk == kFail) return nullptr;
    sbrkedMem += size;

    if (brk == oldEnd && oldSize != 0) {
        oldTop->size = (size + oldSize) | kPrevInUse;
    } else {
        size_t correction = 0;
        size_t misalign = (uintptr_t)toMem((DL_Chunk*)brk) & kAlignMask;
        if (misalign) correction = kAlign - misalign;
        char* alignedBrk = brk + correction;
        char* end;
        if (contiguous()) {
            if (correction && morecore((ptrdiff_t)correction) != kFail) sbrkedMem += correction;
            end = morecore(0);
        } else {
            // A fresh system chunk: its whole length belongs to the new top.
            end = morecore(0);
            if (end != kFail && end > brk + size) sbrkedMem += (size_t)(end - brk) - size;
        }
        top = (DL_Chunk*)alignedBrk;
        top->size = ((size_t)(end - alignedBrk) & ~kAlignMask) | kPrevInUse;

        if (oldSize != 0) {
            // Fence the old top off with two header-only chunks so that
            // coalescing never runs past its end, then free what is left.
            size_t keep = (oldSize - 4 * kSizeSz) & ~kAlignMask;
            oldTop->size = keep | kPrevInUse;
            at(oldTop, keep)->size = (2 * kSizeSz) | kPrevInUse;
            at(oldTop, keep + 2 * kSizeSz)->size = (2 * kSizeSz) | kPrevInUse;
            if (keep >= kMinSize) free(toMem(oldTop));
        }
    }

    if (sbrkedMem > maxSbrkedMem) maxSbrkedMem = sbrkedMem;
    if (sbrkedMem + mmappedMem > maxTotalMem) maxTotalMem = sbrkedMem + mmappedMem;

    DL_Chunk* p = top;
    size_t topSize = chunkSize(p);
    if (topSize >= nb + kMinSize) {
        DL_Chunk* remainder = at(p, nb);
        top = remainder;
        p->size = nb | kPrevInUse;
        remainder->size = (topSize - nb) | kPrevInUse;
        return toMem(p);
    }
    return nullptr;
}

void DL_Malloc::free(void* mem) { freeInline(mem); }

void* DL_Malloc::realloc(void* mem, size_t bytes) {
    if (!mem) return mallocInline(bytes);
    if (requestTooLarge(bytes)) return nullptr;
    size_t nb = requestToSize(bytes);
    DL_Chunk* oldp = toChunk(mem);
    if (oldp->size & kIsMapped) return nullptr;
    size_t oldSize = chunkSize(oldp);

    DL_Chunk* newp = oldp;
    size_t newSize = oldSize;
    if (oldSize < nb) {
        DL_Chunk* next = at(oldp, oldSize);
        if (next == top) {
            size_t nextSize = chunkSize(next);
            if (oldSize + nextSize >= nb + kMinSize) {
                oldp->size = nb | (oldp->size & kPrevInUse);
                top = at(oldp, nb);
                top->size = (oldSize + nextSize - nb) | kPrevInUse;
                return mem;
            }
        } else if (!inUseAt(next, chunkSize(next)) && oldSize + chunkSize(next) >= nb) {
            newSize = oldSize + chunkSize(next);
            unlinkChunk(next);
        }
        if (newSize < nb) {
            void* newMem = mallocInline(nb - kSizeSz);
            if (!newMem) return nullptr;
            DL_Chunk* q = toChunk(newMem);
            if (q == next) {
                // The new chunk is the old one's neighbour: just widen the old.
                newSize = oldSize + chunkSize(q);
            } else {
                memcpy(newMem, mem, oldSize - kSizeSz);
                freeInline(mem);
                return newMem;
            }
        }
    }

    size_t remainderSize = newSize - nb;
    if (remainderSize < kMinSize) {
        newp->size = newSize | (newp->size & kPrevInUse);
        setInUseAt(newp, newSize);
    } else {
        DL_Chunk* remainder = at(newp, nb);
        newp->size = nb | (newp->size & kPrevInUse);
        remainder->size = remainderSize | kPrevInUse;
        setInUseAt(remainder, remainderSize);
        freeInline(toMem(remainder));
    }
    return toMem(newp);
}

void DL_Malloc::mallinfo(DL_MallocInfo* out) {
    if (maxFast == 0) mallocConsolidate();
    if (haveFastChunks()) mallocConsolidate();

    size_t topSize = chunkSize(top);
    size_t avail = topSize;
    size_t nblocks = 1;
    size_t nfast = 0;
    size_t fastAvail = 0;
    size_t largest = topSize >= kMinSize ? topSize - kMinSize : 0;

    for (int i = 0; i < kFastBins; i++) {
        for (DL_Chunk* p = fastBins[i]; p; p = p->fd) {
            nfast++;
            fastAvail += chunkSize(p);
            if (chunkSize(p) > largest) largest = chunkSize(p);
        }
    }
    avail += fastAvail;
    for (int i = 1; i < kBins; i++) {
        DL_Chunk* bin = binAt(i);
        for (DL_Chunk* p = bin->bk; p != bin; p = p->bk) {
            nblocks++;
            avail += chunkSize(p);
            if (chunkSize(p) > largest) largest = chunkSize(p);
        }
    }

    out->arena = sbrkedMem;
    out->ordblks = nblocks;
    out->smblks = nfast;
    out->hblks = 0;
    out->hblkhd = 0;
    out->usmblks = maxTotalMem;
    out->fsmblks = fastAvail;
    out->uordblks = sbrkedMem - avail;
    out->fordblks = avail;
    out->keepcost = topSize;
    out->largestFree = largest > kSizeSz ? largest - kSizeSz : 0;
}

extern "C" DL_Malloc* DL_Malloc_construct(void* storage, void* base, size_t size) {
    return new (storage) DL_Malloc(base, size);
}
extern "C" void* DL_Malloc_malloc(DL_Malloc* state, size_t size) { return state->malloc(size); }
extern "C" void DL_Malloc_free(DL_Malloc* state, void* ptr) { state->free(ptr); }
extern "C" void* DL_Malloc_realloc(DL_Malloc* state, void* ptr, size_t size) { return state->realloc(ptr, size); }
extern "C" void DL_Malloc_malloc_consolidate(DL_Malloc* state) { state->mallocConsolidate(); }
extern "C" void DL_Malloc_mallinfo(DL_MallocInfo* out, DL_Malloc* state) { state->mallinfo(out); }
extern "C" void DL_Malloc_setnoncontiguous(DL_Malloc* state) { state->setNonContiguous(); }
extern "C" void* DL_Malloc_MORECORE(DL_Malloc* state, ptrdiff_t increment) { return state->morecore(increment); }
