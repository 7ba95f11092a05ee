#include "Orbilume/CSources/DmxIn/CDmxInMerge.h"

#include <cstring>
#include <mutex>

#include "Common/Mac/CRunLoopThread.h"
#include "Common/Mac/CRunLoopTimer.h"
#include "Platform/Foundation/Clock.h"

CDmxInMerge::CDmxInMerge(void* sinkContext, Sink sink, CRunLoopThread* loop)
    : fSinkContext(sinkContext),
      fSink(sink),
      fTimer(new CRunLoopTimer(loop ? loop : CMainRunLoopSource::Get(), this, &Fire)) {}

CDmxInMerge::~CDmxInMerge() {
    delete fTimer;
}

void CDmxInMerge::End(const DmxInSource& source) {
    std::lock_guard<std::mutex> lock(fMutex);
    if (source.SameSender(fCurrent)) fCurrent = DmxInSource();
}

uint32_t CDmxInMerge::TimeoutMs(uint32_t kind) {
    switch (kind) {
        case DmxInSource::kUsb:
            return 1000;
        case DmxInSource::kOsc:
            return 2500;
        case DmxInSource::kArtNet:
            return 10000;
        case DmxInSource::kSAcn:
            return 2500;
        default:
            return 0;
    }
}

namespace {

// Compared at a time, with a fixed size the compiler expands inline.
constexpr uint32_t kBlock = 32;

}  // namespace

void CDmxInMerge::Offer(const DmxInSource& source, uint32_t count, const uint8_t* slots) {
    if (count > 512) count = 512;
    // Milliseconds at the clock's tick: time-outs are seconds long (the difference wraps unsigned).
    const auto now = uint32_t(plat::ClockNowCoarseMs());
    {
        std::lock_guard<std::mutex> lock(fMutex);
        const bool same = source.SameSender(fCurrent);
        if (!same && source.priority <= fCurrent.priority && now - fLastAccepted < TimeoutMs(fCurrent.kind)) {
            fRefusal.refused = source;
            fRefusal.holder = fCurrent;
            fRefusal.atMs = now;
            fRefusing = true;
            return;
        }
        if (fRefusing && !same && source.SameSender(fRefusal.refused)) fRefusing = false;
        fLastAccepted = now;
        // Other kinds are the same sender only at the same address already.
        uint32_t from = 0;
        if (same && source.priority == fCurrent.priority &&
            (source.kind != DmxInSource::kSAcn || source.address == fCurrent.address)) {
            // One pass: the equal blocks in front are kept, the rest is copied from the first change.
            if (count == fLength) {
                while (from + kBlock <= count && std::memcmp(fData + 1 + from, slots + from, kBlock) == 0)
                    from += kBlock;
                if (from + kBlock > count &&
                    (from == count || std::memcmp(fData + 1 + from, slots + from, count - from) == 0))
                    return;  // the frame already taken: the source stays current, nothing new to deliver
            }
        } else {
            fCurrent = source;
        }
        fLength = count;
        fData[0] = 0;
        if (count > from) std::memcpy(fData + 1 + from, slots + from, count - from);
        ++fAcceptedFrames;
    }
    // One delivery for a burst: the timer is armed only when none is pending, for the end of the gap.
    if (!fPending.load(std::memory_order_acquire) && !fPending.exchange(true)) {
        const double wait = fLastDelivery.load(std::memory_order_relaxed) + kDeliveryGap - plat::ClockNow();
        fTimer->FireAfter(wait > 0 ? wait * 1000 : 0);
    }
}

uint64_t CDmxInMerge::AcceptedFrames() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fAcceptedFrames;
}

void CDmxInMerge::Deliver() {
    fLastDelivery.store(plat::ClockNow(), std::memory_order_relaxed);
    fPending.store(false);
    DmxInSource source;
    uint32_t n;
    {
        std::lock_guard<std::mutex> lock(fMutex);
        if (fCurrent.kind == DmxInSource::kNone) return;
        source = fCurrent;
        n = fLength + 1;
        std::memcpy(fOut, fData, n);
    }
    // The sink takes its own locks (the hub's); it is called without the merge's.
    if (fSink) fSink(fSinkContext, source, fOut, n);
}

bool CDmxInMerge::Refused(uint32_t nowMs, Refusal* out) {
    std::lock_guard<std::mutex> lock(fMutex);
    if (!fRefusing || nowMs - fRefusal.atMs >= kRefusalHoldMs) return false;
    if (out) *out = fRefusal;
    return true;
}

bool CDmxInMerge::Refused(Refusal* out) {
    return Refused(uint32_t(plat::ClockNowCoarseMs()), out);
}

DmxInSource CDmxInMerge::Current() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fCurrent;
}

void CDmxInMerge::Fire(void* self) {
    static_cast<CDmxInMerge*>(self)->Deliver();
}
