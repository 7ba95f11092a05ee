/*
 * Drives the MIDI input manager against a virtual MIDI system, so sources can be added, renamed
 * and removed by the test itself. A change to the sources reaches the manager's table when the
 * main run loop turns. Switching a row on connects that row's port, and packets sent by the source
 * then come out split into messages at the inbox callback. The names of enabled sources live in a
 * preference set apart from the table, so they outlast the rows. The last test leaves the fixture
 * out and checks how the client itself starts up when several threads ask at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Lib3/LSources/CoreData/CParamSet.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Midi/CMidiClient.h"
#include "Orbilume/CSources/Midi/CMidiInManager.h"
#include "Orbilume/CSources/Midi/MidiSourceName.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/MIDI/MidiPacketList.h"
#include "Platform/MIDI/virtual/VirtualMidiSystem.h"
#include "tests/support/basics/EnvOverride.h"

namespace {

// Messages the application callback saw, as "status data1 data2" texts.
struct Inbox {
    // Guards messages, so the callback may append on another thread than the one that calls Take.
    std::mutex mutex;
    std::vector<std::string> messages;
    static void Receive(void* context, const MidiInMessage* m) {
        auto* self = static_cast<Inbox*>(context);
        char text[16];
        std::snprintf(text, sizeof text, "%02X %02X %02X", m->status, m->data1, m->data2);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->messages.emplace_back(text);
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        // Leaves the list empty, so each Take returns only what arrived since the one before.
        return std::exchange(messages, {});
    }
};

class CMidiInManagerTest : public ::testing::Test {
protected:
    // The raw pointer is taken before the system moves into the client, which owns it from then
    // on.
    CMidiInManagerTest() {
        auto system = std::make_unique<plat::VirtualMidiSystem>();
        midi = system.get();
        client = std::make_unique<CMidiClient>("orbilume", std::move(system));
    }
    // The manager was built on the client's pointer, so it goes first. Left to member order, inbox
    // would be destroyed before the client; this way it outlives both.
    ~CMidiInManagerTest() override {
        manager.reset();
        client.reset();
    }
    // Wraps the address of a slot inside prefs, so prefs must outlive whatever holds the
    // reference.
    CRecordRef Table() { return CRecordRef(&prefs.Root()->Slot(CAppPrefs::kPrefMidiTable).record); }
    CRecordRef Enabled() { return CRecordRef(&prefs.Root()->Slot(CAppPrefs::kPrefMidiIn).record); }
    // Sources added before this call have their rows as soon as it returns; those added later need
    // a Turn.
    void Start() {
        manager = std::make_unique<CMidiInManager>(client.get(), Table(), Enabled(), &inbox, Inbox::Receive);
    }
    // Delivers the system's notifications.
    void Turn() {
        // A timeout of 0 takes only what is ready and does not wait. The repeated passes let work
        // queued by one pass run in the next.
        for (int i = 0; i < 3; ++i) plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
    }
    // Rows as "name use stat".
    std::vector<std::string> Rows() {
        // In these tests the last number is 0 for a row that is off, 1 for a connected one and 2
        // for one switched on whose source could not be reached.
        std::vector<std::string> out;
        const MidiInTable& t = manager->Table();
        for (uint32_t r = 0; r < t.RowCount(); ++r)
            out.push_back(std::string(t.GetName(r).CStr()) + (t.GetUse(r) ? " on " : " off ") +
                          std::to_string(t.GetStat(r)));
        return out;
    }
    // Looks in the preference set and not in the table, so it can be true for a name that has no
    // row.
    bool IsEnabled(const char* name) { return CParamSet::Find(Enabled(), LString(name)) >= 0; }
    // Flush comes before the return so that callers can read the inbox at once. A failed ASSERT
    // leaves only this helper, not the calling test.
    void Send(plat::MidiObjectId source, std::vector<std::vector<uint8_t>> packets) {
        ASSERT_TRUE(midi->Send(source, plat::MakeMidiPacketList(packets)));
        midi->Flush();
    }
    int RowOf(const char* name) {
        const MidiInTable& t = manager->Table();
        for (uint32_t r = 0; r < t.RowCount(); ++r)
            if (t.GetName(r) == name) return int(r);
        return -1;
    }

    CAppPrefs prefs;
    // Borrowed from client; it dangles once the client is reset.
    plat::VirtualMidiSystem* midi = nullptr;
    std::unique_ptr<CMidiClient> client;
    Inbox inbox;
    std::unique_ptr<CMidiInManager> manager;
};

TEST_F(CMidiInManagerTest, ComposedNames) {
    // The arguments are endpoint, device, entity, while the composed name runs device, entity,
    // endpoint. Empty parts are left out together with their space, and id 0 gives an empty name.
    const auto a = midi->AddSource("Port 1", "Keys", "Main");
    const auto b = midi->AddSource("Out", "Box", "");  // an entity without a name
    const auto c = midi->AddSource("Loose");           // no device, no entity
    EXPECT_EQ(MidiSourceName(*midi, a), "Keys Main Port 1");
    EXPECT_EQ(MidiSourceName(*midi, b), "Box Out");
    EXPECT_EQ(MidiSourceName(*midi, c), "Loose");
    EXPECT_EQ(MidiSourceName(*midi, 0), "");
}

TEST_F(CMidiInManagerTest, RowsFollowTheSourcesAndUseConnects) {
    Start();
    ASSERT_TRUE(Table().Get());
    EXPECT_TRUE(Rows().empty());

    const auto keys = midi->AddSource("Port 1", "Keys", "Main");
    Turn();
    EXPECT_EQ(Rows(), std::vector<std::string>{"Keys Main Port 1 off 0"});
    EXPECT_EQ(client->System()->GetSource(0), keys);

    // Takes effect without a Turn: the port connects and the name enters the enabled set within
    // the call.
    manager->Table().SetUse(0, true);
    EXPECT_EQ(Rows(), std::vector<std::string>{"Keys Main Port 1 on 1"});
    EXPECT_TRUE(IsEnabled("Keys Main Port 1"));
    ASSERT_NE(manager->PortAt(0), nullptr);
    EXPECT_TRUE(manager->PortAt(0)->IsOnline());
    // The first packet holds two messages and the second holds one, so the callback runs three
    // times.
    Send(keys, {{0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00}, {0xB0, 0x07, 0x7F}});
    EXPECT_EQ(inbox.Take(), (std::vector<std::string>{"90 3C 64", "80 3C 00", "B0 07 7F"}));

    // No Turn follows, so IsOnline has to reflect the source's present state rather than a
    // delivered notification.
    midi->SetOffline(keys, true);
    EXPECT_FALSE(manager->PortAt(0)->IsOnline());

    manager->Table().SetUse(0, false);
    EXPECT_EQ(Rows(), std::vector<std::string>{"Keys Main Port 1 off 0"});
    EXPECT_FALSE(IsEnabled("Keys Main Port 1"));
    // The source still exists and sending succeeds; the empty inbox shows that the port was
    // disconnected.
    Send(keys, {{0x90, 0x3C, 0x64}});
    EXPECT_TRUE(inbox.Take().empty());

    midi->RemoveSource(keys);
    Turn();
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(manager->PortAt(0), nullptr);
}

TEST_F(CMidiInManagerTest, UseOnAVanishedSourceFails) {
    const auto gone = midi->AddSource("Gone", "Dev", "");
    Start();
    ASSERT_EQ(Rows(), std::vector<std::string>{"Dev Gone off 0"});
    midi->RemoveSource(gone);  // not yet noticed: the row is still there
    // The choice is stored even though connecting fails: the row reads on with stat 2, and the
    // name enters the set.
    manager->Table().SetUse(0, true);
    EXPECT_EQ(Rows(), std::vector<std::string>{"Dev Gone on 2"});
    EXPECT_TRUE(IsEnabled("Dev Gone"));
    Turn();
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(IsEnabled("Dev Gone"));  // kept for when it comes back
}

TEST_F(CMidiInManagerTest, EnabledSourceConnectsWhenItComes) {
    // Puts the name in the set before any manager exists, as if left from an earlier run.
    CParamSet::SetString(Enabled(), nullptr, LString("Synth Out"), LString("1"));
    Start();
    EXPECT_TRUE(Rows().empty());
    const auto synth = midi->AddSource("Out", "Synth", "");
    Turn();
    EXPECT_EQ(Rows(), std::vector<std::string>{"Synth Out on 1"});
    // A program change carries one data byte, so data2 stays at its starting 0.
    Send(synth, {{0xC5, 0x07}});
    EXPECT_EQ(inbox.Take(), std::vector<std::string>{"C5 07 00"});

    // A source known at the start is switched on through the same path.
    manager.reset();
    // Start builds the new manager before its assignment would free the old one, so without the
    // reset above both would exist for a moment.
    Start();
    EXPECT_EQ(Rows(), std::vector<std::string>{"Synth Out on 1"});

    // Removing the name from the set switches the row off.
    CParamSet::SetString(Enabled(), nullptr, LString("Synth Out"), LString());
    // The row follows an edit of the set made outside SetUse, again without a Turn.
    EXPECT_EQ(Rows(), std::vector<std::string>{"Synth Out off 0"});
}

TEST_F(CMidiInManagerTest, SameNamedSourcesGetDistinctRowsAndOnlyTheirOwnMessages) {
    // Three sources compose to the same name. The first keeps it bare and the later ones get 2 and
    // 3 appended, and those distinct names are what the enabled set stores.
    const auto first = midi->AddSource("MIDI", "Twin", "");
    const auto second = midi->AddSource("MIDI", "Twin", "");
    const auto third = midi->AddSource("MIDI", "Twin", "");
    Start();
    EXPECT_EQ(Rows(),
              (std::vector<std::string>{"Twin MIDI off 0", "Twin MIDI 2 off 0", "Twin MIDI 3 off 0"}));
    manager->Table().SetUse(1, true);
    // Compares source ids, since the shared name cannot tell which twin was connected.
    EXPECT_EQ(manager->PortAt(1)->ConnectedSource(), second);
    Send(first, {{0x90, 0x01, 0x01}});
    Send(second, {{0x90, 0x02, 0x02}});
    Send(third, {{0x90, 0x03, 0x03}});
    EXPECT_EQ(inbox.Take(), std::vector<std::string>{"90 02 02"});

    manager->Table().SetUse(0, true);
    EXPECT_EQ(manager->PortAt(0)->ConnectedSource(), first);
    Send(first, {{0x90, 0x01, 0x01}});
    Send(second, {{0x90, 0x02, 0x02}});
    EXPECT_EQ(inbox.Take(), (std::vector<std::string>{"90 01 01", "90 02 02"}));
    EXPECT_TRUE(IsEnabled("Twin MIDI"));
    EXPECT_TRUE(IsEnabled("Twin MIDI 2"));
}

TEST_F(CMidiInManagerTest, RenamedSourceGetsANewRow) {
    const auto s = midi->AddSource("A", "Dev", "");
    Start();
    manager->Table().SetUse(0, true);
    // Enabling goes by name, not by source id: the renamed source counts as a new one and starts
    // off, while the old name stays in the set.
    midi->RenameSource(s, "B");
    Turn();
    EXPECT_EQ(Rows(), std::vector<std::string>{"Dev B off 0"});
    EXPECT_TRUE(IsEnabled("Dev A"));
}

TEST_F(CMidiInManagerTest, BurstArrivesInOrderWithNoneLost) {
    const auto s = midi->AddSource("Fast", "Dev", "");
    Start();
    manager->Table().SetUse(0, true);
    std::atomic<uint32_t> next{0};
    std::atomic<uint32_t> wrong{0};
    struct Counter {
        std::atomic<uint32_t>* next;
        std::atomic<uint32_t>* wrong;
    } counter{&next, &wrong};
    // Connects the row's port again, by source name, with a counting callback in place of the
    // inbox.
    ASSERT_EQ(manager->PortAt(0)->Connect("Dev Fast", &counter,
                                          [](void* context, const MidiInMessage* m) {
                                              auto* c = static_cast<Counter*>(context);
                                              // fetch_add returns the count before this message,
                                              // which is the number the message should carry.
                                              const uint32_t n = c->next->fetch_add(1);
                                              if (m->data1 != ((n >> 7) & 0x7F) || m->data2 != (n & 0x7F))
                                                  c->wrong->fetch_add(1);
                                          }),
              CMidiInPort::kConnected);
    // Each number is split into two 7-bit data bytes: 300 becomes 2 and 44, as 2 * 128 + 44 = 300.
    // Two such bytes reach 16383, so 10000 numbers never repeat and a lost or swapped message
    // shows up as wrong.
    for (uint32_t n = 0; n < 10000; ++n)
        ASSERT_TRUE(
            midi->Send(s, plat::MakeMidiPacketList({{0xB0, uint8_t((n >> 7) & 0x7F), uint8_t(n & 0x7F)}})));
    midi->Flush();
    EXPECT_EQ(next.load(), 10000u);
    EXPECT_EQ(wrong.load(), 0u);
}

TEST_F(CMidiInManagerTest, PortsWithoutAClientNeverDeliver) {
    // Without a live client a port can still be created, but Connect reports kNoPort.
    client.reset();
    auto port = CMidiInPort::Create("x");
    EXPECT_EQ(port->Connect("anything", nullptr, nullptr), CMidiInPort::kNoPort);
    EXPECT_FALSE(port->IsOnline());
}

// The environment's system is made on a thread of its own; whoever asks first waits for it and makes
// the one client, and a client nobody asked for ends without making one.
TEST(CMidiClientTest, TheEnvironmentsSystemComesOnFirstUseWithOneClient) {
    // Must be set before a client is constructed, since it selects the system the client makes.
    testsupport::EnvOverride choice("ORBILUME_MIDI", "virtual");
    {
        CMidiClient unused("orbilume");
        EXPECT_EQ(CMidiClient::Get(), &unused);
    }
    EXPECT_EQ(CMidiClient::Get(), nullptr);
    CMidiClient client("orbilume");
    // Sized up front so that each thread writes only its own element and needs no lock; the join
    // makes the results readable here.
    std::vector<plat::MidiObjectId> refs(4);
    std::vector<plat::MidiSystem*> systems(4);
    std::vector<std::thread> askers;
    for (size_t i = 0; i < refs.size(); ++i)
        askers.emplace_back([&, i] {
            refs[i] = client.ClientRef();
            systems[i] = client.System();
        });
    for (std::thread& t : askers) t.join();
    ASSERT_NE(client.System(), nullptr);
    EXPECT_NE(client.ClientRef(), 0u);
    EXPECT_EQ(refs, std::vector<plat::MidiObjectId>(4, client.ClientRef()));
    EXPECT_EQ(systems, std::vector<plat::MidiSystem*>(4, client.System()));
}

}  // namespace
