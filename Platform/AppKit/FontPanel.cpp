/*
 * Builds the shared font window and keeps its controls in step with the font manager. A user's
 * choice travels from a control to ControlAction or TakeSizeField, on to the manager, which
 * converts its selection and notifies the target, and then back through ShowSelection, which
 * redraws the panel from the manager's result. The pop-ups report only an index, so fFamilies,
 * fFaces and the table of common sizes must stay in the same order as the items. The family list
 * has to be filled before a font can be matched against it.
 */
#include "Platform/AppKit/FontPanel.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/FontManager.h"
#include "Platform/AppKit/Theme.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Graphics/BitmapImage.h"
#include "Platform/Graphics/DrawContext.h"
#include "Platform/Graphics/Font.h"

namespace plat {

namespace {

FontPanel* gSharedFontPanel = nullptr;

constexpr double kFontPanelWidth = 300;
constexpr double kHeight = 176;
constexpr double kFontPanelMargin = 10;
constexpr const char* kFamilyAction = "family:";
constexpr const char* kFaceAction = "face:";
constexpr const char* kSizeAction = "size:";
// Items are added to the size pop-up in this order, so an item's index is also an index into this
// array.
constexpr double kCommonSizes[] = {9, 10, 11, 12, 13, 14, 18, 24, 36, 48, 64, 72, 96, 144, 288};
constexpr double kFontPanelMaxSize = 4096;

// The %g format drops trailing zeros, so 12.0 gives "12" and 10.5 gives "10.5". It keeps six
// significant digits: 1234.567 gives "1234.57".
std::string SizeText(double size) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", size);
    return buf;
}

// A positive size in the C locale, "12" or "10.5", blanks around allowed.
bool ParseSize(const std::string& text, double& size) {
    std::string_view t(text);
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    double v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The number must use up the whole text, so "12pt" is refused. from_chars also accepts "nan"
    // and "inf": the first fails the test against 0, the second the finite test.
    if (ec != std::errc() || end != t.data() + t.size() || !(v > 0) || !std::isfinite(v)) return false;
    size = v > kFontPanelMaxSize ? kFontPanelMaxSize : v;
    return true;
}

}  // namespace

FontPanel* FontPanel::Shared() {
    PLAT_DCHECK_MAIN_THREAD();
    if (!gSharedFontPanel) gSharedFontPanel = new FontPanel;  // the process keeps it
    return gSharedFontPanel;
}

bool FontPanel::SharedExists() {
    return gSharedFontPanel != nullptr;
}

// Creates the window and all its parts once. The Ref members keep the parts alive even while
// ReloadModes has them out of the content view.
FontPanel::FontPanel() {
    fWindow = Window::CreatePanel({240, 200, kFontPanelWidth, kHeight},
                                  kTitledWindowMask | kClosableWindowMask | kUtilityWindowMask);
    fWindow->SetTitle("Fonts");
    fWindow->SetFloatingPanel(true);
    fWindow->SetBecomesKeyOnlyIfNeeded(true);
    fWindow->SetLeavesKeyWhenShown(true);
    // The same window is shown again by a later OrderFront, so closing must not release it.
    fWindow->SetReleasedWhenClosed(false);
    fWindow->SetDelegate(this);
    Ref<View> content = View::Create({0, 0, kFontPanelWidth, kHeight});
    // The draw callbacks, delegates and targets set in this constructor hold a plain pointer to
    // the panel, which the destructor has to clear.
    content->SetDrawCallback(&DrawGround, this);
    fWindow->SetContentView(content.get());

    const double w = kFontPanelWidth - 2 * kFontPanelMargin;
    fFamily = Control::Create(ControlKind::kPopUpButton, {kFontPanelMargin, kFontPanelMargin, w, 24});
    fFamily->SetAction(kFamilyAction);
    fFace = Control::Create(ControlKind::kPopUpButton, {kFontPanelMargin, kFontPanelMargin + 30, w, 24});
    fFace->SetAction(kFaceAction);
    fSizeField = TextField::Create({kFontPanelMargin, kFontPanelMargin + 61, 60, 22});
    fSizeField->SetDelegate(this);
    fSizes =
        Control::Create(ControlKind::kPopUpButton, {kFontPanelMargin + 70, kFontPanelMargin + 60, 90, 24});
    fSizes->SetAction(kSizeAction);
    for (double s : kCommonSizes) fSizes->AddItem(SizeText(s));
    fTextColor = View::Create({kFontPanelWidth - kFontPanelMargin - 40, kFontPanelMargin + 61, 40, 22});
    fTextColor->SetDrawCallback(&DrawTextColor, this);
    // The preview takes the space left under the rows: 176 - 20 - 92 = 64 high and 300 - 20 = 280
    // wide.
    fPreview =
        View::Create({kFontPanelMargin, kFontPanelMargin + 92, w, kHeight - kFontPanelMargin * 2 - 92});
    fPreview->SetDrawCallback(&DrawPreview, this);
    for (Control* c : {fFamily.get(), fFace.get(), fSizes.get()}) c->SetTarget(this);
    for (View* v : {static_cast<View*>(fFamily.get()), static_cast<View*>(fFace.get()),
                    static_cast<View*>(fSizeField.get()), static_cast<View*>(fSizes.get()), fTextColor.get(),
                    fPreview.get()})
        content->AddSubview(v);
    // Puts the starting size on show before any font is set: the field reads "12" and the pop-up
    // selects index 3.
    ShowSize(fSize);
}

