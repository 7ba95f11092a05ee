// Left to choose, the MIDI system takes a running JACK server when there is no ALSA sequencer, and
// does not call on libjack when no server's socket is there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "Platform/MIDI/MidiSystem.h"
#include "Platform/MIDI/jack/JackServerSocket.h"
#include "tests/support/basics/EnvOverride.h"
#include "tests/support/peers/JackServer.h"

namespace {

TEST(JackChoiceTest, ARunningServerIsChosenAndAStoppedOneIsNotAsked) {
    if (access("/dev/snd/seq", F_OK) == 0) GTEST_SKIP() << "an ALSA sequencer is there; it is chosen first";
    testsupport::EnvOverride choice("ORBILUME_MIDI", nullptr);
    std::string name;
    {
        testsupport::JackServer server;
        if (!server.Problem().empty()) GTEST_SKIP() << server.Problem();
        name = server.Name();
        // jackd itself puts the socket where the probe looks.
        EXPECT_TRUE(plat::JackServerSocketPresent());
        auto system =
            plat::MakeMidiSystemFromEnvironment(testsupport::JackServer::ClientName("orbilume-choice"));
        ASSERT_TRUE(system);
        EXPECT_STREQ(system->BackendName(), "jack");
    }
    // A server stopped in order takes its socket along; the choice falls to the virtual system.
    testsupport::EnvOverride server("JACK_DEFAULT_SERVER", name.c_str());
    EXPECT_FALSE(plat::JackServerSocketPresent());
    auto system = plat::MakeMidiSystemFromEnvironment(testsupport::JackServer::ClientName("orbilume-choice"));
    ASSERT_TRUE(system);
    EXPECT_STREQ(system->BackendName(), "virtual");
}

}  // namespace
