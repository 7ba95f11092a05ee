// The show's floating panels follow the program's activation under a window manager: while another
// program has the focus they are off the screen, and they come back with the program.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/support/basics/BackgroundCommand.h"

namespace operatortest {
namespace {

class OperatorDeactivationTest : public ShowFixture {
protected:
    // Mapped and managed (an icon or a hidden panel is not).
    bool Shown(::Window id) {
        for (const WindowInfo& w : session->Windows())
            if (w.id == id) return true;
        return false;
    }
};

TEST_F(OperatorDeactivationTest, AFloatingPanelLeavesWithTheProgramAndComesBackWithIt) {
    if (!Have("xlogo")) GTEST_SKIP() << "xlogo is not installed";
    std::vector<::Window> earlier;
    for (const WindowInfo& w : session->Windows()) earlier.push_back(w.id);
    ASSERT_TRUE(ChooseItem({"WINDOW", "cSeqsWin"})) << "the menus did not reach Sequences: " << menuFailure;
    const WindowInfo panel = session->WaitForWindow(
        [&](const WindowInfo& w) {
            return w.ours && std::find(earlier.begin(), earlier.end(), w.id) == earlier.end();
        },
        30);
    ASSERT_NE(panel.id, 0u) << "no sequence list";
    EXPECT_EQ(panel.type, "UTILITY");

    // Another program's window, activated through the manager as a click or a task bar would.
    testsupport::BackgroundCommand other("DISPLAY=" + session->DisplayName() +
                                         " exec xlogo -geometry 200x150+1100+600");
    const WindowInfo logo =
        session->WaitForWindow([](const WindowInfo& w) { return !w.ours && w.title == "xlogo"; });
    ASSERT_NE(logo.id, 0u) << "no xlogo window";
    session->Activate(logo.id);
    EXPECT_TRUE(session->WaitUntil([&] { return !Shown(panel.id); }, 30))
        << "the panel stayed while another program was active";
    EXPECT_TRUE(session->Running());

    // Back to the show: the panel with it, where it was.
    FocusConsole();
    EXPECT_TRUE(session->WaitUntil([&] { return Shown(panel.id); }, 30)) << "the panel did not come back";
    const WindowInfo back = session->WaitForWindow([&](const WindowInfo& w) { return w.id == panel.id; }, 2);
    EXPECT_EQ(back.x, panel.x);
    EXPECT_EQ(back.y, panel.y);
}

}  // namespace
}  // namespace operatortest
