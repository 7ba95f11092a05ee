/*
 * Feeds raw Art-Net packets and USB frames into the live input's static entry points and looks at
 * what its merge hands to a recorder. The tests call the merge's Deliver themselves, so no loop
 * has to run. The recorder's data starts with the start code, so slot n is found at index n.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Orbilume/CSources/DmxIn/DmxLiveInput.h"
#include "Orbilume/CSources/DmxIn/DmxPackets.h"
#include "tests/support/fakes/DmxFrameRecorder.h"
#include "tests/support/fakes/FakeClock.h"

namespace {

class DmxLiveInputTest : public ::testing::Test {
protected:
    testsupport::FakeClock clock{1000.0};
    testsupport::DmxFrameRecorder frames;
    DmxLiveInput live{&frames, &testsupport::DmxFrameRecorder::Deliver};
    CNetAddress from = CNetAddress::IPv4(0x7F000001, 6454);

    // Marks the first and last slot only; the tests read the last one, which also shows that all
    // 512 slots came through.
    void ArtDmx(uint16_t universe, uint8_t value) {
        uint8_t slots[512] = {};
        slots[0] = slots[511] = value;
        uint8_t packet[dmxpkt::kArtDmxSize];
        const uint32_t n = dmxpkt::BuildArtDmx(packet, universe, slots);
        DmxLiveInput::ArtNetProc(&live, from, n, packet);
        live.Merge().Deliver();
    }
};

// The port address is what was pushed last, not what it was when the input was made. The merge
// hands on its current frame at each delivery: a refused packet leaves the last taken one.
TEST_F(DmxLiveInputTest, ArtNetTakesOnlyThePortAddressPushedIn) {
    // Returns -1 until a full frame of start code and 512 slots has been delivered.
    auto Last = [&] { return frames.data.size() == 513 ? frames.data[512] : -1; };
    ArtDmx(0x000, 5);
    EXPECT_EQ(Last(), 5);  // 0 until one is pushed
    live.SetArtNetPortAddress(0x123);
    ArtDmx(0x000, 6);
    ArtDmx(0x124, 7);
    EXPECT_EQ(Last(), 5);
    ArtDmx(0x123, 8);
    EXPECT_EQ(Last(), 8);
    EXPECT_EQ(frames.source.kind, uint32_t(DmxInSource::kArtNet));
    EXPECT_EQ(frames.source.priority, DmxLiveInput::kNetPriority);
    EXPECT_EQ(frames.source.address, from);
}

TEST_F(DmxLiveInputTest, UsbFramesOfferTheSlotsAfterAStartCodeZero) {
    struct Case {
        const char* name;
        std::vector<uint8_t> frame;
        uint32_t status;
        int slots;  // -1: nothing offered
    };
    // 600 bytes are a start code and 599 slots, which are cut to 512; the recorder then holds 513
    // bytes.
    std::vector<uint8_t> big(600, 4);
    big[0] = 0;
    const Case cases[] = {
        {"two slots", {0, 9, 9}, 0, 2},   {"cut to 512", big, 0, 512},
        {"status set", {0, 9, 9}, 1, -1}, {"start code not 0", {0xCC, 9, 9}, 0, -1},
        {"start code alone", {0}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frames = testsupport::DmxFrameRecorder();
        // Ends the source left from the case before; otherwise the merge would deliver its frame
        // again and a refused case would count a call.
        live.Merge().End(live.Merge().Current());
        DmxLiveInput::DeviceProc(&live, c.frame.data(), static_cast<uint32_t>(c.frame.size()), c.status);
        live.Merge().Deliver();
        if (c.slots < 0) {
            EXPECT_EQ(frames.calls, 0);
            continue;
        }
        ASSERT_EQ(frames.calls, 1);
        EXPECT_EQ(frames.source.kind, uint32_t(DmxInSource::kUsb));
        EXPECT_EQ(frames.data.size(), size_t(c.slots) + 1);
    }
}

}  // namespace
