/*
 * Sends mouse and key events to real controls in a headless window and checks the actions they
 * fire, the state they end in and the pixels they draw. A control tracks the mouse in a nested
 * loop that runs inside SendEvent, so the rest of a gesture must be queued, or scheduled on a
 * timer, before the press is sent. The fixture's Add hooks a control up to the shared
 * ControlRecorder, and Press queues the gesture and then sends the press. A NestedLoopGuard around
 * these calls tells whether tracking ended by itself. The drawing tests skip events and read
 * snapshots from CacheDisplayInRect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/Control.h"
#include "Platform/AppKit/Event.h"
#include "Platform/AppKit/Theme.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "Platform/AppKit/headless/HeadlessBackend.h"
#include "Platform/Graphics/BitmapImage.h"
#include "Platform/Graphics/DrawContext.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/loops/NestedLoopGuard.h"
#include "tests/support/ui/MenuPixels.h"

namespace {

// Initialised with the file's other globals, so the fonts are pinned before a test measures or
// draws text.
const bool kControlFontsPinned = testsupport::PinFontsToDejaVu();

using plat::Application;
using plat::Control;
using plat::ControlKind;
using plat::EventType;
using plat::Point;
using plat::Rect;
using plat::Ref;
using plat::Window;
using plat::headless::HeadlessBackend;

struct ControlRecorder : plat::ControlTarget {
    std::vector<std::string> actions;
    std::vector<int32_t> values;
    void ControlAction(const char* action, Control* sender) override {
        actions.push_back(action);
        // The value is read while the action is being sent, so a slider drag leaves one entry per
        // position and not just the final value. Kinds without a case of their own, such as check
        // boxes, report their State.
        values.push_back(sender->Kind() == ControlKind::kSlider        ? sender->IntValue()
                         : sender->Kind() == ControlKind::kScroller    ? sender->HitPart()
                         : sender->Kind() == ControlKind::kPopUpButton ? sender->SelectedItem()
                                                                       : sender->State());
    }
};

int Luminance(uint32_t p) {
    // The weights add up to 100, so white gives 255 and black 0. Alpha is ignored; callers that
    // care about it add the white background themselves.
    return int(((p >> 16) & 0xFF) * 30 + ((p >> 8) & 0xFF) * 59 + (p & 0xFF) * 11) / 100;
}

// Average luminance of an image's pixels over white.
double MeanLuminance(const plat::BitmapImage* img) {
    double sum = 0;
    for (int32_t y = 0; y < img->Height(); ++y)
        for (int32_t x = 0; x < img->Width(); ++x) {
            const uint32_t p = img->PixelAt(x, y);
            const uint32_t a = p >> 24;
            // A fully transparent pixel is stored as 0 and so counts as 0 + 255 = 255, plain
            // white, while an opaque one adds nothing to its own luminance.
            const int lum = Luminance(p) + int(255 - a);  // premultiplied over white
            sum += std::min(255, lum);
        }
    return sum / (img->Width() * img->Height());
}

class ControlTest : public ::testing::Test {
protected:
    ControlTest() {
        app->DiscardEvents(plat::kAnyEventMask);
        app->Activate();
        window = Window::Create({100, 100, 300, 200}, plat::kTitledWindowMask).release();
        content = plat::View::Create({0, 0, 300, 200}).release();
        window->SetContentView(content);
        // The window keeps its own reference from SetContentView, so the creator's can go, and
        // content stays usable until the window lets go of it.
        content->Release();
        window->OrderFront();
    }
    ~ControlTest() override {
        app->DiscardEvents(plat::kAnyEventMask);
        window->Close();
        // Gives up the reference that release() handed to the constructor; closing alone does not
        // do that.
        window->Release();
    }

    Control* Add(ControlKind kind, const Rect& frame) {
        Control* c = Control::Create(kind, frame).release();
        c->SetTarget(&rec);
        c->SetAction("act");
        content->AddSubview(c);
        // After this the superview's reference keeps the control alive. The returned pointer is
        // therefore good only while the control stays in content, and must not be used after
        // RemoveFromSuperview.
        c->Release();
        return c;
    }
    void Queue(EventType type, Point p) {
        screens.Backend().Inject(HeadlessBackend::MouseEvent(type, window, p));
    }
    // A press at the point: the rest of the gesture is queued before it, the press is sent.
    void Press(Point p, std::vector<std::pair<EventType, Point>> rest) {
        testsupport::NestedLoopGuard guard;
        // Must come before SendEvent, which does not return until tracking is over. Without a
        // queued release the nested loop would have nothing to end it.
        for (auto& [t, q] : rest) Queue(t, q);
        app->SendEvent(HeadlessBackend::MouseEvent(EventType::kLeftMouseDown, window, p));
        EXPECT_FALSE(guard.Fired());
    }

    testsupport::HeadlessScreens screens;
    Application* app = Application::Shared();
    Window* window = nullptr;
    plat::View* content = nullptr;
    ControlRecorder rec;
};

TEST_F(ControlTest, ButtonsFireOnAReleaseInsideAndSwitchTheirState) {
    struct Case {
        ControlKind kind;
        Point release;
        int32_t initial;
        size_t fires;
        int32_t state;
    };
    // The control covers x 10 to 90 and y 10 to 32, so a release at {20, 15} is inside and one at
    // {200, 150} is outside. A check box flips either way, a radio button that is already on stays
    // on but still fires, and a push button keeps state 0.
    const Case cases[] = {
        {ControlKind::kPushButton, {20, 15}, 0, 1, 0},  {ControlKind::kPushButton, {200, 150}, 0, 0, 0},
        {ControlKind::kCheckBox, {20, 15}, 0, 1, 1},    {ControlKind::kCheckBox, {20, 15}, 1, 1, 0},
        {ControlKind::kCheckBox, {200, 150}, 0, 0, 0},  {ControlKind::kRadioButton, {20, 15}, 0, 1, 1},
        {ControlKind::kRadioButton, {20, 15}, 1, 1, 1}, {ControlKind::kToggleButton, {20, 15}, 0, 1, 1},
        {ControlKind::kImageToggle, {20, 15}, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        // Assigning in place empties the lists but keeps the address, which the controls hold as
        // their target.
        rec = {};
        Control* b = Add(c.kind, {10, 10, 80, 22});
        b->SetState(c.initial);
        // The first drag leaves the control before the pointer reaches the release point, so the
        // inside cases also prove that coming back arms the button again.
        Press({15, 15}, {{EventType::kLeftMouseDragged, {300, 300}},
                         {EventType::kLeftMouseDragged, c.release},
                         {EventType::kLeftMouseUp, c.release}});
        EXPECT_EQ(rec.actions.size(), c.fires);
        EXPECT_EQ(b->State(), c.state);
        EXPECT_FALSE(b->IsHighlighted());
        b->RemoveFromSuperview();
    }
}

TEST_F(ControlTest, DisabledControlsIgnorePressesAndClicks) {
    Control* b = Add(ControlKind::kCheckBox, {10, 10, 80, 22});
    b->SetEnabled(false);
    Press({15, 15}, {{EventType::kLeftMouseUp, {15, 15}}});
    // The programmatic click takes another way in than the mouse, and being disabled has to stop
    // both.
    b->PerformClick();
    EXPECT_TRUE(rec.actions.empty());
    EXPECT_EQ(b->State(), 0);
}

TEST_F(ControlTest, SliderJumpsToATrackPressFollowsTheDragAndFiresOnEachChange) {
    // The length of 115 less the travel of 100 leaves a knob 15 long. Its centre can go from 7.5
    // to 107.5 inside the control, and with a range of 0 to 100 one point of movement is one unit
    // of value.
    Control* s = Add(ControlKind::kSlider, {10, 50, 115, 21});  // travel 100
    s->SetRange(0, 100);
    // A press at the middle of the track jumps there; the drag rises.
    Press({10 + 7.5 + 50, 60}, {{EventType::kLeftMouseDragged, {10 + 7.5 + 60, 60}},
                                {EventType::kLeftMouseDragged, {10 + 7.5 + 80, 60}},
                                {EventType::kLeftMouseDragged, {500, 60}},
                                {EventType::kLeftMouseUp, {500, 60}}});
    // The press at x 67.5 gives 67.5 - 10 - 7.5 = 50, the drags give 60 and 80, and x 500 is
    // clamped to 100. The release at the same spot changes nothing and so adds no fifth entry.
    EXPECT_EQ(rec.values, (std::vector<int32_t>{50, 60, 80, 100}));
    EXPECT_EQ(s->IntValue(), 100);
    // A press on the knob does not move it.
    rec = {};
    const Rect k = s->KnobRect();
    // KnobRect is in the control's own coordinates, hence the added 10 for its frame. The point is
    // 3 in from the knob's edge and not at its centre, so a jump to the pointer would show up as a
    // change.
    Press({10 + k.x + 3, 60}, {{EventType::kLeftMouseUp, {10 + k.x + 3, 60}}});
    EXPECT_TRUE(rec.actions.empty());
    // Vertical: the minimum at the bottom.
    s->SetFrame({200, 10, 21, 115});
    s->SetIntValue(0);
    EXPECT_TRUE(s->IsVertical());
    // Taller than wide makes the slider vertical. With y growing downwards, the minimum puts the
    // 15 long knob at 115 - 15 = 100, against the bottom end.
    EXPECT_EQ(s->KnobRect().y, 100);
}

TEST_F(ControlTest, ScrollerPartsAndSteps) {
    Control* sc = Add(ControlKind::kScroller, {10, 10, 16, 160});
    sc->SetKnobProportion(0.25);
    // Half way along, the knob sits around the middle of the 160 long scroller, so y 80 hits it
    // while 20 and 140 fall on the track to either side.
    sc->SetFloatValue(0.5);
    EXPECT_EQ(Control::ScrollerWidth(plat::ControlSize::kRegular), 16);
    EXPECT_EQ(Control::ScrollerWidth(plat::ControlSize::kSmall), 14);
    EXPECT_EQ(Control::ScrollerWidth(plat::ControlSize::kMini), 11);
    struct {
        double y;
        int32_t part;
    } hits[] = {{2, plat::kScrollerDecrementLine},
                {158, plat::kScrollerIncrementLine},
                {20, plat::kScrollerDecrementPage},
                {80, plat::kScrollerKnob},
                {140, plat::kScrollerIncrementPage}};
    for (auto& h : hits) EXPECT_EQ(sc->TestPart({8, h.y}), h.part) << h.y;
    for (auto& h : hits) {
        // A plain click on the knob is left out of the loop; its action comes from dragging, which
        // is tried below.
        if (h.part == plat::kScrollerKnob) continue;
        rec = {};
        // The hits are in scroller coordinates, and adding the frame's origin of 10 turns {8, y}
        // into the window point {18, 10 + y}.
        Press({18, 10 + h.y}, {{EventType::kLeftMouseUp, {18, 10 + h.y}}});
        EXPECT_EQ(rec.values, (std::vector<int32_t>{h.part})) << h.y;
    }
    // Dragging the knob to the end.
    rec = {};
    // Window y 90 is y 80 in the scroller, on the knob. The drag to 400 runs far past the end and
    // has to stop at exactly 1.0.
    Press({18, 90}, {{EventType::kLeftMouseDragged, {18, 400}}, {EventType::kLeftMouseUp, {18, 400}}});
    EXPECT_EQ(sc->FloatValue(), 1.0);
    EXPECT_EQ(rec.values, (std::vector<int32_t>{plat::kScrollerKnob}));
    // The whole content visible: no knob, no page parts.
    sc->SetKnobProportion(1);
    EXPECT_EQ(sc->TestPart({8, 80}), plat::kScrollerKnobSlot);
}

TEST_F(ControlTest, PopUpItemsAndSelection) {
    Control* p = Add(ControlKind::kPopUpButton, {10, 10, 120, 22});
    EXPECT_EQ(p->SelectedItem(), -1);
    p->SelectItem(0);
    // An index with no item is ignored and leaves the selection alone, both here in the empty list
    // and for index 7 below.
    EXPECT_EQ(p->SelectedItem(), -1);
    p->AddItem("One");
    p->AddSeparator();
    p->AddItem("T\xFFwo");
    // The first item added to an empty list becomes the selection. The separator takes index 1, so
    // the third entry is item 2.
    EXPECT_EQ(p->SelectedItem(), 0);
    // The byte 0xFF cannot occur in UTF-8 and is replaced by U+FFFD, written as the bytes EF BF
    // BD.
    EXPECT_EQ(p->ItemTitle(2), "T\xEF\xBF\xBDwo");
    EXPECT_EQ(p->ItemTitle(1), "");
    EXPECT_EQ(p->ItemTitle(9), "");
    p->SelectItem(7);
    EXPECT_EQ(p->SelectedItem(), 0);
    // Down to the first item, then past the separator; Return chooses.
    testsupport::NestedLoopGuard guard;
    // The keys are queued first because the menu runs its own loop inside SendEvent. The first
    // Down marks item 0, the second skips the separator at 1 and lands on 2.
    for (const char* k : {"\xEF\x9C\x81", "\xEF\x9C\x81", "\r"})
        screens.Backend().Inject(HeadlessBackend::KeyEvent(EventType::kKeyDown, nullptr, k, 0));
    app->SendEvent(HeadlessBackend::MouseEvent(EventType::kLeftMouseDown, window, {20, 15}));
    EXPECT_FALSE(guard.Fired());
    EXPECT_EQ(p->SelectedItem(), 2);
    // A single entry shows that the earlier SelectItem calls did not fire the action; only the
    // choice in the menu did.
    EXPECT_EQ(rec.values, (std::vector<int32_t>{2}));
}

TEST_F(ControlTest, PixelsOfStatesAndSnapshots) {
    Control* box = Add(ControlKind::kCheckBox, {10, 10, 80, 20});
    box->SetTitle("Check");
    // Only the leftmost 14 points are taken, so the comparison is about the box and its mark and
    // is not diluted by the title.
    Ref<plat::BitmapImage> off = box->CacheDisplayInRect({0, 0, 14, 20});
    box->SetState(1);
    Ref<plat::BitmapImage> on = box->CacheDisplayInRect({0, 0, 14, 20});
    EXPECT_LT(MeanLuminance(on.get()), MeanLuminance(off.get()) - 40);

    Control* ok = Add(ControlKind::kPushButton, {10, 40, 80, 22});
    ok->SetTitle("OK");
    Ref<plat::BitmapImage> normal = ok->CacheDisplayInRect(ok->Bounds());
    ok->SetDefault(true);
    Ref<plat::BitmapImage> accent = ok->CacheDisplayInRect(ok->Bounds());
    // Half way down the 22 high button and near its left end, away from the centred title, so the
    // colour read is that of the face.
    const uint32_t px = accent->PixelAt(5, 11);
    EXPECT_GT(int(px & 0xFF), int((px >> 16) & 0xFF) + 60);  // blue
    ok->SetEnabled(false);
    Ref<plat::BitmapImage> disabled = ok->CacheDisplayInRect(ok->Bounds());
    EXPECT_GT(MeanLuminance(disabled.get()), MeanLuminance(normal.get()));

    Control* s = Add(ControlKind::kSlider, {10, 70, 115, 21});
    for (int32_t v : {0, 50, 100}) {
        s->SetIntValue(v);
        Ref<plat::BitmapImage> img = s->CacheDisplayInRect(s->Bounds());
        // Half the knob plus the value, cut to a whole pixel: 7, 57 and 107 for the three values.
        const int32_t centre = int32_t(7.5 + v);
        EXPECT_LT(Luminance(img->PixelAt(centre, 10)), 200) << v;
        // Samples a spot near the top and away from the knob: x 100 for the value 0, x 5 for 50
        // and 100. What alpha leaves open is added as white, so an undrawn pixel counts as light.
        EXPECT_GT(Luminance(img->PixelAt(v < 50 ? 100 : 5, 3)) +
                      int(255 - (img->PixelAt(v < 50 ? 100 : 5, 3) >> 24)),
                  200)
            << v;
    }
}

// Bezels have an edge darker than their face: a toggle button without image or title (a scene's
// recall button before it has a key) can be seen on the window's background.
TEST_F(ControlTest, BezelsHaveAVisibleEdge) {
    for (ControlKind kind : {ControlKind::kPushButton, ControlKind::kToggleButton}) {
        Control* b = Add(kind, {10, 10, 34, 20});
        Ref<plat::BitmapImage> img = b->CacheDisplayInRect(b->Bounds());
        ASSERT_TRUE(img);
        const int face = Luminance(img->PixelAt(17, 10));
        EXPECT_LT(Luminance(img->PixelAt(17, 0)), face - 60) << int(kind);  // top edge
        EXPECT_LT(Luminance(img->PixelAt(0, 10)), face - 60) << int(kind);  // left edge
    }
}

TEST_F(ControlTest, SnapshotsOfEveryControlInEveryStateAreWritten) {
    const testsupport::TempDir dir;
    const ControlKind kinds[] = {ControlKind::kPushButton,  ControlKind::kToggleButton,
                                 ControlKind::kCheckBox,    ControlKind::kRadioButton,
                                 ControlKind::kImageToggle, ControlKind::kPopUpButton,
                                 ControlKind::kScroller,    ControlKind::kSlider};
    // Runs parallel to kinds, index by index; a kind added to one needs its name at the same place
    // in the other.
    const char* names[] = {"push", "toggle", "check", "radio", "image", "popup", "scroller", "slider"};
    for (size_t i = 0; i < std::size(kinds); ++i)
        for (int st = 0; st < 5; ++st) {  // off, on, pressed, default, disabled
            Control* c =
                Add(kinds[i], kinds[i] == ControlKind::kScroller ? Rect{0, 0, 100, 16} : Rect{0, 0, 100, 22});
            c->SetTitle("Title");
            // The same setters are called on all eight kinds, so each control also has to put up
            // with those that mean nothing to it, such as items on a push button.
            c->AddItem("Item");
            c->SetKnobProportion(0.3);
            c->SetFloatValue(0.4);
            c->SetIntValue(40);
            c->SetState(st == 1);
            c->Highlight(st == 2);
            c->SetDefault(st == 3);
            c->SetEnabled(st != 4);
            Ref<plat::BitmapImage> img = c->CacheDisplayInRect(c->Bounds());
            ASSERT_TRUE(img);
            // WritePNG belongs to the drawing context, so the snapshot is first drawn into one of
            // the same size.
            Ref<plat::DrawContext> ctx = plat::DrawContext::CreateImage(img->Width(), img->Height());
            ctx->DrawImage({0, 0, double(img->Width()), double(img->Height())}, img.get());
            const std::string file = std::string(names[i]) + "-" + std::to_string(st) + ".png";
            EXPECT_TRUE(ctx->WritePNG(dir.File(file).c_str()));
            // These four bytes begin the signature of a PNG file, which shows that image data was
            // written and not just an empty file.
            EXPECT_EQ(dir.Read(file).substr(0, 4), "\x89PNG") << file;
            c->RemoveFromSuperview();
        }
}

TEST_F(ControlTest, TitlesAreSafeAndCellSizesFollowTheFont) {
    Control* b = Add(ControlKind::kPushButton, {0, 0, 10, 10});
    // 0xC3 opens a two-byte UTF-8 sequence that the string ends before completing, so it becomes a
    // single U+FFFD.
    b->SetTitle("A\xC3");
    EXPECT_EQ(b->Title(), "A\xEF\xBF\xBD");
    b->SetTitle("Cancel");
    const plat::Size regular = b->CellSize();
    b->SetControlSize(plat::ControlSize::kMini);
    EXPECT_LT(b->CellSize().width, regular.width);
    EXPECT_LT(b->CellSize().height, regular.height);
    EXPECT_EQ(plat::theme::Metric(41), 21);
    EXPECT_EQ(plat::theme::Metric(45), 21);
}

TEST_F(ControlTest, KeyRepeatThresholdsAreSettableHeadless) {
    screens.Backend().SetKeyRepeatTicks(3, 1);
    EXPECT_EQ(screens.Backend().KeyRepeatDelayTicks(), 3);
    EXPECT_EQ(screens.Backend().KeyRepeatIntervalTicks(), 1);
    // A held arrow repeats after the delay.
    Control* sc = Add(ControlKind::kScroller, {10, 10, 16, 160});
    sc->SetKnobProportion(0.25);
    testsupport::NestedLoopGuard guard;
    // The release cannot be queued up front as in Press: it would be waiting when tracking starts
    // and end it before any repeat. The timer queues it 0.3 s later, while the loop is running.
    testsupport::RunLater release(0.3, [&] { Queue(EventType::kLeftMouseUp, {18, 12}); });
    app->SendEvent(HeadlessBackend::MouseEvent(EventType::kLeftMouseDown, window, {18, 12}));
    EXPECT_FALSE(guard.Fired());
    EXPECT_TRUE(release.Ran());
    EXPECT_GE(rec.actions.size(), 4u);  // the first step, then repeats every tick after 3 ticks
}

TEST_F(ControlTest, EscapeEndsTrackingWithoutFiring) {
    Control* b = Add(ControlKind::kPushButton, {10, 10, 80, 22});
    testsupport::NestedLoopGuard guard;
    // No release is queued, so Escape alone has to end the tracking. It must also take the
    // highlight off again, as a release would.
    screens.Backend().Inject(HeadlessBackend::KeyEvent(EventType::kKeyDown, nullptr, "\x1b", 53));
    app->SendEvent(HeadlessBackend::MouseEvent(EventType::kLeftMouseDown, window, {15, 15}));
    EXPECT_TRUE(rec.actions.empty());
    EXPECT_FALSE(b->IsHighlighted());
}

}  // namespace
