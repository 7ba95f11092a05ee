/*
 * Runs a toggle button's press through framework messages. Track highlights the button and answers
 * with a capture request; moves then switch the highlight as the pointer crosses the bounds, and a
 * release clears it and answers the selected message if it was inside. The highlight changes only
 * in SetHighlight, so Push and Unpush go out only on a real change.
 */
#include "Lib3/LSources/CoreUI/CStateButton.h"

#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Text.h"

namespace {

struct MadeStateButtonSpec {
    MadeStateButtonSpec(const LStdCtlSpec& in, bool small)
        : spec(MakeStdCtlSpec(in, plat::ControlKind::kToggleButton)), owned(!in.control) {
        // A control supplied by the caller keeps its size; only one made here is shrunk.
        if (owned && spec.control && small) spec.control->SetControlSize(plat::ControlSize::kMini);
    }
    ~MadeStateButtonSpec() {
        if (owned && spec.control) spec.control->Release();
    }
    LStdCtlSpec spec;
    bool owned;
};

}  // namespace

CStateButton::CStateButton(LPane* owner, const LStdCtlSpec& spec, uint32_t options)
    : LStdCtl(owner, MadeStateButtonSpec(spec, options & kSmall).spec), fSmall(options & kSmall) {}

void CStateButton::SetHighlight(bool on, bool notify) {
    if (fHighlight == on) return;
    fHighlight = on;
    if (Control()) Control()->Highlight(on);
    if (notify) SendUp(on ? CStateButton_Push : CStateButton_Unpush);
}

void CStateButton::EndPress() {
    LMouse* mouse = LMouse::Get();
    // Capture is dropped only if this button holds it, so another tracker is left undisturbed.
    if (mouse && mouse->Tracker() == this) mouse->SetTracker(nullptr);
    SetHighlight(false, true);
}

void CStateButton::SetState(int32_t state) {
    if (!Control()) return;
    // Any state other than 1 is passed on as 0, so 2 or -1 also gives 0.
    Control()->SetState(state == 1 ? 1 : 0);
    InvalidateOffscreen();
}

void CStateButton::SetImage(const LImageH& image) {
    if (image.Get() == fImage.Get()) return;
    fImage = image;
    plat::BitmapImage* native = nullptr;
    // An image that does not answer with the native kind clears the control's image.
    if (image.Get()->GetNativeImage(native) != LImage::kNativeKind) native = nullptr;
    if (Control()) Control()->SetImage(native);
    InvalidateOffscreen();
}

void CStateButton::InvalidateOffscreen() {
    if (!GetWindow()) Invalidate(CRgn(Bounds()), CRgn(Bounds()));
}

LMessage CStateButton::Track(const CLPoint&) {
    SetHighlight(true, true);
    return LMessage(LPane_ReqCapture, this, Upper());
}

LMessage CStateButton::Handle(const LMessage& msg) {
    LMouse* mouse = LMouse::Get();
    if (msg.Is(LMouse_Click) && mouse) {
        if (mouse->IsDoubleClick(fClickStamp)) return LMessage(CStateButton_DblClk, this, Upper());
        return LStdCtl::Handle(msg);
    }
    if (msg.Is(LMouse_Move)) {
        SetHighlight(Bounds().Contain(MouseInOwner()), true);
        return LMessage();
    }
    if (msg.Is(LMouse_Release)) {
        // Read before SetHighlight, because the receivers of Unpush run inside that call and could
        // change the bounds.
        const bool inside = Bounds().Contain(MouseInOwner());
        SetHighlight(false, true);
        if (inside) return LMessage(LStdCtl_Selected, this, Upper());
        return LMessage();
    }
    // A double click that comes back to its own sender is fed through Handle again as a mouse
    // click.
    if (msg.Is(CStateButton_DblClk) && msg.sender == this && mouse)
        return Handle(LMessage(LMouse_Click, mouse, this));
    return LStdCtl::Handle(msg);
}

int32_t CStateButton::PreferredWidth(LDrawContext&, int32_t kind) {
    const plat::Font* f = Style().Font();
    if (kind == -13) return f ? int32_t(plat::TextWidth(*f, "M", 1)) : 0;
    if (kind == -11) return fSmall ? 2 : 5;
    if (!GetTitle().IsEmpty()) return CellSize().Width();
    // An image 16 wide gives 26, or 20 for a small button. A title comes first here, whereas
    // PreferredHeight asks the image first.
    return fImage.GetSize().width + (fSmall ? 4 : 10);
}

int32_t CStateButton::PreferredHeight(LDrawContext& ctx, int32_t kind) {
    if (kind == -12) return BaselineFor(Bounds().Height());
    // The inner call uses kind 0, so the recursion ends after one step.
    if (kind == -10) return BaselineFor(PreferredHeight(ctx, 0));
    if (!fImage.IsEmpty()) return fImage.GetSize().height + (fSmall ? 4 : 10);
    const plat::Font* f = Style().Font();
    const int32_t line = f ? int32_t(f->LineHeight()) : 0;
    return line + 4 + (fSmall ? 0 : 2);
}
