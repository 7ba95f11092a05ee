// The messages opening a show puts up: a show the panel opens (uploaded with curl) is answered before
// its message shows, and the click on OK never reaches the console under it; a show naming huge
// compositions shows a message that fits the screen and closes with OK; a show whose only missing
// composition is an image input's source names it; a kept copy of an interrupted preferences save that
// is not the file's own is set aside, never applied, and the operator is told where it is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/operator/MenuDriver.h"
#include "tests/operator/OperatorSession.h"
#include "tests/operator/PanelPreferences.h"
#include "tests/operator/ShowFixture.h"
#include "tests/operator/ShownTexts.h"
#include "tests/support/basics/BackgroundCommand.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"

namespace operatortest {
namespace {

constexpr int kPort = 8089;  // inside the suite's own network namespace
constexpr int kRounds = 20;
// The first title of the console's menu strip (from its client window's top-left): a press there
// opens a menu.
constexpr int kTitleX = 20, kTitleY = 10;

std::string ShowNaming(const std::vector<std::string>& compositions) {
    std::string layers;
    int id = 1;
    for (const std::string& c : compositions)
        layers += "<YOBM_LAYR name=\"L\">\n<YOBM_LAYR_unit>\n<YOBM_UNIT unid=\"" + std::to_string(id++) +
                  "\" spec=\"" + c + "\"/>\n</YOBM_LAYR_unit>\n</YOBM_LAYR>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_OBMX>\n<YOBM_OBMX_mixs>\n<YOBM_MIXS luid=\"" +
           std::to_string(id) + "\">\n<YOBM_MIXS_lyrs>\n" + layers +
           "</YOBM_MIXS_lyrs>\n</YOBM_MIXS>\n</YOBM_OBMX_mixs>\n</YOBM_OBMX>\n";
}

bool IsMessage(const WindowInfo& w) {
    return w.ours && w.title.find("-Orbilume") == std::string::npos &&
           (w.type == "DIALOG" || w.title == "Orbilume");
}

// OK: the default button at the box's bottom right.
void ClickOk(OperatorSession& session, const WindowInfo& box) {
    session.Click(box.x + box.width - 40, box.y + box.height - 18);
}

class OperatorPanelOpenTest : public ShowFixture {
protected:
    void SetUp() override {
        if (!Have("curl")) GTEST_SKIP() << "curl is not installed";
        root.Write("index.html", "<html><body>panel</body></html>\n");  // a page: it opens the session
        ShowFixture::SetUp();
    }
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options;
        options.homeFiles = {{"config/orbilume/orbilume.plist", PanelPreferences(kPort, root.Path())}};
        // A page of the panel's own: the first request takes its session from it.
        root.Write("index.html", "<!DOCTYPE html><html><body>panel</body></html>\n");
        return options;
    }
    // curl against the panel with the session's cookie and the panel's own origin; its output and
    // the seconds it took.
    std::string Curl(const std::string& args, double* seconds = nullptr) {
        const auto start = std::chrono::steady_clock::now();
        const std::string out = testsupport::CommandOutput(
            "curl -s --noproxy '*' --max-time 20 -o /dev/null -w '%{http_code}' -b '" + jar + "' -c '" + jar +
            "' -H 'Origin: " + base + "' " + args + " 2>&1");
        if (seconds)
            *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return out;
    }

