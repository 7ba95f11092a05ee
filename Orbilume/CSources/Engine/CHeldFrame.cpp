/*
 * Compares a frame's layers and change count with those last drawn.
 */
#include "Orbilume/CSources/Engine/CHeldFrame.h"

#include <utility>

bool CHeldFrame::Changed() const {
    return !fDrawnOnce || Changes() != fHeldChanges || fLooks != fHeld;
}

bool CHeldFrame::Drawing(uint32_t changes) {
    fHeldChanges = changes;
    // Swapping reuses both buffers; fLooks then holds old looks until ClearLooks.
    fHeld.swap(fLooks);
    return std::exchange(fDrawnOnce, true);
}

void CHeldFrame::Drawn(bool drewLayers) {
    fDrawnFrames.fetch_add(1, std::memory_order_relaxed);
    fDrewLayers.store(drewLayers, std::memory_order_relaxed);
}
