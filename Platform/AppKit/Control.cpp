/*
 * Implements buttons, check boxes, radio buttons, pop-ups, scrollers and sliders in one class that
 * switches on fKind for sizing, tracking and drawing. MouseDown picks a tracking routine; the
 * button, slider and scroller routines pull events in a loop of their own until release or
 * cancellation, while the pop-up hands over to a menu. User changes reach the target through Fire,
 * whereas the plain setters change state without firing. Geometry comes from RectForPart and
 * KnobRect, which hit testing, dragging and drawing share, so the three agree on where things are.
 */
#include "Platform/AppKit/Control.h"

#include <algorithm>
#include <cmath>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Backend.h"
#include "Platform/AppKit/Event.h"
#include "Platform/AppKit/Menu.h"
#include "Platform/AppKit/MenuDrawing.h"
#include "Platform/AppKit/Theme.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Graphics/BitmapContext.h"
#include "Platform/Graphics/BitmapImage.h"
#include "Platform/Graphics/DrawContext.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Text.h"

namespace plat {

namespace {

// Stands for a separator inside fItems, so separators take up indexes like ordinary items. Code
// that measures or returns titles has to skip it.
constexpr const char* kSeparatorItem = "\x01";
constexpr double kMarkSize = 14;
constexpr double kMarkGap = 5;
// The longest wait, in seconds, of a button, slider or knob drag before it checks again whether
// the application has gone inactive or is terminating.
constexpr double kPoll = 0.05;

// Ticks are sixtieths of a second, so 15 gives 0.25 s. Zero or negative counts are raised to one
// tick, which keeps a repeat from running without a pause.
double TicksToSeconds(int32_t ticks) {
    return std::max(1, ticks) / 60.0;
}

bool IsRelease(const Event& e) {
    return e.type == EventType::kLeftMouseUp;
}
bool IsDrag(const Event& e) {
    // Plain moves count as drags too, so tracking follows the pointer whichever of the two event
    // types arrives.
    return e.type == EventType::kLeftMouseDragged || e.type == EventType::kMouseMoved;
}

const Font& FontOfSize(ControlSize size) {
    static Font* regular = Font::CreateSystem(Font::SystemFontSize()).release();     // kept for the process
    static Font* small = Font::CreateSystem(Font::SmallSystemFontSize()).release();  // kept for the process
    static Font* mini = Font::CreateSystem(9).release();                             // kept for the process
    return size == ControlSize::kRegular ? *regular : size == ControlSize::kSmall ? *small : *mini;
}

// The application went away from under the tracking run.
bool Ended() {
    Application* app = Application::Shared();
    return !app->IsActive() || app->TerminationRequested();
}

// Escape ends a tracking run as a release outside would; other keys and non-mouse events are
// handled as usual meanwhile.
bool Cancels(const Event& e) {
    // A key-down other than Escape is consumed here without ending the run. Mouse events fall
    // through to the caller; events that are neither mouse, key nor modifier changes are
    // dispatched. Ended is asked last because that dispatch may itself deactivate or terminate the
    // application.
    if (e.type == EventType::kKeyDown) return e.characters == "\x1b";
    if (!e.IsMouse() && !e.IsKey() && e.type != EventType::kFlagsChanged) Application::Shared()->SendEvent(e);
    return Ended();
}

}  // namespace

Ref<Control> Control::Create(ControlKind kind, const Rect& frame) {
    PLAT_DCHECK_MAIN_THREAD();
    return Adopt(new Control(kind, frame));
}

Control::Control(ControlKind kind, const Rect& frame) : View(frame), fKind(kind) {}

void Control::SetEnabled(bool enabled) {
    if (fEnabled == enabled) return;
    fEnabled = enabled;
    SetNeedsDisplay(true);
}

void Control::SetControlSize(ControlSize size) {
    fSize = size;
    SetNeedsDisplay(true);
}

const Font& Control::ControlFont() const {
    // A font set explicitly wins over the control size; SetFont with null goes back to the system
    // font for the size.
    return fFont ? *fFont : FontOfSize(fSize);
}

void Control::SetFont(Font* font) {
    fFont = RetainRef(font);
    SetNeedsDisplay(true);
}

void Control::SetTitle(const std::string& title) {
    fTitle = MenuSafeText(title);
    SetNeedsDisplay(true);
}

void Control::SetDefault(bool isDefault) {
    fDefault = isDefault;
    SetNeedsDisplay(true);
}

void Control::SetShowsFocus(bool focus) {
    fFocus = focus;
    SetNeedsDisplay(true);
}

void Control::Highlight(bool on) {
    if (fHighlighted == on) return;
    fHighlighted = on;
    SetNeedsDisplay(true);
}

void Control::SetImage(const BitmapImage* image) {
    if (fImage.get() == image) return;
    fImage = RetainRef(image);
    SetNeedsDisplay(true);
}

void Control::SetState(int32_t state) {
    // Any non-zero value counts as on, so 5 and -1 are both stored as 1.
    state = state ? 1 : 0;
    if (fState == state) return;
    fState = state;
    SetNeedsDisplay(true);
}

// Gives the natural size for the current font and texts. A push button whose title is 40.2 wide in
// a font with 16 point lines gets 41 + 28 = 69 by 24.
Size Control::CellSize() const {
    const Font& f = ControlFont();
    const double text = fTitle.empty() ? 0 : TextWidth(f, fTitle.data(), fTitle.size());
    const double line = std::ceil(f.LineHeight());
    switch (fKind) {
        case ControlKind::kPushButton:
        case ControlKind::kToggleButton:
        case ControlKind::kImageToggle:
            return {std::ceil(text) + 28, line + 8};
        case ControlKind::kCheckBox:
        case ControlKind::kRadioButton:
            return {kMarkSize + (text > 0 ? kMarkGap + std::ceil(text) : 0), std::max(kMarkSize, line)};
        case ControlKind::kPopUpButton: {
            // A pop-up is sized for its widest item, not the selected one, so choosing another
            // item needs no new size. Separators are left out of the measuring.
            double w = text;
            for (const std::string& s : fItems)
                if (s != kSeparatorItem) w = std::max(w, TextWidth(f, s.data(), s.size()));
            return {std::ceil(w) + 38, line + 8};
        }
        case ControlKind::kScroller:
            return {ScrollerWidth(fSize), ScrollerWidth(fSize)};
        case ControlKind::kSlider:
            return {theme::Metric(45), theme::Metric(41)};
    }
    return {};
}

// The target may run arbitrary code here, including code that changes or releases this control.
// Without a target nothing happens.
void Control::Fire() {
    if (fTarget) fTarget->ControlAction(fAction.c_str(), this);
}

// The state changes before Fire, so the target already reads the new value. A radio button is only
// ever switched on, and its neighbours are not touched; clearing them is not done here.
void Control::PerformClick() {
    PLAT_DCHECK_MAIN_THREAD();
    if (!fEnabled) return;
    if (fKind == ControlKind::kCheckBox || fKind == ControlKind::kToggleButton ||
        fKind == ControlKind::kImageToggle)
        SetState(!fState);
    else if (fKind == ControlKind::kRadioButton)
        SetState(1);
    Fire();
}

// Renders this control alone, without subviews, into a new bitmap. Sizes round up, so 10.2 by 5
// gives 11 by 5 pixels, and an empty rectangle gives null.
Ref<BitmapImage> Control::CacheDisplayInRect(const Rect& rect) {
    const int32_t w = int32_t(std::ceil(rect.width)), h = int32_t(std::ceil(rect.height));
    if (w <= 0 || h <= 0) return nullptr;
    Ref<BitmapContext> ctx = BitmapContext::Create(w, h, PixelFormat::kARGB32);
    if (!ctx) return nullptr;
    // Moves the rectangle's corner to the bitmap's origin, so Draw can go on using bounds
    // coordinates.
    ctx->TranslateCTM(-rect.x, -rect.y);
    Draw(*ctx);
    return ctx->CopyImage();
}

// Pop-up items.

void Control::RemoveAllItems() {
    fItems.clear();
    fSelected = -1;
    SetNeedsDisplay(true);
}

void Control::AddItem(const std::string& title) {
    fItems.push_back(MenuSafeText(title));
    // The first title added becomes the selection, so a filled pop-up shows an item instead of its
    // own title.
    if (fSelected < 0) fSelected = 0;
    SetNeedsDisplay(true);
}

void Control::AddSeparator() {
    fItems.emplace_back(kSeparatorItem);
}

// The index is clamped, so an index past the end appends, and an empty title inserts a separator.
// The selection stays on the same item: with item 2 selected, an insertion at 2 moves it to 3.
void Control::InsertItem(const std::string& title, int32_t index) {
    index = std::clamp(index, 0, NumberOfItems());
    fItems.insert(fItems.begin() + index, title.empty() ? std::string(kSeparatorItem) : MenuSafeText(title));
    if (fSelected < 0)
        fSelected = 0;
    else if (index <= fSelected)
        ++fSelected;
    SetNeedsDisplay(true);
}

void Control::RemoveItemAt(int32_t index) {
    if (index < 0 || index >= NumberOfItems()) return;
    fItems.erase(fItems.begin() + index);
    if (fItems.empty())
        fSelected = -1;
    else if (index < fSelected || fSelected >= NumberOfItems())
        --fSelected;
    SetNeedsDisplay(true);
}

bool Control::IsSeparatorItem(int32_t index) const {
    return index >= 0 && index < NumberOfItems() && fItems[size_t(index)] == kSeparatorItem;
}

std::string Control::ItemTitle(int32_t index) const {
    // Separators and out of range indexes both give an empty string, so the marker never reaches
    // callers.
    if (index < 0 || index >= NumberOfItems() || fItems[size_t(index)] == kSeparatorItem) return {};
    return fItems[size_t(index)];
}

void Control::SelectItem(int32_t index) {
    // An invalid index, -1 included, leaves the selection as it is rather than clearing it.
    if (index < 0 || index >= NumberOfItems()) return;
    fSelected = index;
    SetNeedsDisplay(true);
}

// Scroller.

double Control::ScrollerWidth(ControlSize size) {
    return size == ControlSize::kRegular ? 16 : size == ControlSize::kSmall ? 14 : 11;
}

void Control::SetFloatValue(double value) {
    // NaN would pass through std::clamp, so it is turned into 0 first. The value is the knob's
    // place along its travel, from 0 at the start to 1 at the end.
    value = std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0);
    if (value == fFloat) return;
    fFloat = value;
    SetNeedsDisplay(true);
}

