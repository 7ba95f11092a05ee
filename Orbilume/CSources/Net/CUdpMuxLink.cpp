#include "Orbilume/CSources/Net/CUdpMuxLink.h"

namespace {
constexpr uint32_t kFirstRetryMs = 100;
constexpr uint32_t kLastRetryMs = 5000;
}  // namespace

CUdpMuxLink::CUdpMuxLink(LHandler* upper, LAsyncLoop* loop, void* owner, Callback callback, Config config,
                         Datagram datagram)
    : LHandler(upper),
      fLoop(loop),
      fOwner(owner),
      fCallback(callback),
      fDatagram(datagram),
      fConfig(std::move(config)),
      fPass(this, loop),
      fRetry(this, loop),
      fStream(this, &ClientReady),
      fFramed(&fStream) {
    if (fConfig.folder.empty()) fConfig.folder = CNamedStream::DefaultFolder();
}

CUdpMuxLink::~CUdpMuxLink() {
    fStopped.store(true);
    (void)fRetry.Stop();
    fStream.Close();
    fServer.Stop();
}

void CUdpMuxLink::Start() {
    if (fFailed.load() || fConnected.load()) return;
    fStream.Close();
    fFramed.Reset();
    CUdpMuxServer::LocalReader local;
    local.loop = fLoop->RunLoop();
    local.context = this;
    local.ready = &PortReady;
    const bool direct = fDatagram && local.loop;
    // Set first: the server's first pass runs inside Start.
    fDirect.store(direct);
    if (fServer.Start(fConfig.port, fConfig.folder, fConfig.name, fConfig.bindAddress,
                      direct ? &local : nullptr) &&
        fServer.HasLocalReader()) {
        // This process holds the port and reads it itself: no client connection of its own.
        fConnected.store(true);
        fBackoffMs.store(kFirstRetryMs);
        if (fCallback) fCallback(fOwner, kConnected);
        return;
    }
    fDirect.store(false);
    int r = fStream.Connect(fConfig.folder, fConfig.name);
    if (r == CNamedStream::kOk) {
        fConnected.store(true);
        fBackoffMs.store(kFirstRetryMs);
        if (fCallback) fCallback(fOwner, kConnected);
    } else if (r == CNamedStream::kFailed) {
        Broken();
        if (fCallback) fCallback(fOwner, kFailed);
    }
}

void CUdpMuxLink::Restart() {
    fStopped.store(false);
    fFailed.store(false);
    fBackoffMs.store(kFirstRetryMs);
    Start();
}

void CUdpMuxLink::Stop() {
    fStopped.store(true);
    (void)fRetry.Stop();
    fConnected.store(false);
    fDirect.store(false);
    fStream.Close();
    fServer.Stop();
    fFailed.store(true);
}

// Failed until the retry timer clears it and starts again.
void CUdpMuxLink::Broken() {
    fConnected.store(false);
    fFailed.store(true);
    if (fStopped.load()) return;
    uint32_t delay = fBackoffMs.load();
    fBackoffMs.store(delay * 2 > kLastRetryMs ? kLastRetryMs : delay * 2);
    fRetry.Start(delay);
}

int32_t CUdpMuxLink::Receive(CNetAddress& from, void* buffer, uint32_t size) {
    if (!fConnected.load()) return -1;
    if (fDirect.load()) return 0;
    int32_t n = fFramed.Receive(from, buffer, size);
    if (n < 0) {
        fStream.Close();
        Broken();
    }
    return n;
}

bool CUdpMuxLink::Send(const CNetAddress& to, const void* data, uint32_t size) {
    if (!fConnected.load() || size == 0) return false;
    if (fDirect.load()) return fServer.SendFromPort(to, data, size);
    int32_t n = fFramed.SendFrame(to, data, size);
    if (n < 0) {
        fStream.Close();
        Broken();
        return false;
    }
    return n > 0;
}

void CUdpMuxLink::ClientReady(void* self, int event) {
    auto* link = static_cast<CUdpMuxLink*>(self);
    if (event == 1 && !link->fConnected.load()) {
        if (link->fStream.State() == CNamedStream::kConnected) {
            link->fConnected.store(true);
            link->fBackoffMs.store(kFirstRetryMs);
        } else {
            // A connect that was in progress failed: failed, and tried again after the back-off.
            link->Broken();
            if (link->fCallback) link->fCallback(link->fOwner, kFailed);
            return;
        }
    }
    if (link->fCallback) link->fCallback(link->fOwner, event == 1 ? kConnected : kData);
}

void CUdpMuxLink::PortReady(void* self) {
    static_cast<CUdpMuxLink*>(self)->Pass();
}

void CUdpMuxLink::Deliver(void* self, const CNetAddress& from, const uint8_t* data, uint32_t length) {
    auto* link = static_cast<CUdpMuxLink*>(self);
    // A receiver that stopped the link from an earlier datagram of the batch takes no more.
    if (link->fDatagram && link->fDirect.load()) link->fDatagram(link->fOwner, from, data, length);
}

void CUdpMuxLink::Pass() {
    fLoop->Lock();
    const int32_t got = fServer.LocalPass(this, &Deliver);
    fLoop->Unlock();
    if (got == int32_t(CUdpMuxServer::kMaxDatagramsPerTurn)) fPass.Raise();
}

LMessage CUdpMuxLink::Handle(const LMessage& msg) {
    if (msg.Is(LAsyncSignal_X) && msg.sender == &fPass) {
        Pass();
        return LMessage();
    }
    if (msg.Is(LAsyncTimer_Expire) && msg.sender == &fRetry) {
        if (!fStopped.load()) {
            fFailed.store(false);
            Start();
        }
        return LMessage();
    }
    return LHandler::Handle(msg);
}
