#pragma once

#include <cstdint>

#include "Orbilume/CSources/Osc/OscListener.h"
#include "Orbilume/CSources/Osc/OscServer.h"

class CDmxInMerge;

// The OSC input's live path: its server, and for each message the server hands over, "/dmx" offered
// to the DMX merge while OSC DMX is on (the blob after its start code 0, at most 512 slots), then the
// message, that one too, to the next listener (the control-input hub). Its one setting is pushed in
// when it changes (SetDmx): nothing is looked up per message. Main thread only.
class OscInput : public OscListener {
public:
    static constexpr uint32_t kDmxPriority = 100;

    // Both borrowed and outliving the input; merge may be null (no DMX).
    OscInput(OscListener* next, CDmxInMerge* merge);

    OscServer& Server() { return fServer; }
    void SetDmx(bool on) { fDmx = on; }
    bool Dmx() const { return fDmx; }

    void NotifyOsc(OscPattern& pattern, const OscArg* args, uint32_t count) override;

private:
    void OfferDmx(const OscArg& blob);

    OscListener* fNext;
    CDmxInMerge* fMerge;
    bool fDmx = false;
    OscServer fServer{this};
};
