// Every dialog and tool window the menus open, opened as an operator does (the keyboard through the
// menus): mapped at its laid-out size inside the screen, with size hints that match it, drawn, and
// closed again by Escape. Full screen is entered from Window > Screens and left with Escape.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/MenuModel.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/ShownTexts.h"

namespace operatortest {
namespace {

// Items of the document windows' bar, by the menus' names and the item's command.
struct MenuPath {
    std::vector<std::string> steps;  // a menu of the bar, openers' submenus, then the item's command
    // Chosen next, when the first item only prepares (Menu Keys… waits for the item to set a key
    // for; the keys that reach it cross the titles between, which must not disarm it).
    std::vector<std::string> then = {};
    std::string title = {};  // the title the window must have, when given
    bool strip = false;      // a tool window that carries the menu strip (no dialog does)
    // A document window: Escape leaves it open and the manager's close shuts it.
    bool document = false;
};

std::string Describe(const MenuPath& p) {
    std::string out;
    for (const std::string& s : p.steps) out += (out.empty() ? "" : " > ") + s;
    return out;
}

class OperatorWindowsTest : public ShownTextsFixture {
protected:
    static constexpr int kTitleBar = 24;  // a manager's title bar above a window, at least
    static constexpr int kStrip = 20;     // a show window's menu strip
    // Each item's window: mapped at its laid-out size inside the screen, hints that follow it,
    // drawn, and gone after Escape.
    template <size_t N>
    void OpenEachAndCloseWithEscape(const MenuPath (&cases)[N]) {
        const int sw = DisplayWidth(session->X(), DefaultScreen(session->X()));
        const int sh = DisplayHeight(session->X(), DefaultScreen(session->X()));
        for (const MenuPath& c : cases) {
            SCOPED_TRACE(Describe(c));
            std::vector<::Window> before;
            for (const WindowInfo& w : session->Windows()) before.push_back(w.id);
            FocusConsole();
            ASSERT_TRUE(Choose(c)) << "the menus did not reach the item: " << menuFailure;
            if (!c.then.empty()) {
                ASSERT_TRUE(Choose({c.then})) << "the menus did not reach the second item: " << menuFailure;
            }
            const WindowInfo opened = session->WaitForWindow(
                [&](const WindowInfo& w) {
                    return std::find(before.begin(), before.end(), w.id) == before.end();
                },
                30);
            ASSERT_NE(opened.id, 0u) << "no window opened";
            if (!c.title.empty()) {
                EXPECT_EQ(opened.title, c.title);
            }
            session->Settle(1.5);
            const WindowInfo now =
                session->WaitForWindow([&](const WindowInfo& w) { return w.id == opened.id; }, 2);
            SCOPED_TRACE(now.title + " " + std::to_string(now.width) + "x" + std::to_string(now.height) +
                         " @" + std::to_string(now.x) + "," + std::to_string(now.y));
            EXPECT_GE(now.width, 150);
            EXPECT_GE(now.height, 60);
            EXPECT_TRUE(now.x >= 0 && now.y >= 0 && now.x + now.width <= sw && now.y + now.height <= sh);
            if (now.fixedSize) {
                EXPECT_EQ(now.minWidth, now.width);
                EXPECT_EQ(now.minHeight, now.height);
            } else if (now.minWidth > 0) {
                EXPECT_LE(now.minWidth, now.width);
                EXPECT_LE(now.minHeight, now.height);
            }
            // Placed clear of the show windows' title bars and menu strips.
            for (const WindowInfo& doc : DocumentWindows()) {
                const bool apart = now.x >= doc.x + doc.width || now.x + now.width <= doc.x ||
                                   now.y - kTitleBar >= doc.y + kStrip ||
                                   now.y + now.height <= doc.y - kTitleBar;
                EXPECT_TRUE(apart) << "over the title bar or menu strip of the window at " << doc.x << ","
                                   << doc.y;
            }
            const Shot shot = session->Capture(now);
            EXPECT_LT(shot.DominantShare(), 0.97) << "not drawn";
            // On the system's ground, where labels show: black is left only where nothing drew.
            int black = 0;
            for (int y = 0; y < shot.Height(); ++y)
                for (int x = 0; x < shot.Width(); ++x) black += (shot.Pixel(x, y) & 0xFFFFFF) == 0;
            EXPECT_LT(black, shot.Width() * shot.Height() / 10) << "undrawn (black) ground";
            // Every label, title and value shows whole, and only tool windows carry the menu strip.
            EXPECT_EQ(ShownTexts::Describe(texts.Cut(now.title)), "") << "cut text";
            EXPECT_EQ(texts.DrewStrip(now.title), c.strip);
            session->Key("Escape");
            if (c.document) {
                session->Ping();
                EXPECT_TRUE(
                    session->WaitForWindow([&](const WindowInfo& w) { return w.id == opened.id; }, 2).id)
                    << "Escape closed a document window";
                session->CloseWindow(opened.id);
                EXPECT_TRUE(Gone(opened.id)) << "the manager's close left it open";
                ASSERT_TRUE(session->Running()) << session->Errors();
                continue;
            }
            const bool closed = Gone(opened.id);
            EXPECT_TRUE(closed) << "Escape did not close it";
            if (!closed) session->CloseWindow(opened.id);
            ASSERT_TRUE(session->Running()) << session->Errors();
        }
    }

