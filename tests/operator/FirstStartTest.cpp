// A first start on a desktop: the program started with no arguments and a fresh home shows an
// untitled show, its console and monitor drawn with their menu strips, and quits cleanly.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "tests/operator/OperatorSession.h"

namespace operatortest {
namespace {

TEST(FirstStartTest, NoArgumentsShowsAnUntitledShowReadyToUse) {
    const std::string wm = OperatorSession::DefaultWindowManager();
    for (const char* tool : {"Xvfb", wm.c_str()})
        if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
    OperatorSession::Options options;
    options.startupHoldMs = 5000;  // the shipped hold
    OperatorSession s(options);
    ASSERT_EQ(s.Failure(), "");
    // The start-up window comes first and is drawn while it is held (not left black).
    const WindowInfo splash = s.WaitForWindow([](const WindowInfo& w) { return w.ours; }, 60);
    ASSERT_NE(splash.id, 0u) << "no start-up window";
    const auto up = [&] {
        for (const WindowInfo& w : s.Windows())
            if (w.id == splash.id) return true;
        return false;
    };
    bool drawn = false;
    s.WaitUntil([&] { return (drawn = s.Capture(splash).DominantShare() < 0.9) || !up(); }, 15);
    if (!drawn) s.SaveEvidence("start-up-window");
    EXPECT_TRUE(drawn) << "the start-up window was never drawn";
    // Two document windows of the show: the monitor and the console.
    std::vector<WindowInfo> windows;
    const bool shown = s.WaitUntil(
        [&] {
            windows = s.Windows();
            int normal = 0;
            for (const WindowInfo& w : windows) normal += w.type == "NORMAL";
            return normal >= 2;
        },
        60);
    const double at = s.Elapsed();
    s.Settle();
    if (!shown) s.SaveEvidence("first-start");
    ASSERT_TRUE(shown) << "windows after " << at << " s: " << windows.size();
    // How long the first window took is a figure (tools/startup-time measures it), not a threshold: a
    // busy machine stretches it; the wait above is the hang guard.
    RecordProperty("first_window_seconds", std::to_string(at));
    for (const WindowInfo& w : s.Windows()) {
        SCOPED_TRACE(w.title);
        EXPECT_GT(w.width, 200);
        EXPECT_GT(w.height, 100);
        // Drawn, with the menu strip's titles along its top.
        EXPECT_LT(s.Capture(w.x, w.y, w.width, 20).DominantShare(), 0.97);
    }
    EXPECT_TRUE(s.Running());
    const int status = s.Quit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(s.HasSanitizerReport()) << s.Errors();
}

}  // namespace
}  // namespace operatortest
