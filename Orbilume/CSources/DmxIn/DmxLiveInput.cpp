#include "Orbilume/CSources/DmxIn/DmxLiveInput.h"

#include <algorithm>
#include <cstring>

#include "Orbilume/CSources/DmxIn/CSAcnIn.h"
#include "Orbilume/CSources/DmxIn/DmxPackets.h"

DmxLiveInput::DmxLiveInput(void* sinkContext, CDmxInMerge::Sink sink) : fMerge(sinkContext, sink) {}

void DmxLiveInput::OnArtNet(const CNetAddress& from, uint32_t length, const uint8_t* datagram) {
    dmxpkt::ArtDmxView view;
    if (!datagram ||
        !dmxpkt::AcceptArtDmx(datagram, length, fArtNetPort.load(std::memory_order_relaxed), &view))
        return;
    DmxInSource source;
    source.kind = DmxInSource::kArtNet;
    source.priority = kNetPriority;
    source.address = from;
    source.universe = view.portAddress;
    fMerge.Offer(source, view.length, view.slots);
}

void DmxLiveInput::OnSAcn(const SAcnPacket& packet) {
    DmxInSource source;
    source.kind = DmxInSource::kSAcn;
    source.priority = packet.priority;
    source.address = packet.from;
    if (packet.cid) std::memcpy(source.cid, packet.cid, sizeof source.cid);
    if (packet.terminated) {
        fMerge.End(source);
        return;
    }
    // A start code alone holds no slots.
    if (!packet.values || packet.count < 2) return;
    fMerge.Offer(source, std::min<uint32_t>(packet.count - 1, 512), packet.values + 1);
}

void DmxLiveInput::OnDeviceFrame(const uint8_t* data, uint32_t count, uint32_t status) {
    // A start code alone holds no slots.
    if (status != 0 || !data || count < 2 || data[0] != 0) return;
    DmxInSource source;
    source.kind = DmxInSource::kUsb;
    source.priority = kNetPriority;
    fMerge.Offer(source, std::min<uint32_t>(count - 1, 512), data + 1);
}

void DmxLiveInput::ArtNetProc(void* input, const CNetAddress& from, uint32_t length,
                              const uint8_t* datagram) {
    static_cast<DmxLiveInput*>(input)->OnArtNet(from, length, datagram);
}

void DmxLiveInput::SAcnProc(void* input, const SAcnPacket& packet) {
    static_cast<DmxLiveInput*>(input)->OnSAcn(packet);
}

void DmxLiveInput::DeviceProc(void* input, const uint8_t* data, uint32_t count, uint32_t status) {
    static_cast<DmxLiveInput*>(input)->OnDeviceFrame(data, count, status);
}
