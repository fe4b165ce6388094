// The region allocator on its own: construction, exhaustion, growth, realloc,
// and a randomized run against a model of the live blocks.
#include <gtest/gtest.h>
#include <string.h>

#include <map>
#include <random>
#include <vector>

#include "memory/YtMemManagerDL.h"
#include "memory/zavMemory.h"

namespace {

// Chunk overheads of this build (4-byte words on ARM, 8 on the host).
const size_t kWord = sizeof(size_t);
// The smallest chunk is four words, 32 bytes with 8-byte words. The largest-free formula below
// subtracts it because top has to keep that much for itself.
const size_t kMinChunk = 4 * sizeof(size_t);

// An instance placed at the start of an aligned buffer, managing the rest.
struct Arena {
    // Elements of uint64_t keep the buffer aligned to eight bytes. dl points into this storage, so
    // a copied Arena would still use the original's memory.
    std::vector<uint64_t> storage;
    DL_Malloc* dl;
    size_t regionSize;
    // The division may drop up to seven bytes and rounding up the start of the region may cost
    // seven more; the two extra words, 16 bytes, cover both.
    explicit Arena(size_t region) : storage((sizeof(DL_Malloc) + region) / 8 + 2), regionSize(region) {
        char* base = (char*)storage.data();
        // Rounds the instance size up to a multiple of eight, for example 100 to 104, so that the
        // region behind it starts aligned.
        char* regionStart = base + ((sizeof(DL_Malloc) + 7) & ~(size_t)7);
        dl = DL_Malloc_construct(base, regionStart, region);
    }
    DL_MallocInfo info() {
        DL_MallocInfo mi;
        DL_Malloc_mallinfo(&mi, dl);
        return mi;
    }
};

TEST(DLMalloc, NewInstanceIsOneTopChunkOverTheWholeRegion) {
    // The sizes are multiples of eight, so the region loses nothing to rounding and the statistics
    // can be compared with n exactly.
    for (size_t n : {4096u, 30000u & ~7u, 1u << 20}) {
        Arena a(n);
        DL_MallocInfo mi = a.info();
        EXPECT_EQ(mi.uordblks, 0u) << n;
        EXPECT_EQ(mi.arena, n);
        EXPECT_EQ(mi.fordblks, n);
        EXPECT_EQ(mi.keepcost, n);
        // With 8-byte words a region of 4096 bytes gives 4096 - 32 - 8 = 4056: the chunk that top
        // must keep, and one word of header for the block itself.
        EXPECT_EQ(mi.largestFree, n - kMinChunk - kWord) << n;
        // The largest free block is really obtainable, one byte more is not.
        void* p = DL_Malloc_malloc(a.dl, mi.largestFree);
        ASSERT_NE(p, nullptr);
        DL_Malloc_free(a.dl, p);
        // The block is freed before this request. Otherwise the failure would only show that the
        // region is full, not that the limit is exact to the byte.
        EXPECT_EQ(DL_Malloc_malloc(a.dl, mi.largestFree + 1), nullptr);
    }
}

TEST(DLMalloc, RegionHeapReturnsNullWhenFullAndNeverGrows) {
    Arena a(8192);
    std::vector<void*> blocks;
    for (;;) {
        void* p = DL_Malloc_malloc(a.dl, 200);
        if (!p) break;
        blocks.push_back(p);
        // At most 40 blocks of 200 bytes fit in 8192 even without headers, so reaching 100 means
        // that the heap no longer stops at its region; the check ends the loop.
        ASSERT_LT(blocks.size(), 100u);
    }
    EXPECT_GT(blocks.size(), 30u);
    EXPECT_EQ(a.dl->extraChunks, nullptr);
    EXPECT_EQ(a.info().arena, 8192u);
    for (void* p : blocks) {
        EXPECT_TRUE(a.dl->regionContains(p));
        DL_Malloc_free(a.dl, p);
    }
    EXPECT_EQ(a.info().uordblks, 0u);
}

TEST(DLMalloc, GrowableInstanceAddsSystemChunksOfAtLeast32784Bytes) {
    Arena a(30000 & ~7u);
    // Growth is off unless it is switched on here. The instance is also told that memory added
    // later does not adjoin the region, so the two are not treated as one stretch.
    a.dl->mayGrow = 1;
    DL_Malloc_setnoncontiguous(a.dl);
    std::vector<char*> blocks;
    for (int i = 0; i < 120; i++) {
        // The small blocks before number 60 already overrun the 30000-byte region. Number 60 is
        // larger than the minimum system chunk and needs one sized for it, and the blocks after it
        // need more again.
        size_t size = i == 60 ? 100000 : 1000;
        char* p = (char*)DL_Malloc_malloc(a.dl, size);
        ASSERT_NE(p, nullptr) << i;
        memset(p, i, size);
        blocks.push_back(p);
    }
    ASSERT_NE(a.dl->extraChunks, nullptr);
    int chunks = 0;
    // The first word of a system chunk links to the next one and the second holds its end address,
    // so the difference to the chunk's own address is its size.
    for (void** c = (void**)a.dl->extraChunks; c; c = (void**)c[0]) {
        EXPECT_GE((size_t)((char*)c[1] - (char*)c), 32784u);
        chunks++;
    }
    EXPECT_GE(chunks, 3);
    for (int i = 0; i < 120; i++) {
        EXPECT_TRUE(a.dl->regionContains(blocks[i]) || a.dl->extraChunksContain(blocks[i]));
        EXPECT_EQ(blocks[i][0], (char)i);
    }
    for (char* p : blocks) DL_Malloc_free(a.dl, p);
    // The Arena's vector owns only the region. The system chunks have to be given back separately,
    // and last, since the blocks freed above lie in them.
    a.dl->releaseExtraChunks();
}

TEST(DLMalloc, ReallocGrowsIntoTopAndKeepsContentsWhenMoving) {
    Arena a(65536);
    // Reallocating a null pointer acts as an allocation.
    char* p = (char*)DL_Malloc_realloc(a.dl, nullptr, 100);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; i++) p[i] = (char)i;
    // Next to top: grows where it is.
    char* q = (char*)DL_Malloc_realloc(a.dl, p, 3000);
    EXPECT_EQ(q, p);
    // Shrinking keeps the address.
    EXPECT_EQ(DL_Malloc_realloc(a.dl, q, 50), q);
    // Boxed in by a neighbour: moves and copies.
    char* wall = (char*)DL_Malloc_malloc(a.dl, 16);
    ASSERT_NE(wall, nullptr);
    char* r = (char*)DL_Malloc_realloc(a.dl, q, 5000);
    ASSERT_NE(r, nullptr);
    EXPECT_NE(r, q);
    // The block was shrunk to 50 bytes before it moved, so only those have defined contents,
    // although 100 were written at first.
    for (int i = 0; i < 50; i++) ASSERT_EQ(r[i], (char)i);
    // A request the region cannot hold fails and leaves the block alone.
    EXPECT_EQ(DL_Malloc_realloc(a.dl, r, 70000), nullptr);
    EXPECT_EQ(r[49], (char)49);
    DL_Malloc_free(a.dl, r);
    DL_Malloc_free(a.dl, wall);
    EXPECT_EQ(a.info().uordblks, 0u);
}

