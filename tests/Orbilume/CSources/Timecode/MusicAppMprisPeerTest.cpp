#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Lib3/LSources/CoreData/LAsyncLoop.h"
#include "Lib3/LSources/CoreData/LTimer.h"
#include "Orbilume/CSources/Timecode/MusicAppSource.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Scripting/mpris/MprisPlayer.h"
#include "tests/support/peers/MprisTonePlayer.h"

namespace {

// mpv with its MPRIS plugin on a private session bus, playing two 20 s tones.
class MprisPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = tones.Unavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(tones.Start()) << "mpv does not play";
    }
    static std::string Ctl(const std::string& what) { return testsupport::MprisTonePlayer::Ctl(what); }
    // Runs the main loop and its timers for a while (real time).
    void RunFor(int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0.01, false);
            uint32_t now = LTimer::Now();
            for (LMessage m = LTimer::NextExpired(now, nullptr, nullptr, true); !m.IsEmpty();
                 m = LTimer::NextExpired(now, nullptr, nullptr, true))
                LHandler::Dispatch(m);
        }
    }
    static void Seen(void* context, TimecodeSource*) { ++*static_cast<int*>(context); }
    static int Seconds(const Timecode& t) { return t.hours * 3600 + t.minutes * 60 + t.seconds; }
    // The source's whole seconds lie between the player's position read before and after it
    // (spawning playerctl can take a second on a loaded machine). A poll answered after its time-out
    // leaves the source at its last second until an idle poll finds the player again, so a loaded
    // machine gets a few tries.
    void ExpectSourceFollowsPlayer(MusicAppSource& source) {
        std::string last;
        for (int attempt = 0; attempt < 5; ++attempt) {
            double before = std::atof(Ctl("position").c_str());
            RunFor(300);
            int seconds = Seconds(source.GetTime());
            double after = std::atof(Ctl("position").c_str());
            if (seconds >= static_cast<int>(before) - 1 && seconds <= after + 0.5) return;
            last = "the source at " + std::to_string(seconds) + " s, the player from " +
                   std::to_string(before) + " to " + std::to_string(after) + " s";
        }
        ADD_FAILURE() << last;
    }

    testsupport::MprisTonePlayer tones;
};

TEST_F(MprisPeerTest, FollowsThePositionAndCommandsReachThePlayer) {
    // mpv on a loaded machine can take over a second to answer: a time-out well past that.
    std::unique_ptr<plat::MprisPlayer> player = plat::MprisPlayer::Open("mpv", 10000);
    ASSERT_TRUE(player);
    LAsyncLoop lock;
    MusicAppSource source(&lock, player.get());
    int notes = 0;
    source.AddListener(&notes, Seen);
    // A loaded machine can time out a poll and send the source back to idle: wait for tracking.
    for (int i = 0; i < 40 && (notes < 2 || source.CurrentMode() != MusicAppSource::kTracking); ++i)
        RunFor(250);
    EXPECT_GT(notes, 1);
    EXPECT_EQ(source.CurrentMode(), MusicAppSource::kTracking);
    ExpectSourceFollowsPlayer(source);

    source.Pause();
    RunFor(300);
    EXPECT_EQ(Ctl("status"), "Paused");
    source.Play();
    RunFor(300);
    EXPECT_EQ(Ctl("status"), "Playing");

    // No track list: the playlist is the current track, so 00:00:30 lies one track on.
    Timecode t;
    t.Init(30);
    t.Set(0, 0, 30, 0);
    source.Locate(t);
    bool next = false;
    for (int i = 0; i < 100 && !next; ++i) {
        RunFor(200);
        next = Ctl("metadata xesam:url").find("b.wav") != std::string::npos;
    }
    EXPECT_TRUE(next) << "the player did not move on to the second track";
    // The second track put at 12 s by playerctl, then located back to 5 s within it: read until its
    // position goes back (a lost locate plays on to the track's end; 30 s is a hang guard).
    Ctl("position 12");
    double at = 0;
    for (int i = 0; i < 50 && !(at >= 11.5 && at < 16); ++i) {
        RunFor(200);
        at = std::atof(Ctl("position").c_str());
    }
    ASSERT_TRUE(at >= 11.5 && at < 16) << "playerctl did not put the track at 12 s: " << at;
    t.Set(0, 0, 5, 0);
    const auto asked = std::chrono::steady_clock::now();
    source.Locate(t);
    double located = 1e9;
    for (auto end = asked + std::chrono::seconds(30);
         !(located < 9) && std::chrono::steady_clock::now() < end;) {
        RunFor(200);
        located = std::atof(Ctl("position").c_str());
    }
    const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    EXPECT_GE(located, 4.5);
    EXPECT_LE(located, 5.5 + since);  // playback goes on from 5 s while the locate and playerctl run
    RunFor(1500);
    ExpectSourceFollowsPlayer(source);
    source.RemoveListener(&notes, Seen);
}

}  // namespace
