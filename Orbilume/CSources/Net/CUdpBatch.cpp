#include "Orbilume/CSources/Net/CUdpBatch.h"

#include <cstring>

CUdpBatch::CUdpBatch(uint32_t count, uint32_t size)
    : fCapacity(count ? count : 1),
      fSize(size),
      fData(new uint8_t[size_t(fCapacity) * (size_t(size) + 1)]),
      fHeaders(new mmsghdr[fCapacity]),
      fVectors(new iovec[fCapacity]),
      fSources(new sockaddr_storage[fCapacity]),
      fLengths(new uint32_t[fCapacity]) {
    for (uint32_t i = 0; i < fCapacity; ++i) {
        fVectors[i].iov_base = Data(i);
        fVectors[i].iov_len = fSize;
        mmsghdr& h = fHeaders[i];
        std::memset(&h, 0, sizeof h);
        h.msg_hdr.msg_name = &fSources[i];
        h.msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        h.msg_hdr.msg_iov = &fVectors[i];
        h.msg_hdr.msg_iovlen = 1;
    }
}

CUdpBatch::~CUdpBatch() = default;

mmsghdr* CUdpBatch::Prepare() {
    // The kernel writes only the fields of the headers it filled: those get their room back.
    for (uint32_t i = 0; i < fWritten; ++i) {
        mmsghdr& h = fHeaders[i];
        h.msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        h.msg_hdr.msg_flags = 0;
        h.msg_len = 0;
    }
    fCount = 0;
    fWritten = 1;  // a failed receive may still have written the first
    return fHeaders.get();
}

void CUdpBatch::Received(uint32_t count) {
    fCount = count < fCapacity ? count : fCapacity;
    fWritten = fCount;
    for (uint32_t i = 0; i < fCount; ++i) {
        const uint32_t n = fHeaders[i].msg_len;
        fLengths[i] = n < fSize ? n : fSize;
        Data(i)[fLengths[i]] = 0;
    }
}

bool CUdpBatch::Truncated(uint32_t i) const {
    return (fHeaders[i].msg_hdr.msg_flags & MSG_TRUNC) != 0;
}

CNetAddress CUdpBatch::Source(uint32_t i) const {
    CNetAddress a;
    if (!a.FromSockaddr(reinterpret_cast<const sockaddr*>(&fSources[i]), fHeaders[i].msg_hdr.msg_namelen))
        a = CNetAddress();
    return a;
}
