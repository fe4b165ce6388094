// DL_Malloc: a boundary-tag allocator with fast bins, an unsorted bin, small
// and sorted large bins with a bin map and a top chunk, managing one fixed
// region handed to it by its owner (optionally growing by system chunks).
#ifndef ZAV_MEMORY_YTMEMMANAGERDL_H
#define ZAV_MEMORY_YTMEMMANAGERDL_H

#include "core/zavTypes.h"

struct DL_MallocInfo {
    size_t arena;        // bytes obtained from the memory source
    size_t ordblks;      // free chunks (bins and top)
    size_t smblks;       // fast-bin chunks
    size_t hblks;        // always 0: nothing is mapped
    size_t hblkhd;       // always 0
    size_t usmblks;      // peak bytes obtained
    size_t fsmblks;      // bytes in fast-bin chunks
    size_t uordblks;     // bytes in use
    size_t fordblks;     // free bytes
    size_t keepcost;     // top chunk size
    size_t largestFree;  // largest block a single request could get
};

struct DL_Chunk;

struct DL_Malloc {
    static const int kFastBins = 10;
    static const int kBins = 96;
    static const int kBinMapWords = 4;

    // Allocator state.
    size_t maxFast;  // largest fast chunk; 0 until the state is initialised
    DL_Chunk* fastBins[kFastBins];
    DL_Chunk* top;
    DL_Chunk* lastRemainder;
    DL_Chunk* bins[kBins * 2];
    uint32_t binMap[kBinMapWords];
    size_t trimThreshold;
    size_t topPad;
    size_t mmapThreshold;
    int nMmaps;
    int nMmapsMax;
    int maxNMmaps;
    size_t pageSize;
    uint32_t properties;  // bit 0: contiguous; bits 8-17: fast bins given chunks since the last consolidation
    size_t mmappedMem;
    size_t sbrkedMem;
    size_t maxSbrkedMem;
    size_t maxMmappedMem;
    size_t maxTotalMem;

    // The instance's own fields.
    DL_Malloc* self;
    char* regionBase;
    size_t regionBreak;
    size_t regionSize;
    uint8_t mayGrow;
    void* extraChunks;    // linked system chunks (loader heap only)
    char* extraChunkEnd;  // end of the most recent one
    // Size of the last extra chunk the system refused, for the owner to
    // report once it has released its lock (0: none).
    size_t refusedChunkBytes;

    DL_Malloc(void* base, size_t size);

    void* malloc(size_t bytes);
    void free(void* mem);
    // The same two, inline (memory/YtMemManagerDL_inline.h).
    inline void* mallocInline(size_t bytes);
    inline void* mallocInlineAll(size_t bytes);  // mallocInline with the rest of the search inline too
    inline void freeInline(void* mem);
    inline void freeNonNull(void* mem);  // freeInline of a pointer known not to be null
    void* realloc(void* mem, size_t bytes);
    void mallocConsolidate();
    void mallinfo(DL_MallocInfo* out);
    void setNonContiguous();
    // The memory source: an address, or (char*)-1 on failure.
    char* morecore(ptrdiff_t increment);

    // Owner queries.
    bool regionContains(const void* p) const { return (uintptr_t)p - (uintptr_t)regionBase < regionSize; }
    bool extraChunksContain(const void* p) const;
    // Releases the extra system chunks (loader heap finalisation).
    void releaseExtraChunks();
    // Usable bytes of an allocated block.
    static size_t usableSize(const void* mem);

   private:
    void initState();
    inline DL_Chunk* binAt(int i);
    void* sysMalloc(size_t nb);
    void* mallocFromBins(size_t nb);
    inline void* mallocFromBinsInline(size_t nb);
    template <bool kAll>
    inline void* mallocImpl(size_t bytes);
    inline void markBin(int i);
    inline void unmarkBin(int i);
    bool binMarked(int i) const;
    inline bool haveFastChunks() const;
    inline void markFastBin(int i);
    bool contiguous() const;
    inline void insertLarge(DL_Chunk* p, size_t size, int idx);
    inline size_t freeChunk(DL_Chunk* p, size_t size);  // returns the coalesced size
};

ZAV_EXTERN_C_BEGIN
DL_Malloc* DL_Malloc_construct(void* storage, void* base, size_t size);
void* DL_Malloc_malloc(DL_Malloc* state, size_t size);
void DL_Malloc_free(DL_Malloc* state, void* ptr);
void* DL_Malloc_realloc(DL_Malloc* state, void* ptr, size_t size);
void DL_Malloc_malloc_consolidate(DL_Malloc* state);
void DL_Malloc_mallinfo(DL_MallocInfo* out, DL_Malloc* state);
void DL_Malloc_setnoncontiguous(DL_Malloc* state);
void* DL_Malloc_MORECORE(DL_Malloc* state, ptrdiff_t increment);
ZAV_EXTERN_C_END

#endif
