// The pop-up menus of the show's windows as an operator meets them: each opens by a click, no
// submenu opener is disabled while something inside can be chosen, and every item that can be
// chosen is chosen once without a crash, a hang or a sanitizer report. A right click opens no menu
// (no pane of the program takes it) and does no harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/MenuModel.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"

namespace operatortest {
namespace {

class OperatorPopUpMenusTest : public ShowFixture {
protected:
    // A place in a window, from the top-left of its client window.
    struct Spot {
        int x, y;
    };
    static constexpr Spot kPreview1{85, 72};     // the first channel's preview: its layer pop-up
    static constexpr Spot kMixPopUp1{93, 121};   // the first channel's mix mode
    static constexpr Spot kLoopPopUp{410, 362};  // the transport's "at the end" pop-up
    static constexpr Spot kSyncPopUp{197, 386};  // the transport's clock pop-up
    static constexpr Spot kNewScene{18, 364};    // the transport's scene button
    static constexpr Spot kRecallRow0{20, 413};  // the first scene's recall button
    static constexpr Spot kFirstTitle{20, 10};   // the strip's first title
    static constexpr Spot kFirstLabel{70, 162};  // the first channel's first input: its label's right half

    void SetUp() override {
        ShowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sw = DisplayWidth(session->X(), DefaultScreen(session->X()));
        sh = DisplayHeight(session->X(), DefaultScreen(session->X()));
        for (const WindowInfo& w : DocumentWindows()) show.push_back(w.id);
    }

    void TearDown() override {
        SaveEvidenceOfFailure();  // the screen before the quit
        // The show has changes: Quit asks whether to save them, and Don't Save (the leftmost button)
        // ends the program.
        if (session && session->Running() && !HasFatalFailure()) {
            MenuDriver(*session).CloseAll();
            FocusConsole();
            session->Key("ctrl+q");
            const WindowInfo question = QuitQuestion(
                [](const WindowInfo& w) { return w.ours && w.title.find("-Orbilume") == std::string::npos; },
                15);
            if (question.id)
                session->Click(question.x + question.width / 7, question.y + question.height - 20);
            EXPECT_TRUE(Ended()) << "Quit did not end the program";
        }
        ShowFixture::TearDown();
    }

    void ClickAt(const WindowInfo& w, Spot s, int button = 1) {
        session->Click(w.x + s.x, w.y + s.y, button);
    }

    // The program's windows that are not the show's (what an item opened), full screen included.
    std::vector<WindowInfo> Extras() {
        std::vector<WindowInfo> out;
        for (const WindowInfo& w : session->Windows()) {
            if (!w.ours) continue;
            const bool full = w.x == 0 && w.y == 0 && w.width == sw && w.height == sh;
            if (full || w.title.find("-Orbilume") == std::string::npos ||
                std::find(show.begin(), show.end(), w.id) == show.end())
                out.push_back(w);
        }
        return out;
    }
    // Pop-ups closed, then what an item opened: Escape where it has the keyboard, else its close box.
    void Tidy(MenuDriver& menus) {
        menus.CloseAll();
        EXPECT_TRUE(session->CloseWindows([&] { return Extras(); })) << "what an item opened did not close";
    }

    // A pop-up opened by a click (open), the pointer then moved off it so that only keys move its
    // highlight, and its first row lit with Down; id 0 when no pop-up came.
    WindowInfo Open(MenuDriver& menus, const std::function<void()>& open) {
        menus.CloseAll();
        open();
        WindowInfo popup;
        // A hang guard: on two loaded cores a pop-up once took over 15 s to come.
        if (!session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != 0; }, 60)) return {};
        session->MoveTo(sw - 2, sh - 2);
        session->Key("Down");
        session->WaitUntil([&] { return menus.Highlight(popup).height > 0; }, 30);
        return popup;
    }
    // The pop-up open opens, then the rows of path (tops, one a level, each but the last an opener):
    // the deepest pop-up with the path's last row highlighted; id 0 when a step can't be taken.
    // followFailure says which step failed.
    WindowInfo Follow(MenuDriver& menus, const std::function<void()>& open, const std::vector<int>& path) {
        WindowInfo popup = Open(menus, open);
        followFailure = popup.id ? "" : "no pop-up opened";
        for (size_t level = 0; level < path.size() && popup.id; ++level) {
            if (!menus.MoveTo(popup, {path[level], 20})) {
                followFailure = "row at " + std::to_string(path[level]) + " of level " +
                                std::to_string(level) + " not highlighted (highlight at " +
                                std::to_string(menus.Highlight(popup).top) + ")";
                return {};
            }
            if (level + 1 < path.size()) {
                popup = menus.OpenSubmenu(popup);
                if (!popup.id) followFailure = "no submenu at level " + std::to_string(level);
            }
        }
        return popup;
    }

