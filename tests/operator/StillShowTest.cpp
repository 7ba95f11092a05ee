// A show that stands still rests (no frames drawn, no clock ticking, the console's preview not drawn
// again), and a change made while it rests shows at once: the show is left alone for a few seconds,
// then the layer's fader is dragged down, and after another rest the drag is undone from the keyboard;
// each time the console's output preview and the monitor must show the new picture within a few
// seconds, waited for on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "tests/operator/OperatorSession.h"
#include "tests/operator/ShowFixture.h"
#include "tests/support/basics/TempDir.h"

namespace operatortest {
namespace {

// One layer of a solid orange posterized, at full blend: still compositions (nothing reads time).
constexpr const char* kStillShow =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_OBMX><YOBM_OBMX_mixs><YOBM_MIXS "
    "luid=\"1\"><YOBM_MIXS_lyrs>"
    "<YOBM_LAYR name=\"orange\"><YOBM_LAYR_unit><YOBM_UNIT unid=\"11\" spec=\"Solid.qtz\"><YOBM_UNIT_inps>"
    "<YOBM_INPT spec=\"_oblayer_MixFunc\" valu=\"add\"/><YOBM_INPT spec=\"_oblayer_Blend\" valu=\"1\"/>"
    "<YOBM_INPT spec=\"Color\" valu=\"rgba(0.9,0.55,0.1,1)\"/></YOBM_UNIT_inps>"
    "<YOBM_UNIT_flts><YOBM_UNIT unid=\"12\" spec=\"Posterize.qtz\"><YOBM_UNIT_inps>"
    "<YOBM_INPT spec=\"Levels\" valu=\"4\"/></YOBM_UNIT_inps></YOBM_UNIT></YOBM_UNIT_flts>"
    "</YOBM_UNIT></YOBM_LAYR_unit></YOBM_LAYR></YOBM_MIXS_lyrs></YOBM_MIXS></YOBM_OBMX_mixs></YOBM_OBMX>\n";

class OperatorStillShowTest : public ShowFixture {
protected:
    // Places in the console, from the top-left of its client window, at its first size: the first
    // channel's blend fader (at 1, and below its end: 0), the output preview's divider at the edge.
    static constexpr int kFaderX = 185, kFaderTop = 46, kFaderBottom = 138;
    static constexpr int kPreviewDividerX = 757, kPreviewDividerY = 541;
    // How long the show is left alone before each change, and how soon the change must show.
    static constexpr double kRestSeconds = 4;
    static constexpr double kShowsWithinSeconds = 3;

    OperatorSession::Options SessionOptions() override {
        folder.Write("still.obm", kStillShow);
        OperatorSession::Options options;
        options.arguments.push_back(folder.File("still.obm"));
        return options;
    }
    void TearDown() override {
        // The fader moves are changes: the quit's question is answered Don't Save.
        QuitAnsweringDontSave();
        ShowFixture::TearDown();
    }
    // The console's output preview, on the screen.
    Shot PreviewShot() {
        const WindowInfo c = Console();
        const XWindowAttributes a = Preview(c);
        if (a.width < 16 || a.height < 16) return {};
        return session->Capture(c.x + a.x, c.y + a.y, a.width, a.height);
    }
    // The monitor's picture below its menu strip, where the console does not cover it.
    Shot MonitorShot() {
        const WindowInfo m = Monitor(), c = Console();
        const int uncovered = c.x > m.x && c.y < m.y + m.height ? std::min(m.width, c.x - m.x - 8) : m.width;
        if (uncovered < 16 || m.height < 80) return {};
        return session->Capture(m.x, m.y + 40, uncovered, m.height - 50);
    }
    // Whether most of the shot is lit (the orange layer), or most of it is dark (the layer faded out).
    static bool Lit(const Shot& s, bool lit) {
        if (!s.Ok()) return false;
        int bright = 0;
        for (int y = 0; y < s.Height(); ++y)
            for (int x = 0; x < s.Width(); ++x) bright += ((s.Pixel(x, y) >> 16) & 255) > 0x60;
        const double share = double(bright) / (s.Width() * s.Height());
        return lit ? share > 0.8 : share < 0.05;
    }
    // Left alone for a while, then changed: both pictures follow within the bound. Prints how long
    // each took and the program's CPU time over the rest.
    void RestThenChange(const std::function<void()>& change, bool lit, const char* what) {
        SCOPED_TRACE(what);
        const double cpu = session->CpuSeconds();
        std::this_thread::sleep_for(std::chrono::duration<double>(kRestSeconds));  // the rest itself
        const double rested = session->CpuSeconds() - cpu;
        change();
        const auto start = std::chrono::steady_clock::now();
        const auto since = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        const bool monitor = session->WaitUntil([&] { return Lit(MonitorShot(), lit); }, kShowsWithinSeconds);
        const double monitorSeconds = since();
        const bool preview = session->WaitUntil([&] { return Lit(PreviewShot(), lit); }, kShowsWithinSeconds);
        const double previewSeconds = since();
        std::printf(
            "[ still ] %s: %.2f CPU s over a %.0f s rest; the monitor after %.2f s, the preview after %.2f "
            "s\n",
            what, rested, kRestSeconds, monitorSeconds, previewSeconds);
        EXPECT_TRUE(monitor) << "the monitor did not follow the fader";
        EXPECT_TRUE(preview) << "the console's preview did not follow the fader";
        if (!monitor) session->SaveEvidence(std::string(what) + "-monitor", MonitorShot());
        if (!preview) session->SaveEvidence(std::string(what) + "-preview", PreviewShot());
    }

    testsupport::TempDir folder;
};

TEST_F(OperatorStillShowTest, AChangeWhileTheShowRestsShowsAtOnce) {
    // The preview opened by its divider, then both pictures show the layer.
    const WindowInfo c = Console();
    session->Drag(c.x + kPreviewDividerX, c.y + kPreviewDividerY, c.x + 480, c.y + kPreviewDividerY);
    ASSERT_TRUE(session->WaitUntil([&] { return Lit(PreviewShot(), true); }, 60))
        << "the preview shows no layer";
    ASSERT_TRUE(session->WaitUntil([&] { return Lit(MonitorShot(), true); }, 60))
        << "the monitor shows no layer";
    session->Settle();
    RestThenChange(
        [&] {
            const WindowInfo at = Console();
            session->Drag(at.x + kFaderX, at.y + kFaderTop, at.x + kFaderX, at.y + kFaderBottom);
        },
        false, "the fader dragged down");
    // The drag taken back from the keyboard: the value comes from the show's record.
    RestThenChange(
        [&] {
            FocusConsole();
            session->Key("ctrl+z");
        },
        true, "the drag undone");
}

}  // namespace
}  // namespace operatortest
