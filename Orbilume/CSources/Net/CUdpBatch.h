#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <memory>

#include "Orbilume/CSources/Net/CNetAddress.h"

// Room for the datagrams one CUdpSocket::RecvBatch reads with a single system call: count buffers of
// size bytes with their headers and source addresses, made once, so receiving allocates nothing.
class CUdpBatch {
public:
    CUdpBatch(uint32_t count, uint32_t size);
    ~CUdpBatch();
    CUdpBatch(const CUdpBatch&) = delete;
    CUdpBatch& operator=(const CUdpBatch&) = delete;

    uint32_t Capacity() const { return fCapacity; }
    uint32_t BufferSize() const { return fSize; }
    // The datagrams of the last receive.
    uint32_t Count() const { return fCount; }
    // Datagram i, cut to the buffer size; the byte after it is 0 (texts end inside the buffer).
    uint8_t* Data(uint32_t i) const { return fData.get() + size_t(i) * (fSize + 1); }
    uint32_t Length(uint32_t i) const { return fLengths[i]; }
    // Whether datagram i was longer than the buffer.
    bool Truncated(uint32_t i) const;
    CNetAddress Source(uint32_t i) const;

private:
    friend class CUdpSocket;
    // Makes the headers ready for the next receive.
    mmsghdr* Prepare();
    // Takes the lengths of count datagrams received.
    void Received(uint32_t count);

    uint32_t fCapacity;
    uint32_t fSize;
    uint32_t fCount = 0;
    uint32_t fWritten = 0;  // headers the last receive may have written
    std::unique_ptr<uint8_t[]> fData;
    std::unique_ptr<mmsghdr[]> fHeaders;
    std::unique_ptr<iovec[]> fVectors;
    std::unique_ptr<sockaddr_storage[]> fSources;
    std::unique_ptr<uint32_t[]> fLengths;
};