    // Every row that can be chosen in the pop-up open opens (and in its submenus, row by row), chosen
    // once; each choice logged as a "menu-walk:" line with the windows it opened. The program has
    // answered a choice when answered says so (by default once F10 opens the strip's menu again, or
    // what the item opened shows). The number chosen.
    int WalkPopUp(const std::string& name, const std::function<void()>& open,
                  const std::vector<int>& path = {}, const std::function<bool()>& answered = {}) {
        MenuDriver menus(*session);
        WindowInfo popup = Follow(menus, open, path);
        if (!path.empty() && popup.id) popup = menus.OpenSubmenu(popup);
        EXPECT_NE(popup.id, 0u) << name << ": no pop-up opened";
        if (!popup.id) {
            Tidy(menus);
            return 0;
        }
        const std::vector<MenuDriver::Row> rows = menus.SelectableRows(popup);
        EXPECT_FALSE(rows.empty()) << name << ": nothing inside can be chosen";
        if (rows.empty()) SaveEvidenceOfFailure();
        menus.CloseAll();
        int chosen = 0;
        for (size_t j = 0; j < rows.size(); ++j) {
            std::vector<int> deeper = path;
            deeper.push_back(rows[j].top);
            const std::string label = name + " row " + std::to_string(j);
            SCOPED_TRACE(label);
            const WindowInfo row = Follow(menus, open, deeper);
            if (!row.id) {
                ADD_FAILURE() << "not reached: " << followFailure;
                SaveEvidenceOfFailure();
                Tidy(menus);
                continue;
            }
            // An opener shows its submenu's arrow; its rows are walked from a pop-up opened anew.
            if (menus.HighlightOpensSubmenu(row)) {
                menus.CloseAll();
                chosen += WalkPopUp(label, open, deeper, answered);
                if (HasFatalFailure()) return chosen;
                continue;
            }
            session->Key("Return");
            ++chosen;
            session->WaitUntil([&] { return session->PopUps().empty(); }, 10);
            if (answered) {
                EXPECT_TRUE(answered()) << "the program did not answer";
            } else {
                FocusConsole();
                session->Key("F10");
                EXPECT_TRUE(
                    session->WaitUntil([&] { return !session->PopUps().empty() || !Extras().empty(); }, 30))
                    << "the program did not answer";
            }
            std::string opened;
            for (const WindowInfo& w : Extras()) opened += " [" + w.title + "]";
            std::printf("menu-walk: %s ->%s\n", label.c_str(),
                        opened.empty() ? " (no window)" : opened.c_str());
            std::fflush(stdout);
            Tidy(menus);
            if (!session->Running()) {
                ADD_FAILURE() << "the program ended\n" << session->Errors();
                return chosen;
            }
        }
        return chosen;
    }

