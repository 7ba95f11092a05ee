#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Audio/fake/FakeAudioSystem.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/MovieItem.h"
#include "Platform/Media/MoviePlayer.h"
#include "Platform/Media/MovieSound.h"
#include "tests/support/basics/BackgroundCommand.h"
#include "tests/support/fakes/FakeClock.h"
#include "tests/support/media/MovieFixtures.h"
#include "tests/support/media/TonePitch.h"
#include "tests/support/peers/PulseServer.h"

using namespace plat;
using testsupport::MovieFixtures;

namespace {

// Runs the run loop until done(), or 120 s as a hang guard (a busy machine stretches a decode).
bool SoundWaitFor(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        RunLoop::Current()->RunInMode(kRunLoopDefaultMode, 0, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void SeekDone(bool finished, void* info) {
    *static_cast<int*>(info) = finished ? 1 : 2;
}

// The fixture's tone: ffmpeg's sine at its default amplitude of 1/8.
constexpr double kToneRms = 32767.0 / 8 / std::numbers::sqrt2;
constexpr uint32_t kSlice = 480;  // 10 ms at 48 kHz
constexpr double kSliceSeconds = 0.01;

// What a 48 kHz mono recording holds of a tone: its 10 ms blocks that carry it, their level and the
// tone's pitch. A gap (a starved output plays silence) leaves blocks that are loud but cut, so the
// level is the median loud block's; the pitch is the median period's (`PitchOf`), which a gap, a
// splice or a click does not move.
struct Heard {
    size_t blocks = 0;  // loud blocks
    double level = 0;   // RMS of the median loud block
    double pitch = 0;   // Hz
};
Heard HeardTone(const std::vector<int16_t>& samples) {
    constexpr size_t kBlock = kSlice;
    std::vector<double> loud;
    for (size_t b = 0; b + kBlock <= samples.size(); b += kBlock) {
        double block = 0;
        for (size_t i = b; i < b + kBlock; ++i) block += double(samples[i]) * samples[i];
        if (std::sqrt(block / kBlock) >= kToneRms * 0.25) loud.push_back(std::sqrt(block / kBlock));
    }
    Heard heard;
    heard.blocks = loud.size();
    if (loud.empty()) return heard;
    std::nth_element(loud.begin(), loud.begin() + long(loud.size() / 2), loud.end());
    heard.level = loud[loud.size() / 2];
    heard.pitch = testsupport::PitchOf(samples, 48000).hz;
    return heard;
}

class MovieSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MovieFixtures::Get().Problem().empty()) GTEST_SKIP() << MovieFixtures::Get().Problem();
        FakeAudioDevice speakers;
        speakers.name = "Speakers";
        speakers.inputStreams = 0;
        speakers.outputStreams = 1;
        ASSERT_TRUE(fAudio.SetDefaultDevice(AudioScope::kOutput, fAudio.Add(speakers)));
        SetAudioSystem(&fAudio);
    }
    void TearDown() override { SetAudioSystem(nullptr); }