void Control::SetKnobProportion(double proportion) {
    fProportion = std::isnan(proportion) ? 0 : std::clamp(proportion, 0.0, 1.0);
    SetNeedsDisplay(true);
}

bool Control::IsVertical() const {
    // A non-negative fVertical settles the direction. Otherwise the shape decides, and a square
    // counts as horizontal.
    if (fVertical >= 0) return fVertical == 1;
    const Rect b = Bounds();
    return b.height > b.width;
}

// Lays out both directions along a single axis. For a 16 by 200 vertical scroller with proportion
// 0.25 and value 0.5, the arrows take 16 each and the slot 168. The knob is 42 long and starts at
// 16 + 126 * 0.5 = 79; the page areas fill 16 to 79 and 121 to 184.
Rect Control::RectForPart(int32_t part) const {
    const Rect b = Bounds();
    const bool v = IsVertical();
    const double len = v ? b.height : b.width;
    const double thick = v ? b.width : b.height;
    // On short scrollers each arrow is held to a quarter of the length, so the slot keeps at least
    // half. A length of 40 with thickness 16 gives arrows of 10.
    const double arrow = std::min(thick, len / 4);
    const double slotStart = arrow, slotLen = std::max(0.0, len - 2 * arrow);
    auto along = [&](double start, double extent) {
        return v ? Rect{b.x, b.y + start, b.width, extent} : Rect{b.x + start, b.y, extent, b.height};
    };
    // A proportion of 0 or 1 leaves nothing to scroll, so there is no knob and no page area,
    // though the arrows and the slot keep their rectangles.
    const bool usable = fEnabled && fProportion > 0 && fProportion < 1;
    // The knob is at least as long as the scroller is thick, if the slot has room, so it can still
    // be grabbed in a very long document.
    const double knobLen = usable ? std::max(std::min(thick, slotLen), slotLen * fProportion) : 0;
    const double knobStart = slotStart + (slotLen - knobLen) * fFloat;
    switch (part) {
        case kScrollerDecrementLine:
            return along(0, arrow);
        case kScrollerIncrementLine:
            return along(len - arrow, arrow);
        case kScrollerKnobSlot:
            return along(slotStart, slotLen);
        case kScrollerKnob:
            return usable ? along(knobStart, knobLen) : Rect{};
        case kScrollerDecrementPage:
            return usable ? along(slotStart, knobStart - slotStart) : Rect{};
        case kScrollerIncrementPage:
            return usable ? along(knobStart + knobLen, slotStart + slotLen - knobStart - knobLen) : Rect{};
        default:
            return {};
    }
}

