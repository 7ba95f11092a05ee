#include "Lib3/LSources/CoreData/CRecordSlab.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "Common/Memory/AsanPoison.h"
#include "Common/Memory/CSpareBlocks.h"

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
constexpr size_t kAlign = CRecordSlab::kBlockAlign;
// Larger blocks would waste too much of a chunk's tail.
constexpr size_t kMaxSlabBlock = kChunkBytes / 8;
// Chunks are cut from regions of this size, aligned to it: one allocation (a mapping of its own in
// malloc, unmapped when freed) per region instead of per chunk, and a region can be one huge page
// (touching fresh memory page by page cost more than the rest of a document read).
constexpr size_t kRegionBytes = 2 * 1024 * 1024;
constexpr size_t kChunksPerRegion = kRegionBytes / kChunkBytes;

// A region is freed when its last chunk is.
struct Region {
    // Chunks cut from it and still alive, plus one while it is a thread's current region.
    std::atomic<uint32_t> live;
    void* block;
};

// Sits at the start of every chunk; chunks are aligned to their size, so a block finds its chunk
// by masking its address.
struct ChunkHeader {
    // Blocks still allocated, plus one while the chunk is a thread's current one.
    std::atomic<uint32_t> live;
    Region* region;
};
constexpr size_t kFirstBlock = (sizeof(ChunkHeader) + kAlign - 1) & ~(kAlign - 1);

std::atomic<size_t> gLiveChunks{0};

// Emptied regions kept for the next read: a fresh region costs its page faults again.
CSpareBlocks& TheSpares() {
    static CSpareBlocks* spares = new CSpareBlocks(2);  // never destroyed: records may go during exit
    return *spares;
}

void ReleaseRegion(Region* region) {
    if (region->live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    void* block = region->block;
    delete region;
    // Every chunk of it is poisoned by now; kept poisoned, another thread may take it at once.
    if (TheSpares().Give(block)) return;
    ORBILUME_UNPOISON(block, kRegionBytes);
    std::free(block);
}

void Release(ChunkHeader* chunk) {
    if (chunk->live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    Region* region = chunk->region;
    chunk->~ChunkHeader();
    gLiveChunks.fetch_sub(1, std::memory_order_relaxed);
    ORBILUME_POISON(chunk, kChunkBytes);
    ReleaseRegion(region);
}

struct ThreadSlab {
    int depth = 0;
    ChunkHeader* chunk = nullptr;
    size_t used = 0;
    Region* region = nullptr;
    size_t nextChunk = 0;

    void Drop() {
        if (!chunk) return;
        ChunkHeader* c = chunk;
        chunk = nullptr;
        Release(c);
    }
    void DropRegion() {
        if (!region) return;
        Region* r = region;
        region = nullptr;
        ReleaseRegion(r);
    }
    ~ThreadSlab() {
        Drop();
        DropRegion();
    }

    // The next chunk of this thread's region, counted in it; a new region when it has none left.
    void* NextChunk(Region*& owner) {
        if (!region || nextChunk == kChunksPerRegion) {
            DropRegion();
            void* block = TheSpares().Take();
            if (!block) {
                block = std::aligned_alloc(kRegionBytes, kRegionBytes);
                if (!block) return nullptr;
                // One huge page where the system has them, faulted in by one call rather than a
                // fault per page on first touch (hints: without them the pages come as touched).
                (void)madvise(block, kRegionBytes, MADV_HUGEPAGE);
                (void)madvise(block, kRegionBytes, MADV_POPULATE_WRITE);
                ORBILUME_POISON(block, kRegionBytes);
            }
            region = new (std::nothrow) Region{{1}, block};
            if (!region) {
                ORBILUME_UNPOISON(block, kRegionBytes);
                std::free(block);
                return nullptr;
            }
            nextChunk = 0;
        }
        region->live.fetch_add(1, std::memory_order_relaxed);
        owner = region;
        return static_cast<unsigned char*>(region->block) + kChunkBytes * nextChunk++;
    }

    void* Carve(size_t bytes) {
        if (!chunk || used + bytes > kChunkBytes) {
            Drop();
            Region* owner = nullptr;
            void* raw = NextChunk(owner);
            if (!raw) return nullptr;
            ORBILUME_UNPOISON(raw, kFirstBlock);
            chunk = new (raw) ChunkHeader{{1}, owner};
            gLiveChunks.fetch_add(1, std::memory_order_relaxed);
            used = kFirstBlock;
        }
        void* block = reinterpret_cast<unsigned char*>(chunk) + used;
        used += bytes;
        chunk->live.fetch_add(1, std::memory_order_relaxed);
        ORBILUME_UNPOISON(block, bytes);
        return block;
    }
};

thread_local ThreadSlab tSlab;

}  // namespace

CRecordSlab::Scope::Scope() {
    ++tSlab.depth;
}

CRecordSlab::Scope::~Scope() {
    // The chunk's free tail is left unused: later blocks of this thread go to a new scope's chunk.
    if (--tSlab.depth == 0) tSlab.Drop();
}

void* CRecordSlab::Allocate(size_t bytes, bool& fromSlab) {
    bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
    if (tSlab.depth > 0 && bytes <= kMaxSlabBlock) {
        fromSlab = true;
        return tSlab.Carve(bytes);
    }
    fromSlab = false;
    return std::malloc(bytes);
}

void CRecordSlab::Free(void* block, size_t bytes, bool fromSlab) {
    if (!block) return;
    if (!fromSlab) {
        std::free(block);
        return;
    }
    bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
    ORBILUME_POISON(block, bytes);
    auto* chunk = reinterpret_cast<ChunkHeader*>(reinterpret_cast<uintptr_t>(block) & ~(kChunkBytes - 1));
    Release(chunk);
}

size_t CRecordSlab::LiveChunks() {
    return gLiveChunks.load(std::memory_order_relaxed);
}