TEST(DLMalloc, FreedSmallBlocksAreReusedAndMergeBackIntoTop) {
    Arena a(65536);
    const DL_MallocInfo fresh = a.info();
    std::vector<void*> small;
    // Sizes run through 8, 16 and so on to 64 and start again, which spreads the blocks over
    // several small size classes.
    for (int i = 0; i < 200; i++) small.push_back(DL_Malloc_malloc(a.dl, 8 + (i % 8) * 8));
    void* big = DL_Malloc_malloc(a.dl, 20000);
    ASSERT_NE(big, nullptr);
    for (size_t i = 0; i < small.size(); i += 2) DL_Malloc_free(a.dl, small[i]);
    // A fast-bin chunk of the same size comes straight back.
    void* again = DL_Malloc_malloc(a.dl, 8 + (198 % 8) * 8);
    // Block 198 has 8 + 6 * 8 = 56 bytes and was the last of that size to be freed. The fast bins
    // hand out the most recently freed chunk first.
    EXPECT_EQ(again, small[198]);
    small[198] = again;
    for (size_t i = 1; i < small.size(); i += 2) DL_Malloc_free(a.dl, small[i]);
    // Block 198 was taken again above, so of the even-numbered blocks it alone still has to be
    // freed.
    DL_Malloc_free(a.dl, small[198]);
    DL_Malloc_free(a.dl, big);
    DL_MallocInfo mi = a.info();
    EXPECT_EQ(mi.uordblks, 0u);
    EXPECT_EQ(mi.fordblks, fresh.fordblks);
    EXPECT_EQ(mi.largestFree, fresh.largestFree);
    // One free chunk in total means that the small pieces and the big block have all merged back
    // into top.
    EXPECT_EQ(mi.ordblks, 1u);
}

