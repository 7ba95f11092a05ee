/*
 * Keeps a column of parameter panes, filled from a description's controls or from a unit's ports.
 * BuildFromControls replaces the panes, while BuildFromPorts matches existing ones by unit id and
 * key, so that they survive an update. During either build fBuilding holds back the panes' layout
 * requests, and one Stack at the end places them. Later requests restack the column and go on to
 * the upper handler. Edits pass through Handle as notes, which get the unit id there if they have
 * none yet. A port driven by an animator gets a nested frame, built by the same code.
 */
#include "Orbilume/CSources/Editors/CInParamFrm.h"

#include <algorithm>
#include <cmath>

#include "Common/String/PropertyTree.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreUI/LColor.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPaint.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LRectFrame.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/ReservedInputKeys.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Editors/CFlatBtn.h"
#include "Orbilume/CSources/Editors/CInCtlFrm.h"
#include "Orbilume/CSources/Editors/CInCtlPrmNote.h"
#include "Orbilume/CSources/Editors/CInParamImage.h"
#include "Orbilume/CSources/Editors/CInParamPanes.h"
#include "Orbilume/CSources/Editors/CSrcRendrFrm.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "Orbilume/CSources/Engine/CUnitPortList.h"
#include "Platform/Foundation/Check.h"

namespace {

using T = CDocModelTypes;

constexpr uint32_t kNestedKind = 3;
constexpr uint8_t kNestedGrey = 191;

// A decimal number of a description; non-finite and unreadable ones read 0.
float ReadBound(const PropertyTreeObject& entry, const char* name) {
    const double v = CUnitParam::ReadNumber(entry.GetMemberValue(name));
    // Clamped before the cast because converting a double outside the range of float is undefined;
    // 1e300 becomes 3.4e38.
    return std::isfinite(v) ? float(std::clamp(v, -3.4e38, 3.4e38)) : 0.0f;
}

uint32_t ReadCount(const PropertyTreeObject& entry, const char* name, int32_t low, int32_t high,
                   int32_t absent) {
    // An absent entry takes its default, and the clamp holds the result between low and high. low
    // must not be negative because of the cast. A line count of 0 becomes 1.
    const LString text = entry.GetMemberValue(name);
    const int32_t n = text.IsEmpty() ? absent : CUnitParam::ReadInt(text);
    return uint32_t(std::clamp(n, low, high));
}

constexpr const char* kBypassKey = ReservedInputKeys::kUnitBypass;

// The key alone is not enough, since the bypass key is the same for every unit.
bool Same(const CInParamPane* pane, uint32_t unitId, const LString& key) {
    return pane->UnitId() == unitId && pane->Key() == key;
}

}  // namespace

CInParamFrm::CInParamFrm(LHandler* upper, LPane* owner, uint32_t kind) : LFrame(upper, owner), fKind(kind) {
    PLAT_DCHECK_MAIN_THREAD();
}

CInParamFrm::~CInParamFrm() {
    // The panes go while fPanes still exists; members and the LFrame base are torn down after this
    // body.
    Clear();
}

void CInParamFrm::Clear() {
    while (!fPanes.empty()) {
        delete fPanes.back();
        fPanes.pop_back();
    }
}

CInParamPane* CInParamFrm::MakePane(const PropertyTreeObject& entry, CRecord* unit, bool showEditors) {
    const LString key = entry.GetMemberValue("id");
    const LString type = entry.GetMemberValue("type");
    if (type == LString("check")) return new CInParamBool(this, this, fUnitId, key);
    if (type == LString("selector")) {
        std::vector<LString> items;
        if (const PropertyTreeMember* list = entry.FindMember("items"))
            for (uint32_t i = 0; i < list->ObjectCount(); ++i)
                items.push_back(list->ObjectAt(i)->GetMemberValue("text"));
        return new CInParamIndex(this, this, fUnitId, key, std::move(items));
    }
    if (type == LString("numeric")) {
        float low = ReadBound(entry, "min"), high = ReadBound(entry, "max");
        // Bounds in the wrong order are swapped. An unreadable one has already become 0, so a
        // "min" of 5 with an unreadable "max" gives the range 0 to 5.
        if (low > high) std::swap(low, high);
        const uint32_t decimals = ReadCount(entry, "prec", 0, int32_t(kMaxDecimals), 0);
        auto* pane = new CInParamNumber(this, this, fUnitId, key, low, high, decimals);
        pane->SetValueText(entry.GetMemberValue("ini"));
        return pane;
    }
    if (type == LString("edittext"))
        return new CInParamString(this, this, fUnitId, key,
                                  ReadCount(entry, "lines", 1, int32_t(kMaxLines), 1));
    if (type == LString("mode")) return new CInParamMode(this, this, fUnitId, key, entry, unit, showEditors);
    // The caller skips an entry whose type is not known here.
    return nullptr;
}

