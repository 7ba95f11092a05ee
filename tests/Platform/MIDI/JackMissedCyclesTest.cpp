// The JACK client's missed cycles: a server that goes on without a late client (as a live rig's
// does), our callback's thread held up for 300 ms: the periods it missed are counted, and the
// thread runs with real-time scheduling where the machine allows it; held up while MIDI came in, the
// loss is counted as possible, and while none came, it is not.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "Platform/MIDI/MidiPacketList.h"
#include "Platform/MIDI/jack/JackMidiSystem.h"
#include "tests/support/loops/PollUntil.h"
#include "tests/support/peers/JackMidiSender.h"
#include "tests/support/peers/JackServer.h"

namespace {

// Runs on the thread it was sent to: holds it up as a starved or preempted thread is.
void HoldUp(int) {
    timespec t{0, 300 * 1000 * 1000};
    while (nanosleep(&t, &t) != 0) {
    }
}

TEST(JackMissedCyclesTest, PeriodsTheCallbackMissedAreCounted) {
    testsupport::JackServer server(256, testsupport::JackServer::LateClient::kGoOn);
    if (!server.Problem().empty()) GTEST_SKIP() << server.Problem();
    auto system = plat::JackMidiSystem::Open(testsupport::JackServer::ClientName("orbilume-missed"));
    ASSERT_NE(system, nullptr);
    const pthread_t thread = system->ProcessThread();
    ASSERT_NE(thread, pthread_t{});
    struct sigaction hold {};
    hold.sa_handler = HoldUp;
    sigemptyset(&hold.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR2, &hold, &before), 0);

    const uint32_t missedBefore = system->Health().missedCycles;
    // A hold of 300 ms at 256 frames (5.3 ms) a period: about 56 periods go by without us on a quiet
    // machine, fewer where the server itself is held back, so the callback is held up again until
    // 20 are counted (each hold counted before the next).
    bool counted = false;
    for (int holds = 0; holds < 20 && !counted; ++holds) {
        const uint32_t seen = system->Health().missedCycles;
        ASSERT_EQ(pthread_kill(thread, SIGUSR2), 0);
        testsupport::PollUntil([&] { return system->Health().missedCycles > seen; }, 30,
                               std::chrono::milliseconds(10));
        // The hold's whole count: it grows while the callback is still held.
        testsupport::PollUntil([&] { return system->Health().missedCycles >= missedBefore + 20; }, 1,
                               std::chrono::milliseconds(10));
        counted = system->Health().missedCycles >= missedBefore + 20;
    }
    const plat::MidiHealth health = system->Health();
    std::printf("missed %u cycles (before %u), %u events lost, real-time %d\n", health.missedCycles,
                missedBefore, health.lostEvents, int(health.realTime));
    EXPECT_TRUE(counted) << health.missedCycles;
    EXPECT_EQ(health.lostEvents, 0u);
    // No MIDI came in: nothing can have been lost.
    EXPECT_EQ(health.possibleLosses, 0u);
    system.reset();
    sigaction(SIGUSR2, &before, nullptr);
}

// A sender sends a message every millisecond while the callback is held up for 300 ms: what it sent
// meanwhile never arrives (the server keeps nothing for a late client), and the health says MIDI may
// have been lost.
TEST(JackMissedCyclesTest, MidiSentWhileTheCallbackWasHeldUpIsCountedAsPossiblyLost) {
    testsupport::JackServer server(256, testsupport::JackServer::LateClient::kGoOn);
    if (!server.Problem().empty()) GTEST_SKIP() << server.Problem();
    auto system = plat::JackMidiSystem::Open(testsupport::JackServer::ClientName("orbilume-held"));
    testsupport::JackMidiSender sender(testsupport::JackServer::ClientName("busy"));
    ASSERT_TRUE(system && sender.Ok());
    const int out = sender.AddPort("out");
    ASSERT_GE(out, 0);
    plat::MidiObjectId source = 0;
    (void)testsupport::PollUntil(
        [&] {
            for (uint32_t k = 0; plat::MidiObjectId s = system->GetSource(k); ++k) {
                std::string name;
                if (system->GetName(s, name) && name == "out") source = s;
            }
            return source != 0;
        },
        30, std::chrono::milliseconds(10));
    ASSERT_NE(source, 0u);
    std::atomic<uint32_t> received{0};
    const auto read = [](const uint8_t* list, size_t size, void* context) {
        plat::MidiPacketListReader reader(list, size);
        plat::MidiPacket p;
        while (reader.Next(p)) static_cast<std::atomic<uint32_t>*>(context)->fetch_add(1);
    };
    const plat::MidiObjectId client = system->CreateClient("t", nullptr, nullptr);
    const plat::MidiObjectId port = system->CreateInputPort(client, "in", read, &received);
    ASSERT_TRUE(system->ConnectSource(port, source));
    const pthread_t thread = system->ProcessThread();
    struct sigaction hold {};
    hold.sa_handler = HoldUp;
    sigemptyset(&hold.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(sigaction(SIGUSR2, &hold, &before), 0);

    // 700 ms of messages, the callback held from 200 ms on; a loaded machine may hold the server
    // back as well, so up to five rounds until a round lost messages.
    uint32_t sent = 0;
    int rounds = 0;
    for (; rounds < 5 && (rounds == 0 || received.load() == sent); ++rounds) {
        const auto start = std::chrono::steady_clock::now();
        for (int ms = 0; ms < 700; ++ms) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(ms));
            if (ms == 200) {
                ASSERT_EQ(pthread_kill(thread, SIGUSR2), 0);
            }
            ASSERT_TRUE(sender.Send(out, {{0xB0, 1, uint8_t(ms & 0x7F)}}));
            ++sent;
        }
        sender.Drain();
        testsupport::PollUntil([&] { return system->Health().possibleLosses >= uint32_t(rounds + 1); }, 5,
                               std::chrono::milliseconds(10));
    }
    const plat::MidiHealth health = system->Health();
    std::printf("%u of %u messages arrived in %d rounds; missed %u cycles, %u possible losses\n",
                received.load(), sent, rounds, health.missedCycles, health.possibleLosses);
    EXPECT_LT(received.load(), sent);
    EXPECT_GE(health.possibleLosses, 1u);
    EXPECT_EQ(health.lostEvents, 0u);
    system.reset();
    sigaction(SIGUSR2, &before, nullptr);
}

}  // namespace
