/*
 * Tests modal runs, the path of actions without a target, and the shared colour and font panels.
 * Small recorder types stand at the places an action can reach and log what arrives, so a test can
 * tell who took it. User input is imitated by events sent to the application or by calling the
 * panels' user-level methods. The panels, the font manager and the application are shared between
 * tests, so targets, delegates and panel settings must be put back after use. Modal runs block, so
 * they are ended by a timer or by another thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/ColorPanel.h"
#include "Platform/AppKit/FontManager.h"
#include "Platform/AppKit/FontPanel.h"
#include "Platform/AppKit/Menu.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/DrawContext.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/FontCatalog.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/loops/NestedLoopGuard.h"

namespace {

// Pins the fonts during static initialisation. The font tests look for DejaVu families and faces
// by name, and one of them asserts this result.
const bool kPanelsFontsPinned = testsupport::PinFontsToDejaVu();

using plat::Application;
using plat::ColorPanel;
using plat::EventType;
using plat::FontManager;
using plat::FontPanel;
using plat::GfxColor;
using plat::MenuItem;
using plat::MenuTarget;
using plat::Ref;
using plat::View;
using plat::Window;
using plat::headless::HeadlessBackend;

// A responder that records the actions it takes (only the one it answers for).
struct Taker : MenuTarget {
    Taker(std::string n, std::string a, std::vector<std::string>* l)
        : name(std::move(n)), answers(std::move(a)), log(l) {}
    std::string name;
    std::string answers;
    std::vector<std::string>* log;
    // The answer given to menu validation, so a test can tell that this very object was asked.
    int validate = 1;
    // Read by the font panel to decide which parts it shows.
    uint32_t modes = plat::kFontPanelAllModesMask;
    bool RespondsToAction(const char* action) const override { return action && answers == action; }
    void PerformAction(const char* action, MenuItem*) override { log->push_back(name + " " + action); }
    int ValidateMenuItem(const MenuItem*) override { return validate; }
    uint32_t ValidModesForFontPanel() const override { return modes; }
};

// A view that answers one action.
class RespondingView : public View {
public:
    static Ref<RespondingView> Create(const plat::Rect& r, std::string name, std::vector<std::string>* log) {
        // Adopt takes over the reference the new object starts with. The constructor is private,
        // so Create is the one way in from outside.
        Ref<RespondingView> v = plat::Adopt(new RespondingView(r));
        v->fName = std::move(name);
        v->fLog = log;
        return v;
    }
    // While this is empty the view answers none of the named actions, and they go on to the next
    // in the chain.
    std::string answers;
    bool RespondsToAction(const char* action) const override { return action && answers == action; }
    void PerformAction(const char* action, MenuItem*) override { fLog->push_back(fName + " " + action); }

private:
    explicit RespondingView(const plat::Rect& r) : View(r) {}
    std::string fName;
    std::vector<std::string>* fLog = nullptr;
};

// Stands in the chain as a window's delegate and also counts closes. The log pointer has no
// default, so it must be set before an action can arrive.
struct DelegateTaker : plat::WindowDelegate {
    std::string answers;
    std::vector<std::string>* log;
    int closes = 0;
    bool RespondsToAction(const char* action) const override { return action && answers == action; }
    void PerformAction(const char* action, MenuItem*) override {
        log->push_back(std::string("window ") + action);
    }
    void WindowWillClose(Window*) override { ++closes; }
};

// The last stop of the chain. Here too the log must be set before use.
struct AppTaker : plat::ApplicationDelegate {
    std::string answers;
    std::vector<std::string>* log;
    bool RespondsToAction(const char* action) const override { return action && answers == action; }
    void PerformAction(const char* action, MenuItem*) override {
        log->push_back(std::string("app ") + action);
    }
};

// Gives each test an empty queue and an active application, and afterwards removes the pointers
// that tests have set on shared objects.
class PanelsTest : public ::testing::Test {
protected:
    PanelsTest() {
        app->DiscardEvents(plat::kAnyEventMask);
        app->Activate();
    }
    // Targets and delegates are mostly locals of a test body and are gone by now, so the shared
    // objects must let go of them. Asking SharedExists first avoids creating a panel just to tidy
    // it.
    ~PanelsTest() override {
        app->SetNextResponder(nullptr);
        app->SetDelegate(nullptr);
        if (ColorPanel::SharedExists()) {
            ColorPanel::Shared()->SetTarget(nullptr);
            ColorPanel::Shared()->SetDelegate(nullptr);
            ColorPanel::Shared()->OrderOut();
        }
        if (FontPanel::SharedExists()) {
            FontPanel::Shared()->SetDelegate(nullptr);
            FontPanel::Shared()->OrderOut();
        }
        if (FontManager::SharedExists()) FontManager::Shared()->SetTarget(nullptr);
        app->DiscardEvents(plat::kAnyEventMask);
    }
    // Runs the function once, from a timer in the modal-panel mode, after the delay.
    struct Later {
        std::function<void()> fn;
        Ref<plat::RunLoopTimer> timer;
        // An interval of 0 makes the timer fire once. It is handed this object's address, so a
        // Later must stay where it was made. The modal-panel mode means that it fires while
        // RunModalForWindow is running.
        Later(double delay, std::function<void()> f) : fn(std::move(f)) {
            timer = plat::RunLoopTimer::Create(plat::ClockNow() + delay, 0, &Fire, this);
            EXPECT_TRUE(plat::RunLoop::Main()->AddTimer(timer.get(), plat::kModalPanelRunLoopMode));
        }
        // A timer that has not fired yet must not call into a destroyed object.
        ~Later() { timer->Invalidate(); }
        static void Fire(plat::RunLoopTimer* t, void* self) {
            t->Invalidate();  // a nested run would fire it again
            static_cast<Later*>(self)->fn();
        }
    };

    testsupport::HeadlessScreens screens;
    Application* app = Application::Shared();
};

TEST_F(PanelsTest, ModalRunsEndWithTheirStopCodeAndNestInnermostFirst) {
    Ref<Window> outer = Window::Create({100, 100, 200, 100}, plat::kTitledWindowMask);
    Ref<Window> inner = Window::Create({150, 150, 200, 100}, plat::kTitledWindowMask);
    testsupport::NestedLoopGuard guard;
    int32_t innerCode = 0;
    // Fires inside the outer run and starts the inner one from there, so both runs are on the
    // stack together.
    Later start(0.01, [&] {
        // Made before the inner run blocks and fired by it; the code 7 must end that run and not
        // the outer one.
        Later stopInner(0.01, [&] { app->StopModalWithCode(7); });
        innerCode = app->RunModalForWindow(inner.get());
        // Once the inner run is over, the outer window is the modal one again.
        EXPECT_EQ(app->ModalWindow(), outer.get());
        app->StopModal();
    });
    // A plain StopModal gives the standard stopped code, not the 7 left over from the inner run.
    EXPECT_EQ(app->RunModalForWindow(outer.get()), Application::kRunStoppedResponse);
    EXPECT_EQ(innerCode, 7);
    EXPECT_EQ(app->ModalWindow(), nullptr);
    EXPECT_FALSE(guard.Fired());
    // Outside a modal run a stop does nothing, and the next run is not ended by it.
    app->StopModalWithCode(3);
    Later stop(0.01, [&] { app->StopModalWithCode(4); });
    EXPECT_EQ(app->RunModalForWindow(outer.get()), 4);
    outer->Close();
    inner->Close();
}

TEST_F(PanelsTest, AStopFromAnotherThreadEndsTheRun) {
    Ref<Window> w = Window::Create({100, 100, 200, 100}, plat::kTitledWindowMask);
    // Limits the loop to 5 s, so a stop that gets lost fails the test and does not hang it.
    testsupport::NestedLoopGuard guard(5);
    std::thread stopper([&] {
        // Gives the main thread time to enter the run, since a stop outside a modal run does
        // nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        app->StopModalWithCode(12);
    });
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(app->RunModalForWindow(w.get()), 12);
    // A std::thread that is still joinable when destroyed ends the process.
    stopper.join();
    // A lost stop runs until the guard ends the loop after 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    EXPECT_FALSE(guard.Fired());
    w->Close();
}

TEST_F(PanelsTest, ATerminationRequestAbortsTheModalRunAndStaysPending) {
    Ref<Window> w = Window::Create({100, 100, 200, 100}, plat::kTitledWindowMask);
    Later quit(0.01, [&] { app->Terminate(); });
    // The abort code differs from the stop code, so a caller can tell quitting from an ordinary
    // close.
    EXPECT_EQ(app->RunModalForWindow(w.get()), Application::kRunAbortedResponse);
    EXPECT_TRUE(app->TerminationRequested());
    // Withdrawn because the application is shared and later modal runs would see the request.
    app->WithdrawTermination();
    w->Close();
}

// Who takes a target-less action: the first responder, its superviews, the key window's delegate,
// the next responder, the application's delegate, in that order.
TEST_F(PanelsTest, TargetlessActionsTravelTheResponderChain) {
    struct Case {
        const char* responders;  // which of f(irst), s(uperview), w(indow delegate), n(ext), a(pp) answer
        const char* expected;
    };
    // Each row drops the first taker of the row before, so the action has to move one place
    // further: "swna" has no first responder that answers and ends at the superview. The last row
    // has no taker.
    const Case cases[] = {
        {"fswna", "first act:"}, {"swna", "super act:"}, {"wna", "window act:"},
        {"na", "next act:"},     {"a", "app act:"},      {"", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> log;
        const std::string r = c.responders;
        // Gives "act:" to the places named in the row and an empty string, which matches no
        // action, to the others.
        auto has = [&](char k) { return r.find(k) != std::string::npos ? "act:" : ""; };
        Ref<Window> w = Window::Create({100, 100, 300, 200}, plat::kTitledWindowMask);
        Ref<RespondingView> content = RespondingView::Create({0, 0, 300, 200}, "super", &log);
        Ref<RespondingView> first = RespondingView::Create({10, 10, 50, 20}, "first", &log);
        content->answers = has('s');
        first->answers = has('f');
        w->SetContentView(content.get());
        // Makes the content view the superview of the first responder, and so the second stop.
        content->AddSubview(first.get());
        DelegateTaker wd;
        wd.answers = has('w');
        wd.log = &log;
        w->SetDelegate(&wd);
        Taker next{"next", has('n'), &log};
        AppTaker ad;
        ad.answers = has('a');
        ad.log = &log;
        app->SetDelegate(&ad);
        app->SetNextResponder(&next);
        // The chain starts at the key window's first responder, so both must be in place before
        // the action is sent.
        w->MakeKeyAndOrderFront();
        ASSERT_TRUE(w->MakeFirstResponder(first.get()));

        const bool sent = app->SendAction("act:", nullptr, nullptr);
        // The result must be true just when the row names a taker.
        EXPECT_EQ(sent, *c.expected != 0) << c.responders;
        // Exactly one entry: the first that answers takes the action, and those behind it never
        // see it.
        EXPECT_EQ(log, *c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{})
            << c.responders;
        // A menu item without a target goes the same way, and is validated by whoever takes it.
        log.clear();
        Ref<plat::Menu> menu = plat::Menu::Create("m");
        Ref<MenuItem> item = MenuItem::Create("Act", "act:", "");
        menu->AddItem(item.get());
        menu->PerformActionForItemAtIndex(0);
        EXPECT_EQ(log.size(), *c.expected ? 1u : 0u) << c.responders;
        // The application answers for the whole chain, not for itself alone.
        EXPECT_EQ(app->RespondsToAction("act:"), *c.expected != 0);
        // The recorders die with this pass of the loop, so the shared application and the window
        // drop them first.
        w->SetDelegate(nullptr);
        w->Close();
        app->SetNextResponder(nullptr);
        app->SetDelegate(nullptr);
    }
}

TEST_F(PanelsTest, MenuValidationAsksTheTakerAndAnExplicitTargetIsNotBypassed) {
    std::vector<std::string> log;
    Taker next{"next", "act:", &log};
    next.validate = 0;
    app->SetNextResponder(&next);
    Ref<MenuItem> item = MenuItem::Create("Act", "act:", "");
    // The 0 comes from next.validate; setting it to 1 below changes the answer, which shows that
    // the taker is asked again each time.
    EXPECT_EQ(app->ValidateMenuItem(item.get()), 0);
    next.validate = 1;
    EXPECT_EQ(app->ValidateMenuItem(item.get()), 1);
    // "terminate:" still ends with the application.
    Ref<MenuItem> quit = MenuItem::Create("Quit", plat::kTerminateAction, "");
    // A taker sits in the chain here, yet this action still resolves to the application.
    EXPECT_EQ(app->TargetForAction(plat::kTerminateAction), app);
    // A target that does not answer is not replaced by the chain.
    Taker other{"other", "else:", &log};
    // The next responder does answer "act:", so the empty log shows that a named target is not
    // passed over in favour of the chain.
    EXPECT_FALSE(app->SendAction("act:", &other, nullptr));
    EXPECT_TRUE(log.empty());
    // The application cannot be its own next responder (no endless chain).
    app->SetNextResponder(app);
    EXPECT_EQ(app->NextResponder(), nullptr);
}

// The colour panel -------------------------------------------------------------------------------

struct ColourTaker : MenuTarget {
    std::vector<GfxColor> seen;
    bool RespondsToAction(const char* action) const override { return std::string(action) == "changeColor:"; }
    void PerformAction(const char*, MenuItem*) override { seen.push_back(ColorPanel::Shared()->Color()); }
};

TEST_F(PanelsTest, ColourPanelSendsChangeColorForEachSliderStepWhenContinuous) {
    ColorPanel* panel = ColorPanel::Shared();
    EXPECT_TRUE(panel->PanelWindow()->IsFloatingPanel());
    ColourTaker taker;
    panel->SetTarget(&taker);
    panel->SetShowsAlpha(true);
    panel->SetColor({0, 0, 0, 1});
    panel->OrderFront();
    ASSERT_TRUE(panel->IsVisible());
    Window* w = panel->PanelWindow();
    plat::Control* red = panel->Slider(ColorPanel::kRed);
    const plat::Rect f = red->Frame();
    // The knob's centre can move from half a knob inside the left edge to half a knob inside the
    // right. With x 10, width 200 and a knob of 20, left is 20 and travel 180, so the middle is at
    // 110 and the end at 200.
    const double left = f.x + red->KnobRect().width / 2, travel = f.width - red->KnobRect().width;
    auto drag = [&] {
        testsupport::NestedLoopGuard guard;
        // The drag and the release are queued before the press is sent, because the slider follows
        // the mouse in a nested loop that takes them from the queue. In the other order the press
        // would wait for events that never come.
        screens.Backend().Inject(HeadlessBackend::MouseEvent(EventType::kLeftMouseDragged, w,
                                                             {left + travel, f.y + f.height / 2}));
        screens.Backend().Inject(
            HeadlessBackend::MouseEvent(EventType::kLeftMouseUp, w, {left + travel, f.y + f.height / 2}));
        app->SendEvent(HeadlessBackend::MouseEvent(EventType::kLeftMouseDown, w,
                                                   {left + travel / 2, f.y + f.height / 2}));
        EXPECT_FALSE(guard.Fired());
    };
    panel->SetContinuous(true);
    drag();
    // One action for the press at the middle and one for the drag to the end; the release adds
    // none.
    ASSERT_EQ(taker.seen.size(), 2u);
    EXPECT_NEAR(taker.seen[0].red, 0.5, 0.01);
    EXPECT_EQ(taker.seen[1].red, 1.0);
    // The digits run red, green, blue, alpha, two for each.
    EXPECT_EQ(panel->HexField()->StringValue(), "FF0000FF");

    // Not continuous: one action when the slider is let go.
    taker.seen.clear();
    panel->SetColor({0, 0, 0, 1});
    panel->SetContinuous(false);
    drag();
    ASSERT_EQ(taker.seen.size(), 1u);
    EXPECT_EQ(taker.seen[0].red, 1.0);
    // The panel is shared, so the setting goes back to what other tests expect.
    panel->SetContinuous(true);
}

// The panel as it is drawn: its ground in the theme's face, the swatch in the colour, each shown
// slider named at its left.
TEST_F(PanelsTest, TheColourPanelShowsItsColourAndNamesItsSliders) {
    ColorPanel* panel = ColorPanel::Shared();
    panel->SetShowsAlpha(true);
    panel->SetColor({1, 0, 0, 1});
    plat::Window* window = panel->PanelWindow();
    panel->OrderFront();
    // The window's store once a pass drew all of it.
    const auto shot = [&] {
        // Marks the whole content as needing a draw, so no pixels from an earlier state remain in
        // the store.
        window->ContentView()->SetNeedsDisplay(true);
        window->Display();
        return window->BackingStore();
    };
    // Shift 16 gives red, 8 green and 0 blue.
    const auto channel = [](uint32_t p, int shift) { return int((p >> shift) & 0xFF); };
    // Dark pixels (text) in the band left of a slider.
    const auto ink = [&](plat::DrawContext* img, ColorPanel::Channel c) {
        const plat::Rect f = panel->Slider(c)->Frame();
        int dark = 0;
        for (int32_t y = int32_t(f.y); y < int32_t(f.y + f.height); ++y)
            for (int32_t x = 2; x < int32_t(f.x) - 2; ++x) dark += channel(img->PixelAt(x, y), 8) < 100;
        return dark;
    };
    plat::DrawContext* img = shot();
    ASSERT_TRUE(img);
    const uint32_t ground = img->PixelAt(2, 2);
    // A sum above 600 means the three channels average over 200, a light ground.
    EXPECT_GT(channel(ground, 16) + channel(ground, 8) + channel(ground, 0), 3 * 200) << std::hex << ground;
    const plat::Rect sw = panel->Swatch()->Frame();
    const uint32_t middle = img->PixelAt(int32_t(sw.x + sw.width / 2), int32_t(sw.y + sw.height / 2));
    // The mask drops the top byte, so red, green and blue alone are compared.
    EXPECT_EQ(middle & 0xFFFFFF, 0xFF0000u) << std::hex << middle;
    for (int32_t c = 0; c < ColorPanel::kChannelCount; ++c)
        EXPECT_GT(ink(img, ColorPanel::Channel(c)), 20) << ColorPanel::ChannelName(ColorPanel::Channel(c));
    EXPECT_STREQ(ColorPanel::ChannelName(ColorPanel::kAlpha), "Opacity");
    // Without alpha the opacity slider and its name go.
    panel->SetShowsAlpha(false);
    img = shot();
    // The slider keeps its frame while hidden, so the same band is checked and must now be empty.
    EXPECT_EQ(ink(img, ColorPanel::kAlpha), 0);
    EXPECT_GT(ink(img, ColorPanel::kBlue), 20);
    panel->SetShowsAlpha(true);
    panel->OrderOut();
}

TEST_F(PanelsTest, ColourPanelHexFieldAlphaAndClose) {
    struct Case {
        const char* text;
        bool ok;
        GfxColor colour;
    };
    // Six or eight digits are accepted in either case, with one "#" in front and spaces around
    // them. Without the last pair the alpha is 1; a final 80 gives 128 / 255.
    const Case cases[] = {
        {"FF8000", true, {1, 128 / 255.0, 0, 1}},
        {"#00ff0080", true, {0, 1, 0, 128 / 255.0}},
        {" 0000FF ", true, {0, 0, 1, 1}},
        {"F80", false, {}},
        {"GG0000", false, {}},
        {"#1234567", false, {}},
        {"", false, {}},
        {"##FF0000", false, {}},
    };
    for (const Case& c : cases) {
        // Starts outside the range 0 to 1, so a channel the parser does not write is noticed.
        GfxColor got{9, 9, 9, 9};
        EXPECT_EQ(ColorPanel::ParseHex(c.text, got), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_NEAR(got.red, c.colour.red, 1e-9) << c.text;
        EXPECT_NEAR(got.green, c.colour.green, 1e-9) << c.text;
        EXPECT_NEAR(got.blue, c.colour.blue, 1e-9) << c.text;
        EXPECT_NEAR(got.alpha, c.colour.alpha, 1e-9) << c.text;
    }

    ColorPanel* panel = ColorPanel::Shared();
    ColourTaker taker;
    panel->SetTarget(&taker);
    panel->SetShowsAlpha(true);
    panel->SetColor({0.2, 0.4, 0.6, 0.5});
    // Typed hex that is malformed is put back; good hex sets the colour and sends.
    panel->HexField()->SetStringValue("nonsense");
    panel->ControlTextDidEndEditing(panel->HexField());
    EXPECT_TRUE(taker.seen.empty());
    // The colour set before comes back: 0.2 * 255 = 51 = 33 hex, 0.4 gives 66, 0.6 gives 99, and
    // 0.5 * 255 = 127.5 is rounded up to 80 hex.
    EXPECT_EQ(panel->HexField()->StringValue(),
              "336699"
              "80");
    panel->HexField()->SetStringValue("#102030");
    panel->ControlTextDidEndEditing(panel->HexField());
    ASSERT_EQ(taker.seen.size(), 1u);
    // The second pair, 20 hex, is 32, so green is 32 / 255.
    EXPECT_NEAR(taker.seen[0].green, 0x20 / 255.0, 1e-9);

    // Typed into the field with the keyboard and confirmed with Return.
    taker.seen.clear();
    panel->OrderFront();
    panel->PanelWindow()->MakeKeyWindow();
    ASSERT_TRUE(panel->PanelWindow()->IsKeyWindow());
    // Selecting the text starts editing, so the typed characters replace the old value and do not
    // add to it.
    panel->HexField()->SelectText();
    ASSERT_NE(panel->HexField()->CurrentEditor(), nullptr);
    for (const char* key : {"0", "0", "f", "F", "0", "0", "4", "0", "\r"})
        app->SendEvent(HeadlessBackend::KeyEvent(EventType::kKeyDown, panel->PanelWindow(), key, 0));
    // Nine keys give a single action: typing sends nothing, and Return does.
    ASSERT_EQ(taker.seen.size(), 1u);
    EXPECT_EQ(taker.seen[0].green, 1.0);
    EXPECT_NEAR(taker.seen[0].alpha, 0x40 / 255.0, 1e-9);
    // The field is rewritten in upper case, whatever case was typed.
    EXPECT_EQ(panel->HexField()->StringValue(), "00FF0040");

    // Hiding alpha takes the slider out and makes the colour opaque.
    panel->SetShowsAlpha(false);
    EXPECT_EQ(panel->Slider(ColorPanel::kAlpha)->Superview(), nullptr);
    EXPECT_EQ(panel->Color().alpha, 1.0);
    // With alpha hidden the last two digits go as well.
    EXPECT_EQ(panel->HexField()->StringValue().size(), 6u);
    panel->SetShowsAlpha(true);
    EXPECT_NE(panel->Slider(ColorPanel::kAlpha)->Superview(), nullptr);

    // The close box tells the delegate, orders the panel out, and the panel shows again.
    std::vector<std::string> log;
    DelegateTaker delegate;
    delegate.log = &log;
    panel->SetDelegate(&delegate);
    panel->OrderFront();
    panel->UserClose();
    EXPECT_EQ(delegate.closes, 1);
    EXPECT_FALSE(panel->IsVisible());
    panel->OrderFront();
    EXPECT_TRUE(panel->IsVisible());
    // Closing by the user only hides the panel: it keeps its number and the application still
    // finds it.
    EXPECT_EQ(app->WindowWithNumber(panel->PanelWindow()->Number()), panel->PanelWindow());
}

// Escape with the panel in front and nothing in it taking the key closes it, as its close box does.
TEST_F(PanelsTest, TheColourAndFontPanelsCloseOnEscape) {
    Window* panels[] = {ColorPanel::Shared()->PanelWindow(), FontPanel::Shared()->PanelWindow()};
    for (Window* w : panels) {
        // Names the panel in a failure message, since both go through the same checks.
        SCOPED_TRACE(w->Title());
        w->OrderFront();
        // Keys go to the key window, so without this the Escape would not reach the panel.
        w->MakeKeyWindow();
        ASSERT_TRUE(w->IsKeyWindow());
        app->SendEvent(HeadlessBackend::KeyEvent(EventType::kKeyDown, w, "\x1B", 0));
        EXPECT_FALSE(w->IsVisible());
    }
}

// The font panel and manager, over the pinned DejaVu fonts -----------------------------------------

struct FontTaker : MenuTarget {
    Ref<plat::Font> font;
    int changes = 0;
    uint32_t modes = plat::kFontPanelAllModesMask;
    bool RespondsToAction(const char* action) const override { return std::string(action) == "changeFont:"; }
    void PerformAction(const char*, MenuItem*) override {
        // "changeFont:" says that something changed but not what. The taker passes in its own
        // font, and the manager gives back that font with the panel's change applied.
        font = FontManager::Shared()->ConvertFont(font.get());
        ++changes;
    }
    uint32_t ValidModesForFontPanel() const override { return modes; }
};

TEST_F(PanelsTest, FontCatalogListsThePinnedFamiliesAndFaces) {
    ASSERT_TRUE(kPanelsFontsPinned);
    std::vector<std::string> families = plat::FontCatalog::Families();
    EXPECT_NE(std::find(families.begin(), families.end(), "DejaVu Sans"), families.end());
    EXPECT_TRUE(std::is_sorted(families.begin(), families.end()));
    std::vector<plat::Typeface> faces = plat::FontCatalog::Typefaces("DejaVu Sans");
    ASSERT_GE(faces.size(), 4u);
    // Upright before slanted, lighter before bolder.
    EXPECT_TRUE(std::is_sorted(faces.begin(), faces.end(), [](auto& a, auto& b) {
        const bool ai = a.traits & plat::Font::kItalicTrait, bi = b.traits & plat::Font::kItalicTrait;
        return ai != bi ? bi : a.weight < b.weight;
    }));
    EXPECT_TRUE(std::any_of(faces.begin(), faces.end(),
                            [](auto& t) { return t.fontName == "DejaVuSans" && !t.traits; }));
    auto bold =
        std::find_if(faces.begin(), faces.end(), [](auto& t) { return t.fontName == "DejaVuSans-Bold"; });
    ASSERT_NE(bold, faces.end());
    // Compared as a whole, so an extra trait on the bold face would fail too.
    EXPECT_EQ(bold->traits, uint32_t(plat::Font::kBoldTrait));
    EXPECT_TRUE(plat::FontCatalog::Typefaces("No Such Family").empty());

    Ref<plat::Font> f = plat::Font::CreateWithName("DejaVu Sans", 12)->CopyWithTrait(plat::Font::kBoldTrait);
    // Adding the bold trait must lead to the real bold face, whose name the catalog then reports.
    EXPECT_EQ(plat::FontCatalog::FontNameOf(*f), "DejaVuSans-Bold");
}

TEST_F(PanelsTest, FontPanelChoicesReachTheChainAsChangeFontAndConvertTheTargetsFont) {
    FontTaker taker;
    taker.font = plat::Font::CreateWithName("DejaVu Sans", 14)->CopyWithTrait(plat::Font::kItalicTrait);
    // The taker is reached as the next responder and not as an explicit target, so this also
    // covers the path through the chain.
    app->SetNextResponder(&taker);
    FontManager* fm = FontManager::Shared();
    // The panel takes the family, face and size it shows from this font.
    fm->SetSelectedFont(taker.font.get(), false);
    FontPanel* panel = FontPanel::Shared();
    panel->OrderFront();
    EXPECT_EQ(panel->ShownFamily(), "DejaVu Sans");
    EXPECT_EQ(panel->ShownFace(), "DejaVuSans-Oblique");
    EXPECT_EQ(panel->ShownSize(), 14);

    // A family keeps size and traits.
    ASSERT_TRUE(panel->UserPickFamily("DejaVu Serif"));
    EXPECT_EQ(taker.changes, 1);
    EXPECT_EQ(taker.font->FamilyName(), "DejaVu Serif");
    EXPECT_EQ(taker.font->Size(), 14);
    EXPECT_TRUE(taker.font->Traits() & plat::Font::kItalicTrait);
    // The panel follows its own choice without another call to SetSelectedFont.
    EXPECT_EQ(panel->ShownFamily(), "DejaVu Serif");
    // A face keeps the size.
    ASSERT_TRUE(panel->UserPickFace("DejaVuSerif-Bold"));
    EXPECT_EQ(plat::FontCatalog::FontNameOf(*taker.font), "DejaVuSerif-Bold");
    EXPECT_EQ(taker.font->Size(), 14);
    // A size keeps the face; sizes that are not above 0 are refused and send nothing.
    ASSERT_TRUE(panel->UserSetSize(20));
    EXPECT_EQ(taker.font->Size(), 20);
    EXPECT_EQ(plat::FontCatalog::FontNameOf(*taker.font), "DejaVuSerif-Bold");
    // NaN is in the list because every ordering comparison with it is false, so a check for "at or
    // below 0" would let it through.
    for (double bad : {0.0, -3.0, std::nan("")}) EXPECT_FALSE(panel->UserSetSize(bad));
    panel->SizeField()->SetStringValue("abc");
    panel->ControlTextDidEndEditing(panel->SizeField());
    // Text that is not a number is replaced by the last good size.
    EXPECT_EQ(panel->SizeField()->StringValue(), "20");
    // One change each for family, face and size; the refused sizes and the bad text added none.
    EXPECT_EQ(taker.changes, 3);
    EXPECT_FALSE(panel->UserPickFamily("No Such Family"));
    app->SetNextResponder(nullptr);
}

TEST_F(PanelsTest, FontPanelShowsOnlyThePartsTheTargetsModesAllow) {
    struct Case {
        uint32_t modes;
        bool family, size, colour;
    };
    // The first value shows none of the listed parts, and each of the next three adds one bit to
    // it: 2 for the size, 1 for the family and 0x400 for the text colour.
    const Case cases[] = {
        {0xFFF000FC, false, false, false},
        {0xFFF000FC | 2, false, true, false},
        {0xFFF000FC | 1, true, false, false},
        {0xFFF000FC | 0x400, false, false, true},
        {plat::kFontPanelAllModesMask, true, true, true},
    };
    FontTaker taker;
    app->SetNextResponder(&taker);
    FontPanel* panel = FontPanel::Shared();
    for (const Case& c : cases) {
        taker.modes = c.modes;
        // The target is asked for its modes when the panel is ordered front, so they must be set
        // before this, even if the panel is already showing.
        panel->OrderFront();
        EXPECT_EQ(panel->Modes(), c.modes);
        EXPECT_EQ(panel->ShowsPart(FontPanel::kFamilyPart), c.family) << std::hex << c.modes;
        // The face has no column of its own in the table; it comes and goes with the family.
        EXPECT_EQ(panel->ShowsPart(FontPanel::kFacePart), c.family) << std::hex << c.modes;
        EXPECT_EQ(panel->ShowsPart(FontPanel::kSizePart), c.size) << std::hex << c.modes;
        EXPECT_EQ(panel->ShowsPart(FontPanel::kTextColorPart), c.colour) << std::hex << c.modes;
        EXPECT_TRUE(panel->ShowsPart(FontPanel::kPreviewPart));
    }
    // Nobody takes "changeFont:": every part shows.
    app->SetNextResponder(nullptr);
    panel->OrderFront();
    EXPECT_EQ(panel->Modes(), plat::kFontPanelAllModesMask);
    panel->PanelWindow()->Display();  // draws without a fault
}

}  // namespace