// A disabled scroller answers no part, which also stops tracking before it starts. The bare slot
// is tried last, so it is the answer only where neither knob nor page area covers the point, as
// when there is no knob.
int32_t Control::TestPart(Point p) const {
    if (fKind != ControlKind::kScroller || !fEnabled || !Bounds().Contains(p)) return kScrollerNoPart;
    for (int32_t part : {kScrollerDecrementLine, kScrollerIncrementLine, kScrollerKnob,
                         kScrollerDecrementPage, kScrollerIncrementPage})
        if (RectForPart(part).Contains(p)) return part;
    return RectForPart(kScrollerKnobSlot).Contains(p) ? kScrollerKnobSlot : kScrollerNoPart;
}

// Slider.

void Control::SetIntValue(int32_t value) {
    value = std::clamp(value, fMin, std::max(fMin, fMax));
    if (value == fInt) return;
    fInt = value;
    SetNeedsDisplay(true);
}

void Control::SetRange(int32_t minimum, int32_t maximum) {
    // A maximum below the minimum collapses the range to the minimum, so SetRange(10, 5) allows
    // only 10. The current value is pulled into the new range without firing.
    fMin = minimum;
    fMax = std::max(minimum, maximum);
    fInt = std::clamp(fInt, fMin, fMax);
    SetNeedsDisplay(true);
}

