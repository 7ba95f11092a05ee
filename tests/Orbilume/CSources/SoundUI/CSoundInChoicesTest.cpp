/*
 * Checks the selection logic behind a sound input chooser, without any window. A fake audio system
 * supplies the devices, the chooser turns them into device and source lists, and a spec of two
 * names goes in through Set and comes back through Get.
 */
#include <gtest/gtest.h>

#include "Orbilume/CSources/SoundUI/CSoundInChoices.h"
#include "Platform/Audio/fake/FakeAudioSystem.h"
#include "tests/support/basics/LStringText.h"

namespace {

struct SoundInChoicesTest : ::testing::Test {
    plat::FakeAudioSystem sys;
    void SetUp() override {
        plat::FakeAudioDevice mic;
        mic.name = "Built-in Microphone";
        mic.inputSources = {"Internal", "Line In"};
        sys.Add(mic);
        // An output device, with no input streams, that the chooser must leave out of its list.
        plat::FakeAudioDevice speakers;
        speakers.name = "Speakers";
        speakers.inputStreams = 0;
        speakers.outputStreams = 1;
        sys.Add(speakers);
        plat::FakeAudioDevice usb;
        usb.name = "USB Audio";
        sys.Add(usb);
    }
};

TEST_F(SoundInChoicesTest, ListsDevicesWithInputAndTheSourcesOfTheChosenOne) {
    CSoundInChoices c(&sys);
    EXPECT_EQ(c.Devices(), (std::vector<std::string>{"Built-in Microphone", "USB Audio"}));
    EXPECT_EQ(c.DeviceIndex(), 0);
    EXPECT_EQ(c.Sources(), (std::vector<std::string>{"Internal", "Line In"}));
    // A device without data sources offers itself, so the popup has an item to open on; it is
    // recorded as no source.
    c.ChooseDevice(1);
    EXPECT_EQ(c.Sources(), (std::vector<std::string>{"USB Audio"}));
    EXPECT_EQ(c.SourceIndex(), 0);
    EXPECT_EQ(testsupport::Str(c.Get().device), "USB Audio");
    EXPECT_EQ(testsupport::Str(c.Get().source), "");
}

TEST_F(SoundInChoicesTest, SetSelectsByNameAndFallsBackToTheFirst) {
    struct Case {
        const char* device;
        const char* source;
        const char* gotDevice;
        const char* gotSource;
    } cases[] = {
        {"Built-in Microphone", "Line In", "Built-in Microphone", "Line In"},
        {"USB Audio", "Line In", "USB Audio", ""},
        {"Gone Device", "Line In", "Built-in Microphone", "Line In"},
        {"", "", "Built-in Microphone", "Internal"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.device);
        CSoundInChoices c(&sys);
        SoundInputSpec spec;
        spec.device = LString(k.device);
        spec.source = LString(k.source);
        c.Set(spec);
        EXPECT_EQ(testsupport::Str(c.Get().device), k.gotDevice);
        EXPECT_EQ(testsupport::Str(c.Get().source), k.gotSource);
    }
}

}  // namespace
