#pragma once

#include <cstdint>
#include <vector>

class CUnit;

// Whether evaluating the unit's tree now could give a picture other than the last frame's: a
// composition that reads time or has inputs not rendered yet, a value not pushed, an audio input,
// an animator or medium that moves (a movie, a video input, the mix or a tap read back, a still
// not delivered yet). Media units playing a file are listed in files for MediaSettled, which takes
// the cache lock: the caller asks it after letting the parameter lock go. Render thread under the
// frame and parameter locks.
bool UnitWantsFrame(const CUnit& unit, std::vector<uint32_t>& files);