// Randomized run: blocks never overlap, keep their contents and the
// statistics stay consistent. Sizes up to 166 KB, a quarter of the
// operations reallocations.
void RunAgainstModel(Arena& a, uint32_t seed, int ops) {
    std::mt19937 rng(seed);
    struct Block {
        size_t size;
        uint8_t fill;
    };
    // Ordered by address, so the two neighbours of a block are one lookup away.
    std::map<uintptr_t, Block> live;
    const bool growable = a.dl->mayGrow != 0;

    auto pickSize = [&]() -> size_t {
        uint32_t r = rng() % 100;
        // Half of the sizes are 1 to 64, three in ten are 65 to 1064, 15 in a hundred are 1000 to
        // 16999, and the last five are 16000 to 165999.
        if (r < 50) return 1 + rng() % 64;
        if (r < 80) return 65 + rng() % 1000;
        if (r < 95) return 1000 + rng() % 16000;
        return 16000 + rng() % 150000;
    };
    auto fillBlock = [](uintptr_t p, const Block& b) { memset((void*)p, b.fill, b.size); };
    auto checkBlock = [](uintptr_t p, const Block& b) {
        const uint8_t* c = (const uint8_t*)p;
        for (size_t i = 0; i < b.size; i++) {
            if (c[i] != b.fill) return false;
        }
        return true;
    };
    // Has to run before the block enters the model; otherwise lower_bound would find the block
    // itself and report an overlap. Comparing the two neighbours is enough, because the live
    // blocks are already known not to overlap one another.
    auto checkPlacement = [&](uintptr_t p, size_t size) {
        if (growable) {
            ASSERT_TRUE(a.dl->regionContains((void*)p) || a.dl->extraChunksContain((void*)p));
        } else {
            ASSERT_TRUE(a.dl->regionContains((void*)p));
            ASSERT_TRUE(a.dl->regionContains((void*)(p + size - 1)));
        }
        ASSERT_GE(DL_Malloc::usableSize((void*)p), size);
        auto next = live.lower_bound(p);
        if (next != live.end()) {
            ASSERT_LE(p + size, next->first);
        }
        if (next != live.begin()) {
            auto prev = std::prev(next);
            ASSERT_LE(prev->first + prev->second.size, p);
        }
    };

    for (int op = 0; op < ops; op++) {
        uint32_t kind = rng() % 10;
        // Of ten kinds, 0 to 4 allocate, 5 to 7 free and 8 and 9 reallocate. With nothing live the
        // operation allocates whatever the kind.
        if (kind < 5 || live.empty()) {
            size_t size = pickSize();
            void* p = DL_Malloc_malloc(a.dl, size);
            if (!p) {
                ASSERT_FALSE(growable) << "a growable instance only fails when the system does";
                continue;  // region full: fine
            }
            ASSERT_EQ((uintptr_t)p % 8, 0u);
            checkPlacement((uintptr_t)p, size);
            // Setting the lowest bit keeps the fill from being zero, so memory that was cleared by
            // mistake cannot pass for intact contents.
            Block b{size, (uint8_t)(rng() | 1)};
            live[(uintptr_t)p] = b;
            fillBlock((uintptr_t)p, b);
        } else {
            auto it = live.begin();
            std::advance(it, rng() % live.size());
            uintptr_t p = it->first;
            Block b = it->second;
            ASSERT_TRUE(checkBlock(p, b)) << "block corrupted at op " << op;
            // The block leaves the model before it is freed or reallocated. A reallocation that
            // stays in place would otherwise collide with its own old entry.
            live.erase(it);
            if (kind < 8) {
                DL_Malloc_free(a.dl, (void*)p);
            } else {
                size_t size = pickSize();
                void* q = DL_Malloc_realloc(a.dl, (void*)p, size);
                if (!q) {
                    live[p] = b;  // failed: the old block stays as it was
                    continue;
                }
                const uint8_t* c = (const uint8_t*)q;
                size_t kept = size < b.size ? size : b.size;
                for (size_t i = 0; i < kept; i++) ASSERT_EQ(c[i], b.fill) << "realloc lost data";
                checkPlacement((uintptr_t)q, size);
                Block nb{size, (uint8_t)(rng() | 1)};
                live[(uintptr_t)q] = nb;
                fillBlock((uintptr_t)q, nb);
            }
        }
        if (op % 1000 == 0) {
            size_t requested = 0;
            for (auto& kv : live) {
                ASSERT_TRUE(checkBlock(kv.first, kv.second));
                requested += kv.second.size;
            }
            DL_MallocInfo mi = a.info();
            // Used and free bytes have to add up to the arena. The used figure may exceed what was
            // requested, since it includes headers and rounding.
            ASSERT_EQ(mi.uordblks + mi.fordblks, mi.arena);
            ASSERT_GE(mi.uordblks, requested);
            ASSERT_LE(mi.largestFree, mi.fordblks);
        }
    }
    for (auto& kv : live) {
        ASSERT_TRUE(checkBlock(kv.first, kv.second));
        DL_Malloc_free(a.dl, (void*)kv.first);
    }
}