void CInParamFrm::BuildFromControls(const PropertyTreeObject* desc, CRecord* unit, bool showEditors) {
    PLAT_DCHECK_MAIN_THREAD();
    const PropertyTreeMember* controls = desc ? desc->FindMember("controls") : nullptr;
    if (!controls) {
        Stack();
        return;
    }
    Clear();
    // Panes receive fUnitId when they are made, so it is set first. With 0, Handle leaves a note's
    // id at 0, and an enclosing frame can still fill in its own.
    fUnitId = 0;
    fBuilding = true;
    for (uint32_t i = 0; i < controls->ObjectCount(); ++i) {
        const PropertyTreeObject& entry = *controls->ObjectAt(i);
        CInParamPane* pane = MakePane(entry, unit, showEditors);
        if (!pane) continue;
        pane->SetShowControls(showEditors);
        pane->SetLabel(entry.GetMemberValue("name"));
        // The pane's initial text goes along for an input that has to be added, so MakePane must
        // have set it already. The stored value then wins: with "ini" 5 and a stored 7 the pane
        // shows 7.
        CRecord* input =
            unit ? UDocUnits::FindOrAddUnitInput(unit, nullptr, pane->Key(), pane->GetValueText()) : nullptr;
        if (input) pane->SetValueText(input->GetString(T::kInptValue));
        fPanes.push_back(pane);
        if (showEditors && input && pane->ControlEditor())
            pane->ControlEditor()->Apply(input->GetSubRecord(T::kInptCtl));
    }
    fBuilding = false;
    Stack();
}

CInParamPane* CInParamFrm::FindPane(uint32_t unitId, const LString& key) {
    for (CInParamPane* pane : fPanes)
        if (CInParamPane* found = pane->FindPane(unitId, key)) return found;
    return nullptr;
}

CInParamFrm* CInParamFrm::FindFrame(uint32_t unitId) {
    // Searches depth first: this frame, then for each pane its nested frame and the frames of its
    // image chain. NestedFrame(false) only looks, so a search does not create frames.
    if (fUnitId == unitId) return this;
    for (CInParamPane* pane : fPanes) {
        if (CInParamFrm* nested = pane->NestedFrame(false))
            if (CInParamFrm* found = nested->FindFrame(unitId)) return found;
        if (const CSrcRendrFrm* chain = pane->ImageChain())
            for (uint32_t i = 0; i < chain->ChildCount(); ++i)
                if (CInParamFrm* found = chain->ChildAt(i)->FindFrame(unitId)) return found;
    }
    return nullptr;
}

void CInParamFrm::SetFocusedLook(bool on) {
    if (fFocusedLook == on) return;
    fFocusedLook = on;
    Invalidate(CRgn(Bounds()), CRgn(Bounds()));
}

void CInParamFrm::Stack() {
    // Panes need a drawing context to measure their height, so one is made here, outside Draw.
    LPanePort port(this);
    LDrawContext ctx(port);
    // Panes are placed in the frame's own coordinates.
    const int32_t width = Bounds().Width();
    int32_t y = 0;
    for (CInParamPane* pane : fPanes) {
        const int32_t h = pane->PreferredHeight(ctx, 0);
        // Each pane spans the full width and starts where the one before ended: heights 20 and 30
        // give 0 to 20 and 20 to 50.
        pane->SetBounds({0, y, width, y + h});
        y += h;
    }
}

void CInParamFrm::BoundsChanged(const CLRect& old) {
    LFrame::BoundsChanged(old);
    // Pane widths come from the frame's width, so new bounds mean stacking again.
    Stack();
}

int32_t CInParamFrm::PreferredWidth(LDrawContext& ctx, int32_t kind) {
    // Kind 0 is the widest pane, or 0 without panes; other kinds are left to LFrame.
    if (kind != 0) return LFrame::PreferredWidth(ctx, kind);
    int32_t w = 0;
    for (CInParamPane* pane : fPanes) w = std::max(w, pane->PreferredWidth(ctx, 0));
    return w;
}

