// The JACK client's missed cycles: a server that goes on without a late client (as a live rig's
// does), our callback's thread held up for 300 ms: the periods it missed are counted, and the
// thread runs with real-time scheduling where the machine allows it.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "Platform/MIDI/jack/JackMidiSystem.h"
#include "tests/support/loops/PollUntil.h"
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
    system.reset();
    sigaction(SIGUSR2, &before, nullptr);
}

}  // namespace
