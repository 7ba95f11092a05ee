#pragma once

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace testsupport {

// Threads sending ArtDmx or E1.31 datagrams to 127.0.0.1 as fast as they can (or paced), 64 to a
// sendmmsg: the listened universe among seven others, its values changing with every batch. Bounded:
// each thread stops when told, at the time limit, or after 300,000 batches (about 20 million
// datagrams).
class DmxFlood {
public:
    enum class Kind { kArtNet, kSAcn };
    struct Options {
        Kind kind = Kind::kArtNet;
        uint16_t port = 0;  // 0: the kind's own port
        int threads = 2;
        // The first of the eight universes (the listened one): Art-Net's port address, E1.31's
        // universe as the builder counts it (from 0).
        uint32_t universe = 0;
        std::chrono::seconds limit{60};
        uint8_t cidBase = 0x60;           // each thread's E1.31 sender id starts with cidBase + its number
        const cpu_set_t* cpus = nullptr;  // the processors the threads run on, when given
        // The loopback address sent from (host order; 0: the system's choice), and the pause after each
        // batch (0: none, a flood).
        uint32_t from = 0;
        std::chrono::milliseconds pause{0};
    };

    explicit DmxFlood(const Options& options);
    ~DmxFlood() { Stop(); }
    DmxFlood(const DmxFlood&) = delete;
    DmxFlood& operator=(const DmxFlood&) = delete;

    void Stop();
    // Datagrams sent so far.
    uint64_t Sent() const { return fSent.load(std::memory_order_relaxed); }

private:
    void Send(int thread);

    Options fOptions;
    cpu_set_t fCpus{};
    std::atomic<bool> fStop{false};
    std::atomic<uint64_t> fSent{0};
    std::vector<std::thread> fThreads;
};

}  // namespace testsupport
