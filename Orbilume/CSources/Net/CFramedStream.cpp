#include "Orbilume/CSources/Net/CFramedStream.h"

#include <cstring>

#include "Platform/Foundation/Bytes.h"

CFramedStream::CFramedStream(CStreamIO* io) : fIo(io) {
    fIn.resize(kReadAhead);
}

CFramedStream::~CFramedStream() = default;

void CFramedStream::Reset() {
    fStart = fEnd = fFrameSize = 0;
    fRead = fWrite = 0;
}

int32_t CFramedStream::Flush() {
    int32_t total = 0;
    while (fWrite != fRead) {
        uint32_t at = fRead & (kRingSize - 1);
        uint32_t used = fWrite - fRead;
        uint32_t run = kRingSize - at < used ? kRingSize - at : used;
        int32_t sent = fIo->Send(fRing.get() + at, run);
        if (sent < 0) return kError;
        if (sent == 0) break;
        fRead += uint32_t(sent);
        total += sent;
    }
    return total;
}

bool CFramedStream::Put(const CNetAddress& address, const void* data, uint32_t n) {
    if (kRingSize - (fWrite - fRead) < kHeader + n) return false;
    // The ring is made with the first frame sent: reading streams never need it.
    if (!fRing) fRing.reset(new uint8_t[kRingSize]);
    uint8_t header[kHeader];
    plat::StoreBE32(header, address.IPv4Address());
    plat::StoreBE16(header + 4, address.port);
    plat::StoreBE16(header + 6, uint16_t(n));
    auto put = [this](const uint8_t* p, uint32_t count) {
        while (count) {
            uint32_t at = fWrite & (kRingSize - 1);
            uint32_t run = kRingSize - at < count ? kRingSize - at : count;
            std::memcpy(fRing.get() + at, p, run);
            fWrite += run;
            p += run;
            count -= run;
        }
    };
    put(header, kHeader);
    put(static_cast<const uint8_t*>(data), n);
    return true;
}

int32_t CFramedStream::SendFrame(const CNetAddress& address, const void* data, uint32_t n) {
    if (Flush() < 0) return kError;
    if (n == 0 || n > 65535) return 0;
    const bool queued = Put(address, data, n);
    if (Flush() < 0) return kError;
    return queued ? int32_t(n) : 0;
}

int32_t CFramedStream::QueueFrame(const CNetAddress& address, const void* data, uint32_t n) {
    if (n == 0 || n > 65535) return 0;
    if (Put(address, data, n)) return int32_t(n);
    if (Flush() < 0) return kError;
    return Put(address, data, n) ? int32_t(n) : 0;
}

int32_t CFramedStream::ReceiveFrame(CNetAddress& address, const uint8_t*& payload) {
    for (;;) {
        const uint32_t have = fEnd - fStart;
        uint32_t need = kHeader;
        if (have >= kHeader) {
            const uint8_t* frame = fIn.data() + fStart;
            const uint32_t n = plat::LoadBE16(frame + 6);
            if (n == 0) return kProtocolError;
            need = kHeader + n;
            if (have >= need) {
                address = CNetAddress::IPv4(plat::LoadBE32(frame), plat::LoadBE16(frame + 4));
                payload = frame + kHeader;
                fFrameSize = need;
                return int32_t(n);
            }
        }
        // More is needed: the partial frame moves to the front when the room after it is short.
        if (fStart > 0 && (fEnd == fIn.size() || fIn.size() - fStart < need)) {
            std::memmove(fIn.data(), fIn.data() + fStart, have);
            fStart = 0;
            fEnd = have;
        }
        if (fIn.size() - fStart < need) fIn.resize(fStart + need);
        const int32_t got = fIo->Recv(fIn.data() + fEnd, uint32_t(fIn.size() - fEnd));
        if (got < 0) return kError;
        if (got == 0) return 0;
        fEnd += uint32_t(got);
    }
}

void CFramedStream::Consume() {
    fStart += fFrameSize;
    fFrameSize = 0;
    if (fStart >= fEnd) fStart = fEnd = 0;
}

int32_t CFramedStream::Receive(CNetAddress& address, void* buffer, uint32_t size) {
    const uint8_t* payload = nullptr;
    int32_t n = ReceiveFrame(address, payload);
    if (n <= 0) return n;
    uint32_t copy = uint32_t(n) < size ? uint32_t(n) : size;
    std::memcpy(buffer, payload, copy);
    Consume();
    return int32_t(copy);
}
