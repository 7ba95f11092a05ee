// The LED dimmer window's own menus as an operator meets them: with one fixture placed (and so
// selected), every opener of a submenu with something to choose opens it, and every item that can be
// chosen is chosen once from the keyboard without a crash, a hang or a sanitizer report. The menus
// it shares with the show's windows (File, Edit, Window, Help) are walked by the menus case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/MenuModel.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/ShownTexts.h"

namespace operatortest {
namespace {

class OperatorLedMenusTest : public ShownTextsFixture {
protected:
    void SetUp() override {
        ShowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(ChooseItem({"WINDOW", "CAppCmd_DMatx"})) << "Window > LED Dimmer: " << menuFailure;
        dimmer = session->WaitForWindow([](const WindowInfo& w) { return w.title == "LED Dimmer"; }, 15);
        ASSERT_NE(dimmer.id, 0u) << "no window titled \"LED Dimmer\"";
        session->Settle(1);
        // The dimmer's strip: the show windows' menus with its own before Window.
        ledBar = LoadBar("APPW");
        own = LoadBar("DIMCTL");
        ledBar.insert(std::find(ledBar.begin(), ledBar.end(), "WINDOW"), own.begin(), own.end());
    }
    // The dimmer window in front with the keyboard, as a click on its title bar would make it.
    void FocusDimmer() {
        session->Activate(dimmer.id);
        session->WaitUntil([&] { return session->Focused() == dimmer.id; }, 5);
    }
    // The program's windows other than the show's and the dimmer: what an item opened.
    std::vector<WindowInfo> Extras() {
        std::vector<WindowInfo> out;
        for (const WindowInfo& w : session->Windows())
            if (w.ours && w.id != dimmer.id && w.title.find("-Orbilume") == std::string::npos)
                out.push_back(w);
        return out;
    }
    // Places one fixture across the canvas through Devices > Add Devices… (the first definition).
    bool AddFixture() {
        FocusDimmer();
        return AddFirstFixtureIn(ledBar, [&] { return Extras().empty(); });
    }
    // Closes what an item opened: Escape where the keyboard is, then the manager's close.
    void Tidy(MenuDriver& menus) {
        menus.CloseAll();
        EXPECT_TRUE(session->CloseWindows([&] { return Extras(); })) << "what an item opened did not close";
        FocusDimmer();
    }

