/*
 * Provides what input panes have in common: a label, a control set by the subclass, an optional
 * assignment editor and an optional nested frame. Value and animator choices leave as notes
 * carrying the unit id and key. Whatever changes the needed height goes through Relayout, which
 * places the children again and then reports the new preference upward. The measuring and placing
 * methods use the same arrangement, nested frame on top and editor to the right of the controls,
 * and have to be changed together. One animator menu is shared by the living panes and counted by
 * them.
 */
#include "Orbilume/CSources/Editors/CInParamPane.h"

#include <algorithm>

#include "Lib3/LSources/CoreData/URsrc.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LLayoutDesc.h"
#include "Lib3/LSources/CoreUI/LLayoutText.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/LTextStyle.h"
#include "Orbilume/CSources/App/CInParamNote.h"
#include "Orbilume/CSources/Editors/CInCtlFrm.h"
#include "Orbilume/CSources/Editors/CInParamFrm.h"
#include "Orbilume/CSources/Engine/CCompoRepository.h"
#include "Platform/Foundation/Check.h"

namespace {

constexpr int32_t kGap = 4;
constexpr int32_t kNestedGap = 4;

constexpr uint32_t kAnimatorList = 2;

}  // namespace

// Exists just while sPanes is above 0. The count has no lock, which is one reason panes must stay
// on the main thread.
LMenu* CInParamPane::sMenu = nullptr;
uint32_t CInParamPane::sPanes = 0;

CInParamPane::CInParamPane(LHandler* upper, LPane* owner, uint32_t unitId, const LString& key,
                           bool rangeCapable, bool withEditor)
    : LFrame(upper, owner), fUnitId(unitId), fKey(key), fRangeCapable(rangeCapable) {
    PLAT_DCHECK_MAIN_THREAD();
    if (sPanes++ == 0) {
        sMenu = new LMenu(nullptr, LString());
        // Filled when the first pane appears; panes made while others live reuse it as it is.
        // Without a repository it stays empty.
        if (const CCompoRepository* repository = CCompoRepository::Global())
            repository->FillMenu(sMenu, kAnimatorList);
    }
    fLabel = new LTextPane(this, 0);
    (void)fLabel->SetTextStyle(LTextStyleH(2));
    if (withEditor) {
        fEditor = new CInCtlFrm(this, this, key, rangeCapable);
        // Stays hidden until SetShowControls turns it on.
        fEditor->ChangeState(kHide);
    }
}

CInParamPane::~CInParamPane() {
    if (--sPanes == 0) {
        delete sMenu;
        sMenu = nullptr;
    }
}

// The right half of the label opens the animator menu, and only on an expandable pane. With a
// label from 10 to 110 the hit area starts at 60. The point is in the pane's own coordinates.
bool CInParamPane::AnimatorMenuHit(const CLPoint& local) const {
    if (!fExpandable) return false;
    const CLRect label = fLabel->Bounds();
    const CLRect right{label.left + label.Width() / 2, label.top, label.right, label.bottom};
    return right.Contain(local);
}

void CInParamPane::ChooseAnimator(const LMenuItem* item) {
    if (!item) return;
    const CCompoRepository* repository = CCompoRepository::Global();
    // The menu shows names, so the identifier is looked up by the item's text. Without a
    // repository the note still goes out, with an empty identifier.
    const LString identifier = repository ? repository->LookupEntry(item->Text()) : LString();
    // The note lives on the stack, so a receiver must copy what it wants to keep beyond Dispatch.
    CInParamNote note{fUnitId, fKey, identifier};
    Dispatch(LMessage(CInParamNote_Anim, &note, Upper()));
}

// Affects the control alone; the label, the editor and a nested frame keep their state.
void CInParamPane::SetDisabled(bool disabled) {
    if (fControl) fControl->ChangeState(disabled ? kDisable : kEnable);
}

// Tests this pane first and then goes down through the nested frame, whose panes may belong to
// another unit. Null when nothing matches.
CInParamPane* CInParamPane::FindPane(uint32_t unitId, const LString& key) {
    if (unitId == fUnitId && key == fKey) return this;
    return fNested ? fNested->FindPane(unitId, key) : nullptr;
}

void CInParamPane::NotifyChange() {
    // The subclass supplies the text, so it must have stored the new value before calling this.
    CInParamNote note{fUnitId, fKey, GetValueText()};
    Dispatch(LMessage(CInParamNote_Change, &note, Upper()));
}

void CInParamPane::SetShowControls(bool show) {
    if (show == fShowControls) return;
    fShowControls = show;
    if (fEditor) fEditor->ChangeState(show ? kShow : kHide);
    Relayout();
}

void CInParamPane::SetLabel(const LString& text) {
    (void)fLabel->SetText(text);
}

// With create false this only looks and may return null. A new frame triggers a relayout, as it
// pushes the controls down.
CInParamFrm* CInParamPane::NestedFrame(bool create) {
    if (!fNested && create) {
        fNested = new CInParamFrm(this, this, 3);
        Relayout();
    }
    return fNested;
}

void CInParamPane::DropNestedFrame() {
    if (!fNested) return;
    delete fNested;
    // Must be cleared before Relayout, which measures and places fNested whenever it is set.
    fNested = nullptr;
    Relayout();
}

// Places the children within the present bounds first, then lets the owner know that the preferred
// size may have changed. The pane does not resize itself.
void CInParamPane::Relayout() {
    BoundsChanged(Bounds());
    Dispatch(LMessage(LPane_Pref, this, Upper()));
}

