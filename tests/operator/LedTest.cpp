// The LED dimmer window as an operator meets it: a show with a picture opened, Window > LED Dimmer
// chosen, the output switched on with the window's check box and one fixture added through
// Devices > Add Devices…; the layout view shows the show's picture under the fixture.
#include <gtest/gtest.h>
#include <sys/wait.h>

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
#include "tests/support/TempDir.h"

namespace operatortest {
namespace {

std::string Slurp(const std::string& path) {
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

class OperatorLedTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string wm = OperatorSession::DefaultWindowManager();
        for (const char* tool : {"Xvfb", "xdotool", "wmctrl", wm.c_str()})
            if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
        // The fixture show: a filled layer and a picture layer, its compositions beside it.
        const std::string from = std::string(ORBILUME_SOURCE_DIR) + "/tests/Orbilume/CSources/fixtures/";
        for (const char* f : {"show.obm", "fill.qtz", "tint.qtz", "picture.qtz", "source.qtz", "wave.qtz"})
            std::ofstream(shows.File(f), std::ios::binary) << Slurp(from + f);
        OperatorSession::Options options;
        options.arguments = {shows.File("show.obm")};
        session = std::make_unique<OperatorSession>(options);
        ASSERT_EQ(session->Failure(), "");
        ASSERT_TRUE(session->WaitUntil([&] { return ShowWindows().size() >= 2; }, 90)) << "no show windows";
        session->Settle();
    }
    void TearDown() override {
        if (!session) return;
        if (HasFailure())
            session->SaveEvidence(::testing::UnitTest::GetInstance()->current_test_info()->name());
        const int status = session->Quit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << session->Errors();
        EXPECT_FALSE(session->HasSanitizerReport()) << session->Errors();
    }

    std::vector<WindowInfo> ShowWindows() {
        std::vector<WindowInfo> docs;
        for (const WindowInfo& w : session->Windows())
            if (w.title.find("-Orbilume") != std::string::npos) docs.push_back(w);
        return docs;
    }
    WindowInfo Dimmer() {
        for (const WindowInfo& w : session->Windows())
            if (w.title.find("LED Dimmer") != std::string::npos) return w;
        return {};
    }

    // The item of the menu (by its command) of the key window's strip, chosen from the keyboard.
    bool Choose(const std::vector<std::string>& bar, const std::string& menu, const std::string& command) {
        const auto it = std::find(bar.begin(), bar.end(), menu);
        if (it == bar.end()) return false;
        MenuDriver menus(*session);
        const WindowInfo popup = menus.OpenTitle(int(it - bar.begin()));
        if (!popup.id) return false;
        const MenuModel model = LoadMenu(menu);
        const int index = model.Find(command);
        if (index < 0 || !menus.MoveTo(popup, MenuDriver::Row{model.RowTop(size_t(index)), 20})) {
            menus.CloseAll();
            return false;
        }
        session->Key("Return");
        return session->WaitUntil([&] { return session->PopUps().empty(); }, 5);
    }

    testsupport::TempDir shows;
    std::unique_ptr<OperatorSession> session;
};

TEST_F(OperatorLedTest, TheDimmerWindowShowsThePictureUnderAPlacedFixture) {
    // The console (the larger show window) in front, then Window > LED Dimmer.
    std::vector<WindowInfo> docs = ShowWindows();
    const WindowInfo console = *std::max_element(docs.begin(), docs.end(), [](const auto& a, const auto& b) {
        return a.width * a.height < b.width * b.height;
    });
    const WindowInfo monitor = console.id == docs[0].id ? docs[1] : docs[0];
    session->Click(console.x + console.width / 2, console.y + 80);
    ASSERT_TRUE(Choose(LoadBar("APPW"), "WINDOW", "CAppCmd_DMatx")) << "Window > LED Dimmer";
    WindowInfo dimmer = session->WaitForWindow([](const WindowInfo& w) { return w.title == "LED Dimmer"; }, 15);
    ASSERT_NE(dimmer.id, 0u) << "no window titled \"LED Dimmer\"";
    session->Settle(1);
    dimmer = Dimmer();

    // The dimmer's bar: the document windows' with the dimmer's menus before Window.
    std::vector<std::string> bar = LoadBar("APPW");
    const std::vector<std::string> own = LoadBar("DIMCTL");
    bar.insert(std::find(bar.begin(), bar.end(), "WINDOW"), own.begin(), own.end());
    ASSERT_TRUE(Choose(bar, "DIMDEVICES", "cDimDevAdd")) << "Devices > Add Devices…";
    const WindowInfo dialog = session->WaitForWindow(
        [](const WindowInfo& w) { return w.title.find("Add Devices") != std::string::npos; }, 15);
    ASSERT_NE(dialog.id, 0u) << "no add-devices dialog";
    session->Settle(1);
    // The definition: its selector at the top right of the labels pops the definitions up; the
    // first one is chosen from the keyboard, then the dialog's default button.
    session->Click(dialog.x + dialog.width - 60, dialog.y + 31);
    ASSERT_TRUE(session->WaitUntil([&] { return !session->PopUps().empty(); }, 5)) << "no definitions menu";
    session->Key("Down");
    session->Key("Return");
    ASSERT_TRUE(session->WaitUntil([&] { return session->PopUps().empty(); }, 5));
    session->Settle(0.5);
    session->Key("Return");
    ASSERT_TRUE(session->WaitUntil(
        [&] {
            for (const WindowInfo& w : session->Windows())
                if (w.id == dialog.id) return false;
            return true;
        },
        10))
        << "the dialog stayed";

    // The output check box at the right end of the header strip.
    session->Click(dimmer.x + dimmer.width - 70, dimmer.y + 8 + 11);
    session->Settle(2);

    // The layout view: left of the device list, below the header; the fixture spans the canvas's
    // width across the view's middle. Inside it, the picture: not the view's black, and the
    // monitor's own main colour.
    const int viewX = dimmer.x + 8, viewY = dimmer.y + 8 + 22 + 6;
    const int viewW = std::max(10, dimmer.width - 8 - 360 - 6 - 8), viewH = dimmer.height - (viewY - dimmer.y) - 8;
    const Shot inside = session->Capture(viewX + viewW / 4, viewY + viewH / 2 - 10, viewW / 2, 20);
    const auto [colour, share] = Dominant(inside);
    const auto [monitorColour, monitorShare] =
        Dominant(session->Capture(monitor.x + monitor.width / 4, monitor.y + monitor.height / 3, monitor.width / 2,
                                  monitor.height / 3));
    EXPECT_FALSE(Near(colour, 0, 8)) << std::hex << colour << " (" << share << ")";
    EXPECT_TRUE(Near(colour, monitorColour, 24))
        << std::hex << "view " << colour << " monitor " << monitorColour << " (" << monitorShare << ")";
}

}  // namespace
}  // namespace operatortest
