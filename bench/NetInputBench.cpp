// Art-Net and sACN input beside a bare recvmmsg loop, in the same run: a sender thread sends one
// datagram per universe at 44 Hz (each tick's burst back to back, 64 per sendmmsg) to a receiver on
// this process's main thread, for a few seconds. The bare loop polls one socket and reads it with
// recvmmsg, 64 at a time, and counts; Art-Net is CArtNetIn holding the port (the multiplexer's server
// in this process) on the main run loop, sACN is CSAcnIn following universe 1 (every other universe
// is checked and dropped, as a node on a busy network does). All three ask for the same receive
// buffer (4,000 KiB). Counters: datagrams sent, lost (sent minus read), the receiving side's CPU per
// datagram in microseconds (the process's CPU less the sender thread's) and, on the input rows, its
// ratio to the bare loop's and the loss beside the bare loop's. "rcvbuf_kib" is what the system granted
// and "capped" is 1 when that is less than asked. Only inside tests/support/wrappers/netns-run: the traffic
// stays on a private loopback.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Orbilume/CSources/DmxIn/CArtNetIn.h"
#include "Orbilume/CSources/DmxIn/CSAcnIn.h"
#include "Orbilume/CSources/DmxIn/DmxPackets.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/loops/NetTestLoop.h"
#include "tests/support/peers/NetNamespace.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44;
constexpr uint32_t kBatch = 64;
constexpr uint32_t kAskedBuffer = 1000u * 4096u;  // what the inputs ask for

enum class Kind { kBare, kArtNet, kSAcn };

double CpuSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The load: ticks at 44 Hz, one packet per universe each, sendmmsg 64 at a time to 127.0.0.1:port.
struct Sender {
    uint64_t sent = 0;
    double cpu = 0;
    std::atomic<bool> done{false};

    void Run(Kind kind, uint16_t port, int universes, double seconds) {
        const double cpu0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        int big = 1 << 22;
        (void)setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        const uint32_t size = kind == Kind::kSAcn ? dmxpkt::kE131MaxSize : dmxpkt::kArtDmxSize;
        const auto count = static_cast<size_t>(universes);
        std::vector<uint8_t> packets(count * size);
        std::vector<uint32_t> lengths(count);
        std::vector<iovec> vectors(count);
        std::vector<mmsghdr> headers(count);
        dmxpkt::E131Source source;
        source.cid[0] = 1;
        uint8_t values[513] = {};
        auto next = Clock::now();
        const int ticks = int(seconds * kRate);
        for (int tick = 0; tick < ticks; ++tick) {
            values[1] = uint8_t(tick);
            for (int u = 0; u < universes; ++u) {
                uint8_t* p = packets.data() + size_t(u) * size;
                lengths[size_t(u)] = kind == Kind::kSAcn ? dmxpkt::BuildE131(p, uint32_t(u), uint8_t(tick),
                                                                             values, 513, source)
                                                         : dmxpkt::BuildArtDmx(p, uint32_t(u), values + 1);
                vectors[size_t(u)] = iovec{p, lengths[size_t(u)]};
                mmsghdr& h = headers[size_t(u)];
                std::memset(&h, 0, sizeof h);
                h.msg_hdr.msg_name = &to;
                h.msg_hdr.msg_namelen = sizeof to;
                h.msg_hdr.msg_iov = &vectors[size_t(u)];
                h.msg_hdr.msg_iovlen = 1;
            }
            for (int at = 0; at < universes;) {
                const int n = sendmmsg(fd, &headers[size_t(at)],
                                       unsigned(std::min<int>(int(kBatch), universes - at)), 0);
                if (n <= 0) break;
                sent += uint64_t(n);
                at += n;
            }
            next += std::chrono::microseconds(1000000 / kRate);
            std::this_thread::sleep_until(next);
        }
        close(fd);
        cpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        done.store(true);
    }
};

// The peer: poll, then recvmmsg until the queue is empty, counting.
struct BareLoop {
    int fd = -1;
    uint64_t read = 0;
    uint32_t granted = 0;
    std::unique_ptr<uint8_t[]> buffers{new uint8_t[kBatch * 2048]};
    iovec vectors[kBatch];
    mmsghdr headers[kBatch];
    sockaddr_in sources[kBatch];