int32_t CInParamFrm::PreferredHeight(LDrawContext& ctx, int32_t kind) {
    if (kind != 0) return LFrame::PreferredHeight(ctx, kind);
    int32_t h = 0;
    // This has to be the same sum that Stack reaches in y, or the column would not fit the height
    // asked for.
    for (CInParamPane* pane : fPanes) h += pane->PreferredHeight(ctx, 0);
    return h;
}

LMessage CInParamFrm::Handle(const LMessage& msg) {
    if (msg.Is(CInCtlPrmNote_Note) && msg.sender) {
        auto* note = static_cast<CInCtlPrmNote*>(msg.sender);
        // The innermost frame with a unit id fills it in. Frames further out find it set and leave
        // it, so an edit inside a nested frame keeps the animator's id.
        if (note->unitId == 0) note->unitId = fUnitId;
        return Upper() ? msg.Retarget(Upper()) : LMessage();
    }
    // The frame's own request is excluded by its sender, so only requests from other panes
    // restack. During a build they are dropped, because the builder stacks once all panes are
    // filled.
    if (msg.Is(LPane_Pref) && msg.sender != this) {
        if (fBuilding) return LMessage();
        Stack();
        return LMessage(LPane_Pref, this, Upper());
    }
    if (msg.Is(LMouse_Click) && (fKind == 2 || fKind == kNestedKind))
        return LMessage(CInParamFrm_Click, this, Upper());
    return LFrame::Handle(msg);
}

void CInParamFrm::Draw(LDrawContext& ctx) {
    const CLRect b = Bounds();
    // The focused look wins over the nested grey. Either fill comes before the outline and
    // LFrame::Draw, so it stays underneath.
    if (fFocusedLook)
        LPaint(CRgn(b), LColor::System(3)).Fill(ctx);
    else if (fKind == kNestedKind)
        LPaint(CRgn(b), LColor(LRGB(kNestedGrey, kNestedGrey, kNestedGrey), 0)).Fill(ctx);
    if (fKind == 2 || fKind == kNestedKind) {
        LRoundRectStroke stroke;
        stroke.rect = b;
        stroke.colour = LColor::Grey(1);
        stroke.cornerWidth = 14;
        stroke.cornerHeight = 14;
        stroke.Draw(ctx);
    } else if (fKind == 0) {
        // Kind 0 gets a line one unit high along its bottom edge instead of an outline; kind 1
        // gets neither.
        LPaint(CRgn(CLRect{b.left, b.bottom - 1, b.right, b.bottom}), LColor::Grey(1)).Fill(ctx);
    }
    LFrame::Draw(ctx);
}

uint32_t CInParamFrm::PortDecimals(const CUnitPort& port) {
    // A count given by the port wins, up to kMaxDecimals; testing the sign first keeps a negative
    // one from wrapping in the cast. A negative count means the range decides, with at most 3
    // decimals, and exactly 3 when a bound is not finite.
    if (port.decimals >= 0) return std::min(uint32_t(port.decimals), kMaxDecimals);
    if (!std::isfinite(port.min) || !std::isfinite(port.max)) return 3;
    return std::min<uint32_t>(CUnitParam::DecimalsForRange(port.min, port.max), 3);
}

CInParamPane* CInParamFrm::MakePortPane(const CUnitPort& port) {
    switch (port.kind) {
        case 1:
            return new CInParamBool(this, this, fUnitId, port.key);
        case 2:
            // Without menu items, kind 2 becomes a number field with no decimals.
            if (!port.menuItems.empty())
                return new CInParamIndex(this, this, fUnitId, port.key, port.menuItems);
            return new CInParamNumber(this, this, fUnitId, port.key, port.min, port.max, 0);
        case 3:
            if (port.displayMode == 1)
                return new CInParamTime(this, this, fUnitId, port.key, port.min, port.max,
                                        PortDecimals(port));
            return new CInParamNumber(this, this, fUnitId, port.key, port.min, port.max, PortDecimals(port));
        case 4:
            // Tested before the string selection, so this key gets the font pane even when the
            // port has one.
            if (port.key == LString("obspecial_FontName"))
                return new CInParamFont(this, this, fUnitId, port.key);
            if (!port.stringSelection.IsEmpty())
                return new CInParamStrSel(this, this, fUnitId, port.key, port.lines);
            return new CInParamString(this, this, fUnitId, port.key, port.lines);
        case 5:
            return new CInParamColor(this, this, fUnitId, port.key);
        case 6:
            // The image pane needs the model; without one the port still gets a pane and keeps its
            // place.
            if (fModel) return new CInParamImage(this, this, fUnitId, port.key, fModel);
            return new CInParamDummy(this, this, fUnitId, port.key);
        case 7:
            return port.visible ? new CInParamDummy(this, this, fUnitId, port.key) : nullptr;
        default:
            return nullptr;
    }
}

