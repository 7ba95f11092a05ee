// OSC round trips to a running program while Art-Net or sACN floods it, beside the round trips of the
// same run with no flood. Each round measures every phase (no flood, Art-Net, sACN), in an order that
// turns from round to round: flood threads send as fast as they can (sendmmsg, 64 at a time: the
// listened universe among seven others, its values changing with every batch) and a prober sends
// "/ping" i every gap and times the "/pong" that comes back. Prints each phase's rounds and the
// whole: round trips, p50, p99, worst, those over one frame (16.7 ms) and over 100 ms, lost ones, and
// the datagrams sent a second. `ready` waits until the program answers a ping (up to 60 s).
//
// Bounds: the flood threads stop at the end of their phase, and every phase ends after 60 s; a ping
// waits at most a second for its answer; traffic goes only to 127.0.0.1. The tools/flood-latency
// script starts the program in a private network namespace and runs this beside it.
//
// With --ping-cpu the prober runs alone on that processor and the flood threads on --flood-cpus
// (a list as taskset takes it: "4-6" or "1,3"), so the flood's senders never delay a ping.
//
// usage: orbilume-flood-probe ready OSCPORT
//        orbilume-flood-probe measure OSCPORT [--seconds 5] [--rounds 3] [--gap-ms 10] [--threads 3]
//               [--artnet 6454] [--sacn 5568] [--universe 1] [--phases none,artnet,sacn]
//               [--ping-cpu N --flood-cpus LIST]
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Orbilume/CSources/DmxIn/DmxPackets.h"
#include "tests/support/peers/DmxFlood.h"
#include "tests/support/peers/OscPinger.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kFrameMs = 1000.0 / 60;
constexpr double kPingGuardMs = 1000;
constexpr auto kPhaseLimit = std::chrono::seconds(60);
constexpr auto kWarmUp = std::chrono::milliseconds(500);

enum class Flood { kNone, kArtNet, kSAcn };

const char* Name(Flood f) {
    return f == Flood::kNone ? "none" : f == Flood::kArtNet ? "artnet" : "sacn";
}

struct Options {
    uint16_t osc = 51000;
    uint16_t artnet = dmxpkt::kArtNetPort;
    uint16_t sacn = 5568;
    uint32_t universe = 1;  // the sACN universe the program follows; Art-Net's port address is 0
    double seconds = 5;
    int rounds = 3;
    int gapMs = 10;
    int threads = 3;
    std::vector<Flood> phases = {Flood::kNone, Flood::kArtNet, Flood::kSAcn};
    int pingCpu = -1;
    cpu_set_t floodCpus{};
    bool floodPinned = false;
};

// A processor list as taskset takes it ("4-6", "1,3,5-7"); false when it is not one.
bool ParseCpus(const std::string& text, cpu_set_t& out) {
    CPU_ZERO(&out);
    size_t at = 0;
    while (at < text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string part = text.substr(at, comma - at);
        const size_t dash = part.find('-');
        char* end = nullptr;
        const long first = std::strtol(part.c_str(), &end, 10);
        long last = first;
        if (end == part.c_str()) return false;
        if (dash != std::string::npos) last = std::strtol(part.c_str() + dash + 1, nullptr, 10);
        if (first < 0 || last < first || last >= CPU_SETSIZE) return false;
        for (long c = first; c <= last; ++c) CPU_SET(int(c), &out);
        at = comma + 1;
    }
    return CPU_COUNT(&out) > 0;
}

bool PinThisThread(const cpu_set_t& cpus) {
    return pthread_setaffinity_np(pthread_self(), sizeof cpus, &cpus) == 0;
}

struct Phase {
    std::vector<double> trips;
    int lost = 0;
    double sentPerSecond = 0;
};

