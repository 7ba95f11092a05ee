// A mido output (rtmidi) through JACK (a private jackd with the dummy driver) and through the ALSA
// sequencer (only where the kernel offers it): it shows up as a row of the MIDI input table and,
// switched on, delivers its messages split as sent; its MIDI Time Code brings MtcSource to the
// encoded time plus two frames, and its full frames locate a sequence timer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CSeqcTimer.h"
#include "Orbilume/CSources/Midi/CMidiClient.h"
#include "Orbilume/CSources/Midi/CMidiInManager.h"
#include "Orbilume/CSources/Midi/MtcSource.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/fakes/SeqTimerRunner.h"
#include "tests/support/loops/SeqTestLoop.h"
#include "tests/support/peers/MidiTestSystem.h"
#include "tests/support/peers/MidoSender.h"

namespace {

struct App {
    std::mutex mutex;
    std::vector<std::string> messages;
    int probes = 0;
    static constexpr const char* kProbe = "8F 00 00";
    MtcSource* mtc = nullptr;
    static void OnMidi(void* context, const MidiInMessage* m) {
        auto* self = static_cast<App*>(context);
        self->mtc->OnMidi(*m);
        char text[32];
        if (m->status == 0xF0)
            std::snprintf(text, sizeof text, "run %02X+%u", m->status, m->runLength);
        else
            std::snprintf(text, sizeof text, "%02X %02X %02X", m->status, m->data1, m->data2);
        std::lock_guard<std::mutex> lock(self->mutex);
        if (std::string(text) == kProbe)
            self->probes++;
        else
            self->messages.emplace_back(text);
    }
    int Probes() {
        std::lock_guard<std::mutex> lock(mutex);
        return probes;
    }
    std::vector<std::string> Messages() {
        std::lock_guard<std::mutex> lock(mutex);
        return messages;
    }
};

void CountNote(void* context, TimecodeSource*) {
    ++*static_cast<int*>(context);
}

// The main run loop waits up to 10 ms a turn; under a fake clock (`fake`) that wait would never end,
// so each turn only takes what is there.
bool TurnUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10), bool fake = false) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, fake ? 0 : 0.01, false);
        if (fake) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The application's MIDI input with a mido sender's port switched on and live, the MTC source on
// `loop`.
struct PeerRig {
    PeerRig(testsupport::MidiTestSystem& midi, LAsyncLoop* loop, bool fakeClock = false)
        : fake(fakeClock),
          client("orbilume", std::move(midi.system)),
          mtc(loop),
          manager(&client, CRecordRef(&prefs.Root()->Slot(CAppPrefs::kPrefMidiTable).record),
                  CRecordRef(&prefs.Root()->Slot(CAppPrefs::kPrefMidiIn).record), &app, App::OnMidi),
          sender(ORBILUME_MIDO_SENDER, "mido out", midi.midoBackend) {
        app.mtc = &mtc;
    }
    // Until the port is a row, switched on, and a probe came through it.
    void Connect() {
        ASSERT_EQ(sender.ReadLine(), "ready");
        const std::string name = sender.ClientName() + " mido out";
        auto row = [&] {
            for (uint32_t r = 0; r < manager.Table().RowCount(); ++r)
                if (manager.Table().GetName(r) == name.c_str()) return int(r);
            return -1;
        };
        ASSERT_TRUE(TurnUntil([&] { return row() >= 0; }, std::chrono::seconds(10), fake))
            << "no row named " << name;
        manager.Table().SetUse(uint32_t(row()), true);
        EXPECT_EQ(manager.Table().GetStat(uint32_t(row())), 1);
        auto probed = [&] { return app.Probes() > 0; };
        ASSERT_TRUE(sender.ProbeUntil(
            probed, [&] { return TurnUntil(probed, std::chrono::milliseconds(250), fake); }));
    }

    bool fake;
    CAppPrefs prefs;
    CMidiClient client;
    MtcSource mtc;
    App app;
    CMidiInManager manager;
    testsupport::MidoSender sender;
};

class MidiPeerTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MidiPeerTest, MidoPortBecomesARowAndDeliversSplitMessagesAndTimecode) {
    testsupport::MidiTestSystem midi = testsupport::MidiTestSystem::Open(GetParam());
    if (!midi.skip.empty()) GTEST_SKIP() << midi.skip;
    ASSERT_TRUE(midi.system);
    LAsyncMainLoop loop;
    PeerRig rig(midi, &loop);
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    App& app = rig.app;
    MtcSource& mtc = rig.mtc;
    testsupport::MidoSender& sender = rig.sender;

    ASSERT_TRUE(sender.Send("messages"));
    // Program change keeps data2 of the control change when both come in one read.
    const std::vector<std::string> expected = {"90 3C 64", "B0 07 7F", "C5 07 7F", "run F0+6", "80 3C 00"};
    ASSERT_TRUE(TurnUntil([&] { return app.Messages().size() >= expected.size(); }));
    std::vector<std::string> got = app.Messages();
    if (got[2] == "C5 07 00") got[2] = "C5 07 7F";  // the two came in separate reads
    EXPECT_EQ(got, expected);