    Ref<MoviePlayer> Player(const char* name) {
        Ref<MoviePlayer> player = MoviePlayer::Create();
        Ref<MovieItem> item = MovieItem::Create(MovieFixtures::Get().Path(name), nullptr, nullptr);
        player->ReplaceCurrentItem(item.get());
        EXPECT_TRUE(SoundWaitFor([&] { return item->GetStatus() == MovieItem::Status::kReady; }));
        return player;
    }
    static void Seek(MoviePlayer* player, double t) {
        int done = 0;
        player->SeekToTime(t, SeekDone, &done);
        ASSERT_TRUE(SoundWaitFor([&] { return done != 0; }));
        ASSERT_EQ(done, 1);
    }
    // After a seek back, the sound thread may still hold what it decoded before (and the output would
    // wait for the clock to reach it): waits until the sound next played is the clock's.
    static bool SoundAtTheClock(MoviePlayer* player) {
        return SoundWaitFor([&] {
            const double t = player->CurrentTime();
            const double next = player->Sound()->NextFrameTime();
            return next >= 0 && next <= t + MovieSound::kSyncTolerance &&
                   player->Sound()->DecodedEnd() >= t + 0.1;
        });
    }
    // Pulls `slices` slices of 10 ms as the clock moves on; the RMS of what was played (and the
    // tone's frequency from the zero crossings of the left channel).
    double Play(MoviePlayer* player, FakeOutputUnit* unit, int slices, double* frequency = nullptr) {
        const size_t first = unit->played.size();
        for (int i = 0; i < slices; ++i) {
            const double t = player->CurrentTime();
            if (player->Rate() > 0) {
                // A margin for the pulls ahead of the clock below.
                EXPECT_TRUE(SoundWaitFor([&] { return player->Sound()->DecodedEnd() >= t + 0.1; })) << i;
            }
            EXPECT_EQ(unit->Pull(kSlice), 0);
            fClock.Advance(kSliceSeconds);
        }
        std::vector<int16_t> samples((unit->played.size() - first) / 2);
        std::memcpy(samples.data(), unit->played.data() + first, samples.size() * 2);
        double sum = 0;
        for (int16_t s : samples) sum += double(s) * s;
        if (frequency) {
            size_t crossings = 0;
            for (size_t i = 2; i < samples.size(); i += 2)
                crossings += (samples[i - 2] < 0) != (samples[i] < 0);
            *frequency = crossings / (samples.size() / 2 / 48000.0) / 2;
        }
        return samples.empty() ? -1 : std::sqrt(sum / samples.size());
    }

    testsupport::FakeClock fClock;
    FakeAudioSystem fAudio;
};

TEST_F(MovieSoundTest, ToneIsAudibleAtForwardRatesWithTheVolumeAndSilentOtherwise) {
    Ref<MoviePlayer> player = Player("bars.mp4");
    ASSERT_TRUE(SoundWaitFor([&] { return player->Sound()->HasOutput(); }));
    FakeOutputUnit* unit = fAudio.LastOutputUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->format.bits, 16u);
    EXPECT_EQ(unit->format.channels, 2u);
    EXPECT_EQ(unit->format.rate, 48000);

    Seek(player.get(), 0.5);
    EXPECT_EQ(Play(player.get(), unit, 5), 0) << "paused";
    player->SetRate(1);
    ASSERT_TRUE(SoundAtTheClock(player.get()));
    EXPECT_NEAR(Play(player.get(), unit, 50), kToneRms, kToneRms * 0.1);
    player->SetVolume(0.5f);
    EXPECT_NEAR(Play(player.get(), unit, 50), kToneRms * 0.5, kToneRms * 0.05);
    EXPECT_NEAR(player->Sound()->NextFrameTime(), player->CurrentTime(), MovieSound::kSyncTolerance);
    // Other forward rates resample: the level stays, the pitch follows the rate, the sound the clock.
    for (double rate : {2.0, 1.1, 0.5}) {
        SCOPED_TRACE(rate);
        Seek(player.get(), 0.5);
        player->SetRate(rate);
        ASSERT_TRUE(SoundAtTheClock(player.get()));
        (void)Play(player.get(), unit, 3);
        double frequency = 0;
        EXPECT_NEAR(Play(player.get(), unit, 30, &frequency), kToneRms * 0.5, kToneRms * 0.05);
        EXPECT_NEAR(frequency, 1000 * rate, 1000 * rate * 0.03);
        EXPECT_NEAR(player->Sound()->NextFrameTime(), player->CurrentTime(), MovieSound::kSyncTolerance);
    }
    player->SetRate(0);
    EXPECT_EQ(Play(player.get(), unit, 20), 0) << "paused again";
    player->SetRate(1);
    EXPECT_NEAR(Play(player.get(), unit, 50), kToneRms * 0.5, kToneRms * 0.05);
    // A seek pending mutes it.
    int done = 0;
    player->SeekToTime(2.0, SeekDone, &done);
    unit->Pull(kSlice);
    ASSERT_TRUE(SoundWaitFor([&] { return done != 0; }));
    ASSERT_TRUE(SoundAtTheClock(player.get()));
    EXPECT_NEAR(Play(player.get(), unit, 30), kToneRms * 0.5, kToneRms * 0.05);
    player->SetRate(-1);
    EXPECT_EQ(Play(player.get(), unit, 20), 0) << "backwards";
}

