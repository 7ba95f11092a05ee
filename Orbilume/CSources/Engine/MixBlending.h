#pragma once

#include <cstdint>

// Sets the current context's blending for a layer drawn with a mix function (MixFunctions). The
// first layer drawn has nothing below it but the cleared mix (transparent black): false when the
// function leaves it out. Every function that draws it adds the source at full weight, so over that
// black its own blending gives the source itself; the first layer is drawn with it too, and a
// software driver builds one draw for all the layers of a function rather than one more for the
// first.
bool SetMixBlending(uint32_t mode, bool first);
