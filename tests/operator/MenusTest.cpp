// The menus of the show's windows as an operator meets them: every submenu that holds something to
// choose opens, keys of items inside submenus work, and every item that can be chosen is chosen once
// in a scripted pass without a crash, a hang or a sanitizer report.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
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

class OperatorMenusTest : public ShowFixture {
protected:
    // A part of the walk: whether a top-level item ("FILE > Settings") is in it.
    using Part = std::function<bool(const std::string& what)>;

    // The name of a top-level item in the walk's log and parts.
    std::string TopLabel(size_t title, const MenuItemModel& item) const {
        return bar[title] + " > " + (item.text.empty() ? item.submenu : item.text);
    }

    // Every item of the part that can be chosen, chosen once from the keyboard; what it opens is
    // closed again. Of a top-level item's submenu, only the rows from firstRow to before endRow. Each item is
    // reached with one burst of keys and the program's answer is awaited, not a time: F10 after the choice
    // opens a menu once the program is back at its windows, unless what the item opened holds the keyboard.
    // Quit and Close are left out (they end the program or the show), and so is Record Movie (a recording
    // would run under every later step). At least atLeast items are chosen; the program is quit at the end.
    void ChooseEveryItemOf(const Part& inPart, int atLeast, size_t firstRow = 0, size_t endRow = SIZE_MAX) {
        std::vector<::Window> show;
        for (const WindowInfo& w : DocumentWindows()) show.push_back(w.id);
        const int sw = DisplayWidth(session->X(), DefaultScreen(session->X()));
        const int sh = DisplayHeight(session->X(), DefaultScreen(session->X()));
        // Something an item opened is still up: a window that is not the show's, or full screen.
        const auto disturbed = [&] {
            size_t docs = 0;
            for (const WindowInfo& w : session->Windows()) {
                if (!w.ours) continue;  // the desktop's own (a manager's message)
                if (w.title.find("-Orbilume") == std::string::npos) return true;
                if (w.x == 0 && w.y == 0 && w.width == sw && w.height == sh) return true;
                ++docs;
            }
            return docs != show.size();
        };
        MenuDriver menus(*session);
        // Escape first (dialogs, panels, tool windows and full screen answer it), then the close box.
        const auto tidy = [&] {
            menus.CloseAll();
            if (!disturbed()) return;
            for (int round = 0; round < 4 && disturbed(); ++round) {
                if (round < 2) {
                    // Escape goes where the keyboard is: to what the item opened once the manager gave it
                    // the focus (asked for as a click on it would).
                    ::Window extra = 0;
                    for (const WindowInfo& w : session->Windows())
                        if (w.ours && w.title.find("-Orbilume") == std::string::npos) extra = w.id;
                    if (extra && !session->WaitUntil([&] { return session->Focused() == extra; }, 2)) {
                        session->Activate(extra);
                        session->WaitUntil([&] { return session->Focused() == extra; }, 2);
                    }
                    session->Key("Escape");
                } else {
                    for (const WindowInfo& w : session->Windows())
                        if (w.ours && (w.title.find("-Orbilume") == std::string::npos ||
                                       std::find(show.begin(), show.end(), w.id) == show.end()))
                            session->CloseWindow(w.id);
                }
                session->WaitUntil([&] { return !disturbed(); }, round < 2 ? 3 : 8);
            }
            EXPECT_FALSE(disturbed()) << "what an item opened did not close";
            // Full screen and back may have made the show's windows anew.
            show.clear();
            for (const WindowInfo& w : DocumentWindows()) show.push_back(w.id);
            FocusConsole();
        };
        int chosen = 0;
        // Rows the menus did not show, and rows an earlier item made unavailable (a mode it switched on
        // disables them): the first fail the pass, the second are passed over.
        std::vector<std::string> unreached, disabled;
        using Path = std::vector<MenuDriver::Step>;
        // The pop-up with the path's last row highlighted; id 0 when it can't be, noted in one of the lists.
        const auto reach = [&](int title, const Path& path, const std::string& what) {
            const MenuDriver::Reached r = menus.Reach(title, path);
            if (!r.popup.id) (r.noSubmenu ? unreached : disabled).push_back(what);
            return r.popup;
        };
        // The reached row chosen with Return; the program's answer awaited (F10 opens a menu once it is
        // back at its windows, unless what the item opened holds the keyboard), logged and tidied away.
        // takeBack: the item added a layer, which Ctrl+Z takes back so that the show stays light.
        // armsNext: the item opens its window for the next item chosen (Menu Keys: the key dialog for
        // that item), so the menu F10 opened chooses its first row.
        const auto chooseReached = [&](const std::string& what, bool takeBack, bool armsNext = false) {
            session->Key("Return");
            ++chosen;
            session->WaitUntil([&] { return session->PopUps().empty(); }, 10);
            session->Key("F10");
            EXPECT_TRUE(session->WaitUntil([&] { return !session->PopUps().empty() || disturbed(); }, 30))
                << "the program did not answer";
            if (armsNext && !disturbed()) {
                const WindowInfo popup = menus.TopPopUp();
                session->Key("Down");
                session->WaitUntil([&] { return menus.Highlight(popup).height > 0; }, 5);
                session->Key("Return");
                EXPECT_TRUE(session->WaitUntil(disturbed, 30)) << "the next item chosen opened no window";
            }
            std::string opened;
            for (const WindowInfo& w : session->Windows())
                if (w.ours && w.title.find("-Orbilume") == std::string::npos) opened += " [" + w.title + "]";
            std::printf("menu-walk: %s ->%s\n", what.c_str(),
                        opened.empty() ? " (no window)" : opened.c_str());
            std::fflush(stdout);
            tidy();
            if (takeBack) session->Key("ctrl+z");
            ASSERT_TRUE(session->Running()) << session->Errors();
        };
        const auto choose = [&](int title, const Path& path, const std::string& what, bool armsNext) {
            SCOPED_TRACE(what);
            if (!reach(title, path, what).id) {
                std::printf("menu-walk: %s -> not reached\n", what.c_str());
                tidy();
                return;
            }
            chooseReached(what, false, armsNext);
        };
        // Each row of the submenu the path's last row opens, in turn: an opener's rows (Right opens a
        // pop-up more; on an item it moves to the next title) one level deeper, the others chosen. Rows
        // are named by the submenu's resource when it has one (the compositions' menus are made at run time).
        std::function<void(int, const Path&, const std::string&, const std::string&)> walk =
            [&](int title, const Path& path, const std::string& what, const std::string& submenu) {
                FocusConsole();
                WindowInfo sub = reach(title, path, what);
                if (sub.id) {
                    sub = menus.OpenSubmenu(sub);
                    if (!sub.id) unreached.push_back(what + " (opens no submenu)");
                }
                if (!sub.id) {
                    tidy();
                    return;
                }
                const std::vector<MenuDriver::Row> rows = menus.SelectableRows(sub);
                EXPECT_FALSE(rows.empty()) << what << ": enabled, but nothing inside can be chosen";
                if (path.size() == 1 && firstRow > 0) {
                    EXPECT_GT(rows.size(), firstRow) << what << ": no rows of the part showed";
                }
                menus.CloseAll();
                const MenuModel model = submenu.empty() ? MenuModel() : LoadMenu(submenu);
                for (size_t j = 0; j < rows.size(); ++j) {
                    if (path.size() == 1 && (j < firstRow || j >= endRow)) continue;
                    Path deeper = path;
                    deeper.push_back({int(j), rows[j].top});
                    std::string label = what + " > row " + std::to_string(j);
                    for (size_t i = 0; i < model.items.size(); ++i)
                        if (!model.items[i].separator && model.RowTop(i) == rows[j].top)
                            label = what + " > " + model.items[i].text;
                    SCOPED_TRACE(label);
                    const WindowInfo row = reach(title, deeper, label);
                    if (!row.id) {
                        std::printf("menu-walk: %s -> not reached\n", label.c_str());
                        tidy();
                    } else if (menus.HighlightOpensSubmenu(row)) {
                        menus.CloseAll();
                        walk(title, deeper, label, "");
                    } else {
                        chooseReached(label, title == Title("EDIT"));
                    }
                    if (HasFatalFailure()) return;
                }
            };
        for (size_t title = 0; title < bar.size(); ++title) {
            const MenuModel model = LoadMenu(bar[title]);
            if (std::none_of(model.items.begin(), model.items.end(), [&](const MenuItemModel& item) {
                    return !item.separator && inPart(TopLabel(title, item));
                }))
                continue;
            // The item of a row, by the menu's rows; rows the resource does not name (the system's own
            // items) have none.
            const auto itemAt = [&](const MenuDriver::Row& row) -> const MenuItemModel* {
                const MenuItemModel* item = nullptr;
                for (size_t i = 0; i < model.items.size(); ++i)
                    if (!model.items[i].separator && model.RowTop(i) == row.top) item = &model.items[i];
                return item;
            };
            const auto showsPart = [&](const std::vector<MenuDriver::Row>& rows) {
                return std::any_of(rows.begin(), rows.end(), [&](const MenuDriver::Row& row) {
                    const MenuItemModel* item = itemAt(row);
                    return item && inPart(TopLabel(title, *item));
                });
            };
            // A loaded program may lag behind the keys that read the rows: read again before the menu
            // counts as showing none of the part.
            std::vector<MenuDriver::Row> rows;
            for (int attempt = 0; attempt < 2 && !showsPart(rows); ++attempt) {
                FocusConsole();
                const WindowInfo popup = menus.OpenTitle(int(title));
                ASSERT_NE(popup.id, 0u) << bar[title];
                rows = menus.SelectableRows(popup);
                menus.CloseAll();
            }
            EXPECT_TRUE(showsPart(rows))
                << bar[title] << ": none of its rows of the part showed (" << rows.size() << " rows read)";
            for (size_t k = 0; k < rows.size(); ++k) {
                const MenuItemModel* item = itemAt(rows[k]);
                if (!item) continue;
                const std::string& command = item->command;
                if (command == "LStdCmd_Quit" || command == "LStdCmd_Close" || command == "CAppCmd_MvRec")
                    continue;
                const std::string what = TopLabel(title, *item);
                if (!inPart(what)) continue;
                const Path path = {{int(k), rows[k].top}};
                if (item->submenu.empty())
                    choose(int(title), path, what, command == "CAppCmd_MenuKey");
                else
                    walk(int(title), path, what, item->submenu);
                if (HasFatalFailure()) return;
            }
        }
        SaveEvidenceOfFailure();  // the screen of the walk, before Quit clears it
        FocusConsole();
        menus.Drain();
        // Quit asks whether to save the show when the items changed it, and Don't Save (the leftmost
        // button) ends the program; with every change taken back it ends at once.
        session->Key("ctrl+q");
        AnswerQuitQuestionsDontSave(
            [](const WindowInfo& w) { return w.ours && w.title.find("-Orbilume") == std::string::npos; });
        EXPECT_TRUE(Ended()) << "Quit did not end the program";
        EXPECT_GE(chosen, atLeast) << disabled.size() << " passed over as unavailable";
        EXPECT_TRUE(unreached.empty())
            << unreached.size()
            << " items not reached, the first: " << (unreached.empty() ? "" : unreached[0]);
        std::printf("menu-walk: %d chosen, %zu passed over as unavailable\n", chosen, disabled.size());
        EXPECT_FALSE(session->HasSanitizerReport()) << session->Errors();
    }
};

