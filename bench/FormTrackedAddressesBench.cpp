// FormTrackedAddresses beside the table it replaced (a vector scanned for the address and erased
// at the front for a new one), under a guessing flood from a fresh address each guess: the table
// full (4,096) with a few locks at its front, as MayCheck and Checked use it, a lookup and a track
// each guess. "guesses_per_s" is counted per second of the benchmark's time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Orbilume/CSources/Http/FormTrackedAddresses.h"

namespace {

constexpr size_t kCapacity = 4096;
constexpr uint32_t kLockMs = 30000;
constexpr uint32_t kLocks = 30;  // about what five checks a second lock in 30 s

// The table as it was: every lookup a scan, a new address an erase from the front.
class VectorScanTable {
public:
    FormTrackedAddress* Find(uint32_t address) {
        for (FormTrackedAddress& f : fRecords)
            if (f.address == address) return &f;
        return nullptr;
    }
    FormTrackedAddress* Track(uint32_t address, uint32_t nowMs) {
        if (FormTrackedAddress* f = Find(address)) return f;
        if (fRecords.size() >= kCapacity) {
            const auto unlocked = [&](const FormTrackedAddress& g) {
                return !g.locked || nowMs - g.lockedFromMs >= kLockMs;
            };
            auto open = std::find_if(fRecords.begin(), fRecords.end(),
                                     [&](const FormTrackedAddress& g) { return unlocked(g) && !g.good; });
            if (open == fRecords.end()) open = std::find_if(fRecords.begin(), fRecords.end(), unlocked);
            if (open == fRecords.end()) return nullptr;
            fRecords.erase(open);
        }
        fRecords.push_back(FormTrackedAddress{address, nowMs, 0, 0, false});
        return &fRecords.back();
    }

private:
    std::vector<FormTrackedAddress> fRecords;
};

template <class Table>
void Flood(benchmark::State& state, Table& table) {
    for (uint32_t a = 0; a < kCapacity; ++a) {
        FormTrackedAddress* f = table.Track(a, 0);
        if (a < kLocks) f->locked = true;
    }
    uint32_t guess = kCapacity;
    for (auto _ : state) {
        const uint32_t address = 0x0A000000u + guess++;
        benchmark::DoNotOptimize(table.Find(address));
        FormTrackedAddress* f = table.Track(address, 1000);
        benchmark::DoNotOptimize(f);
        ++f->tries;
    }
    state.counters["guesses_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_FormTrackedAddressesFlood(benchmark::State& state) {
    FormTrackedAddresses table(kCapacity, kLockMs);
    Flood(state, table);
}
BENCHMARK(BM_FormTrackedAddressesFlood);

void BM_PeerVectorScanFlood(benchmark::State& state) {
    VectorScanTable table;
    Flood(state, table);
}
BENCHMARK(BM_PeerVectorScanFlood);

}  // namespace
