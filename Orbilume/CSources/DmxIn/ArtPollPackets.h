#pragma once

#include <cstddef>
#include <cstdint>

// ArtPoll (read) and ArtPollReply (written) of Art-Net 4: a node's answer to a controller's discovery.
// No sockets, no state.
namespace artpoll {

constexpr uint32_t kPollMinSize = 14;
constexpr uint32_t kReplySize = 239;
constexpr uint16_t kOpPoll = 0x2000;
constexpr uint16_t kOpPollReply = 0x2100;

// Flags of an ArtPoll.
constexpr uint8_t kFlagReplyOnChange = 0x02;
constexpr uint8_t kFlagTargeted = 0x20;

struct Poll {
    uint8_t flags = 0;
    uint8_t diagPriority = 0;
    // Targeted mode: only nodes with a port address in [bottom, top] answer.
    uint16_t targetTop = 0x7FFF;
    uint16_t targetBottom = 0;
    // Shorter than an Art-Net 4 poll (22 bytes): an older controller, which expects the replies on
    // the directed broadcast address of its network rather than unicast.
    bool wantsBroadcast = false;
};

// An ArtPoll of n received bytes: the "Art-Net\0" id, OpPoll, at least 14 bytes, ProtVer >= 14.
// The target range is read only when the poll is long enough to carry it (22 bytes).
[[nodiscard]] bool ParsePoll(const uint8_t* data, size_t n, Poll* out = nullptr);

// Whether a poll asks this port address to answer (always, unless targeted elsewhere).
bool Addresses(const Poll& poll, uint16_t portAddress);

struct Node {
    uint32_t ip = 0;  // host order
    uint8_t mac[6] = {};
    const char* shortName = "";   // cut to 17 bytes
    const char* longName = "";    // cut to 63 bytes
    const char* reportText = "";  // after the "#0001 [count] " of the node report
    uint32_t reportCount = 0;     // replies sent so far, shown in the node report
    bool receiving = false;       // DMX of the port arrived lately
};

// Fills out[0..239) with the reply for one port address (15 bits, an output from Art-Net to us), as
// bind index bindIndex (1 for the first). Returns 239.
uint32_t BuildReply(uint8_t out[kReplySize], const Node& node, uint16_t portAddress, uint8_t bindIndex);

}  // namespace artpoll
