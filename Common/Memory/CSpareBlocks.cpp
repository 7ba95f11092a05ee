/*
 * Keeps spare blocks in a mutex-guarded last-in, first-out list whose links live in the blocks
 * themselves.
 */
#include "Common/Memory/CSpareBlocks.h"

#include "Common/Memory/AsanPoison.h"

void* CSpareBlocks::Take() {
    std::lock_guard<std::mutex> lock(fMutex);
    void* block = fFirst;
    if (!block) return nullptr;
    ORBILUME_UNPOISON(block, sizeof(void*));
    fFirst = *static_cast<void**>(block);
    --fCount;
    return block;
}

bool CSpareBlocks::Give(void* block) {
    if (!block) return false;
    std::lock_guard<std::mutex> lock(fMutex);
    if (fCount >= fMax) return false;
    // Only the link word is opened, so a block must hold at least a pointer.
    ORBILUME_UNPOISON(block, sizeof(void*));
    *static_cast<void**>(block) = fFirst;
    fFirst = block;
    ++fCount;
    return true;
}
