// OSC scene recalls while Art-Net or sACN floods the inputs, beside the same recalls with no flood, in
// the same run. The main run loop serves CArtNetIn (holding the port: the multiplexer's server in this
// process), CSAcnIn (following universe 1) and an OscServer whose listener asks for the scene through
// a run-loop signal, as a document does; the loop turns as the application's event wait turns it (the
// plain rows) or in plain runs (Runs). Flood threads send as fast as they can (sendmmsg, 64 at a
// time, tests/support/peers/DmxFlood) for a few seconds; a recall thread sends "/scene" i every 20 ms
// meanwhile. A recall lands when the signal's callback runs after its message was read; the latency is from
// the send. The bare rows are the floor under the same flood: one thread polls an OSC socket and the flooded
// port, reads every OSC datagram and one recvmmsg of 64 flood datagrams a turn, and lands a recall as it
// reads it. Counters: p50, p99 and worst in ms (read_p99_ms: send to read), recalls lost (never read), those
// over 100 ms, and the flood's datagrams per second sent and read. Only inside
// tests/support/wrappers/netns-run: the traffic stays on a private loopback.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/Mac/CRunLoopSignal.h"
#include "Orbilume/CSources/DmxIn/CArtNetIn.h"
#include "Orbilume/CSources/DmxIn/CSAcnIn.h"
#include "Orbilume/CSources/DmxIn/DmxPackets.h"
#include "Orbilume/CSources/Osc/OscArg.h"
#include "Orbilume/CSources/Osc/OscListener.h"
#include "Orbilume/CSources/Osc/OscPattern.h"
#include "Orbilume/CSources/Osc/OscServer.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/loops/NetTestLoop.h"
#include "tests/support/peers/DmxFlood.h"
#include "tests/support/peers/NetNamespace.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFloodThreads = 3;
constexpr uint32_t kFloodBatch = 64;
constexpr auto kRecallGap = std::chrono::milliseconds(20);

enum class Flood { kNone, kArtNet, kSAcn };

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// "/scene" ",i" n.
std::vector<uint8_t> SceneMessage(int32_t n) {
    std::vector<uint8_t> m = {'/', 's', 'c', 'e', 'n', 'e', 0, 0, ',', 'i', 0, 0};
    const uint32_t be = htonl(uint32_t(n));
    const auto* b = reinterpret_cast<const uint8_t*>(&be);
    m.insert(m.end(), b, b + 4);
    return m;
}

// The document's side: "/scene" n chosen on delivery, recalled from the signal's callback.
struct Recalls : OscListener {
    std::vector<Clock::time_point> sent, read, landed;
    std::vector<int32_t> waiting;
    CRunLoopSignal signal{this, &Recalls::Land};

    explicit Recalls(size_t count) : sent(count), read(count), landed(count) {}
    void NotifyOsc(OscPattern& pattern, const OscArg* args, uint32_t count) override {
        if (!args || count == 0 || args[0].tag != 'i' || !pattern.IsMatch("/scene")) return;
        const int32_t n = args[0].value.i;
        if (n < 0 || size_t(n) >= read.size()) return;
        read[size_t(n)] = Clock::now();
        waiting.push_back(n);
        signal.Signal();
    }
    static void Land(void* self) {
        auto* r = static_cast<Recalls*>(self);
        const auto now = Clock::now();
        for (int32_t n : r->waiting) r->landed[size_t(n)] = now;
        r->waiting.clear();
    }
};

// The peer: a bare poll loop over an OSC socket and the flooded port.
struct BareReceiver {
    int osc = -1, flood = -1;
    uint64_t floodRead = 0;
    std::unique_ptr<uint8_t[]> buffers{new uint8_t[kFloodBatch * 2048]};
    iovec vectors[kFloodBatch];
    mmsghdr headers[kFloodBatch];

