#pragma once

#include <cstddef>

// Record blocks carved out of shared 64 KiB chunks while a scope is open on the thread: a document
// read makes thousands of records, one allocation per chunk instead of one per record. Chunks are
// cut in turn from 2 MiB regions, one allocation (and one unmapping) per region. A chunk is done
// when its last block is freed and a region is freed when its last chunk is, on whatever thread
// that happens. Outside a scope, and for blocks too large for a chunk, Allocate uses malloc.
class CRecordSlab {
public:
    // The alignment of every block: records and their strings hold nothing wider, and the rounding
    // to 16 that malloc does would cost a record of several array fields 8 bytes each.
    static constexpr size_t kBlockAlign = 8;

    // Opens a slab on this thread until destroyed; scopes nest (the outermost one counts).
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // Null when out of memory; fromSlab tells Free where the block came from.
    static void* Allocate(size_t bytes, bool& fromSlab);
    // bytes: as given to Allocate.
    static void Free(void* block, size_t bytes, bool fromSlab);

    // Chunks alive on any thread (tests).
    static size_t LiveChunks();
};
