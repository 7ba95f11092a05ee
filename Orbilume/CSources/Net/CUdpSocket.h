#pragma once

#include <cstdint>
#include <mutex>

#include "Orbilume/CSources/Net/CNetAddress.h"
#include "Platform/Foundation/Object.h"

class CUdpBatch;

namespace plat {
class FdSource;
class RunLoop;
}  // namespace plat

// A non-blocking UDP socket, IPv4 or IPv6, with broadcast, multicast membership, interface binding
// and packet information. Readiness comes as callback(context, event) (0 readable, 1 writable),
// one-shot: an operation that would block arms it again, so an owner reads until it gets 0 and is
// then called again. Socket operations run on the owner's thread.
// - kWatcherThread: from CFdWatcher on its thread; the callback must only post work.
// - kRunLoop: from a run loop (all common modes), on its thread, so the callback may read at once:
//   the loop given, else that of the thread that opens the socket. Open and Close on that thread;
//   other operations may come from other threads too (the watch's state has a lock of its own).
class CUdpSocket {
public:
    enum : int { kReadable = 0, kWritable = 1 };
    using Callback = void (*)(void* context, int event);
    enum : uint32_t { kFamilyIPv4 = 0, kFamilyIPv6 = 1 };
    enum class Readiness { kWatcherThread, kRunLoop };

    CUdpSocket(void* context, Callback callback, Readiness readiness = Readiness::kWatcherThread,
               plat::RunLoop* runLoop = nullptr);
    virtual ~CUdpSocket();
    CUdpSocket(const CUdpSocket&) = delete;
    CUdpSocket& operator=(const CUdpSocket&) = delete;

    virtual bool IsOpen() const { return fFd >= 0; }
    virtual uint16_t LocalPort() const { return fLocalPort; }
    // 0 on success (also when already open), 1 on failure. Family 1 is IPv6, else IPv4; reuse 1 sets
    // SO_REUSEPORT. Binds the wildcard unless a local address is given (IPv4 host order, or
    // 16 IPv6 bytes for an IPv6 socket; tests bind loopback).
    [[nodiscard]] virtual int Open(uint16_t port, uint32_t family, uint32_t scope, uint32_t reuse,
                                   const CNetAddress* local = nullptr);
    virtual void Close();
    // Bytes sent; 0 when it would block or has no buffer space (the write watch is then armed); -1
    // on other errors or when closed.
    virtual int32_t SendTo(const CNetAddress& to, const void* data, uint32_t count);
    // Datagram length, cut to size; 0 when nothing waits or the datagram was empty (the read watch
    // is then armed); -1 on other errors or when closed.
    virtual int32_t RecvFrom(CNetAddress& from, void* buffer, uint32_t size);
    // As many queued datagrams as the batch holds, with one system call: their number, 0 when nothing
    // waits (the read watch is then armed; also after a batch that was not filled), -1 on other
    // errors or when closed.
    virtual int32_t RecvBatch(CUdpBatch& batch);
    // Asks for a receive buffer of bytes (beyond the system's limit where the process may); the size
    // granted, in the same measure, which is less when the system caps it. 0 when closed.
    uint32_t SetReceiveBuffer(uint32_t bytes);
    // SO_BINDTODEVICE by interface name; IPv6 with index 0 takes the primary interface and keeps it
    // as scope. False when refused.
    virtual bool BindToInterface(uint32_t index);
    virtual bool JoinGroup(uint32_t group, uint32_t interfaceAddress);
    // Whether multicast of groups this socket did not join on the arriving interface reaches it (the
    // system's default is on: any socket's membership counts).
    bool SetMulticastAll(bool on);
    virtual bool LeaveGroup(uint32_t group, uint32_t interfaceAddress);
    // Destination address and arrival interface of each datagram (IP_PKTINFO).
    virtual bool EnablePacketInfo(bool on);
    // As RecvFrom; also the arrival interface index and the destination address (IPv4 host order),
    // each 0 when absent.
    virtual int32_t RecvMsg(CNetAddress& from, void* buffer, uint32_t size, uint32_t& interfaceIndex,
                            uint32_t& destination);

    int Fd() const { return fFd; }
    int LastError() const { return fLastError; }

private:
    static void Ready(void* self, int kind);
    static void LoopReady(plat::FdSource* source, int fd, uint32_t ready, void* self);
    void Watch(int fd);
    void Arm(int fd, int kind);
    void Unwatch(int fd);
    bool Membership(int option, uint32_t group, uint32_t interfaceAddress);
    int32_t Received(long n, int fd);

    void* fContext;
    Callback fCallback;
    int fFd = -1;
    uint16_t fLocalPort = 0;
    uint32_t fScope = 0;
    uint32_t fFamily = kFamilyIPv4;
    int fLastError = 0;
    Readiness fReadiness;
    plat::RunLoop* fRunLoop;            // kRunLoop: null for the opening thread's
    std::mutex fWatchMutex;             // kRunLoop: fSource and fArmed
    plat::Ref<plat::FdSource> fSource;  // kRunLoop, while open
    uint32_t fArmed = 0;                // kRunLoop: FdSource events armed
};
