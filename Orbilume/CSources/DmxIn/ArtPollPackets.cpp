/*
 * Reads a controller's discovery poll and writes a node's answer, both as raw bytes at fixed
 * offsets. A datagram goes through ParsePoll first; the resulting Poll lets Addresses decide
 * whether a port address answers, and BuildReply then fills one buffer for that port address.
 * Nothing is kept between calls.
 */
#include "Orbilume/CSources/DmxIn/ArtPollPackets.h"

#include <cstdio>
#include <cstring>

#include "Platform/Foundation/Bytes.h"

namespace artpoll {

namespace {
constexpr uint8_t kArtNetId[8] = {'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr uint16_t kPort = 6454;
constexpr uint16_t kProtocolVersion = 14;
constexpr uint8_t kStyleMedia = 0x02;

// At least one byte of the field is left unwritten, so the terminator comes from the caller's
// zeroed buffer. A null text leaves the field empty.
void PutText(uint8_t* out, size_t room, const char* text) {
    size_t n = text ? strnlen(text, room - 1) : 0;
    if (n) std::memcpy(out, text, n);
}
}  // namespace

bool ParsePoll(const uint8_t* data, size_t n, Poll* out) {
    if (n < kPollMinSize) return false;
    if (std::memcmp(data, kArtNetId, 8) != 0) return false;
    // The opcode is little-endian, while the version after it is big-endian.
    if (plat::LoadLE16(data + 8) != kOpPoll) return false;
    if (plat::LoadBE16(data + 10) < kProtocolVersion) return false;
    if (out) {
        *out = Poll();
        out->flags = data[12];
        out->diagPriority = data[13];
        out->wantsBroadcast = n < 22;
        // A shorter poll keeps the default range 0 to 0x7FFF, so Addresses accepts every port
        // address even with the targeted flag set.
        if (n >= 22 && (out->flags & kFlagTargeted)) {
            out->targetTop = plat::LoadBE16(data + 14) & 0x7FFF;
            out->targetBottom = plat::LoadBE16(data + 16) & 0x7FFF;
        }
    }
    return true;
}

bool Addresses(const Poll& poll, uint16_t portAddress) {
    if (!(poll.flags & kFlagTargeted)) return true;
    portAddress &= 0x7FFF;
    return portAddress >= poll.targetBottom && portAddress <= poll.targetTop;
}

uint32_t BuildReply(uint8_t out[kReplySize], const Node& node, uint16_t portAddress, uint8_t bindIndex) {
    // Clearing comes first: fields not set below must be zero, and PutText relies on it.
    std::memset(out, 0, kReplySize);
    portAddress &= 0x7FFF;
    std::memcpy(out, kArtNetId, 8);
    plat::StoreLE16(out + 8, kOpPollReply);
    plat::StoreBE32(out + 10, node.ip);
    plat::StoreLE16(out + 14, kPort);
    out[16] = 0;  // firmware version
    out[17] = 1;
    // Port address 0x0123 splits into net 1 and sub-net 2 here, and 0x23 at offset 190.
    out[18] = uint8_t(portAddress >> 8);           // NetSwitch
    out[19] = uint8_t((portAddress >> 4) & 0x0F);  // SubSwitch
    plat::StoreBE16(out + 20, 0x00FF);             // OEM code: unknown
    // Status1: indicators normal, port addresses set on the node itself.
    out[23] = 0xD0;
    PutText(out + 26, 18, node.shortName);
    PutText(out + 44, 64, node.longName);
    // The count keeps four digits, so 12345 shows as 2345; a long text is cut to fit.
    char report[64];
    std::snprintf(report, sizeof report, "#0001 [%04u] %s", unsigned(node.reportCount % 10000),
                  node.reportText ? node.reportText : "");
    PutText(out + 108, 64, report);
    plat::StoreBE16(out + 172, 1);  // one port per reply
    out[174] = 0x80;                // DMX512, output from Art-Net
    out[182] = node.receiving ? 0x80 : 0x00;
    // The low nibble carries the universe; the high one repeats the sub-net for Art-Net II readers.
    out[190] = uint8_t(portAddress & 0xFF);
    out[194] = 100;  // sACN priority
    out[200] = kStyleMedia;
    std::memcpy(out + 201, node.mac, 6);
    plat::StoreBE32(out + 207, node.ip);
    out[211] = bindIndex;
    out[212] = 0x08;                 // Status2: 15-bit port addresses
    plat::StoreBE16(out + 226, 44);  // refresh rate
    return kReplySize;
}

}  // namespace artpoll