    testsupport::TempDir root;
    testsupport::TempDir work;
    std::string base = "http://127.0.0.1:" + std::to_string(kPort);
    std::string jar = work.File("cookies");
};

TEST_F(OperatorPanelOpenTest, AShowOpenedFromThePanelIsAnsweredAndItsOkReachesNothingBelow) {
    ASSERT_NE(Curl(base + "/index.html"), "000") << "the panel does not answer";
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string name = "show-" + std::to_string(round) + ".obm";
        work.Write(name, ShowNaming({"gone-" + std::to_string(round) + ".qtz"}));
        EXPECT_EQ(Curl("-F '/upload=@" + work.File(name) + ";filename=" + name + "' " + base + "/.Osceq"),
                  "204");
        // The open is answered at once, while its message waits for nobody.
        double took = 0;
        const std::string opened = Curl("-d 'open=" + name + "' " + base + "/.Cmd", &took);
        ASSERT_EQ(opened, "204") << "the open was not answered in time";
        const WindowInfo box = session->WaitForWindow(IsMessage, 30);
        ASSERT_NE(box.id, 0u) << "no message for the missing composition";
        EXPECT_LT(took, 30) << "the panel's request waited for the message";
        session->Settle(1);
        // The new show's console moved so that its strip's first title lies right under OK (the
        // manager keeps the message above it): placed, then corrected by what the manager made of it.
        ASSERT_NE(Console().id, 0u);
        const int okX = box.x + box.width - 40, okY = box.y + box.height - 18;
        int frameX = okX - kTitleX, frameY = okY - kTitleY;
        const auto placed = [&] { return Console().x + kTitleX == okX && Console().y + kTitleY == okY; };
        for (int pass = 0; pass < 2 && !placed(); ++pass) {
            const WindowInfo console = Console();
            session->MoveResize(console.id, frameX, frameY);
            session->WaitUntil([&] { return Console().x != console.x || Console().y != console.y; }, 5);
            frameX += okX - kTitleX - Console().x;
            frameY += okY - kTitleY - Console().y;
        }
        EXPECT_EQ(Console().x + kTitleX, okX);
        EXPECT_EQ(Console().y + kTitleY, okY);
        session->Activate(box.id);
        session->Settle(1);
        ClickOk(*session, box);
        ASSERT_TRUE(session->WaitUntil(
            [&] {
                const auto all = session->Windows();
                return std::none_of(all.begin(), all.end(),
                                    [&](const WindowInfo& w) { return w.id == box.id; });
            },
            20))
            << "OK did not close the message";
        session->Drain();
        EXPECT_TRUE(session->PopUps().empty()) << "the click on OK opened a menu below it";
        if (!session->PopUps().empty()) session->Key("Escape");
        ASSERT_TRUE(session->Running()) << session->Errors();
    }
}

// The position of a window in the server's stacking of the root's children (its manager's frame, or
// the window itself), bottom first; -1 when it is not shown. What the screen shows, whatever list
// the manager keeps (fluxbox's _NET_CLIENT_LIST_STACKING stays as the windows were mapped).
int StackPosition(OperatorSession& session, ::Window id) {
    ::Display* x = session.X();
    XSync(x, False);
    const ::Window root = DefaultRootWindow(x);
    ::Window top = id;
    for (int depth = 0; depth < 8; ++depth) {
        ::Window r = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, top, &r, &parent, &children, &count)) return -1;
        if (children) XFree(children);
        if (parent == root) break;
        top = parent;
    }
    ::Window r = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, root, &r, &parent, &children, &count)) return -1;
    int position = -1;
    for (unsigned i = 0; i < count; ++i)
        if (children[i] == top) position = int(i);
    if (children) XFree(children);
    return position;
}