    static int Bound(uint16_t port, int buffer) {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        if (buffer && setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
            (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        (void)bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return fd;
    }
    BareReceiver(uint16_t floodPort)
        : osc(Bound(0, 0)), flood(Bound(floodPort, int(CSAcnIn::kReceiveBuffer))) {}
    ~BareReceiver() {
        close(osc);
        close(flood);
    }
    uint16_t OscPort() const {
        sockaddr_in a{};
        socklen_t length = sizeof a;
        (void)getsockname(osc, reinterpret_cast<sockaddr*>(&a), &length);
        return ntohs(a.sin_port);
    }
    void Turn(int timeoutMs, std::vector<Clock::time_point>& read, std::vector<Clock::time_point>& landed) {
        pollfd p[2] = {{osc, POLLIN, 0}, {flood, POLLIN, 0}};
        if (poll(p, 2, timeoutMs) <= 0) return;
        uint8_t m[64];
        for (ssize_t n; (n = recv(osc, m, sizeof m, 0)) >= 16;) {
            uint32_t be;
            std::memcpy(&be, m + 12, 4);
            const uint32_t i = ntohl(be);
            if (i < read.size()) read[i] = landed[i] = Clock::now();
        }
        for (uint32_t i = 0; i < kFloodBatch; ++i) {
            vectors[i] = iovec{buffers.get() + i * 2048, 2048};
            std::memset(&headers[i], 0, sizeof headers[i]);
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        const int n = recvmmsg(flood, headers, kFloodBatch, MSG_DONTWAIT, nullptr);
        if (n > 0) floodRead += uint64_t(n);
    }
};

struct Counter {
    uint64_t art = 0, sacn = 0;
    static void Art(void* self, const CNetAddress&, uint32_t, const uint8_t*) {
        ++static_cast<Counter*>(self)->art;
    }
    static void SAcn(void* self, const SAcnPacket&) { ++static_cast<Counter*>(self)->sacn; }
};

// How the main thread turns the loop: as the application's event wait does (each run returns after a
// source it performed), in plain runs of 10 ms, or the bare floor's own poll.
enum class Turning { kEventWait, kRuns, kBare };

void BM_FloodRecall(benchmark::State& state, Flood kind, Turning turning) {
    const bool bare = turning == Turning::kBare;
    if (!testsupport::NetNamespace::Inside()) {
        state.SkipWithError("run inside tests/support/wrappers/netns-run (a private loopback)");
        return;
    }
    const double seconds = double(state.range(0));
    const size_t recalls = size_t(seconds * 1000 / double(kRecallGap.count()));
    for (auto _ : state) {
        nettest::MainLoop main;
        LHandler root{nullptr};
        testsupport::TempDir folder;
        Counter counter;
        CUdpMuxLink::Config c;
        c.port = nettest::FreeUdpPort();
        c.folder = folder.Path();
        c.bindAddress = INADDR_LOOPBACK;
        auto art = std::make_unique<CArtNetIn>(&root, main.Loop(), &counter, &Counter::Art, c);
        auto sacn = std::make_unique<CSAcnIn>(&root, main.Loop(), &counter, &Counter::SAcn);
        const uint16_t sacnPort = nettest::FreeUdpPort();
        Recalls scenes(recalls);
        OscServer osc(&scenes);
        if (!art->Start() || !art->Link().IsServing() || !sacn->Open(sacnPort) || !sacn->SetUniverse(1) ||
            osc.Open(0, INADDR_LOOPBACK) != 0) {
            state.SkipWithError("the inputs did not open");
            return;
        }
        const uint16_t floodPort = kind == Flood::kSAcn ? sacnPort : c.port;
        std::unique_ptr<BareReceiver> peer;
        if (bare) {
            // The inputs give the ports up to the peer.
            art->Stop();
            sacn->Close();
            osc.Close();
            peer = std::make_unique<BareReceiver>(floodPort);
        }
        std::atomic<bool> stop{false};
        std::atomic<bool> recallsDone{false};
        const auto start = Clock::now();
        const auto until =
            start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        std::unique_ptr<testsupport::DmxFlood> flood;
        if (kind != Flood::kNone) {
            testsupport::DmxFlood::Options o;
            o.kind = kind == Flood::kSAcn ? testsupport::DmxFlood::Kind::kSAcn
                                          : testsupport::DmxFlood::Kind::kArtNet;
            o.port = floodPort;
            o.threads = kFloodThreads;
            o.limit = std::chrono::seconds(state.range(0));
            o.cidBase = 1;
            flood = std::make_unique<testsupport::DmxFlood>(o);
        }
        std::vector<std::thread> threads;
        const uint16_t oscPort = peer ? peer->OscPort() : osc.LocalPort();
        threads.emplace_back([&] {
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(oscPort);
            // The flood gets going first.
            auto next = start + std::chrono::milliseconds(200);
            for (size_t i = 0; i < recalls && !stop.load(); ++i) {
                std::this_thread::sleep_until(next);
                const std::vector<uint8_t> m = SceneMessage(int32_t(i));
                scenes.sent[i] = Clock::now();
                (void)sendto(fd, m.data(), m.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
                next += kRecallGap;
            }
            close(fd);
            recallsDone.store(true);
        });
        // The main thread turns the loop until the recalls are sent and a last one had its time to land
        // (bounded: the flood stops by its own deadline).
        const auto turn = [&] {
            if (peer)
                peer->Turn(10, scenes.read, scenes.landed);
            else
                (void)plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.01,
                                                       turning == Turning::kEventWait);
        };
        const auto hardStop = until + std::chrono::seconds(3);
        while (!recallsDone.load() && Clock::now() < hardStop) turn();
        const auto grace = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < grace) turn();
        stop.store(true);
        if (flood) flood->Stop();
        for (std::thread& t : threads) t.join();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        std::vector<double> latency, toRead;
        uint64_t lost = 0, over100 = 0;
        for (size_t i = 0; i < recalls; ++i) {
            if (scenes.sent[i] == Clock::time_point{}) continue;
            if (scenes.landed[i] == Clock::time_point{}) {
                ++lost;
                continue;
            }
            const double ms = Ms(scenes.landed[i] - scenes.sent[i]);
            latency.push_back(ms);
            toRead.push_back(Ms(scenes.read[i] - scenes.sent[i]));
            if (ms > 100) ++over100;
        }
        const uint64_t sent = flood ? flood->Sent() : 0;
        std::sort(latency.begin(), latency.end());
        auto pct = [&](double p) {
            return latency.empty()
                       ? 0.0
                       : latency[std::min(latency.size() - 1, size_t(p * double(latency.size())))];
        };
        std::sort(toRead.begin(), toRead.end());
        state.counters["read_p99_ms"] =
            toRead.empty() ? 0.0 : toRead[std::min(toRead.size() - 1, size_t(0.99 * double(toRead.size())))];
        state.counters["p50_ms"] = pct(0.5);
        state.counters["p99_ms"] = pct(0.99);
        state.counters["max_ms"] = latency.empty() ? 0.0 : latency.back();
        state.counters["recalls"] = double(latency.size() + lost);
        state.counters["lost"] = double(lost);
        state.counters["over_100ms"] = double(over100);
        state.counters["flood_sent_per_s"] = double(sent) / seconds;
        const uint64_t floodRead =
            peer ? peer->floodRead : counter.art + counter.sacn + art->Dropped() + sacn->Dropped();
        state.counters["flood_read_per_s"] = double(floodRead) / elapsed;
        art->Stop();
        sacn->Close();
        osc.Close();
        art.reset();
    }
}

// arg: seconds of flood
#define FLOOD_ARGS ->Arg(4)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond)
BENCHMARK_CAPTURE(BM_FloodRecall, Idle, Flood::kNone, Turning::kEventWait) FLOOD_ARGS;
BENCHMARK_CAPTURE(BM_FloodRecall, ArtNet, Flood::kArtNet, Turning::kEventWait) FLOOD_ARGS;
BENCHMARK_CAPTURE(BM_FloodRecall, SAcn, Flood::kSAcn, Turning::kEventWait) FLOOD_ARGS;
BENCHMARK_CAPTURE(BM_FloodRecall, ArtNetRuns, Flood::kArtNet, Turning::kRuns) FLOOD_ARGS;
BENCHMARK_CAPTURE(BM_FloodRecall, SAcnRuns, Flood::kSAcn, Turning::kRuns) FLOOD_ARGS;
BENCHMARK_CAPTURE(BM_FloodRecall, ArtNetBare, Flood::kArtNet, Turning::kBare) FLOOD_ARGS;
BENCHMARK_CAPTURE(BM_FloodRecall, SAcnBare, Flood::kSAcn, Turning::kBare) FLOOD_ARGS;

}  // namespace
