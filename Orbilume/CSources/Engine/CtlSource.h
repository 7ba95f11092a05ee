#pragma once

#include <cstdint>

#include "Lib3/LSources/CoreString/LString.h"

class CRecord;

// A control set read once into plain fields (its source, channels, range, OSC address), so that
// evaluating a binding every frame looks nothing up by name. Read it again whenever the set changes.
struct CtlSourceFields {
    int type = 0;  // the binder's Source: 0 none, 1 "dmx" .. 10 "loc"
    int32_t dmxCh = 0;
    int32_t midiCh = 0;
    int32_t midiCc = 7;
    int32_t midiNn = 60;
    bool midiNs = false;
    bool midiNg = false;
    bool range = false;
    bool hasMin = false;
    bool hasMax = false;
    float min = 0;
    float max = 0;
    LString oscAddress;

    void Read(const CRecord* control);
};

// A binding's control set with the component sets of a colour source ("rgb", "hsv").
struct CtlSource : CtlSourceFields {
    CtlSourceFields compo[4];

    void Read(const CRecord* control);
};
