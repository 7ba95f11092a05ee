/*
 * Draws a text field itself while it is idle and puts a CEditText over it for editing.
 * StateChanged controls the editor's life: kFocus makes it, kUnfocus or a hidden parent releases
 * it, and its text then goes back into fText. While the editor exists it holds the current text
 * and fText may be behind, so readers go through GetText. Changes, the loss of focus and keys not
 * left to the editor are reported to the upper handler. The scroll bars keep the scroll position
 * for the drawn text and follow the editor while there is one.
 */
#include "Common/ObjC/LEditText.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "Common/ObjC/CEditText.h"
#include "Common/ObjC/CMacCursor.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPaint.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LScrollBar.h"
#include "Platform/AppKit/Theme.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/TextEncoding.h"
#include "Platform/Graphics/DrawContext.h"
#include "Platform/Graphics/Font.h"

namespace {

constexpr int32_t kIBeam = 2;
constexpr uint32_t kTextBackground = 6;
constexpr uint32_t kAnyModifier =
    plat::kShiftKeyMask | plat::kControlKeyMask | plat::kAlternateKeyMask | plat::kCommandKeyMask;

// Set while "LEditText_Down" travels: cleared when it comes back to the field unhandled.
uint8_t gKeyTaken = 0;

// Gives one star per character, not per byte: UTF-8 continuation bytes (10xxxxxx) are skipped, so
// the three bytes of "é1" become two stars.
std::string Stars(const LString& text) {
    std::string out;
    for (uint32_t i = 0; i < text.Length(); ++i)
        if ((text.Text()[i] & 0xC0) != 0x80) out += '*';
    return out;
}

}  // namespace

LEditText::LEditText(LPane* owner, uint32_t mode, uint32_t options)
    : LPane(owner, owner),
      fOptions(options),
      fMode(mode),
      fStyle(1),
      fBackground(LColor::System(kTextBackground)) {
    SetOwnBackgroundBit(true);
    BuildScrollBars();
}

LEditText::~LEditText() {
    // Dropping the focus tells the upper handler ("LEditText_Unfocused").
    ChangeState(kHide);
    fEditor.reset();
    fVBar.reset();
    fHBar.reset();
}

// kMultiLine can have both bars, kWrapped only the vertical one as its lines fit the width, and
// other modes have none. A bar that is still wanted is kept, and with it its value.
void LEditText::BuildScrollBars() {
    const bool bars = fOptions & kScrollBars;
    const bool wantV = bars && (fMode == kMultiLine || fMode == kWrapped);
    const bool wantH = bars && fMode == kMultiLine;
    if (!wantV) fVBar.reset();
    if (!wantH) fHBar.reset();
    if (wantV && !fVBar) fVBar = std::make_unique<LScrollBar>(this, LStdCtlSpec{}, true, true);
    if (wantH && !fHBar) fHBar = std::make_unique<LScrollBar>(this, LStdCtlSpec{}, false, true);
    PlaceScrollBars();
}

int32_t LEditText::VBarWidth() const {
    return fVBar ? fVBar->Bounds().Width() : 0;
}

int32_t LEditText::HBarHeight() const {
    return fHBar ? fHBar->Bounds().Height() : 0;
}

// The bounds less frame inset, margins and bars. With an inset of 1, a margin of 3 and a bar 15
// wide, a field from 0 to 100 has its text from 4 to 81.
CLRect LEditText::TextRect() const {
    const CLRect& b = Bounds();
    const int32_t f = FrameInset(), h = HMargin() + f, v = VMargin() + f;
    return {b.left + h, b.top + v, b.right - (h + VBarWidth()), b.bottom - (v + HBarHeight())};
}

CLRect LEditText::InnerFrameRect() const {
    const CLRect& b = Bounds();
    const int32_t f = FrameInset();
    return {b.left + f, b.top + f, b.right - f - VBarWidth(), b.bottom - f - HBarHeight()};
}

