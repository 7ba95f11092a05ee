#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Common/ObjC/AppDelegate.h"
#include "Common/ObjC/MMainMenu.h"
#include "Lib3/LSources/CoreUI/CSeparatorPane.h"
#include "Lib3/LSources/Mac/SystemInfo.h"
#include "Orbilume/CSources/AppGlobals.h"
#include "Orbilume/CSources/CMainApp.h"
#include "Orbilume/CSources/Editors/CAppWindows.h"
#include "Orbilume/CSources/Editors/CConsoleWin.h"
#include "Orbilume/CSources/Editors/CDocMonitorWin.h"
#include "Orbilume/CSources/Editors/CStartupWin.h"
#include "Orbilume/CSources/Editors/UCtlDlgCmds.h"
#include "Orbilume/CSources/Engine/StartupTrace.h"
#include "Platform/AppKit/Application.h"
#include "Platform/Foundation/QuitTrace.h"
#include "Platform/Foundation/ThreadPriorityFloor.h"
#include "Platform/Graphics/Font.h"
#include "Platform/Graphics/Text.h"

namespace {

// The fonts the start-up window, then a show's first windows measure: loaded while the display and
// GL come up.
std::vector<plat::WarmFont> FontsToWarm() {
    std::vector<plat::WarmFont> fonts = CStartupWin::Fonts();
    for (const plat::WarmFont font : {plat::WarmFont{false, plat::Font::UserFontSize()},
                                      plat::WarmFont{false, plat::Font::SmallSystemFontSize()},
                                      plat::WarmFont{true, plat::Font::FixedPitchFontSize()}})
        fonts.push_back(font);
    return fonts;
}

}  // namespace

// Hands over to the application loop; files on the command line are the launch's open requests.
int main(int argc, char** argv) {
    // Before the first thread: a library's background writer at the lowest priority would hold
    // the exit for seconds on a busy machine.
    if (!plat::ThreadPriorityFloor::Install())
        std::fprintf(stderr, "orbilume: threads may sink to the lowest priority: %s\n", std::strerror(errno));
    // A write past the file-size limit fails with EFBIG (a recording then ends and keeps its movie)
    // instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    StartupTrace::Mark("main");
    plat::WarmUpText(FontsToWarm());
    ProbeSystemInfo(gSystemInfo);
    // Bit 0 of the first flag word asks for thick separator lines.
    CSeparatorPane::SetThickLines(gSystemInfo.flagWords[0] & 1);
    // Each document shows its mix in a monitor window.
    CDocMonitorWin::Install();
    // The application's own windows: start-up, video devices, view preferences, About.
    CAppWindows::Install();
    // Its console and sequence window.
    CDocConsoleWin::Install();
    // The documents' control-input dialogs.
    UCtlDlgCmds::Install();
    AppDelegate delegate(&CreateAppGlobals, &DeleteAppGlobals);
    plat::Application* app = plat::Application::Shared();
    delegate.SetQuitQuestion([] { return gMainApp && gMainApp->QuitWouldAsk(); });
    app->SetDelegate(&delegate);
    MMainMenu::InstallDefault();
    StartupTrace::Mark("run");
    // Runs after the static objects made from here on are destroyed.
    std::atexit([] { plat::QuitTrace::Mark("exit-handlers-done"); });
    int status = app->Run(argc, argv);
    app->SetDelegate(nullptr);
    app->SetMainMenu(nullptr);
    plat::QuitTrace::Mark("main-returns");
    return status;
}
