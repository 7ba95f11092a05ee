// The LED dimmer window as an operator meets it: a show with a picture opened, Window > LED Dimmer
// chosen (a window titled "LED Dimmer"), one fixture added through Devices > Add Devices… and the
// output switched on with the window's check box; the layout view shows the show's picture under
// the fixture. (The show's own monitor reads black through the server here, so the view is judged
// by its own pixels: black before, the picture after.)
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/MenuModel.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/ShownTexts.h"
#include "tests/support/basics/TempDir.h"

namespace operatortest {
namespace {

std::string SlurpFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int s = 0; s <= 16; s += 8)
        if (std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)) > tolerance) return false;
    return true;
}

// The colour most pixels of the shot have (ignoring the alpha byte), and its share.
std::pair<uint32_t, double> Dominant(const Shot& shot) {
    std::map<uint32_t, int> counts;
    for (int y = 0; y < shot.Height(); ++y)
        for (int x = 0; x < shot.Width(); ++x) ++counts[shot.Pixel(x, y) & 0xFFFFFF];
    std::pair<uint32_t, int> best{0, 0};
    for (const auto& [colour, n] : counts)
        if (n > best.second) best = {colour, n};
    const int all = shot.Width() * shot.Height();
    return {best.first, all ? double(best.second) / all : 0};
}

class OperatorLedTest : public ShowFixture {
protected:
    // The fixture show: a filled layer and a picture layer, its compositions beside it.
    OperatorSession::Options SessionOptions() override {
        const std::string from = std::string(ORBILUME_SOURCE_DIR) + "/tests/Orbilume/CSources/fixtures/";
        for (const char* f : {"show.obm", "fill.qtz", "tint.qtz", "picture.qtz", "source.qtz", "wave.qtz"})
            std::ofstream(shows.File(f), std::ios::binary) << SlurpFile(from + f);
        OperatorSession::Options options;
        options.arguments = {shows.File("show.obm")};
        options.environment.push_back(texts.Environment());
        return options;
    }
    WindowInfo Dimmer() {
        for (const WindowInfo& w : session->Windows())
            if (w.title.find("LED Dimmer") != std::string::npos) return w;
        return {};
    }
    // The item of the menu (by its command) of the key window's strip, chosen from the keyboard.
    bool Choose(const std::vector<std::string>& menuBar, const std::string& menu,
                const std::string& command) {
        return ChooseItemIn(menuBar, {menu, command});
    }

    // Devices > Add Devices… in the LED window (key): the definitions pop up from the selector, the
    // first is taken, and the dialog's default button adds one fixture across the canvas. False, with
    // failure saying why, when a step failed.
    bool AddDevice() {
        const auto fail = [&](const std::string& why) {
            failure = why;
            return false;
        };
        if (!Choose(LedBar(), "DIMDEVICES", "cDimDevAdd"))
            return fail("Devices > Add Devices…: " + menuFailure);
        const WindowInfo dialog = session->WaitForWindow(
            [](const WindowInfo& w) { return w.title.find("Add Devices") != std::string::npos; }, 15);
        if (!dialog.id) return fail("no add-devices dialog");
        session->Settle(1);
        session->Click(dialog.x + dialog.width - 60, dialog.y + 31);
        if (!session->WaitUntil([&] { return !session->PopUps().empty(); }, 30))
            return fail("no definitions menu");
        session->Key("Down");
        session->Key("Return");
        if (!session->WaitUntil([&] { return session->PopUps().empty(); }, 30))
            return fail("the menu stayed");
        session->Settle(0.5);
        session->Key("Return");
        if (!session->WaitUntilGone(dialog.id, 30)) return fail("the dialog stayed");
        session->Settle(1);
        return true;
    }
    // The LED window's strip: the show windows' menus with its own before Window.
    static std::vector<std::string> LedBar() {
        std::vector<std::string> bar = LoadBar("APPW");
        const std::vector<std::string> own = LoadBar("DIMCTL");
        bar.insert(std::find(bar.begin(), bar.end(), "WINDOW"), own.begin(), own.end());
        return bar;
    }
    // Window > LED Dimmer from the console's strip; the LED window once it is drawn (id 0: none came).
    WindowInfo OpenDimmer() {
        FocusConsole();
        if (!Choose(LoadBar("APPW"), "WINDOW", "CAppCmd_DMatx")) return {};
        const WindowInfo dimmer =
            session->WaitForWindow([](const WindowInfo& w) { return w.title == "LED Dimmer"; }, 15);
        session->Settle(1);
        return dimmer;
    }
    // Makes the window key through the manager, as a click on its title bar does.
    bool Activate(const WindowInfo& w) {
        session->Activate(w.id);
        return session->WaitUntil([&] { return session->Focused() == w.id; }, 30);
    }