// A show the panel opens in place of the one on screen takes what the operator had open over the
// old one with it: a menu held open in the old console closes, and the panel's settings dialog,
// open in front of the old show, stays in front of the new one. Under the case's manager, then
// fluxbox and xfwm4 (fluxbox puts each window it takes up in front, whatever was asked before).
TEST_F(OperatorPanelOpenTest, AShowThePanelOpensLeavesNoMenuOfTheOldOneAndTheSettingsInFront) {
    std::vector<std::string> managers = {OperatorSession::DefaultWindowManager()};
    for (const char* wm : {"openbox", "fluxbox", "xfwm4"})
        if (wm != managers[0]) managers.emplace_back(wm);
    for (const std::string& wm : managers) {
        SCOPED_TRACE(wm);
        if (wm != managers[0]) {
            if (!ManagerInstalled(wm)) continue;
            RestartUnder(wm);
            if (HasFatalFailure()) return;
        }
        ASSERT_NE(Curl(base + "/index.html"), "000") << "the panel does not answer";
        for (const char* name : {"next.obm", "third.obm"}) {
            work.Write(name, ShowNaming({}));
            ASSERT_EQ(Curl("-F '/upload=@" + work.File(name) + ";filename=" + name + "' " + base + "/.Osceq"),
                      "204");
        }
        auto replaced = [&](::Window old) {
            return session->WaitUntil([&] { return Console().id != 0 && Console().id != old; }, 60);
        };

        // A menu of the console's strip, held open while the panel opens another show.
        const WindowInfo first = FocusConsole();
        ASSERT_NE(first.id, 0u);
        MenuDriver menus(*session);
        ASSERT_NE(menus.OpenTitle(Title("WINDOW")).id, 0u) << "no menu opened";
        EXPECT_EQ(Curl("-d 'open=next.obm' " + base + "/.Cmd"), "204");
        ASSERT_TRUE(replaced(first.id)) << "the show was not replaced";
        EXPECT_TRUE(session->WaitUntil([&] { return session->PopUps().empty(); }, 20))
            << "the old console's menu stayed over the new show";
        if (!session->PopUps().empty()) {
            session->SaveEvidence("panel-open-menu-" + wm);
            session->Key("Escape");
        }

        // The settings dialog in front of the show while the panel opens another.
        const WindowInfo second = FocusConsole();
        ASSERT_TRUE(ChooseItem({"FILE", "INPUTS", "cFormSvr"}))
            << "the menus did not reach the settings: " << menuFailure;
        const WindowInfo dialog = session->WaitForWindow(
            [](const WindowInfo& w) { return w.title.find("Operation Panel") != std::string::npos; }, 15);
        ASSERT_NE(dialog.id, 0u) << "no settings dialog";
        session->Settle(1);
        ASSERT_GT(StackPosition(*session, dialog.id), StackPosition(*session, second.id));
        // The dialog as it shows in front, to hold the screen against once the show is replaced.
        const Shot inFront = session->Capture(dialog);
        EXPECT_EQ(Curl("-d 'open=third.obm' " + base + "/.Cmd"), "204");
        ASSERT_TRUE(replaced(second.id)) << "the show was not replaced";
        const WindowInfo third = Console();
        // The manager takes up the new windows when it gets to them.
        EXPECT_TRUE(session->WaitUntil(
            [&] { return StackPosition(*session, dialog.id) > StackPosition(*session, third.id); }, 10))
            << "the settings dialog went under the new console";
        EXPECT_TRUE(
            session->WaitUntil([&] { return session->Capture(dialog).ChangedShare(inFront) < 0.05; }, 10))
            << "the screen does not show the settings dialog where it was";
        if (HasFailure()) session->SaveEvidence("panel-open-dialog-" + wm);
        session->Activate(dialog.id);
        session->Settle(1);
        session->Key("Escape");
        EXPECT_TRUE(session->WaitUntilGone(dialog.id, 30)) << "Escape did not close the settings";
        ASSERT_TRUE(session->Running()) << session->Errors();
    }
}

// The same panel under fluxbox, which puts each window it takes up in front and may focus it a moment
// later.
class OperatorPanelOpenFluxboxTest : public OperatorPanelOpenTest {
protected:
    void SetUp() override {
        if (!ManagerInstalled("fluxbox")) GTEST_SKIP() << "fluxbox is not installed";
        OperatorPanelOpenTest::SetUp();
    }
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options = OperatorPanelOpenTest::SessionOptions();
        options.windowManager = "fluxbox";
        return options;
    }
};

