/*
 * Checks that an installed audio system is the current one until it is removed, that connecting
 * with no server listening gives null, and that a name shared by several devices finds the one
 * added first.
 */
#include <gtest/gtest.h>

#include "Platform/Audio/AudioSystem.h"
#include "Platform/Audio/fake/FakeAudioSystem.h"
#include "Platform/Audio/pulse/PulseAudioSystem.h"
#include "tests/support/basics/EnvOverride.h"
#include "tests/support/basics/TempDir.h"

namespace {

TEST(AudioSystemTest, AnInstalledSystemIsTheCurrentOneUntilRemoved) {
    // No server: the default is not made (and no desktop's server is touched).
    testsupport::TempDir dir;
    testsupport::EnvOverride server("PULSE_SERVER", ("unix:" + dir.File("none")).c_str());
    testsupport::EnvOverride config("PULSE_CLIENTCONFIG", dir.File("none.conf").c_str());
    plat::FakeAudioSystem fake;
    plat::SetAudioSystem(&fake);
    EXPECT_EQ(plat::CurrentAudioSystem(), &fake);
    // The fake is a local and the installed pointer is this very object, so it has to be taken out
    // before the test returns or the pointer would dangle.
    plat::SetAudioSystem(nullptr);
    EXPECT_EQ(plat::CurrentAudioSystem(), nullptr);
}

TEST(AudioSystemTest, NoServerGivesNoPulseSystem) {
    testsupport::TempDir dir;
    testsupport::EnvOverride server("PULSE_SERVER", ("unix:" + dir.File("none")).c_str());
    // Nothing creates this file, so the client settings of the user running the test are not read
    // in its place.
    testsupport::EnvOverride config("PULSE_CLIENTCONFIG", dir.File("none.conf").c_str());
    EXPECT_EQ(plat::PulseAudioSystem::Connect("orbilume-test"), nullptr);
}

TEST(AudioSystemTest, FindsTheFirstDeviceOfAName) {
    plat::FakeAudioSystem fake;
    plat::FakeAudioDevice d;
    d.name = "A";
    plat::AudioDeviceID first = fake.Add(d);
    // A second device named "A", so the lookup below has two candidates and must give the ID from
    // the earlier Add.
    fake.Add(d);
    d.name = "B";
    plat::AudioDeviceID b = fake.Add(d);
    EXPECT_EQ(plat::FindAudioDevice(fake, "A"), first);
    EXPECT_EQ(plat::FindAudioDevice(fake, "B"), b);
    // An ID of 0 means no match: only "A", "A" and "B" were added.
    EXPECT_EQ(plat::FindAudioDevice(fake, "C"), 0u);
    EXPECT_EQ(plat::FindAudioDevice(fake, ""), 0u);
}

}  // namespace
