/*
 * Shows a string while idle and lends its place to the window's shared field editor while being
 * edited. Becoming first responder leads to StartEditing, which copies the settings and fValue
 * into the editor and puts it in a clip view over the field. EndEditing takes the string back and
 * undoes this. fEditor tells the two states apart, so the setters store their value and also pass
 * it to a live editor.
 */
#include "Platform/AppKit/TextField.h"

#include "Platform/AppKit/ClipView.h"
#include "Platform/AppKit/Event.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Graphics/DrawContext.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Text.h"

namespace plat {

namespace {

constexpr double kPad = 2;  // as the field editor keeps it

// Counts each byte that is not a UTF-8 continuation byte, which gives one bullet per code point: a
// two-byte letter between two ASCII ones is 4 bytes and yields 3 bullets.
std::string Bullets(const std::string& text) {
    std::string out;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) out += "\xE2\x80\xA2";
    return out;
}

}  // namespace

Ref<TextField> TextField::Create(const Rect& frame, bool secure) {
    PLAT_DCHECK_MAIN_THREAD();
    return Adopt(new TextField(frame, secure));
}

TextField::TextField(const Rect& frame, bool secure)
    : View(frame), fSecure(secure), fFont(Font::CreateUser(0)) {}

TextField::~TextField() {
    // The editor can outlive the field, so its pointer back to the field is cleared.
    if (fEditor) fEditor->SetDelegate(nullptr);
}

std::string TextField::StringValue() const {
    return fEditor ? fEditor->String() : fValue;
}

void TextField::SetStringValue(const std::string& text) {
    PLAT_DCHECK_MAIN_THREAD();
    // Cleaned here because an idle field stores and draws the string without going through the
    // editor, which does its own cleaning.
    std::string clean = SanitizeText(text, IsSingleLine());
    if (fEditor) {
        fEditor->SetString(clean);
        fEditor->ScrollSelectionToVisible();
    } else {
        fValue = std::move(clean);
    }
    SetNeedsDisplay(true);
}

void TextField::SetEditable(bool editable) {
    fEditable = editable;
    if (editable) fSelectable = true;
    if (fEditor) fEditor->SetEditable(editable);
}

void TextField::SetSelectable(bool selectable) {
    fSelectable = selectable;
    if (fEditor) fEditor->SetSelectable(selectable);
}

void TextField::SetFont(Font* font) {
    if (!font) return;
    fFont = RetainRef(font);
    if (fEditor) fEditor->SetFont(font);
    SetNeedsDisplay(true);
}

void TextField::SetTextColor(const GfxColor& colour) {
    fTextColor = colour;
    if (fEditor) fEditor->SetTextColor(colour);
    SetNeedsDisplay(true);
}

void TextField::SetBackgroundColor(const GfxColor& colour) {
    fBackground = colour;
    if (fEditor) fEditor->SetBackgroundColor(colour);
    SetNeedsDisplay(true);
}

void TextField::SetFrame(const Rect& frame) {
    View::SetFrame(frame);
    // StartEditing sets the clip and the editor together, so the clip alone is tested.
    if (!fClip) return;
    fClip->SetFrame({0, 0, frame.width, frame.height});
    fEditor->SizeToFit();
    fEditor->ScrollSelectionToVisible();
}

// Returns the editor instead of the field, so that keys go to the editor. Null, for a field that
// can be neither edited nor selected or that gets no editor, refuses the focus.
View* TextField::BecomeFirstResponder() {
    if (!fEditable && !fSelectable) return nullptr;
    Window* w = GetWindow();
    TextView* editor = w ? w->FieldEditor(true, this) : nullptr;
    if (!editor) return nullptr;
    StartEditing(editor);
    return editor;
}

