/*
 * Runs a single colour panel whose sliders, hex field and swatch are all views of one stored
 * colour, fColor. User changes arrive through ControlAction for sliders and through the text
 * callbacks for the hex field; each updates fColor, refreshes the other parts and then sends the
 * action. Setting the colour from code refreshes the same parts but sends nothing. Two flags steer
 * this: fPending holds back a slider's action until release, and fInField stops the hex field's
 * callbacks from re-entering.
 */
#include "Platform/AppKit/ColorPanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Theme.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Graphics/BitmapImage.h"
#include "Platform/Graphics/DrawContext.h"
#include "Platform/Graphics/Font.h"

namespace plat {

namespace {

ColorPanel* gShared = nullptr;

constexpr double kWidth = 240;
constexpr double kMargin = 10;
constexpr double kSwatchHeight = 40;
constexpr double kRowHeight = 28;
constexpr double kFieldHeight = 22;
constexpr double kLabelWidth = 56;  // the channel names left of the sliders
// The sliders' names, by channel.
constexpr const char* kChannelNames[ColorPanel::kChannelCount] = {"Red", "Green", "Blue", "Opacity"};
constexpr const char* kSliderAction = "slide:";

double Clamp01(double v) {
    if (!(v > 0)) return 0;  // NaN too
    return v > 1 ? 1 : v;
}

// 8 bits per component, as the sliders and the hex field hold them.
double Quantize(double v) {
    // Colours land on exact steps of 1/255, which lets TakeHex compare them with ==. For example
    // 0.5 becomes 127.5, rounds to 128 and is kept as 128/255.
    return std::round(Clamp01(v) * 255) / 255;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// A slider that tells the panel when the press that moved it ends (for non-continuous panels).
class ColorPanel::SliderControl final : public Control {
public:
    SliderControl(ColorPanel* panel, const Rect& frame)
        : Control(ControlKind::kSlider, frame), fPanel(panel) {}
    void MouseDown(const Event& event) override {
        // Control::MouseDown runs the whole drag and returns after the release, so SliderReleased
        // comes last. Actions sent during the drag may drop this view, hence the extra reference.
        Ref<View> keep = RetainRef(this);
        Control::MouseDown(event);
        fPanel->SliderReleased();
    }

private:
    ColorPanel* fPanel;
};

ColorPanel* ColorPanel::Shared() {
    PLAT_DCHECK_MAIN_THREAD();
    if (!gShared) gShared = new ColorPanel;  // the process keeps it
    return gShared;
}

bool ColorPanel::SharedExists() {
    return gShared != nullptr;
}

ColorPanel::ColorPanel() {
    // With four channels this is 10 + 40 + 4 * 28 + 22 + 20 = 204.
    const double height =
        kMargin + kSwatchHeight + double(kChannelCount) * kRowHeight + kFieldHeight + 2 * kMargin;
    fWindow = Window::CreatePanel({200, 200, kWidth, height},
                                  kTitledWindowMask | kClosableWindowMask | kUtilityWindowMask);
    fWindow->SetTitle("Colours");
    fWindow->SetFloatingPanel(true);
    fWindow->SetBecomesKeyOnlyIfNeeded(true);
    fWindow->SetLeavesKeyWhenShown(true);
    fWindow->SetReleasedWhenClosed(false);
    fWindow->SetDelegate(this);
    Ref<View> content = View::Create({0, 0, kWidth, height});
    content->SetDrawCallback(&DrawContent, this);
    fWindow->SetContentView(content.get());

    fSwatch = View::Create({kMargin, kMargin, kWidth - 2 * kMargin, kSwatchHeight});
    fSwatch->SetDrawCallback(&DrawSwatch, this);
    content->AddSubview(fSwatch.get());
    // Rows start at 56, 84, 112 and 140, which leaves y at 168. The hex field then spans 172 to
    // 194, with the 10 point margin below it.
    double y = kMargin + kSwatchHeight + 6;
    for (int32_t i = 0; i < kChannelCount; ++i, y += kRowHeight) {
        fSliders[i] = Adopt<Control>(static_cast<Control*>(
            new SliderControl(this, {kMargin + kLabelWidth, y, kWidth - 2 * kMargin - kLabelWidth, 20})));
        fSliders[i]->SetRange(0, 255);
        fSliders[i]->SetTarget(this);
        fSliders[i]->SetAction(kSliderAction);
        content->AddSubview(fSliders[i].get());
    }
    fHex = TextField::Create({kMargin, y + 4, 120, kFieldHeight});
    fHex->SetDelegate(this);
    content->AddSubview(fHex.get());
    ShowColor();
}

ColorPanel::~ColorPanel() {
    // The window and views hold raw pointers back to this panel and may be retained elsewhere, so
    // each link is cut before the panel goes.
    fWindow->SetDelegate(nullptr);
    if (View* content = fWindow->ContentView()) content->SetDrawCallback(nullptr, nullptr);
    fHex->SetDelegate(nullptr);
    for (Ref<Control>& s : fSliders) s->SetTarget(nullptr);
    fSwatch->SetDrawCallback(nullptr, nullptr);
}

void ColorPanel::SetColor(const GfxColor& colour) {
    PLAT_DCHECK_MAIN_THREAD();
    fColor = {Quantize(colour.red), Quantize(colour.green), Quantize(colour.blue),
              fShowsAlpha ? Quantize(colour.alpha) : 1.0};
    ShowColor();
}

// The opacity slider leaves the view tree while hidden, but fSliders still owns it, so it can be
// added back. Hiding also makes the colour opaque, and ShowColor rewrites the hex text with six
// digits instead of eight.
void ColorPanel::SetShowsAlpha(bool shows) {
    PLAT_DCHECK_MAIN_THREAD();
    if (shows == fShowsAlpha) return;
    fShowsAlpha = shows;
    Control* alpha = fSliders[kAlpha].get();
    if (shows)
        fWindow->ContentView()->AddSubview(alpha);
    else
        alpha->RemoveFromSuperview();
    fWindow->ContentView()->SetNeedsDisplay(true);
    if (!shows) fColor.alpha = 1;
    ShowColor();
}

// SetIntValue does not fire the control's action, so pushing the colour into the sliders cannot
// loop back into ControlAction. The order of parts must match the Channel enum.
void ColorPanel::ShowColor() {
    const double parts[kChannelCount] = {fColor.red, fColor.green, fColor.blue, fColor.alpha};
    for (int32_t i = 0; i < kChannelCount; ++i)
        fSliders[i]->SetIntValue(int32_t(std::lround(parts[i] * 255)));
    ShowHex();
    fSwatch->SetNeedsDisplay(true);
}

void ColorPanel::ShowHex() {
    const std::string text = HexText(fColor, fShowsAlpha);
    if (fHex->StringValue() == text) return;
    // A colour set from elsewhere ends the typing (the typed text is dropped); the field's own
    // callbacks leave its editor alone and the field takes the text when editing ends.
    if (fHex->CurrentEditor() && !fInField) {
        // Should AbortEditing report the end of editing, ControlTextDidEndEditing sees the flag
        // and returns, so the dropped text is not parsed as a new colour.
        fInField = true;
        fHex->AbortEditing();
        fInField = false;
    }
    fHex->SetStringValue(text);
}

void ColorPanel::SendAction() {
    if (fAction.empty()) return;
    // The target may release the panel while handling the action; the reference keeps it alive
    // until the call returns.
    Ref<Object> keep = RetainRef(this);
    (void)Application::Shared()->SendAction(fAction.c_str(), fTarget, nullptr);
}

void ColorPanel::UserPickColor(const GfxColor& colour) {
    PLAT_DCHECK_MAIN_THREAD();
    SetColor(colour);
    SendAction();
}

// Only the moved channel is written, straight from the slider's integer: 51 gives 51/255 = 0.2.
// The sliders are not refreshed, as the sender already shows the value. When not continuous, the
// action waits for SliderReleased.
void ColorPanel::ControlAction(const char* action, Control* sender) {
    if (!action || std::string_view(action) != kSliderAction) return;
    for (int32_t i = 0; i < kChannelCount; ++i) {
        if (fSliders[i].get() != sender) continue;
        const double v = sender->IntValue() / 255.0;
        double* parts[kChannelCount] = {&fColor.red, &fColor.green, &fColor.blue, &fColor.alpha};
        *parts[i] = v;
    }
    ShowHex();
    fSwatch->SetNeedsDisplay(true);
    if (fContinuous)
        SendAction();
    else
        fPending = true;
}

void ColorPanel::SliderReleased() {
    if (!fPending) return;
    // Cleared before sending, so a nested call cannot send the same change twice. A press that
    // moved nothing never set the flag and sends nothing.
    fPending = false;
    SendAction();
}

// Malformed text is replaced by the current colour and sends nothing. Otherwise the comparison has
// to come before SetColor overwrites fColor; confirming an unchanged colour therefore sends no
// action.
void ColorPanel::TakeHex() {
    GfxColor c;
    if (!ParseHex(fHex->StringValue(), c)) {
        fHex->SetStringValue(HexText(fColor, fShowsAlpha));
        return;
    }
    // Eight digits are accepted even while alpha is hidden, but the last two are ignored.
    if (!fShowsAlpha) c.alpha = 1;
    const bool changed =
        c.red != fColor.red || c.green != fColor.green || c.blue != fColor.blue || c.alpha != fColor.alpha;
    SetColor(c);
    if (changed) SendAction();
}

void ColorPanel::ControlTextDidEndEditing(TextField* field) {
    // Editing can end as a result of the panel's own writes to the field; the flag makes such
    // nested calls do nothing.
    if (field != fHex.get() || fInField) return;
    fInField = true;
    TakeHex();
    fInField = false;
}

// Handles Return in the hex field and answers true so that the command counts as dealt with. The
// field is then rewritten in standard form, so "#ff8000" becomes "FF8000" when alpha is hidden.
bool ColorPanel::ControlDoCommandBySelector(TextField* field, TextView*, const char* selector) {
    if (field != fHex.get() || !selector || std::string_view(selector) != "insertNewline:") return false;
    fInField = true;
    TakeHex();
    fHex->SetStringValue(HexText(fColor, fShowsAlpha));
    fInField = false;
    return true;
}

void ColorPanel::WindowWillClose(Window* w) {
    // The delegate may drop the panel while it reacts to the closing.
    Ref<Object> keep = RetainRef(this);
    if (fDelegate) fDelegate->WindowWillClose(w);
}

const char* ColorPanel::ChannelName(Channel channel) {
    return channel >= 0 && channel < kChannelCount ? kChannelNames[channel] : "";
}

// The panel's ground and the sliders' names beside them (the opacity's while it shows).
void ColorPanel::DrawContent(View* view, const Rect&, void* self) {
    DrawContext* ctx = CurrentDrawContext();
    if (!ctx) return;
    auto* panel = static_cast<ColorPanel*>(self);
    ctx->SetFillColor(theme::Colours().face);
    ctx->FillRect(view->Bounds());
    Ref<Font> font = Font::CreateSystem(Font::SystemFontSize());
    if (!font) return;
    for (int32_t i = 0; i < kChannelCount; ++i) {
        const Control* slider = panel->fSliders[i].get();
        // A hidden opacity slider has no superview, so its name is skipped too.
        if (!slider || slider->Superview() != view) continue;
        const Rect f = slider->Frame();
        theme::DrawLabel(*ctx, *font, kChannelNames[i], {kMargin, f.y, kLabelWidth - 4, f.height}, 0,
                         theme::Colours().text);
    }
}

void ColorPanel::DrawSwatch(View* view, const Rect&, void* self) {
    DrawContext* ctx = CurrentDrawContext();
    if (!ctx) return;
    const GfxColor c = static_cast<ColorPanel*>(self)->fColor;
    const Rect b = view->Bounds();
    // A checkerboard under the colour shows its transparency.
    ctx->SetFillColor({1, 1, 1, 1});
    ctx->FillRect(b);
    ctx->SetFillColor({0.75, 0.75, 0.75, 1});
    // Odd rows start 8 points further right, which gives the checker pattern. The std::min calls
    // trim squares at the edges: in a 220 wide swatch the square at 216 is only 4 wide.
    for (double y = 0; y < b.height; y += 8)
        for (double x = (int(y / 8) % 2) * 8; x < b.width; x += 16)
            ctx->FillRect({x, y, std::min(8.0, b.width - x), std::min(8.0, b.height - y)});
    ctx->SetFillColor(c);
    ctx->FillRect(b);
}

// The colour is written only once all digits have parsed, so a failure leaves the caller's value
// untouched. "FF8000" gives 255/255, 128/255 and 0, and alpha stays at its preset 1.
bool ColorPanel::ParseHex(const std::string& text, GfxColor& colour) {
    std::string_view t(text);
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    if (!t.empty() && t.front() == '#') t.remove_prefix(1);
    if (t.size() != 6 && t.size() != 8) return false;
    double parts[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < t.size(); i += 2) {
        const int hi = HexDigit(t[i]), lo = HexDigit(t[i + 1]);
        if (hi < 0 || lo < 0) return false;
        parts[i / 2] = (hi * 16 + lo) / 255.0;
    }
    colour = {parts[0], parts[1], parts[2], parts[3]};
    return true;
}

// Components are clamped first, so each one fits two digits and the longest result, eight digits
// and a terminator, fits the buffer. For example red 1, green 0.5, blue 0 gives "FF8000".
std::string ColorPanel::HexText(const GfxColor& colour, bool withAlpha) {
    char buf[16];
    auto b = [](double v) { return unsigned(std::lround(Clamp01(v) * 255)); };
    if (withAlpha)
        std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", b(colour.red), b(colour.green), b(colour.blue),
                      b(colour.alpha));
    else
        std::snprintf(buf, sizeof buf, "%02X%02X%02X", b(colour.red), b(colour.green), b(colour.blue));
    return buf;
}

}  // namespace plat
