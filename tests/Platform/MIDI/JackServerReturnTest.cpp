// The JACK server stops and starts again: the MIDI system says MIDI is lost (its sources go, its
// clients hear of it), and once the server is back it reopens its client, registers its ports and
// makes the connections again by itself: MIDI arrives through the same port as before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/Foundation/RunLoop.h"
#include "Platform/MIDI/MidiPacketList.h"
#include "Platform/MIDI/jack/JackMidiSystem.h"
#include "tests/support/peers/JackMidiSender.h"
#include "tests/support/peers/JackServer.h"

namespace {

struct Heard {
    std::atomic<uint32_t> messages{0};
    uint32_t notifications = 0;  // main thread
    static void Read(const uint8_t* list, size_t size, void* context) {
        plat::MidiPacketListReader reader(list, size);
        plat::MidiPacket p;
        while (reader.Next(p)) static_cast<Heard*>(context)->messages.fetch_add(1);
    }
    static void Notify(int32_t notification, void* context) {
        if (notification == plat::kMidiNotifySetupChanged) ++static_cast<Heard*>(context)->notifications;
    }
};

// Turns the main loop (notifications arrive there) until cond holds; 60 s is a hang guard.
template <class Cond>
bool TurnUntil(Cond cond) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.01, false);
    }
    return true;
}

plat::MidiObjectId SourceNamed(plat::MidiSystem& system, const std::string& wanted) {
    for (uint32_t k = 0; plat::MidiObjectId s = system.GetSource(k); ++k) {
        std::string name;
        if (system.GetName(s, name) && name == wanted) return s;
    }
    return 0;
}

// Fails the whole program when not destroyed within 60 s (a hang guard).
class HangGuard {
public:
    explicit HangGuard(std::string what)
        : fWatch([this, what = std::move(what)] {
              std::unique_lock<std::mutex> lock(fMutex);
              if (fCond.wait_for(lock, std::chrono::seconds(60), [this] { return fDone; })) return;
              std::fprintf(stderr, "%s (60 s)\n", what.c_str());
              std::fflush(nullptr);
              _exit(1);
          }) {}
    ~HangGuard() {
        {
            std::lock_guard<std::mutex> lock(fMutex);
            fDone = true;
        }
        fCond.notify_one();
        fWatch.join();
    }

private:
    std::mutex fMutex;
    std::condition_variable fCond;
    bool fDone = false;
    std::thread fWatch;
};

// Sends until the port has heard one more message than before.
bool SendUntilHeard(testsupport::JackMidiSender& sender, int out, Heard& heard) {
    const uint32_t before = heard.messages.load();
    return TurnUntil([&] {
        (void)sender.Send(out, {{0x90, 0x3C, 0x40}});
        sender.Drain();
        return heard.messages.load() > before;
    });
}

TEST(JackServerReturnTest, MidiComesBackWhenTheServerReturns) {
    testsupport::JackServer server;
    if (!server.Problem().empty()) GTEST_SKIP() << server.Problem();
    auto system = plat::JackMidiSystem::Open(testsupport::JackServer::ClientName("orbilume-return"));
    ASSERT_NE(system, nullptr);
    const std::string senderName = testsupport::JackServer::ClientName("returning");
    auto sender = std::make_unique<testsupport::JackMidiSender>(senderName);
    ASSERT_TRUE(sender->Ok());
    int out = sender->AddPort("out");
    ASSERT_GE(out, 0);

    Heard heard;
    const plat::MidiObjectId client = system->CreateClient("t", Heard::Notify, &heard);
    ASSERT_NE(client, 0u);
    const plat::MidiObjectId port = system->CreateInputPort(client, "in", Heard::Read, &heard);
    ASSERT_NE(port, 0u);
    plat::MidiObjectId source = 0;
    ASSERT_TRUE(TurnUntil([&] { return (source = SourceNamed(*system, "out")) != 0; }));
    ASSERT_TRUE(system->ConnectSource(port, source));
    ASSERT_TRUE(SendUntilHeard(*sender, out, heard));

    // The server goes: the sources list empties and the clients hear of it.
    sender.reset();
    const uint32_t notificationsBefore = heard.notifications;
    EXPECT_FALSE(system->Health().lost);
    server.Stop();
    EXPECT_TRUE(TurnUntil([&] {
        return system->GetSource(0) == 0 && heard.notifications > notificationsBefore &&
               system->Health().lost;
    })) << "the loss of the server was not reported";

    // The same server comes back, and the sending client with it (same names).
    ASSERT_TRUE(server.Start()) << server.Problem();
    sender = std::make_unique<testsupport::JackMidiSender>(senderName);
    ASSERT_TRUE(sender->Ok());
    out = sender->AddPort("out");
    ASSERT_GE(out, 0);
    EXPECT_TRUE(TurnUntil([&] { return SourceNamed(*system, "out") == source; }))
        << "the sources list did not follow the server's return";
    EXPECT_TRUE(SendUntilHeard(*sender, out, heard)) << "MIDI did not come back";
    EXPECT_FALSE(system->Health().lost);

    system->DisposePort(port);
    system->DisposeClient(client);
}

// Quitting while the server is away (the client lost, the MIDI thread looking for it) ends cleanly.
// Another client leaves just before the server: libjack's notification thread hears of it holding
// libjack's own lock while the server goes, and closing our lost client cancels that thread. The
// rounds catch a close that races it (a lock left held, and the MIDI system hung).
TEST(JackServerReturnTest, QuitsWhileTheServerIsAway) {
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        testsupport::JackServer server;
        if (!server.Problem().empty()) GTEST_SKIP() << server.Problem();
        auto system = plat::JackMidiSystem::Open(testsupport::JackServer::ClientName("orbilume-away"));
        ASSERT_NE(system, nullptr);
        Heard heard;
        const plat::MidiObjectId client = system->CreateClient("t", Heard::Notify, &heard);
        ASSERT_NE(system->CreateInputPort(client, "in", Heard::Read, &heard), 0u);
        auto other =
            std::make_unique<testsupport::JackMidiSender>(testsupport::JackServer::ClientName("leaving"));
        ASSERT_TRUE(other->Ok());
        // A close stuck in libjack holds the system's lock for good: a guard ends the test instead.
        const HangGuard guard("the lost client's close hung");
        other.reset();
        server.Stop();
        EXPECT_TRUE(TurnUntil([&] { return heard.notifications > 0 && system->ClientName().empty(); }));
        system.reset();
    }
}

}  // namespace