    // Whether the window has left the manager's list within 10 s.
    bool Gone(::Window id) { return session->WaitUntilGone(id); }

    // Chooses the item through the menus from the keyboard; false when a step could not be taken.
    bool Choose(const MenuPath& path) { return ChooseItem(path.steps); }
};

// A window opened by a menu: at its laid-out size, inside the screen, hints that follow it, drawn with
// no text cut, and gone after Escape.
TEST_F(OperatorWindowsTest, EveryDialogAndToolWindowOpensUsableAndEscapeClosesIt) {
    const MenuPath cases[] = {
        {{"APPMENU", "LStdCmd_About"}},
        {{"APPMENU", "LStdCmd_ViewPref"}},
        {{"FILE", "LStdCmd_New"}},
        {{"FILE", "LStdCmd_Open"}},
        {{"FILE", "LStdCmd_SaveAs"}},
        {{"FILE", "CAppCmd_MvSetn"}},
        {{"FILE", "CAppCmd_MvAuSetn"}},
        {{"FILE", "CAppCmd_MenuKey"}, {"WINDOW", "CAppCmd_MonitorSize"}, "Menu Key"},
        {{"EDIT", "CAppCmd_LoadCompo"}},
        {{"WINDOW", "CAppCmd_MonitorSize"}},
        {{"WINDOW", "cMidiIn"}, {}, {}, true},
        {{"WINDOW", "cSMPTEIn"}, {}, {}, true},
        {{"WINDOW", "cOutAdj"}, {}, {}, true},
        {{"WINDOW", "cVideoIn"}},
        {{"WINDOW", "cSeqsWin"}},
        {{"WINDOW", "cSchEdWin"}, {}, {}, true, true},
    };
    OpenEachAndCloseWithEscape(cases);
}

// View Preferences: a click on a font row opens the Fonts panel, drawn on the system's ground (no
// black between and around its controls).
TEST_F(OperatorWindowsTest, AClickOnAFontRowOpensTheFontsPanelOnTheGround) {
    WindowInfo prefs;
    const WindowInfo fonts = OpenFontsPanelFromViewPreferences(prefs);
    ASSERT_NE(fonts.id, 0u);
    session->Settle(1);
    const Shot shot = session->Capture(fonts);
    int black = 0;
    for (int py = 0; py < shot.Height(); ++py)
        for (int px = 0; px < shot.Width(); ++px) black += (shot.Pixel(px, py) & 0xFFFFFF) == 0;
    EXPECT_LT(black, shot.Width() * shot.Height() / 10) << "the Fonts panel's ground is black";
}

// A filter's rows in the console's channel at the console's first size: Kaleidoscope's four (Sides,
// Rotation, Centre X and Y) show whole, as does every other text of the console.
TEST_F(OperatorWindowsTest, AFiltersRowsShowWholeInTheConsole) {
    constexpr int kPatterns = 3, kStripes = 1;                // Edit > Add Composition > Graphic Animation
    constexpr int kDistortionFilters = 3, kKaleidoscope = 0;  // the layer pop-up
    ASSERT_TRUE(AddComposition(kPatterns, kStripes)) << "no layer";
    const WindowInfo console = Console();
    ASSERT_TRUE(ValuesShown(console)) << "the layer's values did not show";
    MenuDriver menus(*session);
    session->Click(console.x + 20, console.y + 72);  // the first channel's preview: its layer pop-up
    WindowInfo popup;
    ASSERT_TRUE(session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != 0; }, 30)) << "no pop-up";
    if (!session->WaitUntil([&] { return menus.Highlight(popup).height > 0; }, 1)) session->Key("Down");
    ASSERT_TRUE(ChooseInPopUp(menus, popup, {kDistortionFilters, kKaleidoscope}));
    const auto shown = [&](const char* label) {
        for (const ShownTexts::Text& t : texts.Read())
            if (t.title == console.title && t.text == label) return true;
        return false;
    };
    ASSERT_TRUE(session->WaitUntil([&] { return shown("Centre X"); }, 30)) << "no Kaleidoscope rows";
    session->Settle();
    for (const char* label : {"Sides", "Rotation", "Centre X", "Centre Y"})
        EXPECT_TRUE(shown(label)) << label;
    EXPECT_EQ(ShownTexts::Describe(texts.Cut(console.title)), "") << "cut text";
    QuitAnsweringDontSave();
}

