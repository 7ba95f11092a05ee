/*
 * Builds the value panes of a parameter frame: a control for one input, translated to and from the
 * value text the owner stores. A user's edit reaches the pane's Handle, which brings the control
 * or stored value up to date where needed and then calls NotifyChange, so the text sent is already
 * the new one. The owner's answer comes back through SetValueText, which updates the display
 * without calling NotifyChange itself. Messages a pane does not consume go on to
 * CInParamPane::Handle. The text window, colour panel and font panel are shared between panes, so
 * a borrower gives them up on losing focus and on destruction.
 */
#include "Orbilume/CSources/Editors/CInParamPanes.h"

#include <algorithm>
#include <cmath>

#include "Common/ObjC/CNumVol.h"
#include "Common/ObjC/CTextSlot.h"
#include "Common/ObjC/LEditText.h"
#include "Common/ObjC/UMachPanel.h"
#include "Common/String/PropertyTree.h"
#include "Lib3/LSources/CoreUI/CColorBtn.h"
#include "Lib3/LSources/CoreUI/CStateButton.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LStdCheck.h"
#include "Lib3/LSources/CoreUI/LTextBox.h"
#include "Lib3/LSources/CoreUI/LTextPane.h"
#include "Lib3/LSources/CoreUI/LTextStyle.h"
#include "Lib3/LSources/CoreUI/LWindowServices.h"
#include "Lib3/LSources/String/UWord.h"
#include "Orbilume/CSources/Editors/CFlatBtn.h"
#include "Orbilume/CSources/Editors/CInParamFrm.h"
#include "Orbilume/CSources/Editors/CTextEditWin.h"
#include "Orbilume/CSources/Editors/CTimeVol.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "Platform/AppKit/ColorPanel.h"
#include "Platform/AppKit/Window.h"

namespace {

constexpr const char* kIndexCommand = "cIndex";
constexpr const char* kModeCommand = "cItem";

// Decides which items are left out of counting in CInParamIndex and get no command in MakeMenu;
// both must use the same test, or menu choices and stored positions would drift apart.
bool IsSeparator(const LString& item) {
    return item.IsEmpty() || item == LString("-");
}

// Ten to the minus decimals, so 2 gives 0.01. The count is capped first and turned into a double
// before the minus sign, since negating an unsigned number would wrap round to a huge one.
float Step(uint32_t decimals) {
    return float(std::pow(10.0, -double(std::min(decimals, CInParamFrm::kMaxDecimals))));
}

// A string pane's field: a click in its text (which focuses it) also opens the shared text window
// for the pane.
class StringField : public LEditText {
public:
    // The pane is both the field's owner and the target of OpenTextWindow; the field keeps only a
    // plain pointer to it.
    StringField(CInParamString* pane, uint32_t mode) : LEditText(pane, mode, 0), fPane(pane) {}
    LMessage Handle(const LMessage& msg) override {
        if (!msg.Is(LMouse_Click)) return LEditText::Handle(msg);
        // The base handling of a click may end with this field deleted, so the watch is asked
        // before fPane is touched. The window opens only when the base answered with an empty
        // message.
        LHandlerWatch watch(this);
        LMessage out = LEditText::Handle(msg);
        if (!watch.IsGone() && out.IsEmpty()) fPane->OpenTextWindow();
        return out;
    }

private:
    CInParamString* fPane;
};

// A menu of the texts, separators for "-" and empty ones, the others bound to the command.
std::unique_ptr<LMenu> MakeMenu(const std::vector<LString>& items, const char* command) {
    auto menu = std::make_unique<LMenu>(nullptr, LString());
    for (const LString& text : items) {
        // A separator is an entry with neither text nor command, but it still takes a place in the
        // menu. Entry positions therefore equal positions in the given list, and HasCommands()
        // tells real items from separators.
        auto* item = new LMenuItem(menu.get());
        if (!IsSeparator(text)) {
            item->SetTexts(text);
            item->SetCommand(command);
        }
        menu->AppendItem(item);
    }
    return menu;
}

// The pop-up's readying pass (it starts with every item disabled) for a pane's own menu: the bound
// items enabled, the one showing in the slot marked, the bar synced at once. False for other passes.
bool ReadyOwnMenu(const LMessage& msg, LMenu* menu, CTextSlot* slot, LMessage* answer) {
    if (!msg.Is(LMenuBar_Ready) || !msg.sender || !menu || !slot) return false;
    auto* bar = static_cast<LMenuBar*>(msg.sender);
    // The pass may belong to another menu bar; without this test the pane would answer for menus
    // that are not its own.
    if (!bar->Contains(menu)) return false;
    const LString current = slot->Text();
    for (LMenuItem* item = menu->FirstItem(); item; item = menu->NextItem(item)) {
        // Separators stay disabled. Marking goes by text, so two items with the same text would
        // both be marked.
        if (!item->HasCommands()) continue;
        item->SetEnabled(true);
        item->SetMarked(item->Text() == current);
    }
    *answer = msg.Retarget(bar);
    return true;
}

// The item chosen from a menu popped up under the slot, or null.
LMenuItem* PopUnder(LPane* owner, CTextSlot* slot, LMenu* menu) {
    return LMenu::PopUp(owner, menu, LMenu::Readying::ByOwnerChain(), slot);
}

}  // namespace