// Ten shows the panel opens in turn, each in place of the one on screen while another program (the
// browser, here xlogo) is active: each one's console ends up in front of its monitor, with the
// keyboard, once the manager has taken both up (fluxbox may focus the monitor again after it focused
// the console).
TEST_F(OperatorPanelOpenFluxboxTest, EachShowThePanelOpensHasItsConsoleInFrontOfItsMonitor) {
    if (!Have("xlogo")) GTEST_SKIP() << "xlogo is not installed";
    ASSERT_NE(Curl(base + "/index.html"), "000") << "the panel does not answer";
    testsupport::BackgroundCommand browser("DISPLAY=" + session->DisplayName() +
                                           " exec xlogo -geometry 200x150+1100+600");
    const WindowInfo other =
        session->WaitForWindow([](const WindowInfo& w) { return !w.ours && w.title == "xlogo"; });
    ASSERT_NE(other.id, 0u) << "no xlogo window";
    constexpr int kShows = 10;
    for (int round = 0; round < kShows; ++round) {
        const std::string name = "round-" + std::to_string(round) + ".obm";
        work.Write(name, ShowNaming({}));
        ASSERT_EQ(Curl("-F '/upload=@" + work.File(name) + ";filename=" + name + "' " + base + "/.Osceq"),
                  "204");
    }
    int behind = 0;
    for (int round = 0; round < kShows; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const ::Window old = Console().id;
        // The browser active, as when its page was clicked.
        session->Activate(other.id);
        session->WaitUntil([&] { return session->Focused() == other.id; }, 10);
        EXPECT_EQ(Curl("-d 'open=round-" + std::to_string(round) + ".obm' " + base + "/.Cmd"), "204");
        ASSERT_TRUE(session->WaitUntil(
            [&] { return Console().id != 0 && Console().id != old && DocumentWindows().size() == 2; }, 60))
            << "the show was not replaced";
        // Both taken up by the manager, and whatever it does a moment later done.
        ASSERT_TRUE(session->WaitUntil(
            [&] {
                return StackPosition(*session, Console().id) >= 0 &&
                       StackPosition(*session, Monitor().id) >= 0;
            },
            20));
        session->Drain(25);
        session->Settle(1.5);
        const WindowInfo console = Console(), monitor = Monitor();
        const bool front = StackPosition(*session, console.id) > StackPosition(*session, monitor.id);
        const bool keyed = session->Focused() == console.id;
        std::printf("round %d: console %s its monitor, the keyboard in %s\n", round, front ? "over" : "UNDER",
                    keyed                              ? "the console"
                    : session->Focused() == monitor.id ? "the MONITOR"
                                                       : "ANOTHER window");
        if (!front || !keyed) {
            ++behind;
            session->SaveEvidence("panel-open-monitor-" + std::to_string(round));
        }
    }
    EXPECT_EQ(behind, 0) << "rounds whose monitor came over the console or took the keyboard";
    ASSERT_TRUE(session->Running()) << session->Errors();
}

// A show naming 13 compositions of 100,000 characters each.
class OperatorLongNamesTest : public ShowFixture {
protected:
    OperatorSession::Options SessionOptions() override {
        std::vector<std::string> names;
        for (int i = 0; i < 13; ++i) names.push_back(std::to_string(i) + std::string(100000, 'n') + ".qtz");
        shows.Write("long.obm", ShowNaming(names));
        OperatorSession::Options options;
        options.arguments = {shows.File("long.obm")};
        return options;
    }
    // The message comes before the show's windows, so the fixture's wait for them is not used.
    void SetUp() override { StartSession(); }
    testsupport::TempDir shows;
};

// Reading 1.3 MB of names takes the sanitizer build about 8 CPU seconds more than a plain start; on
// two cores shared by eight test jobs that is minutes, hence the longer hang guards.
TEST_F(OperatorLongNamesTest, TheMessageFitsTheScreenAndOkClosesIt) {
    const WindowInfo box = session->WaitForWindow(IsMessage, 180);
    ASSERT_NE(box.id, 0u) << "no message for the missing compositions";
    const int sw = DisplayWidth(session->X(), DefaultScreen(session->X()));
    const int sh = DisplayHeight(session->X(), DefaultScreen(session->X()));
    EXPECT_GE(box.x, 0);
    EXPECT_GE(box.y, 0);
    EXPECT_LE(box.x + box.width, sw);
    EXPECT_LE(box.y + box.height, sh);
    session->Settle(1);
    ClickOk(*session, box);
    EXPECT_TRUE(session->WaitUntil(
        [&] {
            const auto all = session->Windows();
            return std::none_of(all.begin(), all.end(), [&](const WindowInfo& w) { return w.id == box.id; });
        },
        20))
        << "OK did not close the message";
    EXPECT_TRUE(session->WaitUntil([&] { return DocumentWindows().size() >= 2; }, 180)) << "no show windows";
}

// A start whose message comes before the show's windows (the fixture's wait for them is not used),
// with the texts the program drew.
class MessageAtStartFixture : public ShowFixture {
protected:
    void SetUp() override { StartSession(); }
    // Whether a window so titled drew a text holding the part.
    bool Drew(const std::string& title, const std::string& part) {
        for (const ShownTexts::Text& t : texts.Read())
            if (t.title == title && t.text.find(part) != std::string::npos) return true;
        return false;
    }
    ShownTexts texts;
};