// File > New's show opens its console and monitor cascaded from the first show's: inside the
// screen, and clear of the first's title bars and strips, which stay where a click reaches them.
TEST_F(OperatorWindowsTest, ASecondShowsWindowsCascadeClearOfTheFirstsStrips) {
    const int sw = DisplayWidth(session->X(), DefaultScreen(session->X()));
    const int sh = DisplayHeight(session->X(), DefaultScreen(session->X()));
    const std::vector<WindowInfo> first = DocumentWindows();
    ASSERT_EQ(first.size(), 2u);
    ASSERT_TRUE(ChooseItem({"FILE", "LStdCmd_New"})) << menuFailure;
    // The new show's file is named first.
    const WindowInfo panel =
        session->WaitForWindow([](const WindowInfo& w) { return w.title == "Save"; }, 15);
    ASSERT_NE(panel.id, 0u) << "no save panel";
    session->Settle(1);
    session->Type("second");
    session->Key("Return");
    std::vector<WindowInfo> added;
    ASSERT_TRUE(session->WaitUntil(
        [&] {
            added.clear();
            for (const WindowInfo& w : DocumentWindows())
                if (std::none_of(first.begin(), first.end(),
                                 [&](const WindowInfo& f) { return f.id == w.id; }))
                    added.push_back(w);
            return added.size() == 2;
        },
        30))
        << "the new show's two windows did not come";
    session->Settle();
    // The console is the larger of each show's two windows.
    const auto larger = [](const WindowInfo& a, const WindowInfo& b) {
        return a.width * a.height < b.width * b.height;
    };
    for (const bool console : {true, false}) {
        SCOPED_TRACE(console ? "console" : "monitor");
        const WindowInfo was =
            console ? std::max(first[0], first[1], larger) : std::min(first[0], first[1], larger);
        const WindowInfo w = session->WaitForWindow(
            [&](const WindowInfo& n) {
                return n.id ==
                       (console ? std::max(added[0], added[1], larger) : std::min(added[0], added[1], larger))
                           .id;
            },
            2);
        SCOPED_TRACE(std::to_string(w.x) + "," + std::to_string(w.y) + " after " + std::to_string(was.x) +
                     "," + std::to_string(was.y));
        EXPECT_TRUE(w.x >= 0 && w.y >= 0 && w.x + w.width <= sw && w.y + w.height <= sh) << "off the screen";
        EXPECT_FALSE(w.x == was.x && w.y == was.y) << "on top of the first show's";
        // Its manager's title bar starts below the strip of the first's window still shown (the
        // monitor: a show's console hides when another show comes forward), or it lies beside it.
        for (const WindowInfo& f : first) {
            if (session->WaitForWindow([&](const WindowInfo& n) { return n.id == f.id; }, 0.1).id == 0)
                continue;
            const bool apart = w.x >= f.x + f.width || w.x + w.width <= f.x ||
                               w.y - kTitleBar >= f.y + kStrip || w.y + w.height <= f.y - kTitleBar;
            EXPECT_TRUE(apart) << "over the title bar or strip of the window at " << f.x << "," << f.y;
        }
    }
}

// A dialog with a default button answers Return with it and Escape with Cancel: Monitor Size's
// "Fixed window size", ticked with the mouse, reaches the monitor after Return, not after Escape.
TEST_F(OperatorWindowsTest, ReturnPressesTheDefaultButtonAndEscapeCancel) {
    const auto monitor = [&] {
        std::vector<WindowInfo> docs = DocumentWindows();
        return *std::min_element(docs.begin(), docs.end(), [](const auto& a, const auto& b) {
            return a.width * a.height < b.width * b.height;
        });
    };
    ASSERT_FALSE(monitor().fixedSize);
    for (const char* key : {"Escape", "Return"}) {
        SCOPED_TRACE(key);
        FocusConsole();
        ASSERT_TRUE(ChooseItem({"WINDOW", "CAppCmd_MonitorSize"})) << menuFailure;
        const WindowInfo dialog =
            session->WaitForWindow([](const WindowInfo& w) { return w.title == "Monitor Size"; }, 15);
        ASSERT_NE(dialog.id, 0u);
        session->Settle(1);
        // The check box left of its title.
        int x = 0, y = 0, w = 0, h = 0;
        for (const ShownTexts::Text& t : texts.Read())
            if (t.title == "Monitor Size" && t.text == "Fixed window size") {
                ASSERT_EQ(std::sscanf(t.ink.c_str(), "%d %d %d %d", &x, &y, &w, &h), 4);
            }
        ASSERT_GT(w, 0) << "the check box's title was not drawn";
        session->Click(dialog.x + x - 10, dialog.y + y + h / 2);
        session->Settle(0.5);
        session->Key(key);
        EXPECT_TRUE(Gone(dialog.id)) << key << " did not close the dialog";
        const bool fixed = std::string(key) == "Return";
        EXPECT_TRUE(session->WaitUntil([&] { return monitor().fixedSize == fixed; }, 30))
            << "the monitor's size is " << (fixed ? "not " : "") << "fixed";
    }
}

