/*
 * Edits and draws UTF-8 text held in one string, with an index of paragraphs that carry their byte
 * start, UTF-16 start, top edge and a layout built on demand. Callers speak UTF-16 ranges; inside,
 * offsets are bytes, and ToBytes and ToUnits convert between them. Keys become selectors that the
 * delegate sees first. User edits pass through ChangeText, which asks the delegate, then Splice,
 * Select and DidChange. The word and line moves use layouts that must already exist, so UpdateYs
 * runs before them.
 */
#include "Platform/AppKit/TextView.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/ClipView.h"
#include "Platform/AppKit/Event.h"
#include "Platform/AppKit/Pasteboard.h"
#include "Platform/AppKit/Theme.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/TextEncoding.h"
#include "Platform/Graphics/DrawContext.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/TextLayout.h"

namespace plat {

namespace {

constexpr double kTextViewPad = 2;  // room left of the text, as the framework draws stored text
constexpr double kTextViewPoll = 0.05;
constexpr char kBullet[] = "\xE2\x80\xA2";
// Bullets have a fixed byte length, so an offset in the bullet string divided by 3 is a count of
// code points.
constexpr size_t kBulletLength = 3;

// Gives 0 for an empty or undecodable string, which KeyDown treats as not printable.
uint32_t FirstCodePoint(const std::string& s) {
    size_t pos = 0;
    uint32_t cp = 0;
    return DecodeUtf8Char(reinterpret_cast<const uint8_t*>(s.data()), s.size(), pos, cp) ? cp : 0;
}

size_t CodePoints(std::string_view s) {
    size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The byte offset after `count` code points of s.
size_t AfterCodePoints(std::string_view s, size_t count) {
    size_t i = 0;
    while (i < s.size() && count > 0) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
        --count;
    }
    return i;
}

}  // namespace

Ref<TextView> TextView::Create(const Rect& frame) {
    PLAT_DCHECK_MAIN_THREAD();
    return Adopt(new TextView(frame));
}

TextView::TextView(const Rect& frame) : View(frame), fFont(Font::CreateUser(0)) {
    // There is at least one paragraph even for empty text; ParaIndex and DocumentSize depend on
    // it.
    fParas.emplace_back();
}

TextView::~TextView() {
    // The timer holds a raw pointer to this view, so it must not outlive it.
    StopCaretTimer();
}

// Paragraphs.

size_t TextView::ParaIndex(size_t offset8) const {
    auto it = std::upper_bound(fParas.begin(), fParas.end(), offset8,
                               [](size_t o, const Para& p) { return o < p.start8; });
    return size_t(it - fParas.begin()) - 1;
}

// The end excludes the line break, which sits one byte before the next start. In "ab\ncd"
// paragraph 0 ends at 2, and the last paragraph ends with the text, at 5.
size_t TextView::ParaEnd(size_t index) const {
    return index + 1 < fParas.size() ? fParas[index + 1].start8 - 1 : fText.size();
}

// A binary search over the UTF-16 starts finds the paragraph, so only that paragraph's text is
// walked and not the whole string.
size_t TextView::ToBytes(size_t offset16) const {
    auto it = std::upper_bound(fParas.begin(), fParas.end(), offset16,
                               [](size_t o, const Para& p) { return o < p.start16; });
    const size_t i = size_t(it - fParas.begin()) - 1;
    const Para& p = fParas[i];
    std::string_view text(fText.data() + p.start8, ParaEnd(i) - p.start8);
    return p.start8 + Utf8OffsetForUtf16(text, offset16 - p.start16);
}

size_t TextView::ToUnits(size_t offset8) const {
    offset8 = std::min(offset8, fText.size());
    const size_t i = ParaIndex(offset8);
    const Para& p = fParas[i];
    std::string_view text(fText.data() + p.start8, ParaEnd(i) - p.start8);
    return p.start16 + Utf16OffsetForUtf8(text, offset8 - p.start8);
}

// 0 stands for no wrapping, so a wrapped view gives at least 1: a superview 3 wide would otherwise
// come out as -1.
double TextView::WrapWidth() const {
    if (!fWraps) return 0;
    const double w = Superview() ? Superview()->Frame().width : Frame().width;
    return std::max(1.0, w - 2 * kTextViewPad);
}

// Secure text is laid out as bullets, so byte offsets in the layout differ from those in fText.
// CaretRectAt and OffsetAtPoint translate between the two.
std::string TextView::Shown(const std::string& text) const {
    if (!fSecure) return text;
    std::string out;
    const size_t n = CodePoints(text);
    out.reserve(n * kBulletLength);
    for (size_t i = 0; i < n; ++i) out += kBullet;
    return out;
}

// Builds a paragraph's layout the first time it is needed. A change of the wrap width, such as a
// resized superview, is noticed here and drops all layouts first. The returned reference holds
// only until the next Relayout or Splice of that paragraph.
TextLayout& TextView::Layout(size_t index) {
    const double wrap = WrapWidth();
    if (wrap != fLaidOutWidth) Relayout();
    Para& p = fParas[index];
    if (!p.layout) {
        std::string text = Shown(fText.substr(p.start8, ParaEnd(index) - p.start8));
        p.layout = std::make_unique<TextLayout>(*fFont, text, wrap);
    }
    return *p.layout;
}

void TextView::Relayout() {
    fLaidOutWidth = WrapWidth();
    for (Para& p : fParas) p.layout.reset();
}

// Stacks the paragraphs by summing their heights: heights 16 and 32 give tops 0 and 16. Going
// through Layout, it also builds each missing layout, and callers rely on that.
void TextView::UpdateYs() {
    double y = 0;
    for (size_t i = 0; i < fParas.size(); ++i) {
        fParas[i].y = y;
        y += Layout(i).Height();
    }
}

Size TextView::DocumentSize() {
    UpdateYs();
    double width = 0;
    for (size_t i = 0; i < fParas.size(); ++i) width = std::max(width, Layout(i).Width());
    const Para& last = fParas.back();
    // Padding on both sides plus 1 for the caret, which is 1 wide: text 100 wide gives 105.
    return {width + 2 * kTextViewPad + 1, last.y + Layout(fParas.size() - 1).Height()};
}

void TextView::SizeToFit() {
    const Size doc = DocumentSize();
    Size clip = Superview() ? Superview()->Frame().GetSize() : Frame().GetSize();
    // The view is at least as large as its clip, so its background and its clicks cover the whole
    // visible area. Wrapped text takes the clip's width and does not scroll sideways.
    const double w = fWraps ? clip.width : std::max(clip.width, doc.width);
    const double h = std::max(clip.height, doc.height);
    const Rect f = Frame();
    if (f.width != w || f.height != h) SetFrame({0, 0, w, h});
    if (auto* clipView = Superview()) clipView->SetNeedsDisplay(true);
}

// Text changes.

void TextView::SetString(const std::string& text) {
    PLAT_DCHECK_MAIN_THREAD();
    std::string clean = SanitizeText(text, fFieldEditor);
    fText.clear();
    fParas.clear();
    // Splice looks up paragraphs, so the index must describe the empty text before it is called.
    fParas.emplace_back();
    fUndo.clear();
    fUndoPos = 0;
    fCoalescing = false;
    if (!clean.empty()) {
        // Splice records undo; drop it again.
        Splice(0, 0, clean, false);
        fUndo.clear();
        fUndoPos = 0;
    }
    fCoalescing = false;
    fSelStart = fSelEnd = fAnchor = fText.size();
    SizeToFit();
    SetNeedsDisplay(true);
}

size_t TextView::Length() const {
    return ToUnits(fText.size());
}

// Replaces bytes from..to and is the one place where text, undo list and paragraph index change
// together. It rescans only the touched paragraphs and shifts the starts of those behind them,
// which keep their layouts. It asks no delegate and leaves the selection to the caller.
void TextView::Splice(size_t from, size_t to, const std::string& text, bool coalesce) {
    from = std::min(from, fText.size());
    to = std::clamp(to, from, fText.size());
    if (from == to && text.empty()) return;

    // Undo: typing at the end of the running typing step joins it.
    fUndo.resize(fUndoPos);
    Edit* last = fUndo.empty() ? nullptr : &fUndo.back();
    // Typing a, b, c at offset 0 grows one step whose inserted text becomes "abc". Replacing a
    // selection starts a new step, because from and to differ.
    if (coalesce && fCoalescing && last && from == to && last->at + last->inserted.size() == from) {
        last->inserted += text;
    } else {
        fUndo.push_back({from, fText.substr(from, to - from), text, fSelStart, fSelEnd});
    }
    fUndoPos = fUndo.size();
    fCoalescing = coalesce;

    // Replacing bytes 1 to 4 of "ab\ncd\nef" by "X" touches paragraphs 0 and 1, so begin is 0 and
    // oldEnd is 5. The text becomes "aXd\nef" and newEnd is 5 + 1 - 3 = 3.
    const size_t pa = ParaIndex(from);
    const size_t pb = ParaIndex(to);
    const size_t begin = fParas[pa].start8;
    const size_t oldEnd = ParaEnd(pb);
    const bool hasNext = pb + 1 < fParas.size();
    // Read before the index changes, since it is the base for the UTF-16 shift below.
    const size_t oldNext16 = hasNext ? fParas[pb + 1].start16 : 0;
    fText.replace(from, to - from, text);
    const size_t newEnd = oldEnd + text.size() - (to - from);

    std::vector<Para> fresh;
    size_t start = begin;
    size_t start16 = fParas[pa].start16;
    // Cuts the touched stretch at its line breaks. It adds at least one paragraph, also when the
    // stretch is empty, which keeps the index from running empty.
    for (;;) {
        const void* nl = std::memchr(fText.data() + start, '\n', newEnd - start);
        const size_t end = nl ? size_t(static_cast<const char*>(nl) - fText.data()) : newEnd;
        Para p;
        p.start8 = start;
        p.start16 = start16;
        fresh.push_back(std::move(p));
        start16 += Utf16Length(std::string_view(fText.data() + start, end - start));
        if (!nl) break;
        start = end + 1;
        start16 += 1;
    }
    // Signed, since an edit may shrink the text. In the example above delta8 is 3 - 5 = -2, so the
    // paragraph behind moves from 6 to 4. For UTF-16 the new start is the end of the last fresh
    // paragraph plus 1 for its line break.
    const ptrdiff_t delta8 = ptrdiff_t(newEnd) - ptrdiff_t(oldEnd);
    const ptrdiff_t delta16 = hasNext ? ptrdiff_t(start16 + 1) - ptrdiff_t(oldNext16) : 0;
    for (size_t i = pb + 1; i < fParas.size(); ++i) {
        fParas[i].start8 = size_t(ptrdiff_t(fParas[i].start8) + delta8);
        fParas[i].start16 = size_t(ptrdiff_t(fParas[i].start16) + delta16);
    }
    fParas.erase(fParas.begin() + ptrdiff_t(pa), fParas.begin() + ptrdiff_t(pb) + 1);
    fParas.insert(fParas.begin() + ptrdiff_t(pa), std::make_move_iterator(fresh.begin()),
                  std::make_move_iterator(fresh.end()));
    // Fresh paragraphs have no layout yet; sizing the view builds them.
    SizeToFit();
    SetNeedsDisplay(true);
}

// The route for edits by the user: a read-only view or a delegate that says no stops them. The
// delegate gets the range in UTF-16 units of the text before the change. Returns whether the text
// was changed.
bool TextView::ChangeText(size_t from, size_t to, const std::string& text, bool typing) {
    if (!fEditable) return false;
    const size_t from16 = ToUnits(from);
    const TextRange range{from16, ToUnits(to) - from16};
    if (fDelegate && !fDelegate->TextShouldChange(this, range, text)) return false;
    Splice(from, to, text, typing);
    Select(from + text.size(), from + text.size());
    DidChange();
    return true;
}

void TextView::DidChange() {
    // The delegate may end editing and release this view, which is still used on the next line.
    Ref<TextView> keep = RetainRef(this);
    if (fDelegate) fDelegate->TextDidChange(this);
    ScrollSelectionToVisible();
}

void TextView::InsertText(const std::string& text) {
    PLAT_DCHECK_MAIN_THREAD();
    const std::string clean = SanitizeText(text, fFieldEditor);
    if (clean.empty()) return;
    // While this is set, a delegate that answers TextShouldChange by calling ReplaceCharacters
    // itself has its edit joined to the typing step.
    fTyping = true;
    ChangeText(fSelStart, fSelEnd, clean, true);
    fTyping = false;
}

// The route for edits by the program: it works on a read-only view and does not ask
// TextShouldChange, but it does report TextDidChange.
void TextView::ReplaceCharacters(TextRange range, const std::string& text) {
    PLAT_DCHECK_MAIN_THREAD();
    range = ClipRange(range, Length());
    const size_t from = ToBytes(range.location);
    const size_t to = ToBytes(range.End());
    const std::string clean = SanitizeText(text, fFieldEditor);
    Splice(from, to, clean, fTyping);
    Select(from + clean.size(), from + clean.size());
    DidChange();
}

// Selection.

TextRange TextView::SelectedRange() const {
    const size_t s = ToUnits(fSelStart);
    return {s, ToUnits(fSelEnd) - s};
}

void TextView::SetSelectedRange(TextRange range) {
    PLAT_DCHECK_MAIN_THREAD();
    range = ClipRange(range, Length());
    Select(ToBytes(range.location), ToBytes(range.End()));
}

// Takes the two ends in either order. The anchor is the fixed end and the other end is the head
// that moves: with anchor 5, extending to 2 selects 2 to 5 and keeps the anchor at 5.
void TextView::Select(size_t start, size_t end, bool keepAnchor) {
    start = std::min(start, fText.size());
    end = std::min(end, fText.size());
    if (!keepAnchor) fAnchor = start;
    fSelStart = std::min(start, end);
    fSelEnd = std::max(start, end);
    // Restarts the blink in its visible half, so the caret can be seen right after a move.
    fCaretOn = true;
    SetNeedsDisplay(true);
    PublishSelection();
}

// Selected text of a view in a window becomes the selection pasteboard's (the primary selection).
void TextView::PublishSelection() {
    // Secure text must not reach the pasteboard. An empty selection leaves what was published
    // before.
    if (fSecure || fSelStart == fSelEnd || !GetWindow()) return;
    Pasteboard* board = Pasteboard::Selection();
    std::string selected = fText.substr(fSelStart, fSelEnd - fSelStart);
    std::string held;
    // If the pasteboard already holds just this string with no owner, it is not declared again,
    // since Select calls this even when the selection stays the same.
    if (board->Owner() == nullptr && board->Types().size() == 1 &&
        board->StringForType(Pasteboard::kTypeString, &held) && held == selected)
        return;
    board->DeclareTypes({Pasteboard::kTypeString}, nullptr);
    board->SetString(selected);
}

void TextView::MoveCaret(size_t to, bool extend) {
    // A move ends the typing run, so text typed afterwards becomes its own undo step.
    fCoalescing = false;
    if (extend)
        Select(fAnchor, to, true);
    else
        Select(to, to);
    ScrollSelectionToVisible();
}

// Caret stops (secure text moves by code point over its bullets).

size_t TextView::CaretLeft(size_t at) const {
    if (at == 0) return 0;
    const size_t i = ParaIndex(at);
    const Para& p = fParas[i];
    if (at == p.start8) return at - 1;  // over the line break
    // Without a layout to ask, or over bullets, it steps back to the nearest byte that starts a
    // code point. Otherwise the layout names the stop.
    if (fSecure || !p.layout) {
        size_t b = at - 1;
        while (b > p.start8 && (static_cast<unsigned char>(fText[b]) & 0xC0) == 0x80) --b;
        return b;
    }
    return p.start8 + p.layout->PreviousCaretStop(at - p.start8);
}

size_t TextView::CaretRight(size_t at) const {
    if (at >= fText.size()) return fText.size();
    const size_t i = ParaIndex(at);
    const Para& p = fParas[i];
    // At the paragraph's end the next byte is the line break, which is one step.
    if (at == ParaEnd(i)) return at + 1;
    if (fSecure || !p.layout) {
        size_t b = at + 1;
        while (b < fText.size() && (static_cast<unsigned char>(fText[b]) & 0xC0) == 0x80) ++b;
        return b;
    }
    return p.start8 + p.layout->NextCaretStop(at - p.start8);
}

// Asks the layout for a backspace stop, which need not be the stop the left arrow uses, and so it
// may have to build the layout first.
size_t TextView::BackspaceFrom(size_t at) {
    if (at == 0) return 0;
    if (fSecure) return CaretLeft(at);
    const size_t i = ParaIndex(at);
    const Para& p = fParas[i];
    if (at == p.start8) return at - 1;
    return p.start8 + Layout(i).BackspaceStop(at - p.start8);
}

// Secure text goes to the paragraph's start, so that the jump does not reveal where words begin.
// From the start of any other paragraph the search goes on at the end of the one before. The
// layout must have been built already.
size_t TextView::WordLeft(size_t at) const {
    if (fSecure) return at > 0 ? fParas[ParaIndex(at)].start8 : 0;
    size_t i = ParaIndex(at);
    if (at == fParas[i].start8) {
        if (i == 0) return 0;
        --i;
        at = ParaEnd(i);
    }
    const Para& p = fParas[i];
    return p.start8 + p.layout->PreviousWordStart(at - p.start8);
}

size_t TextView::WordRight(size_t at) const {
    if (fSecure) return ParaEnd(ParaIndex(at));
    size_t i = ParaIndex(at);
    // At a paragraph's end the search goes on from the start of the next one; at the end of the
    // text it stays put.
    if (at == ParaEnd(i)) {
        if (i + 1 >= fParas.size()) return at;
        ++i;
        at = fParas[i].start8;
    }
    const Para& p = fParas[i];
    return p.start8 + p.layout->NextWordEnd(at - p.start8);
}

size_t TextView::LineStartOf(size_t at) const {
    const size_t i = ParaIndex(at);
    const Para& p = fParas[i];
    // An unwrapped paragraph is a single line, so its bounds serve as the line's and no layout is
    // needed.
    if (fSecure || !fWraps) return p.start8;
    return p.start8 + p.layout->LineStart(at - p.start8);
}

size_t TextView::LineEndOf(size_t at) const {
    const size_t i = ParaIndex(at);
    const Para& p = fParas[i];
    if (fSecure || !fWraps) return ParaEnd(i);
    return p.start8 + p.layout->LineEnd(at - p.start8);
}

Rect TextView::CaretRectAt(size_t at) {
    const size_t i = ParaIndex(at);
    UpdateYs();
    Para& p = fParas[i];
    size_t local = at - p.start8;
    // Translates into the bullet string: 4 bytes holding 3 code points become offset 9.
    if (fSecure) local = CodePoints(std::string_view(fText.data() + p.start8, local)) * kBulletLength;
    Rect r = Layout(i).CaretRect(local);
    return {r.x + kTextViewPad, r.y + p.y, 1, r.height};
}

size_t TextView::OffsetAtPoint(Point pt) {
    UpdateYs();
    // Picks the last paragraph whose top is at or above the point. A point above the text thus
    // lands in the first paragraph and one below it in the last.
    size_t i = 0;
    while (i + 1 < fParas.size() && fParas[i + 1].y <= pt.y) ++i;
    const Para& p = fParas[i];
    size_t local = Layout(i).OffsetAt({pt.x - kTextViewPad, pt.y - p.y});
    // The reverse of the translation in CaretRectAt: offset 6 in the bullets is 2 code points,
    // which are then counted off in the real text.
    if (fSecure)
        local = AfterCodePoints(std::string_view(fText.data() + p.start8, ParaEnd(i) - p.start8),
                                local / kBulletLength);
    return p.start8 + local;
}

// Probes one unit beyond the caret's edge at the remembered x, which crosses wrapped lines and
// paragraphs alike. Beyond the top it gives 0, beyond the bottom the text's end.
size_t TextView::Vertical(size_t at, int direction) {
    const Rect caret = CaretRectAt(at);
    // A negative goal means that none is set. Keeping it over a run of moves lets the caret return
    // to its column after passing a short line.
    if (fGoalX < 0) fGoalX = caret.x;
    const double y = direction > 0 ? caret.MaxY() + 1 : caret.y - 1;
    if (y < 0) return 0;
    const Para& last = fParas.back();
    if (y >= last.y + Layout(fParas.size() - 1).Height()) return fText.size();
    return OffsetAtPoint({fGoalX, y});
}

// Undo.

void TextView::Undo() {
    if (fUndoPos == 0 || !fEditable) return;
    // A copy, as the list it comes from is swapped out below.
    Edit e = fUndo[--fUndoPos];
    std::vector<Edit> keep;
    // Splice cuts the list at fUndoPos and records a step of its own. The real list is set aside
    // meanwhile, so the steps to redo survive, and what Splice recorded is thrown away.
    keep.swap(fUndo);
    const size_t pos = fUndoPos;
    Splice(e.at, e.at + e.inserted.size(), e.removed, false);
    fUndo.swap(keep);
    fUndoPos = pos;
    fCoalescing = false;
    Select(e.selStart, e.selEnd);
    DidChange();
}

void TextView::Redo() {
    if (fUndoPos >= fUndo.size() || !fEditable) return;
    Edit e = fUndo[fUndoPos];
    std::vector<Edit> keep;
    keep.swap(fUndo);
    const size_t pos = fUndoPos + 1;
    Splice(e.at, e.at + e.removed.size(), e.inserted, false);
    fUndo.swap(keep);
    fUndoPos = pos;
    fCoalescing = false;
    // A step stores only the selection from before it, so after a redo the caret goes behind the
    // inserted text.
    Select(e.at + e.inserted.size(), e.at + e.inserted.size());
    DidChange();
}

// Pasteboard.

void TextView::Copy() {
    if (fSecure || fSelStart == fSelEnd) return;
    Pasteboard* board = Pasteboard::General();
    board->DeclareTypes({Pasteboard::kTypeString}, nullptr);
    board->SetString(fText.substr(fSelStart, fSelEnd - fSelStart));
}

void TextView::Cut() {
    if (fSecure || !fEditable || fSelStart == fSelEnd) return;
    // The copy is made before the delegate is asked, so the text is on the pasteboard even if the
    // deletion is refused.
    Copy();
    fCoalescing = false;
    ChangeText(fSelStart, fSelEnd, std::string(), false);
}

void TextView::Paste() {
    if (!fEditable) return;
    std::string text;
    // Returns without touching the text or the undo state when the pasteboard has no string.
    if (!Pasteboard::General()->StringForType(Pasteboard::kTypeString, &text)) return;
    const std::string clean = SanitizeText(text, fFieldEditor);
    if (clean.empty()) return;
    fCoalescing = false;
    ChangeText(fSelStart, fSelEnd, clean, false);
}

// The middle button pastes the selection pasteboard's text where it is pressed.
void TextView::OtherMouseDown(const Event& event) {
    PLAT_DCHECK_MAIN_THREAD();
    if (event.buttonNumber != 2 || !fEditable || !fSelectable) {
        View::OtherMouseDown(event);
        return;
    }
    Ref<TextView> keep = RetainRef(this);
    std::string text;
    if (!Pasteboard::Selection()->StringForType(Pasteboard::kTypeString, &text)) return;
    const std::string clean = SanitizeText(text, fFieldEditor);
    if (clean.empty()) return;
    Point content = event.location;
    // An event that carries another window's number is taken to hold screen coordinates.
    if (Window* w = GetWindow(); w && event.windowNumber != w->Number())
        content = w->ConvertFromScreen(content);
    UpdateYs();
    const size_t at = OffsetAtPoint(ConvertFromContent(content));
    fCoalescing = false;
    fGoalX = -1;
    // The caret moves to the pointer first, so the paste is inserted there and does not replace a
    // selection elsewhere.
    Select(at, at);
    ChangeText(at, at, clean, false);
}

// A selection takes precedence over the range the command worked out. An empty range does nothing,
// as for a backspace at the start of the text.
void TextView::DeleteSelectionOr(size_t from, size_t to) {
    if (fSelStart != fSelEnd) {
        from = fSelStart;
        to = fSelEnd;
    }
    if (from >= to) return;
    fCoalescing = false;
    ChangeText(from, to, std::string(), false);
}

// Commands.

void TextView::DoCommandBySelector(const char* selector) {
    PLAT_DCHECK_MAIN_THREAD();
    Ref<TextView> keep = RetainRef(this);
    // The delegate may perform the command itself; true keeps the editor from acting on it as
    // well.
    if (fDelegate && fDelegate->TextDoCommandBySelector(this, selector)) return;
    PerformSelector(selector);
}

// Returns false only for a selector it does not know. A known one gives true even when it changed
// nothing, as with copy on an empty selection.
bool TextView::PerformSelector(const char* selector) {
    PLAT_DCHECK_MAIN_THREAD();
    std::string_view s(selector ? selector : "");
    constexpr std::string_view kModify = "AndModifySelection:";
    const bool extend = s.size() > kModify.size() && s.ends_with(kModify);
    // "moveLeftAndModifySelection:" and "moveLeft:" both give "moveLeft". For an empty selector
    // size() - 1 wraps to the largest value, which substr cuts to the length, so base is empty and
    // matches nothing.
    std::string_view base = extend ? s.substr(0, s.size() - kModify.size()) : s.substr(0, s.size() - 1);
    // The head is the end away from the anchor; extending moves it while the anchor stays.
    const size_t head = fAnchor == fSelStart ? fSelEnd : fSelStart;
    const bool empty = fSelStart == fSelEnd;
    // Lay out the paragraphs the caret moves use.
    if (!fText.empty()) UpdateYs();

    if (base == "moveLeft" || base == "moveBackward") {
        // Without extending, a selection collapses to its left edge and the caret does not step
        // further.
        MoveCaret(!extend && !empty ? fSelStart : CaretLeft(head), extend);
    } else if (base == "moveRight" || base == "moveForward") {
        MoveCaret(!extend && !empty ? fSelEnd : CaretRight(head), extend);
    } else if (base == "moveWordLeft" || base == "moveWordBackward") {
        MoveCaret(WordLeft(head), extend);
    } else if (base == "moveWordRight" || base == "moveWordForward") {
        MoveCaret(WordRight(head), extend);
    } else if (base == "moveToBeginningOfLine" || base == "moveToLeftEndOfLine") {
        MoveCaret(LineStartOf(head), extend);
    } else if (base == "moveToEndOfLine" || base == "moveToRightEndOfLine") {
        MoveCaret(LineEndOf(head), extend);
    } else if (base == "moveToBeginningOfDocument" || base == "pageUp") {
        MoveCaret(0, extend);
    } else if (base == "moveToEndOfDocument" || base == "pageDown") {
        MoveCaret(fText.size(), extend);
    } else if (base == "moveUp" || base == "moveDown") {
        MoveCaret(Vertical(head, base == "moveUp" ? -1 : 1), extend);
        // Leaves before the reset of fGoalX below, so that a run of up and down moves keeps its
        // column.
        return true;
    } else if (s == "deleteBackward:") {
        DeleteSelectionOr(BackspaceFrom(fSelStart), fSelStart);
    } else if (s == "deleteForward:") {
        DeleteSelectionOr(fSelEnd, CaretRight(fSelEnd));
    } else if (s == "deleteWordBackward:") {
        DeleteSelectionOr(WordLeft(fSelStart), fSelStart);
    } else if (s == "deleteWordForward:") {
        DeleteSelectionOr(fSelEnd, WordRight(fSelEnd));
    } else if (s == "deleteToEndOfLine:") {
        DeleteSelectionOr(fSelEnd, LineEndOf(fSelEnd));
    } else if (s == "delete:") {
        DeleteSelectionOr(fSelStart, fSelEnd);
    } else if (s == "insertNewline:" || s == "insertTab:" || s == "insertBacktab:") {
        // A field editor leaves these to its delegate.
        if (!fFieldEditor && s != "insertBacktab:") {
            fCoalescing = false;
            ChangeText(fSelStart, fSelEnd, s == "insertTab:" ? "\t" : "\n", false);
        }
    } else if (s == "insertNewlineIgnoringFieldEditor:" || s == "insertTabIgnoringFieldEditor:") {
        if (!fFieldEditor)
            ChangeText(fSelStart, fSelEnd, s == "insertTabIgnoringFieldEditor:" ? "\t" : "\n", false);
    } else if (s == "selectAll:") {
        if (fSelectable) Select(0, fText.size());
    } else if (s == "undo:") {
        Undo();
    } else if (s == "redo:") {
        Redo();
    } else if (s == "copy:") {
        Copy();
    } else if (s == "cut:") {
        Cut();
    } else if (s == "paste:") {
        Paste();
    } else if (s == "cancelOperation:" || s == "complete:" || s == "noop:") {
        // Nothing to complete or cancel here.
    } else {
        return false;
    }
    fGoalX = -1;
    return true;
}

// Maps a key to a selector, or null when the key is not an editing command. Command is tested
// before Option for the arrows, and Shift chooses the extending form.
const char* TextView::SelectorForKey(const Event& e) {
    const uint32_t cp =
        FirstCodePoint(e.charactersIgnoringModifiers.empty() ? e.characters : e.charactersIgnoringModifiers);
    const uint32_t m = e.modifierFlags;
    const bool shift = m & kShiftKeyMask, alt = m & kAlternateKeyMask, cmd = m & kCommandKeyMask;
    auto pick = [shift](const char* plain, const char* extended) { return shift ? extended : plain; };
    switch (cp) {
        case 0xF702:
            if (cmd) return pick("moveToLeftEndOfLine:", "moveToLeftEndOfLineAndModifySelection:");
            if (alt) return pick("moveWordLeft:", "moveWordLeftAndModifySelection:");
            return pick("moveLeft:", "moveLeftAndModifySelection:");
        case 0xF703:
            if (cmd) return pick("moveToRightEndOfLine:", "moveToRightEndOfLineAndModifySelection:");
            if (alt) return pick("moveWordRight:", "moveWordRightAndModifySelection:");
            return pick("moveRight:", "moveRightAndModifySelection:");
        case 0xF700:
            if (cmd)
                return pick("moveToBeginningOfDocument:", "moveToBeginningOfDocumentAndModifySelection:");
            return pick("moveUp:", "moveUpAndModifySelection:");
        case 0xF701:
            if (cmd) return pick("moveToEndOfDocument:", "moveToEndOfDocumentAndModifySelection:");
            return pick("moveDown:", "moveDownAndModifySelection:");
        case 0xF729:
            return pick("moveToBeginningOfLine:", "moveToBeginningOfLineAndModifySelection:");
        case 0xF72B:
            return pick("moveToEndOfLine:", "moveToEndOfLineAndModifySelection:");
        case 0xF72C:
            return pick("pageUp:", "pageUpAndModifySelection:");
        case 0xF72D:
            return pick("pageDown:", "pageDownAndModifySelection:");
        case 0x7F:
        case 0x08:
            return alt ? "deleteWordBackward:" : "deleteBackward:";
        case 0xF728:
            return alt ? "deleteWordForward:" : "deleteForward:";
        case '\r':
        case '\n':
        case 0x03:
            return alt ? "insertNewlineIgnoringFieldEditor:" : "insertNewline:";
        case '\t':
            return shift ? "insertBacktab:" : alt ? "insertTabIgnoringFieldEditor:" : "insertTab:";
        case 0x19:
            return "insertBacktab:";
        case 0x1B:
            return "cancelOperation:";
        default:
            break;
    }
    if (cmd && !alt) {
        // Setting bit 0x20 folds upper case to lower case, 'Z' (0x5A) to 'z' (0x7A), so that
        // Shift+Command+Z is found here and becomes redo.
        switch (cp | 0x20) {
            case 'a':
                return "selectAll:";
            case 'c':
                return "copy:";
            case 'x':
                return "cut:";
            case 'v':
                return "paste:";
            case 'z':
                return shift ? "redo:" : "undo:";
            default:
                return nullptr;
        }
    }
    return nullptr;
}

// Tries commands first, then inserts printable text, and hands what is left to View. Option alone
// does not block typing, so characters composed with it are inserted.
void TextView::KeyDown(const Event& e) {
    PLAT_DCHECK_MAIN_THREAD();
    Ref<TextView> keep = RetainRef(this);
    if (const char* selector = SelectorForKey(e)) {
        DoCommandBySelector(selector);
        return;
    }
    const uint32_t cp = FirstCodePoint(e.characters);
    const bool command = e.modifierFlags & (kCommandKeyMask | kControlKeyMask);
    // The function keys arrive as code points from 0xF700 up; those without a selector must not be
    // typed into the text. Only the first code point is tested, but the whole string is inserted.
    const bool printable = cp >= 0x20 && cp != 0x7F && !(cp >= 0xF700 && cp <= 0xF8FF);
    if (command || !printable) {
        View::KeyDown(e);
        return;
    }
    InsertText(e.characters);
}

// Responder and caret.

bool TextView::ResignFirstResponder() {
    // The delegate's TextDidEndEditing may take the view out of its clip and release it.
    Ref<TextView> keep = RetainRef(this);
    StopCaretTimer();
    fCoalescing = false;
    SetNeedsDisplay(true);
    if (fDelegate) fDelegate->TextDidEndEditing(this);
    return true;
}

void TextView::CaretTick(RunLoopTimer*, void* info) {
    auto* self = static_cast<TextView*>(info);
    self->fCaretOn = !self->fCaretOn;
    // With a selection no caret is drawn, so nothing needs a redraw; otherwise only the caret's
    // own rectangle does.
    if (self->fSelStart == self->fSelEnd) self->SetNeedsDisplayInRect(self->CaretRectAt(self->fSelStart));
}

void TextView::StartCaretTimer() {
    PLAT_DCHECK_MAIN_THREAD();
    // A second start while the timer runs keeps the running one and its rhythm.
    if (fCaretTimer && fCaretTimer->IsValid()) return;
    fCaretOn = true;
    fCaretTimer =
        RunLoopTimer::Create(ClockNow() + kCaretBlinkPeriod, kCaretBlinkPeriod, &TextView::CaretTick, this);
    // The common modes keep the caret blinking while the run loop tracks events. If the timer
    // cannot be added, the caret simply stays on.
    if (!RunLoop::Main()->AddTimer(fCaretTimer.get(), kRunLoopCommonModes)) fCaretTimer = nullptr;
}

void TextView::StopCaretTimer() {
    if (fCaretTimer) fCaretTimer->Invalidate();
    fCaretTimer = nullptr;
    fCaretOn = true;
}

void TextView::ScrollSelectionToVisible() {
    auto* clip = Superview();
    if (!clip) return;
    // Follows the moving end, so that extending a long selection scrolls to where the user is
    // working.
    const size_t head = fAnchor == fSelStart ? fSelEnd : fSelStart;
    Rect r = CaretRectAt(head);
    // Widened by the padding on both sides: a caret at x 2 asks for 0 to 5, so at the start of a
    // line the view scrolls fully back.
    r.x -= kTextViewPad;
    r.width += 2 * kTextViewPad;
    // The superview is cast without a check, so this view may only be placed in a ClipView.
    static_cast<ClipView*>(clip)->ScrollRectToVisible(r);
}

void TextView::ScrollPoint(Point p) {
    if (auto* clip = Superview()) static_cast<ClipView*>(clip)->ScrollToPoint(p);
}

// Attributes.

void TextView::SetFieldEditor(bool fieldEditor) {
    // Applies to text that arrives later. Line breaks already in the text stay, so this is set
    // before SetString.
    fFieldEditor = fieldEditor;
}

void TextView::SetSecure(bool secure) {
    if (fSecure == secure) return;
    fSecure = secure;
    // The shown string switches between text and bullets, so the layouts built for the other form
    // are dropped.
    Relayout();
    SetNeedsDisplay(true);
}

void TextView::SetWraps(bool wraps) {
    if (fWraps == wraps) return;
    fWraps = wraps;
    Relayout();
    SizeToFit();
}

void TextView::SetFont(Font* font) {
    if (!font || font == fFont.get()) return;
    fFont = RetainRef(font);
    Relayout();
    SizeToFit();
}

const Font& TextView::GetFont() const {
    return *fFont;
}

void TextView::SetTextColor(const GfxColor& colour) {
    fTextColor = colour;
    SetNeedsDisplay(true);
}

void TextView::SetBackgroundColor(const GfxColor& colour) {
    fBackground = colour;
    SetNeedsDisplay(true);
}

// Drawing and the mouse.

void TextView::DrawRect(const Rect& dirty) {
    DrawContext* ctx = CurrentDrawContext();
    if (!ctx) return;
    if (fDrawsBackground) {
        ctx->SetFillColor(fBackground);
        ctx->FillRect(dirty);
    }
    UpdateYs();
    const Window* w = GetWindow();
    const bool focused = w && w->FirstResponder() == this;
    // Skips the paragraphs that end above the dirty area; the loop below stops at the first one
    // that starts beneath it.
    size_t i = 0;
    while (i + 1 < fParas.size() && fParas[i + 1].y <= dirty.y) ++i;
    for (; i < fParas.size() && fParas[i].y < dirty.MaxY(); ++i) {
        Para& p = fParas[i];
        TextLayout& layout = Layout(i);
        const size_t end = ParaEnd(i);
        if (fSelStart != fSelEnd && fSelStart <= end && fSelEnd >= p.start8) {
            // The selection is cut to this paragraph, which gives its first and last caret
            // position here.
            const Rect a = CaretRectAt(std::max(fSelStart, p.start8));
            const Rect b = CaretRectAt(std::min(fSelEnd, end));
            const double right = std::max(Bounds().width, layout.Width() + kTextViewPad);
            ctx->SetFillColor(theme::Colours().selectedTextBackground);
            if (a.y == b.y) {
                // At least 1 wide, so that an empty paragraph inside a selection still shows a
                // mark.
                ctx->FillRect({a.x, a.y, std::max(1.0, b.x - a.x), a.height});
            } else {
                ctx->FillRect({a.x, a.y, right - a.x, a.height});
                if (b.y > a.MaxY()) ctx->FillRect({0, a.MaxY(), right, b.y - a.MaxY()});
                ctx->FillRect({0, b.y, b.x, b.height});
            }
        }
        // Drawn after the highlight, which would otherwise cover the text.
        layout.Draw(*ctx, {kTextViewPad, p.y}, fTextColor);
    }
    if (focused && fEditable && fSelStart == fSelEnd && fCaretOn) {
        ctx->SetFillColor(fCaretColor);
        ctx->FillRect(CaretRectAt(fSelStart));
    }
}

// Sets the selection from the click, then runs its own event loop until the button is released,
// extending the selection as the pointer is dragged.
void TextView::MouseDown(const Event& event) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!fSelectable) return;
    Ref<TextView> keep = RetainRef(this);
    Window* w = GetWindow();
    auto local = [&](const Event& e) {
        Point content = e.location;
        if (w && e.windowNumber != w->Number()) content = w->ConvertFromScreen(e.location);
        return ConvertFromContent(content);
    };
    const int32_t clicks = std::max(1, event.clickCount);
    fCoalescing = false;
    fGoalX = -1;
    UpdateYs();
    const size_t at = OffsetAtPoint(local(event));
    size_t anchorStart = at, anchorEnd = at;
    if (clicks == 2 && !fSecure) {
        const size_t i = ParaIndex(at);
        // WordAt works within the paragraph, so its start is added to turn the result into offsets
        // in the whole text.
        Layout(i).WordAt(at - fParas[i].start8, anchorStart, anchorEnd);
        anchorStart += fParas[i].start8;
        anchorEnd += fParas[i].start8;
    } else if (clicks >= 3 || (clicks == 2 && fSecure)) {
        const size_t i = ParaIndex(at);
        anchorStart = fParas[i].start8;
        anchorEnd = ParaEnd(i);
    }
    if (event.modifierFlags & kShiftKeyMask) {
        const size_t anchor = fAnchor;
        // The old anchor stays, and the selection grows to the far edge of what was clicked, so a
        // double click with Shift takes in the whole word on either side.
        Select(anchor, at < anchor ? anchorStart : anchorEnd, true);
    } else {
        Select(anchorStart, anchorEnd);
    }
    if (!w) return;
    Application* app = Application::Shared();
    // The end that stays in place during the drag; after a double click this is the word's start.
    const size_t fixedStart = fAnchor == fSelStart ? fSelStart : fSelEnd;
    for (;;) {
        Event e;
        // Waits in short slices, so that the loop also ends when the application loses activity or
        // is asked to quit and no mouse-up arrives.
        if (!app->NextEvent(kAnyEventMask, ClockNow() + kTextViewPoll, kEventTrackingRunLoopMode, true, &e)) {
            if (!app->IsActive() || app->TerminationRequested()) break;
            continue;
        }
        if (e.type == EventType::kLeftMouseUp) break;
        if (e.type != EventType::kLeftMouseDragged) {
            // Keys and other events are still delivered during the drag, while mouse events other
            // than dragging and the release are dropped.
            if (!e.IsMouse()) app->SendEvent(e);
            continue;
        }
        const Point p = local(e);
        const size_t to = OffsetAtPoint(p);
        Select(fixedStart, to, false);
        fAnchor = fixedStart;
        // Scrolls to the pointer, so a drag beyond the clip's edge brings more text into view.
        if (auto* clip = Superview()) static_cast<ClipView*>(clip)->ScrollRectToVisible({p.x, p.y, 1, 1});
    }
}

}  // namespace plat
