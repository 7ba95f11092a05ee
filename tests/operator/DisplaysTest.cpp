// A desk of two displays (two RandR monitors on the server): the show's output goes full screen on
// the display its monitor is on, spans the other display, or spans both, from Window > Screens, and
// Escape brings the monitor back to its window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/operator/ShowFixture.h"

namespace operatortest {
namespace {

constexpr testsupport::MonitorArea kLeft{0, 0, 1440, 900}, kRight{1440, 0, 1024, 768};

class OperatorDisplaysTest : public ShowFixture {
protected:
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options;
        options.screen = "2464x900x24";
        options.displays = {kLeft, kRight};
        return options;
    }
    // One of the program's windows covers exactly that area.
    bool Covered(const testsupport::MonitorArea& a) {
        for (const WindowInfo& w : session->Windows())
            if (w.ours && w.x == a.x && w.y == a.y && w.width == a.width && w.height == a.height) return true;
        return false;
    }
    std::string Listed() {
        std::string out;
        for (const WindowInfo& w : session->Windows())
            out += "\n  " + w.title + " " + std::to_string(w.width) + "x" + std::to_string(w.height) + "+" +
                   std::to_string(w.x) + "+" + std::to_string(w.y);
        return out;
    }
};

TEST_F(OperatorDisplaysTest, TheOutputGoesToEachDisplayAndBack) {
    struct Case {
        const char* command;
        testsupport::MonitorArea area;
    } cases[] = {
        {"CAppCmd_FullScreen", kLeft},
        {"CAppCmd_SubScreens", kRight},
        {"CAppCmd_AllScreens", {0, 0, 2464, 900}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(ChooseItem({"WINDOW", "SCREENS", c.command})) << menuFailure;
        EXPECT_TRUE(session->WaitUntil([&] { return Covered(c.area); }, 20)) << "windows:" << Listed();
        session->Settle(1);
        session->Key("Escape");
        EXPECT_TRUE(session->WaitUntil([&] { return !Covered(c.area) && DocumentWindows().size() >= 2; }, 20))
            << "Escape left the output there; windows:" << Listed();
        session->Settle(1);
        FocusConsole();
    }
}

}  // namespace
}  // namespace operatortest
