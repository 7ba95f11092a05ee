// Art-Net at 44 Hz on 100 universes and sACN at 44 Hz flood the main loop, which also carries the
// simulated USB DMX interface's input, for ORBILUME_FLOOD_SECONDS (60 by default). The receivers
// yield every 64 datagrams, so the USB frames keep their rate and memory stays flat. Inside the
// test's own network namespace (netns-run): the flood stays on its loopback. A control socket on the
// same loop, as OSC is, is served between two passes of a flood that is still pending.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Orbilume/CSources/DmxIn/CArtNetIn.h"
#include "Orbilume/CSources/DmxIn/CSAcnIn.h"
#include "Orbilume/CSources/UsbDmx/CDmxIoManager.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/USB/sim/SimDmxInterface.h"
#include "Platform/USB/sim/SimUsbHost.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/loops/NetTestLoop.h"
#include "tests/support/peers/NetNamespace.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds() {
    const char* v = std::getenv("ORBILUME_FLOOD_SECONDS");
    const double s = v ? std::atof(v) : 60;
    return s > 0 ? s : 60;
}

long ResidentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Counts {
    std::atomic<int> art{0}, sacn{0}, usb{0};
    Clock::time_point lastUsb{};
    double longestUsbGap = 0;       // seconds, main thread
    std::function<void()> onFrame;  // after each Art-Net or sACN datagram
    static void Art(void* self, const CNetAddress&, uint32_t, const uint8_t*) {
        auto* c = static_cast<Counts*>(self);
        ++c->art;
        if (c->onFrame) c->onFrame();
    }
    static void SAcn(void* self, const SAcnPacket&) {
        auto* c = static_cast<Counts*>(self);
        ++c->sacn;
        if (c->onFrame) c->onFrame();
    }
    static void Usb(void* self, const uint8_t* data, uint32_t count, uint32_t status) {
        auto* c = static_cast<Counts*>(self);
        if (status != 0 || count == 0 || data[0] != 0) return;
        const Clock::time_point now = Clock::now();
        if (c->usb++ > 0)
            c->longestUsbGap =
                std::max(c->longestUsbGap, std::chrono::duration<double>(now - c->lastUsb).count());
        c->lastUsb = now;
    }
};

void NoWrite(void*, const std::string&, int32_t) {}

