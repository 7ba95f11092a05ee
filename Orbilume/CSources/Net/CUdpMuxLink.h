#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Lib3/LSources/CoreData/LHandler.h"
#include "Orbilume/CSources/Net/CFramedStream.h"
#include "Orbilume/CSources/Net/CNamedStream.h"
#include "Orbilume/CSources/Net/CUdpMuxServer.h"

// What a receiver embeds to share a UDP port with other processes: it runs the server election and
// reads the port's datagrams through its client connection. A lost or failed connection starts over
// by itself after a back-off (100 ms doubling to 5 s). Start, Stop and Receive run on the loop's
// thread; the callback comes from the watcher thread (0 data may be readable, 1 connected, 2 failed).
//
// With a datagram receiver, a link whose process wins the port reads it directly: the port is watched
// by the loop's run loop, and each turn that finds datagrams reads up to
// CUdpMuxServer::kMaxDatagramsPerTurn of them with one system call, relays them to the other
// processes and hands them to the receiver in order, under the loop's lock; a full batch comes back
// in the next turn through a loop signal. Receive then has nothing, and sends leave from the port.
class CUdpMuxLink : public LHandler {
public:
    enum : int { kData = 0, kConnected = 1, kFailed = 2 };
    using Callback = void (*)(void* owner, int event);
    using Datagram = void (*)(void* owner, const CNetAddress& from, const uint8_t* data, uint32_t length);

    struct Config {
        uint16_t port = 6454;
        std::string folder;  // empty: CNamedStream::DefaultFolder()
        const char* name = "tessaroudpmuxsvran";
        uint32_t bindAddress = 0;  // host order; 0 the wildcard
    };

    CUdpMuxLink(LHandler* upper, LAsyncLoop* loop, void* owner, Callback callback, Config config,
                Datagram datagram = nullptr);
    ~CUdpMuxLink() override;

    // Nothing while failed or connected; otherwise the election and the client connection.
    void Start();
    // Clears the failed state, then Start.
    void Restart();
    // Disconnects, stops serving and stays failed until Restart.
    void Stop();
    // A datagram's first size bytes and its source; 0 when none waits; -1 when not connected or the
    // connection broke (a restart is then scheduled).
    int32_t Receive(CNetAddress& from, void* buffer, uint32_t size);
    // Hands a datagram to the serving process, which sends it from the shared port. False when not
    // connected or the send queue has no room (the datagram is dropped); a broken connection
    // schedules a restart.
    bool Send(const CNetAddress& to, const void* data, uint32_t size);
    // The address the shared port is bound to (host order, 0 the wildcard).
    uint32_t BindAddress() const { return fConfig.bindAddress; }

    bool IsConnected() const { return fConnected.load(); }
    // Serving, and reading the port directly.
    bool IsDirect() const { return fDirect.load(); }
    bool IsFailed() const { return fFailed.load(); }
    bool IsServing() { return fServer.IsServing(); }
    // The receive buffer the system granted the port while this process serves (0 otherwise).
    uint32_t ReceiveBufferSize() { return fServer.ReceiveBufferSize(); }
    uint32_t RetryDelayMs() const { return fBackoffMs.load(); }

    LMessage Handle(const LMessage& msg) override;

private:
    static void ClientReady(void* self, int event);
    static void PortReady(void* self);
    static void Deliver(void* self, const CNetAddress& from, const uint8_t* data, uint32_t length);
    void Broken();
    // One direct receive pass (loop thread).
    void Pass();

    LAsyncLoop* fLoop;
    void* fOwner;
    Callback fCallback;
    Datagram fDatagram;
    Config fConfig;
    std::atomic<bool> fFailed{false};
    std::atomic<bool> fConnected{false};
    std::atomic<bool> fStopped{false};
    std::atomic<bool> fDirect{false};
    LAsyncSignal fPass;  // a full direct batch: read on in the next turn
    std::atomic<uint32_t> fBackoffMs{100};
    LAsyncTimer fRetry;
    CUdpMuxServer fServer;
    CNamedStream fStream;
    CFramedStream fFramed;
};