    // A Stripes layer from Edit > Add Composition > Graphic Animation > Patterns.
    bool AddLayer() {
        MenuDriver menus(*session);
        FocusConsole();
        const WindowInfo edit = menus.OpenTitle(Title("EDIT"));
        const MenuModel model = LoadMenu("EDIT");
        const int opener = model.Find("ADDCOMPO");
        if (!edit.id || opener < 0 || !menus.MoveTo(edit, {model.RowTop(size_t(opener)), 20})) return false;
        WindowInfo popup = menus.OpenSubmenu(edit);
        for (const int index : {0, 3, 1}) {
            if (!popup.id) break;
            const std::vector<MenuDriver::Row> rows = menus.SelectableRows(popup);
            if (size_t(index) >= rows.size() || !menus.MoveTo(popup, rows[size_t(index)])) break;
            if (index == 1) {
                session->Key("Return");
                return session->WaitUntil([&] { return session->PopUps().empty(); }, 5);
            }
            popup = menus.OpenSubmenu(popup);
        }
        menus.CloseAll();
        return false;
    }

    // The face of the console's pop-up button at a spot.
    Shot Face(Spot at) {
        const WindowInfo c = Console();
        return session->Capture(c.x + at.x - 40, c.y + at.y - 7, 110, 14);
    }

    // A pop-up button chosen by press, drag and release: the press opens its pop-up, the drag goes on
    // to the first row that can be chosen below or above the one under the press, the release
    // chooses it. True when the pop-up closed and the button's face changed.
    bool PressDragRelease(Spot at) {
        MenuDriver menus(*session);
        const WindowInfo c = Console();
        const Shot before = Face(at);
        const int px = c.x + at.x, py = c.y + at.y;
        session->MoveTo(px, py);
        session->MouseDown();
        WindowInfo popup;
        bool reached = session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != 0; }, 60);
        reached = reached && [&] {
            const int pressed = py - popup.y;
            for (int y = 6; y < popup.height - 2; y += 8) {
                session->MoveTo(popup.x + popup.width / 2, popup.y + y);
                // The move handled and drawn first: a loaded program may take seconds.
                session->Drain(20);
                MenuDriver::Row row;
                if (!session->WaitUntil(
                        [&] {
                            return (row = menus.Highlight(popup)).height > 0 && y >= row.top &&
                                   y < row.top + row.height;
                        },
                        1))
                    continue;  // a separator
                if (pressed < row.top || pressed >= row.top + row.height) return true;
            }
            return false;
        }();
        session->MouseUp();
        if (!reached) {
            menus.CloseAll();
            return false;
        }
        return session->WaitUntil([&] { return session->PopUps().empty(); }, 10) &&
               session->WaitUntil([&] { return before.ChangedShare(Face(at)) > 0.02; }, 10);
    }

    // A pop-up open opens: the rows that can be chosen (none when no pop-up came); the pop-up is
    // left open.
    std::vector<MenuDriver::Row> RowsOf(MenuDriver& menus, const std::function<void()>& open,
                                        WindowInfo& popup) {
        popup = Open(menus, open);
        return popup.id ? menus.SelectableRows(popup) : std::vector<MenuDriver::Row>{};
    }
    // A place of a window, read now.
    Shot Area(const WindowInfo& w, int x, int y, int width, int height) {
        return session->Capture(w.x + x, w.y + y, width, height);
    }
    // The first channel's column below its header: its units and their inputs.
    Shot Chain() { return Area(Console(), 3, 140, 188, 250); }

    int sw = 0, sh = 0;
    std::vector<::Window> show;
    std::string followFailure;
};

// The layer's pop-ups in the channel list: the preview's (Load Filter…, a filter from each
// category) and the mix mode's.
TEST_F(OperatorPopUpMenusTest, TheChannelListsPopUpsChooseEveryItem) {
    ASSERT_TRUE(AddLayer()) << "no layer added";
    session->Settle(1);
    const int preview = WalkPopUp("layer preview", [&] { ClickAt(Console(), kPreview1); });
    const int mix = WalkPopUp("mix mode", [&] { ClickAt(Console(), kMixPopUp1); });
    EXPECT_GT(preview, 5);
    EXPECT_EQ(mix, 4);
    EXPECT_TRUE(session->Running()) << session->Errors();
}

