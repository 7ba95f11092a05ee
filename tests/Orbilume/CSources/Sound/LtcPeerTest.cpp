// LtcDecoder and LtcSource against libltc's encoder: WAV files of known times, variants made by sox,
// and the same signal played into a private PulseAudio server (tests/support/PulseServer).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Lib3/LSources/CoreData/LAsyncWorkerLoop.h"
#include "Orbilume/CSources/Sound/LtcDecoder.h"
#include "Orbilume/CSources/Sound/LtcSource.h"
#include "Platform/Audio/fake/FakeAudioSystem.h"
#include "Platform/Audio/pulse/PulseAudioSystem.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/Orbilume/CSources/Sound/LtcGenerator.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TempDir.h"

namespace {

using ltcpeer::Time;

Time ToTime(const Timecode& t) {
    return {t.hours, t.minutes, t.seconds, t.frames};
}

std::string Str(const Time& t) {
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d:%02d", t.h, t.m, t.s, t.f);
    return b;
}

std::vector<Time> Decode(const std::vector<int16_t>& samples, uint32_t* completed = nullptr) {
    LtcDecoder d;
    std::vector<Time> out;
    for (int16_t s : samples) {
        if (!d.Feed(s)) continue;
        if (completed) ++*completed;
        Timecode t;
        if (LtcDecoder::DecodeFrame(d.Bytes(), t)) out.push_back(ToTime(t));
    }
    return out;
}

// Where each decoded time sits among the encoded ones; -1 for a time that was never encoded.
std::vector<int> Positions(const std::vector<Time>& decoded, const std::vector<Time>& encoded) {
    std::vector<int> at;
    for (const Time& t : decoded) {
        int found = -1;
        for (size_t i = 0; i < encoded.size(); ++i)
            if (encoded[i] == t) found = int(i);
        at.push_back(found);
    }
    return at;
}

bool HaveSox() {
    return std::system("command -v sox >/dev/null") == 0;
}

struct LtcPeerTest : ::testing::Test {
    testsupport::TempDir dir;
    std::vector<int16_t> samples;
    std::vector<Time> times;
    static constexpr Time kStart{10, 59, 58, 0};
    static constexpr uint32_t kFrames = 250;  // 10 s

    void SetUp() override {
#ifdef ORBILUME_NO_LIBLTC
        GTEST_SKIP() << "libltc (libltc-dev) is not installed";
#endif
        ASSERT_TRUE(ltcpeer::Generate(kStart, kFrames, 48000, -20, samples, times));
        ASSERT_EQ(times.size(), kFrames);
        ASSERT_TRUE(ltcpeer::WriteWav(dir.File("ltc.wav"), samples, 48000));
    }
    // The WAV through a sox effect chain, read back as 16-bit mono.
    std::vector<int16_t> Variant(const std::string& effects, const std::string& extraInput = "") {
        std::vector<int16_t> out;
        const std::string to = dir.File("variant.wav");
        std::string cmd =
            "sox " + extraInput + " '" + dir.File("ltc.wav") + "' -b 16 '" + to + "' " + effects;
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        EXPECT_TRUE(ltcpeer::ReadThroughSox(to, out));
        return out;
    }
};

TEST_F(LtcPeerTest, DecodesTheEncodedTimesAfterTheFirstSyncWord) {
    std::vector<Time> got = Decode(samples);
    // The first frame has no sync word before it, and the mean interval warms up over it, so the
    // decoder locks at the first or second sync word; from there every frame decodes, in order.
    ASSERT_GE(got.size(), kFrames - 2);
    const size_t first = kFrames - got.size();
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], times[first + i]) << i << " " << Str(got[i]);
    EXPECT_EQ(Str(got.back()), "11:00:07:24");
}

