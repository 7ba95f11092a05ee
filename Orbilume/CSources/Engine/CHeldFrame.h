#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// What the last drawn frame showed, so that a frame that would show the same is skipped and the mix
// that frame kept stands. A frame shows the same when no change was noted since the drawn one read the
// count and its layers look as they did: the same layers in the same order, at the same opacity and
// mix function.
//
// Threads: NoteChange, DrewLayers and DrawnFrames on any thread; the rest on the render thread under
// the engine's frame lock.
class CHeldFrame {
public:
    // Something a frame reads changed: the next frame is drawn.
    void NoteChange() { fChanges.fetch_add(1, std::memory_order_release); }
    // Read at a frame's start and handed to Drawing: a change noted during the frame draws the next.
    uint32_t Changes() const { return fChanges.load(std::memory_order_acquire); }

    // The layers the frame draws, in order; each frame lists them anew.
    void ClearLooks() { fLooks.clear(); }
    void AddLook(const void* layer, float opacity, uint32_t mixFunc) {
        fLooks.push_back({layer, opacity, mixFunc});
    }
    // Whether the frame would show something the held one does not: no frame drawn yet, a change
    // noted since, or a layer that looks otherwise.
    bool Changed() const;

    // The frame is drawn, having read `changes` at its start: what it shows is held. Whether a frame
    // was drawn before it.
    bool Drawing(uint32_t changes);
    // The drawn frame is done; whether it held a layer (not only the clear colour).
    void Drawn(bool drewLayers);
    bool DrawnOnce() const { return fDrawnOnce; }
    bool DrewLayers() const { return fDrewLayers.load(std::memory_order_relaxed); }
    // Frames drawn so far (skipped ones not counted).
    uint32_t DrawnFrames() const { return fDrawnFrames.load(std::memory_order_relaxed); }

private:
    struct SLook {
        const void* layer;
        float opacity;
        uint32_t mixFunc;
        bool operator==(const SLook&) const = default;
    };
    std::atomic<uint32_t> fChanges{1};
    uint32_t fHeldChanges = 0;
    std::vector<SLook> fLooks;
    std::vector<SLook> fHeld;
    bool fDrawnOnce = false;
    std::atomic<bool> fDrewLayers{false};
    std::atomic<uint32_t> fDrawnFrames{0};
};