void TextField::StartEditing(TextView* editor) {
    if (fEditor.get() == editor) return;
    // The editor may still be serving another field. That field must take its string back now,
    // before SetString below replaces the text.
    if (TextViewDelegate* other = editor->Delegate()) other->TextDidEndEditing(editor);
    Ref<TextField> keep = RetainRef(this);
    fEditor = RetainRef(editor);
    editor->SetDelegate(nullptr);
    // The single-line and secure settings come before the text and the selection: SetString cleans
    // by the first, and selecting text that is not marked secure would publish it to the selection
    // pasteboard.
    editor->SetFieldEditor(IsSingleLine());
    editor->SetSecure(fSecure);
    editor->SetEditable(fEditable);
    editor->SetSelectable(fSelectable || fEditable);
    editor->SetWraps(fWraps);
    editor->SetFont(fFont.get());
    editor->SetTextColor(fTextColor);
    editor->SetInsertionPointColor(fTextColor);
    editor->SetBackgroundColor(fBackground);
    fClip = ClipView::Create({0, 0, Frame().width, Frame().height});
    AddSubview(fClip.get());
    fClip->SetDocumentView(editor);
    // Set once the clip holds the editor, because SetString sizes the editor to its superview.
    editor->SetString(fValue);
    editor->SetSelectedRange({0, editor->Length()});
    editor->SetDelegate(this);
    editor->StartCaretTimer();
    SetNeedsDisplay(true);
    if (fDelegate) fDelegate->ControlTextDidBeginEditing(this);
}

void TextField::EndEditing() {
    if (!fEditor) return;
    // The delegate call at the end may drop the last outside reference to the field.
    Ref<TextField> keep = RetainRef(this);
    Ref<TextView> editor = fEditor;
    fValue = editor->String();
    editor->SetDelegate(nullptr);
    editor->StopCaretTimer();
    // Cleared before the views are taken apart, so that a nested call to EndEditing returns at its
    // first line.
    fEditor = nullptr;
    if (fClip) {
        fClip->SetDocumentView(nullptr);
        fClip->RemoveFromSuperview();
        fClip = nullptr;
    }
    SetNeedsDisplay(true);
    if (fDelegate) fDelegate->ControlTextDidEndEditing(this);
}

void TextField::AbortEditing() {
    PLAT_DCHECK_MAIN_THREAD();
    if (!fEditor) return;
    Window* w = GetWindow();
    // Moving the focus makes the editor resign, which reaches EndEditing through
    // TextDidEndEditing. A null fEditor shows that this happened; otherwise editing is ended
    // directly below.
    if (w && w->FirstResponder() == fEditor.get() && w->MakeFirstResponder(w->ContentView()) && !fEditor)
        return;
    EndEditing();
}

void TextField::SelectText() {
    PLAT_DCHECK_MAIN_THREAD();
    Window* w = GetWindow();
    if (!fEditor && w && !w->MakeFirstResponder(this)) return;
    if (fEditor) fEditor->SetSelectedRange({0, fEditor->Length()});
}

void TextField::DrawRect(const Rect& dirty) {
    DrawContext* ctx = CurrentDrawContext();
    if (!ctx) return;
    ctx->SetFillColor(fBackground);
    ctx->FillRect(dirty);
    // While editing, the editor draws the text on top, so the field paints only its background.
    if (fEditor || fValue.empty()) return;
    const std::string shown = fSecure ? Bullets(fValue) : fValue;
    TextDrawSpec spec;
    // The padding is kept on both sides: a field 100 wide draws in a box from 2 to 98.
    spec.box = {kPad, 0, Frame().width - 2 * kPad, Frame().height};
    spec.wrap = fWraps;
    spec.colour = fTextColor;
    spec.scrolls = true;
    DrawText(*ctx, *fFont, shown.data(), shown.size(), spec);
}

void TextField::MouseDown(const Event& event) {
    PLAT_DCHECK_MAIN_THREAD();
    // The editor's MouseDown runs its own event loop until the button is released, and handlers
    // called from there may release the field.
    Ref<TextField> keep = RetainRef(this);
    Window* w = GetWindow();
    if (!fEditor && (!w || !w->MakeFirstResponder(this))) return;
    // Taking the focus selected the whole text; passing the same click on lets it place the caret
    // and start a drag.
    if (fEditor) fEditor->MouseDown(event);
}

bool TextField::TextShouldChange(TextView*, TextRange, const std::string&) {
    return true;
}

void TextField::TextDidChange(TextView*) {
    if (fDelegate) fDelegate->ControlTextDidChange(this);
}

bool TextField::TextDoCommandBySelector(TextView* view, const char* selector) {
    return fDelegate && fDelegate->ControlDoCommandBySelector(this, view, selector);
}

void TextField::TextDidEndEditing(TextView* view) {
    // Ignores an editor the field no longer holds, since the window shares one among its fields.
    if (view == fEditor.get()) EndEditing();
}

}  // namespace plat
