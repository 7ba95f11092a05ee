/*
 * Exercises the application delegate: first by calling its callbacks directly, then through one
 * whole launch with real signals. The direct tests use the fixture's recording root and compare
 * the message ids and file names it collected. The launch test hands Boot's create and destroy
 * functions to the delegate instead, so root and loop exist only during the run. What they
 * recorded is therefore copied to a static log, which the test reads after Run has returned.
 */
#include <signal.h>
#include <unistd.h>

#include <string>

#include "Common/ObjC/CExtCmd.h"
#include "Platform/AppKit/Application.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/loops/MainLoopFixture.h"

namespace {

using AppDelegateTest = MainLoopFixture;
using Reply = plat::ApplicationDelegate::TerminateReply;

// Gives an empty string when getcwd fails, for instance on a path longer than the buffer.
std::string Cwd() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
}

TEST_F(AppDelegateTest, AFileOpensOnceAndNoUntitledFollows) {
    delegate.OpenFile("show.obm");
    delegate.OpenFile("/abs/other.obm");
    delegate.DidFinishLaunching();
    delegate.OpenUntitledFile();
    // The relative name is expected with the working directory in front, the absolute one
    // unchanged.
    EXPECT_EQ(root.files, (std::vector<std::string>{Cwd() + "/show.obm", "/abs/other.obm"}));
    EXPECT_EQ(root.Count("CExtCmd_Open"), 2);
}

TEST_F(AppDelegateTest, LaunchWithoutFilesOpensOneUntitled) {
    delegate.DidFinishLaunching();
    delegate.OpenUntitledFile();
    // Launch and untitled request together leave a single entry, and "-" stands for a document
    // without a file.
    EXPECT_EQ(root.files, (std::vector<std::string>{"-"}));
    EXPECT_TRUE(delegate.Opened());
}

TEST_F(AppDelegateTest, AConsumedQuitCancelsAndStaysPending) {
    // One veto: the root consumes the first quit, which stays pending, and the second request goes
    // through and clears it.
    root.vetoes = 1;
    EXPECT_EQ(delegate.ShouldTerminate(), Reply::kCancel);
    EXPECT_TRUE(loop->QuitPending());
    EXPECT_EQ(delegate.ShouldTerminate(), Reply::kNow);
    EXPECT_FALSE(loop->QuitPending());
    EXPECT_EQ(root.Count("CMainLoopBase_Quit"), 2);
    delegate.SetMain(nullptr);
    EXPECT_EQ(delegate.ShouldTerminate(), Reply::kNow);  // no loop: nobody to ask
    EXPECT_EQ(root.Count("CMainLoopBase_Quit"), 2);
}

TEST_F(AppDelegateTest, ActivationSwitchesTheLoop) {
    delegate.DidResignActive();
    EXPECT_FALSE(loop->IsActive());
    delegate.DidBecomeActive();
    EXPECT_TRUE(loop->IsActive());
    EXPECT_EQ(root.Count("CMainLoopBase_Switch"), 2);
}

TEST_F(AppDelegateTest, AppleEventsReportWhetherTheRootTookThem) {
    for (bool take : {false, true}) {
        root.takeAppleEvents = take;
        CExtCmdAE cmd(nullptr, nullptr);
        LHandler::Dispatch(LMessage(CExtCmd_AE, &cmd, &root));
        EXPECT_EQ(cmd.Handled(), take);
    }
    // The loop above sent two messages straight to the root; this call through the delegate makes
    // the third.
    delegate.HandleAppleEvent(nullptr, nullptr);
    EXPECT_EQ(root.Count("CExtCmd_AE"), 3);
}

// The whole launch on the application loop: a file argument, a vetoed SIGTERM, then SIGINT.
struct Boot {
    static RecordingRoot* root;
    static CMacMainLoop* loop;
    static std::vector<std::string> log;
    static void Create() {
        log.push_back("create");
        root = new RecordingRoot;
        root->vetoes = 1;
        loop = new CMacMainLoop(root);
    }
    static void Destroy() {
        log.push_back("destroy");
        // The records must be copied before the root is deleted. Ids go in ahead of files, which
        // fixes the order of the expected log.
        log.insert(log.end(), root->ids.begin(), root->ids.end());
        log.insert(log.end(), root->files.begin(), root->files.end());
        // The loop was built on the root, so it goes first.
        delete loop;
        delete root;
    }
};
RecordingRoot* Boot::root = nullptr;
CMacMainLoop* Boot::loop = nullptr;
std::vector<std::string> Boot::log;

TEST(AppDelegateRunTest, FileOpenVetoedQuitThenExit) {
    testsupport::HeadlessScreens screens;
    CMacWindowMgr mgr;
    AppDelegate delegate(&Boot::Create, &Boot::Destroy);
    plat::Application* app = plat::Application::Shared();
    app->Deactivate();
    app->SetDelegate(&delegate);
    int raised = 0;
    auto timer = plat::RunLoopTimer::Create(
        plat::ClockNow() + 0.03, 0.03,
        [](plat::RunLoopTimer*, void* info) {
            int& n = *static_cast<int*>(info);
            // The first firing raises SIGTERM, whose quit uses up the single veto; the second
            // raises SIGINT, which ends Run. That gives two raises and two quit messages.
            raise(n++ == 0 ? SIGTERM : SIGINT);
        },
        &raised);
    EXPECT_TRUE(plat::RunLoop::Main()->AddTimer(timer.get(), plat::kRunLoopCommonModes));
    const char* argv[] = {"orbilume", "/tmp/a.obm", nullptr};
    EXPECT_EQ(app->Run(2, const_cast<char**>(argv)), 0);
    // The timer repeats and points at a local variable, so it is stopped before that variable goes
    // out of scope.
    timer->Invalidate();
    timer = nullptr;
    app->SetDelegate(nullptr);
    EXPECT_EQ(raised, 2);
    EXPECT_EQ(Boot::log,
              (std::vector<std::string>{"create", "destroy", "CExtCmd_Open", "CMainLoopBase_Switch",
                                        "CMainLoopBase_Quit", "CMainLoopBase_Quit", "/tmp/a.obm"}));
}

}  // namespace
