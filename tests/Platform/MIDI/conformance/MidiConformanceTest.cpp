// One suite for every MIDI backend: a driver adds sources and sends from outside the system under
// test, which must list them, notify, and deliver what was sent, in order.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Foundation/RunLoop.h"
#include "Platform/MIDI/MidiPacketList.h"
#include "Platform/MIDI/jack/JackMidiSystem.h"
#include "Platform/MIDI/virtual/VirtualMidiSystem.h"
#include "tests/support/peers/JackMidiSender.h"
#include "tests/support/peers/JackServer.h"

namespace {

using Messages = std::vector<std::vector<uint8_t>>;

// The side of a test that plays the outside world, so that the same test bodies run on every
// backend. It also owns the system under test, which is valid only as long as the driver is.
class Driver {
public:
    virtual ~Driver() = default;
    // Empty when ready; else the reason to skip.
    virtual std::string Problem() { return ""; }
    virtual plat::MidiSystem* System() = 0;
    // The device name the sources of this driver show.
    virtual std::string Device() = 0;
    // Returns the number that RemoveSource and Send take for this source; a negative one means
    // that it could not be added.
    virtual int AddSource(const std::string& name) = 0;
    virtual void RemoveSource(int source) = 0;
    // All messages in one go (one period, one list), one packet each.
    virtual void Send(int source, const Messages& messages) = 0;
};

// Sources are added and messages sent on the very object under test, so no server or second client
// is needed.
class VirtualDriver : public Driver {
public:
    plat::MidiSystem* System() override { return &fSystem; }
    std::string Device() override { return "drv"; }
    int AddSource(const std::string& name) override {
        // Ids are never erased from fIds, so a source's index stays right after others are
        // removed.
        fIds.push_back(fSystem.AddSource(name, "drv", ""));
        return int(fIds.size() - 1);
    }
    void RemoveSource(int source) override { fSystem.RemoveSource(fIds[size_t(source)]); }
    void Send(int source, const Messages& messages) override {
        (void)fSystem.Send(fIds[size_t(source)], plat::MakeMidiPacketList(messages));
    }

private:
    plat::VirtualMidiSystem fSystem;
    std::vector<plat::MidiObjectId> fIds;
};

// Sends from a separate JACK client through a test server, so what the tests see has passed
// through JACK's own ports and process cycle.
class JackDriver : public Driver {
public:
    JackDriver() {
        // Without a server both pointers stay null; Problem() has to be asked before any other
        // call, as SetUp does.
        if (!fServer.Problem().empty()) return;
        fSystem = plat::JackMidiSystem::Open(testsupport::JackServer::ClientName("orbilume-conformance"));
        fSender = std::make_unique<testsupport::JackMidiSender>(testsupport::JackServer::ClientName("drv"));
    }
    std::string Problem() override {
        // The server comes first because fSender is null when it failed, and the next line
        // dereferences it.
        if (!fServer.Problem().empty()) return fServer.Problem();
        if (!fSystem || !fSender->Ok()) return "could not open JACK clients";
        return "";
    }
    plat::MidiSystem* System() override { return fSystem.get(); }
    std::string Device() override { return fSender->ClientName(); }
    int AddSource(const std::string& name) override { return fSender->AddPort(name); }
    void RemoveSource(int source) override { fSender->RemovePort(source); }
    void Send(int source, const Messages& messages) override {
        // A failed assertion returns from this function only: Drain is skipped, the failure is
        // recorded and the calling test goes on.
        ASSERT_TRUE(fSender->Send(source, messages));
        fSender->Drain();
    }
    plat::JackMidiSystem* Jack() { return fSystem.get(); }

private:
    // Declared first so that it is destroyed last: the sender and the system close their clients
    // while the server object still exists.
    testsupport::JackServer fServer;
    std::unique_ptr<plat::JackMidiSystem> fSystem;
    std::unique_ptr<testsupport::JackMidiSender> fSender;
};

// Every name but "jack" gives the virtual backend.
std::unique_ptr<Driver> MakeDriver(const std::string& name) {
    if (name == "jack") return std::make_unique<JackDriver>();
    return std::make_unique<VirtualDriver>();
}

// Opens one client on the chosen backend for each test and passes the fixture itself as the
// context of its callbacks. Notify counts setup changes, Read collects messages, and the tests
// wait for either through TurnUntil.
class MidiConformance : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        driver = MakeDriver(GetParam());
        const std::string problem = driver->Problem();
        if (!problem.empty()) GTEST_SKIP() << problem;
        system = driver->System();
        client = system->CreateClient("conformance", Notify, this);
        ASSERT_NE(client, 0u);
    }
    void TearDown() override {
        // TearDown also runs after a skip or a failed SetUp, when system may be null or client 0.
        if (system && client) system->DisposeClient(client);
    }
    // The count has no lock, unlike the received messages: it relies on notifications arriving on
    // the thread that turns the main loop.
    static void Notify(int32_t notification, void* context) {
        if (notification == plat::kMidiNotifySetupChanged) ++static_cast<MidiConformance*>(context)->notes;
    }
    // Copies each packet's bytes into a message of its own, so packet boundaries can be compared
    // as well as content. Every input port of a test shares this callback and the one list.
    static void Read(const uint8_t* list, size_t size, void* context) {
        auto* self = static_cast<MidiConformance*>(context);
        plat::MidiPacketListReader reader(list, size);
        plat::MidiPacket p;
        // Backends may call this from their MIDI thread while the test reads the list.
        std::lock_guard<std::mutex> lock(self->mutex);
        while (reader.Next(p)) self->received.emplace_back(p.data, p.data + p.length);
    }
    // Turns the run loop until the condition holds (at most 5 s).
    bool TurnUntil(const std::function<bool()>& condition) {
        // A hang guard: a busy machine may take seconds to run the server's process cycle.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The condition is tested before the loop is turned, so one that already holds returns at
        // once; otherwise it is tested again after each turn of about 10 ms.
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.01, false);
        }
        return true;
    }
    // The source whose device and own name are these, by the device -> entity -> source walk.
    plat::MidiObjectId Find(const std::string& name) {
        for (uint32_t d = 0; d < system->DeviceCount(); ++d) {
            const plat::MidiObjectId device = system->GetDevice(d);
            std::string deviceName;
            // Another device may have a source of the same name, so only the driver's own device
            // is searched.
            if (!system->GetName(device, deviceName) || deviceName != driver->Device()) continue;
            for (uint32_t e = 0; e < system->EntityCount(device); ++e) {
                const plat::MidiObjectId entity = system->GetEntity(device, e);
                for (uint32_t s = 0; s < system->EntitySourceCount(entity); ++s) {
                    const plat::MidiObjectId source = system->GetEntitySource(entity, s);
                    std::string sourceName;
                    if (system->GetName(source, sourceName) && sourceName == name) return source;
                }
            }
        }
        return 0;
    }
    // Looks in the flat list of sources, which ends at the first id 0. Used beside Find, it checks
    // that the flat list and the device tree agree.
    bool Listed(plat::MidiObjectId source) {
        for (uint32_t i = 0; plat::MidiObjectId s = system->GetSource(i); ++i)
            if (s == source) return true;
        return false;
    }
    // Returns a copy, so the caller can compare it without holding the lock.
    Messages Received() {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

    // Owns what system points to, so the client must be disposed before this goes.
    std::unique_ptr<Driver> driver;
    plat::MidiSystem* system = nullptr;
    plat::MidiObjectId client = 0;
    int notes = 0;
    std::mutex mutex;
    Messages received;
};

