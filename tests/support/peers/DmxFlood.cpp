/*
 * Floods a loopback UDP port with DMX datagrams from several threads. The constructor settles the
 * port and processor set, then starts the threads on Send, where each has its own socket and
 * buffers. They share the options, which no longer change, the stop flag and the sent counter.
 * Stop raises the flag and joins them, and the destructor goes through it too.
 */
#include "tests/support/peers/DmxFlood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Orbilume/CSources/DmxIn/DmxPackets.h"

namespace testsupport {

namespace {
constexpr uint32_t kBatch = 64;
constexpr int kMostBatches = 300000;
}  // namespace

DmxFlood::DmxFlood(const Options& options) : fOptions(options) {
    // Copied, so the caller's set need not outlive the constructor: Send only tests the pointer
    // for null and uses fCpus.
    if (options.cpus) fCpus = *options.cpus;
    if (fOptions.port == 0)
        fOptions.port = fOptions.kind == Kind::kSAcn ? dmxpkt::kSAcnPort : dmxpkt::kArtNetPort;
    for (int t = 0; t < fOptions.threads; ++t) fThreads.emplace_back([this, t] { Send(t); });
}

void DmxFlood::Stop() {
    fStop.store(true);
    // A joined thread is no longer joinable, so a second Stop, as from the destructor, does
    // nothing.
    for (std::thread& t : fThreads)
        if (t.joinable()) t.join();
}

void DmxFlood::Send(int thread) {
    if (fOptions.cpus) (void)pthread_setaffinity_np(pthread_self(), sizeof fCpus, &fCpus);
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    int big = 1 << 22;
    (void)setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    if (fOptions.from) {
        sockaddr_in me{};
        me.sin_family = AF_INET;
        me.sin_addr.s_addr = htonl(fOptions.from);
        // The port in me stays 0: only the source address is fixed, and the kernel picks the port.
        if (bind(fd, reinterpret_cast<const sockaddr*>(&me), sizeof me) != 0) {
            close(fd);
            return;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(fOptions.port);
    const bool sacn = fOptions.kind == Kind::kSAcn;
    const uint32_t size = sacn ? dmxpkt::kE131MaxSize : dmxpkt::kArtDmxSize;
    // One slot per datagram. The headers and vectors point into these arrays, so none may be
    // resized while the loop runs.
    std::vector<uint8_t> packets(kBatch * size);
    std::vector<iovec> vectors(kBatch);
    std::vector<mmsghdr> headers(kBatch);
    dmxpkt::E131Source source;
    source.cid[0] = uint8_t(fOptions.cidBase + thread);
    std::snprintf(source.name, sizeof source.name, "flood %d", thread);
    // Element 0 is the DMX start code and stays 0, and 512 channels follow. E1.31 takes all 513
    // bytes, while Art-Net starts at values + 1.
    uint8_t values[513] = {};
    uint8_t sequence = 0;
    const auto until = std::chrono::steady_clock::now() + fOptions.limit;
    for (int batch = 0; batch < kMostBatches && !fStop.load(std::memory_order_relaxed); ++batch) {
        // The clock is read on batches 0, 64, 128 and so on, so the limit takes effect only there.
        if ((batch & 63) == 0 && std::chrono::steady_clock::now() >= until) break;
        values[1] = uint8_t(batch);
        for (uint32_t i = 0; i < kBatch; ++i) {
            uint8_t* p = packets.data() + size_t(i) * size;
            // The 64 datagrams go round the eight universes eight times: i = 0, 8, 16 and so on
            // carry the first one.
            const uint32_t universe = fOptions.universe + i % 8;
            const uint32_t length = sacn ? dmxpkt::BuildE131(p, universe, sequence++, values, 513, source)
                                         : dmxpkt::BuildArtDmx(p, universe, values + 1);
            vectors[i] = iovec{p, length};
            std::memset(&headers[i], 0, sizeof headers[i]);
            headers[i].msg_hdr.msg_name = &to;
            headers[i].msg_hdr.msg_namelen = sizeof to;
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
        const int n = sendmmsg(fd, headers.data(), kBatch, 0);
        // sendmmsg may take fewer than 64 or fail with -1. Only those taken are counted; the rest
        // are not sent again.
        if (n > 0) fSent.fetch_add(uint64_t(n), std::memory_order_relaxed);
        // Paced: the pause in short steps, so a stop is taken at once.
        for (auto left = fOptions.pause; left.count() > 0 && !fStop.load(std::memory_order_relaxed);
             left -= std::chrono::milliseconds(10))
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
    close(fd);
}

}  // namespace testsupport