// Each opener of a submenu with something to choose can be reached and opens it.
TEST_F(OperatorMenusTest, SubmenusWithItemsOpen) {
    const struct {
        const char* menu;
        const char* submenu;
    } cases[] = {
        {"FILE", "SHOW"}, {"FILE", "SCENE"}, {"FILE", "INPUTS"}, {"EDIT", "ADDCOMPO"}, {"WINDOW", "SCREENS"}};
    MenuDriver menus(*session);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.menu) + " > " + c.submenu);
        FocusConsole();
        const WindowInfo popup = menus.OpenTitle(Title(c.menu));
        ASSERT_NE(popup.id, 0u);
        const MenuModel model = LoadMenu(c.menu);
        const int index = model.Find(c.submenu);
        ASSERT_GE(index, 0);
        const std::vector<MenuDriver::Row> rows = menus.SelectableRows(popup);
        const bool reachable = std::any_of(rows.begin(), rows.end(), [&](const MenuDriver::Row& r) {
            return r.top == model.RowTop(size_t(index));
        });
        EXPECT_TRUE(reachable) << "the opener cannot be chosen";
        if (reachable) {
            ASSERT_TRUE(menus.MoveTo(popup, {model.RowTop(size_t(index)), 20}));
            const WindowInfo sub = menus.OpenSubmenu(popup);
            EXPECT_NE(sub.id, 0u) << "no submenu opened";
            if (sub.id) {
                EXPECT_FALSE(menus.SelectableRows(sub).empty());
            }
        }
        menus.CloseAll();
    }
}

