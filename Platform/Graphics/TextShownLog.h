#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/Foundation/Geometry.h"

namespace plat::textlog {

// For tests of the program: with ORBILUME_TEXT_LOG naming a file, each text drawn into a named
// surface is written there once when it first shows whole and once when it is first cut (its ink
// beyond what the clip and its box leave visible), one line each:
//   whole|cut TAB surface TAB ink x y w h TAB visible x y w h TAB text
// in the surface's pixels. A partial redraw clips a text an earlier pass showed whole, so a text is
// cut only when it never showed whole.
bool Enabled();

// Names the surface the text drawn on this thread goes into until the scope ends; nothing is
// logged outside such a scope.
class SurfaceScope {
public:
    // "number TAB title TAB part"; no effect unless the log is enabled.
    SurfaceScope(int64_t number, const std::string& title, const char* part);
    ~SurfaceScope();
    SurfaceScope(const SurfaceScope&) = delete;
    SurfaceScope& operator=(const SurfaceScope&) = delete;

private:
    bool fActive = false;
    std::string fOuter;
};

// Whether a surface is named on this thread (so DrawText measures only then).
bool Naming();
// onlyWhole: a text that scrolls in its box (an edit field's) is noted only when it shows whole; where
// the field cuts it is the field's own business.
void Note(const char* text, size_t length, const Rect& ink, const Rect& visible, bool onlyWhole = false);

}  // namespace plat::textlog
