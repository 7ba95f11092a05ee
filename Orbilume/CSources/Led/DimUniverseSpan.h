#pragma once

#include <cstdint>
#include <string>

// The universes a device's slots reach. A device larger than a universe goes on in the following
// ones (network: the next port address or sACN universe); a USB interface sends one universe, and
// no network universe lies past 32767. A device of at most 512 slots stays in its universe: the
// slots it would have past 512 are not sent.
namespace dimspan {

constexpr uint32_t kSlotsPerUniverse = 512;
constexpr uint32_t kLastUniverse = 32767;
enum : uint32_t { kUsb = 1, kNetwork = 2 };

struct Span {
    uint32_t universes = 1;  // universes reached, at least 1
    uint32_t lastSlot = 0;   // the last slot, numbered in the last universe (0: no slots)
    bool cut = false;        // at most 512 slots, some of them past the universe's end
};
// firstSlot: 1-based in the first universe; footprint: the device's slots.
Span Of(uint32_t firstSlot, uint64_t footprint);

// Why some of a device's slots cannot be sent.
enum class Limit { kNone, kPastUniverseEnd, kUsbOneUniverse, kPastLastUniverse };
Limit Check(uint32_t connection, uint32_t universe, const Span& span);
// The universes that can carry the device's slots (from the first): for a network device up to
// universe 32767, else 1.
uint32_t Sendable(uint32_t connection, uint32_t universe, const Span& span);

// The channel read-out of a device whose slots reach a second universe, universes as the list
// shows them (Art-Net: the port address; sACN: anuniv + 1): "U3 1 – U4 256".
std::string ReadOut(uint32_t shownUniverse, uint32_t firstSlot, const Span& span);

// Why a device is flagged (empty: not flagged). portFault: the output's fault flag.
std::string WarningText(uint8_t portFault, Limit limit, uint32_t connection);

}  // namespace dimspan