// The rectangle the frame is drawn around. On a side with a bar it reaches out to the bounds, so
// that the bar lies inside the frame.
CLRect LEditText::OuterFrameRect() const {
    CLRect r = InnerFrameRect();
    const CLRect& b = Bounds();
    if (fVBar) r.right = b.right;
    if (fHBar) r.bottom = b.bottom;
    return r;
}

// Focus and the editor.

bool LEditText::CanTakeFocus() {
    if (fReadOnly) return false;
    const uint32_t s = State();
    // The pane and its chain of parents must all be shown, and none of them locked.
    if ((s & (kShown | kChainShown)) != (kShown | kChainShown) || (s & (kLocked | kChainLocked)))
        return false;
    LPanePort port(this);
    CLRect inner = InnerFrameRect();
    inner.Shift(port.origin.x, port.origin.y);
    CRgn want(inner);
    CRgn seen = port.clip;
    seen &= want;
    // The whole inner frame has to be visible: a field 100 wide whose clip ends at 90 can't be
    // edited.
    return seen == want;
}

CEditText* LEditText::CreateEditor() {
    auto* editor = new CEditText(this, InnerFrameRect(), TextRect(), &LEditText::CharacterFilter, fMode,
                                 fStyle, (fOptions & kPassword) != 0, fLocked, false);
    editor->SetBackgroundColor(fBackground);
    // A colour without data means none was set, and the editor keeps its own.
    if (!(fTextColor.Data() == nullptr)) editor->SetTextColor(fTextColor);
    editor->SetText(fText);
    return editor;
}

// The text has to be fetched before the delete, or what was typed would be lost.
void LEditText::ReleaseEditor(CEditText* editor) {
    if (!editor) return;
    fText = editor->GetText();
    delete editor;
}

void LEditText::MakeEditor() {
    if (fReadOnly || (State() & (kLocked | kChainLocked)) || fEditor) return;
    // The bars hold the scroll position of the drawn text. It is read first and given to the new
    // editor, so that the text does not jump when editing starts.
    const int32_t x = fHBar ? fHBar->GetValue() : 0;
    const int32_t y = fVBar ? fVBar->GetValue() : 0;
    fEditor.reset(CreateEditor());
    // Outside a window there is nothing to edit in.
    if (fEditor && !fEditor->Field()) fEditor.reset();
    if (!fEditor) return;
    ActivateEditor();
    fEditor->SetScrollPosition(x, y);
    UpdateScrollBars();
}

// Does nothing while the window is not the key window; StateChanged calls it again after each
// state change, so the editor gets the keyboard later.
void LEditText::ActivateEditor() {
    if (fEditor && IsFocusedInKeyWindow()) fEditor->Focus(true);
}

void LEditText::Release(bool tell) {
    if (!fEditor) return;
    fEditor->Complete();
    // fEditor is null from here on, so a call that arrives while the editor is being taken down
    // finds a field without one.
    CEditText* editor = fEditor.release();
    ReleaseEditor(editor);
    // Without tell, neither a redraw nor a report follows; this is the case when a parent is
    // hidden.
    if (!tell) return;
    InvalidateText();
    // Comes last, so that a handler asking for the text already gets the final one from fText.
    Unfocused();
}

// Goes through the pane's state so that StateChanged releases the editor and the pane does not
// stay marked as focused.
void LEditText::DropFocus() {
    ChangeState(kUnfocus);
}

// After a move or resize the editor is shifted in place, but a field that is no longer fully
// visible loses the focus instead.
void LEditText::ReplaceEditor() {
    if (!fEditor) return;
    if (!CanTakeFocus()) {
        DropFocus();
        return;
    }
    fEditor->SetRects(InnerFrameRect(), TextRect());
}

// Text and settings.

LString LEditText::GetText() const {
    return fEditor ? fEditor->GetText() : fText;
}

