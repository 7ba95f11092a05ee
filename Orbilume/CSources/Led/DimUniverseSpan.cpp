#include "Orbilume/CSources/Led/DimUniverseSpan.h"

namespace dimspan {

Span Of(uint32_t firstSlot, uint64_t footprint) {
    Span s;
    if (firstSlot < 1) firstSlot = 1;
    if (footprint == 0) return s;
    // 64 bits: a footprint of any size gives a count, capped where no universe is left anyway.
    const uint64_t last = uint64_t(firstSlot) - 1 + footprint;  // 1-based over the universes
    if (footprint <= kSlotsPerUniverse) {
        s.cut = last > kSlotsPerUniverse;
        s.lastSlot = s.cut ? kSlotsPerUniverse : uint32_t(last);
        return s;
    }
    const uint64_t universes = (last - 1) / kSlotsPerUniverse + 1;
    s.universes = universes > kLastUniverse + 1 ? kLastUniverse + 1 : uint32_t(universes);
    s.lastSlot = uint32_t((last - 1) % kSlotsPerUniverse + 1);
    return s;
}

uint32_t Sendable(uint32_t connection, uint32_t universe, const Span& span) {
    if (connection != kNetwork || universe > kLastUniverse) return 1;
    const uint64_t room = uint64_t(kLastUniverse) - universe + 1;
    return span.universes > room ? uint32_t(room) : span.universes;
}

Limit Check(uint32_t connection, uint32_t universe, const Span& span) {
    if (connection != kUsb && connection != kNetwork) return Limit::kNone;
    if (span.cut) return Limit::kPastUniverseEnd;
    if (span.universes <= 1) return Limit::kNone;
    if (connection == kUsb) return Limit::kUsbOneUniverse;
    if (connection == kNetwork && Sendable(connection, universe, span) < span.universes)
        return Limit::kPastLastUniverse;
    return Limit::kNone;
}

std::string ReadOut(uint32_t shownUniverse, uint32_t firstSlot, const Span& span) {
    const uint64_t last = uint64_t(shownUniverse) + span.universes - 1;
    return "U" + std::to_string(shownUniverse) + " " + std::to_string(firstSlot) + " \u2013 U" +
           std::to_string(last) + " " + std::to_string(span.lastSlot);
}

std::string WarningText(uint8_t portFault, Limit limit, uint32_t connection) {
    switch (limit) {
        case Limit::kPastUniverseEnd:
            return "This fixture runs past channel 512 of its universe: its slots there are not sent.";
        case Limit::kUsbOneUniverse:
            return "A USB DMX interface sends one universe: the slots of this fixture past 512 are not sent.";
        case Limit::kPastLastUniverse:
            return "This fixture needs universes past 32767: its slots there are not sent.";
        case Limit::kNone:
            break;
    }
    if (!portFault) return {};
    if (connection == kUsb) return "The USB DMX interface of this fixture is not open.";
    if (connection == kNetwork)
        return "This fixture's universe cannot be sent: the network output is not open or the universe is "
               "not valid.";
    return "The output of this fixture is not open.";
}

}  // namespace dimspan