// Number.

CInParamNumber::CInParamNumber(LHandler* upper, LPane* owner, uint32_t unitId, const LString& key,
                               float minimum, float maximum, uint32_t decimals)
    : CInParamPane(upper, owner, unitId, key, true, true) {
    // Capped here so that the knob and the step work with the same number of decimals.
    decimals = std::min(decimals, CInParamFrm::kMaxDecimals);
    fKnob = new CNumVol(this, decimals, 0);
    fKnob->SetRange(minimum, maximum, Step(decimals));
    // The pane shows the minimum until the owner sets a value text.
    fKnob->SetValue(minimum);
    fControl = fKnob;
    UseLayout("INPRMNUMBER");
}

LString CInParamNumber::GetValueText() {
    return fKnob->GetText();
}

void CInParamNumber::SetValueText(const LString& text) {
    fKnob->SetValue(CUnitParam::ReadFloat(text));
}

LMessage CInParamNumber::Handle(const LMessage& msg) {
    // The sender is compared because other controls may send the same message; those go on to the
    // base class.
    if (msg.Is(CNumVol_Fix) && msg.sender == fKnob) {
        NotifyChange();
        return LMessage();
    }
    return CInParamPane::Handle(msg);
}

// Time.

CInParamTime::CInParamTime(LHandler* upper, LPane* owner, uint32_t unitId, const LString& key, float minimum,
                           float maximum, uint32_t decimals)
    : CInParamPane(upper, owner, unitId, key, true, true) {
    fKnob = new CTimeVol(this, decimals);
    // The step is taken from the decimals the knob reports, not from the argument, so it fits
    // whatever precision the knob settled on.
    fKnob->SetRange(minimum, maximum, Step(fKnob->Decimals()));
    fKnob->SetValue(minimum);
    fControl = fKnob;
    UseLayout("INPRMTIME");
}

LString CInParamTime::GetValueText() {
    return fKnob->SecondsText();
}

void CInParamTime::SetValueText(const LString& text) {
    fKnob->SetSeconds(CUnitParam::ReadFloat(text));
}

LMessage CInParamTime::Handle(const LMessage& msg) {
    if (msg.Is(CNumVol_Fix) && msg.sender == fKnob) {
        NotifyChange();
        return LMessage();
    }
    return CInParamPane::Handle(msg);
}

// Boolean.

CInParamBool::CInParamBool(LHandler* upper, LPane* owner, uint32_t unitId, const LString& key)
    : CInParamPane(upper, owner, unitId, key, false, false) {
    fCheck = new LStdCheck(this, LStdCtlSpec());
    fControl = fCheck;
    UseLayout("INPRMBOOL");
}

LString CInParamBool::GetValueText() {
    // The text is normalised: a box set with "5" answers "1", and one set with "0" answers the
    // empty text.
    return fCheck->GetValue() ? LString("1") : LString();
}

void CInParamBool::SetValueText(const LString& text) {
    fCheck->SetValue(CUnitParam::ReadInt(text) != 0 ? 1 : 0);
}

