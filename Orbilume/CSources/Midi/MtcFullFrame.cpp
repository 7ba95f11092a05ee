#include "Orbilume/CSources/Midi/MtcFullFrame.h"

namespace mtcfull {

bool Parse(const uint8_t* bytes, uint32_t length, Timecode& time) {
    if (!bytes || length < kLength) return false;
    if (bytes[0] != 0xF0 || bytes[1] != 0x7F || bytes[3] != 0x01 || bytes[4] != 0x01 || bytes[9] != 0xF7)
        return false;
    for (uint32_t i = 2; i < 9; ++i)
        if (bytes[i] & 0x80) return false;
    static constexpr uint32_t kCodes[4] = {24, 25, 29, 30};
    const uint32_t code = kCodes[(bytes[5] >> 5) & 3];
    const uint8_t h = bytes[5] & 0x1F, m = bytes[6], s = bytes[7], f = bytes[8];
    if (h > 23 || m > 59 || s > 59 || f >= Timecode::FramesPerSecond(code)) return false;
    // Drop-frame time has no frames 0 and 1 at the start of a minute other than every tenth.
    if (code == 29 && s == 0 && f < 2 && m % 10 != 0) return false;
    time.Init(code);
    time.Set(h, m, s, f);
    return true;
}

}  // namespace mtcfull
