#include "Orbilume/CSources/DmxIn/CSAcnIn.h"

#include <cstdio>

#include "Lib3/LSources/Mac/GetEventTimeMs.h"
#include "Orbilume/CSources/Net/NetIfIterator.h"
#include "Orbilume/CSources/Net/NetInterfaceWatcher.h"

CSAcnIn::CSAcnIn(LHandler* upper, LAsyncLoop* loop, void* context, Callback callback, bool watchInterfaces)
    : LHandler(upper),
      fLoop(loop),
      fSignal(this, loop),
      fSocket(this, &Ready, CUdpSocket::Readiness::kRunLoop, loop->RunLoop()),
      fContext(context),
      fCallback(callback) {
    if (watchInterfaces) {
        fWatcher = std::make_unique<NetInterfaceWatcher>();
        (void)fWatcher->AddListener(this, &InterfacesChanged);
    }
}

CSAcnIn::~CSAcnIn() {
    fWatcher.reset();
    Close();
}

bool CSAcnIn::Open(uint16_t port) {
    if (fSocket.IsOpen()) return true;
    if (fSocket.Open(port, CUdpSocket::kFamilyIPv4, 0, 1) != 0) return false;
    fPort = port;
    fReceiveBuffer = fSocket.SetReceiveBuffer(kReceiveBuffer);
    if (fReceiveBuffer < kReceiveBuffer && !fCapLogged) {
        fCapLogged = true;
        std::fprintf(
            stderr,
            "sACN input: receive buffer %u KiB of %u KiB asked (the system's cap, net.core.rmem_max); "
            "bursts beyond it are lost\n",
            fReceiveBuffer / 1024, kReceiveBuffer / 1024);
    }
    // Only this socket's own memberships bring it multicast.
    (void)fSocket.SetMulticastAll(false);
    if (!fInterface.empty() && fInterface != kAllInterfaces) {
        for (const SNetIfMulticast& i : NetMulticastInterfaces())
            if (i.name == fInterface) (void)fSocket.BindToInterface(i.index);
    }
    fLoop->Lock();
    ReceivePass();
    fLoop->Unlock();
    return true;
}

void CSAcnIn::Close() {
    fSocket.Close();
    fReceiveBuffer = 0;
    fUniverse = -1;
    fJoinedOn.clear();
    fJoinedCandidates.clear();
    fSources.Clear();
}

bool CSAcnIn::SetUniverse(int32_t universe) {
    if (!fSocket.IsOpen()) return false;
    // 0xEFFF0000 | u is a 239.255.x.y group only for E1.31 universes 1..63999.
    if (universe < 1 || universe > 63999) return false;
    if (fUniverse == universe) return true;
    Leave();
    fUniverse = universe;
    fSources.Clear();
    (void)Join();
    return true;
}

bool CSAcnIn::SetInterface(const std::string& name) {
    fInterface = name;
    if (!fSocket.IsOpen()) return true;
    return Remake();
}

// A new socket drops the old device binding and memberships, which may name an interface that is gone
// though one of the same name is back.
bool CSAcnIn::Remake() {
    const int32_t universe = fUniverse;
    fLoop->Lock();
    Close();
    bool ok = Open(fPort);
    if (ok && universe >= 0) {
        fUniverse = universe;
        ok = Join();
    }
    fLoop->Unlock();
    return ok;
}

int CSAcnIn::InterfacesChanged(void* self, int, void*) {
    auto* in = static_cast<CSAcnIn*>(self);
    if (in->fSocket.IsOpen() && in->fUniverse >= 0 && in->Candidates() != in->fJoinedCandidates)
        (void)in->Remake();
    return 0;
}

std::vector<uint64_t> CSAcnIn::Candidates() const {
    std::vector<uint64_t> out;
    for (const SNetIfMulticast& i : NetMulticastInterfaces())
        if (fInterface.empty() || fInterface == kAllInterfaces || i.name == fInterface)
            out.push_back(uint64_t(i.index) << 32 | i.address);
    return out;
}

bool CSAcnIn::Join() {
    fJoinedOn.clear();
    fJoinedCandidates.clear();
    if (fUniverse < 0) return false;
    fJoinedCandidates = Candidates();
    std::vector<uint32_t> on;
    if (fInterface.empty()) {
        on.push_back(0);
    } else {
        for (const SNetIfMulticast& i : NetMulticastInterfaces())
            if (fInterface == kAllInterfaces || i.name == fInterface) on.push_back(i.address);
    }
    // Join failures are passed over: the interface may come later.
    for (uint32_t address : on)
        if (fSocket.JoinGroup(GroupOf(fUniverse), address)) fJoinedOn.push_back(address);
    return !on.empty();
}

void CSAcnIn::Leave() {
    if (fUniverse > 0)
        for (uint32_t address : fJoinedOn) (void)fSocket.LeaveGroup(GroupOf(fUniverse), address);
    fJoinedOn.clear();
}

// On the loop's thread, from its run loop: read at once, under the loop's lock as signals are. While a
// flood's next pass is queued, that pass reads on: a descriptor still reported readable adds no batch of
// its own, so the loop's other sources come between every two.
void CSAcnIn::Ready(void* self, int) {
    auto* in = static_cast<CSAcnIn*>(self);
    if (in->fSignal.IsQueued()) return;
    in->fLoop->Lock();
    in->ReceivePass();
    in->fLoop->Unlock();
}

LMessage CSAcnIn::Handle(const LMessage& msg) {
    if (msg.Is(LAsyncSignal_X) && msg.sender == &fSignal) {
        ReceivePass();
        return LMessage();
    }
    return LHandler::Handle(msg);
}

void CSAcnIn::ReceivePass() {
    const int32_t got = fSocket.RecvBatch(fBatch);
    if (got <= 0) return;
    const uint32_t now = uint32_t(GetEventTimeMs());
    for (uint32_t i = 0; i < uint32_t(got); ++i) {
        const uint8_t* data = fBatch.Data(i);
        const uint32_t n = fBatch.Length(i);
        if (n == 0) continue;  // consumed, as nothing
        dmxpkt::E131View v;
        if (!dmxpkt::CheckE131(data, size_t(n), &v) || fUniverse < 0 || v.universe != uint32_t(fUniverse) ||
            v.priority > dmxpkt::kE131MaxPriority || (v.options & dmxpkt::kE131Preview)) {
            ++fDropped;
            continue;
        }
        const SAcnSources::Verdict verdict = fSources.Judge(v.cid, v.sequence, v.options, now);
        Packet p;
        p.from = fBatch.Source(i);
        p.cid = v.cid;
        p.priority = v.priority;
        if (verdict == SAcnSources::kTerminated) {
            p.terminated = true;
        } else if (verdict == SAcnSources::kLate || v.values[0] != 0) {
            ++fDropped;
            continue;
        } else {
            p.count = v.count;
            p.values = v.values;
        }
        if (fCallback) fCallback(fContext, p);
        if (!fSocket.IsOpen()) return;  // the callback closed it
    }
    // A full batch may leave more: the next turn reads on, after the loop's other work.
    if (uint32_t(got) == fBatch.Capacity()) fSignal.Raise();
}