LMessage CInParamBool::Handle(const LMessage& msg) {
    if (msg.Is(LStdCheck_Change) && msg.sender == fCheck) {
        NotifyChange();
        return LMessage();
    }
    return CInParamPane::Handle(msg);
}

// Index.

CInParamIndex::CInParamIndex(LHandler* upper, LPane* owner, uint32_t unitId, const LString& key,
                             std::vector<LString> items)
    : CInParamPane(upper, owner, unitId, key, true, true), fItems(std::move(items)) {
    fSlot = new CTextSlot(this, 0);
    fSlot->SetAlignment(LTextBox::kCenter);
    fControl = fSlot;
    UseLayout("INPRMINDEX");
    // Built from the same fItems that CountedItem walks, which lets Handle turn a menu entry into
    // a counted position. The slot then starts on the first counted item.
    fMenu = MakeMenu(fItems, kIndexCommand);
    (void)fSlot->SetText(CountedItem(0));
}

// Defined here, where LMenu is a complete type; the header only declares it, and the unique_ptr
// needs the full type to delete the menu.
CInParamIndex::~CInParamIndex() = default;

// Walks the items past the separators and remembers the last one seen, which serves as the answer
// when n is too large. With "A", "-", "B", position 1 gives "B", 5 also gives "B" and -1 gives
// "A". A list without counted items gives the empty text.
LString CInParamIndex::CountedItem(int32_t n) const {
    LString last;
    int32_t i = 0;
    for (const LString& item : fItems) {
        if (IsSeparator(item)) continue;
        if (i == std::max(n, 0)) return item;
        last = item;
        ++i;
    }
    return last;
}

// Finds the position by comparing texts, so of two equal items the first one counts. Without a
// match the result is the number of counted items, which is 0 for a list of separators alone.
int32_t CInParamIndex::CountedIndex() const {
    int32_t i = 0;
    for (const LString& item : fItems) {
        if (IsSeparator(item)) continue;
        if (item == fSlot->Text()) return i;
        ++i;
    }
    return i;
}

LString CInParamIndex::GetValueText() {
    return UWord::Decimal(CountedIndex());
}

// An out-of-range number is clamped by CountedItem, so the pane may later answer a different
// number from the one it was given: with two distinct items, "7" shows the second and reads back
// as "1".
void CInParamIndex::SetValueText(const LString& text) {
    (void)fSlot->SetText(CountedItem(CUnitParam::ReadInt(text)));
}

// Shared by the menu and the arrow keys. An unchanged text sends nothing, so pressing an arrow at
// either end of the list causes no edit.
void CInParamIndex::Choose(int32_t n) {
    const LString item = CountedItem(n);
    if (item == fSlot->Text()) return;
    (void)fSlot->SetText(item);
    NotifyChange();
}

LMessage CInParamIndex::Handle(const LMessage& msg) {
    if (LMessage answer; ReadyOwnMenu(msg, fMenu.get(), fSlot, &answer)) return answer;
    if (msg.Is(CTextSlot_Click) && msg.sender == fSlot) {
        LMenuItem* chosen = PopUnder(this, fSlot, fMenu.get());
        if (!chosen || !chosen->HasCommand(kIndexCommand)) return LMessage();
        // The entries with commands ahead of the chosen one give its counted position. In "A",
        // "-", "B", choosing "B" passes one such entry, so n is 1.
        int32_t n = 0;
        for (LMenuItem* item = fMenu->FirstItem(); item && item != chosen; item = fMenu->NextItem(item))
            if (item->HasCommands()) ++n;
        Choose(n);
        return LMessage();
    }
    if (msg.Is(LKeyboard_Down) && msg.sender) {
        const uint32_t navi = static_cast<LKeyboard*>(msg.sender)->GetNaviKey();
        if (navi == LKeyboard::kNaviUp || navi == LKeyboard::kNaviDown) {
            // Up from position 0 would give -1 and is held at 0; going past the end is caught by
            // the clamp in CountedItem. The key is consumed even when nothing changes.
            Choose(std::max(CountedIndex() + (navi == LKeyboard::kNaviUp ? -1 : 1), 0));
            return LMessage();
        }
    }
    return CInParamPane::Handle(msg);
}

