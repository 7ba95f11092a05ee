// Control to picture: an OSC message sent on loopback to a running server whose hub feeds a layer's
// bound input, timed from the send to the first rendered frame whose read-back pixel shows the new
// value; beside the floor, the same frame and read-back with no control path. 1,000 changes, p50
// and p99 of each (counters in ms) and of the frames it took. Loopback only: the server binds
// 127.0.0.1.
#include <benchmark/benchmark.h>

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
    Measure(state, rig, [&](int i) {
        // Values two hundredths apart at least, so each change shows in the red byte.
        const int hundredths = 10 + (i * 37) % 80;
        const float value = float(hundredths) / 100.0f;
        rig.Send(value);
        return int(value * 255.0f + 0.5f);
    });
}
BENCHMARK(BM_ControlToPictureOsc)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
