#pragma once

#include <cstdint>

#include "Orbilume/CSources/DmxIn/DmxPackets.h"

// The sACN senders of one universe, known by CID: each one's last sequence number, so that late and
// repeated packets are dropped (a step back of 1 to 19 is out of order; a larger one is a restarted
// sender), and its end on Stream_Terminated or after 2.5 s of silence. A fixed table: when it is full
// the longest-silent sender gives way. One thread at a time.
class SAcnSources {
public:
    static constexpr uint32_t kMaxSources = 32;
    static constexpr uint32_t kLossMs = 2500;

    enum Verdict { kTake, kLate, kTerminated };

    // A packet of cid with its sequence number and options byte, at nowMs (any millisecond clock).
    Verdict Judge(const uint8_t cid[dmxpkt::kCidSize], uint8_t sequence, uint8_t options, uint32_t nowMs);
    void Clear() { fCount = 0; }
    uint32_t Count() const { return fCount; }

private:
    struct Source {
        uint8_t cid[dmxpkt::kCidSize];
        uint8_t sequence;
        uint32_t lastMs;
    };
    Source fSources[kMaxSources] = {};
    uint32_t fCount = 0;
};