    // The items of the key window's menu (of LedBar()) as it opens now: whether one drew the text.
    bool MenuShows(const std::string& menu, const std::string& text) {
        const std::vector<std::string> bar = LedBar();
        MenuDriver menus(*session);
        const WindowInfo popup = menus.OpenTitle(int(std::find(bar.begin(), bar.end(), menu) - bar.begin()));
        if (!popup.id) return false;
        const bool shown = session->WaitUntil(
            [&] {
                for (const ShownTexts::Text& t : texts.Read())
                    if (t.text == text) return true;
                return false;
            },
            10);
        menus.CloseAll();
        return shown;
    }

    testsupport::TempDir shows;
    ShownTexts texts;
    std::string failure;
};

TEST_F(OperatorLedTest, TheDimmerWindowShowsThePictureUnderAPlacedFixture) {
    std::vector<WindowInfo> docs = DocumentWindows();
    const auto bySize = [](const auto& a, const auto& b) { return a.width * a.height < b.width * b.height; };
    const WindowInfo console = *std::max_element(docs.begin(), docs.end(), bySize);

    // The console in front, then Window > LED Dimmer: a window titled "LED Dimmer".
    // F10 goes to the window holding the focus: under load the manager gives it some time after the click.
    session->Click(console.x + console.width / 2, console.y + 80);
    session->WaitUntil([&] { return session->Focused() == console.id; }, 5);
    ASSERT_TRUE(Choose(LoadBar("APPW"), "WINDOW", "CAppCmd_DMatx")) << "Window > LED Dimmer: " << menuFailure;
    ASSERT_NE(session->WaitForWindow([](const WindowInfo& w) { return w.title == "LED Dimmer"; }, 15).id, 0u)
        << "no window titled \"LED Dimmer\"";
    session->Settle(1);
    const WindowInfo dimmer = Dimmer();

    ASSERT_TRUE(AddDevice()) << failure;

    // The layout view: below the menu strip and the header, from the left margin to where its
    // black ends. Before the output runs, the canvas is black under the fixture.
    const int top = dimmer.y + 20 + 8 + 22 + 6, left = dimmer.x + 8;
    const Shot row = session->Capture(left, top + 3, dimmer.width / 2, 1);
    int width = 0;
    while (width < row.Width() && Near(row.Pixel(width, 0), 0, 8)) ++width;
    ASSERT_GT(width, 100) << "no layout view at the window's left";
    const int height = dimmer.y + dimmer.height - 8 - top;
    auto middle = [&] {
        return session->Capture(left + width * 2 / 5, top + height * 2 / 5, width / 5, height / 5);
    };
    EXPECT_TRUE(Near(Dominant(middle()).first, 0, 8));

    // The output on (the check box at the right end of the header): under the fixture the show's
    // picture, one flat colour (its layers fill the frame), over the canvas only: the view's rows
    // above the canvas stay black.
    session->Click(dimmer.x + dimmer.width - 8 - 30, dimmer.y + 20 + 8 + 11);
    std::pair<uint32_t, double> shown{0, 0};
    EXPECT_TRUE(session->WaitUntil(
        [&] {
            shown = Dominant(middle());
            return !Near(shown.first, 0, 8);
        },
        30))
        << "the view stayed black under the fixture";
    EXPECT_GT(shown.second, 0.95) << std::hex << shown.first;
    const std::pair<uint32_t, double> above =
        Dominant(session->Capture(left + width / 4, top + 6, width / 2, 4));
    EXPECT_TRUE(Near(above.first, 0, 8)) << std::hex << above.first;

    // Quitting asks about the changed layout: not saved.
    session->RequestQuit();
    const WindowInfo ask = session->WaitForWindow(
        [&](const WindowInfo& w) { return w.type == "DIALOG" || w.title == "Orbilume"; }, 15);
    ASSERT_NE(ask.id, 0u) << "no save-changes question";
    session->Settle(0.5);
    session->Click(ask.x + 50, ask.y + ask.height - 30);  // "Don't Save", at the left
    EXPECT_TRUE(Ended());
}