// The text the stored preferences hold after the marker (a key, or an entry's name), trimmed.
std::string StoredAfter(const std::string& plist, const std::string& marker) {
    const size_t at = plist.find(marker);
    if (at == std::string::npos) return "(no " + marker + ")";
    const size_t open = plist.find("<string>", at + marker.size());
    const size_t close = plist.find("</string>", open);
    if (open == std::string::npos || close == std::string::npos) return "(no value)";
    std::string v = plist.substr(open + 8, close - open - 8);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
}

// Return typed in a dialog's field enters the value and presses the default button, so the value
// typed is the one applied; Escape typed there cancels. Each field is clicked (right of its label),
// emptied and typed into; the values are read back from the monitor and, after the quit, from the
// stored preferences.
TEST_F(OperatorWindowsTest, ReturnInADialogsFieldAppliesTheValueTypedAndEscapeThereCancels) {
    const struct {
        MenuPath item;
        std::string label;  // the field's label, the field right of it
        std::string typed;
        std::string key;
        std::string stored;  // where the stored preferences hold it ("" for the monitor's width)
    } rows[] = {
        {{{"WINDOW", "CAppCmd_MonitorSize"}}, "Width:", "640", "Return", ""},
        {{{"WINDOW", "CAppCmd_MonitorSize"}}, "Width:", "700", "Escape", ""},
        {{{"FILE", "INPUTS", "cArtIn"}}, "Universe:", "3", "Return", "<key>anun</key>"},
        {{{"FILE", "INPUTS", "cDeadZone"}}, "Ignore values below (%):", "7", "Return", "<key>dxdz</key>"},
        {{{"FILE", "INPUTS", "cSceneSelSend"}}, "Port:", "52000", "Return", "<string>oscport</string>"},
        {{{"FILE", "INPUTS", "cSceneSelSend"}}, "Address:", "/cue", "Return", "<string>oscaddr</string>"},
    };
    const auto monitorWidth = [&] {
        std::vector<WindowInfo> docs = DocumentWindows();
        return std::min_element(
                   docs.begin(), docs.end(),
                   [](const auto& a, const auto& b) { return a.width * a.height < b.width * b.height; })
            ->width;
    };
    ASSERT_NE(monitorWidth(), 640);
    for (const auto& r : rows) {
        SCOPED_TRACE(Describe(r.item) + " " + r.label + " " + r.typed + " " + r.key);
        std::vector<::Window> before;
        for (const WindowInfo& w : session->Windows()) before.push_back(w.id);
        FocusConsole();
        ASSERT_TRUE(Choose(r.item)) << menuFailure;
        const WindowInfo dialog = session->WaitForWindow(
            [&](const WindowInfo& w) {
                return std::find(before.begin(), before.end(), w.id) == before.end();
            },
            30);
        ASSERT_NE(dialog.id, 0u) << "no dialog opened";
        session->Settle(1);
        int x = 0, y = 0, w = 0, h = 0;
        for (const ShownTexts::Text& t : texts.Read())
            if (t.title == dialog.title && t.text == r.label) {
                ASSERT_EQ(std::sscanf(t.ink.c_str(), "%d %d %d %d", &x, &y, &w, &h), 4);
            }
        ASSERT_GT(w, 0) << "the label was not drawn";
        session->Click(dialog.x + x + w + 40, dialog.y + y + h / 2);
        session->Settle(0.5);
        session->Key("ctrl+a");
        session->Type(r.typed);
        session->Settle(0.5);
        session->Key(r.key);
        const bool closed = Gone(dialog.id);
        EXPECT_TRUE(closed) << r.key << " in the field did not close the dialog";
        if (!closed) session->CloseWindow(dialog.id);
        if (r.stored.empty()) {
            if (r.key == "Escape") session->Settle(1);
            EXPECT_TRUE(session->WaitUntil([&] { return monitorWidth() == 640; }, 30))
                << "the monitor is " << monitorWidth() << " wide";
        }
    }
    // The stored preferences hold the values entered (an untitled show without changes quits at once).
    session->RequestQuit();
    ASSERT_TRUE(Ended());
    const std::string plist = Slurp(session->Home().Path() + "/config/orbilume/orbilume.plist");
    for (const auto& r : rows) {
        if (r.stored.empty()) continue;
        // Art-Net stores the sub-net and universe in one byte (sub-net 0 here).
        EXPECT_EQ(StoredAfter(plist, r.stored), r.typed) << r.stored;
    }
}

