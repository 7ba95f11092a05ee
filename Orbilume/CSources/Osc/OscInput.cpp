#include "Orbilume/CSources/Osc/OscInput.h"

#include <algorithm>

#include "Orbilume/CSources/DmxIn/CDmxInMerge.h"
#include "Orbilume/CSources/Osc/OscArg.h"
#include "Orbilume/CSources/Osc/OscPattern.h"

OscInput::OscInput(OscListener* next, CDmxInMerge* merge) : fNext(next), fMerge(merge) {}

void OscInput::NotifyOsc(OscPattern& pattern, const OscArg* args, uint32_t count) {
    if (fDmx && fMerge && args && count > 0 && pattern.IsMatch("/dmx")) OfferDmx(args[0]);
    if (fNext) fNext->NotifyOsc(pattern, args, count);
}

void OscInput::OfferDmx(const OscArg& blob) {
    if (blob.tag != 'b' || !blob.value.b || blob.size < 1 || blob.value.b[0] != 0) return;
    DmxInSource source;
    source.kind = DmxInSource::kOsc;
    source.priority = kDmxPriority;
    fMerge->Offer(source, std::min<uint32_t>(blob.size - 1, 512), blob.value.b + 1);
}
