#include "Orbilume/CSources/Engine/CRenderRest.h"

#include <chrono>

void CRenderRest::FrameBegins() {
    fMayRest.store(false, std::memory_order_release);
    fNextFrameWanted = false;
}

void CRenderRest::FrameSkipped(bool keptMixReadNow, bool captureWaiting) {
    fMayRest.store(!fNextFrameWanted && !keptMixReadNow && !captureWaiting, std::memory_order_release);
}

void CRenderRest::Wake() {
    // With a rester's store of its count: either it sees this wake before it waits, or this sees
    // it resting and notifies under the mutex it waits with.
    fWakes.fetch_add(1, std::memory_order_seq_cst);
    if (fResters.load(std::memory_order_seq_cst) > 0) {
        std::lock_guard<std::mutex> lock(fMutex);
        fWoken.notify_all();
    }
}

bool CRenderRest::Rest(uint32_t seen) {
    fResters.fetch_add(1, std::memory_order_seq_cst);
    fRests.fetch_add(1, std::memory_order_relaxed);
    bool woken;
    {
        std::unique_lock<std::mutex> lock(fMutex);
        woken = fWoken.wait_for(lock, std::chrono::milliseconds(fBackstopMs),
                                [&] { return fWakes.load(std::memory_order_seq_cst) != seen; });
    }
    fResters.fetch_sub(1, std::memory_order_seq_cst);
    return woken;
}