// Window > Schedule shows the schedule and, chosen again, closes it; its mark says whether it is open.
TEST_F(OperatorWindowsTest, TheScheduleItemTogglesItsWindowAndItsMarkTells) {
    const MenuModel window = LoadMenu("WINDOW");
    const int row = window.Find("cSchEdWin");
    ASSERT_GE(row, 0);
    // The console with the keyboard, raised through the manager (the schedule may cover it).
    const auto console = [&] {
        std::vector<WindowInfo> docs = DocumentWindows();
        const WindowInfo c = *std::max_element(docs.begin(), docs.end(), [](const auto& a, const auto& b) {
            return a.width * a.height < b.width * b.height;
        });
        session->Activate(c.id);
        session->WaitUntil([&] { return session->Focused() == c.id; }, 10);
    };
    // The mark: dark pixels left of the item's text.
    const auto marked = [&] {
        MenuDriver menus(*session);
        console();
        const WindowInfo popup = menus.OpenTitle(Title("WINDOW"));
        if (!popup.id) return -1;
        session->Settle(0.5);
        const Shot mark = session->Capture(popup.x + 3, popup.y + window.RowTop(size_t(row)) + 2, 16, 16);
        menus.CloseAll();
        int dark = 0;
        for (int y = 0; y < mark.Height(); ++y)
            for (int x = 0; x < mark.Width(); ++x) dark += (mark.Pixel(x, y) & 0xFF) < 0x60;
        return dark > 8 ? 1 : 0;
    };
    const auto shown = [&] {
        for (const WindowInfo& w : session->Windows())
            if (w.title == "Schedule") return true;
        return false;
    };
    EXPECT_EQ(marked(), 0);
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "chosen to open" : "chosen to close");
        console();
        ASSERT_TRUE(ChooseItem({"WINDOW", "cSchEdWin"})) << menuFailure;
        EXPECT_TRUE(session->WaitUntil([&] { return shown() == open; }, 30)) << "the window did not follow";
        session->Settle(0.5);
        EXPECT_EQ(marked(), open ? 1 : 0);
    }
}

// The Output Adjustment panel's own strip: File > Settings > Show Control Assignments, chosen there
// by pointer, shows the inputs' assignment editors (the panel widens for them), and chosen again
// from the keys (F10 in the panel) takes them away.
TEST_F(OperatorWindowsTest, TheOutputAdjustmentsStripShowsItsAssignmentsByPointerAndByKeys) {
    const auto panel = [&] {
        for (const WindowInfo& w : session->Windows())
            if (w.title == "Output Adjustment") return w;
        return WindowInfo{};
    };
    // F10 goes where the keyboard is: nowhere until the manager has handed it to the console.
    const WindowInfo console = FocusConsole();
    ASSERT_EQ(session->Focused(), console.id) << "the console never got the keyboard; " << KeyboardState();
    ASSERT_TRUE(ChooseItem({"WINDOW", "cOutAdj"})) << menuFailure;
    ASSERT_TRUE(session->WaitUntil([&] { return panel().id != 0; }, 30)) << "no Output Adjustment window";
    // Its strip's File title, as the program drew it.
    int fileX = -1;
    ASSERT_TRUE(session->WaitUntil(
        [&] {
            for (const ShownTexts::Text& t : texts.Read())
                if (t.title == "Output Adjustment" && t.part == "strip" && t.text == "File") {
                    int ix = 0, iy = 0, iw = 0, ih = 0;
                    std::sscanf(t.ink.c_str(), "%d %d %d %d", &ix, &iy, &iw, &ih);
                    fileX = ix + iw / 2;
                }
            return fileX >= 0;
        },
        30))
        << "the panel drew no File title in a strip";
    session->Settle(0.5);
    const int narrow = panel().width;
    const MenuModel file = LoadMenu("FILE"), settings = LoadMenu("SHOW");
    const int opener = file.Find("SHOW"), item = settings.Find("cCtlAssign");
    ASSERT_GE(opener, 0);
    ASSERT_GE(item, 0);

    // By pointer: the title, the Settings row, the item.
    MenuDriver menus(*session);
    const WindowInfo p = panel();
    session->Click(p.x + fileX, p.y + 10);
    ASSERT_TRUE(session->WaitUntil([&] { return session->PopUps().size() == 1; }, 15)) << "File did not open";
    const WindowInfo fileMenu = menus.TopPopUp();
    session->Click(fileMenu.x + 40, fileMenu.y + file.RowTop(size_t(opener)) + 10);
    ASSERT_TRUE(session->WaitUntil([&] { return session->PopUps().size() == 2; }, 15))
        << "Settings opened no submenu";
    const WindowInfo settingsMenu = menus.TopPopUp();
    session->Click(settingsMenu.x + 40, settingsMenu.y + settings.RowTop(size_t(item)) + 10);
    ASSERT_TRUE(session->WaitUntil([&] { return session->PopUps().empty(); }, 15)) << "the menus stayed up";
    EXPECT_TRUE(session->WaitUntil([&] { return panel().width > narrow + 60; }, 15))
        << "the panel did not widen for the assignment editors: " << panel().width << " from " << narrow;

    // By keys: the panel has kept the keyboard, and F10 opens its own strip.
    ASSERT_TRUE(session->WaitUntil([&] { return session->Focused() == panel().id; }, 10))
        << "the panel lost the keyboard";
    ASSERT_TRUE(ChooseItem({"FILE", "SHOW", "cCtlAssign"})) << menuFailure;
    EXPECT_TRUE(session->WaitUntil([&] { return panel().width == narrow; }, 15))
        << "the panel did not narrow again: " << panel().width << " for " << narrow;
    EXPECT_TRUE(texts.Cut("Output Adjustment").empty())
        << ShownTexts::Describe(texts.Cut("Output Adjustment"));
}

