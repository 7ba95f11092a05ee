#pragma once

#include <cstdint>
#include <vector>

#include "Orbilume/CSources/DmxIn/CDmxInMerge.h"

namespace testsupport {

// A DMX merge's sink for tests: counts deliveries and keeps the last source and frame (start code,
// then the slots). CDmxInMerge merge{&recorder, &DmxFrameRecorder::Deliver};
struct DmxFrameRecorder {
    int calls = 0;
    DmxInSource source;
    std::vector<uint8_t> data;

    static void Deliver(void* self, const DmxInSource& s, const uint8_t* d, uint32_t n) {
        auto* r = static_cast<DmxFrameRecorder*>(self);
        ++r->calls;
        r->source = s;
        r->data.assign(d, d + n);
    }
};

}  // namespace testsupport
