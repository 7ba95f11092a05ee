#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Lib3/LSources/CoreData/LHandler.h"
#include "Orbilume/CSources/DmxIn/ArtPollPackets.h"
#include "Orbilume/CSources/DmxIn/DmxPackets.h"
#include "Orbilume/CSources/Net/CUdpMuxLink.h"

// Receives ArtDmx on UDP 6454 through the multiplexer, so that several processes share the port, and
// answers ArtPoll with one ArtPollReply per port address it listens on, so that controllers that send
// only to nodes they discovered send to us: unicast to an Art-Net 4 poller, to the directed broadcast
// address of the poller's network (so only out of that interface) for an older one. Reading, the
// checks, the replies and the callback run on the owner's loop, at most kMaxPerPass datagrams per
// turn. In the process that holds the port the loop reads it itself, a batch per system call (see
// CUdpMuxLink); in the others the client connection's readiness raises a signal.
class CArtNetIn : public LHandler {
public:
    // The whole datagram (header included); length bytes of it are valid.
    using Callback = void (*)(void* context, const CNetAddress& from, uint32_t length,
                              const uint8_t* datagram);

    static constexpr uint32_t kMaxPerPass = CUdpMuxServer::kMaxDatagramsPerTurn;
    static constexpr uint32_t kMaxPortAddresses = 32;
    static constexpr uint32_t kMaxPollers = 8;

    CArtNetIn(LHandler* upper, LAsyncLoop* loop, void* context, Callback callback,
              CUdpMuxLink::Config config = CUdpMuxLink::Config());
    ~CArtNetIn() override;

    // Loop thread: clears a failure and starts the link; true when connected now.
    bool Start();
    bool IsConnected() const { return fLink.IsConnected(); }
    void Stop();
    CUdpMuxLink& Link() { return fLink; }
    uint32_t Dropped() const { return fDropped; }
    uint32_t RepliesSent() const { return fReplies; }

    // The port addresses (15 bits) the replies announce, at most kMaxPortAddresses. Controllers whose
    // poll asked to hear of changes get fresh replies when the list changes.
    void SetPortAddresses(const uint16_t* addresses, uint32_t count);
    // Names in the replies; by default the product and "<product> on <host name>".
    void SetNames(const char* shortName, const char* longName);

    LMessage Handle(const LMessage& msg) override;

private:
    static void LinkEvent(void* self, int event);
    static void Direct(void* self, const CNetAddress& from, const uint8_t* data, uint32_t length);
    void ReceivePass();
    // One datagram: ArtDmx to the callback, ArtPoll answered, the rest counted.
    void Take(const CNetAddress& from, const uint8_t* data, uint32_t length);
    void OnPoll(const CNetAddress& from, const artpoll::Poll& poll);
    // The address the peer reaches us at, and the directed broadcast address of that network (0 when
    // there is none, as on loopback).
    void Facing(uint32_t peer, uint32_t& address, uint32_t& broadcast) const;
    bool Listens(uint16_t portAddress) const;

    LAsyncLoop* fLoop;
    LAsyncSignal fSignal;
    CUdpMuxLink fLink;
    void* fContext;
    Callback fCallback;
    uint32_t fDropped = 0;
    uint32_t fReplies = 0;
    uint16_t fPorts[kMaxPortAddresses] = {};
    uint32_t fPortCount = 0;
    struct Poller {
        uint32_t address;
        bool broadcast;
        bool operator==(uint32_t a) const { return address == a; }
    };
    Poller fPollers[kMaxPollers] = {};
    uint32_t fPollerCount = 0;
    std::string fShortName;
    std::string fLongName;
    std::chrono::steady_clock::time_point fLastData{};
    uint8_t fBuffer[dmxpkt::kArtDmxSize] = {};
};