// Escape with no output full screen changes no window: pressed in the console (a second Escape after
// a menu closed, say) it neither raises the monitor nor hands it the keyboard, so the console's
// preview, where the two overlap, still takes the next click. Watched from a second connection: the
// manager's stacking and active window do not change between the Escape and the strip's menu that
// F10 opens next (keys are taken in order).
TEST_F(OperatorPopUpMenusTest, EscapeWithNothingFullScreenChangesNoWindow) {
    FocusConsole();
    session->Settle(1);
    ::Display* watch = XOpenDisplay(session->DisplayName().c_str());
    ASSERT_NE(watch, nullptr);
    const Atom active = XInternAtom(watch, "_NET_ACTIVE_WINDOW", False);
    const Atom stacking = XInternAtom(watch, "_NET_CLIENT_LIST_STACKING", False);
    XSelectInput(watch, DefaultRootWindow(watch), PropertyChangeMask);
    XSync(watch, False);
    session->Key("Escape");
    session->Key("F10");
    EXPECT_TRUE(session->WaitUntil([&] { return !session->PopUps().empty(); }, 30))
        << "the program did not answer";
    session->Settle(1);
    XSync(watch, False);
    int changes = 0;
    while (XPending(watch)) {
        XEvent e;
        XNextEvent(watch, &e);
        if (e.type == PropertyNotify && (e.xproperty.atom == active || e.xproperty.atom == stacking))
            ++changes;
    }
    XCloseDisplay(watch);
    EXPECT_EQ(changes, 0) << "Escape restacked the windows or changed the active one";
    MenuDriver(*session).CloseAll();
    EXPECT_TRUE(session->Running()) << session->Errors();
}

// A click in the console that the window manager serves late (it holds the pointer until it has
// looked at the press, as a loaded machine makes it), then F10: the strip's menu waits for the
// pointer and keyboard, the click let through after it does not dismiss it, and it stays open.
TEST_F(OperatorPopUpMenusTest, F10AfterAClickTheManagerServesLateOpensTheMenu) {
    const WindowInfo console = FocusConsole();
    ASSERT_NE(console.id, 0u);
    session->Settle(1);
    ASSERT_TRUE(session->PauseWindowManager(true));
    session->Click(console.x + console.width / 2, console.y + 80);
    session->Key("F10");
    // The program took F10 in while the manager still holds the click.
    EXPECT_TRUE(session->Drain(30)) << "the program did not answer";
    ASSERT_TRUE(session->PauseWindowManager(false));
    MenuDriver menus(*session);
    EXPECT_TRUE(session->WaitUntil([&] { return menus.TopPopUp().id != 0; }, 30)) << "F10 opened no menu";
    session->Settle(1);
    EXPECT_NE(menus.TopPopUp().id, 0u) << "the menu did not stay open\n" << session->Errors();
    menus.CloseAll();
    EXPECT_TRUE(session->Running()) << session->Errors();
}

// The transport's pop-ups over the scene list.
TEST_F(OperatorPopUpMenusTest, TheTransportsPopUpsChooseEveryItem) {
    const int loop = WalkPopUp("at the end", [&] { ClickAt(Console(), kLoopPopUp); });
    const int sync = WalkPopUp("clock", [&] { ClickAt(Console(), kSyncPopUp); });
    EXPECT_GT(loop, 1);
    EXPECT_GT(sync, 1);
    EXPECT_TRUE(session->Running()) << session->Errors();
}

// The key menu a held recall button pops (F1 to F12, None), held open once for every key: each key
// chosen shows on the button (the next one chosen differs, so its face changes each time). A chosen
// F10 recalls the scene, so F10 can't tell here that the program answered.
TEST_F(OperatorPopUpMenusTest, TheSceneKeyPopUpChoosesEveryKey) {
    FocusConsole();
    ClickAt(Console(), kNewScene);
    ASSERT_TRUE(session->WaitUntil([&] { return SceneRowShown(Console(), 0); }, 60)) << "no scene row";
    session->Settle(1);
    Shot face = Face(kRecallRow0);
    const int keys = WalkPopUp(
        "scene key",
        [&] {
            const WindowInfo c = Console();
            session->MoveTo(c.x + kRecallRow0.x, c.y + kRecallRow0.y);
            session->MouseDown();
            MenuDriver menus(*session);
            session->WaitUntil([&] { return menus.TopPopUp().id != 0; }, 5);
            session->MouseUp();
        },
        {},
        [&] {
            const bool changed =
                session->WaitUntil([&] { return face.ChangedShare(Face(kRecallRow0)) > 0.01; }, 15);
            face = Face(kRecallRow0);
            return changed;
        });
    EXPECT_EQ(keys, 13);
    EXPECT_TRUE(session->Running()) << session->Errors();
}