TEST_F(LtcPeerTest, SoxVariantsDecodeToEncodedTimes) {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    std::vector<int16_t> noise;
    {
        const std::string n = dir.File("noise.wav");
        ASSERT_EQ(
            std::system(("sox -n -r 48000 -c 1 -b 16 '" + n + "' synth 10 whitenoise vol 0.02").c_str()), 0);
    }
    struct Case {
        const char* what;
        std::string effects;
        std::string extraInput;
        size_t atLeast;  // frames decoded
    } cases[] = {
        {"as written", "", "", kFrames - 2},
        {"resampled to 44.1 kHz", "rate 44100", "", kFrames - 2},
        {"at -40 dBFS", "vol -20dB", "", kFrames - 2},
        {"with noise at -34 dBFS", "", "-m '" + dir.File("noise.wav") + "'", kFrames - 10},
        {"with silent gaps", "pad 0.5@3 0.3@6", "", kFrames - 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Time> got = Decode(Variant(c.effects, c.extraInput));
        EXPECT_GE(got.size(), c.atLeast);
        // Never a time that was not encoded, and always forward.
        std::vector<int> at = Positions(got, times);
        for (size_t i = 0; i < at.size(); ++i) {
            ASSERT_GE(at[i], 1) << Str(got[i]);
            if (i > 0) {
                ASSERT_GT(at[i], at[i - 1]) << Str(got[i]);
            }
        }
    }
}

TEST_F(LtcPeerTest, ReversedCopyNeverPublishes) {
    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    std::vector<int16_t> reversed = Variant("reverse");
    ASSERT_GT(reversed.size(), 48000u * 9);
    uint32_t completed = 0;
    EXPECT_TRUE(Decode(reversed, &completed).empty());
    EXPECT_EQ(completed, 0u);

    // Through the source too: no notification, the time stays at zero.
    LAsyncMainLoop loop;
    LtcSource src(&loop, nullptr);
    int notified = 0;
    auto listener = [](void* n, TimecodeSource*) { ++*static_cast<int*>(n); };
    src.AddListener(&notified, listener);
    std::vector<uint8_t> bytes;
    for (int16_t s : reversed) {
        bytes.push_back(uint8_t(s & 0xFF));
        bytes.push_back(uint8_t((s >> 8) & 0xFF));
    }
    for (size_t at = 0; at < bytes.size(); at += 960)
        src.OnAudio(bytes.data() + at, uint32_t(std::min<size_t>(960, bytes.size() - at)));
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(src.GetTime().Format(), "00:00:00:00");
    src.RemoveListener(&notified, listener);
}

// LTC played into "Speakers" with paplay, read by LtcSource from its monitor on a worker loop.
TEST_F(LtcPeerTest, PlayedIntoSpeakersDrivesTheSourceAndItsListeners) {
    if (!HaveSox() || std::system("command -v paplay >/dev/null") != 0)
        GTEST_SKIP() << "sox or paplay is not installed";
    testsupport::PulseServer server;
    if (!server.Ok()) GTEST_SKIP() << server.Why();
    std::unique_ptr<plat::PulseAudioSystem> sys = plat::PulseAudioSystem::Connect("orbilume-ltc-test");
    ASSERT_NE(sys, nullptr);

    auto loop = std::make_unique<LAsyncWorkerLoop>(nullptr);
    struct Heard {
        std::mutex mutex;
        std::vector<Time> times;
        int loudestDb = INT_MIN;  // the source's level as each frame is published
    } heard;
    auto listener = [](void* h, TimecodeSource* source) {
        auto* hh = static_cast<Heard*>(h);
        Time t = ToTime(source->GetTime());
        const int db = static_cast<LtcSource*>(source)->LevelDb();
        std::lock_guard<std::mutex> lock(hh->mutex);
        hh->times.push_back(t);
        hh->loudestDb = std::max(hh->loudestDb, db);
    };
    {
        LtcSource src(loop.get(), sys.get());
        src.AddListener(&heard, listener);
        SoundInputSpec spec;
        spec.device = LString("Speakers");
        ASSERT_TRUE(src.Open(spec));
        EXPECT_EQ(src.Converter().Stride(), 2u);
        // The first 4 s.
        const std::string wav = dir.File("ltc-4s.wav");
        ASSERT_TRUE(ltcpeer::WriteWav(wav, std::vector<int16_t>(samples.begin(), samples.begin() + 48000 * 4),
                                      48000));
        ASSERT_EQ(std::system(("paplay --device=" + std::string(testsupport::PulseServer::kSpeakers) + " '" +
                               wav + "'")
                                  .c_str()),
                  0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        src.Close();
        src.RemoveListener(&heard, listener);
    }
    loop.reset();
    std::lock_guard<std::mutex> lock(heard.mutex);
    // The monitor resamples to the server's 44.1 kHz; most frames still arrive, in order, as encoded.
    ASSERT_GE(heard.times.size(), 50u);
    // Read while the code plays: once it has ended the level falls to the floor within milliseconds.
    EXPECT_GT(heard.loudestDb, -60);
    std::vector<int> at = Positions(heard.times, times);
    for (size_t i = 0; i < at.size(); ++i) {
        ASSERT_GE(at[i], 1) << Str(heard.times[i]);
        if (i > 0) {
            ASSERT_GT(at[i], at[i - 1]);
        }
    }
}

// LTC at each rate through the sound input (a fake device at 48 kHz): every published time carries the
// signal's rate and sits within one frame of where its frame lies in the audio.
TEST(LtcRatePeerTest, EveryRateReadsRightThroughTheSoundInput) {
#ifdef ORBILUME_NO_LIBLTC
    GTEST_SKIP() << "libltc (libltc-dev) is not installed";
#endif
    struct Rate {
        double fps;
        uint32_t code;
        double frameMs;
    };
    const Rate rates[] = {
        {24, 24, 1000.0 / 24}, {25, 25, 40}, {29.97, 29, 1001.0 / 30}, {30, 30, 1000.0 / 30}};
    for (const Rate& r : rates) {
        SCOPED_TRACE(r.fps);
        // Across a minute, where drop-frame time skips its labels 0 and 1.
        const Time start{10, 0, 58, 0};
        std::vector<int16_t> samples;
        std::vector<Time> times;
        ASSERT_TRUE(ltcpeer::Generate(start, uint32_t(r.fps * 4), 48000, -20, samples, times, r.fps));
        plat::FakeAudioSystem sys;
        plat::FakeAudioDevice line;
        line.name = "Line In";
        line.rate = 48000;
        ASSERT_TRUE(sys.SetDefaultDevice(plat::AudioScope::kInput, sys.Add(line)));
        LAsyncMainLoop loop;
        LtcSource src(&loop, &sys);
        struct Heard {
            std::vector<Timecode> times;
            std::vector<size_t> at;  // samples delivered when it was heard
            size_t delivered = 0;
        } heard;
        auto listener = [](void* h, TimecodeSource* source) {
            auto* hh = static_cast<Heard*>(h);
            hh->times.push_back(source->GetTime());
            hh->at.push_back(hh->delivered);
        };
        src.AddListener(&heard, listener);
        ASSERT_TRUE(src.Open(SoundInputSpec()));
        plat::FakeCaptureUnit* unit = sys.LastCaptureUnit();
        ASSERT_NE(unit, nullptr);
        unit->SetGenerator([&](uint8_t* out, uint64_t first, uint32_t frames, uint32_t bytesPerFrame) {
            for (uint32_t i = 0; i < frames; ++i) {
                const int16_t v = first + i < samples.size() ? samples[size_t(first + i)] : 0;
                for (uint32_t b = 0; b < bytesPerFrame; b += 2) {
                    out[i * bytesPerFrame + b] = uint8_t(v & 0xFF);
                    out[i * bytesPerFrame + b + 1] = uint8_t((v >> 8) & 0xFF);
                }
            }
        });
        for (size_t done = 0; done < samples.size(); done += 480) {
            ASSERT_GE(unit->Deliver(480), 0);
            heard.delivered = done + 480;
            for (int i = 0; i < 3; ++i) plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
        }
        src.RemoveListener(&heard, listener);
        src.Close();
        ASSERT_GE(heard.times.size(), times.size() * 8 / 10);
        Timecode first;
        first.Init(r.code);
        first.Set(uint8_t(start.h), uint8_t(start.m), uint8_t(start.s), uint8_t(start.f));
        const double startMs = first.ToCount(1000);
        for (size_t i = 0; i < heard.times.size(); ++i) {
            const Timecode& t = heard.times[i];
            // From the second frame on, the rate is the signal's.
            if (i > 0) {
                EXPECT_EQ(t.code, r.code) << t.Format();
            }
            // The frame that just ended began one frame before the end of the audio heard so far,
            // less up to one chunk (10 ms) of audio delivered after it.
            const double endMs = startMs + heard.at[i] * 1000.0 / 48000;
            const double ms = t.ToCount(1000);
            EXPECT_NEAR(ms, endMs - r.frameMs - 5, r.frameMs) << t.Format() << " at " << heard.at[i];
        }
    }
}

}  // namespace