// The window, controls and views are reference counted and can outlive the panel if someone else
// holds them, so each pointer back to it is cleared before the members go.
FontPanel::~FontPanel() {
    fWindow->SetDelegate(nullptr);
    fSizeField->SetDelegate(nullptr);
    for (Control* c : {fFamily.get(), fFace.get(), fSizes.get()}) c->SetTarget(nullptr);
    fPreview->SetDrawCallback(nullptr, nullptr);
    fTextColor->SetDrawCallback(nullptr, nullptr);
    if (View* content = fWindow->ContentView()) content->SetDrawCallback(nullptr, nullptr);
}

void FontPanel::OrderFront() {
    PLAT_DCHECK_MAIN_THREAD();
    // The families are reloaded first because showing the selection looks its family up in that
    // list. The modes are asked for on each showing, since the target that answers may have
    // changed.
    FillFamilies();
    ShowSelection();
    ReloadModes();
    fWindow->OrderFront();
}

void FontPanel::ReloadModes() {
    PLAT_DCHECK_MAIN_THREAD();
    FontManager* fm = FontManager::Shared();
    // Looks for the receiver of the manager's action, starting from its set target. When nobody
    // would receive it, all modes count as valid and no part is hidden.
    MenuTarget* target = Application::Shared()->TargetForAction(fm->Action().c_str(), fm->Target());
    fModes = target ? target->ValidModesForFontPanel() : kFontPanelAllModesMask;
    View* content = fWindow->ContentView();
    // Hiding takes the view out of the content view, which is what ShowsPart tests. The superview
    // checks make a repeated call with the same modes leave the views alone.
    auto show = [content](View* v, bool shown) {
        if (shown && v->Superview() != content) content->AddSubview(v);
        if (!shown && v->Superview()) v->RemoveFromSuperview();
    };
    // One bit governs two controls. A target answering only kFontPanelSizeModeMask leaves the size
    // field, the size pop-up and the preview, which is not touched here.
    const bool face = fModes & kFontPanelFaceModeMask;
    const bool size = fModes & kFontPanelSizeModeMask;
    show(fFamily.get(), face);
    show(fFace.get(), face);
    show(fSizeField.get(), size);
    show(fSizes.get(), size);
    show(fTextColor.get(), fModes & kFontPanelTextColorEffectModeMask);
    content->SetNeedsDisplay(true);
}

bool FontPanel::ShowsPart(Part part) const {
    const View* v = PartView(part);
    return v && v->Superview() == fWindow->ContentView();
}

// kPartCount is not a part and gives null, which ShowsPart reports as not shown.
View* FontPanel::PartView(Part part) const {
    switch (part) {
        case kFamilyPart:
            return fFamily.get();
        case kFacePart:
            return fFace.get();
        case kSizePart:
            return fSizeField.get();
        case kTextColorPart:
            return fTextColor.get();
        case kPreviewPart:
            return fPreview.get();
        case kPartCount:
            break;
    }
    return nullptr;
}

