/*
 * Runs the sound input dialog with real window resources but fake audio devices and no screen. The
 * fixture sets up the application delegate, window manager and three devices, and a root handler
 * plays the operator during modal runs. Tests work the popups and buttons by dispatching the
 * messages a user action would cause, then read the chosen spec. The last test goes through the
 * time code reader window, to show that the choice reaches the capture unit that gets opened.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Common/ObjC/AppDelegate.h"
#include "Common/ObjC/CMacWindowMgr.h"
#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Lib3/LSources/CoreUI/LKeyboard.h"
#include "Lib3/LSources/CoreUI/LMouse.h"
#include "Lib3/LSources/CoreUI/LPopupList.h"
#include "Lib3/LSources/CoreUI/LStdButton.h"
#include "Lib3/LSources/CoreUI/LStdCtl.h"
#include "Lib3/LSources/CoreUI/LWindow.h"
#include "Orbilume/CSources/SoundUI/CSoundInSel.h"
#include "Orbilume/CSources/SoundUI/CTcReaderWin.h"
#include "Platform/AppKit/Application.h"
#include "Platform/Audio/fake/FakeAudioSystem.h"
#include "tests/support/basics/LStringText.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/fakes/HeadlessScreens.h"
#include "tests/support/fixtures/BundleResources.h"
#include "tests/support/ui/PaneTestSupport.h"

namespace {

// A namespace constant, so the fonts are pinned during static initialisation, ahead of the fixture
// and its window objects. SetUp asserts the result.
const bool kCSoundInSelFontsPinned = testsupport::PinFontsToDejaVu();

using testsupport::Str;

// The application root: a modal run's step is the operator, played by `step`.
struct Root : LHandler {
    std::function<void(CSoundInSel&)> step;
    int steps = 0;
    LMessage Handle(const LMessage& msg) override {
        // During a modal run the sender is the dialog itself, which is what makes the cast valid.
        // A test that runs another kind of modal object under this root would break it.
        if (msg.Is("LHandler_Mode") && msg.sender) {
            ++steps;
            if (step) step(*static_cast<CSoundInSel*>(msg.sender));
            return LMessage();
        }
        // These requests end at the root with an empty reply. Anything else takes the base class's
        // normal handling.
        if (msg.Is("LPane_ReqFocus") || msg.Is("LFrame_Place") || msg.Is("LFrame_Activate") ||
            msg.Is("LFrame_Deactivate") || msg.Is("LPane_Defer"))
            return LMessage();
        return LHandler::Handle(msg);
    }
};

struct SoundInSelTest : ::testing::Test {
    testsupport::HeadlessScreens screens;
    BundleResources resources;
    CMacWindowMgr mgr;
    // The delegate and the window manager are members, so each test starts with its own.
    AppDelegate delegate{nullptr, nullptr};
    LMouse mouse;
    LKeyboard keyboard;
    Root root;
    plat::FakeAudioSystem sys;
    plat::AudioDeviceID mic = 0, usb = 0;

    void SetUp() override {
        ASSERT_TRUE(kCSoundInSelFontsPinned);
        ASSERT_TRUE(resources.Ok());
        plat::Application::Shared()->SetDelegate(&delegate);
        plat::FakeAudioDevice m;
        m.name = "Microphone";
        m.inputSources = {"Internal", "Line In"};
        mic = sys.Add(m);
        plat::FakeAudioDevice speakers;
        speakers.name = "Speakers";
        speakers.inputStreams = 0;
        speakers.outputStreams = 1;
        sys.Add(speakers);
        plat::FakeAudioDevice u;
        u.name = "USB Audio";
        u.inputSources = {"Mic", "Guitar"};
        usb = sys.Add(u);
        // Makes the microphone the default input, which the reader window test relies on when no
        // device has been chosen yet.
        ASSERT_TRUE(sys.SetDefaultDevice(plat::AudioScope::kInput, mic));
    }
    // The shared application outlives the fixture, so its pointer to the delegate member must be
    // cleared before that member is destroyed.
    void TearDown() override { plat::Application::Shared()->SetDelegate(nullptr); }

    // Sets the popup and then sends the change message by hand, with the popup as sender and the
    // dialog as target. The dialog refills its source list in answer to that message.
    static void Choose(LPopupList* popup, int32_t index, LHandler* dialog) {
        (void)popup->SetValue(index);
        LHandler::Dispatch(LMessage(LPopupList_Changed, popup, dialog));
    }
    static std::vector<std::string> Items(LPopupList* popup) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < popup->Count(); ++i) out.push_back(Str(popup->ItemTitle(i)));
        return out;
    }
};

TEST_F(SoundInSelTest, BuildsFromItsResourcesAndFollowsTheDevicePopup) {
    // Built directly rather than through Run, so no modal step takes place and the test can
    // question the dialog at leisure.
    CSoundInSel dialog(&root, CSoundInSel::ModalSpec(), &sys);
    ASSERT_NE(dialog.Window(), nullptr);
    EXPECT_TRUE(dialog.HasLayout());
    EXPECT_EQ(Str(dialog.OkButton()->GetTitle()), "OK");
    EXPECT_EQ(dialog.DefaultButton(), dialog.OkButton());
    EXPECT_EQ(Str(dialog.CancelButton()->GetTitle()), "Cancel");
    EXPECT_NE(dialog.DevicePopup()->TitlePane(), nullptr);
    EXPECT_NE(dialog.SourcePopup()->TitlePane(), nullptr);
    // Laid out: the popups beside their titles, OK right of Cancel, nothing empty.
    const CLRect device = dialog.DevicePopup()->Bounds();
    const CLRect source = dialog.SourcePopup()->Bounds();
    EXPECT_FALSE(device.IsEmpty());
    // The source popup has to start at or below the bottom edge of the device popup.
    EXPECT_GE(source.top, device.bottom);
    EXPECT_GT(dialog.OkButton()->Bounds().left, dialog.CancelButton()->Bounds().right);

    EXPECT_EQ(Items(dialog.DevicePopup()), (std::vector<std::string>{"Microphone", "USB Audio"}));
    EXPECT_EQ(Items(dialog.SourcePopup()), (std::vector<std::string>{"Internal", "Line In"}));
    // Speakers has no input streams and is not listed, so index 1 is USB Audio.
    Choose(dialog.DevicePopup(), 1, &dialog);
    EXPECT_EQ(Items(dialog.SourcePopup()), (std::vector<std::string>{"Mic", "Guitar"}));
    Choose(dialog.SourcePopup(), 1, &dialog);
    EXPECT_EQ(Str(dialog.Get().device), "USB Audio");
    EXPECT_EQ(Str(dialog.Get().source), "Guitar");

    struct Case {
        const char* device;
        const char* source;
        const char* gotDevice;
        const char* gotSource;
    } cases[] = {
        {"USB Audio", "Mic", "USB Audio", "Mic"},
        {"Microphone", "Line In", "Microphone", "Line In"},
        {"Gone", "Line In", "Microphone", "Line In"},  // an unknown device: the first
        {"USB Audio", "Gone", "USB Audio", "Mic"},     // an unknown source: the first
    };
    // The same dialog takes the cases in turn, so each Set must replace both the selection and the
    // source list left by the one before. The second case, for example, has to swap the USB
    // sources for the microphone's.
    for (const Case& c : cases) {
        dialog.Set(SoundInputSpec{LString(c.device), LString(c.source)});
        EXPECT_EQ(Str(dialog.Get().device), c.gotDevice) << c.device;
        EXPECT_EQ(Str(dialog.Get().source), c.gotSource) << c.source;
    }
}

TEST_F(SoundInSelTest, OkTakesTheChoiceAndCancelKeepsTheSpec) {
    // Called from inside Run below, once the dialog is up. The default message ends the run as OK.
    root.step = [](CSoundInSel& d) {
        Choose(d.DevicePopup(), 1, &d);
        LHandler::Dispatch(LMessage(LDialog_Default, &d, &d));
    };
    SoundInputSpec spec{LString("Microphone"), LString("Line In")};
    EXPECT_TRUE(CSoundInSel::Run(&root, spec, &sys));
    EXPECT_EQ(Str(spec.device), "USB Audio");
    // No source was picked in the step, and "Line In" does not exist on USB Audio, so the new
    // device's first source is taken.
    EXPECT_EQ(Str(spec.source), "Mic");

    root.step = [](CSoundInSel& d) {
        EXPECT_EQ(Str(d.Get().device), "USB Audio") << "the dialog opens set to the spec";
        // Picks a different device before escaping, so an unchanged spec proves that the choice
        // was dropped.
        Choose(d.DevicePopup(), 0, &d);
        LHandler::Dispatch(LMessage(LDialog_Escape, &d, &d));
    };
    EXPECT_FALSE(CSoundInSel::Run(&root, spec, &sys));
    EXPECT_EQ(Str(spec.device), "USB Audio");
}

TEST_F(SoundInSelTest, TheReaderWindowReopensWithTheChosenDeviceOrTheOldOne) {
    LAsyncMainLoop mainLoop;
    // The loop and the source come before the window that points to them, so they are destroyed
    // after it.
    LtcSource src(&mainLoop, &sys);
    CTcReaderWin win(&root, nullptr, &src, &mainLoop);
    // The window gets the same fake system as the source, so indexes in its dialog refer to the
    // fixture's devices.
    win.SetAudioSystem(&sys);
    LHandler::Dispatch(LMessage(LStdCtl_Selected, win.UseButton(), &win));
    ASSERT_TRUE(src.IsOpen());
    // Nothing has been chosen yet, so the source opens the default input.
    EXPECT_EQ(sys.LastCaptureUnit()->device, mic);

    root.step = [](CSoundInSel& d) {
        Choose(d.DevicePopup(), 1, &d);
        LHandler::Dispatch(LMessage(LDialog_Default, &d, &d));
    };
    // The input is open when the dialog is asked for, and the dispatch returns after the modal run
    // has ended, so the new capture unit can be checked at once.
    LHandler::Dispatch(LMessage(LStdCtl_Selected, win.SoundInputButton(), &win));
    EXPECT_TRUE(src.IsOpen());
    EXPECT_EQ(sys.LastCaptureUnit()->device, usb);
    EXPECT_EQ(Str(win.Reader().Spec().device), "USB Audio");

    root.step = [](CSoundInSel& d) {
        Choose(d.DevicePopup(), 0, &d);
        LHandler::Dispatch(LMessage(LDialog_Escape, &d, &d));
    };
    LHandler::Dispatch(LMessage(LStdCtl_Selected, win.SoundInputButton(), &win));
    EXPECT_TRUE(src.IsOpen());
    EXPECT_EQ(sys.LastCaptureUnit()->device, usb) << "cancelled: the old input again";
    // Two dialogs, one step each: both the OK and the Escape message ended their run at the first
    // step.
    EXPECT_EQ(root.steps, 2);
}

}  // namespace
