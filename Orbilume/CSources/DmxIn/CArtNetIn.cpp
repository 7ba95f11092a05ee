/*
 * Sorts incoming Art-Net datagrams into DMX data for the callback, polls to answer and the rest to
 * count. Datagrams come to Take by two ways: the link hands them straight to Direct, or an event
 * raises fSignal and Handle runs ReceivePass, which pulls them from the link. OnPoll keeps a short
 * list of pollers and builds its replies from the port list and the names. The setters change that
 * same state from outside, so they hold the loop's lock.
 */
#include "Orbilume/CSources/DmxIn/CArtNetIn.h"

#include <unistd.h>

#include <algorithm>

#include "Orbilume/CSources/Net/NetIfIterator.h"

namespace {
constexpr uint32_t kLoopbackNet = 0x7F000000;
constexpr uint32_t kLoopbackMask = 0xFF000000;
constexpr auto kReceivingFor = std::chrono::seconds(4);
}  // namespace

CArtNetIn::CArtNetIn(LHandler* upper, LAsyncLoop* loop, void* context, Callback callback,
                     CUdpMuxLink::Config config)
    : LHandler(upper),
      fLoop(loop),
      fSignal(this, loop),
      fLink(this, loop, this, &LinkEvent, std::move(config), &Direct),
      fContext(context),
      fCallback(callback),
      fShortName("Orbilume") {
    char host[64] = {};
    // The last byte is left out of the size, so a name cut without a terminator still ends in
    // zero.
    if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
    fLongName = host[0] ? "Orbilume on " + std::string(host) : "Orbilume";
}

CArtNetIn::~CArtNetIn() {
    fLink.Stop();
}

bool CArtNetIn::Start() {
    fLink.Restart();
    return fLink.IsConnected();
}

void CArtNetIn::Stop() {
    fLink.Stop();
}

void CArtNetIn::SetPortAddresses(const uint16_t* addresses, uint32_t count) {
    count = std::min(count, kMaxPortAddresses);
    fLoop->Lock();
    // A differing count makes this false from the start; otherwise each old entry is compared
    // before it is overwritten. Bit 15 is masked off first, so 0x8001 equals a stored 0x0001.
    bool same = count == fPortCount;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t a = addresses[i] & 0x7FFF;
        same = same && fPorts[i] == a;
        fPorts[i] = a;
    }
    fPortCount = count;
    if (!same) {
        // OnPoll answers from the list just stored, so this comes after fPortCount is set. The
        // flag makes it find each poller as known and update it in place; without the flag it
        // would remove entries during this loop.
        for (uint32_t i = 0; i < fPollerCount; ++i) {
            artpoll::Poll poll;
            poll.flags = artpoll::kFlagReplyOnChange;
            poll.wantsBroadcast = fPollers[i].broadcast;
            OnPoll(CNetAddress::IPv4(fPollers[i].address, dmxpkt::kArtNetPort), poll);
        }
    }
    fLoop->Unlock();
}

void CArtNetIn::SetNames(const char* shortName, const char* longName) {
    fLoop->Lock();
    fShortName = shortName ? shortName : "";
    fLongName = longName ? longName : "";
    fLoop->Unlock();
}

// Failures need nothing here: the link starts again by itself.
void CArtNetIn::LinkEvent(void* self, int event) {
    if (event == CUdpMuxLink::kData || event == CUdpMuxLink::kConnected)
        static_cast<CArtNetIn*>(self)->fSignal.Raise();
}

LMessage CArtNetIn::Handle(const LMessage& msg) {
    if (msg.Is(LAsyncSignal_X) && msg.sender == &fSignal) {
        ReceivePass();
        return LMessage();
    }
    return LHandler::Handle(msg);
}

bool CArtNetIn::Listens(uint16_t portAddress) const {
    for (uint32_t i = 0; i < fPortCount; ++i)
        if (fPorts[i] == portAddress) return true;
    return false;
}

void CArtNetIn::Direct(void* self, const CNetAddress& from, const uint8_t* data, uint32_t length) {
    static_cast<CArtNetIn*>(self)->Take(from, data, length);
}