Rect Control::KnobRect() const {
    const Rect b = Bounds();
    const double knob = theme::kSliderKnob;
    // Computed in double because the difference of two extreme 32-bit values would overflow an
    // int. An empty range puts the knob at its minimum end.
    const double range = double(fMax) - double(fMin);
    const double t = range > 0 ? (double(fInt) - fMin) / range : 0;
    if (IsVertical()) {
        const double travel = std::max(0.0, b.height - knob);
        // The minimum is at the bottom.
        return {b.x, b.y + travel * (1 - t), b.width, std::min(knob, b.height)};
    }
    const double travel = std::max(0.0, b.width - knob);
    return {b.x + travel * t, b.y, std::min(knob, b.width), b.height};
}

// The inverse of KnobRect: turns a pointer position into a value, where grab is the distance from
// the knob's leading edge to the pointer. With a travel of 100 and a range of 0 to 255, a
// horizontal knob edge at 50 gives 127.5, rounded to 128.
int32_t Control::SliderValueAt(Point p, double grab) const {
    const Rect b = Bounds();
    const double knob = theme::kSliderKnob;
    const bool v = IsVertical();
    const double travel = std::max(0.0, (v ? b.height : b.width) - knob);
    if (travel <= 0) return fMin;
    double pos = (v ? p.y - b.y : p.x - b.x) - grab;
    double t = std::clamp(pos / travel, 0.0, 1.0);
    // Matches KnobRect, where the vertical minimum sits at the bottom while y grows downwards.
    if (v) t = 1 - t;
    return int32_t(std::lround(fMin + t * (double(fMax) - fMin)));
}

// Works like SliderValueAt but in scroller terms: a slot of 168 and a knob of 42 leave 126 of
// travel, so a knob edge 63 into the slot gives 0.5. No travel gives 0.
double Control::ScrollerValueAt(Point p, double grab) const {
    const Rect slot = RectForPart(kScrollerKnobSlot);
    const Rect knob = RectForPart(kScrollerKnob);
    const bool v = IsVertical();
    const double travel = v ? slot.height - knob.height : slot.width - knob.width;
    if (travel <= 0) return 0;
    const double pos = (v ? p.y - slot.y : p.x - slot.x) - grab;
    return std::clamp(pos / travel, 0.0, 1.0);
}

// Tracking.