    int notes = 0;
    mtc.AddListener(&notes, CountNote);
    ASSERT_TRUE(sender.Send("mtc"));
    ASSERT_TRUE(TurnUntil([&] { return notes > 0; }));
    EXPECT_EQ(mtc.GetTime().code, 30u);
    EXPECT_EQ(mtc.GetTime().Format(), "01:02:03:06");
    // A full frame locates at once, at its own rate and without the quarter frames' two frames.
    ASSERT_TRUE(sender.Send("fullframe"));
    ASSERT_TRUE(TurnUntil([&] { return mtc.GetTime().Format() == "05:06:07:08"; }));
    EXPECT_EQ(mtc.GetTime().code, 25u);
    mtc.RemoveListener(&notes, CountNote);
}

// Full frames alone locate a sequence timer following MTC: each one parks it at its time, however
// much time passes after it and whatever came before.
TEST_P(MidiPeerTest, FullFramesAloneLocateTheSequenceTimer) {
    testsupport::MidiTestSystem midi = testsupport::MidiTestSystem::Open(GetParam());
    if (!midi.skip.empty()) GTEST_SKIP() << midi.skip;
    ASSERT_TRUE(midi.system);
    seqtest::SeqTestLoop loop;
    PeerRig rig(midi, loop.Worker(), true);
    ASSERT_NO_FATAL_FAILURE(rig.Connect());
    seqtest::TimerRunner upper;
    TimecodeSourceGroup sources;
    sources.mtc = &rig.mtc;
    CSeqcTimer timer(&upper, loop.Worker(), sources);
    upper.timer = &timer;
    timer.SetSyncSource(CSeqcTimer::kMtc);
    std::atomic<int> notes{0};
    LCallbackConnection counted = rig.mtc.Connect(
        &notes, [](void* n, TimecodeSource*) { static_cast<std::atomic<int>*>(n)->fetch_add(1); });
    // Sends a burst and waits until the source has published what it brought.
    auto send = [&](const char* burst) {
        const int before = notes.load();
        return rig.sender.Send(burst) && TurnUntil(
                                             [&] {
                                                 loop.Settle();
                                                 return notes.load() > before;
                                             },
                                             std::chrono::seconds(10), true);
    };

    struct Target {
        int h, m, s, f, rateBits;
        uint32_t code;
    };
    const Target targets[] = {{1, 2, 3, 4, 3, 30},  {0, 0, 10, 23, 0, 24}, {23, 59, 59, 24, 1, 25},
                              {0, 10, 0, 0, 2, 29}, {0, 1, 0, 2, 2, 29},   {5, 6, 7, 8, 1, 25},
                              {5, 6, 7, 9, 1, 25},  {0, 0, 0, 0, 3, 30},   {12, 30, 45, 17, 0, 24},
                              {10, 0, 0, 29, 3, 30}};
    for (const Target& t : targets) {
        char command[64];
        std::snprintf(command, sizeof command, "full %d %d %d %d %d", t.h, t.m, t.s, t.f, t.rateBits);
        SCOPED_TRACE(command);
        Timecode sent;
        sent.Init(t.code);
        sent.Set(uint8_t(t.h), uint8_t(t.m), uint8_t(t.s), uint8_t(t.f));
        ASSERT_TRUE(send(command));
        loop.Settle();
        const double frameMs = 1000.0 / sent.Fps();
        const double errorFrames = (timer.Position() - double(sent.ToCount(1000))) / frameMs;
        std::printf("MTC full frame %s at %u: locate error %+.2f frames\n", sent.Format().c_str(), t.code,
                    errorFrames);
        EXPECT_LE(std::abs(errorFrames), 1.0) << timer.Position();
        // Still there once the watchdog's time has passed with no code.
        loop.Advance(CSeqcTimer::kMtcWatchdogMs + 100);
        EXPECT_LE(std::abs(timer.Position() - double(sent.ToCount(1000))) / frameMs, 1.0);
        EXPECT_EQ(timer.TransportState(), CSeqcTimer::kStopped);
    }

    // A full frame, then quarter frames from there: the timer runs on from the full frame's place,
    // at the quarter frames' time (01:02:03:04 and two frames).
    for (const char* burst : {"full 1 2 3 4 3", "mtc"}) ASSERT_TRUE(send(burst)) << burst;
    loop.Settle();
    Timecode running;
    running.Init(30);
    running.Set(1, 2, 3, 6);
    EXPECT_EQ(rig.mtc.GetTime().Format(), "01:02:03:06");
    EXPECT_EQ(timer.TransportState(), CSeqcTimer::kRunning);
    EXPECT_LE(std::abs(timer.Position() - double(running.ToCount(1000))), 1000.0 / 30);
    counted.Disconnect();
    timer.SetSyncSource(CSeqcTimer::kInternal);
}

INSTANTIATE_TEST_SUITE_P(Backend, MidiPeerTest, ::testing::Values("jack", "alsa"));

}  // namespace
