#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "Orbilume/CSources/App/CompositionAlerts.h"
#include "Orbilume/CSources/App/DocDialogs.h"
#include "Platform/Composer/CompositionMessages.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"

namespace {

std::vector<std::string> gShown;
int gDepth = 0, gDeepest = 0;
void (*gDuring)() = nullptr;

void Show(LPane*, const LString& text) {
    gDeepest = std::max(gDeepest, ++gDepth);
    gShown.emplace_back(text.CStr());
    // What a modal alert's own loop would run.
    (void)plat::RunLoop::Main()->RunInMode(plat::kModalPanelRunLoopMode, 0.01, false);
    if (gDuring) gDuring();
    --gDepth;
}

const SDocDialogs kDialogs{nullptr, nullptr, nullptr, &Show, nullptr};

void Turn(size_t shown) {
    const double end = plat::ClockNow() + 5;
    while (gShown.size() < shown && plat::ClockNow() < end)
        (void)plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.05, true);
    (void)plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.05, false);
}

class CompositionAlertsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gShown.clear();
        gDepth = gDeepest = 0;
        gDuring = nullptr;
        SetDocDialogs(&kDialogs);
    }
    void TearDown() override { SetDocDialogs(nullptr); }
};

// Reports from a render thread are shown on the main loop, each text once, in order; one that
// arrives while a message is up waits for it instead of opening a second one.
TEST_F(CompositionAlertsTest, RenderThreadReportsAreShownOnceEachOnTheMainLoop) {
    const std::string broken =
        "ISF shader /home/op/.local/share/orbilume/compositions/Broken.fs does not compile:\n"
        "0:7(12): error: `nope' undeclared";
    const std::string missing = "ISF shader /shows/Trail.fs: cannot read \"grain.png\"";
    {
        CompositionAlerts alerts(plat::RunLoop::Main());
        std::thread render([&] {
            plat::ReportCompositionMessageOnce(broken);
            plat::ReportCompositionMessageOnce(missing);
            plat::ReportCompositionMessageOnce(broken);  // a second layer of the same file
        });
        render.join();
        EXPECT_TRUE(gShown.empty());
        gDuring = [] {
            gDuring = nullptr;
            plat::ReportCompositionMessageOnce("ISF shader /shows/Late.fs does not compile:\nlate");
        };
        Turn(3);
        EXPECT_EQ(gShown, (std::vector<std::string>{broken, missing,
                                                    "ISF shader /shows/Late.fs does not compile:\nlate"}));
        EXPECT_EQ(gDeepest, 1);
    }
    // Without the alerts, reports go to standard error only.
    plat::ReportCompositionMessageOnce("ISF shader /shows/After.fs does not compile:\nafter");
    Turn(4);
    EXPECT_EQ(gShown.size(), 3u);
}

// A driver log of many lines shows its first lines and says where the rest is.
TEST_F(CompositionAlertsTest, LongLogsAreCutForTheMessage) {
    std::string log = "ISF shader /shows/Long.fs does not compile:\n";
    for (int i = 0; i < 200; ++i) log += "0:" + std::to_string(i) + "(1): error: ü\n";
    // Byte 4000 is the second byte of a "ü".
    const std::string wide = std::string(3999, 'x') + "üü";
    CompositionAlerts alerts(plat::RunLoop::Main());
    plat::ReportCompositionMessageOnce(log);
    plat::ReportCompositionMessageOnce(wide);
    Turn(2);
    ASSERT_EQ(gShown.size(), 2u);
    const std::string note = "… (the whole report is on standard error)";
    for (const std::string& shown : gShown) {
        SCOPED_TRACE(shown.substr(0, 40));
        ASSERT_GT(shown.size(), note.size());
        EXPECT_EQ(shown.substr(shown.size() - note.size()), note);
        EXPECT_LE(shown.size(), CompositionAlerts::kMaxShownBytes + note.size());
    }
    EXPECT_EQ(std::count(gShown[0].begin(), gShown[0].end(), '\n'), CompositionAlerts::kMaxShownLines);
    EXPECT_EQ(gShown[0].rfind(log.substr(0, 200), 0), 0u);
    EXPECT_EQ(gShown[1], std::string(3999, 'x') + note);
}

}  // namespace