void LEditText::SetText(const LString& text) {
    if (fEditor) {
        // fText is brought up to date before comparing. If it held "a" and the user has typed
        // "ab", setting "a" would otherwise look like no change and be ignored.
        fText = fEditor->GetText();
        if (text == fText) return;
        fEditor->SetText(text);
        fText = text;
        UpdateScrollBars();
        return;
    }
    if (text == fText) return;
    fText = text;
    InvalidateText();
    UpdateScrollBars();
}

void LEditText::SetMode(uint32_t mode) {
    if (mode == fMode) return;
    // The mode is given to an editor only when it is made, so the one in use has to go before the
    // mode changes.
    DropFocus();
    fMode = mode;
    BuildScrollBars();
    InvalidateText();
}

// This is not the pane's kLocked state: CanTakeFocus does not look at fLocked, which is only
// handed to the editor when it is made. An editor already open is therefore dropped.
void LEditText::SetLocked(bool locked) {
    fLocked = locked;
    if (locked) DropFocus();
}

void LEditText::SetReadOnly(bool readOnly) {
    fReadOnly = readOnly;
    if (readOnly) DropFocus();
    // A read-only field is drawn without frame and background, so both have to be redrawn when the
    // flag changes.
    InvalidateFrameArea();
    Invalidate(CRgn(Bounds()), CRgn(Bounds()));
}

void LEditText::SetTextStyle(const LTextStyleH& style) {
    if (Equal(style, fStyle)) return;
    fStyle = style;
    if (fEditor) {
        // The editor takes its style when it is made, so it is released and made again. Calling
        // StateChanged directly skips ChangeState, but the upper handler still gets
        // LEditText_Unfocused on the way.
        StateChanged(kUnfocus);
        StateChanged(kFocus);
    } else {
        InvalidateText();
    }
}

void LEditText::SetBackgroundColor(const LColor& colour) {
    fBackground = colour;
    if (fEditor) fEditor->SetBackgroundColor(colour);
    InvalidateText();
}

void LEditText::SetTextColor(const LColor& colour) {
    fTextColor = colour;
    if (fEditor && colour.Data()) fEditor->SetTextColor(colour);
    InvalidateText();
}

// An unfocused field only asks for the focus; the text is selected when the field has it already.
void LEditText::Activate() {
    if (!IsFocusedInKeyWindow()) {
        Dispatch(LMessage(LPane_ReqFocus, this, Upper()));
        return;
    }
    SelectAll();
}

void LEditText::SelectAll() {
    if (fEditor) fEditor->SelectAll();
}

bool LEditText::HasSelection() const {
    return fEditor && fEditor->HasSelection();
}

bool LEditText::TakeFocus(int32_t, bool) {
    if (CanTakeFocus()) Dispatch(LMessage(LPane_ReqFocus, this, Upper()));
    // If the request was granted during the dispatch, the editor exists by now and its text can be
    // selected.
    if ((State() & kFocused) && fEditor) fEditor->SelectAll();
    return false;
}

// The filter and the reports.

bool LEditText::CharacterFilter(LPane* owner, int32_t flag, LString& replacement) {
    // A non-zero flag lets the replacement through unfiltered.
    if (flag) return true;
    auto* self = static_cast<LEditText*>(owner);
    const auto* bytes = replacement.Text();
    const size_t n = replacement.Length();
    std::string accepted;
    accepted.reserve(std::min<size_t>(n, 64));
    size_t pos = 0;
    while (pos < n) {
        const size_t start = pos;
        uint32_t cp = 0;
        if (!plat::DecodeUtf8Char(bytes, n, pos, cp)) {
            // After a malformed sequence only one byte is skipped, so the text behind it survives:
            // the bytes "a", FF, "b" become "ab".
            pos = start + 1;
            continue;
        }
        // The original bytes of an accepted character are copied, so nothing is encoded anew.
        if (self->AcceptChar(cp)) accepted.append(reinterpret_cast<const char*>(bytes) + start, pos - start);
    }
    // A deletion (nothing to insert) passes; a text filtered down to nothing is refused.
    if (n == 0) return true;
    LString result(accepted.data(), uint32_t(accepted.size()));
    if (!(result == replacement)) replacement = result;
    return !accepted.empty();
}

