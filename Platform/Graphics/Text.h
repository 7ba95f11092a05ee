#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/Graphics/GraphicsTypes.h"

namespace plat {

class DrawContext;
class Font;

enum class TextAlign : uint8_t { kLeft, kCenter, kRight };

// How DrawText places UTF-8 text. Lines break at LF, CR and CR LF.
struct TextDrawSpec {
    Rect box;
    TextAlign align = TextAlign::kLeft;
    // Word-wraps at the box width; otherwise lines are clipped at the box's sides.
    bool wrap = false;
    // One line whose baseline lies at `baseline` (line breaks are drawn as glyphs); otherwise the
    // lines run down from the box's top.
    bool singleLine = false;
    double baseline = 0;
    GfxColor colour;
    // A field's value, which scrolls inside its box: not noted as cut (see TextShownLog.h).
    bool scrolls = false;
};

// A font WarmUpText loads ahead: the system family (Font::CreateSystem) or the fixed-pitch one
// (Font::CreateUserFixedPitch) at a size in points.
struct WarmFont {
    bool fixedPitch = false;
    double size = 0;
};

// Starts loading the font configuration and the font list on a thread of its own, then the fonts
// given, in order, so that the first text measured or drawn does not wait for them (it waits only
// for what is left). Once per process (later calls do nothing); the thread ends by itself and is
// joined at exit.
void WarmUpText(std::vector<WarmFont> fonts = {});

// Width of the widest line, unwrapped.
double TextWidth(const Font& font, const char* text, size_t length);
// Height of the text word-wrapped at the width.
double TextHeightForWidth(const Font& font, const char* text, size_t length, double width);
void DrawText(DrawContext& ctx, const Font& font, const char* text, size_t length, const TextDrawSpec& spec);

}  // namespace plat