TEST(InputFlood, UsbFramesKeepTheirRateAndMemoryStaysFlat) {
    if (!testsupport::NetNamespace::Inside()) GTEST_SKIP() << "needs netns-run";
    const double seconds = Seconds();
    nettest::MainLoop main;
    LHandler root{nullptr};
    testsupport::TempDir dir;
    Counts counts;

    plat::sim::SimUsbHost host;
    plat::Ref<plat::sim::SimDmxInterface> device = plat::sim::SimDmxInterface::Make(2, 3, "FLOOD");
    host.Plug(device.get());
    CDmxIoManager usb(main.Loop(), plat::RunLoop::Main(), &NoWrite, nullptr, &host);
    CDmxIO* io = usb.Acquire("FLOOD", CDmxIoManager::kInput);
    ASSERT_NE(io, nullptr);
    io->SetInputCallback(&counts, &Counts::Usb);

    CUdpMuxLink::Config config;
    config.folder = dir.Path();
    CArtNetIn art(&root, main.Loop(), &counts, &Counts::Art, config);
    ASSERT_TRUE(art.Start());
    CSAcnIn sacn(&root, main.Loop(), &counts, &Counts::SAcn);
    ASSERT_TRUE(sacn.Open());
    ASSERT_TRUE(sacn.SetUniverse(1));

    std::atomic<bool> stop{false};
    std::atomic<int> usbSent{0};
    std::atomic<int> artSent{0}, sacnSent{0};
    // The network flood: every 1/44 s one ArtDmx per universe 0..99 and one E1.31 packet.
    std::thread flood([&] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in artTo{}, sacnTo{};
        artTo.sin_family = sacnTo.sin_family = AF_INET;
        artTo.sin_addr.s_addr = sacnTo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        artTo.sin_port = htons(dmxpkt::kArtNetPort);
        sacnTo.sin_port = htons(dmxpkt::kSAcnPort);
        uint8_t packet[dmxpkt::kE131MaxSize];
        dmxpkt::E131Source source;
        uint8_t sequence = 0;
        Clock::time_point next = Clock::now();
        while (!stop.load()) {
            for (uint32_t u = 0; u < 100; ++u) {
                const uint32_t n = dmxpkt::BuildArtDmx(packet, u, nullptr);
                if (sendto(fd, packet, n, 0, reinterpret_cast<sockaddr*>(&artTo), sizeof artTo) > 0)
                    ++artSent;
            }
            const uint32_t n = dmxpkt::BuildE131(packet, 0, sequence++, nullptr, 513, source);
            if (sendto(fd, packet, n, 0, reinterpret_cast<sockaddr*>(&sacnTo), sizeof sacnTo) > 0) ++sacnSent;
            next += std::chrono::microseconds(22727);
            std::this_thread::sleep_until(next);
        }
        close(fd);
    });
    // The USB interface: a frame every 25 ms (40 Hz), each ending the one before.
    std::thread frames([&] {
        Clock::time_point next = Clock::now();
        for (uint8_t i = 0; !stop.load(); ++i) {
            device->SendReports(plat::sim::SimDmxInterface::EncodeFrames({{0x00, i, 2, 3}}));
            ++usbSent;
            next += std::chrono::milliseconds(25);
            std::this_thread::sleep_until(next);
        }
    });

    const Clock::time_point t0 = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - t0).count(); };
    (void)main.RunUntil([&] { return elapsed() >= std::min(5.0, seconds / 4); }, seconds + 10);
    const long residentEarly = ResidentKiB();
    const int usbEarly = counts.usb.load(), sentEarly = usbSent.load();
    (void)main.RunUntil([&] { return elapsed() >= seconds; }, seconds + 10);
    const long residentLate = ResidentKiB();
    const int usbLate = counts.usb.load(), sentLate = usbSent.load();
    stop.store(true);
    flood.join();
    frames.join();
    io->SetInputCallback(nullptr, nullptr);
    usb.Release(io, CDmxIoManager::kInput);

    const int usbDuring = usbLate - usbEarly, sentDuring = sentLate - sentEarly;
    std::printf(
        "flood %.0f s: Art-Net %d of %d, sACN %d of %d datagrams; USB %d of %d frames, longest gap %.3f s; "
        "resident %ld -> %ld KiB\n",
        seconds, counts.art.load(), artSent.load(), counts.sacn.load(), sacnSent.load(), usbDuring,
        sentDuring, counts.longestUsbGap, residentEarly, residentLate);
    // Both floods arrived in bulk (of what the flood managed to send: a busy machine slows it), and the
    // USB frames kept pace with the device.
    EXPECT_GT(artSent.load(), 0);
    EXPECT_GT(counts.art.load(), artSent.load() / 2);
    EXPECT_GT(counts.sacn.load(), sacnSent.load() / 2);
    EXPECT_GE(usbDuring, sentDuring * 95 / 100) << usbDuring << " of " << sentDuring << " USB frames";
    // The longest gap is a figure (printed above), not a threshold: a busy machine stretches it. Only a
    // loop that stops turning for seconds fails.
    EXPECT_LT(counts.longestUsbGap, 10.0) << "the loop held the USB frames back";
    EXPECT_LT(residentLate - residentEarly, 32 * 1024) << residentEarly << " KiB, then " << residentLate;
}

// A datagram socket watched by the main loop, as the OSC server's is: what the flood's counter showed
// when it was read.
struct Control {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    const std::atomic<int>* frames;
    int framesAtRead = -1;
    plat::Ref<plat::FdSource> source;