bool LEditText::AcceptChar(uint32_t) {
    return true;
}

void LEditText::TextChanged() {
    Dispatch(LMessage(LEditText_Change, this, Upper()));
}

void LEditText::Unfocused() {
    Dispatch(LMessage(LEditText_Unfocused, this, Upper()));
}

// Messages.

LMessage LEditText::Handle(const LMessage& msg) {
    // The editor comes first: an edit message it handles goes no further.
    if (fEditor && fEditor->HandleEditMessage(msg)) return LMessage();
    if (msg.Is(LKeyboard_Down) && fEditor) return HandleKey(msg);
    if (msg.Is(LEditText_Down) && msg.sender == this) {
        // The message sent by HandleKey has come back, so no upper handler took the key.
        gKeyTaken = 0;
        return LMessage();
    }
    if (fEditor && msg.sender == fEditor.get()) {
        if (msg.Is(CEditText_Change)) {
            TextChanged();
            UpdateScrollBars();
            return LMessage();
        }
        if (msg.Is(CEditText_Scroll)) {
            UpdateScrollBars();
            return LMessage();
        }
    }
    if (msg.Is(LScrollBar_Change) && msg.sender && (msg.sender == fVBar.get() || msg.sender == fHBar.get())) {
        // Without an editor a redraw is enough, because Draw reads its offsets from the bars.
        if (fEditor)
            fEditor->SetScrollPosition(fHBar ? fHBar->GetValue() : 0, fVBar ? fVBar->GetValue() : 0);
        else
            InvalidateText();
        return LMessage();
    }
    // A child made when the field is already shown or enabled has missed those state changes, so
    // they are passed to it now. Each is passed only if it holds for both the field and its
    // parents.
    if (msg.Is(LPane_Constructing) && msg.sender && msg.sender != this) {
        auto* child = static_cast<LPane*>(msg.sender);
        const uint32_t s = State();
        if ((s & (kEnabled | kChainEnabled)) == (kEnabled | kChainEnabled)) child->ChangeState(kChainEnable);
        if ((s & (kShown | kChainShown)) == (kShown | kChainShown)) child->ChangeState(kChainShow);
        if (s & kKeyWindow) child->ChangeState(kKeyOn);
        return LMessage();
    }
    LMessage mouse = HandleMouse(msg);
    if (mouse.IsEmpty()) return mouse;
    return LPane::Handle(msg);
}

// Decides whether a key belongs to the editor or is first offered to the upper handler as
// LEditText_Down. Keys that are offered include ordinary letters, Return outside the multi-line
// modes and Tab outside kMultiLine.
LMessage LEditText::HandleKey(const LMessage& msg) {
    auto* kb = static_cast<LKeyboard*>(msg.sender);
    if (!kb) return LPane::Handle(msg);
    const uint32_t navi = kb->GetNaviKey();
    const uint8_t ch = kb->Char();
    const bool modifier = kb->Modifiers() & kAnyModifier;
    const bool multi = fMode == kMultiLine || fMode == kWrapped;
    bool editorSees = false;
    // Arrow keys go to the editor when a modifier is held or not all text is selected; Up and Down
    // also need a multi-line mode unless there is a modifier. So a plain Down in a single line is
    // offered upwards, while Shift-Down stays with the editor.
    if (navi == LKeyboard::kNaviLeft || navi == LKeyboard::kNaviRight)
        editorSees = modifier || !fEditor->AllSelected();
    else if (navi == LKeyboard::kNaviUp || navi == LKeyboard::kNaviDown)
        editorSees = modifier || (multi && !fEditor->AllSelected());
    else if (ch == 13 || ch == 3)
        editorSees = multi;
    else if (ch == 8 || ch == 127)
        editorSees = true;
    else if (ch == 9)
        editorSees = fMode == kMultiLine;
    if (editorSees) {
        // The message ends here, but the key is marked as not handled, which leaves it to the
        // editor.
        kb->SetHandled(false);
        return LMessage();
    }
    // Starts as taken and is cleared only if the message returns to this field; a 1 after the
    // dispatch means that a handler has used the key.
    gKeyTaken = 1;
    LHandlerWatch watch(this);
    Dispatch(LMessage(LEditText_Down, this, Upper()));
    // The handler may have destroyed this field, and then no member may be touched.
    if (watch.IsGone()) return LMessage();
    if (gKeyTaken) {
        gKeyTaken = 0;
        kb->SetHandled(true);
        return LMessage();
    }
    LMessage mouse = HandleMouse(msg);
    if (mouse.IsEmpty()) return mouse;
    return LPane::Handle(msg);
}