Phase RunPhase(Flood kind, const Options& o, testsupport::OscPinger& prober) {
    Phase out;
    std::unique_ptr<testsupport::DmxFlood> flood;
    if (kind != Flood::kNone) {
        testsupport::DmxFlood::Options f;
        f.kind =
            kind == Flood::kSAcn ? testsupport::DmxFlood::Kind::kSAcn : testsupport::DmxFlood::Kind::kArtNet;
        f.port = kind == Flood::kSAcn ? o.sacn : o.artnet;
        f.threads = o.threads;
        // The builder counts E1.31 universes from 0; Art-Net's port address is 0.
        f.universe = kind == Flood::kSAcn ? o.universe - 1 : 0;
        f.limit = std::chrono::duration_cast<std::chrono::seconds>(kPhaseLimit);
        f.cidBase = 0x40;
        f.cpus = o.floodPinned ? &o.floodCpus : nullptr;
        flood = std::make_unique<testsupport::DmxFlood>(f);
    }
    const auto sent = [&] { return flood ? flood->Sent() : uint64_t(0); };
    std::this_thread::sleep_for(kWarmUp);
    const uint64_t sent0 = sent();
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::milliseconds(int64_t(o.seconds * 1000));
    auto next = t0;
    while (Clock::now() < end && Clock::now() - t0 < kPhaseLimit) {
        const double ms = prober.RoundTripMs(kPingGuardMs);
        if (ms < 0)
            ++out.lost;
        else
            out.trips.push_back(ms);
        next += std::chrono::milliseconds(o.gapMs);
        std::this_thread::sleep_until(next);
    }
    out.sentPerSecond = double(sent() - sent0) / std::chrono::duration<double>(Clock::now() - t0).count();
    if (flood) flood->Stop();
    return out;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

void Print(const char* label, const Phase& p) {
    const auto over = [&](double ms) {
        return std::count_if(p.trips.begin(), p.trips.end(), [ms](double t) { return t > ms; });
    };
    const double worst = p.trips.empty() ? 0 : *std::max_element(p.trips.begin(), p.trips.end());
    std::printf(
        "%-16s n %5zu  p50 %7.3f  p99 %8.3f  max %8.3f ms  >frame %4ld  >100ms %3ld  lost %3d  sent/s "
        "%9.0f\n",
        label, p.trips.size(), Percentile(p.trips, 0.5), Percentile(p.trips, 0.99), worst,
        long(over(kFrameMs)), long(over(100)), p.lost, p.sentPerSecond);
    std::fflush(stdout);
}

bool ParsePhases(const std::string& text, std::vector<Flood>& out) {
    out.clear();
    size_t at = 0;
    while (at <= text.size()) {
        const size_t comma = std::min(text.find(',', at), text.size());
        const std::string name = text.substr(at, comma - at);
        if (name == "none")
            out.push_back(Flood::kNone);
        else if (name == "artnet")
            out.push_back(Flood::kArtNet);
        else if (name == "sacn")
            out.push_back(Flood::kSAcn);
        else
            return false;
        at = comma + 1;
    }
    return !out.empty();
}

int Usage() {
    std::fprintf(stderr,
                 "usage: orbilume-flood-probe ready OSCPORT\n"
                 "       orbilume-flood-probe measure OSCPORT [--seconds S] [--rounds N] [--gap-ms MS]\n"
                 "              [--threads N] [--artnet PORT] [--sacn PORT] [--universe U] [--phases "
                 "none,artnet,sacn]\n"
                 "              [--ping-cpu N --flood-cpus LIST]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    const std::string verb = argv[1];
    Options o;
    o.osc = uint16_t(std::atoi(argv[2]));
    if (verb == "ready") {
        testsupport::OscPinger prober(o.osc);
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end)
            if (prober.RoundTripMs(200) >= 0) return 0;
        std::fprintf(stderr, "no answer on OSC port %u\n", unsigned(o.osc));
        return 1;
    }
    if (verb != "measure") return Usage();
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const char* value = argv[i + 1];
        if (key == "--seconds")
            o.seconds = std::clamp(std::atof(value), 0.5, 50.0);
        else if (key == "--rounds")
            o.rounds = std::clamp(std::atoi(value), 1, 100);
        else if (key == "--gap-ms")
            o.gapMs = std::clamp(std::atoi(value), 1, 1000);
        else if (key == "--threads")
            o.threads = std::clamp(std::atoi(value), 1, 8);
        else if (key == "--artnet")
            o.artnet = uint16_t(std::atoi(value));
        else if (key == "--sacn")
            o.sacn = uint16_t(std::atoi(value));
        else if (key == "--universe")
            o.universe = uint32_t(std::clamp(std::atoi(value), 1, 63990));
        else if (key == "--phases" && ParsePhases(value, o.phases))
            continue;
        else if (key == "--ping-cpu")
            o.pingCpu = std::clamp(std::atoi(value), 0, CPU_SETSIZE - 1);
        else if (key == "--flood-cpus" && ParseCpus(value, o.floodCpus))
            o.floodPinned = true;
        else
            return Usage();
    }
    if (o.pingCpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(o.pingCpu, &one);
        if (!PinThisThread(one)) {
            std::fprintf(stderr, "cannot run on processor %d\n", o.pingCpu);
            return 1;
        }
    }
    testsupport::OscPinger prober(o.osc);
    std::map<Flood, Phase> all;
    for (int r = 0; r < o.rounds; ++r) {
        // The order turns from round to round, so no phase always follows the same one.
        for (size_t k = 0; k < o.phases.size(); ++k) {
            const Flood kind = o.phases[(k + size_t(r)) % o.phases.size()];
            const Phase p = RunPhase(kind, o, prober);
            const std::string label = "round " + std::to_string(r + 1) + " " + Name(kind);
            Print(label.c_str(), p);
            Phase& sum = all[kind];
            sum.trips.insert(sum.trips.end(), p.trips.begin(), p.trips.end());
            sum.lost += p.lost;
            sum.sentPerSecond += p.sentPerSecond / o.rounds;
        }
    }
    for (Flood kind : o.phases) {
        const std::string label = std::string("all ") + Name(kind);
        if (all.count(kind)) {
            Print(label.c_str(), all[kind]);
            all.erase(kind);
        }
    }
    return 0;
}