// File > Settings marks the settings in force: on a first start the control mode Both and Full
// Resolution (the defaults), and after Control: Switch is chosen, Switch alone.
TEST_F(OperatorMenusTest, SettingsMarkTheControlModeAndResolutionInForce) {
    MenuDriver menus(*session);
    const MenuModel file = LoadMenu("FILE");
    const MenuModel settings = LoadMenu("SHOW");
    const char* const marked[] = {"cCtlBoth", "cCtlSwitch", "cCtlExternal", "CAppCmd_ResoFull",
                                  "CAppCmd_ResoHalf"};
    // The commands whose rows show a check mark (dark pixels left of the text).
    const auto marks = [&] {
        std::vector<std::string> out;
        FocusConsole();
        // Off the menus: a row under the pointer would be highlighted.
        session->MoveTo(DisplayWidth(session->X(), DefaultScreen(session->X())) - 2,
                        DisplayHeight(session->X(), DefaultScreen(session->X())) - 2);
        const WindowInfo popup = menus.OpenTitle(Title("FILE"));
        const int opener = file.Find("SHOW");
        if (!popup.id || opener < 0 || !menus.MoveTo(popup, {file.RowTop(size_t(opener)), 20})) return out;
        const WindowInfo sub = menus.OpenSubmenu(popup);
        if (!sub.id) return out;
        for (const char* command : marked) {
            const int index = settings.Find(command);
            if (index < 0) continue;
            const Shot box = session->Capture(sub.x + 2, sub.y + settings.RowTop(size_t(index)) + 2, 20, 16);
            int dark = 0;
            for (int y = 0; y < box.Height(); ++y)
                for (int x = 0; x < box.Width(); ++x) {
                    const uint32_t p = box.Pixel(x, y);
                    dark += ((p >> 16) & 255) < 0x60 && ((p >> 8) & 255) < 0x60 && (p & 255) < 0x60;
                }
            if (dark > 6) out.push_back(command);
        }
        menus.CloseAll();
        return out;
    };
    EXPECT_EQ(marks(), (std::vector<std::string>{"cCtlBoth", "CAppCmd_ResoFull"}));
    FocusConsole();
    ASSERT_TRUE(ChooseItem({"FILE", "SHOW", "cCtlSwitch"})) << menuFailure;
    EXPECT_EQ(marks(), (std::vector<std::string>{"cCtlSwitch", "CAppCmd_ResoFull"}));
}