    WindowInfo dimmer;
    std::vector<std::string> ledBar, own;
};

// On a first start the dimmer window is placed as the tool windows are: inside the screen, its frame
// and title bar clear of every show window's title bar and menu strip.
TEST_F(OperatorLedMenusTest, TheDimmerWindowOpensClearOfTheShowWindowsBars) {
    constexpr int kTitleBar = 24, kStrip = 20;
    const int sw = DisplayWidth(session->X(), DefaultScreen(session->X()));
    const int sh = DisplayHeight(session->X(), DefaultScreen(session->X()));
    const WindowInfo now = session->WaitForWindow([&](const WindowInfo& w) { return w.id == dimmer.id; }, 5);
    SCOPED_TRACE(std::to_string(now.width) + "x" + std::to_string(now.height) + " @" + std::to_string(now.x) +
                 "," + std::to_string(now.y));
    EXPECT_TRUE(now.x >= 0 && now.y >= kTitleBar && now.x + now.width <= sw && now.y + now.height <= sh);
    for (const WindowInfo& doc : DocumentWindows()) {
        const bool apart = now.x >= doc.x + doc.width || now.x + now.width <= doc.x ||
                           now.y - kTitleBar >= doc.y + kStrip || now.y + now.height <= doc.y - kTitleBar;
        EXPECT_TRUE(apart) << "over the title bar or menu strip of the window at " << doc.x << "," << doc.y;
    }
}

TEST_F(OperatorLedMenusTest, EveryItemOfTheDimmersOwnMenusRunsWithoutHarm) {
    ASSERT_TRUE(AddFixture()) << "no fixture placed";
    MenuDriver menus(*session);
    int chosen = 0;
    std::vector<std::string> unreached;
    // Chooses the row the keys reach (F10, Right to the title, Down per level) and waits for the
    // program to answer: F10 opens a menu again, or what the item opened shows.
    const auto choose = [&](int title, const std::vector<MenuDriver::Step>& path, const std::string& what) {
        SCOPED_TRACE(what);
        if (!menus.Reach(title, path).popup.id) {
            unreached.push_back(what);
            Tidy(menus);
            return;
        }
        session->Key("Return");
        ++chosen;
        session->WaitUntil([&] { return session->PopUps().empty(); }, 10);
        session->Key("F10");
        EXPECT_TRUE(session->WaitUntil([&] { return !session->PopUps().empty() || !Extras().empty(); }, 30))
            << "the program did not answer";
        std::string opened;
        for (const WindowInfo& w : Extras()) opened += " [" + w.title + "]";
        std::printf("menu-walk: %s ->%s\n", what.c_str(), opened.empty() ? " (no window)" : opened.c_str());
        std::fflush(stdout);
        Tidy(menus);
        ASSERT_TRUE(session->Running()) << session->Errors();
    };
    for (const std::string& name : own) {
        const int title = int(std::find(ledBar.begin(), ledBar.end(), name) - ledBar.begin());
        const MenuModel model = LoadMenu(name);
        FocusDimmer();
        const WindowInfo popup = menus.OpenTitle(title);
        ASSERT_NE(popup.id, 0u) << name;
        const std::vector<MenuDriver::Row> rows = menus.SelectableRows(popup);
        menus.CloseAll();
        for (size_t i = 0; i < model.items.size(); ++i) {
            const MenuItemModel& item = model.items[i];
            if (item.separator) continue;
            const auto row = std::find_if(rows.begin(), rows.end(),
                                          [&](const MenuDriver::Row& r) { return r.top == model.RowTop(i); });
            const std::string what = name + " > " + item.text;
            if (row == rows.end()) {
                std::printf("menu-walk: %s -> disabled\n", what.c_str());
                continue;
            }
            const int down = int(row - rows.begin());
            if (item.submenu.empty()) {
                choose(title, {{down, row->top}}, what);
                if (HasFatalFailure()) return;
                continue;
            }
            // An opener that can be chosen opens a submenu with something to choose; each of its
            // rows is chosen in turn.
            FocusDimmer();
            WindowInfo sub = menus.Reach(title, {{down, row->top}}).popup;
            if (sub.id) sub = menus.OpenSubmenu(sub);
            EXPECT_NE(sub.id, 0u) << what << ": enabled, but no submenu with something to choose opened";
            const std::vector<MenuDriver::Row> inner =
                sub.id ? menus.SelectableRows(sub) : std::vector<MenuDriver::Row>{};
            menus.CloseAll();
            const MenuModel subModel = LoadMenu(item.submenu);
            for (size_t j = 0; j < subModel.items.size(); ++j) {
                if (subModel.items[j].separator) continue;
                const auto r = std::find_if(inner.begin(), inner.end(), [&](const MenuDriver::Row& x) {
                    return x.top == subModel.RowTop(j);
                });
                const std::string label = what + " > " + subModel.items[j].text;
                if (r == inner.end()) {
                    std::printf("menu-walk: %s -> disabled\n", label.c_str());
                    continue;
                }
                choose(title, {{down, row->top}, {int(r - inner.begin()), r->top}}, label);
                if (HasFatalFailure()) return;
            }
        }
    }
    SaveEvidenceOfFailure();  // the screen of the walk, before Quit clears it
    FocusDimmer();
    menus.Drain();
    // The items changed the show: Quit asks whether to save it, and Don't Save (the leftmost
    // button) ends the program.
    session->Key("ctrl+q");
    AnswerQuitQuestionsDontSave([&](const WindowInfo& w) {
        return w.ours && w.id != dimmer.id && w.title.find("-Orbilume") == std::string::npos;
    });
    EXPECT_TRUE(Ended()) << "Quit did not end the program";
    EXPECT_GT(chosen, 10);
    EXPECT_TRUE(unreached.empty()) << unreached.size() << " items not reached, the first: " << unreached[0];
    EXPECT_FALSE(session->HasSanitizerReport()) << session->Errors();
}

// The windows the dimmer's menus open, and the dimmer window itself, show their texts whole and
// close on Escape.
TEST_F(OperatorLedMenusTest, TheDimmersWindowsShowTheirTextsWholeAndCloseOnEscape) {
    const std::vector<std::string> items[] = {
        {"DIMDEVICES", "cDimDevAdd"}, {"DIMDEVICES", "cDimDefEdit"}, {"DIMOUTPUT", "cDimUvAd"}};
    const auto gone = [&](::Window id) { return session->WaitUntilGone(id); };
    for (const std::vector<std::string>& item : items) {
        SCOPED_TRACE(item[1]);
        FocusDimmer();
        ASSERT_TRUE(ChooseItemIn(ledBar, item)) << menuFailure;
        std::vector<WindowInfo> opened;
        ASSERT_TRUE(session->WaitUntil([&] { return !(opened = Extras()).empty(); }, 30))
            << "no window opened";
        const WindowInfo w = opened.back();
        SCOPED_TRACE(w.title);
        // Escape goes where the keyboard is: the new window, once the manager has given it the focus.
        if (!session->WaitUntil([&] { return session->Focused() == w.id; }, 5)) session->Activate(w.id);
        ASSERT_TRUE(session->WaitUntil([&] { return session->Focused() == w.id; }, 30))
            << "it never had the keyboard";
        session->Settle(0.5);
        EXPECT_EQ(ShownTexts::Describe(texts.Cut(w.title)), "") << "cut text";
        session->Key("Escape");
        EXPECT_TRUE(gone(w.id)) << "Escape did not close it";
        if (HasFailure()) session->CloseWindows([&] { return Extras(); });
    }
    FocusDimmer();
    EXPECT_EQ(ShownTexts::Describe(texts.Cut(dimmer.title)), "") << "cut text in the dimmer window";
    session->Key("Escape");
    EXPECT_TRUE(gone(dimmer.id)) << "Escape did not close the dimmer window";
}

}  // namespace
}  // namespace operatortest