// Rebuilds the list and the pop-up together so that an item's index finds its name in fFamilies.
void FontPanel::FillFamilies() {
    fFamilies = FontCatalog::Families();
    fFamily->RemoveAllItems();
    for (const std::string& f : fFamilies) fFamily->AddItem(f);
}

void FontPanel::FillFaces(const std::string& family) {
    fFaces = FontCatalog::Typefaces(family);
    fFace->RemoveAllItems();
    // A face without a style name is listed under its font name. The choice is still made by
    // index, so the label does not affect which font is picked.
    for (const Typeface& t : fFaces) fFace->AddItem(t.styleName.empty() ? t.fontName : t.styleName);
}

void FontPanel::ShowSize(double size) {
    fSize = size;
    // While the field has an editor its text is left alone, so that a refresh does not overwrite
    // what the user is typing.
    if (!fSizeField->CurrentEditor()) fSizeField->SetStringValue(SizeText(size));
    // A size outside the table, such as 13.5, leaves the index at -1 and so no common size
    // selected.
    int32_t index = -1;
    for (size_t i = 0; i < std::size(kCommonSizes); ++i)
        if (kCommonSizes[i] == size) index = int32_t(i);
    fSizes->SelectItem(index);
}

void FontPanel::SetPanelFont(const Font* font) {
    PLAT_DCHECK_MAIN_THREAD();
    fShown = RetainRef(const_cast<Font*>(font));  // fonts are immutable
    // Without a font, ShowSize is not reached, so the size field and fSize keep their last values.
    if (!font) {
        fFamily->SelectItem(-1);
        fFace->RemoveAllItems();
        fPreview->SetNeedsDisplay(true);
        return;
    }
    if (fFamilies.empty()) FillFamilies();
    int32_t familyIndex = -1;
    for (size_t i = 0; i < fFamilies.size(); ++i)
        if (fFamilies[i] == font->FamilyName()) familyIndex = int32_t(i);
    fFamily->SelectItem(familyIndex);
    FillFaces(font->FamilyName());
    // Faces are matched by font name, since style names may be blank. This has to follow
    // FillFaces, which loads the faces of this font's family.
    const std::string name = FontCatalog::FontNameOf(*font);
    int32_t faceIndex = -1;
    for (size_t i = 0; i < fFaces.size(); ++i)
        if (fFaces[i].fontName == name) faceIndex = int32_t(i);
    fFace->SelectItem(faceIndex);
    ShowSize(font->Size());
    fPreview->SetNeedsDisplay(true);
}

void FontPanel::ShowSelection() {
    SetPanelFont(FontManager::Shared()->SelectedFont());
}

std::string FontPanel::ShownFamily() const {
    const int32_t i = fFamily->SelectedItem();
    return i >= 0 && size_t(i) < fFamilies.size() ? fFamilies[size_t(i)] : std::string();
}

std::string FontPanel::ShownFace() const {
    const int32_t i = fFace->SelectedItem();
    return i >= 0 && size_t(i) < fFaces.size() ? fFaces[size_t(i)].fontName : std::string();
}

// Takes the route of a real choice. The item is selected first because ControlAction reads the
// index back from the control.
bool FontPanel::UserPickFamily(const std::string& family) {
    PLAT_DCHECK_MAIN_THREAD();
    if (fFamilies.empty()) FillFamilies();
    for (size_t i = 0; i < fFamilies.size(); ++i) {
        if (fFamilies[i] != family) continue;
        fFamily->SelectItem(int32_t(i));
        ControlAction(kFamilyAction, fFamily.get());
        return true;
    }
    return false;
}

bool FontPanel::UserPickFace(const std::string& fontName) {
    PLAT_DCHECK_MAIN_THREAD();
    // Only the faces of the family now shown are searched, so a face of another family gives
    // false.
    for (size_t i = 0; i < fFaces.size(); ++i) {
        if (fFaces[i].fontName != fontName) continue;
        fFace->SelectItem(int32_t(i));
        ControlAction(kFaceAction, fFace.get());
        return true;
    }
    return false;
}

