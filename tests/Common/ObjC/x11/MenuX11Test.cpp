/*
 * Drives the menu bar of a framework window on an X server with real key presses and clicks, and
 * checks which commands arrive at the focused pane. SetUp starts the session, hangs a frame and a
 * pane under the root handler, and gives the X window the input focus. The pane enables the
 * commands listed in its enable vector when a menu bar announces itself, and logs each chosen item
 * in its chosen vector. A test therefore fills enable first, sends input with xdotool, then runs
 * the loop until chosen changes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Common/ObjC/AppDelegate.h"
#include "Common/ObjC/CMacMainLoop.h"
#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/CMacWindowMgr.h"
#include "Common/ObjC/MMainMenu.h"
#include "Lib3/LSources/CoreData/ResourceFileProvider.h"
#include "Lib3/LSources/CoreData/ResourceProviderChain.h"
#include "Lib3/LSources/CoreUI/LFrame.h"
#include "Lib3/LSources/CoreUI/LFrameSpec.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMenuBar.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/MenuStrip.h"
#include "Platform/AppKit/MenuTracker.h"
#include "Platform/AppKit/Window.h"
#include "Platform/AppKit/x11/X11Backend.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Resources/ResourceFile.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/loops/NestedLoopGuard.h"
#include "tests/support/ui/MenuPixels.h"
#include "tests/support/x11/X11FrameworkTest.h"
#include "tests/support/x11/XvfbServer.h"

namespace {

struct MenuRoot : LHandler {
    LMessage Handle(const LMessage& msg) override {
        // Answered here with an empty message, since the root is the last handler above the frame;
        // other messages take the LHandler path.
        if (msg.Is(LPane_ReqFocus) || msg.Is(LPane_Defer) || msg.Is(LMouse_Cursor) || msg.Is(LFrame_Place))
            return LMessage();
        return LHandler::Handle(msg);
    }
};

// A focused pane that enables some commands and records the choices that reach it.
struct MenuPane : LPane {
    explicit MenuPane(LFrame* f) : LPane(f, f) {
        SetBounds({10, 10, 200, 100});
        ChangeState(kRingInside);
    }
    LMessage Handle(const LMessage& msg) override {
        // Runs while the menu bar is asking, so enable must be filled before the key or click goes
        // out.
        if (msg.Is(LMenuBar_Ready))
            for (const std::string& c : enable) static_cast<LMenuBar*>(msg.sender)->EnableCommand(c.c_str());
        // The empty answer ends the choice here; LPane::Handle never sees it.
        if (msg.Is(LMenuItem_Selected)) {
            chosen.push_back(static_cast<LMenuItem*>(msg.sender)->GetFirstCommand().CStr());
            return LMessage();
        }
        return LPane::Handle(msg);
    }
    std::vector<std::string> enable;
    std::vector<std::string> chosen;
};

class MenuX11Test : public X11FrameworkTest {
protected:
    void SetUp() override {
        StartSession(&root, kResources);
        // A skip or fatal failure inside StartSession only leaves that function, so without this
        // check the frame would be built with no session.
        if (IsSkipped() || HasFatalFailure()) return;
        frame = new LFrame(&root, nullptr, LFrameSpec(1, CMacWindowKindH(new CMacWinKind(6)), nullptr));
        frame->SetWindowFrame({100, 100, 500, 300});
        frame->ShowWindow();
        pane = new MenuPane(frame);
        pane->TakeFocus(0, true);
        // The frame runs from x 100 to 500, so a width of 400 shows that it has its size before
        // input is sent.
        ASSERT_TRUE(RunUntil([&] { return frame->Bounds().Width() == 400; }));
        Xdotool("windowfocus --sync %W");
    }
    void TearDown() override {
        delete frame;
        X11FrameworkTest::TearDown();
    }
    // xdotool with %W the window's X window.
    void Xdotool(const std::string& args) {
        X11FrameworkTest::Xdotool(args, frame->Window()->NativeWindow());
    }

    MenuRoot root;
    LFrame* frame = nullptr;
    MenuPane* pane = nullptr;
};

TEST_F(MenuX11Test, ControlZReachesThePaneThatEnablesUndo) {
    pane->enable = {"LStdCmd_Undo"};
    Xdotool("key ctrl+z");
    ASSERT_TRUE(RunUntil([&] { return !pane->chosen.empty(); }));
    EXPECT_EQ(pane->chosen, std::vector<std::string>{"LStdCmd_Undo"});
    // Without the enabling pass nothing is chosen: Ctrl+X (Cut) stays disabled.
    Xdotool("key ctrl+x");
    // A choice that must not happen cannot be waited for. The loop runs until the window has
    // handled the key, and only then is the count compared.
    ASSERT_TRUE(RunUntilHandled(frame->Window()->NativeWindow())) << "Ctrl+X was not handled";
    EXPECT_EQ(pane->chosen.size(), 1u);
}

TEST_F(MenuX11Test, AClickOnEditThenDownAndReturnChoosesTheFirstEnabledItem) {
    pane->enable = {"LStdCmd_Copy", "LStdCmd_Paste"};
    plat::MenuStrip* strip = frame->Window()->NativeWindow()->Strip();
    ASSERT_NE(strip, nullptr);
    const plat::Rect edit = strip->TitleRect(2);
    testsupport::NestedLoopGuard guard(15);
    bool opened = false;
    // The keys go once the menu is tracked (a loaded machine may take seconds to open it).
    testsupport::RunLater keys(
        0.5,
        [&] {
            // Noted at the moment the keys go out, because Return ends the tracking and a later
            // check would find none.
            opened = plat::MenuTracker::IsTracking();
            Xdotool("key Down Return");
        },
        testsupport::MenuOpen());
    // The X window holds the strip above the content: strip y = content y + 20.
    Xdotool("mousemove --sync --window %W " + std::to_string(int(edit.x) + 5) + " 8 click 1");
    ASSERT_TRUE(RunUntil([&] { return !pane->chosen.empty(); }, 60));
    EXPECT_TRUE(opened);
    // Copy and Paste are both enabled, so a single Down must stop at Copy and not on a disabled
    // item.
    EXPECT_EQ(pane->chosen, std::vector<std::string>{"LStdCmd_Copy"});
    EXPECT_FALSE(guard.Fired());
}

}  // namespace