    explicit Control(const std::atomic<int>* counter) : frames(counter) {
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        source = plat::FdSource::Create(fd, plat::FdSource::kReadable, &Read, this);
        (void)plat::RunLoop::Main()->AddFdSource(source.get(), plat::kRunLoopCommonModes);
    }
    ~Control() {
        if (source) source->Invalidate();
        close(fd);
    }
    static void Read(plat::FdSource*, int fd, uint32_t, void* self) {
        auto* c = static_cast<Control*>(self);
        uint8_t byte;
        while (recv(fd, &byte, 1, 0) >= 0)
            if (c->framesAtRead < 0) c->framesAtRead = c->frames->load();
    }
    // Sends one datagram to the socket and waits until it is queued there (a hang guard of 5 s).
    void Arrive() const {
        const int out = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const uint8_t byte = 1;
        (void)sendto(out, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        close(out);
        pollfd p{fd, POLLIN, 0};
        (void)poll(&p, 1, 5000);
    }
};

// An input reads at most 64 datagrams a pass, and a pass that finds more comes back in the next turn,
// after the loop's other sources; the descriptor, still readable, adds no pass while one is queued. A
// control datagram that arrives at the flood's first frame is read within three passes (its own, the
// signalled one of that turn and, when the run returns just after it, the next run's), however much of
// the flood is still queued. Runs of 2 ms on a busy machine return there often.
TEST(InputFlood, AControlSocketIsServedBetweenTwoPassesOfAPendingFlood) {
    if (!testsupport::NetNamespace::Inside()) GTEST_SKIP() << "needs netns-run";
    constexpr int kFlood = 1000;
    for (const bool artNet : {true, false}) {
        SCOPED_TRACE(artNet ? "Art-Net" : "sACN");
        nettest::MainLoop main;
        LHandler root{nullptr};
        testsupport::TempDir dir;
        Counts counts;
        std::unique_ptr<CArtNetIn> art;
        std::unique_ptr<CSAcnIn> sacn;
        if (artNet) {
            CUdpMuxLink::Config config;
            config.folder = dir.Path();
            art = std::make_unique<CArtNetIn>(&root, main.Loop(), &counts, &Counts::Art, config);
            ASSERT_TRUE(art->Start());
            ASSERT_TRUE(art->Link().IsDirect());
        } else {
            sacn = std::make_unique<CSAcnIn>(&root, main.Loop(), &counts, &Counts::SAcn);
            ASSERT_TRUE(sacn->Open());
            ASSERT_TRUE(sacn->SetUniverse(1));
        }
        const std::atomic<int>& frames = artNet ? counts.art : counts.sacn;
        Control control(&frames);
        ASSERT_TRUE(control.source);
        counts.onFrame = [&] {
            if (frames.load() == 1) control.Arrive();
        };
        // The whole flood is queued before the loop turns.
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(artNet ? dmxpkt::kArtNetPort : dmxpkt::kSAcnPort);
        uint8_t packet[dmxpkt::kE131MaxSize];
        dmxpkt::E131Source source;
        for (int i = 0; i < kFlood; ++i) {
            const uint32_t n = artNet ? dmxpkt::BuildArtDmx(packet, 0, nullptr)
                                      : dmxpkt::BuildE131(packet, 0, uint8_t(i), nullptr, 513, source);
            (void)sendto(fd, packet, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        close(fd);
        ASSERT_TRUE(main.RunUntil([&] { return control.framesAtRead >= 0; }));
        // What the receive buffer held drains (done when a tenth of a second brings nothing more).
        for (int last = -1; frames.load() != last;) {
            last = frames.load();
            main.Spin(0.1);
        }
        ASSERT_GT(frames.load(), 4 * int(CSAcnIn::kMaxPerPass)) << "the flood did not queue";
        EXPECT_LE(control.framesAtRead, 3 * int(CSAcnIn::kMaxPerPass))
            << "of " << frames.load() << " datagrams read before the control socket";
        counts.onFrame = nullptr;
    }
}

}  // namespace