Point Control::LocalPoint(const Event& e) const {
    Window* w = GetWindow();
    if (!w) return e.location;
    Point content = e.location;
    // While tracking, events may belong to another window; their location is then taken as a
    // screen point and converted into this window's content.
    if (e.windowNumber != w->Number()) content = w->ConvertFromScreen(e.location);
    const Point inSuper = Superview() ? Superview()->ConvertFromContent(content) : content;
    // Goes from superview to local coordinates by hand: subtracting the frame origin and adding
    // the bounds origin, so a scrolled bounds is respected.
    return {inSuper.x - Frame().x + Bounds().x, inSuper.y - Frame().y + Bounds().y};
}

void Control::MouseDown(const Event& event) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!fEnabled) return;
    // Tracking runs target actions, which may remove this control from its window, so it holds
    // itself alive until tracking has finished.
    Ref<Control> keep = RetainRef(this);
    const Point p = LocalPoint(event);
    switch (fKind) {
        case ControlKind::kSlider:
            TrackSlider(p);
            break;
        case ControlKind::kScroller:
            TrackScroller(p);
            break;
        case ControlKind::kPopUpButton:
            TrackPopUp();
            break;
        default:
            TrackButton(p);
            break;
    }
}

void Control::TrackButton(Point start) {
    Application* app = Application::Shared();
    Highlight(Bounds().Contains(start));
    for (;;) {
        Event e;
        // The timeout matters even without events: it lets the loop notice through Ended that the
        // application has gone and leave, instead of waiting for a release that may never come.
        if (!app->NextEvent(kAnyEventMask, ClockNow() + kPoll, kEventTrackingRunLoopMode, true, &e)) {
            if (Ended()) break;
            continue;
        }
        if (Cancels(e)) break;
        if (IsDrag(e)) {
            Highlight(Bounds().Contains(LocalPoint(e)));
        } else if (IsRelease(e)) {
            // Only the release position decides: dragging out and back in still clicks. The
            // highlight goes off before PerformClick, so a long-running action does not leave the
            // button looking pressed.
            const bool inside = Bounds().Contains(LocalPoint(e));
            Highlight(false);
            if (inside) PerformClick();
            return;
        }
    }
    // Reached only when the run was cancelled, so no click is sent.
    Highlight(false);
}

void Control::TrackSlider(Point start) {
    Application* app = Application::Shared();
    const Rect knob = KnobRect();
    // A press on the bare track centres the knob under the pointer. A press on the knob keeps the
    // pointer's offset within it instead, so the knob does not jump.
    double grab = theme::kSliderKnob / 2;
    if (knob.Contains(start)) grab = IsVertical() ? start.y - knob.y : start.x - knob.x;
    Highlight(true);
    Point last = start;
    auto follow = [&](Point p, bool force) {
        // Without this check, a release without movement could still recompute the value and,
        // through rounding, change it.
        if (!force && p.x == last.x && p.y == last.y) return;  // the pointer did not move
        last = p;
        const int32_t v = SliderValueAt(p, grab);
        // The action is sent once for each change of the integer value, not for each event.
        // SetIntValue comes first, so the target reads the new value.
        if (v != fInt) {
            SetIntValue(v);
            Fire();
        }
    };
    // Forced because last already equals start, so the check for movement would otherwise swallow
    // the press.
    if (!knob.Contains(start)) follow(start, true);
    for (;;) {
        Event e;
        if (!app->NextEvent(kAnyEventMask, ClockNow() + kPoll, kEventTrackingRunLoopMode, true, &e)) {
            if (Ended()) break;
            continue;
        }
        if (Cancels(e)) break;
        if (IsDrag(e)) {
            follow(LocalPoint(e), false);
        } else if (IsRelease(e)) {
            follow(LocalPoint(e), false);
            break;
        }
    }
    // Cancelling does not restore the old value; whatever the drag reached so far stays and has
    // already been reported.
    Highlight(false);
}

void Control::StepScroller(int32_t part) {
    // Recorded before Fire because the action does not say which part was hit; Draw also uses it
    // to pick the part shown as pressed.
    fHitPart = part;
    Fire();
}

