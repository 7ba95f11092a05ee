/*
 * Drives SoundInput and SoundInputHolder against a fake audio system in which Deliver on the
 * capture unit plays the part of the device's audio callback. Delivered frames carry running
 * numbers, so the Collector at the consumer end can show loss, damage or reordering. Where the
 * consumer runs depends on the loop given to the input: inside Deliver without one, during Turn
 * with the main loop, and on another thread with a worker loop, where tests have to poll.
 * Play-through is checked from the other side, by pulling slices from the fake output unit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Lib3/LSources/CoreData/LAsyncWorkerLoop.h"
#include "Orbilume/CSources/Sound/SoundInput.h"
#include "Orbilume/CSources/Sound/SoundInputHolder.h"
#include "Platform/Audio/fake/FakeAudioSystem.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/loops/PollUntil.h"

namespace {

using plat::FakeAudioDevice;
using plat::FakeAudioSystem;
using plat::FakeCaptureUnit;
using testsupport::PollUntil;

SoundInputSpec Spec(const char* device, const char* source = "") {
    SoundInputSpec s;
    s.device = LString(device);
    s.source = LString(source);
    return s;
}

SoundFormat Format(uint32_t rate, uint8_t channels, uint8_t bits, uint8_t isSigned = 1,
                   uint8_t bigEndian = 0) {
    SoundFormat f;
    f.rate = rate;
    f.channels = channels;
    f.bits = bits;
    f.isSigned = isSigned;
    f.bigEndian = bigEndian;
    return f;
}

// Collects what the consumer is given, and checks every frame is whole and follows the last one.
struct Collector {
    // Must match the input's BytesPerFrame before anything is decoded; 4 suits 16-bit stereo.
    uint32_t frameBytes = 4;
    std::vector<uint8_t> bytes;
    // Tests read this without the lock, which is sound only where the consumer runs on the test's
    // own thread, that is without a loop or with the main loop.
    std::vector<uint32_t> callSizes;
    std::mutex mutex;

    static void Consume(void* self, const uint8_t* data, uint32_t count) {
        auto* c = static_cast<Collector*>(self);
        // A worker loop may append here while the test polls Frames().
        std::lock_guard<std::mutex> lock(c->mutex);
        c->callSizes.push_back(count);
        c->bytes.insert(c->bytes.end(), data, data + count);
    }
    uint64_t Frames() {
        std::lock_guard<std::mutex> lock(mutex);
        return bytes.size() / frameBytes;
    }
    // The frame numbers written by FakeCaptureUnit::CountingFrames; -1 for a damaged frame.
    std::vector<int64_t> Numbers() {
        std::lock_guard<std::mutex> lock(mutex);
        return Decode(bytes, frameBytes);
    }
    // Takes the number from the first four bytes at most, lowest byte first, then regenerates that
    // frame and compares all of it, so damage in later bytes shows too. Bytes 2C 01 00 00 give
    // 0x2C + 256 = 300. An incomplete frame at the end is ignored, so callers compare counts or
    // sizes as well.
    static std::vector<int64_t> Decode(const std::vector<uint8_t>& bytes, uint32_t frameBytes) {
        std::vector<int64_t> out;
        std::vector<uint8_t> expect(frameBytes);
        for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
            uint64_t n = 0;
            for (uint32_t b = 0; b < frameBytes && b < 4; ++b) n |= uint64_t(bytes[at + b]) << (8 * b);
            FakeCaptureUnit::CountingFrames(expect.data(), n, 1, frameBytes);
            out.push_back(std::memcmp(expect.data(), &bytes[at], frameBytes) == 0 ? int64_t(n) : -1);
        }
        return out;
    }
};

// first, first + 1, ... (modulo the counter's width in the frame)
::testing::AssertionResult Consecutive(const std::vector<int64_t>& numbers, int64_t first, uint64_t modulo) {
    // An empty list passes, so a count check has to go with this one. A damaged frame's -1 cannot
    // match, as the wanted number is never negative with the modulo used here.
    for (size_t i = 0; i < numbers.size(); ++i) {
        int64_t want = int64_t((uint64_t(first) + i) % modulo);
        if (numbers[i] != want)
            return ::testing::AssertionFailure() << "frame " << i << " is " << numbers[i] << ", not " << want;
    }
    return ::testing::AssertionSuccess();
}

// Sets up a default input with two data sources, a second input with another rate, and an
// output-only device. Tests create their inputs as locals, so these are destroyed before the audio
// system and loop they point to.
struct SoundInputTest : ::testing::Test {
    FakeAudioSystem sys;
    plat::AudioDeviceID mic = 0, usb = 0, speakers = 0;
    LAsyncMainLoop mainLoop;

    void SetUp() override {
        FakeAudioDevice m;
        m.name = "Built-in Microphone";
        m.rate = 48000;
        m.inputSources = {"Internal", "Line In"};
        mic = sys.Add(m);
        FakeAudioDevice u;
        u.name = "USB Audio";
        u.rate = 44100;
        usb = sys.Add(u);
        FakeAudioDevice s;
        s.name = "Speakers";
        s.inputStreams = 0;
        s.outputStreams = 1;
        speakers = sys.Add(s);
        ASSERT_TRUE(sys.SetDefaultDevice(plat::AudioScope::kInput, mic));
        ASSERT_TRUE(sys.SetDefaultDevice(plat::AudioScope::kOutput, speakers));
    }
    FakeCaptureUnit* Unit() { return sys.LastCaptureUnit(); }
    // Lets the main run loop deliver the input's signal.
    void Turn() {
        // Each pass is given 0 seconds, so this does not wait for audio: deliver first, then turn.
        for (int i = 0; i < 3; ++i) plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
    }
};

TEST_F(SoundInputTest, PicksTheDeviceByNameOrTheDefaultInput) {
    struct Case {
        const char* name;
        int result;
        // Null where the open has to fail and there is no device to compare.
        plat::AudioDeviceID* device;
    } cases[] = {
        {"", 0, &mic},
        {"USB Audio", 0, &usb},
        {"Built-in Microphone", 0, &mic},
        {"Nothing Of That Name", 1, nullptr},
        {"Speakers", 1, nullptr},  // no input streams
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoundInput in(nullptr, &sys);
        EXPECT_EQ(in.Open(Spec(c.name), Format(0, 1, 16)), c.result);
        EXPECT_EQ(in.IsOpen(), c.result == 0);
        if (c.device) {
            EXPECT_EQ(in.Device(), *c.device);
        }
    }
}

TEST_F(SoundInputTest, TheFirstDeviceOfTheNameWithInputIsChosen) {
    FakeAudioDevice outOnly;
    outOnly.name = "Twin";
    outOnly.inputStreams = 0;
    outOnly.outputStreams = 2;
    sys.Add(outOnly);
    FakeAudioDevice withInput;
    withInput.name = "Twin";
    // The middle one of three devices with the same name. Stopping at the first name match would
    // hit the output-only device, and taking the last match would give the third.
    plat::AudioDeviceID second = sys.Add(withInput);
    sys.Add(withInput);
    SoundInput in(nullptr, &sys);
    ASSERT_EQ(in.Open(Spec("Twin"), Format(0, 1, 16)), 0);
    EXPECT_EQ(in.Device(), second);
}

TEST_F(SoundInputTest, FailsWithoutDevicesOrDefaultInput) {
    FakeAudioSystem empty;
    SoundInput none(nullptr, &empty);
    EXPECT_EQ(none.Open(Spec(""), Format(0, 1, 16)), 1);

    sys.Remove(mic);  // the default input goes with it
    SoundInput noDefault(nullptr, &sys);
    EXPECT_EQ(noDefault.Open(Spec(""), Format(0, 1, 16)), 1);
    // A failed Open leaves the object usable, and opening by name does not depend on a default
    // input.
    EXPECT_EQ(noDefault.Open(Spec("USB Audio"), Format(0, 1, 16)), 0);
}

TEST_F(SoundInputTest, RateFollowsTheDevice) {
    struct Case {
        const char* name;
        uint32_t requested;
        bool settable, readable;
        uint32_t rate;
    } cases[] = {
        {"0 keeps the device's", 0, true, true, 48000},
        {"a settable device takes the request", 96000, true, true, 96000},
        {"a refusing device keeps its own", 96000, false, true, 48000},
        {"an unreadable rate gives 44100", 0, true, false, 44100},
        {"unreadable after a request", 32000, true, false, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioDevice* d = sys.Device(mic);
        // The fake device is shared by all cases, and an earlier case may have left its requested
        // rate in it.
        d->rate = 48000;
        d->rateSettable = c.settable;
        d->rateReadable = c.readable;
        SoundInput in(nullptr, &sys);
        // A refused or unreadable rate does not fail the open; only the reported rate differs.
        ASSERT_EQ(in.Open(Spec(""), Format(c.requested, 1, 16)), 0);
        EXPECT_EQ(in.Format().rate, c.rate);
    }
}

TEST_F(SoundInputTest, TheActualFormatGivesTheFrameSizeAndOversizedFramesAreRefused) {
    struct Case {
        SoundFormat format;
        int result;
        // Samples take whole bytes: 12 bits need 2, so three channels give 6. The largest frame
        // accepted here is 16 channels of 4 bytes, 64 in all. 0 stands for a refused format.
        uint32_t frameBytes;
    } cases[] = {
        {Format(0, 2, 16, 1, 0), 0, 4},   {Format(0, 2, 24, 1, 0), 0, 6},
        {Format(0, 1, 8, 0, 0), 0, 1},    {Format(0, 3, 12, 1, 1), 0, 6},
        {Format(0, 16, 32, 1, 0), 0, 64}, {Format(0, 17, 32, 1, 0), 1, 0},  // 68 bytes per frame
        {Format(0, 0, 16, 1, 0), 1, 0},   {Format(0, 1, 0, 1, 0), 1, 0},
        {Format(0, 1, 33, 1, 0), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.format.channels) << " x " << int(c.format.bits));
        SoundInput in(nullptr, &sys);
        ASSERT_EQ(in.Open(Spec(""), c.format), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(in.BytesPerFrame(), c.frameBytes);
        EXPECT_EQ(in.Format().channels, c.format.channels);
        EXPECT_EQ(in.Format().bits, c.format.bits);
        EXPECT_EQ(in.Format().isSigned, c.format.isSigned);
        EXPECT_EQ(in.Format().bigEndian, c.format.bigEndian);
    }
}

TEST_F(SoundInputTest, TheFormatReadBackIsTheActualOneAndIsCheckedToo) {
    struct Case {
        const char* name;
        // Changes what the device reports after the client format was set, so the result can
        // differ from the request for 16-bit stereo.
        std::function<void(plat::AudioFormat&)> adjust;
        int result;
        SoundFormat actual;
    } cases[] = {
        {"more channels", [](plat::AudioFormat& f) { f.channels = 4; }, 0, Format(48000, 4, 16)},
        {"a fractional rate is truncated", [](plat::AudioFormat& f) { f.rate = 44099.9; }, 0,
         Format(44099, 2, 16)},
        {"big-endian unsigned", [](plat::AudioFormat& f) { f.isSigned = false, f.bigEndian = true; }, 0,
         Format(48000, 2, 16, 0, 1)},
        {"frames too large", [](plat::AudioFormat& f) { f.channels = 24, f.bits = 32; }, 1, SoundFormat()},
        {"no channels", [](plat::AudioFormat& f) { f.channels = 0; }, 1, SoundFormat()},
        {"bits past 32", [](plat::AudioFormat& f) { f.bits = 40; }, 1, SoundFormat()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sys.Device(mic)->adjustsFormat = c.adjust;
        SoundInput in(nullptr, &sys);
        // The request itself is valid in each case, so a failure can only come from checking the
        // format read back. 24 channels of 32 bits, for instance, make 96 bytes per frame, more
        // than the 64 allowed.
        ASSERT_EQ(in.Open(Spec(""), Format(0, 2, 16)), c.result);
        if (c.result == 0) {
            EXPECT_EQ(in.Format(), c.actual);
            EXPECT_EQ(in.BytesPerFrame(), c.actual.BytesPerFrame());
        }
    }
}

TEST_F(SoundInputTest, SelectsTheDataSourceByName) {
    {
        SoundInput in(nullptr, &sys);
        ASSERT_EQ(in.Open(Spec("", "Line In"), Format(0, 1, 16)), 0);
        // "Line In" is the second entry of the microphone's source list, hence index 1.
        EXPECT_EQ(sys.Device(mic)->currentSource, 1);
    }
    // No valid index, so it shows below that an unknown source name neither fails the open nor
    // changes the selection.
    sys.Device(mic)->currentSource = -1;
    SoundInput in(nullptr, &sys);
    ASSERT_EQ(in.Open(Spec("", "No Such Source"), Format(0, 1, 16)), 0);
    EXPECT_EQ(sys.Device(mic)->currentSource, -1);
}

TEST_F(SoundInputTest, RefusalsFailTheOpenAndLeaveTheUnitUninitialised) {
    struct Case {
        const char* name;
        // Pointer to the switch in the fake system that makes one step of the open fail.
        bool FakeAudioSystem::*knob;
    } cases[] = {
        {"device refused", &FakeAudioSystem::refuseCurrentDevice},
        {"format not read back", &FakeAudioSystem::failClientFormatReadBack},
        {"initialisation refused", &FakeAudioSystem::refuseInitialize},
        {"no capture unit", &FakeAudioSystem::refuseCaptureUnit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sys.*c.knob = true;
        SoundInput in(nullptr, &sys);
        EXPECT_EQ(in.Open(Spec(""), Format(0, 1, 16)), 1);
        EXPECT_FALSE(in.IsOpen());
        // Without a capture unit there may be nothing to look at, as in the last case.
        if (FakeCaptureUnit* u = Unit()) {
            EXPECT_FALSE(u->initialized);
        }
        // The system outlives the loop's cases, so a switch left on would make the next one fail
        // for the wrong reason.
        sys.*c.knob = false;
    }
    sys.Device(mic)->acceptsFormat = [](const plat::AudioFormat& f) { return f.bits == 16; };
    SoundInput in(nullptr, &sys);
    EXPECT_EQ(in.Open(Spec(""), Format(0, 1, 24)), 1);
    // The same object opens after its refused attempt, so a failure must not leave state behind
    // that blocks the next Open.
    EXPECT_EQ(in.Open(Spec(""), Format(0, 1, 16)), 0);
}

TEST_F(SoundInputTest, OpeningAnOpenInputChangesNothing) {
    SoundInput in(nullptr, &sys);
    ASSERT_EQ(in.Open(Spec(""), Format(0, 1, 16)), 0);
    // Returns 0 although nothing of the new request is applied: the device stays the microphone
    // and frames stay at 2 bytes. To change either, the input has to be closed first.
    EXPECT_EQ(in.Open(Spec("USB Audio"), Format(0, 2, 24)), 0);
    EXPECT_EQ(in.Device(), mic);
    EXPECT_EQ(in.BytesPerFrame(), 2u);
}

TEST_F(SoundInputTest, WithoutALoopTheConsumerGetsEachCallbackOnTheAudioThread) {
    SoundInput in(nullptr, &sys);
    ASSERT_EQ(in.Open(Spec(""), Format(0, 2, 16)), 0);
    Collector c;
    in.SetConsumer(&c, Collector::Consume);
    in.Start();
    // An empty callback succeeds without calling the consumer; the list of sizes below has no
    // entry for it.
    EXPECT_EQ(Unit()->Deliver(0), 0);
    for (uint32_t frames : {1u, 480u, 4096u, 20000u})  // the last is larger than the ring
        EXPECT_EQ(Unit()->Deliver(frames), 0);
    EXPECT_EQ(c.callSizes, (std::vector<uint32_t>{4, 480 * 4, 4096 * 4, 20000 * 4}));
    EXPECT_TRUE(Consecutive(c.Numbers(), 0, 1ull << 32));
    // Beyond what the scratch buffer may grow to (16 MiB): dropped whole, no error.
    EXPECT_EQ(Unit()->Deliver(5000000), 0);
    EXPECT_EQ(c.callSizes.size(), 4u);
    // One dropped callback must not stop the ones after it.
    EXPECT_EQ(Unit()->Deliver(1), 0);
    EXPECT_EQ(c.callSizes.size(), 5u);
}

TEST_F(SoundInputTest, ThreeByteStereoFramesNeverStraddleTheRingsEnd) {
    SoundInput in(&mainLoop, &sys);
    ASSERT_EQ(in.Open(Spec(""), Format(0, 2, 24)), 0);
    ASSERT_EQ(in.BytesPerFrame(), 6u);
    Collector c;
    c.frameBytes = 6;
    in.SetConsumer(&c, Collector::Consume);
    in.Start();
    // 32768 is not a multiple of 6: the ring's last 2 bytes are skipped on every lap.
    uint32_t delivered = 0;
    for (int i = 0; i < 150; ++i) {
        // Sizes run from 37 to 643 frames in a cycle of seven, so writes meet the ring's end at
        // varying offsets. The largest three in a row are 441 + 542 + 643 = 1626 frames, or 9756
        // bytes, so the ring cannot overflow between turns.
        uint32_t frames = 37 + 101 * (i % 7);
        ASSERT_EQ(Unit()->Deliver(frames), 0);
        delivered += frames;
        if (i % 3 == 2) Turn();
    }
    Turn();
    // Guards the test itself: the 50394 frames make 302364 bytes, about nine laps, so the end of
    // the ring really is crossed.
    ASSERT_GT(uint64_t(delivered) * 6, 4u * SoundInput::kRingSize);
    // A consumer call may hold several frames but never part of one.
    for (uint32_t size : c.callSizes) EXPECT_EQ(size % 6, 0u);
    EXPECT_EQ(c.Frames(), delivered);
    EXPECT_TRUE(Consecutive(c.Numbers(), 0, 1ull << 32));
}

TEST_F(SoundInputTest, ASlowConsumerLosesTheNewestWholeFramesOnly) {
    SoundInput in(&mainLoop, &sys);
    ASSERT_EQ(in.Open(Spec(""), Format(0, 2, 24)), 0);
    Collector c;
    c.frameBytes = 6;
    in.SetConsumer(&c, Collector::Consume);
    in.Start();
    // Five callbacks fit whole, the sixth gives its first 461 frames, and the rest are dropped.
    // Deliver still returns 0, so a full ring is not an error to the device.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(Unit()->Deliver(1000), 0);  // 60000 bytes, nobody reading
    Turn();
    const uint32_t fit = SoundInput::kRingSize / 6;  // 5461 whole frames
    EXPECT_EQ(c.Frames(), fit);
    EXPECT_TRUE(Consecutive(c.Numbers(), 0, 1ull << 32));
    // After the consumer caught up, new audio arrives again; what was dropped stays dropped.
    ASSERT_EQ(Unit()->Deliver(100), 0);
    Turn();
    std::vector<int64_t> numbers = c.Numbers();
    ASSERT_EQ(numbers.size(), fit + 100);
    // The unit goes on numbering frames that were dropped, so the first new one is 10000 and not
    // 5461.
    EXPECT_TRUE(Consecutive(std::vector<int64_t>(numbers.begin() + fit, numbers.end()), 10000, 1ull << 32));
}

TEST_F(SoundInputTest, ACallbackLargerThanTheRingKeepsTheOldestPartThatFits) {
    SoundInput in(&mainLoop, &sys);
    ASSERT_EQ(in.Open(Spec(""), Format(0, 2, 16)), 0);
    Collector c;
    in.SetConsumer(&c, Collector::Consume);
    in.Start();
    ASSERT_EQ(Unit()->Deliver(10000), 0);  // 40000 bytes
    Turn();
    // 8192 of the 10000 frames fit and the last 1808 are lost. Without a loop even 20000 frames
    // arrive whole, because the consumer is then called straight from the callback.
    EXPECT_EQ(c.Frames(), SoundInput::kRingSize / 4);
    EXPECT_TRUE(Consecutive(c.Numbers(), 0, 1ull << 32));
}

TEST_F(SoundInputTest, ARenderErrorIsReturnedAndNothingDelivered) {
    SoundInput in(nullptr, &sys);
    ASSERT_EQ(in.Open(Spec(""), Format(0, 1, 16)), 0);
    Collector c;
    in.SetConsumer(&c, Collector::Consume);
    in.Start();
    sys.renderError = -10863;
    // The code has to come back unchanged, and the consumer must not be called at all, not even
    // with a count of 0.
    EXPECT_EQ(Unit()->Deliver(100), -10863);
    EXPECT_EQ(Unit()->Deliver(20000), -10863);  // through the scratch buffer
    EXPECT_TRUE(c.callSizes.empty());
}

TEST_F(SoundInputTest, AVanishedDeviceStopsCaptureAndCannotBeOpenedAgain) {
    SoundInput in(nullptr, &sys);
    ASSERT_EQ(in.Open(Spec("USB Audio"), Format(0, 1, 16)), 0);
    in.Start();
    sys.Remove(usb);
    EXPECT_EQ(Unit()->Deliver(10), -1);
    // Needed before the next Open, which on an input still open would return 0 without looking for
    // the device.
    in.Close();
    EXPECT_EQ(in.Open(Spec("USB Audio"), Format(0, 1, 16)), 1);
}

TEST_F(SoundInputTest, StartNeedsAnOpenInputAndCloseStopsTheUnit) {
    SoundInput in(nullptr, &sys);
    in.Start();
    // The unit can be inspected before any Open because it is made along with the input. Start on
    // a closed input must leave it alone.
    EXPECT_FALSE(Unit()->started);
    ASSERT_EQ(in.Open(Spec(""), Format(0, 1, 16)), 0);
    in.Start();
    EXPECT_TRUE(Unit()->started);
    in.Close();
    EXPECT_FALSE(Unit()->started);
    EXPECT_FALSE(Unit()->initialized);
}

// Play-through

struct ThruTest : SoundInputTest {
    plat::FakeOutputUnit* Output() { return sys.LastOutputUnit(); }
};

TEST_F(ThruTest, PlaysWholeSlicesThroughTheDefaultOutputAndSilenceWhenShort) {
    SoundInput in(nullptr, &sys);
    ASSERT_EQ(in.Open(Spec(""), Format(0, 2, 24)), 0);
    in.Start();
    in.SetThru(true);
    ASSERT_TRUE(in.IsThruRunning());
    ASSERT_NE(Output(), nullptr);
    EXPECT_EQ(Output()->device, 0u);  // the default output
    EXPECT_TRUE(Output()->started);
    EXPECT_EQ(Output()->format.BytesPerFrame(), 6u);

    ASSERT_EQ(Unit()->Deliver(50), 0);
    // A short slice takes nothing from the ring: the 50 frames stay and, with the next 50, fill
    // the following pull. That is why the played numbers start at 0 without a gap.
    EXPECT_EQ(Output()->Pull(100), SoundInput::kNoData);
    EXPECT_EQ(Output()->silentSlices, 1u);
    ASSERT_EQ(Unit()->Deliver(50), 0);
    EXPECT_EQ(Output()->Pull(100), 0);
    // Many laps of the ring with frames of 6 bytes.
    uint32_t pulled = 100;
    // 200 slices of 2646 bytes go round the ring about sixteen times.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(Unit()->Deliver(441), 0);
        ASSERT_EQ(Output()->Pull(441), 0);
        pulled += 441;
    }
    std::vector<int64_t> played = Collector::Decode(Output()->played, 6);
    EXPECT_EQ(played.size(), pulled);
    EXPECT_TRUE(Consecutive(played, 0, 1ull << 32));
}

TEST_F(ThruTest, AskingTwiceKeepsItRunningAndOffOrCloseTearsItDown) {
    SoundInput in(nullptr, &sys);
    in.SetThru(true);  // not open: nothing
    EXPECT_EQ(Output(), nullptr);
    ASSERT_EQ(in.Open(Spec(""), Format(0, 1, 16)), 0);
    in.SetThru(true);
    plat::FakeOutputUnit* first = Output();
    ASSERT_NE(first, nullptr);
    in.SetThru(true);
    EXPECT_TRUE(in.IsThruRunning());
    // A second request must neither add a unit nor replace the running one, which would interrupt
    // the sound.
    EXPECT_EQ(sys.OutputUnits().size(), 1u);
    EXPECT_EQ(Output(), first);
    in.SetThru(false);
    EXPECT_FALSE(in.IsThruRunning());
    EXPECT_TRUE(sys.OutputUnits().empty());
    in.SetThru(true);
    EXPECT_TRUE(in.IsThruRunning());
    // Closed with play-through still on, so Close itself has to remove the output unit.
    in.Close();
    EXPECT_FALSE(in.IsThruRunning());
    EXPECT_TRUE(sys.OutputUnits().empty());
}

TEST_F(ThruTest, AnOutputThatCannotStartLeavesThruOff) {
    SoundInput in(nullptr, &sys);
    ASSERT_EQ(in.Open(Spec(""), Format(0, 1, 16)), 0);
    sys.refuseOutputInitialize = true;
    in.SetThru(true);
    EXPECT_FALSE(in.IsThruRunning());
    EXPECT_TRUE(sys.OutputUnits().empty());
    // Without thru the ring's space is the consumer's alone: capture goes on.
    Collector c;
    c.frameBytes = 2;
    in.SetConsumer(&c, Collector::Consume);
    in.Start();
    // 200000 bytes, about six rings. If the failed output still counted as a reader, its unread
    // data would fill the ring during the 17th callback and the frame count would fall short.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Unit()->Deliver(1000), 0);
    EXPECT_EQ(c.Frames(), 100000u);
}

// Volume

TEST_F(SoundInputTest, VolumeUsesTheMasterThenChannelsThenOneHalf) {
    struct Case {
        const char* name;
        bool master;
        std::vector<float> channels;
        // Expected percent: the largest of the first four channels if there is no master, so 0.9
        // reads as 90 while a fifth channel at 0.95 is ignored.
        uint32_t read;
    } cases[] = {
        {"master", true, {0.1f, 0.2f}, 100},
        {"largest channel", false, {0.2f, 0.9f, 0.4f}, 90},
        {"channels past 4 are not read", false, {0.1f, 0.1f, 0.1f, 0.1f, 0.95f}, 10},
        {"neither", false, {}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAudioDevice* d = sys.Device(mic);
        d->hasMaster = c.master;
        // Set in every case, so the later ones also show that the value is not used when the
        // device has no master.
        d->master = 1.0f;
        d->channelVolumes = c.channels;
        SoundInput in(nullptr, &sys);
        EXPECT_EQ(in.GetVolume(), 100u);  // closed: the stored percent
        ASSERT_EQ(in.Open(Spec(""), Format(0, 1, 16)), 0);
        EXPECT_EQ(in.GetVolume(), c.read);
    }
}

TEST_F(SoundInputTest, SetVolumeClampsAndFallsBackToTheChannels) {
    FakeAudioDevice* d = sys.Device(mic);
    SoundInput in(nullptr, &sys);
    in.SetVolume(30);  // closed: stored only
    EXPECT_EQ(d->master, 1.0f);
    // While closed, the value comes back from the input itself; once open, it is read from the
    // device.
    EXPECT_EQ(in.GetVolume(), 30u);
    ASSERT_EQ(in.Open(Spec(""), Format(0, 1, 16)), 0);
    in.SetVolume(57);
    EXPECT_FLOAT_EQ(d->master, 0.57f);
    // 0.57 has no exact float, yet it must read back as 57 and not 56.
    EXPECT_EQ(in.GetVolume(), 57u);
    in.SetVolume(150);
    EXPECT_FLOAT_EQ(d->master, 1.0f);

    d->hasMaster = false;
    d->channelVolumes = {1.0f, 1.0f, 1.0f};
    // Without a master the same value goes to each channel.
    in.SetVolume(20);
    EXPECT_EQ(d->channelVolumes, (std::vector<float>{0.2f, 0.2f, 0.2f}));
    EXPECT_EQ(in.GetVolume(), 20u);
}

// Holder

TEST_F(SoundInputTest, TheHolderKeepsTheFirstInputAndDropsAFailedOne) {
    SoundInputHolder holder(nullptr, &sys);
    EXPECT_FALSE(holder.IsOpen());
    EXPECT_EQ(holder.Open(Spec("Nothing"), Format(0, 1, 16)), 1);
    EXPECT_EQ(holder.Input(), nullptr);
    // The failed input is destroyed, and its capture unit with it, so the holder is empty for the
    // next Open.
    EXPECT_TRUE(sys.CaptureUnits().empty());

    ASSERT_EQ(holder.Open(Spec("USB Audio"), Format(0, 2, 16)), 0);
    // Succeeds but keeps the USB input and its format, as the next checks show; the 44100 comes
    // from the device because the request left the rate at 0.
    EXPECT_EQ(holder.Open(Spec(""), Format(0, 1, 8, 0)), 0);
    EXPECT_EQ(holder.Input()->Device(), usb);
    EXPECT_EQ(holder.GetFormat(), Format(44100, 2, 16));
    EXPECT_EQ(sys.CaptureUnits().size(), 1u);

    Collector c;
    holder.SetConsumer(&c, Collector::Consume);
    holder.Start();
    ASSERT_EQ(Unit()->Deliver(10), 0);
    EXPECT_EQ(c.Frames(), 10u);
    // Unlike SoundInput::Close, which keeps its unit for another Open, this destroys the input.
    // Pointers from Input() or Unit() must not be used afterwards.
    holder.Close();
    EXPECT_FALSE(holder.IsOpen());
    EXPECT_TRUE(sys.CaptureUnits().empty());
    ASSERT_EQ(holder.Open(Spec(""), Format(0, 1, 16)), 0);
    EXPECT_EQ(holder.Input()->Device(), mic);
}

// A worker loop as consumer thread: every frame arrives, whole and in order.
TEST_F(SoundInputTest, AWorkerLoopConsumerSeesEveryFrame) {
    // Declared outside the block so that the input is gone before the loop it points to.
    auto worker = std::make_unique<LAsyncWorkerLoop>(nullptr);
    {
        SoundInput in(worker.get(), &sys);
        ASSERT_EQ(in.Open(Spec(""), Format(48000, 2, 16)), 0);
        Collector c;
        in.SetConsumer(&c, Collector::Consume);
        in.Start();
        uint64_t delivered = 0;
        for (int i = 0; i < 500; ++i) {
            ASSERT_EQ(Unit()->Deliver(480), 0);
            delivered += 480;
            // Eight callbacks of 1920 bytes make 15360, less than half the ring, so nothing is
            // dropped even if the worker has not run yet.
            if (i % 8 == 7) {
                // Keep within the ring: wait until the loop has taken what was sent.
                (void)PollUntil([&] { return c.Frames() >= delivered; });
            }
        }
        (void)PollUntil([&] { return c.Frames() >= delivered; });
        // The result of the wait is ignored because a timeout shows up here as a missing count.
        EXPECT_EQ(c.Frames(), delivered);
        EXPECT_TRUE(Consecutive(c.Numbers(), 0, 1ull << 32));
        // The collector is declared after the input and so destroyed before it. Closing first
        // keeps the worker from calling into a dead collector.
        in.Close();
    }
    worker.reset();
}

// A callback that lands just as the consumer found the ring empty, before it marks itself idle:
// the callback sees no mark and raises nothing, so the consumer must find those bytes itself. Here
// the callback comes from the consumer's thread at that very moment; nothing else delivers until
// the frames arrived or the wait ran out.
struct LateCallbackInput : SoundInput {
    using SoundInput::SoundInput;
    // Set by the test after Start. CaughtUp does not touch it while late is 0.
    FakeCaptureUnit* unit = nullptr;
    std::atomic<int> late{0};  // callbacks still to deliver from the seam
    // A device has one audio thread: the test's callbacks and the late ones never overlap (the
    // late one may start while the test's is still returning).
    std::mutex deliverMutex;
    int Deliver(uint32_t frames) {
        std::lock_guard<std::mutex> lock(deliverMutex);
        return unit->Deliver(frames);
    }
    void CaughtUp() override {
        // The first test keeps the counter from going below 0 on ordinary idle moments. It is
        // lowered before delivering, so with late = 3 the consumer finds new bytes and comes back
        // here until three callbacks were made.
        if (late.load() > 0 && late.fetch_sub(1) > 0) (void)Deliver(480);
    }
};

bool WaitForFrames(Collector& c, uint64_t frames) {
    // The wait ends at "enough"; the second comparison rejects frames delivered twice.
    return PollUntil([&] { return c.Frames() >= frames; }) && c.Frames() == frames;
}

TEST_F(SoundInputTest, ACallbackAsTheConsumerGoesIdleIsNotLeftWaiting) {
    auto worker = std::make_unique<LAsyncWorkerLoop>(nullptr);
    {
        LateCallbackInput in(worker.get(), &sys);
        ASSERT_EQ(in.Open(Spec(""), Format(48000, 2, 16)), 0);
        Collector c;
        in.SetConsumer(&c, Collector::Consume);
        in.Start();
        in.unit = Unit();
        uint64_t delivered = 0;
        // Late callbacks after each callback of the test's thread: none, one, several in a row.
        for (int late : {0, 1, 3, 0, 1}) {
            // Set before the callback, or the worker could go idle before there is anything to
            // deliver late.
            in.late = late;
            ASSERT_EQ(in.Deliver(480), 0);
            // One callback from the test plus the late ones: for 3 late, 4 x 480 = 1920 frames.
            delivered += 480 * uint64_t(1 + late);
            ASSERT_TRUE(WaitForFrames(c, delivered))
                << late << " late: " << c.Frames() << " of " << delivered;
            EXPECT_EQ(in.late.load(), 0);
        }
        EXPECT_TRUE(Consecutive(c.Numbers(), 0, 1ull << 32));
        // Closed while its signal waits (the loop held off by its lock, which Close takes as well):
        // Close drops the signal, and the input opened again still wakes the consumer.
        worker->Lock();
        ASSERT_EQ(Unit()->Deliver(480), 0);
        in.Close();
        worker->Unlock();
        ASSERT_EQ(in.Open(Spec(""), Format(48000, 2, 16)), 0);
        // The consumer is not set again, so it has to survive Close and the second Open.
        in.Start();
        ASSERT_EQ(Unit()->Deliver(480), 0);
        // Two callbacks came since the last count, but only 480 frames are expected: those still
        // in the ring at Close are discarded, not handed over after reopening.
        EXPECT_TRUE(WaitForFrames(c, delivered + 480)) << c.Frames() << " of " << delivered + 480;
        in.Close();
    }
    worker.reset();
}

// A consumer call in progress on the worker when the input closes: Close waits for it, and none
// comes after, so the consumer may go right after Close.
TEST_F(SoundInputTest, AfterCloseNoConsumerCallRunsOrComes) {
    struct Slow {
        std::atomic<int> calls{0};
        std::atomic<bool> closed{false};
        std::atomic<int> late{0};
        static void Consume(void* self, const uint8_t*, uint32_t) {
            auto* s = static_cast<Slow*>(self);
            s->calls.fetch_add(1);
            // Makes the call last long enough for Close to arrive in the middle of it. If Close
            // returned early, closed would be set during the sleep and the call would count itself
            // as late.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            if (s->closed.load()) s->late.fetch_add(1);
        }
    };
    auto worker = std::make_unique<LAsyncWorkerLoop>(nullptr);
    for (int round = 0; round < 10; ++round) {
        SoundInput in(worker.get(), &sys);
        ASSERT_EQ(in.Open(Spec(""), Format(48000, 2, 16)), 0);
        Slow slow;
        in.SetConsumer(&slow, &Slow::Consume);
        in.Start();
        ASSERT_EQ(Unit()->Deliver(480), 0);
        (void)PollUntil([&] { return slow.calls.load() > 0; });
        // Without a call begun before Close the round would prove nothing.
        ASSERT_GT(slow.calls.load(), 0);
        in.Close();
        slow.closed = true;
        // Longer than one consumer call, so a call wrongly begun around Close has time to count
        // itself before slow is destroyed.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(slow.late.load(), 0) << round;
    }
    worker.reset();
}

}  // namespace
