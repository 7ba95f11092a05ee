#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Lib3/LSources/CoreData/LHandler.h"
#include "Orbilume/CSources/DmxIn/DmxPackets.h"
#include "Orbilume/CSources/DmxIn/SAcnSources.h"
#include "Orbilume/CSources/Net/CUdpBatch.h"
#include "Orbilume/CSources/Net/CUdpSocket.h"

class NetInterfaceWatcher;

// What the sACN receiver hands its owner: a data packet, or the end of a sender's stream.
struct SAcnPacket {
    CNetAddress from;
    const uint8_t* cid = nullptr;  // dmxpkt::kCidSize bytes: the sender's identity
    uint8_t priority = 0;
    uint32_t count = 0;               // property values, start code (always 0) first
    const uint8_t* values = nullptr;  // null when terminated
    bool terminated = false;          // the sender ended its stream: no values
};

// Receives E1.31 data packets on UDP 5568 (shared with SO_REUSEPORT) from the multicast group of the
// selected universe, joined on the chosen interface (the system's default, one by name, or all), and
// only from there: other sockets' memberships do not count, and a named interface binds the socket to
// it. The socket is watched by the owner's loop, which reads it in the turn that finds datagrams
// (kMaxPerPass per system call and turn, into kept buffers; a full batch goes on in the next turn
// through a loop signal); checking and the callback run there too, under the loop's lock. The receive buffer
// is asked for kReceiveBuffer bytes, a burst of 1,000 universes; a smaller grant is logged once. Preview
// packets, priorities above 200 and packets that come late from their sender (by CID and sequence number) are
// dropped; a sender's Stream_Terminated ends it at once. Packets that fail a check are dropped and counted.
// Memberships and the device binding die with their interface: a receiver that watches the interfaces
// (on the run loop of the thread that made it) rejoins when the ones it joins on change, e.g. an
// adapter plugged again under the same name.
class CSAcnIn : public LHandler {
public:
    using Packet = SAcnPacket;
    using Callback = void (*)(void* context, const Packet& packet);

    static constexpr uint32_t kMaxPerPass = 64;
    // What the system charges for a full packet with its bookkeeping (4 KiB on common network
    // drivers; 1.25 KiB on loopback), times 1,000 universes sent back to back.
    static constexpr uint32_t kReceiveBuffer = 1000u * 4096u;

    CSAcnIn(LHandler* upper, LAsyncLoop* loop, void* context, Callback callback, bool watchInterfaces = true);
    ~CSAcnIn() override;

    // Opens the port (tests pass another port) and drains what is queued under the loop's lock.
    [[nodiscard]] bool Open(uint16_t port = dmxpkt::kSAcnPort);
    bool IsOpen() const { return fSocket.IsOpen(); }
    void Close();

    // Joins 239.255.hi.lo of the universe, leaving the previous group. Nothing when closed, and
    // universes outside 1..63999 are refused (false), keeping the previous group.
    bool SetUniverse(int32_t universe);
    int32_t Universe() const { return fUniverse; }

    // The interface the group is joined on: "" the system's default, kAllInterfaces every multicast
    // interface, else a name. When open, the socket is made again and the group joined anew, for the
    // same name too; false when a named interface has no IPv4 address (nothing is joined then).
    static constexpr const char* kAllInterfaces = "all";
    bool SetInterface(const std::string& name);
    const std::string& Interface() const { return fInterface; }
    // The interface addresses (host order, 0 the default) the group is joined on.
    const std::vector<uint32_t>& JoinedOn() const { return fJoinedOn; }

    uint32_t Dropped() const { return fDropped; }
    // The receive buffer the system granted when the socket was opened (0 while closed).
    uint32_t ReceiveBufferSize() const { return fReceiveBuffer; }
    static uint32_t GroupOf(int32_t universe) { return 0xEFFF0000u | uint32_t(universe); }

    LMessage Handle(const LMessage& msg) override;

private:
    static void Ready(void* self, int event);
    static int InterfacesChanged(void* self, int selector, void* argument);
    void ReceivePass();
    bool Remake();
    bool Join();
    void Leave();
    // Index and address of each interface the chosen one stands for now (all of them for the default).
    std::vector<uint64_t> Candidates() const;

    LAsyncLoop* fLoop;
    LAsyncSignal fSignal;
    CUdpSocket fSocket;
    int32_t fUniverse = -1;
    uint16_t fPort = dmxpkt::kSAcnPort;
    std::string fInterface;
    std::vector<uint32_t> fJoinedOn;
    std::vector<uint64_t> fJoinedCandidates;  // Candidates() at the last join
    void* fContext;
    Callback fCallback;
    uint32_t fDropped = 0;
    uint32_t fReceiveBuffer = 0;
    bool fCapLogged = false;
    SAcnSources fSources;
    CUdpBatch fBatch{kMaxPerPass, dmxpkt::kE131MaxSize};
    std::unique_ptr<NetInterfaceWatcher> fWatcher;  // last: gone before what its listener touches
};