// A key equivalent of an item inside a submenu (Window > Screens > Full Screen, Ctrl+F) works.
TEST_F(OperatorMenusTest, KeysReachItemsInsideSubmenus) {
    FocusConsole();
    session->Key("ctrl+f");
    const int sw = DisplayWidth(session->X(), DefaultScreen(session->X()));
    EXPECT_TRUE(session->WaitUntil(
        [&] {
            for (const WindowInfo& w : session->Windows())
                if (w.x == 0 && w.y == 0 && w.width == sw) return true;
            return false;
        },
        30));
    session->Key("Escape");
}

// The walk of every item in parts, each on a program of its own so that they run side by side: the
// File menu's settings, the rest of the application's and File menus, adding each composition (the
// slowest step), the screen modes (the last one chosen stays in force) and every other item of the bar.
const std::string kWalkSettings = "FILE > Settings";
const std::string kWalkCompositions = "EDIT > Add Composition";
const std::string kWalkScreens = "WINDOW > Screens";

bool InWalkFileMenus(const std::string& what) {
    return what != kWalkSettings && (what.rfind("APPMENU > ", 0) == 0 || what.rfind("FILE > ", 0) == 0);
}

TEST_F(OperatorMenusTest, EveryItemOfTheSettingsMenuRunsWithoutHarm) {
    ChooseEveryItemOf([](const std::string& what) { return what == kWalkSettings; }, 15);
}

TEST_F(OperatorMenusTest, EveryOtherItemOfTheFileMenusRunsWithoutHarm) {
    ChooseEveryItemOf(InWalkFileMenus, 15);
}

// The compositions' first group holds about as many as the others together.
TEST_F(OperatorMenusTest, AddingEachCompositionOfTheFirstGroupRunsWithoutHarm) {
    ChooseEveryItemOf([](const std::string& what) { return what == kWalkCompositions; }, 8, 0, 1);
}

TEST_F(OperatorMenusTest, AddingEachCompositionOfTheOtherGroupsRunsWithoutHarm) {
    ChooseEveryItemOf([](const std::string& what) { return what == kWalkCompositions; }, 8, 1);
}

TEST_F(OperatorMenusTest, EveryScreenModeRunsWithoutHarm) {
    ChooseEveryItemOf([](const std::string& what) { return what == kWalkScreens; }, 3);
}

TEST_F(OperatorMenusTest, EveryItemOfTheOtherMenusRunsWithoutHarm) {
    ChooseEveryItemOf(
        [](const std::string& what) {
            return what != kWalkCompositions && what != kWalkSettings && what != kWalkScreens &&
                   !InWalkFileMenus(what);
        },
        10);
}

}  // namespace
}  // namespace operatortest
