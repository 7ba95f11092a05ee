// Closing shows: File > Close chosen with the mouse in a window's strip closes that strip's show,
// whichever window is in front, and closing the last show ends the program (after its question)
// unless the LED window, which has menus of its own, is still open.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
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

class OperatorShowCloseTest : public ShowFixture {
protected:
    // The show's windows by its file's name: the console (the larger) and the monitor; id 0 when
    // the window is not up.
    WindowInfo ShowWindow(const std::string& show, bool console) {
        std::vector<WindowInfo> own;
        for (const WindowInfo& w : DocumentWindows())
            if (w.title.rfind(show + " ", 0) == 0) own.push_back(w);
        std::sort(own.begin(), own.end(), [](const WindowInfo& a, const WindowInfo& b) {
            return a.width * a.height < b.width * b.height;
        });
        if (own.empty() || (console && own.size() < 2)) return {};
        return console ? own.back() : own.front();
    }
    bool ShowUp(const std::string& show) { return ShowWindow(show, false).id != 0; }

    // Makes the window key as a click on its middle does, and waits until it holds the keyboard.
    void Front(const WindowInfo& w) {
        session->Click(w.x + w.width / 2, w.y + w.height / 2);
        session->WaitUntil([&] { return session->Focused() == w.id; }, 10);
        session->Settle(0.5);
    }

    // File > Close with the mouse in the window's strip: a click on the first title, Right to
    // File, a click on its Close row. On failure, closeFailure says which step failed.
    bool CloseFromStrip(const WindowInfo& w) {
        MenuDriver menus(*session);
        session->Click(w.x + 20, w.y + 10);
        WindowInfo popup;
        const auto fail = [&](const std::string& why) {
            closeFailure = why + " (focus " + std::to_string(session->Focused()) + ", strip's window " +
                           std::to_string(w.id) + ", pop-ups " + std::to_string(session->PopUps().size()) +
                           ")";
            return false;
        };
        if (!session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != 0; }, 30))
            return fail("the click opened no menu");
        for (int t = 0; t < Title("FILE"); ++t) {
            const ::Window before = popup.id;
            session->Key("Right");
            if (!session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != before && popup.id; }, 30))
                return fail("Right did not open the next menu");
        }
        const MenuModel file = LoadMenu("FILE");
        const int close = file.Find("LStdCmd_Close");
        if (close < 0) return fail("no Close item");
        // Reached as the keys reach it, read back from the lit row: a click at a fixed time after the
        // menu opened missed it on a busy machine.
        if (!menus.MoveTo(popup, {file.RowTop(size_t(close)), 20})) {
            menus.CloseAll();
            return fail("the Close row was not reached");
        }
        session->Key("Return");
        if (!session->WaitUntil([&] { return session->PopUps().empty(); }, 30))
            return fail("the menu stayed open");
        return true;
    }
    std::string closeFailure;
};

// Three shows; each row closes one from a strip while another window is in front. The last row
// closes the last show, which ends the program (TearDown checks its exit status).
class OperatorShowCloseThreeShowsTest : public OperatorShowCloseTest {
protected:
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options;
        for (const char* name : {"a.obm", "b.obm", "c.obm"}) options.arguments.push_back(folder.File(name));
        return options;
    }
    void SetUp() override {
        ShowFixture::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_TRUE(
            session->WaitUntil([&] { return ShowUp("a.obm") && ShowUp("b.obm") && ShowUp("c.obm"); }, 90));
        // The monitors apart, in a column left of the console, as an operator drags them.
        int y = 0;
        for (const char* show : {"a.obm", "b.obm", "c.obm"}) {
            const WindowInfo m = ShowWindow(show, false);
            session->MoveResize(m.id, 0, y, 300, 220);
            y += 290;
        }
        session->WaitUntil(
            [&] {
                for (const char* show : {"a.obm", "b.obm", "c.obm"})
                    if (ShowWindow(show, false).width != 300) return false;
                return true;
            },
            10);
        session->Settle();
    }
    testsupport::TempDir folder;
};