// Press, drag and release on the channel's mix pop-up and the transport's "at the end" pop-up, twice
// in a row on each: every time the pop-up opens, closes on the release and shows the item chosen.
TEST_F(OperatorPopUpMenusTest, PopUpButtonsChooseByPressDragAndReleaseTwiceInARow) {
    ASSERT_TRUE(AddLayer()) << "no layer added";
    session->Settle(1);
    const std::vector<std::pair<std::string, Spot>> buttons = {{"mix mode", kMixPopUp1},
                                                               {"at the end", kLoopPopUp}};
    for (const auto& [name, spot] : buttons)
        for (int time = 1; time <= 2; ++time) {
            SCOPED_TRACE(name + ", time " + std::to_string(time));
            EXPECT_TRUE(PressDragRelease(spot));
        }
    EXPECT_TRUE(session->Running()) << session->Errors();
}

// The monitor's strip opened by a click: every opener of its menus can be chosen and opens a
// submenu with something to choose. A right click on the monitor and on the console's parts opens
// no menu and leaves the program running.
TEST_F(OperatorPopUpMenusTest, TheMonitorsMenusOpenByAClickAndARightClickOpensNone) {
    MenuDriver menus(*session);
    for (size_t title = 0; title < bar.size(); ++title) {
        const MenuModel model = LoadMenu(bar[title]);
        for (size_t i = 0; i < model.items.size(); ++i) {
            if (model.items[i].submenu.empty()) continue;
            SCOPED_TRACE(bar[title] + " > " + model.items[i].submenu);
            WindowInfo popup = Open(menus, [&] { ClickAt(Monitor(), kFirstTitle); });
            ASSERT_NE(popup.id, 0u) << "the strip opened no menu";
            for (size_t t = 0; t < title; ++t) {
                const ::Window before = popup.id;
                session->Key("Right");
                session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != before && popup.id; }, 10);
            }
            session->WaitUntil([&] { return menus.Highlight(popup).height > 0; }, 30);
            EXPECT_TRUE(menus.MoveTo(popup, {model.RowTop(i), 20})) << "the opener cannot be chosen";
            const WindowInfo sub = menus.OpenSubmenu(popup);
            EXPECT_NE(sub.id, 0u) << "no submenu opened";
            if (sub.id) {
                EXPECT_FALSE(menus.SelectableRows(sub).empty());
            }
            menus.CloseAll();
        }
    }
    const WindowInfo monitor = Monitor();
    const std::vector<std::pair<WindowInfo, Spot>> places = {
        {monitor, {monitor.width / 2, monitor.height / 2}},
        {Console(), {Console().width / 2, 80}},
        {Console(), kNewScene},
        {Console(), {Console().width / 2, Console().height - 60}}};
    for (const auto& [window, spot] : places) {
        ClickAt(window, spot, 3);
        EXPECT_FALSE(session->WaitUntil([&] { return !session->PopUps().empty(); }, 1.5))
            << "a right click at " << spot.x << "," << spot.y << " opened a menu";
        menus.CloseAll();
    }
    // The program still answers: F10 opens the strip's menu.
    FocusConsole();
    session->Key("F10");
    EXPECT_TRUE(session->WaitUntil([&] { return !session->PopUps().empty(); }, 30));
    menus.CloseAll();
}

