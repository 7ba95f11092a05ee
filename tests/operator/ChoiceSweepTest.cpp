// Every choice of the menus in the sweep's table made in turn, in a show holding a number input with a
// control assignment and an image layer, and each judged by what an operator can see of it: a window
// opens, the Edit menu names a new undo step, the saved show changes, or the console's or the
// monitor's face changes. A choice that shows nothing fails unless the table of quiet items names it
// with the reason. Each choice goes to the log as a "sweep:" line with its effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/MenuModel.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/ShownTexts.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"

namespace operatortest {
namespace choicesweep {
namespace {

// Layer 1: orange through a tint whose Amount follows OSC "/amount". Layer 2: an image input with no
// source.
const char kShow[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_OBMX>\n<YOBM_OBMX_mixs>\n<YOBM_MIXS luid=\"3\">\n"
    "<YOBM_MIXS_lyrs>\n<YOBM_LAYR name=\"Fill\">\n<YOBM_LAYR_unit>\n<YOBM_UNIT unid=\"1\" "
    "spec=\"fill.qtz\">\n<YOBM_UNIT_flts>\n<YOBM_UNIT unid=\"2\" spec=\"tint.qtz\">\n<YOBM_UNIT_inps>\n"
    "<YOBM_INPT spec=\"Amount\" valu=\"0\">\n<YOBM_INPT_ctrl>\n<YUND_PRMS>\n<YUND_PRMS_prms>\n"
    "<YUND_PRAM i=\"type\" v=\"osc\"/>\n<YUND_PRAM i=\"oscadr\" v=\"/amount\"/>\n</YUND_PRMS_prms>\n"
    "</YUND_PRMS>\n</YOBM_INPT_ctrl>\n</YOBM_INPT>\n</YOBM_UNIT_inps>\n</YOBM_UNIT>\n</YOBM_UNIT_flts>\n"
    "</YOBM_UNIT>\n</YOBM_LAYR_unit>\n</YOBM_LAYR>\n"
    "<YOBM_LAYR name=\"image\"><YOBM_LAYR_unit><YOBM_UNIT unid=\"3\" "
    "spec=\"obImageInput.qtz\"><YOBM_UNIT_inps>"
    "<YOBM_INPT spec=\"_protocolInput_Image\" valu=\"\"/></YOBM_UNIT_inps></YOBM_UNIT></YOBM_LAYR_unit>"
    "</YOBM_LAYR>\n</YOBM_MIXS_lyrs>\n</YOBM_MIXS>\n</YOBM_OBMX_mixs>\n</YOBM_OBMX>\n";

// The show windows' menu strip: the text log measures the content below it.
constexpr int kStrip = 20;

std::string Slurp(const std::string& path) {
    return testsupport::CommandOutput("cat '" + path + "' 2>/dev/null");
}

class OperatorChoiceSweepTest : public ShowFixture {
protected:
    // A menu of the sweep: where it opens and which resource names its rows.
    struct Menu {
        std::string name;  // in the log and the quiet table
        std::string resource;
        // A menu-bar submenu: the steps ChooseItem takes to its opener (title, then openers).
        std::vector<std::string> barPath;
        // Else a pop-up: what opens it (the pop-up, id 0 when none came).
        std::function<WindowInfo()> open;
        bool startAfterCurrent = false;  // a pop-up button: the first choice is the row after the lit one
    };
    // A choice that shows nothing an operator can see, and why.
    struct Quiet {
        std::string what, reason;
    };
    // What an operator sees of the program between two choices.
    struct Seen {
        std::string windows;  // the program's windows besides the show's, by title
        std::string undo;     // the Edit menu's first row, as drawn
        std::string saved;    // the show saved now
        Shot console, monitor;
    };

    void SetUp() override {
        shows.Write("show.obm", kShow);
        for (const char* file : {"fill.qtz", "tint.qtz"})
            shows.Write(
                file, Slurp(std::string(ORBILUME_SOURCE_DIR) + "/tests/Orbilume/CSources/fixtures/" + file));
        ShowFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(session->WaitUntil([&] { return Drawn("Amount", 0).Ok(); }, 90))
            << "the tint never showed";
        FocusConsoleBesideLayers();
        const size_t from = texts.Read().size();
        ASSERT_TRUE(ChooseItem({"FILE", "SHOW", "cCtlAssign"})) << menuFailure;
        ASSERT_TRUE(session->WaitUntil([&] { return Drawn("OSC", from).Ok(); }, 60)) << "no assignment shown";
        session->Settle();
    }
    void TearDown() override {
        CloseExtrasAndQuit();
        ShowFixture::TearDown();
    }
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options;
        options.arguments = {shows.File("show.obm")};
        options.environment = {texts.Environment()};
        return options;
    }

    struct Ink {
        int x = 0, y = 0, w = 0, h = 0;
        bool Ok() const { return w > 0; }
    };
    // The last ink of a text the show's windows drew, from the `from`-th text of the log on.
    Ink Drawn(const std::string& what, size_t from) {
        const std::vector<ShownTexts::Text> all = texts.Read();
        Ink ink;
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].title.find("-Orbilume") != std::string::npos && all[i].text == what)
                std::istringstream(all[i].ink) >> ink.x >> ink.y >> ink.w >> ink.h;
        return ink;
    }
    // A pop-up opened by a click on the face (one of the texts) the console drew last on the label's row.
    WindowInfo OpenBeside(const std::string& label, const std::vector<std::string>& faces) {
        const Ink above = Drawn(label, 0);
        Ink best;
        const std::vector<ShownTexts::Text> all = texts.Read();
        for (const ShownTexts::Text& t : all) {
            if (t.title.find("-Orbilume") == std::string::npos ||
                std::find(faces.begin(), faces.end(), t.text) == faces.end())
                continue;
            Ink ink;
            std::istringstream(t.ink) >> ink.x >> ink.y >> ink.w >> ink.h;
            if (ink.x > above.x && std::abs(ink.y - above.y) < 40) best = ink;
        }
        if (!best.Ok()) return {};
        const WindowInfo c = Console();
        MenuDriver menus(*session);
        menus.CloseAll();
        WindowInfo popup;
        // A click the unit's frame took (it selects the unit) is given again, as a person would.
        for (int attempt = 0; attempt < 3 && !popup.id; ++attempt) {
            FocusConsoleBesideLayers();
            session->Click(c.x + best.x + best.w / 2, c.y + kStrip + best.y + best.h / 2);
            session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != 0; }, attempt < 2 ? 10 : 60);
        }
        return popup;
    }

    // The Edit menu's first row as it draws now (from the text log).
    std::string UndoText() {
        FocusConsoleBesideLayers();
        const size_t from = texts.Read().size();
        MenuDriver menus(*session);
        if (!menus.OpenTitle(Title("EDIT")).id) return "(no Edit menu)";
        std::string undo;
        session->WaitUntil(
            [&] {
                const std::vector<ShownTexts::Text> all = texts.Read();
                for (size_t i = from; i < all.size(); ++i)
                    if (all[i].text.rfind("Undo", 0) == 0 || all[i].text.rfind("Can't Undo", 0) == 0)
                        undo = all[i].text;
                return !undo.empty();
            },
            10);
        menus.CloseAll();
        return undo;
    }
    Seen Look(const std::string& windows) {
        Seen seen;
        seen.windows = windows;
        seen.undo = UndoText();
        FocusConsoleBesideLayers();
        session->Key("ctrl+s");
        // Saved (when changed) once the program has handled the key; the save renames a finished
        // file into place.
        session->Drain(25);
        seen.saved = Slurp(shows.File("show.obm"));
        session->Settle(0.5);
        seen.console = session->Capture(Console());
        seen.monitor = session->Capture(Monitor());
        return seen;
    }
    static std::string Effect(const Seen& before, const Seen& after) {
        std::string effect;
        const auto add = [&](const std::string& e) { effect += (effect.empty() ? "" : "; ") + e; };
        if (!after.windows.empty()) add("opens" + after.windows);
        if (after.undo != before.undo) add("Edit names \"" + after.undo + "\"");
        if (after.saved != before.saved) add("the saved show changes");
        if (before.console.ChangedShare(after.console) > 0.0005) add("the console changes");
        if (before.monitor.ChangedShare(after.monitor) > 0.0005) add("the monitor changes");
        return effect;
    }
    // The titles of what a choice opened, then closed again.
    std::string OpenedAndClosed() {
        session->Drain(25);
        session->Settle(0.5);
        std::string titles;
        for (const WindowInfo& w : Extras()) titles += " [" + w.title + "]";
        MenuDriver(*session).CloseAll();
        EXPECT_TRUE(session->CloseWindows([&] { return Extras(); })) << "what a choice opened did not close";
        return titles;
    }

    // The mark column of a lit row.
    Shot Mark(const WindowInfo& popup, const MenuDriver::Row& row) {
        return session->Capture(popup.x + 2, popup.y + row.top + 2, 18, std::max(row.height - 4, 1));
    }

    // Every row of the menu that can be chosen, chosen in turn and judged. The number chosen.
    int Sweep(const Menu& menu, const std::vector<Quiet>& quiet) {
        SCOPED_TRACE(menu.name);
        MenuDriver menus(*session);
        const MenuModel model = LoadMenu(menu.resource);
        const auto itemOf = [&](const MenuDriver::Row& row) -> const MenuItemModel* {
            for (size_t i = 0; i < model.items.size(); ++i)
                if (!model.items[i].separator && model.RowTop(i) == row.top) return &model.items[i];
            return nullptr;
        };
        const auto labelOf = [&](const MenuDriver::Row& row) {
            const MenuItemModel* item = itemOf(row);
            return item ? item->text : "row at " + std::to_string(row.top);
        };
        const auto openMenu = [&]() -> WindowInfo {
            if (menu.open) {
                const WindowInfo popup = menu.open();
                if (popup.id) {
                    session->MoveTo(2, DisplayHeight(session->X(), DefaultScreen(session->X())) - 2);
                    session->Key("Down");
                    session->WaitUntil([&] { return menus.Highlight(popup).height > 0; }, 30);
                }
                return popup;
            }
            FocusConsoleBesideLayers();
            WindowInfo popup = menus.OpenTitle(Title(menu.barPath[0]));
            MenuModel level = LoadMenu(menu.barPath[0]);
            for (size_t i = 1; i < menu.barPath.size() && popup.id; ++i) {
                const int index = level.Find(menu.barPath[i]);
                if (index < 0 || !menus.MoveTo(popup, {level.RowTop(size_t(index)), 20})) return {};
                popup = menus.OpenSubmenu(popup);
                level = LoadMenu(level.items[size_t(index)].submenu);
            }
            return popup;
        };
        WindowInfo popup = openMenu();
        EXPECT_NE(popup.id, 0u) << "the menu did not open";
        if (!popup.id) return 0;
        const MenuDriver::Row lit = menus.Highlight(popup);
        std::vector<MenuDriver::Row> rows = menus.SelectableRows(popup);
        menus.CloseAll();
        EXPECT_FALSE(rows.empty()) << "nothing can be chosen";
        if (menu.startAfterCurrent && menu.open) {
            // The lit row when a pop-up button opens is its current choice: it goes last.
            const auto at = std::find_if(rows.begin(), rows.end(),
                                         [&](const MenuDriver::Row& r) { return r.top == lit.top; });
            if (at != rows.end()) std::rotate(rows.begin(), at + 1, rows.end());
        }
        Seen before = Look("");
        int chosen = 0;
        for (const MenuDriver::Row& row : rows) {
            const std::string what = menu.name + " > " + labelOf(row);
            SCOPED_TRACE(what);
            // An opener's submenu is a menu of the table of its own.
            if (itemOf(row) && !itemOf(row)->submenu.empty()) continue;
            popup = openMenu();
            if (!popup.id || !menus.MoveTo(popup, row)) {
                ADD_FAILURE() << "not reached";
                menus.CloseAll();
                continue;
            }
            const Shot markBefore = Mark(popup, row);
            session->Key("Return");
            ++chosen;
            session->WaitUntil([&] { return session->PopUps().empty(); }, 10);
            const Seen after = Look(OpenedAndClosed());
            std::string effect = Effect(before, after);
            // The item's own mark (a setting's check), read on the row lit again.
            popup = openMenu();
            if (popup.id && menus.MoveTo(popup, row) && markBefore.ChangedShare(Mark(popup, row)) > 0.02)
                effect += std::string(effect.empty() ? "" : "; ") + "its mark changes";
            menus.CloseAll();
            const auto q =
                std::find_if(quiet.begin(), quiet.end(), [&](const Quiet& x) { return x.what == what; });
            std::printf("sweep: %s -> %s\n", what.c_str(),
                        !effect.empty()    ? effect.c_str()
                        : q != quiet.end() ? ("quiet: " + q->reason).c_str()
                                           : "NOTHING");
            std::fflush(stdout);
            if (effect.empty() && q == quiet.end()) ADD_FAILURE() << "the choice showed no effect";
            before = after;
            if (!session->Running()) {
                ADD_FAILURE() << "the program ended\n" << session->Errors();
                break;
            }
        }
        return chosen;
    }

    testsupport::TempDir shows;
    ShownTexts texts;
};

