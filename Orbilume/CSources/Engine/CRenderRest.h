#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Where a render thread with nothing to draw waits, with no clock ticking, until something that may
// call for a frame wakes it. Wake from any thread; Rest on the render thread, with the wake count read
// before the frame that was skipped, so that a wake between that frame and the rest is not lost.
class CRenderRest {
public:
    static constexpr uint32_t kBackstopMs = 1000;

    void Wake();
    uint32_t WakeCount() const { return fWakes.load(std::memory_order_seq_cst); }
    // Returns once a wake came after the count seen, or after the backstop (a change that wakes
    // before it is made is drawn by then at the latest). True when woken.
    bool Rest(uint32_t seen);
    // Tests lengthen it, so that a change that does not wake shows as one.
    void SetBackstop(uint32_t ms) { fBackstopMs = ms; }
    // Rests begun so far.
    uint32_t Rests() const { return fRests.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> fWakes{0};
    std::atomic<int32_t> fResters{0};
    std::atomic<uint32_t> fRests{0};
    std::mutex fMutex;
    std::condition_variable fWoken;
    uint32_t fBackstopMs = kBackstopMs;
};