// With the show closed, the LED window is the last window: closing it (Ctrl+W, Escape) quits the
// program as closing the last show does, after asking about a changed layout.
TEST_F(OperatorLedTest, ClosingTheLedWindowWithNoShowOpenQuits) {
    struct Row {
        const char* key;
        bool changed;  // a device added: the quit asks, answered Don't Save
    };
    const Row rows[] = {{"ctrl+w", false}, {"Escape", true}};
    bool first = true;
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.key) + (r.changed ? ", layout changed" : ", layout unchanged"));
        if (!first) {
            session = std::make_unique<OperatorSession>(SessionOptions());
            ASSERT_TRUE(session->WaitUntil([&] { return DocumentWindows().size() >= 2; }, 90));
            session->Settle();
        }
        first = false;
        ASSERT_NE(OpenDimmer().id, 0u) << "no LED window: " << menuFailure;
        if (r.changed) {
            ASSERT_TRUE(AddDevice()) << failure;
        }
        FocusConsole();
        session->Key("ctrl+w");
        ASSERT_TRUE(session->WaitUntil([&] { return DocumentWindows().empty(); }, 30)) << "the show stayed";
        session->Drain();
        ASSERT_TRUE(session->Running()) << "the program ended with the LED window open";
        ASSERT_TRUE(Activate(Dimmer())) << "the LED window did not take the focus";
        session->Key(r.key);
        if (r.changed) {
            const WindowInfo question = QuitQuestion(
                [](const WindowInfo& w) { return w.type == "DIALOG" || w.title == "Orbilume"; }, 60);
            ASSERT_NE(question.id, 0u) << "the changed layout was not asked about";
            session->Settle(0.5);
            session->Click(question.x + 50, question.y + question.height - 30);  // Don't Save
        }
        EXPECT_TRUE(Ended()) << "the program runs on without a window";
        const int status = session->Quit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << session->Errors();
    }
}

// A layout saved under a name typed without an extension is written with the LED window's one, which
// the desktop knows as an LED layout. The first save panel starts as a new show's: in Documents, with
// a default name that has the extension, so Return alone saves there.
TEST_F(OperatorLedTest, ALayoutSavedUnderANameWithoutExtensionGetsTheLayoutExtension) {
    ASSERT_NE(OpenDimmer().id, 0u) << "no LED window: " << menuFailure;
    ASSERT_TRUE(AddDevice()) << failure;
    ASSERT_TRUE(Activate(Dimmer())) << "the LED window did not take the focus";
    session->Key("ctrl+shift+s");
    const WindowInfo panel =
        session->WaitForWindow([](const WindowInfo& w) { return w.title == "Save"; }, 30);
    ASSERT_NE(panel.id, 0u) << "no save panel";
    session->WaitUntil([&] { return session->Focused() == panel.id; }, 30);
    session->Settle(0.5);
    session->Key("Return");
    const std::string first = session->Home().Path() + "/Documents/untitled.obdim";
    EXPECT_TRUE(session->WaitUntil([&] { return access(first.c_str(), F_OK) == 0; }, 30))
        << "Return in the first save panel did not write " << first;
    if (!session->WaitUntilGone(panel.id, 10)) {
        session->Key("Escape");  // a panel that took nothing: out of the way of the next save
        session->WaitUntilGone(panel.id, 10);
    }
    ASSERT_TRUE(Activate(Dimmer())) << "the LED window did not take the focus again";
    EXPECT_EQ(SaveAsTyped("stage"), std::vector<std::string>{"stage.obdim"});
}

// A device edit is undone by its name; undone back to the layout as it was, the quit asks nothing
// about the layout.
TEST_F(OperatorLedTest, DeviceEditsUndoByNameAndUndoneToTheSavedLayoutAreClean) {
    ASSERT_NE(OpenDimmer().id, 0u) << "no LED window: " << menuFailure;
    ASSERT_TRUE(AddDevice()) << failure;
    ASSERT_TRUE(Activate(Dimmer())) << "the LED window did not take the focus";
    EXPECT_TRUE(MenuShows("EDIT", "Undo Add Devices")) << "the Undo item does not name the edit";
    session->Key("ctrl+z");
    session->Drain();
    EXPECT_TRUE(MenuShows("EDIT", "Redo Add Devices")) << "the Redo item does not name the edit";
    session->RequestQuit();
    const WindowInfo question =
        QuitQuestion([](const WindowInfo& w) { return w.type == "DIALOG" || w.title == "Orbilume"; }, 30);
    EXPECT_EQ(question.id, 0u) << "the quit asked about a layout undone to its saved state";
    if (question.id) {
        session->Settle(0.5);
        session->Click(question.x + 50, question.y + question.height - 30);  // Don't Save
    }
    EXPECT_TRUE(Ended());
}

}  // namespace
}  // namespace operatortest