// The menus of the console, its settings and its pop-ups. A new window kind adds its menus here (an
// opener of its strip's submenus, or of a pop-up a click in it opens).
TEST_F(OperatorChoiceSweepTest, EveryChoiceShowsAnEffect) {
    const std::vector<std::string> controlFaces = {
        "No Control", "DMX",           "DMX 16 bit", "MIDI Control Change",
        "MIDI Note",  "MIDI Velocity", "OSC",        "Sound Spectrum",
        "Colour RGB", "Colour HSV",    "Location"};
    const std::vector<Menu> table = {
        {"Amount's control", "INCTLSEL", {}, [&] { return OpenBeside("Amount", controlFaces); }, true},
        {"File > Settings", "SHOW", {"FILE", "SHOW"}, {}, false},
        {"Window", "WINDOW", {"WINDOW"}, {}, false},
    };
    const std::vector<Quiet> quiet = {
        {"File > Settings > Control: Both", "already the mode in force"},
        {"File > Settings > Full Resolution", "already the resolution in force"},
        {"Window > Console", "the console is up and in front already"},
    };
    int chosen = 0;
    for (const Menu& menu : table) {
        chosen += Sweep(menu, quiet);
        if (HasFatalFailure()) return;
    }
    std::printf("sweep: %d choices\n", chosen);
    EXPECT_GE(chosen, 30);
}

}  // namespace
}  // namespace choicesweep
}  // namespace operatortest