TEST_F(MovieSoundTest, SoundFollowsTheClockWithinFortyMilliseconds) {
    Ref<MoviePlayer> player = Player("bars.mp4");
    ASSERT_TRUE(SoundWaitFor([&] { return player->Sound()->HasOutput(); }));
    FakeOutputUnit* unit = fAudio.LastOutputUnit();
    Seek(player.get(), 0.2);
    player->SetRate(1);
    (void)Play(player.get(), unit, 10);
    // The output fell behind (the clock moved on without pulls), then ran ahead of it.
    for (double jump : {0.1, 0.03, 0.15}) {
        SCOPED_TRACE(jump);
        fClock.Advance(jump);
        (void)Play(player.get(), unit, 3);
        EXPECT_NEAR(player->Sound()->NextFrameTime(), player->CurrentTime(), MovieSound::kSyncTolerance);
    }
    for (int extra : {2, 4}) {
        SCOPED_TRACE(extra);
        const double t = player->CurrentTime();
        ASSERT_TRUE(SoundWaitFor([&] { return player->Sound()->DecodedEnd() >= t + 0.1; }));
        for (int i = 0; i < extra; ++i) unit->Pull(kSlice);  // pulled faster than the clock
        (void)Play(player.get(), unit, 3);
        EXPECT_NEAR(player->Sound()->NextFrameTime(), player->CurrentTime(), MovieSound::kSyncTolerance);
    }
}

TEST_F(MovieSoundTest, WithoutAnOutputDeviceTheSoundIsDecodedAndDropped) {
    SetAudioSystem(nullptr);
    FakeAudioSystem empty;  // no devices: no output unit initialises
    SetAudioSystem(&empty);
    Ref<MoviePlayer> player = Player("bars.mp4");
    Seek(player.get(), 0.5);
    player->SetRate(1);
    for (int i = 0; i < 40; ++i) {
        fClock.Advance(0.05);
        const double t = player->CurrentTime();
        // Decoded on, and what is due is not kept.
        ASSERT_TRUE(SoundWaitFor([&] {
            const double next = player->Sound()->NextFrameTime();
            return player->Sound()->DecodedEnd() >= t && next > t - 0.1;
        })) << t;
    }
    EXPECT_FALSE(player->Sound()->HasOutput());
    player = nullptr;
    SetAudioSystem(&fAudio);
}

// The measure itself, on tones made here: whatever the phase at which a tone starts against the
// blocks (crossings right on the block boundaries among them), after a gap of a block, and through
// a crackle a count of crossings would read as a higher pitch.
TEST(HeardToneTest, PitchAndLevelWhereverTheCrossingsFall) {
    struct Case {
        double hz;
        size_t start;           // samples of silence before the tone
        size_t gapAt;           // a 481-sample gap this far into the tone (0: none)
        size_t every = 0;       // and again this many samples of tone later (a starved output)
        size_t clickEvery = 0;  // a 6-sample crackle of alternating signs this often
    };
    for (const Case c :
         {Case{1000, 0, 0}, Case{1000, 480, 0}, Case{1000, 7, 0}, Case{1000, 12007, 10}, Case{1100, 480, 0},
          Case{1100, 13, 4000}, Case{1000, 0, 700, 2900}, Case{1000, 0, 0, 0, 960}}) {
        SCOPED_TRACE(::testing::Message() << c.hz << " Hz from " << c.start << ", gap at " << c.gapAt);
        std::vector<int16_t> samples(c.start, 0);
        for (size_t i = 0; i < 144000; ++i) {
            if (c.gapAt && (i == c.gapAt || (c.every && i > c.gapAt && (i - c.gapAt) % c.every == 0)))
                samples.insert(samples.end(), 481, 0);
            samples.push_back(int16_t(std::lrint(kToneRms * 0.5 * std::numbers::sqrt2 *
                                                 std::sin(2 * std::numbers::pi * c.hz * double(i) / 48000))));
            if (c.clickEvery && i % c.clickEvery == c.clickEvery / 2)
                for (int k = 0; k < 6; ++k) samples.push_back(k % 2 ? 900 : -900);
        }
        samples.resize(samples.size() + 4800, 0);
        const Heard heard = HeardTone(samples);
        EXPECT_GE(heard.blocks, 298u);
        EXPECT_NEAR(heard.level, kToneRms * 0.5, kToneRms * 0.01);
        EXPECT_NEAR(heard.pitch, c.hz, 5);
    }
}

