#include "Orbilume/CSources/Sound/SoundLiveInput.h"

#include <algorithm>

#include "Orbilume/CSources/Sound/SoundFormat.h"

void SoundLiveInput::SetFormat(const SoundFormat& format) {
    const uint32_t order = format.bigEndian ? CSampleConverter::kBigEndian : CSampleConverter::kLittleEndian;
    fLeft.Select(order, format.isSigned != 0, format.bits, format.channels, 0);
    fRight.Select(order, format.isSigned != 0, format.bits, format.channels, format.channels > 1 ? 1 : 0);
    fFrameSize = format.BytesPerFrame();
}

void SoundLiveInput::OnFrames(const uint8_t* bytes, uint32_t count) {
    if (fFrameSize == 0 || bytes == nullptr) return;
    const uint32_t n = count / fFrameSize;
    const uint32_t kept = std::min(n, CtlInSoundRing::kFrames);
    const uint8_t* frame = bytes + (n - kept) * fFrameSize;
    Lock();
    CtlInSoundRing& ring = fRing;
    for (uint32_t i = 0; i < kept; ++i, frame += fFrameSize) {
        if (static_cast<uint16_t>(ring.writeIndex - ring.readIndex) >= CtlInSoundRing::kFrames)
            ++ring.readIndex;
        int16_t* pair = ring.frames[ring.writeIndex & CtlInSoundRing::kMask];
        pair[0] = static_cast<int16_t>(std::clamp(fLeft.Read(frame), -32768, 32767));
        pair[1] = static_cast<int16_t>(std::clamp(fRight.Read(frame), -32768, 32767));
        ++ring.writeIndex;
    }
    if (kept > 0) ring.newSamples = 1;
    Unlock();
}

void SoundLiveInput::Consumer(void* input, const uint8_t* bytes, uint32_t count) {
    static_cast<SoundLiveInput*>(input)->OnFrames(bytes, count);
}
