#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/Posix/CEventFlag.h"
#include "Common/Posix/CPsxMutex.h"
#include "Common/Posix/CPsxThread.h"
#include "Orbilume/CSources/Net/CFramedStream.h"
#include "Orbilume/CSources/Net/CNamedStream.h"
#include "Orbilume/CSources/Net/CUdpBatch.h"
#include "Orbilume/CSources/Net/CUdpSocket.h"

namespace plat {
class RunLoop;
}

// The multiplexer's server: the process that holds the UDP port relays each datagram to every local
// client as a frame and sends the clients' frames out of the port. Its relay thread starts at
// construction, one priority step above its creator's, and serves while the port is held. It reads
// up to kMaxDatagramsPerTurn datagrams with one system call and hands each client the turn's frames
// in one write; the port's receive buffer is asked for kReceiveBuffer bytes (a burst of 1,000
// universes), a smaller grant is logged once.
//
// A process that receives on the port itself starts the server with a local reader: the port is then
// watched by the reader's run loop, and LocalPass, on that loop's thread, reads each batch, relays it
// to the clients and hands every datagram to the reader, with no thread between. The relay thread then
// only accepts clients, flushes what they could not take and sends their frames out.
class CUdpMuxServer {
public:
    // The serving process's own reader: ready(context) comes on loop's thread when the port has
    // datagrams (or when a send that would have blocked may go on), and the reader calls LocalPass.
    struct LocalReader {
        plat::RunLoop* loop = nullptr;
        void* context = nullptr;
        void (*ready)(void* context) = nullptr;
    };
    using Deliver = void (*)(void* context, const CNetAddress& from, const uint8_t* data, uint32_t length);

    static constexpr uint32_t kMaxClients = 32;
    static constexpr uint32_t kMaxDatagramsPerTurn = 64;
    static constexpr uint32_t kReceiveBuffer = 1000u * 4096u;

    CUdpMuxServer();
    ~CUdpMuxServer();
    CUdpMuxServer(const CUdpMuxServer&) = delete;
    CUdpMuxServer& operator=(const CUdpMuxServer&) = delete;

    // The election: up to 3 tries 10 ms apart to bind the port exclusively and listen on folder/name.
    // False when another process serves. bindAddress (host order, 0 the wildcard) is for tests.
    // With a local reader, Start and Stop run on its loop's thread.
    bool Start(uint16_t port, const std::string& folder, const char* name, uint32_t bindAddress = 0,
               const LocalReader* local = nullptr);
    void Stop();
    // The local reader's thread: one receive of up to kMaxDatagramsPerTurn datagrams, relayed to the
    // clients, then each handed to deliver in order. The number read; 0 when none waits (readiness
    // is armed again); -1 when not serving. A full batch may leave more: the reader comes back.
    int32_t LocalPass(void* context, Deliver deliver);
    // Sends from the port, for the serving process itself. False when not serving or the datagram
    // would block (it is dropped).
    bool SendFromPort(const CNetAddress& to, const void* data, uint32_t size);
    bool HasLocalReader();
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
    static void PortReady(void* self, int event);
    // Opens the port and listens (fMutex held); false when another process holds either.
    bool Serve(uint16_t port, const std::string& folder, const char* name, uint32_t bindAddress,
               const LocalReader* local);
    // Queues the batch's first count datagrams to every client and flushes each once (fMutex held).
    void Relay(const CUdpBatch& batch, uint32_t count);
    static void Body(void* self) { static_cast<CUdpMuxServer*>(self)->Run(); }
    void Run();
    void Turn();
    void RemoveClient(size_t index);

    CPsxMutex fMutex;
    std::atomic<bool> fStop{false};
    CEventFlag fWake;
    std::unique_ptr<CUdpSocket> fUdp;  // while serving
    LocalReader fLocal;
    CNamedStream fListener;
    std::vector<Client*> fClients;
    uint32_t fNext = 0;
    CUdpBatch fBatch{kMaxDatagramsPerTurn, 2048};
    CUdpBatch fLocalBatch{kMaxDatagramsPerTurn, 2048};  // the local reader's thread
    uint32_t fReceiveBuffer = 0;
    bool fCapLogged = false;
    CPsxThread fThread;
};
