/*
 * Exercises panes that wrap platform controls (check boxes, radio rings, push and state buttons,
 * scroll bars, sliders, popup lists) inside a headless window. The fixture builds a window and an
 * owner; tests create panes through it, press them, and compare the ordered message ids that
 * reached the log with the pane's resulting value. A press travels either as a framework mouse
 * message, with drags and the release already queued for the tracking loop, or straight into the
 * platform control. The application's event queue is shared by the whole process, so leftovers are
 * discarded around each test and wherever a press may leave its release unread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreUI/CSlider.h"
#include "Lib3/LSources/CoreUI/CStateButton.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LRsrcImage.h"
#include "Lib3/LSources/CoreUI/LScrollBar.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LStdCheck.h"
#include "Lib3/LSources/CoreUI/LStdCtl.h"
#include "Lib3/LSources/CoreUI/LTitlePane.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/View.h"
#include "Platform/AppKit/Window.h"
#include "Platform/AppKit/headless/HeadlessBackend.h"
#include "Platform/Graphics/BitmapImage.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/loops/NestedLoopGuard.h"
#include "tests/support/media/TestPNG.h"
#include "tests/support/ui/PaneTestSupport.h"

namespace {

// Initialising this constant does the pinning before the tests here run, so text-dependent sizes
// do not vary with the fonts installed on the machine.
const bool kLStdCtlFontsPinned = testsupport::PinFontsToDejaVu();

using plat::headless::HeadlessBackend;
using Ids = std::vector<std::string>;

// An owner in a real (headless) window: its port is the window's content, clipped to a settable
// rectangle.
class WindowOwner : public FakeOwner {
public:
    // The owner covers the same 300 by 200 area as the content view, so a pane's bounds can be
    // compared directly with its control's frame: 10,10,110,32 becomes origin 10,10 and size 100
    // by 22.
    WindowOwner(LHandler* upper, plat::Window* w) : FakeOwner(upper, {0, 0, 300, 200}), window(w) {}
    // The base fills the port first; the three assignments come after it so that the real window,
    // its content view and the test's clip have the last word.
    void FillPort(LPanePort& port) override {
        FakeOwner::FillPort(port);
        port.window = window;
        port.contentView = window->ContentView();
        port.clip = CRgn(clip);
    }
    // Borrowed: the fixture closes and releases the window after it has destroyed this owner.
    plat::Window* window;
    // Changing the clip does not tell the panes anything; a test must call Replace() on a pane
    // before its control follows the new value.
    CLRect clip{0, 0, 300, 200};
};

// Owns the window, the owner and the panes made by a test, and tears them down in dependency
// order. Headless screens must exist before the constructor touches the application.
class LStdCtlTest : public ::testing::Test {
protected:
    // Events left by an earlier test are dropped before the window exists. The created objects are
    // held as raw references: the content view's creation reference is given up once the window
    // has it, while the window's is kept until the destructor.
    LStdCtlTest() {
        plat::Application::Shared()->DiscardEvents(plat::kAnyEventMask);
        plat::Application::Shared()->Activate();
        window = plat::Window::Create({100, 100, 300, 200}, plat::kTitledWindowMask).release();
        plat::View* content = plat::View::Create({0, 0, 300, 200}).release();
        window->SetContentView(content);
        content->Release();
        window->OrderFront();
        owner = std::make_unique<WindowOwner>(&log, window);
    }
    // Panes go first because they were built on the owner, and the owner goes before the window it
    // points to. Queued events are discarded while the window they name still exists, and then it
    // is closed and its reference released.
    ~LStdCtlTest() override {
        for (LPane* p : panes) delete p;
        owner.reset();
        plat::Application::Shared()->DiscardEvents(plat::kAnyEventMask);
        window->Close();
        window->Release();
    }
    // Builds a pane of any control type with the owner, a default spec and whatever extra
    // constructor arguments the type takes. The pane is shown and enabled before it gets its
    // bounds, and the fixture deletes it at teardown, so tests must not delete the result.
    template <class T, class... Args>
    T* Make(const CLRect& r, Args... args) {
        auto* p = new T(owner.get(), LStdCtlSpec{}, args...);
        p->ChangeState(LPane::kChainShow);  // as a frame does for its children
        p->ChangeState(LPane::kChainEnable);
        p->SetBounds(r);
        panes.push_back(p);
        return p;
    }
    // A press in the pane's control delivered as the framework does, with the release queued.
    void Click(LStdCtl* pane, int32_t x, int32_t y, int32_t releaseX, int32_t releaseY,
               std::vector<plat::Point> drags = {}) {
        // Watches the tracking loop that the dispatch below may enter; the check at the end fails
        // the test if the guard had to step in.
        testsupport::NestedLoopGuard guard;
        // Drags and then the release are queued before the press is dispatched, because a tracking
        // loop runs inside Dispatch and gives the test no chance to add events later. The order of
        // injection is the order in which the loop reads them.
        for (plat::Point d : drags)
            screens.Backend().Inject(
                HeadlessBackend::MouseEvent(plat::EventType::kLeftMouseDragged, window, d));
        screens.Backend().Inject(HeadlessBackend::MouseEvent(plat::EventType::kLeftMouseUp, window,
                                                             {double(releaseX), double(releaseY)}));
        const plat::Event press =
            HeadlessBackend::MouseEvent(plat::EventType::kLeftMouseDown, window, {double(x), double(y)});
        // The event carries window coordinates while the mouse object takes screen coordinates,
        // hence the conversion.
        const plat::Point screen = window->ConvertToScreen(press.location);
        mouse.Fill(press, {int32_t(screen.x), int32_t(screen.y)});
        LHandler::Dispatch(LMessage(LMouse_Click, &mouse, pane));
        EXPECT_FALSE(guard.Fired());
    }
    // Keeps the ids that the control panes send, in order, and drops the rest of the log. A search
    // with rfind from position 0 is a prefix test, so LStd covers both LStdCtl and LStdCheck ids;
    // the capture request is matched by its full name.
    Ids Messages() const {
        Ids out;
        for (const std::string& id : log.ids)
            if (id.rfind("LStd", 0) == 0 || id.rfind("LPopupList", 0) == 0 ||
                id.rfind("LScrollBar", 0) == 0 || id.rfind("CSlider", 0) == 0 ||
                id.rfind("CStateButton", 0) == 0 || id == "LPane_ReqCapture")
                out.push_back(id);
        return out;
    }

    // Declared first, so it is built before the constructor body runs and destroyed after the
    // other members.
    testsupport::HeadlessScreens screens;
    // Shared by the presses of a test: what one press stores here is still present when the next
    // arrives, which the double click test relies on.
    LMouse mouse;
    MessageLog log;
    plat::Window* window = nullptr;
    std::unique_ptr<WindowOwner> owner;
    std::vector<LPane*> panes;  // the fake owner does not own its children
};

// A completed press gives a selection message followed by one change message, whether it comes
// through the framework's mouse message or through the control's own PerformClick.
TEST_F(LStdCtlTest, CheckBoxTogglesOnceAndSendsOneChange) {
    auto* check = Make<LStdCheck>({10, 10, 100, 30});
    ASSERT_TRUE(check->Control());
    ASSERT_TRUE(window->ContentView());
    EXPECT_TRUE(check->Control()->IsEnabled()) << check->State();
    EXPECT_EQ(check->Control()->Superview(), window->ContentView());
    Click(check, 15, 20, 16, 20);
    EXPECT_EQ(Messages(), (Ids{"LStdCtl_Selected", "LStdCheck_Change"}));
    EXPECT_TRUE(check->GetValue());
    // The log accumulates, so it is emptied before each further step whose messages are compared
    // in full.
    log.ids.clear();
    check->Control()->PerformClick();
    EXPECT_EQ(Messages(), (Ids{"LStdCtl_Selected", "LStdCheck_Change"}));
    EXPECT_FALSE(check->GetValue());
    // Released outside: nothing.
    log.ids.clear();
    Click(check, 15, 20, 250, 150);
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(check->GetValue());
}

// Links three radio buttons into a ring and checks that switching one on turns the previous one
// off. The switch reports a single change, although two buttons alter their state.
TEST_F(LStdCtlTest, RadioRingsSwitchAndTheOneOnSendsNothing) {
    auto* a = Make<LStdRadio>({10, 10, 100, 30});
    auto* b = Make<LStdRadio>({10, 40, 100, 60});
    auto* c = Make<LStdRadio>({10, 70, 100, 90});
    a->LinkTo(b);
    b->LinkTo(c);
    c->LinkTo(a);
    // A group value is the index of the lit button counted from the button that is asked. With b
    // on, a counts a, b and answers 1, while c counts c, a, b and answers 2.
    a->SetGroupValue(1);
    EXPECT_EQ(a->GroupValue(), 1);
    EXPECT_EQ(c->GroupValue(), 2);
    // b is already on, so the press is reported as a selection but without a change.
    b->Control()->PerformClick();
    EXPECT_EQ(Messages(), (Ids{"LStdCtl_Selected"}));
    EXPECT_TRUE(b->GetValue());
    log.ids.clear();
    c->Control()->PerformClick();
    EXPECT_EQ(Messages(), (Ids{"LStdCtl_Selected", "LStdCheck_Change"}));
    EXPECT_FALSE(b->GetValue());
    EXPECT_TRUE(c->GetValue());
    EXPECT_EQ(a->GroupValue(), 2);
    // Rings that do not close: a chain ending nowhere, and one that loops back past its start.
    c->LinkTo(nullptr);
    EXPECT_EQ(a->Ring().size(), 3u);
    // From a the links now run a, b, c, b and so on without returning to a. The walk has to stop
    // at a button it has already met, or it would not end; the result is still three buttons.
    c->LinkTo(b);
    EXPECT_EQ(a->Ring().size(), 3u);
    a->SetGroupValue(0);
    EXPECT_EQ(a->GroupValue(), 0);
    // The outer rectangle adds one unit above and one below, and leaves the sides alone.
    EXPECT_EQ(a->GetOuterRect({0, 0, 10, 10}), (CLRect{0, -1, 10, 11}));
}

// Preferred widths depend on the hint: hint 0 keeps even the short title "OK" at 58 or more, hint
// 1 allows less, and the two negative hints tried give other measures than the full button width.
TEST_F(LStdCtlTest, ButtonPreferredSizesAndDefault) {
    auto* b = Make<LStdButton>({10, 10, 100, 32});
    LPanePort port(b);
    LDrawContext ctx(port);
    b->SetTitle("OK");
    EXPECT_GE(b->PreferredWidth(ctx, 0), 58);
    EXPECT_LT(b->PreferredWidth(ctx, 1), 58);
    EXPECT_EQ(b->PreferredWidth(ctx, -11), 8);
    EXPECT_GT(b->PreferredWidth(ctx, -13), 0);
    b->SetTitle("A much longer button title");
    EXPECT_GT(b->PreferredWidth(ctx, 0), 58);
    EXPECT_GT(b->PreferredHeight(ctx, 0), 0);
    // Being the default button is expressed through the control's key equivalent, a carriage
    // return, and clearing the default must remove it again.
    b->SetDefault(true);
    EXPECT_EQ(b->Control()->KeyEquivalent(), "\r");
    EXPECT_TRUE(b->Control()->IsDefault());
    b->SetDefault(false);
    EXPECT_EQ(b->Control()->KeyEquivalent(), "");
    b->Control()->PerformClick();
    EXPECT_EQ(Messages(), (Ids{"LStdCtl_Selected"}));
}

// Follows one control as its pane is clipped, hidden and disabled. The control object stays the
// same throughout; what changes is the view that holds it, or whether any view does.
TEST_F(LStdCtlTest, PlacementFollowsVisibilityAndClip) {
    auto* b = Make<LStdButton>({10, 10, 110, 32});
    plat::Control* c = b->Control();
    EXPECT_EQ(c->Superview(), window->ContentView());
    EXPECT_EQ(c->Frame(), (plat::Rect{10, 10, 100, 22}));
    EXPECT_EQ(b->ClipView(), nullptr);
    // Half scrolled out: in a clip view over the visible part.
    owner->clip = {60, 0, 300, 200};
    b->Replace();
    ASSERT_NE(b->ClipView(), nullptr);
    EXPECT_EQ(c->Superview(), b->ClipView());
    EXPECT_EQ(b->ClipView()->Frame(), (plat::Rect{60, 10, 50, 22}));
    EXPECT_EQ(c->Frame(), (plat::Rect{-50, 0, 100, 22}));
    // Fully visible again, then hidden, then wholly outside.
    owner->clip = {0, 0, 300, 200};
    b->Replace();
    EXPECT_EQ(b->ClipView(), nullptr);
    EXPECT_EQ(c->Superview(), window->ContentView());
    // Hiding takes the control out of its superview instead of leaving it in place as a hidden
    // view.
    b->ChangeState(LPane::kHide);
    EXPECT_EQ(c->Superview(), nullptr);
    b->ChangeState(LPane::kShow);
    EXPECT_EQ(c->Superview(), window->ContentView());
    // The clip now starts at 200, beyond the pane's right edge at 110, so nothing is left to show
    // and the control is detached.
    owner->clip = {200, 0, 300, 200};
    b->Replace();
    EXPECT_EQ(c->Superview(), nullptr);
    // Disabled panes disable their control.
    b->ChangeState(LPane::kDisable);
    EXPECT_FALSE(c->IsEnabled());
    b->ChangeState(LPane::kEnable);
    EXPECT_TRUE(c->IsEnabled());
}

// Presses the arrows and the page areas of a vertical bar 160 high. A press sends its direction
// message even at the end of the range; the change message follows just when the value moved.
TEST_F(LStdCtlTest, ScrollBarArrowsStepByOneAndStopAtTheEnds) {
    auto* bar = Make<LScrollBar>({10, 10, 26, 170}, true, true);
    EXPECT_FALSE(bar->Control()->IsEnabled());  // no range yet
    // The arguments are value, minimum, maximum and page step: the page cases below move by 2,
    // from 8 to 6 and from 2 to 4.
    bar->SetRange(5, 0, 10, 2);
    EXPECT_TRUE(bar->Control()->IsEnabled());
    EXPECT_EQ(bar->GetValue(), 5);
    struct Case {
        // Offset from the bar's top: 3 hits the upper arrow, 155 the lower one, 30 and 140 the
        // page areas between thumb and arrows.
        int32_t y;  // in the bar
        int32_t start;
        Ids messages;
        int32_t value;
    };
    const Case cases[] = {
        {155, 5, {"LScrollBar_Dw", "LScrollBar_Change"}, 6},
        {155, 10, {"LScrollBar_Dw"}, 10},
        {3, 5, {"LScrollBar_Up", "LScrollBar_Change"}, 4},
        {3, 0, {"LScrollBar_Up"}, 0},
        {30, 8, {"LScrollBar_PgUp", "LScrollBar_Change"}, 6},
        {140, 2, {"LScrollBar_PgDw", "LScrollBar_Change"}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        // The log is cleared after the start value is set, so that the comparison covers the press
        // alone.
        bar->SetValue(c.start);
        log.ids.clear();
        // The bar begins at 10, so 10 is added to the case's offset; 18 is the middle of its width
        // from 10 to 26.
        Click(bar, 18, 10 + c.y, 18, 10 + c.y);
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_EQ(bar->GetValue(), c.value);
    }
    // An empty range disables the bar, also against a later enable.
    bar->SetRange(3, 10, 10, 1);
    EXPECT_FALSE(bar->Control()->IsEnabled());
    EXPECT_EQ(bar->GetValue(), 10);
    // Enabling the pane must not simply enable the control: the bar also has to take its empty
    // range into account.
    bar->ChangeState(LPane::kDisable);
    bar->ChangeState(LPane::kEnable);
    EXPECT_FALSE(bar->Control()->IsEnabled());
    LPanePort port(bar);
    LDrawContext ctx(port);
    EXPECT_EQ(bar->PreferredWidth(ctx, 0), 16);
    EXPECT_EQ(bar->PreferredHeight(ctx, 0), 64);
}

// Covers three kinds of press on a slider: one that hardly moves, a real drag, and a press in
// switch mode.
TEST_F(LStdCtlTest, SliderPressesThatBarelyMoveKeepTheValueAndDragsRise) {
    auto* s = Make<CSlider>({10, 50, 125, 71});  // travel 100 + knob 15 + 10 of margin
    s->SetRange(0, 110);
    s->SetValue(50);
    const plat::Rect k = s->Control()->KnobRect();
    // The knob rectangle is relative to the control, so the pane's left edge of 10 is added to get
    // the knob's middle in window coordinates.
    const int32_t kx = int32_t(10 + k.x + k.width / 2);
    // A press on the knob moving a point: restored, no change.
    Click(s, kx, 60, kx + 1, 60, {{double(kx + 1), 60}});
    EXPECT_EQ(Messages(), (Ids{"CSlider_Click"}));
    EXPECT_EQ(s->GetValue(), 50);
    // A drag: rising changes.
    log.ids.clear();
    std::vector<int32_t> values;
    // Three drag positions give three change messages. The release at kx + 30 repeats the last
    // drag position and must not add a fourth.
    Click(s, kx, 60, kx + 30, 60, {{double(kx + 10), 60}, {double(kx + 20), 60}, {double(kx + 30), 60}});
    const Ids got = Messages();
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], "CSlider_Click");
    EXPECT_EQ(std::count(got.begin(), got.end(), std::string("CSlider_Change")), 3);
    EXPECT_GT(s->GetValue(), 75);
    // A switch slider jumps between its ends without tracking.
    s->SetSwitchMode(true);
    s->SetValue(110);
    log.ids.clear();
    Click(s, kx, 60, kx, 60);
    EXPECT_EQ(Messages(), (Ids{"CSlider_Click", "CSlider_Change"}));
    EXPECT_EQ(s->GetValue(), 0);
    // Without a tracking loop nothing consumes the release that Click queued, so it is removed
    // before the next press.
    plat::Application::Shared()->DiscardEvents(plat::kAnyEventMask);
    log.ids.clear();
    Click(s, kx, 60, kx, 60);
    EXPECT_EQ(s->GetValue(), 110);
    plat::Application::Shared()->DiscardEvents(plat::kAnyEventMask);
    LPanePort port(s);
    LDrawContext ctx(port);
    EXPECT_EQ(s->PreferredWidth(ctx, 0), 21);
    EXPECT_EQ(s->PreferredHeight(ctx, 0), 21);
}

// Checks index handling in a popup list: out-of-range values, separators, insertions before the
// selection, sorting, and a choice made through the open menu.
TEST_F(LStdCtlTest, PopupListItemsIndicesAndTheEmptyList) {
    auto* p = Make<LPopupList>({10, 10, 150, 32});
    // An empty list has no item to report.
    EXPECT_EQ(p->SetValue(0), -1);
    EXPECT_EQ(p->SetValue(5), -1);
    EXPECT_EQ(p->GetValue(), -1);
    EXPECT_EQ(p->ItemTitle(0), "");
    p->AddItem("Beta");
    // An item with an empty title counts as a separator and still occupies an index, which is why
    // "Alpha" is found at 2. An index outside the list is not a separator.
    p->AddItem("");
    p->AddItem("Alpha");
    EXPECT_EQ(p->Count(), 3);
    EXPECT_TRUE(p->IsSeparator(1));
    EXPECT_FALSE(p->IsSeparator(7));
    EXPECT_EQ(p->FindItem("Alpha"), 2);
    EXPECT_EQ(p->FindItem("Gamma"), -1);
    // SetValue returns the index it settled on. With three items, 9 is brought down to 2 and -4 up
    // to 0.
    EXPECT_EQ(p->SetValue(9), 2);
    EXPECT_EQ(p->SetValue(-4), 0);
    p->InsertItem(0, "First");
    EXPECT_EQ(p->GetValue(), 1);  // stays on its item
    EXPECT_EQ(p->Control()->SelectedItem(), 1);
    // Removing the item in front shifts the selection back from 1 to 0, so it again stays with
    // "Beta".
    p->RemoveItem(0);
    EXPECT_EQ(p->GetValue(), 0);
    p->RemoveAll();
    EXPECT_EQ(p->GetValue(), -1);
    EXPECT_EQ(p->SetValue(0), -1);

    // In a sorted list AddItem chooses the position: b, d, a, c ends up as a, b, c, d.
    auto* sorted = Make<LPopupList>({10, 40, 150, 62}, uint32_t(LPopupList::kSorted));
    for (const char* t : {"b", "d", "a", "c"}) sorted->AddItem(t);
    EXPECT_EQ(sorted->ItemTitle(0), "a");
    EXPECT_EQ(sorted->ItemTitle(3), "d");

    // A choice through the menu: Down, Down, Return picks the second item.
    sorted->SetValue(0);
    log.ids.clear();
    testsupport::NestedLoopGuard guard;
    // The keys are queued before MouseDown, since the open menu runs its own loop and the call
    // returns after a choice is made.
    for (const char* k : {"\xEF\x9C\x81", "\xEF\x9C\x81", "\r"})
        screens.Backend().Inject(HeadlessBackend::KeyEvent(plat::EventType::kKeyDown, nullptr, k, 0));
    // The press goes directly to the control, at a point inside the sorted list's bounds of 10,40
    // to 150,62.
    sorted->Control()->MouseDown(
        HeadlessBackend::MouseEvent(plat::EventType::kLeftMouseDown, window, {20, 50}));
    EXPECT_FALSE(guard.Fired());
    EXPECT_EQ(sorted->GetValue(), 1);
    EXPECT_EQ(Messages(), (Ids{"LStdCtl_Selected", "LPopupList_Changed"}));

    LPanePort port(p);
    LDrawContext ctx(port);
    EXPECT_EQ(p->PreferredWidth(ctx, 0), 36);  // no items
    EXPECT_EQ(p->PreferredWidth(ctx, -3), 36);
    // The outer rectangle grows by one unit at each side and by two at top and bottom.
    EXPECT_EQ(p->GetOuterRect({0, 0, 10, 10}), (CLRect{-1, -2, 11, 12}));

    // The first title pane announced to the list is its title until it goes.
    auto* title = new LTitlePane(p, owner.get());
    LTitlePane second(p, owner.get());
    EXPECT_EQ(p->TitlePane(), title);
    delete title;
    EXPECT_EQ(p->TitlePane(), nullptr);
}

// State buttons ask for the capture instead of running a nested loop, so the test itself sends the
// click, the move and the release as separate messages.
TEST_F(LStdCtlTest, StateButtonsTrackThroughTheCapture) {
    auto* b = Make<CStateButton>({10, 10, 60, 40});
    auto mouseAt = [&](int32_t x, int32_t y) {
        const plat::Point g = window->ConvertToScreen({double(x), double(y)});
        mouse.SetLocation({int32_t(g.x), int32_t(g.y)});
    };
    struct Case {
        int32_t releaseX;
        Ids messages;
    };
    // The button spans 10 to 60. A release at 20 is inside and ends with the selection; at 200 the
    // button is unpushed but nothing is selected.
    const Case cases[] = {
        {20, {"CStateButton_Push", "LPane_ReqCapture", "CStateButton_Unpush", "LStdCtl_Selected"}},
        {200, {"CStateButton_Push", "LPane_ReqCapture", "CStateButton_Unpush"}},
    };
    for (const Case& c : cases) {
        log.ids.clear();
        // The location is set first because Fill is handed the mouse's current location along with
        // the event.
        mouseAt(20, 20);
        mouse.Fill(HeadlessBackend::MouseEvent(plat::EventType::kLeftMouseDown, window, {20, 20}),
                   mouse.Location());
        LHandler::Dispatch(LMessage(LMouse_Click, &mouse, b));
        EXPECT_TRUE(b->IsHighlighted());
        mouseAt(c.releaseX, 20);
        LHandler::Dispatch(LMessage(LMouse_Move, &mouse, b));
        LHandler::Dispatch(LMessage(LMouse_Release, &mouse, b));
        EXPECT_EQ(Messages(), c.messages) << c.releaseX;
        EXPECT_FALSE(b->IsHighlighted());
        plat::Application::Shared()->DiscardEvents(plat::kAnyEventMask);
        screens.Backend().SetDoubleClickInterval(0);  // keep the presses apart
    }
}

// Presses of a state button as the platform counts them, some with a press on another pane
// between: only the button's own repeated press is a double click, and one nobody takes is a click.
TEST_F(LStdCtlTest, AStateButtonsDoubleClickIsARepeatOfItsOwnPress) {
    const Ids click = {"CStateButton_Push", "LPane_ReqCapture"};
    // The double click message goes up first; as no handler takes it, the button carries on with
    // an ordinary push and capture request.
    const Ids untakenDouble = {"CStateButton_DblClk", "CStateButton_Push", "LPane_ReqCapture"};
    struct Press {
        bool onButton;
        int32_t clicks;  // the platform's count
    };
    struct Case {
        const char* name;
        std::vector<Press> before;
        int32_t clicks;
        Ids messages;
    };
    // The third and fourth cases separate the two conditions. A count of 2 is not enough if the
    // press before belonged to another pane, and a count of 1 stays a click even though both
    // presses carry the same timestamp.
    const Case cases[] = {
        {"a double click", {{true, 1}}, 2, untakenDouble},
        {"a press elsewhere between", {{true, 1}, {false, 1}}, 1, click},
        {"near, but the press between was another pane's", {{true, 1}, {false, 1}}, 2, click},
        {"apart by their own times, read together by a busy loop", {{true, 1}}, 1, click},
    };
    // Rises across the cases too, so no two presses share an event number.
    int64_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new button per case carries no memory of an earlier case's presses.
        auto* b = Make<CStateButton>({10, 10, 60, 40});
        // A press, and what the button sent up for it before its release.
        auto press = [&](bool onButton, int32_t clicks) {
            const plat::Point at = onButton ? plat::Point{20, 20} : plat::Point{200, 150};
            plat::Event e = HeadlessBackend::MouseEvent(plat::EventType::kLeftMouseDown, window, at);
            e.eventNumber = ++number;
            e.timestamp = 30.0;  // the loop's read time: the same for all
            e.clickCount = clicks;
            const plat::Point g = window->ConvertToScreen(at);
            mouse.SetLocation({int32_t(g.x), int32_t(g.y)});
            mouse.Fill(e, mouse.Location());
            // A press elsewhere is only stored in the shared mouse, not dispatched to the button.
            // That record alone must keep the next press from counting as a repeat.
            if (!onButton) return Ids();
            log.ids.clear();
            LHandler::Dispatch(LMessage(LMouse_Click, &mouse, b));
            // Taken before the release is dispatched, so the unpush and selection messages do not
            // appear in the expected lists.
            const Ids sent = Messages();
            LHandler::Dispatch(LMessage(LMouse_Release, &mouse, b));
            return sent;
        };
        for (const Press& p : c.before) press(p.onButton, p.clicks);
        EXPECT_EQ(press(true, c.clicks), c.messages);
        plat::Application::Shared()->DiscardEvents(plat::kAnyEventMask);
    }
}

// An image adds its size to the button's margins: 12 by 8 gives 22 by 18 with 10 units of margin,
// and 16 by 12 with the 4 units of a small button.
TEST_F(LStdCtlTest, StateButtonImagesSizeTheButtonAndShowOnItsFace) {
    auto* b = Make<CStateButton>({10, 10, 40, 40});
    auto* small = Make<CStateButton>({50, 10, 80, 40}, uint32_t(CStateButton::kSmall));
    LPanePort port(b);
    LDrawContext ctx(port);
    EXPECT_EQ(b->PreferredWidth(ctx, 0), 10);  // no image, no title
    // A 12 x 8 red picture.
    std::vector<uint8_t> rgba(12 * 8 * 4);
    // Steps through the pixels four bytes at a time and sets red and alpha to 255; green and blue
    // keep the zero the vector started with.
    for (size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 3] = 255;
    const std::vector<uint8_t> png = testsupport::EncodeTestPNG(12, 8, rgba);
    const LImageH image(new LRsrcImage(png.data(), png.size()));
    b->SetImage(image);
    small->SetImage(image);
    EXPECT_EQ(b->PreferredWidth(ctx, 0), 22);
    EXPECT_EQ(b->PreferredHeight(ctx, 0), 18);
    EXPECT_EQ(small->PreferredWidth(ctx, 0), 16);
    EXPECT_EQ(small->PreferredHeight(ctx, 0), 12);
    ASSERT_TRUE(b->Control()->Image());
    // Renders the control off screen. The button is 30 by 30 and the picture is centred, so pixel
    // 15,15 falls inside it; the mask leaves out the top byte and compares colour alone.
    plat::Ref<plat::BitmapImage> face = b->Control()->CacheDisplayInRect(b->Control()->Bounds());
    ASSERT_TRUE(face);
    EXPECT_EQ(face->PixelAt(15, 15) & 0xFFFFFF, 0xFF0000u);  // the picture's middle
    // An empty handle takes the picture off the control again.
    b->SetImage(LImageH());
    EXPECT_EQ(b->Control()->Image(), nullptr);
}

}  // namespace
