#pragma once

#include <atomic>
#include <cstdint>

#include "Orbilume/CSources/DmxIn/CDmxInMerge.h"

struct CNetAddress;
struct SAcnPacket;

// The DMX inputs' live path into their merge: Art-Net datagrams of the port address pushed in
// (SetArtNetPortAddress), sACN packets at their own priority (a terminated stream ends its source at
// once) and frames of the USB interface's input, each offered with its sender's identity. The Proc
// functions match the receivers' and the USB input's callbacks, with the input as context. Any
// thread; the merge hands the chosen frame to its sink on the main run loop.
class DmxLiveInput {
public:
    static constexpr uint32_t kNetPriority = 100;  // Art-Net and USB; sACN carries its own

    DmxLiveInput(void* sinkContext, CDmxInMerge::Sink sink);

    CDmxInMerge& Merge() { return fMerge; }
    // Net << 8 | SubUni, as the Art-Net receiver announces it.
    void SetArtNetPortAddress(uint16_t portAddress) {
        fArtNetPort.store(portAddress, std::memory_order_relaxed);
    }

    void OnArtNet(const CNetAddress& from, uint32_t length, const uint8_t* datagram);
    void OnSAcn(const SAcnPacket& packet);
    // A frame of the USB input: status 0, start code 0, the slots after it (at most 512).
    void OnDeviceFrame(const uint8_t* data, uint32_t count, uint32_t status);

    static void ArtNetProc(void* input, const CNetAddress& from, uint32_t length, const uint8_t* datagram);
    static void SAcnProc(void* input, const SAcnPacket& packet);
    static void DeviceProc(void* input, const uint8_t* data, uint32_t count, uint32_t status);

private:
    CDmxInMerge fMerge;
    std::atomic<uint16_t> fArtNetPort{0};
};
