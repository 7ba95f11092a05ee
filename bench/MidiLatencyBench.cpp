// Control to picture over MIDI through JACK: a controller change sent by another JACK client (a
// private jackd on the dummy driver, tests/support/peers/JackServer) to the application's MIDI input (the
// JACK MIDI system, the client and the input manager with the row switched on, as the application
// wires them), whose messages feed the hub that drives the layer's input bound to the controller;
// timed from the send to the first frame whose read-back shows the new value, beside the frame
// floor (ControlLatencyRig.h). 1,000 changes at each JACK period, each sent at a random point of
// the period: a change waits for the next period, so half a period on average and a whole one at
// most is JACK's share of the latency.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Midi/CMidiClient.h"
#include "Orbilume/CSources/Midi/CMidiInManager.h"
#include "Platform/MIDI/jack/JackMidiSystem.h"
#include "bench/ControlLatencyRig.h"
#include "tests/support/peers/JackMidiSender.h"
#include "tests/support/peers/JackServer.h"

namespace {

using namespace latencybench;

// Controller value of change i: consecutive values differ, so each change shows in the red byte.
uint8_t MidiLevel(int i) {
    return uint8_t(13 + (i * 37) % 101);
}

bool TurnUntil(const std::function<bool()>& condition) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.01, false);
    }
    return true;
}

// args: the JACK period in frames at 48 kHz
void BM_ControlToPictureMidiJack(benchmark::State& state) {
    const auto period = unsigned(state.range(0));
    // Late clients are passed over, as on a live rig: what that drops counts as lost.
    testsupport::JackServer server(period, testsupport::JackServer::LateClient::kGoOn);
    if (!server.Problem().empty()) {
        state.SkipWithError(server.Problem().c_str());
        return;
    }
    std::unique_ptr<plat::JackMidiSystem> system = plat::JackMidiSystem::Open("orbilume");
    testsupport::JackMidiSender desk("desk");
    const int out = desk.Ok() ? desk.AddPort("out") : -1;
    if (!system || out < 0) {
        state.SkipWithError("no JACK client");
        return;
    }
    LatencyRig rig(LatencyRig::Bound::kMidiCc);
    if (!rig.bound) {
        state.SkipWithError("the layer has no input to bind");
        return;
    }
    CAppPrefs prefs;
    CMidiClient client("orbilume", std::move(system));
    CMidiInManager manager(&client, CRecordRef(&prefs.Root()->Slot(CAppPrefs::kPrefMidiTable).record),
                           CRecordRef(&prefs.Root()->Slot(CAppPrefs::kPrefMidiIn).record), &rig.hub,
                           &CCtlInHub::MidiProc);
    auto row = [&] {
        for (uint32_t r = 0; r < manager.Table().RowCount(); ++r)
            if (std::string(manager.Table().GetName(r).CStr()).find("desk") != std::string::npos)
                return int(r);
        return -1;
    };
    if (!TurnUntil([&] { return row() >= 0; })) {
        state.SkipWithError("the sender's port never became a MIDI input row");
        return;
    }
    manager.Table().SetUse(uint32_t(row()), true);
    // Connected once a message gets through; the binding's first value is only remembered.
    if (!TurnUntil([&] {
            (void)desk.Send(out, {{0xB0, kMidiCc, 1}});
            desk.Drain();
            return rig.hub.MidiCc(0, kMidiCc) == 1;
        })) {
        state.SkipWithError("no controller change reached the hub");
        return;
    }
    (void)rig.Frame();
    // Each change is sent at a pseudo-random point of the period: sent right after the last one
    // showed, every change would wait for nearly a whole period.
    const double periodUs = period * 1e6 / 48000.0;
    uint32_t x = 12345;
    const auto phase = [&](int) {
        x = x * 1664525u + 1013904223u;
        std::this_thread::sleep_for(std::chrono::microseconds(int64_t((x >> 8) % uint32_t(periodUs))));
    };
    // Without real-time scheduling a loaded machine makes the dummy driver overrun, and the server
    // drops those periods' events: such changes count as lost ("xruns" says how often).
    Measure(
        state, rig,
        [&](int i) {
            const uint8_t value = MidiLevel(i);
            (void)desk.Send(out, {{0xB0, kMidiCc, value}});
            return (value * 255 + 63) / 127;
        },
        phase, kChanges / 10);
    state.counters["period_ms"] = period * 1000.0 / 48000.0;
    state.counters["xruns"] = desk.Xruns();
}
BENCHMARK(BM_ControlToPictureMidiJack)
    ->Arg(128)
    ->Arg(1024)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
