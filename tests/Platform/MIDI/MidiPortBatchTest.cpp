// The lists a backend's MIDI thread delivers: consecutive events of one port in one list.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/MIDI/MidiPacketList.h"
#include "Platform/MIDI/MidiPortBatch.h"

namespace {

// Each delivered list as "port: length length ...".
struct Lists {
    std::vector<std::string> seen;
    void operator()(plat::MidiObjectId port, const uint8_t* list, size_t size) {
        std::string row = std::to_string(port) + ":";
        plat::MidiPacketListReader reader(list, size);
        plat::MidiPacket p;
        while (reader.Next(p)) row += " " + std::to_string(p.length);
        seen.push_back(row);
    }
};

TEST(MidiPortBatchTest, ConsecutiveEventsOfAPortShareAListUntilItIsFull) {
    plat::MidiPortBatch batch(100);  // lists of 264 bytes: 4 + (10 + bytes) per packet
    Lists lists;
    const std::vector<uint8_t> bytes(101, 0x90);
    batch.Add(1, 0, bytes.data(), 3, std::ref(lists));
    batch.Add(1, 1, bytes.data(), 3, std::ref(lists));
    batch.Add(2, 2, bytes.data(), 3, std::ref(lists));    // another port: the first list goes
    batch.Add(2, 3, bytes.data(), 0, std::ref(lists));    // nothing
    batch.Add(2, 4, bytes.data(), 101, std::ref(lists));  // longer than the batch takes: dropped
    for (int i = 0; i < 3; ++i)
        batch.Add(2, 5, bytes.data(), 100, std::ref(lists));  // the third does not fit
    batch.Flush(std::ref(lists));
    batch.Flush(std::ref(lists));  // nothing left
    EXPECT_EQ(lists.seen, (std::vector<std::string>{"1: 3 3", "2: 3 100 100", "2: 100"}));
}

}  // namespace
