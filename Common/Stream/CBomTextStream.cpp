/*
 * Hands reads on to the stream after dropping a leading byte-order mark. It keeps no buffer or
 * position of its own, so every read, step back or loan moves the stream itself.
 */
#include "Common/Stream/CBomTextStream.h"

#include "Common/Stream/CStream.h"

CBomTextStream::CBomTextStream(CStream& stream) : fStream(stream) {
    uint64_t start = fStream.Position();
    unsigned char bom[3];
    uint64_t n = 0;
    // A stream may deliver fewer bytes than asked before its end.
    while (n < sizeof bom) {
        uint64_t got = sizeof bom - n;
        fStream.Get(bom + n, got);
        if (got == 0) break;
        n += got;
    }
    // Without the full mark the bytes tested are text and must be read again, also when the stream
    // holds fewer than three.
    if (!(n == 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF)) fStream.Seek(start);
}

bool CBomTextStream::Get(unsigned char& c) {
    uint64_t n = 1;
    fStream.Get(&c, n);
    if (n == 1) return true;
    c = 0;
    return false;
}

void CBomTextStream::Unget() {
    if (fStream.Position() > 0) fStream.Seek(fStream.Position() - 1);
}

uint32_t CBomTextStream::Lend(const unsigned char*& bytes, uint32_t n) {
    uint64_t count = n;
    const void* lent = nullptr;
    // A refusal also returns 0 and leaves bytes as the caller set it.
    if (!fStream.Lend(lent, count)) return 0;
    bytes = static_cast<const unsigned char*>(lent);
    return static_cast<uint32_t>(count);
}

uint32_t CBomTextStream::Get(unsigned char* bytes, uint32_t n) {
    uint64_t count = n;
    fStream.Get(bytes, count);
    return static_cast<uint32_t>(count);
}
