// The operation panel of a running program, with the LED output on, driven from headless Chromium
// (puppeteer-core, tests/support/peers/node), without a password and with one: a bounded burst of page,
// entry-list and monitor requests is answered, a flood of strangers from other addresses (without
// a cookie, guessing the password when there is one) leaves the operator's session working, a
// slider moved on the page changes the picture, and the program stays responsive (its menus open,
// it quits cleanly).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Orbilume/CSources/Http/FormPassword.h"
#include "tests/operator/MenuDriver.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/PanelPreferences.h"
#include "tests/operator/ShowFixture.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"

namespace operatortest {
namespace {

constexpr int kPanelPort = 8087;  // inside the suite's own network namespace
constexpr int kRequests = 300;
constexpr int kStrangers = 300;
// The LED window's Output check box from the client window's top right (menu strip included).
constexpr int kCheckRight = 66;
constexpr int kCheckTop = 40;

// One layer, orange, through a tint whose amount (0: none, 1: all blue) follows the OSC address
// "/tint", which the panel's form sends.
const char kShow[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_OBMX>\n<YOBM_OBMX_mixs>\n<YOBM_MIXS luid=\"2\">\n"
    "<YOBM_MIXS_lyrs>\n<YOBM_LAYR name=\"Fill\">\n<YOBM_LAYR_unit>\n<YOBM_UNIT unid=\"1\" "
    "spec=\"fill.qtz\">\n"
    "<YOBM_UNIT_flts>\n<YOBM_UNIT unid=\"2\" spec=\"tint.qtz\">\n<YOBM_UNIT_inps>\n"
    "<YOBM_INPT spec=\"Amount\" valu=\"0\">\n<YOBM_INPT_ctrl>\n<YUND_PRMS>\n<YUND_PRMS_prms>\n"
    "<YUND_PRAM i=\"type\" v=\"osc\"/>\n<YUND_PRAM i=\"oscadr\" v=\"/tint\"/>\n</YUND_PRMS_prms>\n"
    "</YUND_PRMS>\n</YOBM_INPT_ctrl>\n</YOBM_INPT>\n</YOBM_UNIT_inps>\n</YOBM_UNIT>\n</YOBM_UNIT_flts>\n"
    "</YOBM_UNIT>\n</YOBM_LAYR_unit>\n</YOBM_LAYR>\n</YOBM_MIXS_lyrs>\n</YOBM_MIXS>\n</YOBM_OBMX_mixs>\n"
    "</YOBM_OBMX>\n";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

class OperatorPanelTest : public ShowFixture {
protected:
    void SetUp() override {
        if (!Have("node")) GTEST_SKIP() << "node is not installed";
        chromium = std::getenv("CHROMIUM") ? std::getenv("CHROMIUM") : "/usr/bin/chromium";
        if (access(chromium.c_str(), X_OK) != 0) GTEST_SKIP() << "chromium is not installed";
        node = std::string(ORBILUME_SOURCE_DIR) + "/tests/support/peers/node";
        if (access((node + "/node_modules/puppeteer-core").c_str(), R_OK) != 0)
            GTEST_SKIP() << "puppeteer-core is not installed (npm ci in " << node << ")";
        root.Write("show.obm", kShow);
        for (const char* file : {"fill.qtz", "tint.qtz"})
            root.Write(file, ReadFile(std::string(ORBILUME_SOURCE_DIR) +
                                      "/tests/Orbilume/CSources/fixtures/" + file));
        ShowFixture::SetUp();
    }
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options;
        options.arguments = {root.File("show.obm")};
        options.homeFiles = {
            {"config/orbilume/orbilume.plist",
             PanelPreferences(kPanelPort, root.Path(),
                              password.empty() ? std::string() : FormPassword::Store(password))}};
        return options;
    }

    void MovesAParameterThroughAFloodAndStaysResponsive();

    testsupport::TempDir root;
    std::string chromium;
    std::string node;
    std::string password;  // none when empty
};

class OperatorPanelPasswordTest : public OperatorPanelTest {
protected:
    OperatorPanelPasswordTest() { password = "stage42"; }
};

TEST_F(OperatorPanelTest, WithTheLedOutputOnThePanelMovesAParameterAndTheProgramStaysResponsive) {
    MovesAParameterThroughAFloodAndStaysResponsive();
}

TEST_F(OperatorPanelPasswordTest, WithAPasswordStrangersGuessingLeaveTheOperatorsSessionWorking) {
    MovesAParameterThroughAFloodAndStaysResponsive();
}

// The settings dialog takes a name the panel is reached by (a DNS alias): refused before, answered
// once the operator typed it into "Also answers to:" and pressed Return.
TEST_F(OperatorPanelTest, AnAliasTypedIntoTheSettingsIsAnswered) {
    const std::string ask =
        "curl -s --noproxy '*' --max-time 10 -o /dev/null -w '%{http_code}' -H 'Host: "
        "stage-pc.example:" +
        std::to_string(kPanelPort) + "' http://127.0.0.1:" + std::to_string(kPanelPort) + "/.osceq";
    ASSERT_EQ(testsupport::CommandOutput(ask), "403");
    FocusConsole();
    ASSERT_TRUE(ChooseItem({"FILE", "INPUTS", "cFormSvr"}))
        << "the menus did not reach the panel's settings: " << menuFailure;
    const WindowInfo dialog = session->WaitForWindow(
        [](const WindowInfo& w) { return w.title.find("Operation Panel") != std::string::npos; }, 15);
    ASSERT_NE(dialog.id, 0u) << "no settings dialog";
    session->Settle(1);
    // Where the manager has placed it by now (not where it first appeared).
    WindowInfo placed = dialog;
    for (const WindowInfo& w : session->Windows())
        if (w.id == dialog.id) placed = w;
    // The field's row of the layout (FORMSVRDLG): 204 to 226 above the bottom, from 138 on the left.
    const int fieldX = placed.x + 138, fieldY = placed.y + placed.height - 226;
    const Shot empty = session->Capture(fieldX, fieldY, 200, 22);
    session->Click(fieldX + 60, fieldY + 11);
    session->Type("stage-pc.example");
    // Return only once the field shows what was typed.
    ASSERT_TRUE(session->WaitUntil(
        [&] { return empty.ChangedShare(session->Capture(fieldX, fieldY, 200, 22)) > 0.02; }, 20))
        << "the alias typed did not show in its field";
    session->Key("Return");
    EXPECT_TRUE(session->WaitUntil(
        [&] {
            for (const WindowInfo& w : session->Windows())
                if (w.id == dialog.id) return false;
            return true;
        },
        30))
        << "the dialog stayed open";
    EXPECT_TRUE(session->WaitUntil([&] { return testsupport::CommandOutput(ask) == "200"; }, 20))
        << testsupport::CommandOutput(ask);
    if (HasFailure()) session->SaveEvidence("panel-settings");
}

void OperatorPanelTest::MovesAParameterThroughAFloodAndStaysResponsive() {
    // Window > LED Dimmer opens the LED window; its Output check box (top right) turns the output on.
    std::vector<::Window> earlier;
    for (const WindowInfo& w : session->Windows()) earlier.push_back(w.id);
    ASSERT_TRUE(ChooseItem({"WINDOW", "CAppCmd_DMatx"}))
        << "the menus did not reach LED Dimmer: " << menuFailure;
    const WindowInfo led = session->WaitForWindow(
        [&](const WindowInfo& w) { return std::find(earlier.begin(), earlier.end(), w.id) == earlier.end(); },
        30);
    ASSERT_NE(led.id, 0u) << "no LED window";
    session->Settle(1);
    const Shot offBox = session->Capture(led.x + led.width - 120, led.y, 120, 60);
    session->Click(led.x + led.width - kCheckRight, led.y + kCheckTop);
    ASSERT_TRUE(session->WaitUntil(
        [&] { return offBox.ChangedShare(session->Capture(led.x + led.width - 120, led.y, 120, 60)) > 0.01; },
        30))
        << "the Output check box did not change";

    // The monitor in front, where the LED window may have covered it.
    const WindowInfo monitor = Monitor();
    ASSERT_NE(monitor.id, 0u);
    session->Activate(monitor.id);
    session->Settle(1);
    const Shot before = session->Capture(monitor);

    const std::string base = "http://127.0.0.1:" + std::to_string(kPanelPort);
    const std::string out = testsupport::CommandOutput(
        "HOME='" + session->Home().Path() + "' CHROMIUM='" + chromium + "' timeout 240 node '" + node +
        "/panel-load.js' " + base + " show.html /tint 1 " + std::to_string(kRequests) + " " +
        std::to_string(kStrangers) + " '" + password + "' 2>&1");
    ASSERT_NE(out.find("done"), std::string::npos) << out << "\n" << session->Errors();
    EXPECT_NE(out.find("answered " + std::to_string(kRequests) + " of"), std::string::npos) << out;
    // Every stranger was answered, and none got in with a guess.
    EXPECT_NE(out.find("strangers answered " + std::to_string(kStrangers) + " of"), std::string::npos) << out;
    const size_t strangerStatuses = out.find("stranger statuses ");
    ASSERT_NE(strangerStatuses, std::string::npos) << out;
    const std::string statuses =
        out.substr(strangerStatuses, out.find('\n', strangerStatuses) - strangerStatuses);
    std::printf("%s\n", statuses.c_str());  // for the record
    if (!password.empty()) {
        EXPECT_EQ(statuses.find(" 200:"), std::string::npos) << out;
    }
    // The form went out in the session opened before the strangers came.
    EXPECT_NE(out.find("post 204"), std::string::npos) << out;
    ASSERT_TRUE(session->Running()) << session->Errors();

    // The tint went from none to all: the monitor's orange turned blue.
    EXPECT_TRUE(session->WaitUntil([&] { return before.ChangedShare(session->Capture(monitor)) > 0.5; }, 20))
        << "the picture did not follow the panel";

    // The program still answers the operator: a menu opens and closes.
    FocusConsole();
    MenuDriver menus(*session);
    const WindowInfo popup = menus.OpenTitle(Title("WINDOW"));
    EXPECT_NE(popup.id, 0u) << "no menu opened after the panel's load";
    menus.CloseAll();
}

}  // namespace
}  // namespace operatortest