// Converts from screen to window content and then to the pane's own coordinates. Outside a window
// the screen position is returned unchanged.
CLPoint LEditText::LocalMouse() const {
    LMouse* mouse = LMouse::Get();
    CLPoint p = mouse ? mouse->Location() : CLPoint{};
    LPanePort port(const_cast<LEditText*>(this));
    if (port.window) {
        const plat::Point content = port.window->ConvertFromScreen({double(p.x), double(p.y)});
        p = {int32_t(content.x) - port.origin.x, int32_t(content.y) - port.origin.y};
    }
    return p;
}

// Returns the message itself when it is not used and an empty one when it is; the callers rely on
// this to decide whether to pass it on.
LMessage LEditText::HandleMouse(const LMessage& msg) {
    if (fReadOnly || (State() & (kLocked | kChainLocked))) return msg;
    if (msg.Is(LMouse_Cursor)) {
        if (!TextRect().Contain(LocalMouse())) return msg;
        CMacCursor::SetStandard(kIBeam);
        return LMessage();
    }
    if (msg.Is(LMouse_Click)) {
        if (!TextRect().Contain(LocalMouse())) return msg;
        // A click on a field that may not take the focus is used up without effect.
        if (!CanTakeFocus()) return LMessage();
        LHandlerWatch watch(this);
        Dispatch(LMessage(LPane_ReqFocus, this, Upper()));
        if (watch.IsGone()) return LMessage();
        // If the focus was granted during the dispatch, the new editor gets the same click, so
        // that one click both focuses the field and reaches the text.
        if (fEditor) {
            fEditor->MouseDown();
            InvalidateText();
        }
        return LMessage();
    }
    if (msg.Is(LMouse_Wheel)) {
        LMouse* mouse = LMouse::Get();
        if (!mouse) return msg;
        const int32_t dx = mouse->WheelX(), dy = mouse->WheelY();
        // The larger movement picks the bar, with ties going to the vertical one. For dx 2 and dy
        // -5 the vertical bar is used and its value rises by 5.
        LScrollBar* bar = std::abs(dy) >= std::abs(dx) ? fVBar.get() : fHBar.get();
        const int32_t d = std::abs(dy) >= std::abs(dx) ? dy : dx;
        if (!bar) return msg;
        const int32_t old = bar->GetValue();
        bar->SetValue(old - d);
        // Sent only if the value really moved, as it may already be at the end of its range;
        // Handle then scrolls the editor or redraws.
        if (bar->GetValue() != old) Dispatch(LMessage(LScrollBar_Change, bar, this));
        return LMessage();
    }
    return msg;
}

// State and geometry.

