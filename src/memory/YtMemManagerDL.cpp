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

void DL_Malloc::mallocConsolidate() {
    if (maxFast == 0) {
        initState();
        return;
    }
    // Only the bins given a chunk since the last consolidation can hold any;
    // they are emptied in order, as a walk over all of them would.
    uint32_t map = (properties & kFastMap) >> kFastMapShift;
    properties &= ~kFastMap;
    while (map) {
        int i = __builtin_ctz(map);
        map &= map - 1;
        DL_Chunk* p = fastBins[i];
        fastBins[i] = nullptr;
        while (p) {
            DL_Chunk* next = p->fd;
            freeChunk(p, chunkSize(p));
            p = next;
        }
    }
}

void* DL_Malloc::malloc(size_t bytes) { return mallocInlineAll(bytes); }

void* DL_Malloc::mallocFromBins(size_t nb) { return mallocFromBinsInline(nb); }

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