TEST_P(MidiConformance, SourcesAppearAndVanishWithNotifications) {
    const int out = driver->AddSource("out");
    ASSERT_GE(out, 0);
    // Waits for both, since the notification and the new list entry need not show up in the same
    // turn.
    ASSERT_TRUE(TurnUntil([&] { return notes > 0 && Find("out") != 0; }));
    const plat::MidiObjectId source = Find("out");
    EXPECT_TRUE(Listed(source));
    // Starts at a value that is not expected, so that reading 0 shows that GetOffline wrote it.
    int32_t offline = -1;
    EXPECT_TRUE(system->GetOffline(source, offline));
    EXPECT_EQ(offline, 0);

    // Cleared so that the wait below needs a notification of the removal, not the one left from
    // the addition.
    notes = 0;
    driver->RemoveSource(out);
    ASSERT_TRUE(TurnUntil([&] { return notes > 0 && !Listed(source); }));
    EXPECT_EQ(Find("out"), 0u);
    const plat::MidiObjectId port = system->CreateInputPort(client, "in", Read, this);
    ASSERT_NE(port, 0u);
    // The id of a vanished source must be refused, just like 0, which is never a source.
    EXPECT_FALSE(system->ConnectSource(port, source));
    EXPECT_FALSE(system->ConnectSource(port, 0));
    system->DisposePort(port);
}

TEST_P(MidiConformance, DeliversWhatWasSentInOrder) {
    const int out = driver->AddSource("out");
    ASSERT_TRUE(TurnUntil([&] { return Find("out") != 0; }));
    const plat::MidiObjectId port = system->CreateInputPort(client, "in", Read, this);
    ASSERT_NE(port, 0u);
    ASSERT_TRUE(system->ConnectSource(port, Find("out")));

    // Messages of 2, 3 and 6 bytes, among them a whole system exclusive (F0 to F7), so a wrong
    // length or a split message shows in the comparison.
    const Messages messages = {{0x90, 0x3C, 0x64}, {0xB0, 0x07, 0x7F},
                               {0xC5, 0x07},       {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
                               {0xF1, 0x23},       {0x80, 0x3C, 0x00}};
    driver->Send(out, messages);
    ASSERT_TRUE(TurnUntil([&] { return Received().size() >= messages.size(); }));
    EXPECT_EQ(Received(), messages);

    // From here the six messages must stay the only ones: F8 is sent when the port is
    // disconnected, FA when it is disposed.
    system->DisconnectSource(port, Find("out"));
    driver->Send(out, {{0xF8}});
    system->DisposePort(port);
    driver->Send(out, {{0xFA}});
    EXPECT_EQ(Received(), messages);
}

// Both ports write to the same list, so one message sent must appear twice. If only one port were
// served, the wait for two would time out.
TEST_P(MidiConformance, TwoPortsOnOneSourceBothReceive) {
    const int out = driver->AddSource("out");
    ASSERT_TRUE(TurnUntil([&] { return Find("out") != 0; }));
    const plat::MidiObjectId a = system->CreateInputPort(client, "in", Read, this);
    const plat::MidiObjectId b = system->CreateInputPort(client, "in", Read, this);
    ASSERT_TRUE(system->ConnectSource(a, Find("out")));
    ASSERT_TRUE(system->ConnectSource(b, Find("out")));
    driver->Send(out, {{0xFE}});
    ASSERT_TRUE(TurnUntil([&] { return Received().size() >= 2; }));
    EXPECT_EQ(Received(), (Messages{{0xFE}, {0xFE}}));
    system->DisposePort(a);
    system->DisposePort(b);
}

// The macro supplies the backend's name, which GetParam hands to MakeDriver.
INSTANTIATE_TEST_SUITE_P(Backend, MidiConformance, ::testing::Values(ORBILUME_MIDI_BACKEND));

}  // namespace
