/*
 * Wraps a native push button as a pane, and supplies MakeStdCtlSpec, which makes the control for
 * other control panes too. Sizes come from the control's cell, while some negative kinds ask for
 * other metrics.
 */
#include "Lib3/LSources/CoreUI/LStdButton.h"

#include <algorithm>

#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Text.h"

// A supplied control passes through and no reference changes hands; a new one carries its creation
// reference, which the caller must release once the pane holds its own.
LStdCtlSpec MakeStdCtlSpec(const LStdCtlSpec& spec, plat::ControlKind kind) {
    if (spec.control) return spec;
    LStdCtlSpec made = spec;
    made.control =
        plat::Control::Create(kind, {0, 0, 1, 1}).release();  // the pane retains it; released below
    return made;
}

namespace {

// Makes the spec's control when none was supplied and drops the creation reference once the pane
// holds its own.
struct MadeSpec {
    MadeSpec(const LStdCtlSpec& in, plat::ControlKind kind)
        : spec(MakeStdCtlSpec(in, kind)), owned(!in.control) {}
    ~MadeSpec() {
        if (owned && spec.control) spec.control->Release();
    }
    LStdCtlSpec spec;
    bool owned;
};

}  // namespace

LStdButton::LStdButton(LPane* owner, const LStdCtlSpec& spec)
    : LStdCtl(owner, MadeSpec(spec, plat::ControlKind::kPushButton).spec) {}

int32_t LStdButton::PreferredWidth(LDrawContext&, int32_t kind) {
    if (!Control()) return 0;
    const CLRect cell = CellSize();
    if (kind == -13) {
        const plat::Font* f = Style().Font();
        return f ? int32_t(plat::TextWidth(*f, "x", 1)) : 0;
    }
    if (kind == -11) return 8;
    if (kind != 0) return cell.Width();
    // Only kind 0 has this floor: a cell 40 wide answers 58 here, but 40 for kind 1.
    return std::max(cell.Width(), 58);
}

int32_t LStdButton::PreferredHeight(LDrawContext& ctx, int32_t kind) {
    if (kind == -12) return BaselineFor(Bounds().Height());
    // Kind 0 goes straight to the cell height, so the recursion ends after one step.
    if (kind == -10) return BaselineFor(PreferredHeight(ctx, 0));
    return CellSize().Height();
}

void LStdButton::SetDefault(bool isDefault) {
    // Kept even when there is no control to tell.
    fDefault = isDefault;
    if (!Control()) return;
    Control()->SetKeyEquivalent(isDefault ? "\r" : "");
    Control()->SetDefault(isDefault);
}

void LStdButton::Highlight(bool on) {
    if (Control()) Control()->Highlight(on);
}