// The input and scene-control dialogs, chosen inside File > Inputs and File > Scenes.
TEST_F(OperatorWindowsTest, DialogsInsideSubmenusOpenUsableAndEscapeClosesThem) {
    const MenuPath cases[] = {
        {{"FILE", "INPUTS", "cArtIn"}},        {{"FILE", "INPUTS", "cSAcnIn"}},
        {{"FILE", "INPUTS", "cOscIn"}},        {{"FILE", "INPUTS", "cDmxIn"}},
        {{"FILE", "INPUTS", "cSoundIn"}},      {{"FILE", "INPUTS", "cDeadZone"}},
        {{"FILE", "INPUTS", "cSceneSelSend"}}, {{"FILE", "INPUTS", "cFormSvr"}},
        {{"FILE", "SCENE", "cCtlBlend"}},      {{"FILE", "SCENE", "cCtlScene"}},
        {{"FILE", "SCENE", "cCtlSeq"}},
    };
    OpenEachAndCloseWithEscape(cases);
}

// The Operation Panel's settings are a modal dialog: opened with the floating Sequences panel standing
// where the dialog comes up, the dialog shows whole in front of it and takes the keys (Escape shuts it).
TEST_F(OperatorWindowsTest, TheOperationPanelDialogShowsInFrontOfTheFloatingSequencesPanel) {
    const auto find = [&](::Window id) {
        std::vector<WindowInfo> all = session->Windows();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].id == id) return std::make_pair(int(i), all[i]);
        return std::make_pair(-1, WindowInfo());
    };
    FocusConsole();
    ASSERT_TRUE(ChooseItem({"WINDOW", "cSeqsWin"})) << "the menus did not reach Sequences: " << menuFailure;
    const WindowInfo panel =
        session->WaitForWindow([](const WindowInfo& w) { return w.ours && w.title == "Sequences"; }, 30);
    ASSERT_NE(panel.id, 0u) << "no Sequences panel";
    // The panel put in the middle of the screen, where the dialog comes up.
    const int sw = DisplayWidth(session->X(), DefaultScreen(session->X()));
    const int sh = DisplayHeight(session->X(), DefaultScreen(session->X()));
    const int px = sw / 2 - panel.width / 2, py = sh / 2 - panel.height / 2;
    session->MoveResize(panel.id, px, py);
    ASSERT_TRUE(session->WaitUntil(
        [&] {
            const WindowInfo w = find(panel.id).second;
            return std::abs(w.x + w.width / 2 - sw / 2) < 60 && std::abs(w.y + w.height / 2 - sh / 2) < 60;
        },
        10))
        << "the panel did not move to the middle";
    session->Settle(1);
    const WindowInfo moved = find(panel.id).second;
    // The panel's pixels, before the dialog: where the two meet they must be gone once it is up.
    const Shot panelOnly = session->Capture(moved);

    FocusConsole();
    ASSERT_TRUE(ChooseItem({"FILE", "INPUTS", "cFormSvr"}))
        << "the menus did not reach the panel's settings: " << menuFailure;
    const WindowInfo opened = session->WaitForWindow(
        [](const WindowInfo& w) { return w.title.find("Operation Panel") != std::string::npos; }, 15);
    ASSERT_NE(opened.id, 0u) << "no settings dialog";
    session->Settle(1);
    const WindowInfo dialog = find(opened.id).second;
    SCOPED_TRACE("dialog " + std::to_string(dialog.width) + "x" + std::to_string(dialog.height) + " @" +
                 std::to_string(dialog.x) + "," + std::to_string(dialog.y) + ", panel " +
                 std::to_string(moved.width) + "x" + std::to_string(moved.height) + " @" +
                 std::to_string(moved.x) + "," + std::to_string(moved.y));
    const int ox = std::max(dialog.x, moved.x), oy = std::max(dialog.y, moved.y);
    const int ow = std::min(dialog.x + dialog.width, moved.x + moved.width) - ox;
    const int oh = std::min(dialog.y + dialog.height, moved.y + moved.height) - oy;
    ASSERT_TRUE(ow > 20 && oh > 20) << "the panel does not stand where the dialog came up";
    EXPECT_GT(find(opened.id).first, find(panel.id).first) << "the dialog is stacked under the panel";
    EXPECT_EQ(session->Focused(), opened.id) << "the dialog does not hold the keys";
    // Where the dialog covers the panel the screen shows the dialog's texts and fields, not the panel's
    // plain ground (a panel in front leaves that ground unchanged).
    std::vector<uint32_t> before;
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) before.push_back(panelOnly.Pixel(ox - moved.x + x, oy - moved.y + y));
    const Shot now = session->Capture(ox, oy, ow, oh);
    if (now.ChangedShare(Shot(ow, oh, before)) < 0.03) session->SaveEvidence("panel-over-dialog", now);
    EXPECT_GT(now.ChangedShare(Shot(ow, oh, before)), 0.03) << "the Sequences panel is drawn over the dialog";
    session->Key("Escape");
    EXPECT_TRUE(session->WaitUntilGone(opened.id, 30)) << "Escape did not close the settings";
    if (HasFailure()) session->SaveEvidence("panel-dialog");
    ASSERT_TRUE(session->Running()) << session->Errors();
}

