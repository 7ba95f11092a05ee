/*
 * Drives a drop-down button with injected mouse and key events, and checks its measurements, where
 * its menu opens and what a choice sends. The fixture sets up resources, default menu, main loop,
 * frame and button in that order and takes them down with care for who uses whom. An open menu
 * runs a nested loop inside SendQueuedEvents, so the test body is blocked until the menu closes.
 * Tests that open a menu therefore schedule a probe first, which looks around and presses keys
 * from within that loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "Common/ObjC/CDropDownCmdBtn.h"
#include "Common/ObjC/CMacWindowKind.h"
#include "Common/ObjC/MMainMenu.h"
#include "Lib3/LSources/CoreData/ResourceFileProvider.h"
#include "Lib3/LSources/CoreData/ResourceProviderChain.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LFrame.h"
#include "Lib3/LSources/CoreUI/LFrameSpec.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMenu.h"
#include "Lib3/LSources/CoreUI/LMenuItem.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Platform/AppKit/Application.h"
#include "Platform/AppKit/MenuTracker.h"
#include "Platform/AppKit/Window.h"
#include "Platform/Resources/ResourceFile.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/loops/EventLoopWait.h"
#include "tests/support/loops/MainLoopFixture.h"
#include "tests/support/loops/NestedLoopGuard.h"
#include "tests/support/ui/MenuPixels.h"

namespace {

// Initialised at namespace scope, so the fonts are pinned before a test body or fixture runs. The
// size test asserts that it worked.
const bool kCDropDownCmdBtnFontsPinned = testsupport::PinFontsToDejaVu();

using plat::EventType;
using plat::headless::HeadlessBackend;

// Sent as the characters of a key event, it moves the menu's selection down by one item.
constexpr const char* kDown = "\xEF\x9C\x81";

class CDropDownCmdBtnTest : public MainLoopFixture {
protected:
    CDropDownCmdBtnTest() : fRef(plat::OpenResFile(ORBILUME_RESOURCE_FILE)) {
        plat::Application::Shared()->Activate();
        // A reference of zero or less means that the resource file did not open. The set-up then
        // goes on without a provider, and the tests that need the resources stop at their own
        // assertion on fRef.
        if (fRef > 0) {
            fProvider = std::make_unique<ResourceFileProvider>(fRef);
            fChain.Add(fProvider.get());
            ResourceProviderChain::SetGlobal(&fChain);
        }
        // The base fixture's loop is replaced, so that the new one is created with the default
        // menu already installed.
        delete loop;
        MMainMenu::InstallDefault();
        loop = new CMacMainLoop(&root);
        frame = new LFrame(&root, nullptr, LFrameSpec(1, CMacWindowKindH(new CMacWinKind(6)), nullptr));
        frame->SetWindowFrame({100, 100, 500, 300});
        frame->ShowWindow();
        LHandler::Dispatch(LMessage(LWindow_Place, frame->Window(), frame));
        button = new CDropDownCmdBtn(frame);
        // Edges, not a size: the button is 120 wide and 20 high, and the point (60, 30) used by
        // Click lies inside it.
        button->SetBounds({20, 20, 140, 40});
        frame->Window()->NativeWindow()->MakeKeyAndOrderFront();
        for (const char* c : {"Alpha", "Beta"}) {
            auto* item = new LMenuItem(&menu);
            item->SetCommand(c);
            item->SetTexts(LString(c));
            menu.AppendItem(item);
        }
        root.enable = {"Alpha", "Beta"};
        // Drops what the set-up itself sent, so tests see just the messages they cause.
        root.ids.clear();
        root.senders.clear();
    }
    ~CDropDownCmdBtnTest() override {
        // The frame goes while its loop still exists. A fresh loop then takes the place of the
        // deleted one, so the base fixture is left with a valid pointer.
        delete frame;
        delete loop;
        loop = new CMacMainLoop(&root);
        plat::Application::Shared()->SetMainMenu(nullptr);
        if (fRef > 0) {
            // The global chain is cleared before the provider it refers to, and the provider goes
            // before its file is closed.
            ResourceProviderChain::SetGlobal(nullptr);
            fProvider.reset();
            plat::CloseResFile(fRef);
        }
    }
    plat::Window* Native() { return frame->Window()->NativeWindow(); }
    void Key(const char* chars) {
        screens.Backend().Inject(HeadlessBackend::KeyEvent(EventType::kKeyDown, Native(), chars, 0));
    }
    void Click() {
        screens.Backend().Inject(HeadlessBackend::MouseEvent(EventType::kLeftMouseDown, Native(), {60, 30}));
        screens.Backend().Inject(HeadlessBackend::MouseEvent(EventType::kLeftMouseUp, Native(), {60, 30}));
    }
    // ids and senders run in parallel, so the index of the first selection message finds its
    // sender. Null means that no item was chosen.
    LHandler* SelectedSender() const {
        for (size_t i = 0; i < root.ids.size(); ++i)
            if (root.ids[i] == "LMenuItem_Selected") return root.senders[i];
        return nullptr;
    }

    plat::ResFileRef fRef;
    std::unique_ptr<ResourceFileProvider> fProvider;
    ResourceProviderChain fChain;
    LMouse mouse;
    LKeyboard keyboard;
    LFrame* frame = nullptr;
    CDropDownCmdBtn* button = nullptr;
    // Members outlast the destructor's body, so the menu is still there when the frame is deleted,
    // although the button was given its address.
    LMenu menu{nullptr, LString("Actions")};
};

TEST_F(CDropDownCmdBtnTest, TitleAndSizes) {
    ASSERT_TRUE(kCDropDownCmdBtnFontsPinned);
    ASSERT_GT(fRef, 0);
    button->SetMenu(&menu);
    EXPECT_STREQ(button->Title().CStr(), "Actions");
    LPanePort port(button);
    LDrawContext ctx(port);
    // Negative second arguments ask for particular measures, while 0 asks for the full width.
    EXPECT_EQ(button->PreferredWidth(ctx, -11), 8);
    const int32_t m = button->PreferredWidth(ctx, -13);
    EXPECT_GT(m, 0);
    // Title, the 7-pixel arrow and 16.
    const int32_t w = button->PreferredWidth(ctx, 0);
    // Strictly more than 23, because the title must add some width of its own.
    EXPECT_GT(w, 7 + 16);
    button->SetTitle(LString("Actions and more"));
    EXPECT_GT(button->PreferredWidth(ctx, 0), w);
    const int32_t h = button->PreferredHeight(ctx, 0);
    // Passes for 17, 20 and anything from 22 up; 18, 19 and 21 fail.
    EXPECT_TRUE(h == 17 || h == 20 || h >= 16 + 6) << h;
    const int32_t baseline = button->PreferredHeight(ctx, -10);
    EXPECT_EQ(baseline, button->PreferredHeight(ctx, -12));
    EXPECT_GT(baseline, 0);
    EXPECT_LT(baseline, button->Bounds().Height());
}

TEST_F(CDropDownCmdBtnTest, AChoiceIsSentADismissalIsNot) {
    ASSERT_GT(fRef, 0);
    button->SetMenu(&menu);
    testsupport::NestedLoopGuard guard;
    {
        bool pressedMeanwhile = false;
        plat::Rect menuFrame;
        // Must be scheduled before the click is dispatched, since SendQueuedEvents does not return
        // while the menu is open.
        testsupport::RunLater probe(0.02, [&] {
            pressedMeanwhile = button->IsPressed();
            plat::Application* app = plat::Application::Shared();
            for (int64_t n : app->WindowNumbers()) {
                plat::Window* w = app->WindowWithNumber(n);
                // The menu's window is recognised by its level, and its frame is copied now
                // because the menu is closed when the checks run. If none is found, the rectangle
                // keeps its default.
                if (w && w->Level() == plat::kPopUpMenuWindowLevel && w->IsVisible()) menuFrame = w->Frame();
            }
            // Escape closes the menu without a choice and so lets the blocked test go on.
            Key("\x1b");
        });
        Click();
        testsupport::SendQueuedEvents();
        ASSERT_TRUE(probe.Ran());
        EXPECT_TRUE(pressedMeanwhile);
        // The menu opened below the button: its top-left at the button's bottom-left on screen.
        const plat::Point below = Native()->ConvertToScreen({20, 40});
        EXPECT_DOUBLE_EQ(menuFrame.x, below.x);
        EXPECT_DOUBLE_EQ(menuFrame.y, below.y);
        EXPECT_FALSE(button->IsPressed());
        EXPECT_EQ(SelectedSender(), nullptr);
    }
    {
        testsupport::RunLater probe(0.02, [&] {
            // The first press reaches Alpha at index 0, the second Beta at index 1, and Return
            // chooses it.
            Key(kDown);
            Key(kDown);
            Key("\r");
        });
        Click();
        testsupport::SendQueuedEvents();
        ASSERT_TRUE(probe.Ran());
        EXPECT_EQ(SelectedSender(), menu.ItemAt(1));
        EXPECT_EQ(std::count(root.ids.begin(), root.ids.end(), "LMenuItem_Selected"), 1);
    }
    EXPECT_FALSE(guard.Fired());
}

TEST_F(CDropDownCmdBtnTest, WithoutAMenuAClickDoesNothing) {
    // SetMenu was not called, so no menu opens, no nested loop starts and no probe is needed.
    Click();
    testsupport::SendQueuedEvents();
    EXPECT_EQ(SelectedSender(), nullptr);
    EXPECT_FALSE(button->IsPressed());
}

// A timer of the menu's nested loop destroys the button: it touches nothing of itself afterwards
// (under ASan) and sends nothing.
TEST_F(CDropDownCmdBtnTest, AButtonDestroyedDuringItsMenuSendsNothing) {
    ASSERT_GT(fRef, 0);
    button->SetMenu(&menu);
    testsupport::NestedLoopGuard guard;
    testsupport::RunLater probe(0.02, [&] {
        delete button;
        button = nullptr;
        // With the button gone, these keys would still pick Alpha in the open menu; the choice
        // must not be sent on.
        Key(kDown);
        Key("\r");
    });
    Click();
    testsupport::SendQueuedEvents();
    ASSERT_TRUE(probe.Ran());
    EXPECT_EQ(SelectedSender(), nullptr);
    EXPECT_FALSE(guard.Fired());
}

}  // namespace
