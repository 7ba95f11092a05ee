#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "Orbilume/CSources/Net/CNetAddress.h"

class CRunLoopTimer;
class CRunLoopThread;

// The identity of a DMX source: kind (1 USB, 2 OSC "/dmx", 3 Art-Net, 4 sACN; 0 none), priority
// (larger wins), the sender's address (zero for USB and OSC) and, for sACN, the sender's CID, which
// alone tells sACN senders apart. The universe (Art-Net's port address, sACN's universe) is only told.
struct DmxInSource {
    enum : uint32_t { kNone = 0, kUsb = 1, kOsc = 2, kArtNet = 3, kSAcn = 4 };
    uint32_t kind = kNone;
    uint32_t priority = 0;
    CNetAddress address;
    uint8_t cid[16] = {};
    uint16_t universe = 0;

    // Inline: the merge asks it for every frame.
    bool SameSender(const DmxInSource& other) const {
        if (kind != other.kind) return false;
        if (kind == kSAcn) return std::memcmp(cid, other.cid, sizeof cid) == 0;
        return address == other.address;
    }
};

// Chooses one DMX512 source among all received: the current source keeps its place until a source
// of higher priority arrives or it has been silent for its kind's time-out. The latest accepted
// frame reaches the sink on the main run loop; offers in a burst give one delivery, and deliveries
// come at least kDeliveryGap apart (a flood of changing frames wakes the main thread at that rate at
// most, not at every turn of its loop). A frame equal to
// the current source's last one only keeps that source alive: it is neither copied nor delivered.
// The latest sender turned away is kept for the operator (Refused).
class CDmxInMerge {
public:
    // A sender the rule turned away while another held the input.
    struct Refusal {
        DmxInSource refused;
        DmxInSource holder;
        uint32_t atMs = 0;  // the clock of ClockNowCoarseMs, low 32 bits
    };
    // A refusal stands while the refused sender keeps sending this often.
    static constexpr uint32_t kRefusalHoldMs = 2500;

    // Start code and slots (count bytes, 1..513), main thread; called without the merge's lock held.
    using Sink = void (*)(void* context, const DmxInSource& source, const uint8_t* data, uint32_t count);

    // The delivery timer runs on loop (the main run loop when null).
    CDmxInMerge(void* sinkContext, Sink sink, CRunLoopThread* loop = nullptr);
    ~CDmxInMerge();
    CDmxInMerge(const CDmxInMerge&) = delete;
    CDmxInMerge& operator=(const CDmxInMerge&) = delete;

    // Any thread: slot count slots (start code excluded; more than 512 are cut). Allocates nothing.
    void Offer(const DmxInSource& source, uint32_t count, const uint8_t* slots);

    // Any thread: the source ended its stream; when it is the current one, any source may take over
    // at once.
    void End(const DmxInSource& source);

    // Hands the latest accepted frame to the sink (the timer's work; tests call it directly).
    void Deliver();
    // Frames copied for delivery so far (equal repeats are not); for tests.
    uint64_t AcceptedFrames();

    DmxInSource Current();
    // Any thread: the latest refusal while it stands (a refused frame within kRefusalHoldMs of
    // nowMs, the sender not taken since); false when none does.
    bool Refused(uint32_t nowMs, Refusal* out);
    bool Refused(Refusal* out);
    // Silence time-out of a kind in ms (0 for kind 0 and unknown kinds).
    static uint32_t TimeoutMs(uint32_t kind);
    static constexpr double kDeliveryGap = 0.002;  // seconds

private:
    static void Fire(void* self);

    void* fSinkContext;
    Sink fSink;
    std::mutex fMutex;
    DmxInSource fCurrent;
    uint32_t fLastAccepted = 0;
    uint32_t fLength = 0;
    uint64_t fAcceptedFrames = 0;
    Refusal fRefusal;
    bool fRefusing = false;
    uint8_t fData[513] = {};  // start code (always 0), then the slots
    std::atomic<bool> fPending{false};
    std::atomic<double> fLastDelivery{-1};  // run-loop clock
    CRunLoopTimer* fTimer;
    // Delivery copy, main thread only.
    uint8_t fOut[513] = {};
};
