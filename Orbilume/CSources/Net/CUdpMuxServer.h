#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Common/Posix/CEventFlag.h"
#include "Common/Posix/CPsxMutex.h"
#include "Common/Posix/CPsxThread.h"
#include "Orbilume/CSources/Net/CFramedStream.h"
#include "Orbilume/CSources/Net/CNamedStream.h"
#include "Orbilume/CSources/Net/CUdpBatch.h"
#include "Orbilume/CSources/Net/CUdpSocket.h"

// The multiplexer's server: the process that holds the UDP port relays each datagram to every local
// client as a frame and sends the clients' frames out of the port. Its relay thread starts at
// construction, one priority step above its creator's, and serves while the port is held. It reads
// up to kMaxDatagramsPerTurn datagrams with one system call and hands each client the turn's frames
// in one write; the port's receive buffer is asked for kReceiveBuffer bytes (a burst of 1,000
// universes), a smaller grant is logged once.
class CUdpMuxServer {
public:
    static constexpr uint32_t kMaxClients = 32;
    static constexpr uint32_t kMaxDatagramsPerTurn = 64;
    static constexpr uint32_t kReceiveBuffer = 1000u * 4096u;

    CUdpMuxServer();
    ~CUdpMuxServer();
    CUdpMuxServer(const CUdpMuxServer&) = delete;
    CUdpMuxServer& operator=(const CUdpMuxServer&) = delete;

    // The election: up to 3 tries 10 ms apart to bind the port exclusively and listen on folder/name.
    // False when another process serves. bindAddress (host order, 0 the wildcard) is for tests.
    bool Start(uint16_t port, const std::string& folder, const char* name, uint32_t bindAddress = 0);
    void Stop();
    bool IsServing();
    uint32_t ClientCount();
    // The relay thread's policy and priority.
    bool RelaySchedule(int& policy, int& priority) const { return fThread.GetSchedule(policy, priority); }
    // CPU time the relay thread has used, in seconds.
    double RelayCpuSeconds() const { return fThread.CpuSeconds(); }
    // The receive buffer the system granted the port (0 while not serving).
    uint32_t ReceiveBufferSize();

private:
    struct Client {
        CUdpMuxServer* server;
        CNamedStream* stream;
        CFramedStream framed;
        Client(CUdpMuxServer* s, CNamedStream* n) : server(s), stream(n), framed(n) {}
    };
    static void Wake(void* self, int event);
    static void Body(void* self) { static_cast<CUdpMuxServer*>(self)->Run(); }
    void Run();
    void Turn();
    void RemoveClient(size_t index);

    CPsxMutex fMutex;
    std::atomic<bool> fStop{false};
    CEventFlag fWake;
    CUdpSocket fUdp;
    CNamedStream fListener;
    std::vector<Client*> fClients;
    uint32_t fNext = 0;
    CUdpBatch fBatch{kMaxDatagramsPerTurn, 2048};
    uint32_t fReceiveBuffer = 0;
    bool fCapLogged = false;
    CPsxThread fThread;
};
