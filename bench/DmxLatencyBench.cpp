// Control to picture over DMX from the network: an ArtDmx or E1.31 packet sent on loopback to the
// input (CArtNetIn holding its port, CSAcnIn following universe 1) on the main loop, offered to the
// DMX input merge as the application does, whose delivery feeds the hub that drives the layer's input
// bound to slot 1; timed from the send to the first frame whose read-back shows the new value, beside
// the frame floor (ControlLatencyRig.h). 1,000 changes. Art-Net stays on 127.0.0.1 (a free port and a
// private socket folder); sACN joins a multicast group, so it runs only inside
// tests/support/wrappers/netns-run.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "Orbilume/CSources/DmxIn/CArtNetIn.h"
#include "Orbilume/CSources/DmxIn/CDmxInMerge.h"
#include "Orbilume/CSources/DmxIn/CSAcnIn.h"
#include "Orbilume/CSources/DmxIn/DmxPackets.h"
#include "bench/ControlLatencyRig.h"
#include "tests/support/loops/NetTestLoop.h"
#include "tests/support/peers/NetNamespace.h"

namespace {

using namespace latencybench;

constexpr uint16_t kPortAddress = 0;

// What the application's input callbacks do: the followed universe's slots go to the merge.
struct Offer {
    CDmxInMerge* merge;
    static void Art(void* self, const CNetAddress& from, uint32_t length, const uint8_t* datagram) {
        dmxpkt::ArtDmxView v;
        if (!dmxpkt::AcceptArtDmx(datagram, length, kPortAddress, &v)) return;
        DmxInSource s;
        s.kind = DmxInSource::kArtNet;
        s.priority = 100;
        s.address = from;
        static_cast<Offer*>(self)->merge->Offer(s, v.length, v.slots);
    }
    static void SAcn(void* self, const SAcnPacket& p) {
        if (p.terminated || !p.values || p.count < 2) return;
        DmxInSource s;
        s.kind = DmxInSource::kSAcn;
        s.priority = p.priority;
        s.address = p.from;
        std::memcpy(s.cid, p.cid, sizeof s.cid);
        static_cast<Offer*>(self)->merge->Offer(s, p.count - 1, p.values + 1);
    }
};

struct Udp {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ~Udp() { close(fd); }
    void Send(uint16_t port, const uint8_t* data, uint32_t n) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        (void)sendto(fd, data, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
};

// Slot 1 of change i: values two apart at least, so each change shows in the red byte.
uint8_t Level(int i) {
    return uint8_t(26 + (i * 37) % 204);
}

// The rig bound to DMX, the main loop the input runs on, and the merge into the rig's hub.
struct DmxPath {
    LatencyRig rig{LatencyRig::Bound::kDmx};
    nettest::MainLoop main;
    LHandler root{nullptr};
    CDmxInMerge merge{&rig.hub, &CCtlInHub::DmxSink};
    Offer offer{&merge};
};

void BM_ControlToPictureArtNet(benchmark::State& state) {
    DmxPath path;
    LatencyRig& rig = path.rig;
    if (!rig.bound) {
        state.SkipWithError("the layer has no input to bind");
        return;
    }
    char folder[] = "/tmp/orbilume-dmx-latency.XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    CUdpMuxLink::Config c;
    c.port = nettest::FreeUdpPort();
    c.folder = folder;
    c.bindAddress = INADDR_LOOPBACK;
    {
        CArtNetIn in(&path.root, path.main.Loop(), &path.offer, &Offer::Art, c);
        if (!in.Start()) {
            state.SkipWithError("the Art-Net input did not start");
        } else {
            Udp sender;
            // A new binding's first evaluation only remembers the control's value (the layer keeps
            // its saved value until the control moves): one frame takes in slot 1's 0 first.
            (void)rig.Frame();
            uint8_t slots[512] = {};
            uint8_t packet[dmxpkt::kArtDmxSize];
            Measure(state, rig, [&](int i) {
                slots[0] = Level(i);
                dmxpkt::BuildArtDmx(packet, kPortAddress, slots);
                sender.Send(c.port, packet, sizeof packet);
                return int(slots[0]);
            });
        }
    }
    (void)unlink((std::string(folder) + "/" + c.name).c_str());
    (void)rmdir(folder);
}
BENCHMARK(BM_ControlToPictureArtNet)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ControlToPictureSAcn(benchmark::State& state) {
    if (!testsupport::NetNamespace::Inside()) {
        state.SkipWithError("run inside tests/support/wrappers/netns-run (it joins a multicast group)");
        return;
    }
    DmxPath path;
    LatencyRig& rig = path.rig;
    if (!rig.bound) {
        state.SkipWithError("the layer has no input to bind");
        return;
    }
    CSAcnIn in(&path.root, path.main.Loop(), &path.offer, &Offer::SAcn);
    const uint16_t port = nettest::FreeUdpPort();
    if (!in.Open(port) || !in.SetUniverse(1)) {
        state.SkipWithError("the sACN input did not open");
        return;
    }
    Udp sender;
    // A new binding only remembers its first value: one frame takes in slot 1's 0 first.
    (void)rig.Frame();
    dmxpkt::E131Source source;
    source.cid[0] = 1;
    uint8_t values[513] = {};
    uint8_t packet[dmxpkt::kE131MaxSize];
    Measure(state, rig, [&](int i) {
        values[1] = Level(i);
        const uint32_t n = dmxpkt::BuildE131(packet, 0, uint8_t(i), values, 513, source);
        sender.Send(port, packet, n);
        return int(values[1]);
    });
}
BENCHMARK(BM_ControlToPictureSAcn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
