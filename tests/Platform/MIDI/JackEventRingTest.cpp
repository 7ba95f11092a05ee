// The frames JACK's process callback puts in the ring, read by the MIDI thread while the writer's
// pieces arrive one by one.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Platform/Foundation/Bytes.h"
#include "Platform/MIDI/jack/JackEventRing.h"

namespace {

using plat::JackEventRing;
using plat::JackRingEvent;
using plat::JackRingTake;

std::vector<uint8_t> Frame(plat::MidiObjectId port, uint32_t time, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> f(JackEventRing::kHeaderBytes);
    plat::StoreLE32(f.data(), port);
    plat::StoreLE32(f.data() + 4, time);
    plat::StoreLE16(f.data() + 8, uint16_t(bytes.size()));
    f.insert(f.end(), bytes.begin(), bytes.end());
    return f;
}

// Two frames written as a stream cut at every place, a read tried after each piece: each frame is
// read once, whole, in order, never before its last byte is in.
TEST(JackEventRingTest, AFrameIsTakenOnlyOnceItsHeaderAndBytesAreAllIn) {
    const std::vector<uint8_t> first = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    const std::vector<uint8_t> second = {0x90, 0x3C, 0x64};
    std::vector<uint8_t> stream = Frame(7, 1000, first);
    const size_t firstEnd = stream.size();
    const std::vector<uint8_t> tail = Frame(9, 1001, second);
    stream.insert(stream.end(), tail.begin(), tail.end());

    for (size_t cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        JackEventRing ring(256);
        ASSERT_TRUE(ring.Ok());
        std::array<uint8_t, 64> bytes{};
        std::vector<std::pair<JackRingEvent, std::vector<uint8_t>>> taken;
        auto readAll = [&](size_t written) {
            JackRingEvent e;
            for (JackRingTake t; (t = ring.Take(bytes.data(), bytes.size(), e)) != JackRingTake::kNone;) {
                ASSERT_EQ(t, JackRingTake::kEvent);
                taken.emplace_back(e, std::vector<uint8_t>(bytes.begin(), bytes.begin() + e.size));
            }
            EXPECT_EQ(taken.size(), size_t(written >= firstEnd) + size_t(written == stream.size()));
        };
        ASSERT_EQ(ring.PutBytes(stream.data(), cut), cut);
        readAll(cut);
        ASSERT_EQ(ring.PutBytes(stream.data() + cut, stream.size() - cut), stream.size() - cut);
        readAll(stream.size());
        ASSERT_EQ(taken.size(), 2u);
        EXPECT_EQ(taken[0].first.port, 7u);
        EXPECT_EQ(taken[0].first.time, 1000u);
        EXPECT_EQ(taken[0].second, first);
        EXPECT_EQ(taken[1].first.port, 9u);
        EXPECT_EQ(taken[1].first.time, 1001u);
        EXPECT_EQ(taken[1].second, second);
    }
}

// A header naming a length no writer puts drops what waits; frames put after it read normally.
TEST(JackEventRingTest, AFrameOfAnImpossibleLengthDropsWhatWaitsAndTheRingGoesOn) {
    for (const size_t length : {size_t(0), size_t(65)}) {
        SCOPED_TRACE("length " + std::to_string(length));
        JackEventRing ring(512);
        std::array<uint8_t, 64> bytes{};
        const std::vector<uint8_t> bad = Frame(1, 2, std::vector<uint8_t>(length, 0x42));
        ASSERT_EQ(ring.PutBytes(bad.data(), bad.size()), bad.size());
        JackRingEvent e;
        EXPECT_EQ(ring.Take(bytes.data(), bytes.size(), e), JackRingTake::kBroken);
        EXPECT_EQ(ring.Take(bytes.data(), bytes.size(), e), JackRingTake::kNone);
        const uint8_t note[] = {0x80, 0x3C, 0x00};
        ASSERT_TRUE(ring.Put(JackRingEvent{3, 4, 3}, note));
        ASSERT_EQ(ring.Take(bytes.data(), bytes.size(), e), JackRingTake::kEvent);
        EXPECT_EQ(e.port, 3u);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3),
                  std::vector<uint8_t>(note, note + 3));
    }
}

// Put writes a whole frame or nothing; frames wrap around the ring's end intact.
TEST(JackEventRingTest, PutIsAllOrNothingAndFramesWrapAroundIntact) {
    JackEventRing ring(64);  // 63 bytes usable
    std::array<uint8_t, 64> bytes{};
    JackRingEvent e;
    for (uint8_t n = 0; n < 40; ++n) {
        const std::vector<uint8_t> data(size_t(n % 20) + 1, n);
        ASSERT_TRUE(ring.Put(JackRingEvent{n, n, uint16_t(data.size())}, data.data()));
        const std::vector<uint8_t> big(64 - JackEventRing::kHeaderBytes, 0);
        EXPECT_FALSE(ring.Put(JackRingEvent{1, 1, uint16_t(big.size())}, big.data()));
        ASSERT_EQ(ring.Take(bytes.data(), bytes.size(), e), JackRingTake::kEvent);
        EXPECT_EQ(e.port, n);
        EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + e.size), data);
        EXPECT_EQ(ring.Take(bytes.data(), bytes.size(), e), JackRingTake::kNone);
    }
}

}  // namespace
