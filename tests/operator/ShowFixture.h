#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/MenuModel.h"
#include "tests/operator/OperatorSession.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/media/TestPNG.h"

namespace operatortest {

// Writes a red 64 x 32 "red.png" and, beside it, a show of one Image layer whose image input holds
// `value` (a file name, or empty for none).
inline void WriteRedImageShow(const testsupport::TempDir& dir, const std::string& show,
                              const std::string& value) {
    std::vector<uint8_t> red;
    for (int i = 0; i < 64 * 32; ++i) red.insert(red.end(), {255, 0, 0, 255});
    const std::vector<uint8_t> png = testsupport::EncodeTestPNG(64, 32, red);
    std::ofstream(dir.File("red.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    std::ofstream(dir.File(show), std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_OBMX><YOBM_OBMX_mixs><YOBM_MIXS luid=\"2\">"
           "<YOBM_MIXS_lyrs><YOBM_LAYR name=\"image\"><YOBM_LAYR_unit><YOBM_UNIT unid=\"1\" "
           "spec=\"obImageInput.qtz\"><YOBM_UNIT_inps><YOBM_INPT spec=\"_protocolInput_Image\" valu=\""
        << value
        << "\"/></YOBM_UNIT_inps></YOBM_UNIT></YOBM_LAYR_unit></YOBM_LAYR></YOBM_MIXS_lyrs>"
           "</YOBM_MIXS></YOBM_OBMX_mixs></YOBM_OBMX>\n";
}

// A case on a first start's untitled show: the program up with its two show windows drawn, the
// document windows' menu bar read from the resources. Ends the program and fails the case on an
// unclean exit or a sanitizer report.
class ShowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        StartSession();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(session->WaitUntil([&] { return DocumentWindows().size() >= 2; }, 90))
            << "no show windows";
        session->Settle();
        bar = LoadBar("APPW");
        ASSERT_FALSE(bar.empty());
        FocusConsole();
    }
    // The server, the manager and the program, without waiting for the show's windows (a case whose
    // show puts up a message first waits itself).
    void StartSession() {
        const std::string wm = OperatorSession::DefaultWindowManager();
        for (const char* tool : {"Xvfb", wm.c_str()})
            if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
        session = std::make_unique<OperatorSession>(SessionOptions());
        ASSERT_EQ(session->Failure(), "");
    }
    // Whether the window manager can be started for a row of its own; says so when it cannot.
    static bool ManagerInstalled(const std::string& wm) {
        if (Have(wm.c_str()) && (wm != "xfwm4" || Have("dbus-run-session"))) return true;
        std::printf("%s is not installed: its row is left out\n", wm.c_str());
        return false;
    }
    // Ends the program and starts it again, with the case's options, under the window manager wm;
    // waits for the show's windows.
    void RestartUnder(const std::string& wm) {
        const int status = session->Quit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << session->Errors();
        OperatorSession::Options options = SessionOptions();
        options.windowManager = wm;
        session = std::make_unique<OperatorSession>(options);
        ASSERT_EQ(session->Failure(), "");
        ASSERT_TRUE(session->WaitUntil([&] { return DocumentWindows().size() >= 2; }, 90));
        session->Settle();
    }
    void TearDown() override {
        if (!session) return;
        SaveEvidenceOfFailure();
        const int status = session->Quit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << session->Errors();
        EXPECT_FALSE(session->HasSanitizerReport()) << session->Errors();
    }

    // A failing case's screen, as it was when the case ended (once; before any quit question).
    void SaveEvidenceOfFailure() {
        if (!session || evidenceSaved || !HasFailure()) return;
        evidenceSaved = true;
        session->SaveEvidence(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // Ends a show with changes: the quit asks whether to save them, each question is answered Don't
    // Save; then waits for the exit. A second quit request while the program is ending would kill it.
    void QuitAnsweringDontSave() {
        SaveEvidenceOfFailure();
        if (!session || !session->Running()) return;
        session->RequestQuit();
        AnswerQuitQuestionsDontSave(
            [](const WindowInfo& w) { return w.type == "DIALOG" || w.title == "Orbilume"; });
        Ended();
    }

    // The program's windows other than the show's (a panel, a dialog).
    std::vector<WindowInfo> Extras() {
        std::vector<WindowInfo> out;
        for (const WindowInfo& w : session->Windows())
            if (w.ours && w.title.find("-Orbilume") == std::string::npos) out.push_back(w);
        return out;
    }

    // Ends a case that may leave menus and windows open: closes them, then quits answering Don't Save.
    void CloseExtrasAndQuit() {
        SaveEvidenceOfFailure();
        if (!session || !session->Running()) return;
        MenuDriver(*session).CloseAll();
        (void)session->CloseWindows([&] { return Extras(); });
        QuitAnsweringDontSave();
    }

    // Whether the program ended after a quit was asked for and answered. On a loaded machine the
    // exit (with the leak check) takes up to a minute; an ended program returns at once.
    bool Ended() {
        return session->WaitUntil([&] { return !session->Running(); }, 120);
    }

    // The question a quit puts up (a window the filter takes); id 0 once the program ended without
    // one (a show without changes), or when none came within the time.
    WindowInfo QuitQuestion(const std::function<bool(const WindowInfo&)>& isQuestion, double seconds) {
        return session->WaitForWindow(isQuestion, seconds, [&] { return !session->Running(); });
    }

    // Answers each question a quit puts up (a window isQuestion takes) with its leftmost button
    // (Don't Save), until the program ends or no question comes; at most three questions. A question
    // is clicked where it is once the manager placed it and the program drew it; a click lost on a
    // busy machine leaves the question up, and it is clicked again.
    void AnswerQuitQuestionsDontSave(const std::function<bool(const WindowInfo&)>& isQuestion) {
        for (int question = 0; question < 3 && session->Running(); ++question) {
            const WindowInfo first = QuitQuestion(isQuestion, 90);
            if (!first.id) return;
            session->Settle();
            const WindowInfo ask = QuitQuestion([&](const WindowInfo& w) { return w.id == first.id; }, 1);
            if (!ask.id) continue;  // answered or gone meanwhile
            session->Click(ask.x + ask.width / 7, ask.y + ask.height - 20);
            session->WaitUntilGone(ask.id, 30);
        }
    }

    // The stills the program wrote, oldest first.
    std::vector<std::string> Stills() {
        const std::string dir = session->Home().Path() + "/Documents/Orbilume Capture";
        std::vector<std::string> out;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
                    out.push_back(dir + "/" + name);
            }
            closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // File > Capture Still from its key; the new still's path, empty when none came.
    std::string CaptureStill() {
        const size_t before = Stills().size();
        FocusConsole();
        session->Key("ctrl+shift+c");
        std::vector<std::string> now;
        if (!session->WaitUntil([&] { return (now = Stills()).size() > before; }, 20)) return {};
        // Written whole: the saver renames a finished file into place.
        return now.back();
    }

    // View Preferences from its key (Ctrl+,), once it has the focus; id 0 when it did not come.
    WindowInfo OpenViewPreferences() {
        session->Key("ctrl+comma");
        const WindowInfo prefs =
            session->WaitForWindow([](const WindowInfo& w) { return w.title == "View Preferences"; }, 30);
        if (!prefs.id || !session->WaitUntil([&] { return session->Focused() == prefs.id; }, 30)) return {};
        return prefs;
    }

    // The session's start: a first start by default.
    virtual OperatorSession::Options SessionOptions() { return {}; }

    // Chooses an item through the menus from the keyboard: a menu of the bar, the openers'
    // submenus, then the item's command. False when a step could not be taken.
    bool ChooseItem(const std::vector<std::string>& steps) { return ChooseItemIn(bar, steps); }
    // The same once the item can be chosen: for a step that depends on an earlier one (a click that
    // selects what the item acts on), the menus are opened again until the item is enabled, within
    // seconds. An item that stays disabled fails as ChooseItem does.
    bool ChooseItemWhenEnabled(const std::vector<std::string>& steps, double seconds = 30) {
        bool chosen = false;
        session->WaitUntil(
            [&] {
                chosen = ChooseItem(steps);
                return chosen || menuFailure.find("never highlighted") == std::string::npos;
            },
            seconds);
        return chosen;
    }
    // Places one fixture through the LED window's Devices > Add Devices… (the first definition), the
    // LED window's strip named by ledBar and already in front; true once closed() holds.
    bool AddFirstFixtureIn(const std::vector<std::string>& ledBar, const std::function<bool()>& closed) {
        if (!ChooseItemIn(ledBar, {"DIMDEVICES", "cDimDevAdd"})) return false;
        const WindowInfo dialog = session->WaitForWindow(
            [](const WindowInfo& w) { return w.title.find("Add Devices") != std::string::npos; }, 15);
        if (!dialog.id) return false;
        session->Settle(1);
        session->Click(dialog.x + dialog.width - 60, dialog.y + 31);
        if (!session->WaitUntil([&] { return !session->PopUps().empty(); }, 30)) return false;
        session->Key("Down");
        session->Key("Return");
        session->WaitUntil([&] { return session->PopUps().empty(); }, 5);
        session->Settle(0.5);
        session->Key("Return");
        return session->WaitUntil(closed, 10);
    }
    // The same through another window's strip (its menus named by menuBar).
    bool ChooseItemIn(const std::vector<std::string>& menuBar, const std::vector<std::string>& steps) {
        const auto fail = [&](const std::string& why) {
            menuFailure = why;
            return false;
        };
        menuFailure.clear();
        const auto it = std::find(menuBar.begin(), menuBar.end(), steps[0]);
        if (it == menuBar.end()) return fail(steps[0] + " is no menu of the bar");
        MenuDriver menus(*session);
        WindowInfo popup = menus.OpenTitle(int(it - menuBar.begin()));
        if (!popup.id) return fail("F10 and Right did not open " + steps[0] + "; " + KeyboardState());
        MenuModel model = LoadMenu(steps[0]);
        for (size_t i = 1; i < steps.size(); ++i) {
            const int index = model.Find(steps[i]);
            if (index < 0) return fail(steps[i] + " is not in " + steps[i - 1]);
            const MenuDriver::Row row{model.RowTop(size_t(index)), 20};
            if (!menus.MoveTo(popup, row)) {
                const MenuDriver::Row lit = menus.Highlight(popup);
                menus.CloseAll();
                return fail(steps[i] + " (row at " + std::to_string(row.top) + ") was never highlighted; " +
                            (lit.height ? "the row at " + std::to_string(lit.top) + " was" : "none was"));
            }
            if (i + 1 < steps.size()) {
                popup = menus.OpenSubmenu(popup);
                model = LoadMenu(model.items[size_t(index)].submenu);
                if (!popup.id) return fail(steps[i] + " opened no submenu");
            }
        }
        session->Key("Return");
        if (!session->WaitUntil([&] { return session->PopUps().empty(); }, 30))
            return fail("the menus stayed up after Return");
        return true;
    }

    // Where the keyboard is, for a failure's message: the focus window and whether a client holds a
    // grab of the keyboard (tried for a moment and let go).
    std::string KeyboardState() {
        ::Display* x = session->X();
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(x, &focus, &revert);
        std::string where = focus == None ? "none" : focus == PointerRoot ? "pointer root" : "another window";
        const ::Window ours = session->Focused();
        for (const WindowInfo& w : session->Windows())
            if (w.id == ours) where = "\"" + w.title + "\"";
        const int grab =
            XGrabKeyboard(x, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync, CurrentTime);
        if (grab == GrabSuccess) XUngrabKeyboard(x, CurrentTime);
        XSync(x, False);
        return "keyboard focus: " + where +
               (grab == AlreadyGrabbed ? ", grabbed by a client" : ", not grabbed");
    }

    // Edit > Add Composition > the rows given, one a submenu: the row-th item that can be chosen.
    bool AddComposition(const std::vector<int>& path) {
        MenuDriver menus(*session);
        FocusConsole();
        return ChooseAddition(menus, path);
    }
    bool AddComposition(int group, int item) { return AddComposition({0, group, item}); }
    // The same with the console's focus where it is.
    bool ChooseAddition(MenuDriver& menus, const std::vector<int>& path) {
        const WindowInfo edit = menus.OpenTitle(Title("EDIT"));
        const MenuModel model = LoadMenu("EDIT");
        const int opener = model.Find("ADDCOMPO");
        if (!edit.id || opener < 0 || !menus.MoveTo(edit, {model.RowTop(size_t(opener)), 20})) return false;
        return ChooseInPopUp(menus, menus.OpenSubmenu(edit), path);
    }
    // From an open pop-up, the rows given, one a submenu: the row-th item that can be chosen.
    bool ChooseInPopUp(MenuDriver& menus, WindowInfo popup, const std::vector<int>& path) {
        for (size_t step = 0; step < path.size() && popup.id; ++step) {
            const std::vector<MenuDriver::Row> rows = menus.SelectableRows(popup);
            if (size_t(path[step]) >= rows.size() || !menus.MoveTo(popup, rows[size_t(path[step])])) break;
            if (step + 1 == path.size()) {
                session->Key("Return");
                return session->WaitUntil([&] { return session->PopUps().empty(); }, 5);
            }
            popup = menus.OpenSubmenu(popup);
        }
        menus.CloseAll();
        return false;
    }
    // The show's windows (monitor and console; their titles end in the program's name).
    std::vector<WindowInfo> DocumentWindows() {
        std::vector<WindowInfo> docs;
        for (const WindowInfo& w : session->Windows())
            if (w.title.find("-Orbilume") != std::string::npos) docs.push_back(w);
        return docs;
    }
    // The console: the larger of the show's windows (its place read now); id 0 when none is up.
    WindowInfo Console() {
        std::vector<WindowInfo> docs = DocumentWindows();
        if (docs.empty()) return {};
        return *std::max_element(docs.begin(), docs.end(), [](const auto& a, const auto& b) {
            return a.width * a.height < b.width * b.height;
        });
    }
    // The monitor: the smaller of the show's windows (its place read now); id 0 when none is up.
    WindowInfo Monitor() {
        std::vector<WindowInfo> docs = DocumentWindows();
        if (docs.empty()) return {};
        return *std::min_element(docs.begin(), docs.end(), [](const auto& a, const auto& b) {
            return a.width * a.height < b.width * b.height;
        });
    }
    // The viewable child window of the console's client window that `better` prefers over the best
    // so far (zero-sized at first); zero-sized when it takes none.
    XWindowAttributes ChildSurface(
        const WindowInfo& console,
        const std::function<bool(const XWindowAttributes& a, const XWindowAttributes& best)>& better) {
        XWindowAttributes best = {};
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(session->X(), console.id, &root, &parent, &children, &n)) return best;
        for (unsigned i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(session->X(), children[i], &a) && a.map_state == IsViewable &&
                better(a, best))
                best = a;
        }
        if (children) XFree(children);
        return best;
    }
    // The output preview's GL surface: the largest viewable child window of the console's client
    // window right of the channel list; zero-sized when none is viewable.
    XWindowAttributes Preview(const WindowInfo& console) {
        return ChildSurface(console, [](const XWindowAttributes& a, const XWindowAttributes& best) {
            return a.x > 300 && a.width * a.height > best.width * best.height;
        });
    }
    // A click on the console's empty list area makes it key. Keys
    // wait until the manager has given it the keyboard (a loaded manager may take seconds; at a first
    // start under load, over ten), as a person waits for the window to light before typing.
    WindowInfo FocusConsole() {
        const WindowInfo console = Console();
        return ClickedKey(console, console.width / 2, 80);
    }
    // The same by a click on the channel area right of the layers, for a show whose layer fills the
    // place above (a click on a layer's preview opens its pop-up).
    WindowInfo FocusConsoleBesideLayers() {
        const WindowInfo console = Console();
        return ClickedKey(console, console.width - 40, 150);
    }
    WindowInfo ClickedKey(const WindowInfo& console, int x, int y) {
        if (!console.id) return {};
        session->Click(console.x + x, console.y + y);
        session->WaitUntil([&] { return session->Focused() == console.id; }, 60);
        return console;
    }
    // Waits until the console's first channel shows its value panes: their white fields, which come
    // when the layer is built (off the main thread; a loaded machine may take most of a minute). Until
    // then the column is empty, plain or in the selection's colour.
    bool ValuesShown(const WindowInfo& console) {
        constexpr int kLeft = 3, kTop = 148, kWidth = 188, kHeight = 68;
        const bool shown = session->WaitUntil(
            [&] {
                if (!session->PopUps().empty()) return false;
                const Shot panes = session->Capture(console.x + kLeft, console.y + kTop, kWidth, kHeight);
                int white = 0;
                for (int y = 0; y < panes.Height(); ++y)
                    for (int x = 0; x < panes.Width(); ++x)
                        white += (panes.Pixel(x, y) & 0xFFFFFF) == 0xFFFFFF;
                // Three rows of fields fill about a quarter of the place.
                return white > panes.Width() * panes.Height() / 8;
            },
            60);
        session->Settle();
        return shown;
    }
    // Whether the console's scene list shows a row: its recall button's edge is drawn (the console's
    // first size; the row's button from the top-left of the console's client window).
    bool SceneRowShown(const WindowInfo& console, int row) {
        constexpr int kButtonLeft = 3, kButtonTop = 404, kRowHeight = 25;
        const Shot button =
            session->Capture(console.x + kButtonLeft, console.y + kButtonTop + row * kRowHeight, 34, 19);
        int dark = 0;
        for (int y = 0; y < button.Height(); ++y)
            for (int x = 0; x < button.Width(); ++x) {
                const uint32_t p = button.Pixel(x, y);
                if (((p >> 16) & 255) < 0xB0 && ((p >> 8) & 255) < 0xB0 && (p & 255) < 0xB0) ++dark;
            }
        return dark > 40;
    }
    // The transport's New Scene button makes a scene of the current values as row `row`, its name
    // field taking the focus: the row is waited for (a loaded program may take its time), then the
    // name is typed and ended with Return, which gives up the field's focus. False when no row came.
    bool NewScene(const std::function<WindowInfo()>& console, int row, const std::string& name) {
        constexpr int kNewSceneX = 18, kNewSceneY = 364;
        const WindowInfo at = console();
        session->Click(at.x + kNewSceneX, at.y + kNewSceneY);
        if (!session->WaitUntil([&] { return SceneRowShown(console(), row); }, 60)) return false;
        session->Settle(1);
        session->Type(name);
        session->Key("Return");
        session->Settle(1);
        return true;
    }

    // The save panel the key window's Save As (Ctrl+Shift+S) puts up, the name typed over the one it
    // offers and Return: the names of the files under HOME that start with the typed name once one
    // came (empty when the panel did not come or nothing was written).
    std::vector<std::string> SaveAsTyped(const std::string& typed) {
        session->Key("ctrl+shift+s");
        const WindowInfo panel =
            session->WaitForWindow([](const WindowInfo& w) { return w.title == "Save"; }, 30);
        if (!panel.id) return {};
        session->WaitUntil([&] { return session->Focused() == panel.id; }, 30);
        session->Settle(0.5);
        session->Type(typed);
        session->Key("Return");
        std::vector<std::string> names;
        session->WaitUntil(
            [&] {
                names.clear();
                for (const std::string& path : FilesNamed(session->Home().Path(), typed))
                    names.push_back(path.substr(path.rfind('/') + 1));
                return !names.empty();
            },
            30);
        return names;
    }

    // The title index of a menu of the bar.
    int Title(const std::string& menu) const {
        return int(std::find(bar.begin(), bar.end(), menu) - bar.begin());
    }

    std::unique_ptr<OperatorSession> session;
    std::vector<std::string> bar;
    std::string menuFailure;  // why the last ChooseItem failed
    bool evidenceSaved = false;
};

}  // namespace operatortest