void LEditText::StateChanged(uint32_t op) {
    LPane::StateChanged(op);
    auto passOn = [this](uint32_t o) {
        if (fVBar) fVBar->ChangeState(o);
        if (fHBar) fHBar->ChangeState(o);
    };
    switch (op) {
        case kShow:
        case kHide:
            InvalidateFrameArea();
            // For the bars a change of the field itself is a change in their chain, so they get
            // the chain form of it.
            passOn(op == kShow ? kChainShow : kChainHide);
            break;
        case kChainShow:
        case kChainEnable:
        case kChainDisable:
            passOn(op);
            break;
        case kChainHide:
            // No report is sent here, unlike for kUnfocus.
            Release(false);
            passOn(op);
            break;
        case kMoved:
            ReplaceEditor();
            passOn(op);
            break;
        case kFocus:
            InvalidateFrameArea();
            // An editor that already exists is kept, with the text being typed.
            if (!fEditor && CanTakeFocus()) MakeEditor();
            break;
        case kUnfocus:
            InvalidateFrameArea();
            if (fEditor) Release(true);
            break;
        case kKeyOn:
        case kKeyOff:
            if (State() & kFocused) {
                InvalidateFrameArea();
                passOn(op);
            }
            break;
        case kRelayout:
            // The editor is given up before the bars are updated, so their range is measured from
            // the field's own text.
            DropFocus();
            UpdateScrollBars();
            Invalidate(CRgn(Bounds()), CRgn(Bounds()));
            break;
        default:
            break;
    }
    // Runs after every change, which is how an editor gets the keyboard once its window becomes
    // the key window.
    if (fEditor && IsFocusedInKeyWindow()) ActivateEditor();
}

// Each bar stops short of the other, so the corner stays free. For a 100 by 60 field with an inset
// of 1 and bars 15 thick, the vertical bar spans 84 to 99 across and 1 to 44 down, the horizontal
// one 1 to 84 across and 44 to 59 down.
void LEditText::PlaceScrollBars() {
    const CLRect& b = Bounds();
    const int32_t f = FrameInset();
    const int32_t vw = fVBar ? fVBar->SystemScrollerWidth() : 0;
    const int32_t hh = fHBar ? fHBar->SystemScrollerWidth() : 0;
    if (fVBar) fVBar->SetBounds({b.right - f - vw, b.top + f, b.right - f, b.bottom - f - hh});
    if (fHBar) fHBar->SetBounds({b.left + f, b.bottom - f - hh, b.right - f - vw, b.bottom - f});
}

void LEditText::BoundsChanged(const CLRect& old) {
    LPane::BoundsChanged(old);
    const CLRect& b = Bounds();
    if ((b.Width() != old.Width() || b.Height() != old.Height()) && (fVBar || fHBar)) {
        PlaceScrollBars();
        UpdateScrollBars();
    }
    // Follows the placing of the bars, because the editor's rectangles depend on their sizes.
    ReplaceEditor();
    if ((State() & (kShown | kChainShown)) == (kShown | kChainShown) && GetWindow()) {
        CLRect o = old, n = b;
        // Both the old and the new place are grown by one before they are joined, as the frame may
        // reach past the bounds.
        o.Inset(-1, -1);
        n.Inset(-1, -1);
        CRgn area(o);
        area |= CRgn(n);
        Invalidate(area, area);
    }
}