TEST(DLMalloc, RandomizedRunOverARegionRestoresTheConstructedState) {
    for (size_t region : {(size_t)64 << 10, (size_t)4 << 20}) {
        SCOPED_TRACE(region);
        Arena a(region);
        const DL_MallocInfo fresh = a.info();
        // The fixed seed makes a failure repeatable. A single request can exceed the 64 KiB
        // region, so that run also goes through failed allocations; the 4 MiB region holds many
        // more blocks at once.
        RunAgainstModel(a, 12345, 20000);
        DL_MallocInfo mi = a.info();
        EXPECT_EQ(mi.uordblks, 0u);
        EXPECT_EQ(mi.fordblks, fresh.fordblks);
        EXPECT_EQ(mi.largestFree, fresh.largestFree);
        EXPECT_EQ(mi.arena, region);
    }
}

// The loader heap's mode: beyond the region every shortage takes a system
// chunk, and the old top is fenced off each time.
TEST(DLMalloc, RandomizedRunOnAGrowableInstance) {
    Arena a(30000);
    a.dl->mayGrow = 1;
    DL_Malloc_setnoncontiguous(a.dl);
    RunAgainstModel(a, 777, 3000);
    DL_MallocInfo mi = a.info();
    EXPECT_EQ(mi.uordblks + mi.fordblks, mi.arena);
    // The blocks have been freed by now, yet the arena is still larger than the region: freeing
    // leaves system chunks with the heap until releaseExtraChunks.
    EXPECT_GT(mi.arena, 30000u);
    a.dl->releaseExtraChunks();
}

}  // namespace
