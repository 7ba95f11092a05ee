#pragma once

#include <cstdint>

#include "Orbilume/CSources/Timecode/Timecode.h"

// The MIDI Time Code full-frame message, a universal real-time system exclusive that locates at
// once: F0 7F <device> 01 01 hr mn sc fr F7, the rate in bits 5-6 of hr (24, 25, 29.97 drop-frame,
// 30). Any device number is taken.
namespace mtcfull {

constexpr uint32_t kLength = 10;

// True for a well-formed full frame with every field in range; `time` then holds it at its rate.
// length counts the bytes available from `bytes` (the message may be followed by others).
[[nodiscard]] bool Parse(const uint8_t* bytes, uint32_t length, Timecode& time);

}  // namespace mtcfull
