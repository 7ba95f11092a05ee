#include "Orbilume/CSources/Net/CUdpMuxServer.h"

#include <unistd.h>

#include <cstdio>

CUdpMuxServer::CUdpMuxServer() : fListener(this, &Wake) {
    // One step above the creator: relaying keeps up with the loops that read the frames.
    (void)fThread.Start(&Body, this, 1);
}

CUdpMuxServer::~CUdpMuxServer() {
    Stop();
    fStop.store(true);
    fWake.Set();
    fThread.Join();
}

void CUdpMuxServer::Wake(void* self, int) {
    static_cast<CUdpMuxServer*>(self)->fWake.Set();
}

// The port's readiness on the local reader's loop: reading is the reader's; a send that may go on
// again is the relay thread's.
void CUdpMuxServer::PortReady(void* self, int event) {
    auto* server = static_cast<CUdpMuxServer*>(self);
    if (event == CUdpSocket::kWritable) {
        server->fWake.Set();
        return;
    }
    if (server->fLocal.ready) server->fLocal.ready(server->fLocal.context);
}

bool CUdpMuxServer::Start(uint16_t port, const std::string& folder, const char* name, uint32_t bindAddress,
                          const LocalReader* local) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt) usleep(10000);
        LocalReader reader;
        {
            CPsxMutex::Locker lock(fMutex);
            if (fUdp) return true;
            if (!Serve(port, folder, name, bindAddress, local)) continue;
            reader = fLocal;
        }
        // The local reader's first receive arms the port's watch; outside the lock, as every pass.
        if (reader.ready) reader.ready(reader.context);
        fWake.Set();
        return true;
    }
    return false;
}

bool CUdpMuxServer::Serve(uint16_t port, const std::string& folder, const char* name, uint32_t bindAddress,
                          const LocalReader* local) {
    fLocal = local ? *local : LocalReader();
    if (fLocal.ready)
        fUdp = std::make_unique<CUdpSocket>(this, &PortReady, CUdpSocket::Readiness::kRunLoop, fLocal.loop);
    else
        fUdp = std::make_unique<CUdpSocket>(this, &Wake);
    const CNetAddress address = CNetAddress::IPv4(bindAddress, 0);
    if (fUdp->Open(port, CUdpSocket::kFamilyIPv4, 0, 0, bindAddress ? &address : nullptr) != 0 ||
        fListener.Listen(folder, name) != CNamedStream::kOk) {
        fUdp.reset();
        fLocal = LocalReader();
        return false;
    }
    fReceiveBuffer = fUdp->SetReceiveBuffer(kReceiveBuffer);
    if (fReceiveBuffer < kReceiveBuffer && !fCapLogged) {
        fCapLogged = true;
        std::fprintf(
            stderr,
            "UDP port %u: receive buffer %u KiB of %u KiB asked (the system's cap, net.core.rmem_max); "
            "bursts beyond it are lost\n",
            unsigned(port), fReceiveBuffer / 1024, kReceiveBuffer / 1024);
    }
    return true;
}

void CUdpMuxServer::Stop() {
    CPsxMutex::Locker lock(fMutex);
    fListener.Close();
    while (!fClients.empty()) RemoveClient(fClients.size() - 1);
    fUdp.reset();
    fLocal = LocalReader();
    fReceiveBuffer = 0;
}

bool CUdpMuxServer::HasLocalReader() {
    CPsxMutex::Locker lock(fMutex);
    return fUdp && fLocal.ready;
}

int32_t CUdpMuxServer::LocalPass(void* context, Deliver deliver) {
    int32_t got;
    {
        CPsxMutex::Locker lock(fMutex);
        if (!fUdp || !fLocal.ready) return -1;
        got = fUdp->RecvBatch(fLocalBatch);
        if (got > 0) Relay(fLocalBatch, uint32_t(got));
    }
    // Outside the lock: the reader may send from the port or stop the server from here. Only this
    // thread fills the local batch, so it stays as read.
    for (uint32_t k = 0; got > 0 && k < uint32_t(got); ++k)
        if (deliver) deliver(context, fLocalBatch.Source(k), fLocalBatch.Data(k), fLocalBatch.Length(k));
    return got;
}

bool CUdpMuxServer::SendFromPort(const CNetAddress& to, const void* data, uint32_t size) {
    CPsxMutex::Locker lock(fMutex);
    return fUdp && fUdp->SendTo(to, data, size) > 0;
}

uint32_t CUdpMuxServer::ReceiveBufferSize() {
    CPsxMutex::Locker lock(fMutex);
    return fReceiveBuffer;
}

bool CUdpMuxServer::IsServing() {
    CPsxMutex::Locker lock(fMutex);
    return fUdp != nullptr;
}

uint32_t CUdpMuxServer::ClientCount() {
    CPsxMutex::Locker lock(fMutex);
    return uint32_t(fClients.size());
}

void CUdpMuxServer::RemoveClient(size_t index) {
    Client* c = fClients[index];
    fClients.erase(fClients.begin() + long(index));
    delete c->stream;
    delete c;
}

void CUdpMuxServer::Run() {
    while (!fStop.load()) {
        {
            CPsxMutex::Locker lock(fMutex);
            Turn();
        }
        // A turn that hit its datagram limit comes back at once; otherwise readiness or Stop wakes it
        // (the timeout is a backstop: each turn costs an accept, even with a local reader on the port).
        (void)fWake.WaitFor(1000);
    }
}

void CUdpMuxServer::Relay(const CUdpBatch& batch, uint32_t count) {
    for (size_t i = fClients.size(); i-- > 0;) {
        CFramedStream& framed = fClients[i]->framed;
        bool broken = false;
        for (uint32_t k = 0; !broken && k < count; ++k)
            broken = framed.QueueFrame(batch.Source(k), batch.Data(k), batch.Length(k)) < 0;
        if (broken || framed.Flush() < 0) RemoveClient(i);
    }
}

void CUdpMuxServer::Turn() {
    if (!fUdp) return;
    // New clients, up to the limit; those over it are closed at once.
    while (CNamedStream* s = fListener.Accept(this, &Wake)) {
        if (fClients.size() >= kMaxClients) {
            delete s;
            continue;
        }
        fClients.push_back(new Client(this, s));
    }
    // Network to clients, a bounded number per turn so that clients and new connections get their
    // share under a flood; each client's frames go in one write (what it could not take stays queued).
    // A local reader reads the port itself; the turn only flushes what clients could not take.
    const int32_t got = fLocal.ready ? 0 : fUdp->RecvBatch(fBatch);
    Relay(fBatch, got > 0 ? uint32_t(got) : 0);
    if (got > 0 && uint32_t(got) == fBatch.Capacity()) fWake.Set();
    // Clients to network, round robin.
    size_t count = fClients.size();
    if (fNext >= count) fNext = 0;
    for (size_t k = 0; k < count && !fClients.empty(); ++k) {
        size_t i = fNext % fClients.size();
        Client* c = fClients[i];
        bool broken = false;
        for (;;) {
            CNetAddress to;
            const uint8_t* payload;
            int32_t n = c->framed.ReceiveFrame(to, payload);
            if (n < 0) {
                broken = true;  // an error, the end, or a bad frame
                break;
            }
            if (n == 0) break;
            int32_t sent = fUdp->SendTo(to, payload, uint32_t(n));
            if (sent == 0) break;  // would block: the frame stays
            c->framed.Consume();
        }
        if (broken) {
            RemoveClient(i);
            if (!fClients.empty()) fNext = uint32_t(i % fClients.size());
            continue;
        }
        fNext = uint32_t((i + 1) % fClients.size());
    }
}
