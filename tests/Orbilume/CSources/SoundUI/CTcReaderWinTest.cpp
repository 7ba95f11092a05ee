/*
 * Checks the LTC reader pane against a fake audio system with two inputs: first that its controls
 * get their titles, start values and layout, then that its messages drive the source. Each test
 * builds an LtcSource and then a window on it, so the window is destroyed first. Send dispatches a
 * message to the window, and the tests then read the state of the window, the source and the fake
 * devices.
 */
#include <gtest/gtest.h>

#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Lib3/LSources/CoreUI/LStdCtl.h"
#include "Orbilume/CSources/SoundUI/CTcReaderWin.h"
#include "Platform/Audio/fake/FakeAudioSystem.h"
#include "tests/support/basics/PinnedFonts.h"
#include "tests/support/fixtures/BundleResources.h"
#include "tests/support/ui/PaneTestSupport.h"

namespace {

// Initialised ahead of the test registrations below, so the pinning call has run before a test
// builds and measures a window.
const bool kCTcReaderWinFontsPinned = testsupport::PinFontsToDejaVu();

struct TcReaderWinTest : ::testing::Test {
    BundleResources resources;
    plat::FakeAudioSystem sys;
    LAsyncMainLoop mainLoop;
    MessageLog log;
    // Takes the address of log, so log has to be declared before it.
    FakeOwner owner{&log, {0, 0, 400, 300}};
    plat::AudioDeviceID mic = 0, lineIn = 0;

    void SetUp() override {
        ASSERT_TRUE(resources.Ok());
        plat::FakeAudioDevice m;
        m.name = "Microphone";
        mic = sys.Add(m);
        plat::FakeAudioDevice l;
        l.name = "Line In";
        lineIn = sys.Add(l);
        // With the microphone as default input, opening the source without a choice must use mic,
        // which leaves lineIn to prove a later switch.
        ASSERT_TRUE(sys.SetDefaultDevice(plat::AudioScope::kInput, mic));
    }
    void Send(LMsgId id, LHandler* sender, LHandler* target) {
        LHandler::Dispatch(LMessage(id, sender, target));
    }
};

TEST_F(TcReaderWinTest, BuildsFromItsResourcesAndLaysOutThePanes) {
    LtcSource src(&mainLoop, &sys);
    CTcReaderWin win(&owner, &owner, &src, &mainLoop);
    EXPECT_TRUE(win.HasLayout());
    EXPECT_EQ(std::string(win.UseButton()->GetTitle().CStr()), "Read LTC");
    EXPECT_EQ(std::string(win.SoundInputButton()->GetTitle().CStr()), "Sound Input…");
    EXPECT_EQ(std::string(win.ThruBox()->GetTitle().CStr()), "Play through");
    EXPECT_EQ(std::string(win.TimeText()->Text().CStr()), "00:00:00:00");
    EXPECT_EQ(win.Meter()->Maximum(), 15u);
    EXPECT_EQ(win.GainSlider()->GetValue(), 0);

    // In a 360 by 160 pane with margins of 20, the input button must end at 340 = 360 - 20 and 140
    // = 160 - 20.
    win.SetBounds({0, 0, 360, 160});
    win.UpdateLayout();
    const CLRect meter = win.Meter()->Bounds();
    EXPECT_EQ(meter.left, 20);
    EXPECT_EQ(meter.top, 20);
    EXPECT_EQ(meter.right - meter.left, 12);
    EXPECT_EQ(meter.bottom - meter.top, 61);
    const CLRect sndin = win.SoundInputButton()->Bounds();
    const CLRect use = win.UseButton()->Bounds();
    EXPECT_EQ(sndin.right, 340);
    EXPECT_EQ(sndin.bottom, 140);
    EXPECT_LT(use.right, sndin.left);
    EXPECT_GT(win.GainSlider()->Bounds().left, meter.right);
}

TEST_F(TcReaderWinTest, PaneMessagesDriveTheSource) {
    LtcSource src(&mainLoop, &sys);
    CTcReaderWin win(&owner, &owner, &src, &mainLoop);
    Send(LStdCtl_Selected, win.UseButton(), &win);
    EXPECT_TRUE(src.IsOpen());
    EXPECT_TRUE(win.IsUseOn());
    EXPECT_TRUE(win.MeterTimer().IsRunning());

    win.GainSlider()->SetValue(-20);
    Send(CSlider_Change, win.GainSlider(), &win);
    EXPECT_EQ(win.Reader().Gain(), -20);
    float v = 0;
    ASSERT_TRUE(sys.GetVolume(mic, plat::AudioScope::kInput, 0, v));
    // A gain of -20 dB is an amplitude factor of 10^(-20/20) = 0.1.
    EXPECT_NEAR(v, 0.1f, 1e-6);

    // The meter timer shows silence as an empty meter.
    win.Meter()->SetValue(9);
    // The meter was set to 9 by hand, so reading 0 afterwards shows that handling this message
    // rewrote it.
    Send(LTimer_Expire, &win.MeterTimer(), &win);
    EXPECT_EQ(win.Meter()->Value(), 0u);

    // Another input chosen while open: reopened with it.
    win.SetDialogRunner([](SoundInputSpec& spec) {
        spec.device = LString("Line In");
        return true;
    });
    Send(LStdCtl_Selected, win.SoundInputButton(), &win);
    EXPECT_TRUE(src.IsOpen());
    EXPECT_EQ(sys.LastCaptureUnit()->device, lineIn);

    // The close box hides the window; the input stays as it is.
    win.ShowWindow(true);
    Send(LFrame_Close, &win, &win);
    EXPECT_FALSE(win.IsWindowShown());
    EXPECT_TRUE(src.IsOpen());

    // The message that opened the source now closes it: the button toggles, and the meter timer
    // stops with the input.
    Send(LStdCtl_Selected, win.UseButton(), &win);
    EXPECT_FALSE(src.IsOpen());
    EXPECT_FALSE(win.IsUseOn());
    EXPECT_FALSE(win.MeterTimer().IsRunning());
}

}  // namespace