// The real thing: the player's sound on a private PulseAudio server's default sink, recorded from
// its monitor with parec.
TEST(MovieSoundPulseTest, TheToneReachesTheDefaultSinkAtTheVolumesLevelAndTheRatesPitch) {
    if (!MovieFixtures::Get().Problem().empty()) GTEST_SKIP() << MovieFixtures::Get().Problem();
    if (!testsupport::HaveProgram("parec")) GTEST_SKIP() << "parec is not installed";
    testsupport::PulseServer server;
    if (!server.Ok()) GTEST_SKIP() << server.Why();
    SetAudioSystem(nullptr);
    for (double rate : {1.0, 1.1}) {
        SCOPED_TRACE(rate);
        Ref<MoviePlayer> player = MoviePlayer::Create();
        Ref<MovieItem> item = MovieItem::Create(MovieFixtures::Get().Path("bars.mp4"), nullptr, nullptr);
        player->ReplaceCurrentItem(item.get());
        ASSERT_TRUE(SoundWaitFor([&] { return player->Sound()->HasOutput(); }));
        int done = 0;
        player->SeekToTime(0, SeekDone, &done);
        ASSERT_TRUE(SoundWaitFor([&] { return done != 0; }));
        player->SetVolume(0.5f);

        // The recording runs before the tone starts and until after it ends, however long parec takes
        // to connect: play starts only once the monitor's samples are arriving.
        const std::string recorded = server.Dir().File("movie" + std::to_string(int(rate * 10)) + ".raw");
        std::ifstream f(recorded, std::ios::binary);
        {
            testsupport::BackgroundCommand recorder(
                std::string("exec parec --device=") + testsupport::PulseServer::kSpeakers +
                ".monitor --format=s16le --rate=48000 --channels=1 --raw " + recorded);
            ASSERT_TRUE(recorder.Started());
            const auto recordedBytes = [&] {
                std::error_code ec;
                const auto size = std::filesystem::file_size(recorded, ec);
                return ec ? 0 : size;
            };
            ASSERT_TRUE(SoundWaitFor([&] { return recordedBytes() >= 48000 * 2 / 5; })) << "parec records";
            player->SetRate(rate);
            // Read the time as a display link would, so that the end is noticed.
            while (player->Rate() != 0) {
                (void)player->CurrentTime();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        player = nullptr;

        f.open(recorded, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        const Heard heard = HeardTone(samples);
        // A starved output on a loaded machine plays gaps, and the player drops what came late: a
        // third of a second of the tone is enough to measure.
        ASSERT_GE(heard.blocks, 30u) << "blocks of the 3 s tone heard";
        RecordProperty("heard_blocks_at_rate_" + std::to_string(rate), int(heard.blocks));
        EXPECT_NEAR(heard.level, kToneRms * 0.5, kToneRms * 0.08);
        EXPECT_NEAR(heard.pitch, 1000 * rate, 30);
    }
}

}  // namespace