// String.

CInParamString::CInParamString(LHandler* upper, LPane* owner, uint32_t unitId, const LString& key,
                               uint32_t lines)
    : CInParamPane(upper, owner, unitId, key, false, true),
      fLines(std::clamp<uint32_t>(lines, 1, CInParamFrm::kMaxLines)) {
    fEdit = new StringField(this, fLines >= 2 ? LEditText::kMultiLine : LEditText::kSingleLine);
    fControl = fEdit;
    UseLayout("INPRMSTR");
}

CInParamString::~CInParamString() {
    // The shared window must not keep sending to a pane that is gone.
    CTextEditWin::Detach(this);
}

LString CInParamString::GetValueText() {
    return fEdit->GetText();
}

void CInParamString::SetValueText(const LString& text) {
    // The owner sends the text back after an edit, so an equal text is left alone; otherwise the
    // field would be refilled while the operator is typing. The shared window gets the same
    // treatment, but only while it is attached to this pane.
    if (!(fEdit->GetText() == text)) fEdit->SetText(text);
    if (CTextEditWin* window = CTextEditWin::GetIfAttached(this))
        if (!(window->EditText()->GetText() == text)) window->EditText()->SetText(text);
}

void CInParamString::OpenTextWindow() {
    if (fLines < 2) return;
    CTextEditWin* window = CTextEditWin::Attach(this);
    if (!window) return;
    // The window may still hold the text of its previous user, so it is filled before it is shown.
    window->EditText()->SetText(fEdit->GetText());
    // Over the field: the window's content from the field's top-left corner, at its own size.
    LWindowServices* services = LWindowServices::Get();
    const LPanePort port(fEdit);
    if (services && port.window && window->Window()) {
        const plat::Rect content = port.window->ContentRect();
        const CLRect field = fEdit->Bounds();
        // Screen position is the window content's origin plus the port's origin plus the field's
        // place in the port: 100 + 20 + 5 gives 125. The window's present width and height are
        // kept, so a content 300 wide runs from 125 to 425. If a service or window is lacking, the
        // move is skipped and the window shows where it is.
        const int32_t left = int32_t(content.x) + port.origin.x + field.left;
        const int32_t top = int32_t(content.y) + port.origin.y + field.top;
        const CLRect now = services->ContentRect(window->Window());
        window->SetBoundsOnScreen({left, top, left + now.Width(), top + now.Height()});
    }
    window->ShowWindow();
}

LMessage CInParamString::Handle(const LMessage& msg) {
    if (msg.Is(LEditText_Change) && msg.sender == fEdit) {
        NotifyChange();
        return LMessage();
    }
    if (msg.Is(CTextEditWin_Change)) {
        // The field is updated before the note because GetValueText reads the field, not the
        // window. A change that arrives when the window is no longer attached here is dropped.
        if (CTextEditWin* window = CTextEditWin::GetIfAttached(this)) {
            fEdit->SetText(window->EditText()->GetText());
            NotifyChange();
        }
        return LMessage();
    }
    // There is no return here on purpose of flow: the base class must see the loss of focus as
    // well.
    if (msg.Is(LPane_Unfocus) && msg.sender == fEdit) CTextEditWin::Detach(this);
    return CInParamPane::Handle(msg);
}

// Bypass.

CInParamBypass::CInParamBypass(LHandler* upper, LPane* owner, uint32_t unitId, const LString& key)
    : CInParamPane(upper, owner, unitId, key, false, false) {
    fButton = new CFlatBtn(this, this);
    fControl = fButton;
    UseLayout("INPRMBYPASS");
    Label()->SetAlignment(LTextBox::kLeft);
    (void)Label()->SetTextStyle(LTextStyleH(0));
}

void CInParamBypass::SetValueText(const LString& text) {
    // The state lives in fValue, not in the button; the label's style is its visible sign. Any
    // non-zero number is stored as "1".
    fValue = CUnitParam::ReadInt(text) != 0 ? LString("1") : LString();
    (void)Label()->SetTextStyle(LTextStyleH(fValue.IsEmpty() ? 0 : 2));
}