TEST_F(OperatorShowCloseThreeShowsTest, FileCloseInAStripClosesThatStripsShow) {
    struct Row {
        const char* why;
        const char* front;  // the monitor brought to the front; "console": the console that is up;
                            // "": nothing clicked
        const char* strip;  // the show whose strip is used
        bool stripConsole;
    };
    // One console is up, the front show's: a click on a monitor brings its show forward. Under
    // fluxbox the click in the strip reaches the program before the focus does, so the show comes
    // forward with its menu open: its console, shown then, would take the focus and end the menu.
    const Row rows[] = {
        {"another show's monitor while a console is in front", "console", "a.obm", false},
        {"the console while its monitor is in front", "b.obm", "b.obm", true},
        {"the console just after another show closed", "", "c.obm", true},
    };
    std::vector<std::string> open = {"a.obm", "b.obm", "c.obm"};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const std::string front = r.front;
        if (front == "console")
            Front(FocusConsole());
        else if (!front.empty())
            Front(ShowWindow(front, false));
        WindowInfo strip;
        ASSERT_TRUE(
            session->WaitUntil([&] { return (strip = ShowWindow(r.strip, r.stripConsole)).id != 0; }, 20))
            << "the window whose strip is used is not up";
        ASSERT_TRUE(CloseFromStrip(strip)) << "File > Close was not reached: " << closeFailure;
        open.erase(std::find(open.begin(), open.end(), r.strip));
        if (open.empty()) {
            EXPECT_TRUE(Ended()) << "the program goes on without a show";
            break;
        }
        EXPECT_TRUE(session->WaitUntil([&] { return !ShowUp(r.strip); }, 20)) << r.strip << " stayed open";
        for (const std::string& other : open) EXPECT_TRUE(ShowUp(other)) << other << " was closed";
    }
}

// Two shows from the command line, nothing clicked yet (the second in front, its console up): a
// person clicks File in the first show's monitor strip, then its Close row. Whether the manager's
// focus reaches the program before the press or after it, the show whose strip it was closes.
class OperatorShowCloseTwoShowsTest : public OperatorShowCloseTest {
protected:
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options;
        for (const char* name : {"a.obm", "b.obm"}) options.arguments.push_back(folder.File(name));
        options.environment.push_back(texts.Environment());
        return options;
    }
    void SetUp() override {
        StartSession();
        if (IsSkipped() || HasFatalFailure()) return;
        bar = LoadBar("APPW");
        ASSERT_FALSE(bar.empty());
        ASSERT_TRUE(session->WaitUntil(
            [&] { return ShowUp("a.obm") && ShowWindow("b.obm", true).id != 0 && FileTitle().width; }, 90));
        session->Settle();
    }
    // Where the strips draw "File": its ink in the window's pixels (the same in every strip).
    struct Ink {
        int x = 0, width = 0;
    };
    Ink FileTitle() {
        const std::string file = LoadMenu("FILE").title;
        for (const ShownTexts::Text& t : texts.Read()) {
            if (t.part != "strip" || t.text != file) continue;
            Ink ink;
            int y = 0;
            std::istringstream(t.ink) >> ink.x >> y >> ink.width;
            return ink;
        }
        return {};
    }

    testsupport::TempDir folder;
    ShownTexts texts;
    bool consoleDuringMenu = false;
};

