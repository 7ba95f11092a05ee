/*
 * Keeps a one-line text field down to what a number can hold and reports finished entries to the
 * upper handler. Typing sets the dirty flag; Return, Enter or the loss of focus clears it and
 * sends LNumEdit_Enter, so one edit is reported once. AcceptChar filters single characters, and
 * Sanitized then cuts the whole text by position.
 */
#include "Common/ObjC/LNumEdit.h"

#include "Lib3/LSources/CoreUI/LKeyboard.h"

namespace {
constexpr uint32_t kNumberStyle = 3;
}

LNumEdit::LNumEdit(LPane* owner, bool decimalsOn, uint32_t options)
    : CAsciiEditText(owner, kSingleLine, options), fDecimalsOn(decimalsOn ? 1 : 0) {
    SetTextStyle(LTextStyleH(kNumberStyle));
}

LNumEdit::~LNumEdit() {
    // Drop the focus while this class still answers: a dirty field enters its value.
    ChangeState(kHide);
}

// Looks at the character alone, so a minus passes at any position here; Sanitized drops a
// misplaced one after the change.
bool LNumEdit::AcceptChar(uint32_t ch) {
    return (ch >= '0' && ch <= '9') || ch == '-' || (ch == '.' && fDecimalsOn == 1);
}

// With decimals on, "-1.5.3" becomes "-1.5"; with them off, "1.5" becomes "1".
LString LNumEdit::Sanitized(const LString& text, bool decimalsOn) {
    const unsigned char* t = text.Text();
    uint32_t n = 0;
    bool point = false;
    for (; n < text.Length(); ++n) {
        const unsigned char c = t[n];
        if (c >= '0' && c <= '9') continue;
        if (c == '-' && n == 0) continue;
        if (c == '.' && decimalsOn && !point) {
            point = true;
            continue;
        }
        break;
    }
    return n == text.Length() ? text : LString(text.CStr(), n);
}

void LNumEdit::TextChanged() {
    fDirty = true;
    LEditText::TextChanged();
}

void LNumEdit::Unfocused() {
    if (fDirty) {
        // Both flags change before the dispatch, so the handler finds a field no longer dirty and
        // an entry not caused by a key.
        fDirty = false;
        fEnteredByKey = false;
        Dispatch(LMessage(LNumEdit_Enter, this, Upper()));
    }
    LEditText::Unfocused();
}

LMessage LNumEdit::HandleNumKey(const LMessage& msg) {
    auto* kb = static_cast<LKeyboard*>(msg.sender);
    const uint32_t navi = kb ? kb->GetNaviKey() : 0;
    if (navi >= LKeyboard::kNaviLeft && navi <= LKeyboard::kNaviDown) return msg.Retarget(Upper());
    if (kb && (kb->Char() == 13 || kb->Char() == 3)) {
        SelectAll();
        if (fDirty) {
            fDirty = false;
            fEnteredByKey = true;
            return LMessage(LNumEdit_Enter, this, Upper());
        }
    }
    return LEditText::Handle(msg);
}

LMessage LNumEdit::Handle(const LMessage& msg) {
    if (msg.Is(LEditText_Change) && msg.sender == this) {
        const LString text = GetText();
        const LString cut = Sanitized(text, fDecimalsOn == 1);
        if (!(cut == text)) SetText(cut);
        return LEditText::Handle(msg);
    }
    if (msg.Is(LKeyboard_Down)) return HandleNumKey(msg);
    // An entry that comes back to the field while it holds the focus is passed on as the plain
    // text field's key press.
    if (msg.Is(LNumEdit_Enter) && msg.sender == this) {
        if (!(State() & kFocused)) return LMessage();
        LKeyboard* kb = LKeyboard::Get();
        if (!kb) return LMessage();
        return LEditText::Handle(LMessage(LKeyboard_Down, kb, this));
    }
    return CAsciiEditText::Handle(msg);
}