LMessage CInParamBypass::Handle(const LMessage& msg) {
    if (msg.Is(CFlatBtn_Selected) && msg.sender == fButton) {
        // Flips the stored value through SetValueText so the label follows, and only then
        // notifies, since GetValueText returns fValue.
        SetValueText(fValue.IsEmpty() ? LString("1") : LString());
        NotifyChange();
        return LMessage();
    }
    return CInParamPane::Handle(msg);
}

// Placeholder.

CInParamDummy::CInParamDummy(LHandler* upper, LPane* owner, uint32_t unitId, const LString& key)
    : CInParamPane(upper, owner, unitId, key, false, true) {
    // No control is made, so fControl stays null and HasFocusedControl answers false.
    UseLayout("INPRMDUMMY");
}

// Mode.

CInParamMode::CInParamMode(LHandler* upper, LPane* owner, uint32_t unitId, const LString& key,
                           const PropertyTreeObject& desc, CRecord* unit, bool showEditors)
    : CInParamPane(upper, owner, unitId, key, false, false),
      fDesc(std::make_unique<PropertyTreeObject>(desc)),
      fUnit(unit),
      fShowEditors(showEditors) {
    fSlot = new CTextSlot(this, 0);
    fSlot->SetAlignment(LTextBox::kCenter);
    fControl = fSlot;
    fModes = new CInParamFrm(this, this, 1);
    UseLayout("INPRMMODE");
    // One label is taken per mode, in order. An empty or "-" label becomes a separator but keeps
    // its place, so menu positions match mode indexes.
    std::vector<LString> labels;
    if (const PropertyTreeMember* modes = fDesc->FindMember("modes"))
        for (uint32_t i = 0; i < modes->ObjectCount(); ++i)
            labels.push_back(modes->ObjectAt(i)->GetMemberValue("label"));
    fMenu = MakeMenu(labels, kModeCommand);
    // Comes last because Select uses the slot, the nested frame and the description.
    Select(0);
}

CInParamMode::~CInParamMode() = default;

// Shows a mode and rebuilds the nested frame for it. A negative index becomes 0. One past the last
// mode is kept as the value, but with an empty slot and no nested controls: with three modes, 7
// still reads back as "7". It sends no change note, so construction and SetValueText can use it
// freely.
void CInParamMode::Select(int32_t index) {
    fIndex = std::max(index, 0);
    const PropertyTreeMember* modes = fDesc->FindMember("modes");
    const PropertyTreeObject* mode =
        modes && uint32_t(fIndex) < modes->ObjectCount() ? modes->ObjectAt(uint32_t(fIndex)) : nullptr;
    (void)fSlot->SetText(mode ? mode->GetMemberValue("label") : LString());
    fModes->Clear();  // a mode without controls shows none
    fModes->BuildFromControls(mode, fUnit, fShowEditors);
    fModes->SetUnitId(UnitId());
    // The new mode may have more or fewer controls, so the pane is laid out again within its
    // present bounds, and the handler above is then told that the preferred size may differ.
    BoundsChanged(Bounds());
    Dispatch(LMessage(LPane_Pref, this, Upper()));
}

LString CInParamMode::GetValueText() {
    return UWord::Decimal(fIndex);
}

void CInParamMode::SetValueText(const LString& text) {
    const int32_t index = CUnitParam::ReadInt(text);
    // Skipping an equal index matters: Select clears the nested frame, so the owner's echo of a
    // choice would otherwise throw away the panes just built.
    if (index != fIndex) Select(index);
}

// Unlike CInParamIndex::Choose, this rebuilds and notifies even when the current mode is chosen
// again.
void CInParamMode::Choose(int32_t index) {
    Select(index);
    NotifyChange();
}

// The pane's own reference is tried first, then the panes of the current mode; inputs of the other
// modes have no pane to be found.
CInParamPane* CInParamMode::FindPane(uint32_t unitId, const LString& key) {
    if (CInParamPane* p = CInParamPane::FindPane(unitId, key)) return p;
    return fModes->FindPane(unitId, key);
}