TEST_F(OperatorShowCloseTwoShowsTest, FileCloseClickedInTheStripOfAShowNotInFrontClosesIt) {
    const WindowInfo monitor = ShowWindow("a.obm", false);
    ASSERT_NE(monitor.id, 0u);
    const Ink file = FileTitle();
    MenuDriver menus(*session);
    session->Click(monitor.x + file.x + file.width / 2, monitor.y + 10);
    WindowInfo popup;
    ASSERT_TRUE(session->WaitUntil([&] { return (popup = menus.TopPopUp()).id != 0; }, 30))
        << "the click on File opened no menu";
    const MenuModel model = LoadMenu("FILE");
    const int close = model.Find("LStdCmd_Close");
    ASSERT_GE(close, 0);
    // A person looks at the menu a moment: the show has come forward meanwhile. Its console, shown
    // when the focus reached the program before the press, is mapped now and the manager gives it
    // the focus (at once, or once it gets to it: asked here, as a manager does).
    session->Settle();
    const WindowInfo console = ShowWindow("a.obm", true);
    consoleDuringMenu = console.id != 0;
    if (console.id) {
        session->Activate(console.id);
        EXPECT_TRUE(session->WaitUntil([&] { return session->Focused() == console.id; }, 30))
            << "the console shown did not take the focus";
        session->Drain();
    }
    ASSERT_EQ(menus.TopPopUp().id, popup.id) << "the menu closed";
    session->MoveTo(popup.x + 30, popup.y + model.RowTop(size_t(close)) + 10);
    session->Drain();
    session->Click(popup.x + 30, popup.y + model.RowTop(size_t(close)) + 10);
    EXPECT_TRUE(session->WaitUntil([&] { return session->PopUps().empty(); }, 30)) << "the menu stayed open";
    EXPECT_TRUE(session->WaitUntil([&] { return !ShowUp("a.obm"); }, 30)) << "a.obm stayed open";
    EXPECT_TRUE(ShowUp("b.obm")) << "b.obm was closed";
    RecordProperty("console_during_menu", consoleDuringMenu ? 1 : 0);
}

// The last show closed with Ctrl+W: after Don't Save the program ends; with the LED window open it
// goes on with that window.
TEST_F(OperatorShowCloseTest, ClosingTheLastShowQuitsUnlessTheLedWindowIsOpen) {
    for (const bool led : {false, true}) {
        SCOPED_TRACE(led ? "LED window open" : "no LED window");
        if (led) {
            session = std::make_unique<OperatorSession>(SessionOptions());
            ASSERT_TRUE(session->WaitUntil([&] { return DocumentWindows().size() >= 2; }, 90));
            session->Settle();
            ASSERT_TRUE(ChooseItem({"WINDOW", "CAppCmd_DMatx"})) << menuFailure;
            ASSERT_NE(
                session->WaitForWindow([](const WindowInfo& w) { return w.title == "LED Dimmer"; }, 15).id,
                0u);
            session->Settle();
        }
        const WindowInfo console = FocusConsole();
        ASSERT_NE(console.id, 0u);
        const auto largest = [&] {
            std::vector<WindowInfo> docs = DocumentWindows();
            return docs.empty()
                       ? WindowInfo{}
                       : *std::max_element(docs.begin(), docs.end(), [](const auto& a, const auto& b) {
                             return a.width * a.height < b.width * b.height;
                         });
        };
        ASSERT_TRUE(NewScene(largest, 0, "A"));  // a change, so the close asks
        FocusConsole();
        session->Key("ctrl+w");
        const WindowInfo question =
            QuitQuestion([](const WindowInfo& w) { return w.type == "DIALOG" || w.title == "Orbilume"; }, 60);
        ASSERT_NE(question.id, 0u) << "the close asked nothing";
        session->Settle(0.5);
        session->Click(question.x + 50, question.y + question.height - 30);  // Don't Save
        ASSERT_TRUE(session->WaitUntil([&] { return DocumentWindows().empty(); }, 30)) << "the show stayed";
        if (!led) {
            EXPECT_TRUE(Ended()) << "the program goes on without a window";
            const int status = session->Quit();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << session->Errors();
        } else {
            session->Drain();
            EXPECT_TRUE(session->Running());
            EXPECT_NE(
                session->WaitForWindow([](const WindowInfo& w) { return w.title == "LED Dimmer"; }, 5).id,
                0u);
        }
    }
}

}  // namespace
}  // namespace operatortest
