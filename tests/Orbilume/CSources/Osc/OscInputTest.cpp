/*
 * Messages are handed straight to OscInput, without a network, and the tests look at both places
 * they can end up: the listener behind it, which counts them, and the DMX merge, whose output
 * lands in a frame recorder.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Orbilume/CSources/DmxIn/CDmxInMerge.h"
#include "Orbilume/CSources/Osc/OscArg.h"
#include "Orbilume/CSources/Osc/OscInput.h"
#include "Orbilume/CSources/Osc/OscPattern.h"
#include "tests/support/fakes/DmxFrameRecorder.h"
#include "tests/support/fakes/FakeClock.h"

namespace {

struct Heard : OscListener {
    int count = 0;
    void NotifyOsc(OscPattern&, const OscArg*, uint32_t) override { ++count; }
};

// The start code replaces the first byte, so a blob of 4 carries 3 slots. An empty blob has no
// room even for the start code.
std::vector<uint8_t> Blob(uint32_t size, uint8_t startCode, uint8_t value) {
    std::vector<uint8_t> b(size, value);
    if (size > 0) b[0] = startCode;
    return b;
}

class OscInputTest : public ::testing::Test {
protected:
    testsupport::FakeClock clock{1000.0};
    testsupport::DmxFrameRecorder frames;
    CDmxInMerge merge{&frames, &testsupport::DmxFrameRecorder::Deliver};
    Heard hub;
    // Given pointers to hub and merge, so it comes after them, just as merge comes after frames.
    OscInput input{&hub, &merge};

    void Send(const char* address, const OscArg* args, uint32_t count) {
        OscPattern pattern;
        pattern.Compile(address);
        input.NotifyOsc(pattern, args, count);
        // Makes the merge pass on what it holds now, so the recorder can be checked as soon as
        // Send returns.
        merge.Deliver();
    }
};

TEST_F(OscInputTest, DmxBlobReachesTheMergeOnlyWhenSwitchedOnAndWellFormed) {
    struct Case {
        const char* name;
        const char* address;
        bool dmxOn;
        std::vector<uint8_t> blob;
        bool asBlob;
        int slots;  // slots offered; -1: nothing reaches the merge
    };
    const Case cases[] = {
        {"off", "/dmx", false, Blob(10, 0, 7), true, -1},
        {"three slots", "/dmx", true, Blob(4, 0, 7), true, 3},
        {"cut to 512", "/dmx", true, Blob(600, 0, 7), true, 512},
        {"start code not 0", "/dmx", true, Blob(10, 0xCC, 7), true, -1},
        {"start code alone", "/dmx", true, Blob(1, 0, 7), true, 0},
        {"empty blob", "/dmx", true, Blob(0, 0, 7), true, -1},
        {"not a blob", "/dmx", true, {}, false, -1},
        {"other address", "/dmxx", true, Blob(10, 0, 7), true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigned in place, because the merge keeps delivering to this same object.
        frames = testsupport::DmxFrameRecorder();
        // The merge is shared by the cases, so the source left by the previous one is ended first.
        merge.End(merge.Current());
        input.SetDmx(c.dmxOn);
        const int heardBefore = hub.count;
        const OscArg arg =
            c.asBlob ? OscArg::Blob(c.blob.data(), static_cast<uint32_t>(c.blob.size())) : OscArg::Int(5);
        Send(c.address, &arg, 1);
        // Every message, taken as DMX or not, goes on to the hub.
        EXPECT_EQ(hub.count, heardBefore + 1);
        if (c.slots < 0) {
            EXPECT_EQ(frames.calls, 0);
            continue;
        }
        ASSERT_EQ(frames.calls, 1);
        EXPECT_EQ(frames.source.kind, uint32_t(DmxInSource::kOsc));
        EXPECT_EQ(frames.source.priority, OscInput::kDmxPriority);
        // The frame holds the start code before the slots: 513 bytes for the blob cut to 512
        // slots.
        ASSERT_EQ(frames.data.size(), size_t(c.slots) + 1);
        EXPECT_EQ(frames.data[0], 0);
        if (c.slots > 0) {
            EXPECT_EQ(frames.data[size_t(c.slots)], 7);
        }
    }
}

TEST_F(OscInputTest, MessageWithoutArgumentsOnlyReachesTheHub) {
    // With DMX on and the right address, only the missing argument keeps the message from the
    // merge.
    input.SetDmx(true);
    Send("/dmx", nullptr, 0);
    EXPECT_EQ(hub.count, 1);
    EXPECT_EQ(frames.calls, 0);
}

}  // namespace