void LEditText::UpdateScrollBars() {
    if (!fVBar && !fHBar) return;
    Extent content;
    if (fEditor) {
        const plat::Size s = fEditor->DocumentSize();
        // Adding 0.999 rounds a fraction up, so 100.2 becomes 101 while 100.0 stays 100; otherwise
        // the last part of the text might not be reachable.
        content = {int32_t(s.width + 0.999), int32_t(s.height + 0.999)};
    } else {
        LPanePort port(this);
        LDrawContext measure(port);
        content = MeasureText(measure);
    }
    const CLRect t = TextRect();
    const plat::Font* font = fStyle.Font();
    const int32_t line = font ? int32_t(font->LineHeight() + 0.999) : 16;
    const CLPoint scroll = fEditor ? fEditor->GetScrollPosition() : CLPoint{};
    if (fVBar) {
        const int32_t value = fEditor ? scroll.y : fVBar->GetValue();
        // The upper limit is what does not fit: 300 of content in a height of 100 gives 200. The
        // last argument is the visible height less one line, 84 for a line of 16, but at least 1.
        fVBar->SetRange(value, 0, std::max(content.height - t.Height(), 0), std::max(t.Height() - line, 1));
    }
    if (fHBar) {
        const int32_t value = fEditor ? scroll.x : fHBar->GetValue();
        // The 2 added to the content width make up for the 2 by which Draw shifts the text to the
        // right.
        fHBar->SetRange(value, 0, std::max(content.width - t.Width() + 2, 0), std::max(t.Width() - line, 1));
    }
}

void LEditText::InvalidateFrameArea() {
    if (fOptions & kNoFrame) return;
    CLRect outer = OuterFrameRect();
    CLRect grown = outer;
    grown.Inset(-kFrameShapeWidth, -kFrameShapeWidth);
    CRgn ring(grown);
    // Cutting out the inside leaves only a ring, so a focus change does not redraw the text.
    CLRect inner = outer;
    inner.Inset(1, 1);
    ring -= CRgn(inner);
    Invalidate(ring, ring);
}

void LEditText::InvalidateText() {
    const CRgn r(TextRect());
    // A read-only field has no fill of its own, so its text area is passed as the second region
    // too; otherwise that region is empty.
    Invalidate(r, fReadOnly ? r : CRgn());
}

bool LEditText::IntersectsRegion(const CRgn& region) {
    if (fOptions & kNoFrame) return LPane::IntersectsRegion(region);
    if (!(State() & kShown)) return false;
    CLRect r = OuterFrameRect();
    r.Inset(-kFrameShapeWidth, -kFrameShapeWidth);
    CRgn area(r);
    area &= region;
    return !area.IsEmpty();
}

// The bars are asked first. A point on the frame or in the margins belongs to neither them nor the
// text and gives null.
LPane* LEditText::FindPaneAt(const CLPoint& p) {
    if (fVBar && fVBar->Bounds().Contain(p)) return fVBar.get();
    if (fHBar && fHBar->Bounds().Contain(p)) return fHBar.get();
    return TextRect().Contain(p) ? this : nullptr;
}

// Measuring and drawing.

LEditText::Extent LEditText::MeasureText(LDrawContext&) {
    LTextBox box;
    box.SetStyle(fStyle);
    // Reads through GetText, so text still being edited is measured. A password is measured as the
    // stars that are drawn, whose width differs from the text's.
    LString text = GetText();
    if (fOptions & kPassword) {
        const std::string stars = Stars(text);
        text = LString(stars.data(), uint32_t(stars.size()));
    }
    box.SetText(text);
    box.SetMode(fMode == kWrapped ? LTextBox::kWrapped : LTextBox::kMultiLine);
    Extent e;
    e.width = box.Width();
    // Wrapped text has a height only for a given width, so this result changes with the field's
    // bounds.
    e.height = fMode == kWrapped ? box.HeightForWidth(TextRect().Width()) : box.TextHeight();
    return e;
}

// Uses fText directly, which is right only while no editor exists; Draw calls it just in that
// case.
void LEditText::DrawText(LDrawContext& ctx, const CLRect& r) {
    fDrawer.SetStyle(fStyle);
    fDrawer.SetColor(fTextColor);
    fDrawer.SetMode(fMode == kMultiLine ? LTextBox::kMultiLine
                    : fMode == kWrapped ? LTextBox::kWrapped
                                        : LTextBox::kTopLine);
    if (fOptions & kPassword) {
        const std::string stars = Stars(fText);
        fDrawer.SetText(LString(stars.data(), uint32_t(stars.size())));
    } else {
        fDrawer.SetText(fText);
    }
    fDrawer.SetRect(r);
    fDrawer.SetScrolls(!fReadOnly);
    fDrawer.Draw(ctx);
}

