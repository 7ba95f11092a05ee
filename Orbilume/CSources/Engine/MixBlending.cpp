/*
 * Looks up a mix function and sets its factors and equation as the context's blend state. The
 * compile-time checks hold the table to what that relies on: its constants equal GL's, so they are
 * passed on unconverted.
 */
#include "Orbilume/CSources/Engine/MixBlending.h"

#include <epoxy/gl.h>

#include "Orbilume/CSources/Document/MixFunctions.h"

static_assert(MixFunctions::gl::kOne == GL_ONE &&
              MixFunctions::gl::kOneMinusSrcAlpha == GL_ONE_MINUS_SRC_ALPHA &&
              MixFunctions::gl::kFuncAdd == GL_FUNC_ADD && MixFunctions::gl::kMax == GL_MAX &&
              MixFunctions::gl::kFuncReverseSubtract == GL_FUNC_REVERSE_SUBTRACT);

namespace {

// Over transparent black the source comes out as it is.
constexpr bool KeepsSourceOverBlack(const MixFunctions::MixFunction& f) {
    // Over black, add gives s + 0 and max gives max(s, 0), both s; reverse subtract would give 0 -
    // s.
    return f.sourceFactor == MixFunctions::gl::kOne &&
           (f.equation == MixFunctions::gl::kFuncAdd || f.equation == MixFunctions::gl::kMax);
}

constexpr bool EveryDrawnFirstKeepsItsSource() {
    for (const MixFunctions::MixFunction& f : MixFunctions::kTable)
        if (f.first != MixFunctions::FirstLayer::kSkip && !KeepsSourceOverBlack(f)) return false;
    return true;
}
static_assert(EveryDrawnFirstKeepsItsSource(),
              "a first layer must come out as its source over the cleared mix");

}  // namespace

bool SetMixBlending(uint32_t mode, bool first) {
    const MixFunctions::MixFunction& f = MixFunctions::At(mode);
    // Returns before any GL call, so a layer left out keeps the blend state as it was.
    if (first && f.first == MixFunctions::FirstLayer::kSkip) return false;
    glBlendFunc(f.sourceFactor, f.destinationFactor);
    glBlendEquation(f.equation);
    glEnable(GL_BLEND);
    return true;
}