TEST_F(OperatorWindowsTest, FullScreenFromTheScreensMenuAndBackWithEscape) {
    const int sw = DisplayWidth(session->X(), DefaultScreen(session->X()));
    const int sh = DisplayHeight(session->X(), DefaultScreen(session->X()));
    const auto fullScreen = [&] {
        for (const WindowInfo& w : session->Windows())
            if (w.x == 0 && w.y == 0 && w.width == sw && w.height == sh) return true;
        return false;
    };
    ASSERT_TRUE(Choose({{"WINDOW", "SCREENS", "CAppCmd_FullScreen"}}));
    ASSERT_TRUE(session->WaitUntil(fullScreen, 15)) << "no window covers the screen";
    session->Settle(1);
    session->Key("Escape");
    EXPECT_TRUE(session->WaitUntil([&] { return !fullScreen(); }, 30)) << "Escape left it full screen";
    // The show's two windows are back.
    EXPECT_TRUE(session->WaitUntil([&] { return DocumentWindows().size() >= 2; }, 30));
}

// Help > Help hands the user documentation to the desktop's opener (a program on PATH standing in
// for xdg-open, which notes what it was asked to open); when the opener fails, a message says so.
TEST_F(OperatorWindowsTest, HelpOpensTheUserDocumentationOrSaysWhyNot) {
    struct Case {
        const char* why;
        int exitStatus;  // the opener's
    };
    const Case cases[] = {{"a working opener", 0}, {"an opener that fails", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        testsupport::TempDir bin;
        bin.Write("xdg-open", "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\nexit " +
                                  std::to_string(c.exitStatus) + "\n");
        ASSERT_EQ(chmod(bin.File("xdg-open").c_str(), 0700), 0);
        session->Quit();
        OperatorSession::Options options;
        options.environment.push_back("PATH=" + bin.Path() + ":" + std::getenv("PATH"));
        session = std::make_unique<OperatorSession>(options);
        ASSERT_TRUE(session->WaitUntil([&] { return DocumentWindows().size() >= 2; }, 90));
        FocusConsole();
        std::vector<::Window> before;
        for (const WindowInfo& w : session->Windows()) before.push_back(w.id);
        // The Help item of the Help menu, chosen with the keyboard.
        MenuDriver menus(*session);
        ASSERT_NE(menus.OpenTitle(Title("HELP")).id, 0u);
        session->Key("Return");
        std::string opened;
        EXPECT_TRUE(session->WaitUntil([&] { return !(opened = bin.Read("opened")).empty(); }, 30));
        EXPECT_NE(opened.find("file://"), std::string::npos) << opened;
        EXPECT_NE(opened.find("/help/index.html"), std::string::npos) << opened;
        const std::string page = opened.substr(7, opened.find('\n') - 7);
        EXPECT_EQ(access(page.c_str(), R_OK), 0) << page;
        const auto isNew = [&](const WindowInfo& w) {
            return std::find(before.begin(), before.end(), w.id) == before.end();
        };
        if (c.exitStatus == 0) {
            // The opener has ended and the program has handled what came after it.
            session->Drain();
            EXPECT_EQ(session->WaitForWindow(isNew, 2).id, 0u) << "a message came though the page opened";
            // The item's key, Ctrl+?, as a keyboard types it (the "?" needs Shift).
            for (const char* keys : {"ctrl+question", "ctrl+shift+slash"}) {
                const auto lines = [&] { return std::count(opened.begin(), opened.end(), '\n'); };
                const auto before = lines();
                session->Key(keys);
                EXPECT_TRUE(
                    session->WaitUntil([&] { return (opened = bin.Read("opened")), lines() > before; }, 15))
                    << keys << " opened no help";
            }
            continue;
        }
        const WindowInfo message = session->WaitForWindow(isNew, 15);
        ASSERT_NE(message.id, 0u) << "the failure went unsaid";
        EXPECT_EQ(message.title, "Message");
        session->Settle(0.5);
        EXPECT_LT(session->Capture(message).DominantShare(), 0.97) << "not drawn";
        session->Key("Return");
        EXPECT_TRUE(session->WaitUntil([&] { return session->WaitForWindow(isNew, 0.1).id == 0; }, 30))
            << "Return did not close the message";
        EXPECT_TRUE(session->Running());
    }
}

// While File > Open's panel runs, the windows behind it run no menu command: a click on the console
// and Ctrl+O there open no second panel. Escape closes the one, and Ctrl+O opens it again.
TEST_F(OperatorWindowsTest, AnOpenPanelKeepsTheWindowsBehindFromRunningMenuKeys) {
    const auto panels = [&] {
        std::vector<WindowInfo> open;
        for (const WindowInfo& w : session->Windows())
            if (w.title == "Open") open.push_back(w);
        return open;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        FocusConsole();
        session->Key("ctrl+o");
        ASSERT_TRUE(session->WaitUntil([&] { return panels().size() == 1; }, 30)) << "no open panel";
        session->Settle(1);
        if (round == 0) {
            // A corner of the console the panel leaves uncovered.
            const WindowInfo panel = panels().front();
            const WindowInfo console = Console();
            int cx = console.x + 10, cy = console.y + console.height - 10;
            if (cx >= panel.x && cx < panel.x + panel.width && cy >= panel.y && cy < panel.y + panel.height)
                cx = console.x + console.width - 10;
            session->Click(cx, cy);
            session->Settle(1);
            session->Key("ctrl+o");
            session->Settle(1);
            if (panels().size() != 1) session->SaveEvidence("open-panel-twice");
            EXPECT_EQ(panels().size(), 1u) << "the console's Ctrl+O ran under the open panel";
        }
        session->Key("Escape");
        const bool closed = session->WaitUntil([&] { return panels().empty(); }, 10);
        if (!closed)
            for (const WindowInfo& w : panels()) session->CloseWindow(w.id);
        ASSERT_TRUE(closed) << "Escape left an open panel";
        ASSERT_TRUE(session->Running()) << session->Errors();
    }
}

// File > Open takes a typed path as desktop file dialogs do: a path that is not there is said so
// with the panel kept open; a folder's absolute path goes there; a show's path relative to it, typed
// straight into the list, opens the show.
TEST_F(OperatorWindowsTest, TheOpenPanelTakesATypedPath) {
    testsupport::TempDir shows;
    ASSERT_EQ(::mkdir(shows.File("set").c_str(), 0700), 0);
    shows.Write(
        "set/late.obm",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_OBMX><YOBM_OBMX_mixs><YOBM_MIXS luid=\"1\">"
        "</YOBM_MIXS></YOBM_OBMX_mixs></YOBM_OBMX>\n");
    const auto panel = [&] {
        for (const WindowInfo& w : session->Windows())
            if (w.title == "Open") return w;
        return WindowInfo{};
    };
    const auto others = [&](::Window panelId) {
        std::vector<WindowInfo> out;
        for (const WindowInfo& w : session->Windows())
            if (w.id != panelId && w.title.find("-Orbilume") == std::string::npos) out.push_back(w);
        return out;
    };
    FocusConsole();
    session->Key("ctrl+o");
    ASSERT_TRUE(session->WaitUntil([&] { return panel().id != 0; }, 30)) << "no open panel";
    const WindowInfo open = panel();
    session->Settle(1);
    // Not there: a message says so; once it is answered the panel is still up.
    session->Type(shows.File("nothere.obm"));
    session->Key("Return");
    EXPECT_TRUE(session->WaitUntil([&] { return !others(open.id).empty(); }, 30))
        << "nothing said the path is not there";
    session->Settle(1);
    session->Key("Return");
    EXPECT_TRUE(session->WaitUntil([&] { return others(open.id).empty(); }, 30)) << "the message stayed";
    ASSERT_EQ(panel().id, open.id) << "the panel closed";
    // The folder, then the show relative to it.
    session->Key("ctrl+a");
    session->Type(shows.Path());
    session->Key("Return");
    session->Settle(1);
    ASSERT_EQ(panel().id, open.id) << "a folder's path closed the panel";
    session->Type("set/late.obm");
    session->Key("Return");
    EXPECT_TRUE(session->WaitUntil([&] { return panel().id == 0; }, 30)) << "the panel stayed";
    EXPECT_TRUE(session->WaitUntil(
        [&] {
            for (const WindowInfo& w : session->Windows())
                if (w.title.rfind("late.obm", 0) == 0) return true;
            return false;
        },
        60))
        << "the show did not open";
}

}  // namespace
}  // namespace operatortest