void CInParamFrm::RemovePanes(size_t from, size_t to) {
    // Removes from up to but not including to, working backwards so that the remaining indices
    // stay valid: 1 and 3 delete pane 2, then pane 1.
    while (to > from) {
        --to;
        delete fPanes[to];
        fPanes.erase(fPanes.begin() + std::ptrdiff_t(to));
    }
}

void CInParamFrm::BuildFromPorts(const CUnitPortList* ports, CRecord* mix, bool showEditors) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!ports) {
        // Without ports the frame is emptied. This returns before fBuilding is set, so later
        // layout requests still get through.
        Clear();
        fUnitId = 0;
        Stack();
        return;
    }
    // Set before any pane is matched or made, since both use it.
    fUnitId = ports->unitId;
    fBuilding = true;
    // The unit record, looked up once for every input.
    CRecord* unit = showEditors && mix ? UDocModel::FindUnitById(mix, fUnitId) : nullptr;
    auto applyCtrl = [&](CInParamPane* pane) {
        if (!unit || !pane->ControlEditor()) return;
        // An input that is not found still leads to Apply with null, so a reused pane drops the
        // assignment it showed before.
        CRecord* input = UDocModel::FindUnitInput(unit, pane->Key());
        pane->ControlEditor()->Apply(input ? input->GetSubRecord(T::kInptCtl) : nullptr);
    };
    // 1. The bypass pane first, reused when it is already there.
    const LString bypassKey(kBypassKey);
    // A different unit fails this test, so all its predecessor's panes go at once.
    if (fPanes.empty() || !Same(fPanes[0], fUnitId, bypassKey)) {
        Clear();
        fPanes.push_back(new CInParamBypass(this, this, fUnitId, bypassKey));
    }
    // The cast relies on a pane with the bypass key at index 0 being a CInParamBypass.
    auto* bypass = static_cast<CInParamBypass*>(fPanes[0]);
    bypass->SetLabel(ports->unitName);
    bypass->Label()->ChangeState(ports->unitName.IsEmpty() ? LPane::kHide : LPane::kShow);
    bypass->Button()->ChangeState(fKind <= 1 ? LPane::kHide : LPane::kShow);
    bypass->SetShowControls(showEditors);
    // Panes below used are settled for this build; those from used on are left from the previous
    // one and can still be matched.
    size_t used = 1;
    for (const CUnitPort& port : ports->ports) {
        // 2. Ports without a display name are not shown; the bypass value still arrives.
        if (port.name.IsEmpty()) {
            if (port.key == bypassKey) bypass->SetValueText(port.value);
            continue;
        }
        // 3. A later pane of this reference is kept and those between go; else a new one.
        CInParamPane* pane = nullptr;
        // With old panes bypass, A, B, C and ports A, C, A is kept at 1; C is found at 3, B is
        // deleted and C moves to 2. With ports C, A, reaching C deletes A and B, and A is then
        // made anew.
        for (size_t i = used; i < fPanes.size() && !pane; ++i) {
            if (!Same(fPanes[i], fUnitId, port.key)) continue;
            RemovePanes(used, i);
            pane = fPanes[used];
        }
        if (!pane) {
            pane = MakePortPane(port);
            // A port that yields no pane does not advance used, so the next one takes its
            // position.
            if (!pane) continue;
            fPanes.insert(fPanes.begin() + std::ptrdiff_t(used), pane);
            pane->SetExpandable(port.kind >= 1 && port.kind <= 5);
        }
        ++used;
        // 4. Label, editors, value.
        pane->SetLabel(port.name == LString("_") ? LString() : port.name);
        pane->SetShowControls(showEditors);
        if (!pane->HasFocusedControl()) pane->SetValueText(port.value);  // typing goes on
        // 5. The animator driving the input, in a nested frame; the pane is disabled while it runs.
        if (port.nested) {
            // Recurses through the animator's own ports and ends at ports without a nested list.
            pane->NestedFrame(true)->BuildFromPorts(port.nested.get(), mix, showEditors);
            pane->SetDisabled(!port.nested->bypassed);
        } else {
            pane->DropNestedFrame();
        }
        // 6. The input's control assignment.
        applyCtrl(pane);
    }
    // What is left from used on matched no port of this build.
    RemovePanes(used, fPanes.size());
    fBuilding = false;
    Stack();
}
