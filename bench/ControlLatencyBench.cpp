// Control to picture: an OSC message sent on loopback to a running server whose hub feeds a layer's
// bound input, timed from the send to the first rendered frame whose read-back pixel shows the new
// value; beside the floor, the same frame and read-back with no control path. 1,000 changes, p50
// and p99 of each (counters in ms) and of the frames it took. Loopback only: the server binds
// 127.0.0.1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "Platform/Foundation/RunLoop.h"
#include "bench/ControlLatencyRig.h"

namespace {

using namespace latencybench;

void BM_ControlToPictureOsc(benchmark::State& state) {
    LatencyRig rig;
    if (!rig.ok || !rig.bound) {
        state.SkipWithError(rig.ok ? "the layer has no input to bind"
                                   : "cannot open the OSC server on loopback");
        return;
    }
    std::vector<double> latency, floor, frames;
    int lost = 0;
    for (auto _ : state) {
        latency.clear();
        floor.clear();
        frames.clear();
        for (int i = 0; i < kChanges; ++i) {
            // Values two hundredths apart at least, so each change shows in the red byte.
            const int hundredths = 10 + (i * 37) % 80;
            const float value = float(hundredths) / 100.0f;
            const int want = int(value * 255.0f + 0.5f);
            const auto sent = Clock::now();
            rig.Send(value);
            bool seen = false;
            // Bounded: a change not seen within 200 frames is counted lost. Each frame follows one
            // turn of the loop that handles whatever is ready, as a running program's loop does.
            int frame = 0;
            for (; frame < 200 && !seen; ++frame) {
                plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
                seen = std::abs(int(rig.Frame()) - want) <= 1;
            }
            frames.push_back(frame);
            if (!seen) {
                // A path that shows nothing is broken: stop rather than wait out every change.
                if (++lost > 10) break;
                continue;
            }
            latency.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            const auto f0 = Clock::now();
            benchmark::DoNotOptimize(rig.Frame());
            floor.push_back(std::chrono::duration<double, std::milli>(Clock::now() - f0).count());
        }
    }
    state.counters["p50_ms"] = Percentile(latency, 0.50);
    state.counters["p99_ms"] = Percentile(latency, 0.99);
    state.counters["floor_p50_ms"] = Percentile(floor, 0.50);
    state.counters["floor_p99_ms"] = Percentile(floor, 0.99);
    // Frames rendered until the change showed: 1 when the message is handled in the turn before.
    state.counters["frames_p50"] = Percentile(frames, 0.50);
    state.counters["frames_p99"] = Percentile(frames, 0.99);
    state.counters["lost"] = lost;
    if (lost > 10) state.SkipWithError("changes did not reach the picture");
}
BENCHMARK(BM_ControlToPictureOsc)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
