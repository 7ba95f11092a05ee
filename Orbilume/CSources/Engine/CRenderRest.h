#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// A render thread's rest: whether it may rest after its frame, and where it waits, with no clock
// ticking, until something that may call for a frame wakes it. It may rest only after a frame that was
// skipped when nothing asked for the next one (WantNextFrame in the frame, a reader of the kept mix at
// a rate of its own, a capture waiting).
// Threads: Wake, WakeCount, MayRest and Rests on any thread; FrameBegins, WantNextFrame and
// FrameSkipped on the render thread inside its frame (the engine's frame lock); Rest on the render
// thread, with the wake count read before the frame that was skipped, so that a wake between that
// frame and the rest is not lost.
class CRenderRest {
public:
    static constexpr uint32_t kBackstopMs = 1000;

    // A frame begins: none may rest until it ends skipped.
    void FrameBegins();
    // Inside a frame (a pre-render callback): the next frame is wanted even if this one is skipped (a
    // fade in progress, a binding to a source that moves by itself).
    void WantNextFrame() { fNextFrameWanted = true; }
    // The frame was skipped; whether a reader of the kept mix reads it now and whether a capture waits.
    void FrameSkipped(bool keptMixReadNow, bool captureWaiting);
    // The last frame was skipped and nothing asked for the next one.
    bool MayRest() const { return fMayRest.load(std::memory_order_acquire); }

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
    std::atomic<bool> fMayRest{false};
    bool fNextFrameWanted = false;  // the render thread's, inside its frame
    std::mutex fMutex;
    std::condition_variable fWoken;
    uint32_t fBackstopMs = kBackstopMs;
};
