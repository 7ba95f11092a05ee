/*
 * Checks how the application root CAppBase answers messages that reach it: deferred panes,
 * unconsumed keys, standard commands, mouse, focus and capture requests, and modal steps with
 * their timers. The tests dispatch messages straight to the root and observe it through two fakes,
 * a UI that holds settable answers and counters, and a loop whose modal step is a function the
 * test supplies. Probe handlers log the messages that arrive as "name:message", and the tests
 * count those entries. The fake UI has to be installed before a message is sent, which the fixture
 * does.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/CAppBase.h"
#include "Lib3/LSources/CoreData/CMainLoopBase.h"
#include "Lib3/LSources/CoreData/CMainLoopUI.h"
#include "Lib3/LSources/CoreData/LTimer.h"
#include "Lib3/LSources/Mac/CMacTimer.h"
#include "tests/support/fakes/FakeClock.h"

namespace {

constexpr LMsgId kDefer{"LPane_Defer"};
constexpr LMsgId kDeferred{"LPane_Deferred"};
constexpr LMsgId kMode{"LHandler_Mode"};
constexpr LMsgId kSelected{"LMenuItem_Selected"};
constexpr LMsgId kReady{"LMenuBar_Ready"};
constexpr LMsgId kKeyDown{"LKeyboard_Down"};
constexpr LMsgId kKeyChar{"LKeyboard_Char"};
constexpr LMsgId kCursor{"LMouse_Cursor"};
constexpr LMsgId kClick{"LMouse_Click"};
constexpr LMsgId kReqCapture{"LPane_ReqCapture"};

// Records every message it sees; an optional action runs on each one.
class Probe : public LHandler {
public:
    explicit Probe(LHandler* upper, std::vector<std::string>* log = nullptr, const char* name = "")
        : LHandler(upper), fLog(log), fName(name) {}
    // Logs first, then runs the action, then consumes or forwards. An action that counts log
    // entries therefore already sees the current message. A consumed message gives back an empty
    // one; with fConsume unset its text is empty and everything goes on to LHandler.
    LMessage Handle(const LMessage& msg) override {
        if (fLog) fLog->push_back(fName + ":" + msg.id.Text());
        if (fOn) fOn(msg);
        if (fConsume.Text()[0] && msg.Is(fConsume)) return LMessage();
        return LHandler::Handle(msg);
    }
    std::vector<std::string>* fLog;
    std::string fName;
    std::function<void(const LMessage&)> fOn;
    LMsgId fConsume;
};

// Stands in for the windows, menus and input devices. Tests set the plain fields to choose what
// the root is told, and read the counters and maps to see what it asked for.
class FakeUI : public CMainLoopUI {
public:
    LHandler* front = nullptr;
    bool keyWindow = false;
    LHandler* keyTarget = nullptr;
    Probe mouse{nullptr}, keyboard{nullptr};
    LHandler* capture = nullptr;
    int released = 0, arrows = 0, keyHandledClears = 0, resets = 0, abouts = 0, shows = 0, prefsMade = 0;
    uint32_t key = 0, modifiers = 0;
    LHandler* menuBar = nullptr;
    // Items map to command names, and enabling goes by the name, so an item counts as enabled only
    // through its command.
    std::map<LHandler*, std::string> itemCommand;
    std::map<std::string, bool> enabled;
    std::map<std::string, std::string> itemText;
    LHandler* keyItem = nullptr;
    std::vector<LHandler*> focused;

    LHandler* FrontModalOwner() override { return front; }
    bool HasKeyWindow() override { return keyWindow; }
    LHandler* KeyWindowTarget() override { return keyTarget; }
    LHandler* MouseRecord() override { return &mouse; }
    LHandler* CaptureHolder() override { return capture; }
    // Drops the holder as well as counting, so a later CaptureHolder call gives null until a new
    // one is set.
    void ReleaseCapture() override {
        ++released;
        capture = nullptr;
    }
    void SetCaptureHolder(LHandler* pane) override { capture = pane; }
    void SetArrowCursor() override { ++arrows; }
    LHandler* KeyboardRecord() override { return &keyboard; }
    uint32_t KeyChar() override { return key; }
    uint32_t KeyModifiers() override { return modifiers; }
    void ClearKeyHandled() override { ++keyHandledClears; }
    LHandler* MenuBar() override { return menuBar; }
    // Clears what was enabled, so a lookup after a reset finds an item only if a handler has
    // enabled its command again.
    void ResetMenuCommands() override {
        ++resets;
        enabled.clear();
    }
    void EnableCommand(const char* command, const char* text) override {
        enabled[command] = true;
        if (text) itemText[command] = text;
    }
    LHandler* FindEnabledItem(const char* command) override {
        // The map is ordered by pointer, so with two enabled items of the same command either
        // could come first. The tests give each command one item.
        for (auto& [item, cmd] : itemCommand)
            if (cmd == command && enabled[cmd]) return item;
        return nullptr;
    }
    LHandler* FindEnabledKeyItem() override {
        return keyItem && enabled[itemCommand[keyItem]] ? keyItem : nullptr;
    }
    // Uses find rather than the index operator, so that asking about an unknown item adds no entry
    // for it.
    bool ItemHasCommand(LHandler* item, const char* command) override {
        auto it = itemCommand.find(item);
        return it != itemCommand.end() && it->second == command;
    }
    void TakeFocus(LHandler* pane) override { focused.push_back(pane); }
    void RunAboutBox(LHandler*) override { ++abouts; }
    LHandler* MakeViewPrefsWindow(LHandler* root) override {
        ++prefsMade;
        return new LHandler(root);
    }
    void ShowWindow(LHandler*) override { ++shows; }
};

class FakeLoop : public CMainLoopBase {
public:
    explicit FakeLoop(LHandler* root) : CMainLoopBase(root) {}
    std::function<void()> step;
    int updates = 0;
    // With no step set this returns at once and does nothing.
    void RunModalStep() override {
        if (step) step();
    }
    void Quit() override {}
    void RequestUpdate() override { ++updates; }
    CMacTimer* CreateTimer(TimerCallback cb, void* ctx) override { return new CMacTimer(cb, ctx); }
};

// The members' order matters: ui and log are declared before root and so outlive it, and loop is
// bound from root once that exists.
struct CAppBaseTest : ::testing::Test {
    FakeUI ui;
    std::vector<std::string> log;
    CAppBase root{[](CAppBase* r) -> CMainLoopBase* { return new FakeLoop(r); }};
    // The cast holds because the factory passed to root makes a FakeLoop.
    FakeLoop& loop = *static_cast<FakeLoop*>(root.MainLoop());

    CAppBaseTest() { CMainLoopUI::Install(&ui); }
    // Runs before the members are destroyed, so the UI is already uninstalled when root goes away.
    ~CAppBaseTest() override { CMainLoopUI::Install(nullptr); }

    void Defer(LHandler* pane) { LHandler::Dispatch(LMessage(kDefer, pane, &root)); }
    // Names the loop as the sender, as the root serves deferred panes only for its own loop.
    void UpdateCycle() { LHandler::Dispatch(LMessage(CMainLoopBase_Deferred, &loop, &root)); }
    int Count(const std::string& entry) { return int(std::count(log.begin(), log.end(), entry)); }
};

TEST_F(CAppBaseTest, RootAndLoopAreKnownGlobally) {
    EXPECT_EQ(CMainLoopBase::Get(), &loop);
    EXPECT_EQ(CMainLoopBase::AppRoot(), &root);
    EXPECT_EQ(loop.Upper(), &root);
}

// Two requests from one pane make one entry and one update request, and the second cycle finds
// nothing left to serve.
TEST_F(CAppBaseTest, DeferredPaneIsServedOncePerCycle) {
    Probe pane(&root, &log, "p");
    Defer(&pane);
    Defer(&pane);
    EXPECT_EQ(root.DeferredCount(), 1u);
    EXPECT_EQ(loop.updates, 1);
    UpdateCycle();
    EXPECT_EQ(Count("p:LPane_Deferred"), 1);
    UpdateCycle();
    EXPECT_EQ(Count("p:LPane_Deferred"), 1);
}

// Covers a pane deleted before the pass and one deleted during it. Both are on the heap so that
// the test can choose the moment of deletion.
TEST_F(CAppBaseTest, DestroyedPanesAreNeverServed) {
    auto* early = new Probe(&root, &log, "early");
    auto* gone = new Probe(&root, &log, "gone");
    Probe last(&root, &log, "last");
    Defer(early);
    Defer(gone);
    Defer(&last);
    delete gone;
    // The pass serves the last entry first; its handler destroys an entry still waiting in the pass.
    last.fOn = [&](const LMessage& m) {
        if (m.Is(kDeferred)) {
            delete early;
            early = nullptr;
        }
    };
    UpdateCycle();
    EXPECT_EQ(Count("last:LPane_Deferred"), 1);
    EXPECT_EQ(Count("gone:LPane_Deferred"), 0);
    EXPECT_EQ(Count("early:LPane_Deferred"), 0);
    EXPECT_EQ(root.DeferredCount(), 0u);
}

TEST_F(CAppBaseTest, PaneDeferringItselfDuringThePassWaitsForTheNextCycle) {
    Probe a(&root, &log, "a"), b(&root, &log, "b");
    a.fOn = [&](const LMessage& m) {
        // The probe logs before it runs this action, so a count of 1 means the first time it is
        // served. Without that limit the pane would defer itself again in each cycle.
        if (m.Is(kDeferred) && Count("a:LPane_Deferred") == 1) Defer(&a);
    };
    Defer(&a);
    Defer(&b);
    // Updates are compared with the value before the cycle, since the earlier Defer calls have
    // already asked for one.
    int before = loop.updates;
    UpdateCycle();  // serves b, then a; a defers again with the list empty
    EXPECT_EQ(Count("a:LPane_Deferred"), 1);
    EXPECT_EQ(Count("b:LPane_Deferred"), 1);
    EXPECT_EQ(root.DeferredCount(), 1u);
    EXPECT_EQ(loop.updates, before + 1);
    UpdateCycle();
    EXPECT_EQ(Count("a:LPane_Deferred"), 2);

    // Deferring while other entries still wait: the pass itself asks for the next cycle.
    b.fOn = [&](const LMessage& m) {
        // b was served once in the first part, so its first service in this part brings the count
        // to 2.
        if (m.Is(kDeferred) && Count("b:LPane_Deferred") == 2) Defer(&b);
    };
    a.fOn = nullptr;
    Defer(&b);
    Defer(&a);
    before = loop.updates;
    UpdateCycle();  // serves a, then b, which defers again: the list held a
    EXPECT_EQ(root.DeferredCount(), 1u);
    EXPECT_EQ(loop.updates, before + 1);
}

// The same message from another sender must leave the pane waiting in the list.
TEST_F(CAppBaseTest, DeferredFromAnyoneButTheOwnLoopIsOnlyForwarded) {
    Probe pane(&root, &log, "p");
    Probe stranger(&root);
    Defer(&pane);
    LHandler::Dispatch(LMessage(CMainLoopBase_Deferred, &stranger, &root));
    EXPECT_EQ(Count("p:LPane_Deferred"), 0);
    EXPECT_EQ(root.DeferredCount(), 1u);
}

// Each row sends one key to the root and checks whether the target received a menu selection for
// it.
TEST_F(CAppBaseTest, KeysNobodyConsumedGoToMenuItems) {
    Probe bar(nullptr), deleteItem(nullptr), copyItem(nullptr);
    Probe target(&root, &log, "t");
    ui.keyWindow = true;
    ui.keyTarget = &target;
    ui.itemCommand[&deleteItem] = "LStdCmd_Delete";
    ui.itemCommand[&copyItem] = "cCopy";
    target.fOn = [&](const LMessage& m) {
        // Enables Delete only when the message names the menu bar as sender. Copy has an item but
        // is not enabled by anyone, so it can't be picked.
        if (m.Is(kReady)) ui.EnableCommand(m.sender == &bar ? "LStdCmd_Delete" : "", nullptr);
    };

    struct Case {
        LMsgId id;
        uint32_t key, modifiers;
        bool withBar;
        LHandler* keyItem;
        // Only null or not null is tested; the text just tells the reader which item is meant.
        const char* selected;  // sender of the "LMenuItem_Selected" that reached the target, if any
    } cases[] = {
        {kKeyDown, 127, 0, true, nullptr, "delete"},
        {kKeyDown, 8, 0, true, nullptr, "delete"},
        {kKeyDown, 127, 0, false, nullptr, nullptr},  // no menu bar: nothing looked up
        {kKeyDown, 'a', 0, true, nullptr, nullptr},
        {kKeyChar, 'c', 0, true, &deleteItem, "delete"},
        {kKeyChar, 'c', 0, true, nullptr, nullptr},
        {kKeyChar, 'c', CMainLoopUI::kCommandKey, true, &deleteItem, nullptr},
        {kKeyChar, 27, 0, true, &deleteItem, nullptr},  // not printable
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id.Text() << " " << c.key);
        log.clear();
        ui.key = c.key;
        ui.modifiers = c.modifiers;
        ui.menuBar = c.withBar ? &bar : nullptr;
        ui.keyItem = c.keyItem;
        // The counter runs on over the rows, so each row compares with its own starting value. A
        // key that a menu item took adds nothing, and one that found no item adds exactly one.
        int clears = ui.keyHandledClears;
        LHandler::Dispatch(LMessage(c.id, &ui.keyboard, &root));
        bool selected = Count("t:LMenuItem_Selected") == 1;
        EXPECT_EQ(selected, c.selected != nullptr);
        EXPECT_EQ(ui.keyHandledClears, clears + (c.selected ? 0 : 1));
    }
}

TEST_F(CAppBaseTest, StandardCommandsAndMenuReadying) {
    // Of these probes just "other" has a log, so the final comparison shows that single message
    // and nothing else.
    Probe bar(nullptr), about(nullptr), prefs(nullptr), other(nullptr, &log, "other");
    ui.itemCommand[&about] = "LStdCmd_About";
    ui.itemCommand[&prefs] = "LStdCmd_ViewPref";
    LHandler::Dispatch(LMessage(kReady, &bar, &root));
    EXPECT_TRUE(ui.enabled["LStdCmd_About"]);
    EXPECT_TRUE(ui.enabled["LStdCmd_ViewPref"]);
    EXPECT_TRUE(ui.enabled["LStdCmd_Help"]);
    EXPECT_EQ(ui.itemText["LStdCmd_Help"], "");

    LHandler::Dispatch(LMessage(kSelected, &about, &root));
    EXPECT_EQ(ui.abouts, 1);
    LHandler::Dispatch(LMessage(kSelected, &prefs, &root));
    // The second selection must reuse the window from the first: one made, two shown.
    LHandler::Dispatch(LMessage(kSelected, &prefs, &root));
    EXPECT_EQ(ui.prefsMade, 1);
    EXPECT_EQ(ui.shows, 2);
    LHandler::Dispatch(LMessage(kSelected, &other, &root));  // forwarded back to its sender
    EXPECT_EQ(log, std::vector<std::string>{"other:LMenuItem_Selected"});
}

TEST_F(CAppBaseTest, MouseFocusAndCaptureRequests) {
    Probe a(&root), b(&root), clicker(&root, &log, "c");
    LHandler::Dispatch(LMessage(kCursor, &ui.mouse, &root));
    EXPECT_EQ(ui.arrows, 1);
    LHandler::Dispatch(LMessage(kClick, &ui.mouse, &root));  // other mouse ids pass on
    EXPECT_EQ(ui.arrows, 1);

    LHandler::Dispatch(LMessage(LMsgId("LPane_ReqFocus"), &a, &root));
    EXPECT_EQ(ui.focused, std::vector<LHandler*>{&a});

    LHandler::Dispatch(LMessage(kReqCapture, &a, &root));
    // The holder asking again must not release its own capture. The first release comes when b
    // asks while a still holds it.
    LHandler::Dispatch(LMessage(kReqCapture, &a, &root));
    EXPECT_EQ(ui.released, 0);
    LHandler::Dispatch(LMessage(kReqCapture, &b, &root));
    EXPECT_EQ(ui.released, 1);
    EXPECT_EQ(ui.capture, &b);
    {
        // The inner scope destroys the pane while it holds the capture, and the root must then
        // drop its pointer to it.
        Probe c(&root);
        LHandler::Dispatch(LMessage(kReqCapture, &c, &root));
    }
    EXPECT_EQ(ui.capture, nullptr);  // forgotten with its holder
}

// Goes through three answers in turn: the root without a key window, null for a key window with no
// target, and otherwise that window's target.
TEST_F(CAppBaseTest, FocusTargetFollowsTheKeyWindow) {
    Probe pane(&root);
    EXPECT_EQ(loop.FocusTarget(), &root);
    ui.keyWindow = true;
    EXPECT_EQ(loop.FocusTarget(), nullptr);  // a key window that is not ours
    ui.keyTarget = &pane;
    EXPECT_EQ(loop.FocusTarget(), &pane);
}

TEST_F(CAppBaseTest, ModalStepRunsWithTheHandlerOnTheStackAndFiresItsTimers) {
    // Declared before the timers, so the fake clock is in place when they start and outlives them.
    testsupport::FakeClock clock;
    // The capturer sits under doc and not under the dialog, so starting the modal step has to
    // release its capture.
    Probe dialog(&root, &log, "dlg"), doc(&root, &log, "doc"), capturer(&doc);
    LTimer dialogTimer(&dialog), docTimer(&doc);
    dialogTimer.StartOnce(0, 1);
    docTimer.StartOnce(0, 1);
    ui.front = &dialog;
    ui.capture = &capturer;
    LHandler* topSeen = nullptr;
    // The top of the modal stack is recorded inside the step, because it is null again once the
    // dispatch returns.
    loop.step = [&] {
        topSeen = loop.ModalTop();
        loop.IdlePass();
    };
    LHandler::Dispatch(LMessage(kMode, &dialog, &root));
    EXPECT_EQ(topSeen, &dialog);
    EXPECT_EQ(loop.ModalTop(), nullptr);
    EXPECT_EQ(ui.released, 1);  // the capture lay outside the dialog's chain
    EXPECT_EQ(Count("dlg:LTimer_Expire"), 1);
    EXPECT_EQ(Count("doc:LTimer_Expire"), 0);
    EXPECT_TRUE(docTimer.IsRunning());  // held until the dialog is gone

    // With no modal owner in front, the document's timer fires on the next idle pass, so its
    // expiry was delayed and not lost.
    ui.front = nullptr;
    loop.IdlePass();
    EXPECT_EQ(Count("doc:LTimer_Expire"), 1);
}

TEST_F(CAppBaseTest, InactiveLoopHoldsActiveOnlyTimers) {
    testsupport::FakeClock clock;
    Probe doc(&root, &log, "doc");
    LTimer t(&doc);
    t.StartOnce(0, 2);
    // The timer is due at once, yet an idle pass of an inactive loop must hold it. Once the loop
    // is active again, the next pass delivers it a single time.
    loop.SetActive(false);
    loop.IdlePass();
    EXPECT_EQ(Count("doc:LTimer_Expire"), 0);
    loop.SetActive(true);
    loop.IdlePass();
    EXPECT_EQ(Count("doc:LTimer_Expire"), 1);
}

}  // namespace