LMessage CInParamPane::Handle(const LMessage& msg) {
    if (msg.Is(LMouse_Click) && fExpandable && sMenu) {
        const CLPoint at = MouseInOwner();
        // The mouse comes in the owner's coordinates: with the pane's top at 40, a y of 52 becomes
        // 12.
        if (AnimatorMenuHit({at.x - Bounds().left, at.y - Bounds().top})) {
            LHandlerWatch self(this);
            LMenuItem* chosen =
                LMenu::PopUp(this, sMenu, LMenu::Readying::By([](LMenu& m) { m.EnableAllItems(); }));
            // The pane may be deleted while the menu is open, and its members must not be used
            // then.
            if (!self.IsGone()) ChooseAnimator(chosen);
            return LMessage();
        }
    }
    // A child's size change moves the other children too, so they are placed again and the message
    // is handed on with this pane as sender. The pane's own message from Relayout is excluded, or
    // it would be treated as a child's.
    if (msg.Is(LPane_Pref) && msg.sender != this) {
        BoundsChanged(Bounds());
        return LMessage(LPane_Pref, this, Upper());
    }
    return LFrame::Handle(msg);
}

// If the layout cannot be loaded, the pane falls back to the plain label and control placement in
// LayoutControls.
void CInParamPane::UseLayout(const char* name) {
    LLayoutParts parts;
    if (LoadLayout(SRsrcRequest(name), parts)) SetLayout(parts, kDescriptionMode);
}

void CInParamPane::DescriptionPrefer(LDrawContext& ctx, LLayoutDesc& desc) {
    LFrame::DescriptionPrefer(ctx, desc);
    // The full pane width, whereas "ctlw" is the part left to the controls, about half of it while
    // the editor shows.
    desc.DefineVariable(LString("wholew"), Bounds().Width());
    desc.DefineVariable(LString("ctltop"), fCtlTop);
    desc.DefineVariable(LString("ctlw"), fCtlWidth);
    desc.DefineVariable(LString("lines"), std::max<int32_t>(LayoutLines(), 1));
}

int32_t CInParamPane::ControlsHeight(LDrawContext& ctx) {
    if (HasLayout()) return LFrame::PreferredHeight(ctx, 0);
    int32_t h = fLabel->PreferredHeight(ctx, 0);
    if (fControl) h = std::max(h, fControl->PreferredHeight(ctx, 0));
    return h;
}

void CInParamPane::LayoutControls(const CLRect& area) {
    if (HasLayout()) {
        // Set before ApplyLayout because DescriptionPrefer passes them to the layout as variables;
        // later measuring uses the values of the last placement.
        fCtlTop = area.top;
        fCtlWidth = area.Width();
        LPanePort port(this);
        LDrawContext ctx(port);
        ApplyLayout(ctx, false);
        return;
    }
    // The label takes two fifths: in an area 200 wide it ends at 80, and the control runs from 84
    // to 196.
    const int32_t labelWidth = area.Width() * 2 / 5;
    fLabel->SetBounds({area.left, area.top, area.left + labelWidth, area.bottom});
    if (fControl)
        fControl->SetBounds({area.left + labelWidth + kGap, area.top, area.right - kGap, area.bottom});
}

void CInParamPane::BoundsChanged(const CLRect& old) {
    LFrame::BoundsChanged(old);
    LPanePort port(this);
    LDrawContext ctx(port);
    // Children are placed in the pane's own coordinates.
    const CLRect b{0, 0, Bounds().Width(), Bounds().Height()};
    int32_t top = 0;
    if (fNested) {
        const int32_t h = fNested->PreferredHeight(ctx, 0);
        fNested->SetBounds({0, kNestedGap, b.right, kNestedGap + h});
        // A nested frame 50 high lies from 4 to 54, and the controls start at 54.
        top = kNestedGap + h;
    }
    // With the editors shown the controls take the left half, the editor the right half.
    const bool editor = fShowControls && fEditor;
    // At a width of 300 the controls end at 150 and the editor fills 150 to 300.
    const int32_t split = editor ? b.right / 2 : b.right;
    LayoutControls({0, top, split, top + ControlsHeight(ctx)});
    if (editor) fEditor->SetBounds({split, top, b.right, top + fEditor->PreferredHeight(ctx, 0)});
}

int32_t CInParamPane::PreferredWidth(LDrawContext& ctx, int32_t kind) {
    if (kind != 0) return LFrame::PreferredWidth(ctx, kind);
    int32_t w = fLabel->PreferredWidth(ctx, 0) + kGap + (fControl ? fControl->PreferredWidth(ctx, 0) : 0);
    // Both halves are equally wide, so the wider one counts twice: 120 and 150 need 300.
    if (fShowControls && fEditor) w = 2 * std::max(w, fEditor->PreferredWidth(ctx, 0));
    if (fNested) w = std::max(w, fNested->PreferredWidth(ctx, 0));
    return w;
}

int32_t CInParamPane::PreferredHeight(LDrawContext& ctx, int32_t kind) {
    if (kind != 0) return LFrame::PreferredHeight(ctx, kind);
    int32_t h = ControlsHeight(ctx);
    // Controls and editor stand side by side, so the taller one counts, while the nested frame
    // adds its height and gap. Heights of 24, 40 and 50 give 40 + 50 + 4 = 94.
    if (fShowControls && fEditor) h = std::max(h, fEditor->PreferredHeight(ctx, 0));
    if (fNested) h += fNested->PreferredHeight(ctx, 0) + kNestedGap;
    return h;
}