// The arrows and page areas step at once, then repeat after a delay and at an interval. The knob
// follows the pointer instead and fires only when the value changes.
void Control::TrackScroller(Point start) {
    Application* app = Application::Shared();
    const int32_t part = TestPart(start);
    if (part == kScrollerNoPart || part == kScrollerKnobSlot) return;
    fHitPart = part;
    Backend* backend = CurrentBackend();
    // Without a backend the repeat starts after 15 ticks, 0.25 s, and then comes every 2 ticks,
    // about 0.033 s.
    const double delay = TicksToSeconds(backend ? backend->KeyRepeatDelayTicks() : 15);
    const double interval = TicksToSeconds(backend ? backend->KeyRepeatIntervalTicks() : 2);
    double grab = 0;
    if (part == kScrollerKnob) {
        const Rect knob = RectForPart(kScrollerKnob);
        grab = IsVertical() ? start.y - knob.y : start.x - knob.x;
    } else {
        StepScroller(part);
    }
    Highlight(true);
    Point pointer = start;
    double next = ClockNow() + delay;
    for (;;) {
        Event e;
        // A knob drag only polls for Ended, while a held arrow or page area sleeps until its next
        // step is due.
        const double until = part == kScrollerKnob ? ClockNow() + kPoll : next;
        if (!app->NextEvent(kAnyEventMask, until, kEventTrackingRunLoopMode, true, &e)) {
            if (Ended()) break;
            if (part != kScrollerKnob && ClockNow() >= next) {
                // Repeat while the pointer stays on the part (the page part follows the knob).
                if (TestPart(pointer) == part) StepScroller(part);
                // The time moves on even when no step was made, so repeating resumes if the
                // pointer comes back to the part. Counting from now avoids a burst of late steps
                // after a slow action.
                next = ClockNow() + interval;
            }
            continue;
        }
        if (Cancels(e)) break;
        if (IsDrag(e)) {
            pointer = LocalPoint(e);
            if (part == kScrollerKnob) {
                const double v = ScrollerValueAt(pointer, grab);
                if (v != fFloat) {
                    SetFloatValue(v);
                    StepScroller(kScrollerKnob);
                }
            }
        } else if (IsRelease(e)) {
            break;
        }
    }
    Highlight(false);
}

// Builds a temporary menu from fItems each time and lets it run the tracking. Separators get menu
// items too, so positions in items match positions in fItems.
void Control::TrackPopUp() {
    Window* w = GetWindow();
    if (fItems.empty() || !w) return;
    Ref<Menu> menu = Menu::Create(fTitle);
    menu->SetAutoenablesItems(false);
    std::vector<MenuItem*> items;
    for (size_t i = 0; i < fItems.size(); ++i) {
        Ref<MenuItem> item =
            fItems[i] == kSeparatorItem ? MenuItem::Separator() : MenuItem::Create(fItems[i], "", "");
        menu->AddItem(item.get());
        // These are borrowed pointers, usable only while menu is alive; the local reference to
        // each item ends with its loop pass.
        items.push_back(item.get());
    }
    MenuItem* positioned = fSelected >= 0 ? items[size_t(fSelected)] : nullptr;
    // The current item is marked, as a pop-up button's menu shows it.
    if (positioned) positioned->SetState(1);
    const Point origin = w->ConvertToScreen(ConvertToContent({Bounds().x, Bounds().y}));
    Highlight(true);
    Ref<MenuItem> chosen = menu->PopUp(positioned, origin, w);
    Highlight(false);
    // Dismissing the menu without a choice keeps the selection and sends nothing.
    if (!chosen) return;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == chosen.get()) {
            fSelected = int32_t(i);
            SetNeedsDisplay(true);
            Fire();
            return;
        }
}

// Drawing.

void Control::DrawRect(const Rect&) {
    if (DrawContext* ctx = CurrentDrawContext()) Draw(*ctx);
}