LMessage CInParamMode::Handle(const LMessage& msg) {
    if (LMessage answer; ReadyOwnMenu(msg, fMenu.get(), fSlot, &answer)) return answer;
    if (msg.Is(CTextSlot_Click) && msg.sender == fSlot) {
        LMenuItem* chosen = PopUnder(this, fSlot, fMenu.get());
        if (chosen && chosen->HasCommand(kModeCommand)) Choose(fMenu->IndexOfItem(chosen));
        return LMessage();
    }
    return CInParamPane::Handle(msg);
}

// Colour.

CInParamColor::CInParamColor(LHandler* upper, LPane* owner, uint32_t unitId, const LString& key)
    : CInParamPane(upper, owner, unitId, key, false, true) {
    fButton = new CColorBtn(this);
    fControl = fButton;
    UseLayout("INPRMCOLOR");
}

CInParamColor::~CInParamColor() {
    // The panel holds a plain pointer to this pane, so it must be released before the pane goes.
    // The owner and callback are the same pair given to ChooseColor.
    UMachPanel::CloseColorPanel(this, &CInParamColor::PanelCallback);
}

LString CInParamColor::GetValueText() {
    const LRGBA c = fButton->GetColor();
    const float rgba[4] = {c.red, c.green, c.blue, c.alpha};
    return CUnitParam::FormatRgba(rgba);
}

void CInParamColor::SetValueText(const LString& text) {
    // Starts as opaque black, which is what shows for any component ParseRgba does not fill in.
    float rgba[4] = {0, 0, 0, 1};
    CUnitParam::ParseRgba(text, rgba);
    fButton->SetColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void CInParamColor::PanelChanged(float red, float green, float blue, float alpha) {
    fButton->SetColor(red, green, blue, alpha);
    NotifyChange();
}

void CInParamColor::PanelCallback(void* owner, const LRGB* colour, int32_t) {
    if (!owner || !colour) return;
    const plat::ColorPanel* panel = plat::ColorPanel::Shared();
    // LRGB carries no alpha, so it is read from the shared panel, or taken as opaque when there is
    // none. The colour bytes are scaled to 0..1: 255 becomes 1.0 and 51 becomes 0.2.
    const float alpha = panel ? float(panel->Color().alpha) : 1.0f;
    // The cast is right only because Handle registers a CInParamColor pointer as the owner.
    static_cast<CInParamColor*>(owner)->PanelChanged(colour->red / 255.0f, colour->green / 255.0f,
                                                     colour->blue / 255.0f, alpha);
}

LMessage CInParamColor::Handle(const LMessage& msg) {
    if (msg.Is(CColorBtn::rSelected) && msg.sender == fButton) {
        const LRGBA c = fButton->GetColor();
        auto byte = [](float v) {
            // Non-finite components become 0 before the clamp, since a NaN would pass through it
            // and has no defined rounding. Then 0.5 gives 127.5, rounded to 128, and 1.7 is
            // clamped to 255.
            return uint8_t(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255));
        };
        LRGB colour(byte(c.red), byte(c.green), byte(c.blue));
        (void)UMachPanel::ChooseColor(false, colour, this, &CInParamColor::PanelCallback, false, true);
        return LMessage();
    }
    // Losing focus closes the panel only if the button is no longer active. The message then still
    // goes to the base class.
    if (msg.Is(LPane_Unfocus) && msg.sender == fButton && !fButton->IsActive())
        UMachPanel::CloseColorPanel(this, &CInParamColor::PanelCallback);
    return CInParamPane::Handle(msg);
}

// Font.

CInParamFont::CInParamFont(LHandler* upper, LPane* owner, uint32_t unitId, const LString& key)
    : CInParamPane(upper, owner, unitId, key, false, false) {
    fButton = new CStateButton(this, LStdCtlSpec());
    fControl = fButton;
    UseLayout("INPRMFONT");
}

CInParamFont::~CInParamFont() {
    // The font panel is shared, so it is closed only while this pane is its target; another pane
    // may have borrowed it since.
    if (MMachFontPanel* target = UMachPanel::FontTarget())
        if (target->mRef == this) UMachPanel::CloseFontPanel(this, &CInParamFont::PanelCallback);
}

