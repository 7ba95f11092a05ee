/*
 * Starts the application's global objects for real in a temporary home, compares the reported
 * order of creation and deletion with fixed lists, and checks in between that globals and
 * accessors agree. The environment, screens, bundle path and software GL are set up before
 * CreateAppGlobals, and the trace hook is installed last, so the trace begins with the first
 * global. Each phase clears the shared event list first, so a comparison sees only its own events.
 * The deletion list mirrors the creation list, so a new global belongs in both, at mirrored
 * places.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Common/ObjC/CClipboardHolder.h"
#include "Common/ObjC/CMacMainLoop.h"
#include "Common/ObjC/CMacWindowMgr.h"
#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Lib3/LSources/CoreData/CMainLoopBase.h"
#include "Lib3/LSources/CoreData/CMainLoopUI.h"
#include "Lib3/LSources/CoreData/LStrListRsrc.h"
#include "Lib3/LSources/CoreData/ResourceFileProvider.h"
#include "Lib3/LSources/CoreData/ResourceProviderChain.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/Mac/CProcessInfo.h"
#include "Lib3/LSources/Mac/CStdFolders.h"
#include "Orbilume/CSources/AppGlobals.h"
#include "Orbilume/CSources/CMainApp.h"
#include "Orbilume/CSources/Midi/CMidiClient.h"
#include "Platform/Foundation/Bundle.h"
#include "Platform/Resources/ResourceFile.h"
#include "tests/support/basics/EnvOverride.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/gl/GLFixture.h"

namespace {

// The hook is a plain function without a context argument, so the events live in a static list
// here. Callers get a reference and can clear it between phases.
std::vector<std::string>& Trace() {
    static std::vector<std::string> events;
    return events;
}

// A creation of CMidiClient is stored as "+CMidiClient", its deletion as "-CMidiClient".
void Record(const char* name, bool created) {
    Trace().push_back(std::string(created ? "+" : "-") + name);
}

// Mappings of the process that are writable and executable at once.
std::vector<std::string> WritableExecutableMappings() {
    std::vector<std::string> out;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // The permissions follow the first space: in "00400000-0040b000 rwxp ..." the space is at
        // index 17 and the four letters start at 18.
        const size_t space = line.find(' ');
        if (space != std::string::npos && line.compare(space + 1, 4, "rwxp") == 0) out.push_back(line);
        // The last letter is p for a private mapping and s for a shared one, so a line matches at
        // most one of the two tests.
        if (space != std::string::npos && line.compare(space + 1, 4, "rwxs") == 0) out.push_back(line);
    }
    return out;
}

TEST(AppGlobalsTest, CreatedInOrderAndDeletedOnceInReverse) {
    testsupport::TempDir home;  // the standard folders are made there
    testsupport::EnvOverride homeVar("HOME", home.Path().c_str());
    // By the XDG convention these two variables take precedence over the defaults under HOME, so
    // values from the developer's session could lead outside the temporary home.
    testsupport::EnvOverride config("XDG_CONFIG_HOME", nullptr);
    testsupport::EnvOverride data("XDG_DATA_HOME", nullptr);
    testsupport::HeadlessScreens screens;
    const std::string binary = ORBILUME_BINARY;  // <bundle>/bin/orbilume
    // The last "/bin/" is cut off with all that follows: "/x/app/bin/orbilume" gives "/x/app", and
    // an earlier "/bin/" in the path stays.
    plat::SetMainBundlePathForTesting(binary.substr(0, binary.rfind("/bin/")));
    testsupport::EnvOverride midi("ORBILUME_MIDI", "virtual");
    testsupport::UseSoftwareGL();
    // The GL driver keeps a page of its own code writable and executable once a context is made;
    // the application makes contexts ahead at start-up, so one made here shows what is the driver's.
    COpenGLContext_Cca::SetShared(COpenGLCommonCtx::Use());
    ASSERT_TRUE(COpenGLContext_Cca::MakeForPool());
    // Whole lines are kept, addresses included, so the later comparison also notices a driver
    // mapping that moved or changed its size.
    const std::vector<std::string> driverPages = WritableExecutableMappings();
    Trace().clear();
    SetAppGlobalsTrace(&Record);
    CreateAppGlobals();
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{
                  "+CMidiClient", "+CProcessInfo", "+CStdFolders", "+LMouse", "+LKeyboard", "+LTimerRoot",
                  "+CMacWindowMgr", "+ResourceFileProvider(system)", "+ResourceFileProvider(application)",
                  "+ResourceProviderChain", "+CEventWaker", "+CClipboardHolder", "+CMainApp"}));
    // The script-engine work-around never leaves a page writable and executable.
    ASSERT_TRUE(gMainApp);
    // The contexts made ahead must be finished first, or the mappings could still change while
    // they are read.
    gMainApp->WaitForStartContexts();
    EXPECT_EQ(WritableExecutableMappings(), driverPages);
    ASSERT_TRUE(gTimerRoot);
    ASSERT_TRUE(gEventWaker);
    ASSERT_TRUE(gMidiClient);
    EXPECT_EQ(CMidiClient::Get(), gMidiClient);
    EXPECT_NE(gMidiClient->ClientRef(), 0u);
    ASSERT_TRUE(gProcessInfo);
    ASSERT_TRUE(gStdFolders);
    ASSERT_TRUE(gWindowMgr);
    ASSERT_TRUE(gMainApp);
    ASSERT_TRUE(gClipboardHolder);
    EXPECT_EQ(CClipboardHolder::Get(), gClipboardHolder);
    EXPECT_EQ(CMacWindowMgr::Get(), gWindowMgr);
    ASSERT_TRUE(gMouse);
    EXPECT_EQ(LMouse::Get(), gMouse);
    EXPECT_EQ(LKeyboard::Get(), gKeyboard);
    // The real main-loop interface answers with the records.
    ASSERT_TRUE(CMainLoopUI::Get());
    EXPECT_EQ(CMainLoopUI::Get()->MouseRecord(), gMouse);
    EXPECT_EQ(CMainLoopUI::Get()->KeyboardRecord(), gKeyboard);
    EXPECT_EQ(CMainLoopBase::AppRoot(), gMainApp);
    EXPECT_EQ(CMacMainLoop::Get(), gMainApp->MainLoop());
    ASSERT_TRUE(gRsrcChain);
    EXPECT_EQ(ResourceProviderChain::Global(), gRsrcChain);
    EXPECT_EQ(gSystemRsrcProvider->FileRef(), plat::kSystemResFile);
    // The bundle's compiled resources are found through the chain.
    EXPECT_GT(gAppRsrcProvider->FileRef(), 0);
    // The text comes back with its %0 placeholder still unreplaced.
    EXPECT_STREQ(LStrListRsrcH(SRsrcRequest("CUNDOQ")).GetString(2).CStr(), "Undo %0");
    Trace().clear();
    DeleteAppGlobals();
    EXPECT_EQ(Trace(),
              (std::vector<std::string>{
                  "-CMainApp", "-CClipboardHolder", "-CEventWaker", "-ResourceProviderChain",
                  "-ResourceFileProvider(application)", "-ResourceFileProvider(system)", "-CMacWindowMgr",
                  "-LTimerRoot", "-LKeyboard", "-LMouse", "-CStdFolders", "-CProcessInfo", "-CMidiClient"}));
    EXPECT_EQ(gTimerRoot, nullptr);
    EXPECT_EQ(gEventWaker, nullptr);
    // The accessors must answer null after the deletion, not with a pointer to a deleted object.
    EXPECT_EQ(CMidiClient::Get(), nullptr);
    EXPECT_EQ(LMouse::Get(), nullptr);
    EXPECT_EQ(LKeyboard::Get(), nullptr);
    EXPECT_EQ(CMainLoopUI::Get(), nullptr);
    EXPECT_EQ(ResourceProviderChain::Global(), nullptr);
    EXPECT_EQ(gRsrcChain, nullptr);
    EXPECT_EQ(gWindowMgr, nullptr);
    EXPECT_EQ(gStdFolders, nullptr);
    EXPECT_EQ(gProcessInfo, nullptr);
    EXPECT_EQ(gMainApp, nullptr);
    EXPECT_EQ(CClipboardHolder::Get(), nullptr);
    EXPECT_EQ(CMacMainLoop::Get(), nullptr);
    // With the list empty and the hook still installed, a second deletion of some global would
    // show up as a "-" event.
    Trace().clear();
    DeleteAppGlobals();  // nothing left: harmless
    EXPECT_TRUE(Trace().empty());
    SetAppGlobalsTrace(nullptr);
    plat::SetMainBundlePathForTesting("");
}

}  // namespace