// Every pop-up of the program an operator reaches, each opened as a person opens it: something in it
// can be chosen (its items were readied), and the item chosen does what it says. The layer preview's
// (a filter joins the chain), a parameter's animator menu (an animator joins the input), the scene
// row's key menu (the key shows on the button), the channel's mix mode and the transport's pop-up
// buttons (the choice shows), the scene control dialog's "Control by" (its page changes) and the LED
// definition selector of the add-devices dialog (the definition shows). The image input's source
// pop-up has a case of its own (ImageSourceTest).
TEST_F(OperatorPopUpMenusTest, EveryPopUpOffersWhatAppliesAndTheChoiceActs) {
    ASSERT_TRUE(AddLayer()) << "no layer added";
    ASSERT_TRUE(ValuesShown(Console())) << "the layer's values never showed";
    MenuDriver menus(*session);
    WindowInfo popup;

    {
        SCOPED_TRACE("layer preview");
        const Shot before = Chain();
        const auto rows = RowsOf(
            menus, [&] { ClickAt(Console(), kPreview1); }, popup);
        ASSERT_GT(rows.size(), 1u) << "Load Filter… and the categories";
        menus.CloseAll();
        // The first composition of the first category, through its groups.
        popup = Open(menus, [&] { ClickAt(Console(), kPreview1); });
        ASSERT_TRUE(menus.MoveTo(popup, menus.SelectableRows(popup).at(1)));
        for (int level = 0; level < 4 && menus.HighlightOpensSubmenu(popup); ++level) {
            popup = menus.OpenSubmenu(popup);
            ASSERT_NE(popup.id, 0u) << "an opener opened nothing";
            const auto inside = menus.SelectableRows(popup);
            ASSERT_FALSE(inside.empty()) << "an opener's submenu offers nothing";
            ASSERT_TRUE(menus.MoveTo(popup, inside[0]));
        }
        session->Key("Return");
        ASSERT_TRUE(session->WaitUntil([&] { return session->PopUps().empty(); }, 10));
        EXPECT_TRUE(session->WaitUntil([&] { return before.ChangedShare(Chain()) > 0.02; }, 60))
            << "no filter joined the chain";
    }
    {
        SCOPED_TRACE("animator menu");
        session->Settle(1);
        const Shot before = Chain();
        const auto rows = RowsOf(
            menus, [&] { ClickAt(Console(), kFirstLabel); }, popup);
        ASSERT_GE(rows.size(), 2u) << "the animators";
        ASSERT_TRUE(menus.MoveTo(popup, rows[0]));
        session->Key("Return");
        ASSERT_TRUE(session->WaitUntil([&] { return session->PopUps().empty(); }, 10));
        EXPECT_TRUE(session->WaitUntil([&] { return before.ChangedShare(Chain()) > 0.02; }, 60))
            << "no animator joined the input";
    }
    {
        SCOPED_TRACE("scene key menu");
        FocusConsole();
        ClickAt(Console(), kNewScene);
        ASSERT_TRUE(session->WaitUntil([&] { return SceneRowShown(Console(), 0); }, 60)) << "no scene row";
        session->Settle(1);
        const Shot before = Face(kRecallRow0);
        const auto hold = [&] {
            const WindowInfo c = Console();
            session->MoveTo(c.x + kRecallRow0.x, c.y + kRecallRow0.y);
            session->MouseDown();
            session->WaitUntil([&] { return menus.TopPopUp().id != 0; }, 30);
            session->MouseUp();
        };
        const auto rows = RowsOf(menus, hold, popup);
        ASSERT_EQ(rows.size(), 13u) << "F1 to F12 and None";
        ASSERT_TRUE(menus.MoveTo(popup, rows[0]));
        session->Key("Return");
        ASSERT_TRUE(session->WaitUntil([&] { return session->PopUps().empty(); }, 10));
        EXPECT_TRUE(session->WaitUntil([&] { return before.ChangedShare(Face(kRecallRow0)) > 0.01; }, 30))
            << "the key does not show on the button";
    }
    for (const auto& [name, at] : std::vector<std::pair<std::string, Spot>>{
             {"mix mode", kMixPopUp1}, {"at the end", kLoopPopUp}, {"clock", kSyncPopUp}}) {
        SCOPED_TRACE(name);
        const Spot spot = at;  // a copy the lambdas can take
        const Shot before = Face(spot);
        const auto rows = RowsOf(
            menus, [&] { ClickAt(Console(), spot); }, popup);
        ASSERT_GE(rows.size(), 2u);
        // The row below the lit one (the current choice), else the first.
        const MenuDriver::Row lit = menus.Highlight(popup);
        size_t next = 0;
        for (size_t i = 0; i + 1 < rows.size(); ++i)
            if (rows[i].top == lit.top) next = i + 1;
        ASSERT_TRUE(menus.MoveTo(popup, rows[next]));
        session->Key("Return");
        ASSERT_TRUE(session->WaitUntil([&] { return session->PopUps().empty(); }, 10));
        EXPECT_TRUE(session->WaitUntil([&] { return before.ChangedShare(Face(spot)) > 0.02; }, 30))
            << "the choice does not show";
    }
    {
        SCOPED_TRACE("Control by");
        FocusConsole();
        ASSERT_TRUE(ChooseItem({"FILE", "SCENE", "cCtlScene"})) << menuFailure;
        const WindowInfo dialog =
            session->WaitForWindow([&](const WindowInfo& w) { return w.title == "Scene Control"; }, 30);
        ASSERT_NE(dialog.id, 0u);
        session->Settle(1);
        const Shot before = Area(dialog, 0, 50, dialog.width, dialog.height - 90);
        const auto rows = RowsOf(
            menus, [&] { session->Click(dialog.x + 160, dialog.y + 33); }, popup);
        ASSERT_EQ(rows.size(), 6u) << "None, DMX, OSC and the three MIDI sources";
        ASSERT_TRUE(menus.MoveTo(popup, rows[2]));  // OSC
        session->Key("Return");
        ASSERT_TRUE(session->WaitUntil([&] { return session->PopUps().empty(); }, 10));
        EXPECT_TRUE(session->WaitUntil(
            [&] { return before.ChangedShare(Area(dialog, 0, 50, dialog.width, dialog.height - 90)) > 0.02; },
            30))
            << "the page did not change";
        Tidy(menus);
    }
    {
        SCOPED_TRACE("LED definition selector");
        FocusConsole();
        ASSERT_TRUE(ChooseItem({"WINDOW", "CAppCmd_DMatx"})) << menuFailure;
        ASSERT_NE(session->WaitForWindow([](const WindowInfo& w) { return w.title == "LED Dimmer"; }, 30).id,
                  0u);
        session->Settle(1);
        std::vector<std::string> dimmerBar = bar;
        const std::vector<std::string> own = LoadBar("DIMCTL");
        dimmerBar.insert(std::find(dimmerBar.begin(), dimmerBar.end(), "WINDOW"), own.begin(), own.end());
        ASSERT_TRUE(ChooseItemIn(dimmerBar, {"DIMDEVICES", "cDimDevAdd"})) << menuFailure;
        const WindowInfo dialog = session->WaitForWindow(
            [](const WindowInfo& w) { return w.title.find("Add Devices") != std::string::npos; }, 30);
        ASSERT_NE(dialog.id, 0u) << "no add-devices dialog";
        session->Settle(1);
        const Shot before = Area(dialog, dialog.width - 200, 21, 190, 20);
        const auto rows = RowsOf(
            menus, [&] { session->Click(dialog.x + dialog.width - 60, dialog.y + 31); }, popup);
        ASSERT_FALSE(rows.empty()) << "no definition can be chosen";
        ASSERT_TRUE(menus.MoveTo(popup, rows[0]));
        session->Key("Return");
        ASSERT_TRUE(session->WaitUntil([&] { return session->PopUps().empty(); }, 10));
        EXPECT_TRUE(session->WaitUntil(
            [&] { return before.ChangedShare(Area(dialog, dialog.width - 200, 21, 190, 20)) > 0.02; }, 30))
            << "the definition chosen does not show";
        Tidy(menus);
    }
    EXPECT_TRUE(session->Running()) << session->Errors();
}

}  // namespace
}  // namespace operatortest