LString CInParamFont::GetValueText() {
    // The button's title is the value itself; no separate copy of the font name is kept.
    return fButton->GetTitle();
}

void CInParamFont::SetValueText(const LString& text) {
    if (!(fButton->GetTitle() == text)) fButton->SetTitle(text);
}

void CInParamFont::PanelChose(const LString& name) {
    SetValueText(name);
    NotifyChange();
}

void CInParamFont::PanelCallback(void* owner, const SFontDesc* description, int32_t) {
    if (owner && description) static_cast<CInParamFont*>(owner)->PanelChose(description->fontName);
}

LMessage CInParamFont::Handle(const LMessage& msg) {
    if (msg.Is(LStdCtl_Selected) && msg.sender == fButton) {
        SFontDesc description;
        // The panel is opened with the font now shown on the button.
        description.fontName = fButton->GetTitle();
        (void)UMachPanel::ChooseFont(false, description, this, &CInParamFont::PanelCallback, false, 0);
        return LMessage();
    }
    if (msg.Is(LPane_Unfocus) && msg.sender == fButton)
        if (MMachFontPanel* target = UMachPanel::FontTarget())
            if (target->mRef == this) UMachPanel::CloseFontPanel(this, &CInParamFont::PanelCallback);
    return CInParamPane::Handle(msg);
}

// String selection.

CInParamStrSel::CInParamStrSel(LHandler* upper, LPane* owner, uint32_t unitId, const LString& key,
                               uint32_t lines)
    : CInParamPane(upper, owner, unitId, key, true, true), fLines(lines) {
    fSlot = new CTextSlot(this, 0);
    // No menu is made here: fMenu stays null until the first click, and ReadyOwnMenu declines a
    // null menu.
    fSlot->SetAlignment(lines >= 2 ? LTextBox::kLeft : LTextBox::kCenter);
    fControl = fSlot;
    UseLayout("INPRMINDEX");
}

CInParamStrSel::~CInParamStrSel() = default;

LString CInParamStrSel::GetValueText() {
    return fSlot->Text();
}

void CInParamStrSel::SetValueText(const LString& text) {
    (void)fSlot->SetText(text);
}

void CInParamStrSel::SetStrings(std::vector<LString> strings) {
    fStrings = std::move(strings);
}

LMenu* CInParamStrSel::RebuildMenu() {
    const LString current = fSlot->Text();
    std::vector<LString> items;
    const bool listed = std::find(fStrings.begin(), fStrings.end(), current) != fStrings.end();
    // Two empty texts turn into two separators. With "A" and "B" in the list and "C" in the slot,
    // the menu is separator, separator, "A", "B", with nothing marked; an empty slot adds none.
    if (!listed && !current.IsEmpty()) items = {LString(), LString()};
    items.insert(items.end(), fStrings.begin(), fStrings.end());
    // This deletes the previous menu, so pointers to it or its items must not be kept across a
    // call.
    fMenu = MakeMenu(items, kModeCommand);
    for (LMenuItem* item = fMenu->FirstItem(); item; item = fMenu->NextItem(item))
        item->SetMarked(item->HasCommands() && item->Text() == current);
    return fMenu.get();
}

void CInParamStrSel::Choose(const LString& text) {
    if (text == fSlot->Text()) return;
    (void)fSlot->SetText(text);
    NotifyChange();
}

LMessage CInParamStrSel::Handle(const LMessage& msg) {
    if (LMessage answer; ReadyOwnMenu(msg, fMenu.get(), fSlot, &answer)) return answer;
    if (msg.Is(CTextSlot_Click) && msg.sender == fSlot) {
        // The message lets the owner supply fresh strings through SetStrings, and its handling may
        // also delete this pane, hence the watch. The menu is rebuilt only afterwards, so that it
        // holds the new strings.
        LHandlerWatch self(this);
        Dispatch(LMessage(CInParamPane_strsel_Reveal, this, Upper()));
        if (self.IsGone()) return LMessage();
        LMenuItem* chosen = PopUnder(this, fSlot, RebuildMenu());
        if (chosen && chosen->HasCommands()) Choose(chosen->Text());
        return LMessage();
    }
    return CInParamPane::Handle(msg);
}