bool FontPanel::UserSetSize(double size) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!(size > 0) || !std::isfinite(size)) return false;
    // The size passes through the field's text, as if typed, so it is rounded by SizeText and
    // limited by ParseSize: 5000 ends up as 4096.
    fSizeField->SetStringValue(SizeText(size));
    TakeSizeField();
    return true;
}

void FontPanel::ControlAction(const char* action, Control* sender) {
    if (!action || !sender) return;
    // The manager's action runs application code. This reference keeps the panel alive until
    // ShowSelection has finished.
    Ref<Object> keep = RetainRef(this);
    FontManager* fm = FontManager::Shared();
    const std::string_view a(action);
    const int32_t i = sender->SelectedItem();
    if (a == kFamilyAction && i >= 0 && size_t(i) < fFamilies.size()) {
        // The manager copies the name before it sends the action, so a handler that reloads
        // fFamilies does not disturb it.
        fm->ChooseFamily(fFamilies[size_t(i)]);
    } else if (a == kFaceAction && i >= 0 && size_t(i) < fFaces.size()) {
        fm->ChooseFace(fFaces[size_t(i)].fontName);
    } else if (a == kSizeAction && i >= 0 && size_t(i) < std::size(kCommonSizes)) {
        fm->ChooseSize(kCommonSizes[i]);
    } else {
        return;
    }
    // Reads the result back from the manager instead of trusting the choice: the font may not have
    // been convertible, or the handler may have selected another. A new family also needs its own
    // faces listed.
    ShowSelection();
}

void FontPanel::TakeSizeField() {
    double size = 0;
    if (!ParseSize(fSizeField->StringValue(), size)) {
        // Text that is not a valid size is replaced by the last size shown, and the manager hears
        // nothing.
        fSizeField->SetStringValue(SizeText(fSize));
        return;
    }
    Ref<Object> keep = RetainRef(this);
    FontManager::Shared()->ChooseSize(size);
    ShowSelection();
}

void FontPanel::ControlTextDidEndEditing(TextField* field) {
    if (field == fSizeField.get()) TakeSizeField();
}

bool FontPanel::ControlDoCommandBySelector(TextField* field, TextView*, const char* selector) {
    if (field != fSizeField.get() || !selector || std::string_view(selector) != "insertNewline:")
        return false;
    TakeSizeField();
    // ShowSize skips a field that is being edited, so the text is set here directly. Typing " 5000
    // " and pressing Return thus leaves "4096", provided the handler keeps that size.
    fSizeField->SetStringValue(SizeText(fSize));
    return true;
}

// The delegate may let go of the panel during this call, so a reference is held until it returns.
void FontPanel::WindowWillClose(Window* w) {
    Ref<Object> keep = RetainRef(this);
    if (fDelegate) fDelegate->WindowWillClose(w);
}

void FontPanel::DrawPreview(View* view, const Rect&, void* self) {
    DrawContext* ctx = CurrentDrawContext();
    auto* panel = static_cast<FontPanel*>(self);
    if (!ctx) return;
    const Rect b = view->Bounds();
    ctx->SetFillColor({1, 1, 1, 1});
    ctx->FillRect(b);
    // Before any font is set, the sample uses the user font. The label is the family name and the
    // size in the font itself.
    Ref<Font> font = panel->fShown ? panel->fShown : Font::CreateUser(0);
    theme::DrawLabel(*ctx, *font, font->FamilyName() + " " + SizeText(font->Size()), b, 0, {0, 0, 0, 1});
}

// The panel's ground, under and between its controls.
void FontPanel::DrawGround(View* view, const Rect&, void*) {
    DrawContext* ctx = CurrentDrawContext();
    if (!ctx) return;
    ctx->SetFillColor(theme::Colours().face);
    ctx->FillRect(view->Bounds());
}

void FontPanel::DrawTextColor(View* view, const Rect&, void*) {
    DrawContext* ctx = CurrentDrawContext();
    if (!ctx) return;
    ctx->SetFillColor({0, 0, 0, 1});
    ctx->FillRect(view->Bounds());
}

}  // namespace plat
