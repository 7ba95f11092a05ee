#include "Orbilume/CSources/DmxIn/SAcnSources.h"

#include <cstring>

SAcnSources::Verdict SAcnSources::Judge(const uint8_t cid[dmxpkt::kCidSize], uint8_t sequence,
                                        uint8_t options, uint32_t nowMs) {
    uint32_t at = fCount;
    for (uint32_t i = 0; i < fCount; ++i)
        if (std::memcmp(fSources[i].cid, cid, dmxpkt::kCidSize) == 0) at = i;
    const bool known = at < fCount && nowMs - fSources[at].lastMs < kLossMs;
    if (options & dmxpkt::kE131Terminated) {
        if (at < fCount) fSources[at] = fSources[--fCount];
        return kTerminated;
    }
    if (known) {
        const auto step = int8_t(uint8_t(sequence - fSources[at].sequence));
        if (step <= 0 && step > -20) return kLate;
    }
    if (at == fCount) {
        if (fCount == kMaxSources) {
            at = 0;
            for (uint32_t i = 1; i < fCount; ++i)
                if (nowMs - fSources[i].lastMs > nowMs - fSources[at].lastMs) at = i;
        } else {
            ++fCount;
        }
        std::memcpy(fSources[at].cid, cid, dmxpkt::kCidSize);
    }
    fSources[at].sequence = sequence;
    fSources[at].lastMs = nowMs;
    return kTake;
}
