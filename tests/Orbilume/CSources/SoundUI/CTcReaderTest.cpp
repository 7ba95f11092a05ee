/*
 * Tests the time code reader's control logic against a fake audio system and a view that writes
 * down each request as text. Button, slider and timer events are called directly on the reader,
 * and the recorded strings show what it asked of its window and in which order. Audio is fed
 * straight into the source as 16-bit samples; levels are picked up on the next meter tick, while
 * decoded times are posted and need the main loop to turn. Other tests take settings through a
 * write and a read, and one draws the meter with the bundle's own images.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/CMainLoopBase.h"
#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Lib3/LSources/CoreUI/LDrawContext.h"
#include "Lib3/LSources/CoreUI/LPanePort.h"
#include "Orbilume/CSources/SoundUI/CTcReader.h"
#include "Platform/Audio/fake/FakeAudioSystem.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/DrawContext.h"
#include "tests/support/fixtures/BundleResources.h"
#include "tests/support/media/LtcTestSignal.h"
#include "tests/support/ui/PaneTestSupport.h"

namespace {

// A main loop whose idle pass delivers the posted events.
class Loop : public CMainLoopBase {
public:
    // The base is constructed before fRoot, so its constructor may take this pointer but must not
    // yet use the object behind it.
    Loop() : CMainLoopBase(&fRoot) {}
    void RunModalStep() override {}
    void Quit() override {}
    void RequestUpdate() override {}
    CMacTimer* CreateTimer(TimerCallback, void*) override { return nullptr; }

private:
    LHandler fRoot{nullptr};
};

// Records what the reader asks of its window, in order.
struct RecordingView : CTcReaderView {
    // Arguments are part of each string, so one comparison of the list checks calls, values and
    // order together.
    std::vector<std::string> calls;
    bool shown = false;
    CLRect frame{10, 20, 310, 220};
    // The dialog's answer: OK with this device, or cancel.
    bool dialogOk = true;
    std::string dialogDevice;

    void ShowTime(const std::string& text) override { calls.push_back("time " + text); }
    void SetMeterValue(uint32_t v) override { calls.push_back("meter " + std::to_string(v)); }
    void SetUseButton(bool on) override { calls.push_back(std::string("use ") + (on ? "on" : "off")); }
    void SetGainSlider(int dB) override { calls.push_back("gain " + std::to_string(dB)); }
    void SetThruBox(bool c) override { calls.push_back(std::string("thru ") + (c ? "1" : "0")); }
    void ShowWindow(bool s) override {
        // Kept as well as recorded, because IsWindowShown answers from it. PlaceWindow and
        // WindowFrame share frame in the same way.
        shown = s;
        calls.push_back(std::string("show ") + (s ? "1" : "0"));
    }
    bool IsWindowShown() const override { return shown; }
    void PlaceWindow(const CLRect& r) override {
        frame = r;
        calls.push_back("place " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
                        std::to_string(r.right) + " " + std::to_string(r.bottom));
    }
    CLRect WindowFrame() const override { return frame; }
    // No real timer is started; tests call OnMeterTimer themselves wherever a tick is needed.
    void StartMeterTimer(uint32_t ms) override { calls.push_back("timer " + std::to_string(ms)); }
    void StopMeterTimer() override { calls.push_back("timer off"); }
    bool RunSoundInputDialog(SoundInputSpec& spec) override {
        // Recorded before the spec is changed, so the string shows which device the dialog was
        // opened with.
        calls.push_back("dialog " + std::string(spec.device.CStr()));
        // The spec is touched on OK alone; a cancel leaves the caller's copy as it was, as the
        // dialog's contract demands.
        if (dialogOk) spec.device = LString(dialogDevice.c_str());
        return dialogOk;
    }
};

struct TcReaderTest : ::testing::Test {
    plat::FakeAudioSystem sys;
    Loop base;
    LAsyncMainLoop mainLoop;
    plat::AudioDeviceID mic = 0, lineIn = 0;
    RecordingView view;
    // Owned by the fixture and deleted in its destructor.
    CRecord* set = CRecord::New(&CParamSet::SetType());

    void SetUp() override {
        plat::FakeAudioDevice m;
        m.name = "Microphone";
        mic = sys.Add(m);
        plat::FakeAudioDevice l;
        l.name = "Line In";
        lineIn = sys.Add(l);
        ASSERT_TRUE(sys.SetDefaultDevice(plat::AudioScope::kInput, mic));
    }
    ~TcReaderTest() override { CRecord::Delete(set); }
    // Wraps the address of the member pointer, so reads and writes in a test work on the same
    // record.
    CRecordRef Set() { return CRecordRef(&set); }
    // The device of the newest capture unit, or 0 when no unit exists.
    plat::AudioDeviceID OpenDevice() {
        auto units = sys.CaptureUnits();
        return units.empty() ? 0 : units.back()->device;
    }
    // Each round lets the main run loop turn for up to 1 ms and then makes an idle pass. Repeating
    // this lets through an event that needs more than one round to arrive.
    void Turn() {
        for (int i = 0; i < 3; ++i) {
            plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.001, false);
            base.IdlePass();
        }
    }
};

// The table fits 15 steps of 2 dB above -30, with halves rounded up: (-20 + 30) / 2 = 5, and (-29
// + 30) / 2 = 0.5 gives 1. The extremes guard the order of work: INT_MAX + 30 would overflow, so
// clamping has to come before such a sum.
TEST(TcReaderMeterTest, LevelToMeterStepIsSignedAndClamped) {
    struct Case {
        int db;
        uint32_t value;
    } cases[] = {
        {INT_MIN, 0}, {-1000, 0}, {-31, 0}, {-30, 0}, {-29, 1},
        {-20, 5},     {-2, 14},   {0, 15},  {5, 15},  {INT_MAX, 15},
    };
    for (const Case& c : cases) EXPECT_EQ(CTcReader::MeterValue(c.db), c.value) << c.db;
}

// Silence must read as an empty meter (the lowest level once wrapped to a full one).
TEST_F(TcReaderTest, SilenceShowsAnEmptyMeterAndFullScaleAllSteps) {
    LtcSource src(&mainLoop, &sys);
    CTcReader reader(&src, &mainLoop, &view);
    reader.OnMeterTimer();
    // The tick asks for the timer again after updating the meter, so the reader keeps the ticks
    // going itself, one request of 500 ms at a time.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"meter 0", "timer 500"}));
    std::vector<uint8_t> square;
    // A square wave that flips between 32767 and -32767 after 24 samples, so the level is full
    // scale throughout. Each sample is stored low byte first.
    for (int i = 0; i < 4800; ++i) {
        int16_t v = (i / 24) % 2 ? 32767 : -32767;
        square.push_back(uint8_t(v & 0xFF));
        square.push_back(uint8_t((v >> 8) & 0xFF));
    }
    // Handed straight to the source, so no input has to be open.
    src.OnAudio(square.data(), uint32_t(square.size()));
    view.calls.clear();
    reader.OnMeterTimer();
    EXPECT_EQ(view.calls[0], "meter 15");
}

TEST_F(TcReaderTest, SettingsAreReadInOrderAndABadPlacementIsIgnored) {
    LtcSource src(&mainLoop, &sys);
    CTcReader reader(&src, &mainLoop, &view);
    // "use" is stored first on purpose of the check below: the calls must come in the reader's own
    // order, with opening the input last.
    CParamSet::SetInt(Set(), nullptr, LString("use"), 1);
    CParamSet::SetInt(Set(), nullptr, LString("vis"), 1);
    // The placement string holds left, top, right and bottom, matching the "place" call expected
    // below.
    CParamSet::SetString(Set(), nullptr, LString("wp"), LString("40 50 440 350"));
    CRecord* sub = CParamSet::GetOrCreateSubSet(Set(), nullptr, LString("sndin"));
    CParamSet::SetString(CRecordRef(&sub), nullptr, LString("dev"), LString("Line In"));
    CParamSet::SetInt(Set(), nullptr, LString("thru"), 1);
    CParamSet::SetInt(Set(), nullptr, LString("gain"), -6);
    reader.ReadSettings(Set());
    EXPECT_EQ(view.calls, (std::vector<std::string>{"gain -6", "thru 1", "place 40 50 440 350", "show 1",
                                                    "use on", "timer 500"}));
    // The input opened after the sound input was read, with the gain applied.
    EXPECT_TRUE(src.IsOpen());
    EXPECT_EQ(OpenDevice(), lineIn);
    EXPECT_EQ(reader.Gain(), -6);
    EXPECT_TRUE(reader.Thru());

    struct Case {
        const char* wp;
        bool placed;
    } cases[] = {{"40 50 40 350", false},
                 {"40 50 20 350", false},
                 {"40 50 440 50", false},
                 {"1 2 3", false},
                 {"0 0 1 1", true}};
    for (const Case& c : cases) {
        // A fresh record with "wp" alone, so any recorded call at all means that the placement was
        // used.
        CRecord* only = CRecord::New(&CParamSet::SetType());
        CParamSet::SetString(CRecordRef(&only), nullptr, LString("wp"), LString(c.wp));
        view.calls.clear();
        reader.ReadSettings(CRecordRef(&only));
        EXPECT_EQ(!view.calls.empty(), c.placed) << c.wp;
        CRecord::Delete(only);
    }
}

TEST_F(TcReaderTest, MissingKeysKeepTheDefaultsAndWriteRoundTrips) {
    LtcSource src(&mainLoop, &sys);
    {
        CTcReader reader(&src, &mainLoop, &view);
        reader.ReadSettings(Set());
        // With no keys present the reader leaves the view alone; it does not push default values
        // to it.
        EXPECT_TRUE(view.calls.empty());
        EXPECT_FALSE(src.IsOpen());
        EXPECT_EQ(reader.Gain(), 0);
        reader.WriteSettings(Set(), nullptr);
        // 99 would come back if the key were absent, so a 0 proves that it was written.
        EXPECT_EQ(CParamSet::GetIntOr(Set(), LString("gain"), 99), 0);
        EXPECT_EQ(CParamSet::GetIntOr(Set(), LString("use"), 99), 0);
        EXPECT_EQ(CParamSet::GetIntOr(Set(), LString("vis"), 99), 0);

        view.dialogDevice = "Line In";
        // The input is closed here, so this stores the choice and OnUsePressed below opens it with
        // that device.
        reader.OnSoundInputPressed();
        reader.OnGainChanged(3);
        reader.OnThruChanged(true);
        reader.OnUsePressed();
        // Visibility and frame are set on the view, from which WriteSettings has to fetch them.
        view.ShowWindow(true);
        view.frame = {5, 6, 205, 106};
        reader.WriteSettings(Set(), nullptr);
        // Closed so that the second reader, sharing this source, has to open the input from the
        // stored settings. The block also ends the first reader before the second is built.
        src.Close();
    }
    RecordingView other;
    CTcReader again(&src, &mainLoop, &other);
    again.ReadSettings(Set());
    EXPECT_EQ(other.calls, (std::vector<std::string>{"gain 3", "thru 1", "place 5 6 205 106", "show 1",
                                                     "use on", "timer 500"}));
    EXPECT_EQ(OpenDevice(), lineIn);
}

TEST_F(TcReaderTest, ChoosingAnotherInputReopensWithItAndCancelReopensTheOld) {
    LtcSource src(&mainLoop, &sys);
    CTcReader reader(&src, &mainLoop, &view);
    reader.OnUsePressed();
    ASSERT_TRUE(src.IsOpen());
    EXPECT_EQ(OpenDevice(), mic);

    view.dialogDevice = "Line In";
    reader.OnSoundInputPressed();
    EXPECT_TRUE(src.IsOpen());
    EXPECT_EQ(OpenDevice(), lineIn);
    // One unit, not two: the microphone's unit is gone once Line In has been opened.
    EXPECT_EQ(sys.CaptureUnits().size(), 1u);

    view.dialogOk = false;
    view.dialogDevice = "Microphone";
    view.calls.clear();
    reader.OnSoundInputPressed();
    // The input is shut down before the dialog appears, with the meter emptied and the timer
    // stopped, and is opened again afterwards even on cancel. The dialog receives Line In, the
    // device in use.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"use off", "meter 0", "timer off", "dialog Line In",
                                                    "use on", "timer 500"}));
    EXPECT_TRUE(src.IsOpen());
    EXPECT_EQ(OpenDevice(), lineIn);

    // Closed before: the choice is taken, nothing opens.
    reader.OnUsePressed();
    EXPECT_FALSE(src.IsOpen());
    view.dialogOk = true;
    reader.OnSoundInputPressed();
    EXPECT_FALSE(src.IsOpen());
    EXPECT_EQ(std::string(reader.Spec().device.CStr()), "Microphone");
}

TEST_F(TcReaderTest, UseButtonStaysOffWhenTheInputCannotOpen) {
    LtcSource src(&mainLoop, &sys);
    CTcReader reader(&src, &mainLoop, &view);
    // Makes the fake refuse to initialise a unit, so opening fails after the button press.
    sys.refuseInitialize = true;
    reader.OnUsePressed();
    EXPECT_FALSE(src.IsOpen());
    // Neither "use on" nor a timer start may be sent for an input that failed to open.
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(TcReaderTest, DecodedTimeReachesTheWindowThroughTheMainLoop) {
    LtcSource src(&mainLoop, &sys);
    CTcReader reader(&src, &mainLoop, &view);
    ltctest::BiphaseWriter w;
    // Twelve consecutive frames, 10:20:30:00 to 10:20:30:11.
    for (int i = 0; i < 12; ++i) w.Write(ltctest::MakeFrame(10, 20, 30, uint8_t(i)));
    std::vector<uint8_t> bytes;
    for (int16_t s : w.Take()) {
        bytes.push_back(uint8_t(s & 0xFF));
        bytes.push_back(uint8_t((s >> 8) & 0xFF));
    }
    src.OnAudio(bytes.data(), uint32_t(bytes.size()));
    EXPECT_TRUE(view.calls.empty());  // only posted
    EXPECT_TRUE(reader.TimeEvent().IsPending());
    Turn();
    // Twelve frames were fed but one call arrives, carrying the last time: the view is given the
    // newest state, not a call per frame.
    ASSERT_EQ(view.calls.size(), 1u);
    EXPECT_EQ(view.calls[0], "time 10:20:30:11  30 fps");
}

// The meter with the bundle's own images: silence shows every step dark, full scale every step lit.
TEST_F(TcReaderTest, BundleMeterImagesShowSilenceEmptyAndFullScaleFull) {
    BundleResources resources;
    ASSERT_TRUE(resources.Ok());
    MessageLog log;
    FakeOwner owner{&log, {0, 0, 100, 100}};
    CLevelMeter meter(&owner);
    // The shared set-up supplies the images, maximum and inset checked below. The height fits
    // them: 1 inset row + 15 steps × 4 rows = 61.
    CTcReader::SetUpMeter(meter);
    LPanePort measurePort(&meter);
    LDrawContext measure(measurePort);
    ASSERT_EQ(meter.PreferredWidth(measure, 0), 12);
    ASSERT_EQ(meter.PreferredHeight(measure, 0), 61);
    EXPECT_EQ(meter.Maximum(), 15u);
    EXPECT_EQ(meter.Inset(), 1u);
    meter.SetBounds({0, 0, 12, 61});

    LtcSource src(&mainLoop, &sys);
    CTcReader reader(&src, &mainLoop, &view);
    // Each call draws into a new image, so nothing lit by an earlier value can remain.
    auto draw = [&](uint32_t value) {
        meter.SetValue(value);
        plat::Ref<plat::DrawContext> px = plat::DrawContext::CreateImage(12, 61);
        LPanePort port(&meter);
        LDrawContext ctx(port, px.get());
        meter.Draw(ctx);
        return px;
    };
    // Step k (1..15) has its middle row at 61 - 1 - (4k - 2); lit colours are bright.
    auto brightSteps = [](plat::DrawContext& px) {
        int lit = 0;
        for (int k = 1; k <= 15; ++k) {
            // Step 1 is probed at row 58 and step 15 at row 2. Value 7 lights 1 + 60 × 7 / 15 = 29
            // rows, from row 32 down, so step 7 at row 34 is lit and step 8 at row 30 is dark.
            const uint32_t p = px.PixelAt(6, 60 - (4 * k - 2));
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF;
            // Red or green alone is enough, so the count does not depend on the steps sharing one
            // colour.
            if (r >= 200 || g >= 200) ++lit;
        }
        return lit;
    };
    reader.OnMeterTimer();  // silence
    ASSERT_EQ(view.calls[0], "meter 0");
    // At value 0 just the inset row 60 is lit, below the lowest probe at row 58.
    EXPECT_EQ(brightSteps(*draw(0)), 0);
    EXPECT_EQ(brightSteps(*draw(15)), 15);
    EXPECT_EQ(brightSteps(*draw(7)), 7);
}

}  // namespace
