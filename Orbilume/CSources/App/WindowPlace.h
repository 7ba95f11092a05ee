#pragma once

#include "Lib3/LSources/CoreUI/CLRect.h"

// Whether a window place stored in a show's preferences may be applied.
namespace WindowPlace {

// Four numbers, not inverted, not absurdly large.
bool Usable(const CLRect& r);
// At least 16 x 16 pixels of it lie on one screen.
bool OnSomeScreen(const CLRect& r);

}  // namespace WindowPlace