void LEditText::Draw(LDrawContext& ctx) {
    const CLRect outer = OuterFrameRect();
    const CLRect inner = InnerFrameRect();
    if (!fReadOnly && !(fOptions & kNoFrame)) {
        // Pending changes of the context have to be applied before the native context is drawn
        // into directly.
        ctx.ApplyPending();
        if (plat::DrawContext* native = ctx.Native()) {
            plat::GStateScope state(*native);
            plat::theme::DrawFieldFrame(
                *native,
                {double(outer.left), double(outer.top), double(outer.Width()), double(outer.Height())},
                IsFocusedInKeyWindow());
        }
    }
    CRgn innerRgn(inner);
    innerRgn &= ctx.Clip();
    if (!innerRgn.IsEmpty()) {
        const CLRect text = TextRect();
        if (fEditor) {
            if (!fReadOnly) {
                // The editor covers the text rectangle itself, so only the margin around it is
                // filled here.
                CRgn between(inner);
                between -= CRgn(text);
                LPaint(between, fBackground).Fill(ctx);
            }
        } else {
            if (!fReadOnly) LPaint(CRgn(inner), fBackground).Fill(ctx);
            const int32_t sx = fHBar ? fHBar->GetValue() : 0;
            const int32_t sy = fVBar ? fVBar->GetValue() : 0;
            CLRect moved = text;
            // Unscrolled text starts 2 to the right of the text rectangle; with the horizontal bar
            // at 30 it starts 28 to the left of it.
            moved.Shift(2 - sx, -sy);
            // The rectangle has to hold the whole text, not just the visible part. For a text area
            // from 0 to 100 scrolled by 80, the shifted one ends at 20; with 300 of text it is
            // extended to 220.
            if (fMode != kSingleLine)
                moved.bottom = std::max(moved.bottom, moved.top + MeasureText(ctx).height);
            LClipScope clip(ctx, text);
            DrawText(ctx, moved);
        }
    }
    if (fVBar) fVBar->Draw(ctx);
    if (fHBar) fHBar->Draw(ctx);
}

// Preferred sizes.

int32_t LEditText::PreferredWidth(LDrawContext& ctx, int32_t kind) {
    const int32_t f = FrameInset(), hm = HMargin();
    const int32_t vbar = fVBar ? fVBar->SystemScrollerWidth() : 0;
    switch (kind) {
        case -13: {
            LTextBox box;
            box.SetStyle(fStyle);
            return box.WidthOf("M");
        }
        case -11:
        case -1:
            return 2 + hm + f;
        case -2:
            return 2 * (hm + f) + 2 + vbar;
        default:
            if (kind < 0) return LPane::PreferredWidth(ctx, kind);
            return MeasureText(ctx).width + 2 * (hm + f) + 3 + vbar;
    }
}

int32_t LEditText::PreferredHeight(LDrawContext& ctx, int32_t kind) {
    const int32_t f = FrameInset(), vm = VMargin();
    const int32_t hbar = fHBar ? fHBar->SystemScrollerWidth() : 0;
    switch (kind) {
        case -12:
        case -10: {
            LTextBox box;
            box.SetStyle(fStyle);
            // Counts the margin and inset on one side only, unlike the full height below.
            return box.LineHeight() + vm + f;
        }
        case -11:
        case -1:
            return vm + f;
        case -2:
            return 2 * (vm + f) + hbar;
        default:
            if (kind < 0) return LPane::PreferredHeight(ctx, kind);
            // In wrapped mode the text is measured at the field's present width, so the width has
            // to be set before this height is of use.
            return MeasureText(ctx).height + 2 * (vm + f) + hbar;
    }
}
