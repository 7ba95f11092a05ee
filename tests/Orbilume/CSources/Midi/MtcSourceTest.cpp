#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Orbilume/CSources/Midi/MtcSource.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/MIDI/MidiPacketList.h"

namespace {

void Turn() {
    for (int i = 0; i < 3; ++i) plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
}

// Each time as its text, "!" after it when a locate set it.
struct Listener {
    std::vector<std::string> times;
    static void Note(void* context, TimecodeSource* source) {
        bool located = false;
        const std::string text = source->GetTime(&located).Format();
        static_cast<Listener*>(context)->times.push_back(located ? text + "!" : text);
    }
};

void Feed(MtcSource& source, const std::vector<std::vector<uint8_t>>& packets) {
    const auto list = plat::MakeMidiPacketList(packets);
    ReadMidiPacketList(list.data(), list.size(), &source, [](void* context, const MidiInMessage* m) {
        static_cast<MtcSource*>(context)->OnMidi(*m);
    });
}

TEST(MtcSourceTest, PublishesTheLatestTimeOnItsLoop) {
    LAsyncMainLoop loop;
    MtcSource source(&loop);
    Listener listener;
    source.AddListener(&listener, Listener::Note);

    // 01:02:03:04 at 30, then the next piece 0; fed from another thread as the MIDI thread would.
    std::thread midi([&] {
        Feed(source, {{0xF1, 0x04, 0xF1, 0x10, 0xF1, 0x23, 0xF1, 0x30, 0xF1, 0x42, 0xF1, 0x50, 0xF1, 0x61,
                       0xF1, 0x76, 0xF1, 0x06}});
    });
    midi.join();
    EXPECT_TRUE(listener.times.empty());  // not before the loop turns
    Turn();
    EXPECT_EQ(listener.times, std::vector<std::string>{"01:02:03:06"});
    EXPECT_EQ(source.GetTime().code, 30u);

    // Two completions before the loop turns publish only the latest.
    Feed(source,
         {{0xF1, 0x10, 0xF1, 0x20, 0xF1, 0x30, 0xF1, 0x40, 0xF1, 0x50, 0xF1, 0x60, 0xF1, 0x70, 0xF1, 0x00,
           0xF1, 0x10, 0xF1, 0x20, 0xF1, 0x30, 0xF1, 0x40, 0xF1, 0x50, 0xF1, 0x60, 0xF1, 0x70, 0xF1, 0x02}});
    Turn();
    EXPECT_EQ(listener.times, (std::vector<std::string>{"01:02:03:06", "00:00:00:02"}));
    source.RemoveListener(&listener, Listener::Note);
}

TEST(MtcSourceTest, IgnoresQuarterFramesAfterARunAndOtherMessages) {
    LAsyncMainLoop loop;
    MtcSource source(&loop);
    Listener listener;
    source.AddListener(&listener, Listener::Note);
    // Eight pieces and the closing piece 0 each in their own packet, but after a SysEx run in the
    // same read: all of them are ignored.
    std::vector<std::vector<uint8_t>> packets = {{0xF0, 0x7F, 0xF7}};
    for (uint8_t d : {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x76, 0x00}) packets.push_back({0xF1, d});
    Feed(source, packets);
    Feed(source, {{0x90, 0x76, 0x40, 0xF2, 0x00, 0x00}});
    Turn();
    EXPECT_TRUE(listener.times.empty());
    ASSERT_NE(source.Port(), nullptr);  // "MTC IN", never connected
    EXPECT_FALSE(source.Port()->IsOnline());
    source.RemoveListener(&listener, Listener::Note);
}

TEST(MtcSourceTest, FullFramesLocateAtOnceAtTheirOwnRate) {
    struct Row {
        std::vector<uint8_t> bytes;
        const char* time;  // null: ignored
        uint32_t code;
    };
    const Row rows[] = {
        {{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0xF7}, "02:03:04:05", 24},
        {{0xF0, 0x7F, 0x10, 0x01, 0x01, 0x20 | 0x17, 0x3B, 0x3B, 0x18, 0xF7}, "23:59:59:24", 25},
        {{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x40 | 0x01, 0x0A, 0x00, 0x00, 0xF7}, "01:10:00:00", 29},
        {{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x60 | 0x0A, 0x00, 0x00, 0x1D, 0xF7}, "10:00:00:29", 30},
        // Out of range, a dropped drop-frame label, another message, cut short, no end byte.
        {{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x20 | 0x01, 0x00, 0x00, 0x19, 0xF7}, nullptr, 0},
        {{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x18, 0x00, 0x00, 0x00, 0xF7}, nullptr, 0},
        {{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x40 | 0x01, 0x0B, 0x00, 0x01, 0xF7}, nullptr, 0},
        {{0xF0, 0x7F, 0x7F, 0x01, 0x02, 0x01, 0x00, 0x00, 0x00, 0xF7}, nullptr, 0},
        {{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x01, 0x00, 0x00}, nullptr, 0},
        {{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}, nullptr, 0},
    };
    for (const Row& r : rows) {
        LAsyncMainLoop loop;
        MtcSource source(&loop);
        Listener listener;
        source.AddListener(&listener, Listener::Note);
        Feed(source, {r.bytes});
        Turn();
        if (r.time) {
            EXPECT_EQ(listener.times, std::vector<std::string>{std::string(r.time) + "!"});
            EXPECT_EQ(source.GetTime().code, r.code) << r.time;
        } else {
            EXPECT_TRUE(listener.times.empty()) << listener.times.front();
        }
        source.RemoveListener(&listener, Listener::Note);
    }
}

// A full frame is a locate each time, even at the time already held; the quarter frames fed before
// it never complete a time after it, so those that follow run on from it without a jump back.
TEST(MtcSourceTest, FullFrameStartsTheQuarterFrameRunAgain) {
    LAsyncMainLoop loop;
    MtcSource source(&loop);
    Listener listener;
    source.AddListener(&listener, Listener::Note);
    const std::vector<uint8_t> full = {0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x60 | 0x05, 0x06, 0x07, 0x08, 0xF7};
    // 01:02:03:04 at 30 up to piece 7, then the full frame, then 05:06:07:08's pieces.
    Feed(source,
         {{0xF1, 0x04, 0xF1, 0x10, 0xF1, 0x23, 0xF1, 0x30, 0xF1, 0x42, 0xF1, 0x50, 0xF1, 0x61, 0xF1, 0x76}});
    Feed(source, {full});
    Turn();
    Feed(source, {full});
    Turn();
    Feed(source, {{0xF1, 0x08, 0xF1, 0x10, 0xF1, 0x27, 0xF1, 0x30, 0xF1, 0x46, 0xF1, 0x50, 0xF1, 0x65, 0xF1,
                   0x76, 0xF1, 0x0A}});
    Turn();
    EXPECT_EQ(listener.times, (std::vector<std::string>{"05:06:07:08!", "05:06:07:08!", "05:06:07:10"}));
    source.RemoveListener(&listener, Listener::Note);
}

}  // namespace
