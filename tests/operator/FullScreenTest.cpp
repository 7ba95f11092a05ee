// The show's output full screen on a single display, under the case's manager and under xfwm4.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/operator/ShowFixture.h"

namespace operatortest {
namespace {

// One display: Window > Screens > Full Screen puts the output over the whole screen, in front of the
// console, under the case's manager and under xfwm4 (which keeps a full-screen window in front only
// while the application asks for it).
class OperatorFullScreenTest : public ShowFixture {
protected:
    // The console's middle shows the output's picture (a new show's: black) instead of the console.
    bool OutputInFront(const WindowInfo& console) {
        return session->WaitUntil(
            [&] {
                const Shot patch = session->Capture(console.x + console.width / 2 - 20,
                                                    console.y + console.height / 2 - 20, 40, 40);
                if (!patch.Ok()) return false;
                for (int y = 0; y < patch.Height(); ++y)
                    for (int x = 0; x < patch.Width(); ++x)
                        if ((patch.Pixel(x, y) & 0xFFFFFF) > 0x202020) return false;
                return true;
            },
            20);
    }
};

TEST_F(OperatorFullScreenTest, TheFullScreenOutputIsInFrontOfTheConsole) {
    for (const std::string& wm : {OperatorSession::DefaultWindowManager(), std::string("xfwm4")}) {
        SCOPED_TRACE(wm);
        if (wm == "xfwm4") {
            if (!ManagerInstalled(wm)) break;
            RestartUnder(wm);
            if (HasFatalFailure()) return;
        }
        const WindowInfo console = FocusConsole();
        ASSERT_NE(console.id, 0u);
        ASSERT_TRUE(ChooseItem({"WINDOW", "SCREENS", "CAppCmd_FullScreen"})) << menuFailure;
        EXPECT_TRUE(session->WaitUntil(
            [&] {
                for (const WindowInfo& w : session->Windows())
                    if (w.ours && w.x == 0 && w.y == 0 && w.width == 1440 && w.height == 900) return true;
                return false;
            },
            20))
            << "no window covers the screen";
        EXPECT_TRUE(OutputInFront(console)) << "the console stayed in front of the full-screen output";
        session->Key("Escape");
        EXPECT_TRUE(session->WaitUntil([&] { return DocumentWindows().size() >= 2; }, 20));
        session->Settle(1);
    }
}

}  // namespace
}  // namespace operatortest