void CArtNetIn::ReceivePass() {
    for (uint32_t handled = 0;; ++handled) {
        // A flood yields to the loop: the rest waits for the next turn.
        if (handled == kMaxPerPass) {
            fSignal.Raise();
            return;
        }
        CNetAddress from;
        int32_t n = fLink.Receive(from, fBuffer, sizeof fBuffer);
        if (n <= 0) break;
        Take(from, fBuffer, uint32_t(n));
    }
}

void CArtNetIn::Take(const CNetAddress& from, const uint8_t* data, uint32_t length) {
    dmxpkt::ArtDmxView dmx;
    if (dmxpkt::CheckArtDmx(data, size_t(length), &dmx)) {
        // Data for a port address not listened on still goes to the callback; it just doesn't
        // count as receiving in the replies.
        if (Listens(dmx.portAddress)) fLastData = std::chrono::steady_clock::now();
        if (fCallback) fCallback(fContext, from, length, data);
        return;
    }
    artpoll::Poll poll;
    // The family is checked first because OnPoll identifies pollers by their IPv4 address.
    if (from.family == CNetAddress::kIPv4 && artpoll::ParsePoll(data, size_t(length), &poll)) {
        OnPoll(from, poll);
        return;
    }
    ++fDropped;
}

void CArtNetIn::OnPoll(const CNetAddress& from, const artpoll::Poll& poll) {
    const uint32_t poller = from.IPv4Address();
    // Pollers that want to hear of changes are kept, the oldest giving way.
    Poller* end = fPollers + fPollerCount;
    Poller* known = std::find(fPollers, end, poller);
    if (poll.flags & artpoll::kFlagReplyOnChange) {
        if (known == end) {
            if (fPollerCount == kMaxPollers) {
                // Entries stand in order of arrival, so dropping the first and shifting the rest
                // evicts the oldest. A known poller that polls again keeps its place.
                std::move(fPollers + 1, end, fPollers);
                --fPollerCount;
            }
            fPollers[fPollerCount++] = Poller{poller, poll.wantsBroadcast};
        } else {
            known->broadcast = poll.wantsBroadcast;
        }
    } else if (known != end) {
        // A poll without the flag ends the poller's wish for updates, so its entry is closed up.
        std::move(known + 1, end, known);
        --fPollerCount;
    }
    uint8_t reply[artpoll::kReplySize];
    artpoll::Node node;
    uint32_t broadcast = 0;
    Facing(poller, node.ip, broadcast);
    // Without a broadcast address the reply goes to the poller itself, even if it asked for
    // broadcast.
    const CNetAddress to =
        CNetAddress::IPv4(poll.wantsBroadcast && broadcast ? broadcast : poller, dmxpkt::kArtNetPort);
    node.shortName = fShortName.c_str();
    node.longName = fLongName.c_str();
    node.reportText = "OK";
    node.receiving = std::chrono::steady_clock::now() - fLastData < kReceivingFor;
    uint8_t bind = 0;
    for (uint32_t i = 0; i < fPortCount; ++i) {
        // Counted before the filter, so a port address keeps its bind index whichever poll asks:
        // the third is 3 even when the first two are skipped.
        ++bind;
        if (!artpoll::Addresses(poll, fPorts[i])) continue;
        node.reportCount = fReplies;
        artpoll::BuildReply(reply, node, fPorts[i], bind);
        if (fLink.Send(to, reply, sizeof reply)) ++fReplies;
    }
}

// The bound address, else that of the interface on the peer's network.
void CArtNetIn::Facing(uint32_t peer, uint32_t& address, uint32_t& broadcast) const {
    address = fLink.BindAddress();
    broadcast = 0;
    if ((peer & kLoopbackMask) == kLoopbackNet) {
        if (!address) address = 0x7F000001;
        return;
    }
    std::vector<SNetIfAddrPair> interfaces;
    NetGetBroadcastInterfaces(interfaces);
    for (const SNetIfAddrPair& i : interfaces) {
        if (((i.address ^ peer) & i.netmask) != 0) continue;
        if (!address) address = i.address;
        // When bound to another interface's address, broadcast stays 0 and the reply is sent
        // unicast.
        if (address == i.address) broadcast = i.address | ~i.netmask;
        return;
    }
    if (!address && !interfaces.empty()) address = interfaces.front().address;
}