// Draws in bounds coordinates into whatever context it is given, so the screen path and
// CacheDisplayInRect share it.
void Control::Draw(DrawContext& ctx) {
    const theme::Palette& pal = theme::Colours();
    const Rect b = Bounds();
    const Font& f = ControlFont();
    const GfxColor& text = fEnabled ? pal.text : pal.disabledText;
    switch (fKind) {
        case ControlKind::kPushButton:
        case ControlKind::kToggleButton:
        case ControlKind::kImageToggle: {
            // Toggles that are on look the same as a button being held down; a push button looks
            // pressed only while highlighted.
            const bool pressed = fHighlighted || (fKind != ControlKind::kPushButton && fState);
            // The order sets the priority: disabled hides pressed, and pressed hides the default
            // look.
            theme::BezelState s = !fEnabled  ? theme::BezelState::kDisabled
                                  : pressed  ? theme::BezelState::kPressed
                                  : fDefault ? theme::BezelState::kDefault
                                             : theme::BezelState::kNormal;
            theme::DrawBezel(ctx, b, s, fKind == ControlKind::kPushButton);
            if (fImage) {
                const double w = fImage->Width(), h = fImage->Height();
                ctx.DrawImage(
                    {std::floor(b.x + (b.width - w) / 2), std::floor(b.y + (b.height - h) / 2), w, h},
                    fImage.get());
            }
            // The accent text goes with the default bezel only, so a default button switches back
            // to plain text while pressed or disabled.
            const GfxColor& tc = s == theme::BezelState::kDefault ? pal.accentText : text;
            theme::DrawLabel(ctx, f, fTitle, b, 1, tc);
            break;
        }
        case ControlKind::kCheckBox:
        case ControlKind::kRadioButton: {
            const Rect box{b.x, b.y + std::floor((b.height - kMarkSize) / 2), kMarkSize, kMarkSize};
            if (fKind == ControlKind::kCheckBox)
                theme::DrawCheckBox(ctx, box, fState != 0, fHighlighted, fEnabled);
            else
                theme::DrawRadio(ctx, box, fState != 0, fHighlighted, fEnabled);
            const double tx = kMarkSize + kMarkGap;
            theme::DrawLabel(ctx, f, fTitle, {b.x + tx, b.y, std::max(0.0, b.width - tx), b.height}, 0, text);
            break;
        }
        case ControlKind::kPopUpButton: {
            theme::DrawBezel(ctx, b,
                             !fEnabled      ? theme::BezelState::kDisabled
                             : fHighlighted ? theme::BezelState::kPressed
                                            : theme::BezelState::kNormal,
                             true);
            // The control's own title appears only while nothing is selected.
            const std::string shown = fSelected >= 0 ? ItemTitle(fSelected) : fTitle;
            theme::DrawLabel(ctx, f, shown, {b.x + 8, b.y, std::max(0.0, b.width - 30), b.height}, 0, text);
            theme::DrawPopUpArrows(ctx, {b.MaxX() - 20, b.y + 2, 14, std::max(0.0, b.height - 4)}, fEnabled);
            break;
        }
        case ControlKind::kScroller: {
            GStateScope g(ctx);
            ctx.SetFillColor(pal.face);
            ctx.FillRect(b);
            const bool v = IsVertical();
            theme::DrawArrow(ctx, RectForPart(kScrollerDecrementLine), v ? 0 : 2,
                             fHighlighted && fHitPart == kScrollerDecrementLine, fEnabled);
            theme::DrawArrow(ctx, RectForPart(kScrollerIncrementLine), v ? 1 : 3,
                             fHighlighted && fHitPart == kScrollerIncrementLine, fEnabled);
            const Rect knob = RectForPart(kScrollerKnob);
            if (!knob.IsEmpty()) {
                // Narrows only the drawn knob; hit testing still uses the full width from
                // RectForPart.
                const double inset = 3;
                theme::DrawKnob(ctx,
                                v ? Rect{knob.x + inset, knob.y, knob.width - 2 * inset, knob.height}
                                  : Rect{knob.x, knob.y + inset, knob.width, knob.height - 2 * inset},
                                fHighlighted && fHitPart == kScrollerKnob, fEnabled);
            }
            break;
        }
        case ControlKind::kSlider: {
            const double t = theme::kSliderTrack;
            const Rect track = IsVertical() ? Rect{b.x + (b.width - t) / 2, b.y, t, b.height}
                                            : Rect{b.x, b.y + (b.height - t) / 2, b.width, t};
            theme::DrawTrack(ctx, track);
            theme::DrawKnob(ctx, KnobRect(), fHighlighted, fEnabled);
            break;
        }
    }
    // Drawn last so that it lies over the control's own drawing, and left out while disabled.
    if (fFocus && fEnabled) theme::DrawFocusRing(ctx, b);
}

}  // namespace plat