    explicit BareLoop(uint16_t port) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        int want = int(kAskedBuffer);
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof want) != 0)
            (void)setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
        int got = 0;
        socklen_t len = sizeof got;
        (void)getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &len);
        granted = uint32_t(got) / 2;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        (void)bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~BareLoop() { close(fd); }
    // One wait of up to timeoutMs and what it found.
    void Turn(int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return;
        for (;;) {
            for (uint32_t i = 0; i < kBatch; ++i) {
                vectors[i] = iovec{buffers.get() + i * 2048, 2048};
                std::memset(&headers[i], 0, sizeof headers[i]);
                headers[i].msg_hdr.msg_name = &sources[i];
                headers[i].msg_hdr.msg_namelen = sizeof sources[i];
                headers[i].msg_hdr.msg_iov = &vectors[i];
                headers[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = recvmmsg(fd, headers, kBatch, MSG_DONTWAIT, nullptr);
            if (n <= 0) return;
            read += uint64_t(n);
            if (uint32_t(n) < kBatch) return;
        }
    }
};

struct Counter {
    uint64_t art = 0, sacn = 0;
    static void Art(void* self, const CNetAddress&, uint32_t, const uint8_t*) {
        ++static_cast<Counter*>(self)->art;
    }
    static void SAcn(void* self, const SAcnPacket&) { ++static_cast<Counter*>(self)->sacn; }
};

struct Result {
    double perDatagramUs = 0;
    double lossPct = 0;
};
std::map<std::pair<int, int>, Result> gBare;  // by universes and seconds, the last bare row of this run

void Input(benchmark::State& state, Kind kind) {
    if (!testsupport::NetNamespace::Inside()) {
        state.SkipWithError("run inside tests/support/wrappers/netns-run (a private loopback)");
        return;
    }
    const int universes = int(state.range(0));
    const double seconds = double(state.range(1));
    for (auto _ : state) {
        const uint16_t port = nettest::FreeUdpPort();
        nettest::MainLoop main;
        LHandler root{nullptr};
        testsupport::TempDir folder;
        Counter counter;
        std::unique_ptr<BareLoop> bare;
        std::unique_ptr<CArtNetIn> art;
        std::unique_ptr<CSAcnIn> sacn;
        uint32_t granted = 0;
        std::function<uint64_t()> read;
        if (kind == Kind::kBare) {
            bare = std::make_unique<BareLoop>(port);
            granted = bare->granted;
            read = [&] { return bare->read; };
        } else if (kind == Kind::kArtNet) {
            CUdpMuxLink::Config c;
            c.port = port;
            c.folder = folder.Path();
            c.bindAddress = INADDR_LOOPBACK;
            art = std::make_unique<CArtNetIn>(&root, main.Loop(), &counter, &Counter::Art, c);
            if (!art->Start() || !art->Link().IsServing()) {
                state.SkipWithError("the Art-Net input did not take the port");
                return;
            }
            granted = art->Link().ReceiveBufferSize();
            read = [&] { return counter.art + art->Dropped(); };
        } else {
            sacn = std::make_unique<CSAcnIn>(&root, main.Loop(), &counter, &Counter::SAcn);
            if (!sacn->Open(port) || !sacn->SetUniverse(1)) {
                state.SkipWithError("the sACN input did not open");
                return;
            }
            granted = sacn->ReceiveBufferSize();
            read = [&] { return counter.sacn + sacn->Dropped(); };
        }
        auto turn = [&](double wait) {
            if (bare)
                bare->Turn(int(wait * 1000));
            else
                (void)plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, wait, true);
        };
        Sender sender;
        const double cpu0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        std::thread thread([&] { sender.Run(kind, port, universes, seconds); });
        while (!sender.done.load()) turn(0.05);
        thread.join();
        // What is still queued drains; done when a tenth of a second brings nothing (at most 2 s).
        const auto t0 = Clock::now();
        for (uint64_t last = ~uint64_t(0); read() != last && Clock::now() - t0 < std::chrono::seconds(2);) {
            last = read();
            const auto quiet = Clock::now() + std::chrono::milliseconds(100);
            while (Clock::now() < quiet) turn(0.02);
        }
        const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - sender.cpu;
        const uint64_t got = read();
        Result r;
        r.perDatagramUs = got ? cpu / double(got) * 1e6 : 0;
        r.lossPct =
            sender.sent ? 100.0 * double(sender.sent - std::min(got, sender.sent)) / double(sender.sent) : 0;
        state.counters["sent"] = double(sender.sent);
        state.counters["lost"] = double(sender.sent) - double(std::min(got, sender.sent));
        state.counters["loss_pct"] = r.lossPct;
        state.counters["cpu_us_per_dgram"] = r.perDatagramUs;
        state.counters["rcvbuf_kib"] = double(granted) / 1024;
        state.counters["capped"] = granted < kAskedBuffer ? 1 : 0;
        if (kind == Kind::kBare) {
            gBare[{universes, int(seconds)}] = r;
        } else if (const auto b = gBare.find({universes, int(seconds)});
                   b != gBare.end() && b->second.perDatagramUs > 0) {
            state.counters["cpu_ratio_to_bare"] = r.perDatagramUs / b->second.perDatagramUs;
            state.counters["bare_loss_pct"] = b->second.lossPct;
        }
        if (art) art->Stop();
        if (sacn) sacn->Close();
        art.reset();
    }
}

void BM_NetInputBareRecvmmsg(benchmark::State& state) {
    Input(state, Kind::kBare);
}
void BM_NetInputArtNet(benchmark::State& state) {
    Input(state, Kind::kArtNet);
}
void BM_NetInputSAcn(benchmark::State& state) {
    Input(state, Kind::kSAcn);
}
// args: universes, seconds (100 universes also for longer: 3 s of them cost the receiver some 0.05 s of
// CPU, where another process's burst moves the ratio by half)
#define NET_INPUT_ARGS                                                                                       \
    ->Args({100, 3})->Args({1000, 3})->Args({4000, 3})->Args({100, 20})->Iterations(1)->UseRealTime()->Unit( \
        benchmark::kSecond)
BENCHMARK(BM_NetInputBareRecvmmsg) NET_INPUT_ARGS;
BENCHMARK(BM_NetInputArtNet) NET_INPUT_ARGS;
BENCHMARK(BM_NetInputSAcn) NET_INPUT_ARGS;

}  // namespace