// A show whose one missing composition is the source of its Image layer's input: the message and
// the layer's image slot name it.
class OperatorMissingImageSourceTest : public MessageAtStartFixture {
protected:
    OperatorSession::Options SessionOptions() override {
        shows.Write(
            "image.obm",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<YOBM_OBMX><YOBM_OBMX_mixs><YOBM_MIXS luid=\"3\">"
            "<YOBM_MIXS_lyrs><YOBM_LAYR name=\"L\"><YOBM_LAYR_unit><YOBM_UNIT unid=\"1\" "
            "spec=\"obImageInput.qtz\"><YOBM_UNIT_inps><YOBM_INPT spec=\"_protocolInput_Image\" valu=\"\">"
            "<YOBM_INPT_imgi><YOBM_UNIT unid=\"2\" spec=\"lost-source.qtz\"/></YOBM_INPT_imgi></YOBM_INPT>"
            "</YOBM_UNIT_inps></YOBM_UNIT></YOBM_LAYR_unit></YOBM_LAYR></YOBM_MIXS_lyrs></YOBM_MIXS>"
            "</YOBM_OBMX_mixs></YOBM_OBMX>\n");
        OperatorSession::Options options;
        options.arguments = {shows.File("image.obm")};
        options.environment = {texts.Environment()};
        return options;
    }
    testsupport::TempDir shows;
};

TEST_F(OperatorMissingImageSourceTest, TheOpenMessageNamesTheImageSource) {
    const WindowInfo box = session->WaitForWindow(IsMessage, 180);
    ASSERT_NE(box.id, 0u) << "no message for the missing image source";
    EXPECT_TRUE(session->WaitUntil([&] { return Drew(box.title, "lost-source.qtz"); }, 30))
        << "the message does not name the image source";
    session->Settle(1);
    ClickOk(*session, box);
    EXPECT_TRUE(session->WaitUntilGone(box.id, 20)) << "OK did not close the message";
    EXPECT_TRUE(session->WaitUntil([&] { return DocumentWindows().size() >= 2; }, 180)) << "no show windows";
    // The layer's image slot names the missing source, not None.
    EXPECT_TRUE(session->WaitUntil(
        [&] {
            for (const WindowInfo& w : DocumentWindows())
                if (Drew(w.title, "lost-source.qtz")) return true;
            return false;
        },
        30))
        << "the image slot does not name the missing source" << [&] {
               std::string all;
               for (const ShownTexts::Text& t : texts.Read()) all += t.title + ": " + t.text + "\n";
               return all;
           }();
}

// Preferences beside a kept copy of other contents in the old naming (no record of the file it was
// kept for): the start opens the preferences as they are, keeps the copy under a new name, and says so.
class OperatorKeptPreferencesTest : public MessageAtStartFixture {
protected:
    static constexpr const char* kStored =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n";
    static constexpr const char* kOther =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>other</key>"
        "<string>show</string></dict></plist>\n";
    OperatorSession::Options SessionOptions() override {
        OperatorSession::Options options;
        options.homeFiles = {{"config/orbilume/orbilume.plist", kStored}};
        options.prepareHome = [](const std::string& home) {
            const std::string folder = home + "/config/orbilume";
            struct stat st;
            if (::stat((folder + "/orbilume.plist").c_str(), &st) != 0) return;
            char name[64];
            std::snprintf(name, sizeof name, "/.orbilume.plist.orbkept-%llx",
                          static_cast<unsigned long long>(st.st_ino));
            std::FILE* f = std::fopen((folder + name).c_str(), "wb");
            if (!f) return;
            std::fputs(kOther, f);
            std::fclose(f);
        };
        options.environment = {texts.Environment()};
        return options;
    }
};

TEST_F(OperatorKeptPreferencesTest, TheCopyIsSetAsideAndNamed) {
    const WindowInfo box = session->WaitForWindow(IsMessage, 180);
    ASSERT_NE(box.id, 0u) << "no message for the kept copy";
    EXPECT_TRUE(session->WaitUntil([&] { return Drew(box.title, "copy).plist"); }, 30))
        << "the message does not name where the copy was kept";
    const std::string folder = session->Home().Path() + "/config/orbilume";
    EXPECT_EQ(Slurp(folder + "/orbilume.plist"), kStored) << "the copy was applied";
    EXPECT_EQ(Slurp(folder + "/orbilume (kept copy).plist"), kOther);
    session->Settle(1);
    ClickOk(*session, box);
    EXPECT_TRUE(session->WaitUntilGone(box.id, 20)) << "OK did not close the message";
    EXPECT_TRUE(session->WaitUntil([&] { return DocumentWindows().size() >= 2; }, 180)) << "no show windows";
}

}  // namespace
}  // namespace operatortest
