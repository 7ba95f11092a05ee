// LtcDecoder and LtcSource against libltc's encoder: WAV files of known times, variants made by sox,
// and the same signal played into a private PulseAudio server (tests/support/peers/PulseServer).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Lib3/LSources/CoreData/LAsyncMainLoop.h"
#include "Lib3/LSources/CoreData/LAsyncWorkerLoop.h"
#include "Orbilume/CSources/Document/CSeqcTimer.h"
#include "Orbilume/CSources/Sound/LtcDecoder.h"
#include "Orbilume/CSources/Sound/LtcSource.h"
#include "Platform/Audio/fake/FakeAudioSystem.h"
#include "Platform/Audio/pulse/PulseAudioSystem.h"
#include "Platform/Foundation/RunLoop.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/fakes/SeqTimerRunner.h"
#include "tests/support/loops/SeqTestLoop.h"
#include "tests/support/media/LtcGenerator.h"
#include "tests/support/peers/PulseServer.h"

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

// LtcSource open on a fake 48 kHz line input: Play delivers samples in 10 ms chunks, turning the
// loop after each, and keeps every published time with the samples delivered by then.
struct FakeLine {
    // The source on `loop`, else on a main loop of its own.
    explicit FakeLine(LAsyncLoop* loop = nullptr) : src(loop ? loop : &ownLoop.emplace(), &sys) {}

    plat::FakeAudioSystem sys;
    std::optional<LAsyncMainLoop> ownLoop;
    LtcSource src;
    std::vector<Timecode> times;
    std::vector<bool> located;  // per time
    std::vector<size_t> at;
    size_t delivered = 0;
    const std::vector<int16_t>* samples = nullptr;
    plat::FakeCaptureUnit* unit = nullptr;

    static void Heard(void* self, TimecodeSource* source) {
        auto* line = static_cast<FakeLine*>(self);
        bool located = false;
        line->times.push_back(source->GetTime(&located));
        line->located.push_back(located);
        line->at.push_back(line->delivered);
    }
    void Open() {
        plat::FakeAudioDevice device;
        device.name = "Line In";
        device.rate = 48000;
        ASSERT_TRUE(sys.SetDefaultDevice(plat::AudioScope::kInput, sys.Add(device)));
        src.AddListener(this, Heard);
        ASSERT_TRUE(src.Open(SoundInputSpec()));
        unit = sys.LastCaptureUnit();
        ASSERT_NE(unit, nullptr);
        unit->SetGenerator([this](uint8_t* out, uint64_t first, uint32_t frames, uint32_t bytesPerFrame) {
            for (uint32_t i = 0; i < frames; ++i) {
                const int16_t v = first + i < samples->size() ? (*samples)[size_t(first + i)] : 0;
                for (uint32_t b = 0; b < bytesPerFrame; b += 2) {
                    out[i * bytesPerFrame + b] = uint8_t(v & 0xFF);
                    out[i * bytesPerFrame + b + 1] = uint8_t((v >> 8) & 0xFF);
                }
            }
        });
    }
    // after() runs once each chunk is delivered; without it the main loop turns.
    void Play(const std::vector<int16_t>& all, const std::function<void()>& after = {}) {
        samples = &all;
        for (size_t done = 0; done < all.size(); done += 480) {
            ASSERT_GE(unit->Deliver(480), 0);
            delivered = done + 480;
            if (after) {
                after();
                continue;
            }
            for (int i = 0; i < 3; ++i) plat::RunLoop::Main()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
        }
    }
    ~FakeLine() {
        src.RemoveListener(this, Heard);
        src.Close();
    }
};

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
        FakeLine line;
        ASSERT_NO_FATAL_FAILURE(line.Open());
        ASSERT_NO_FATAL_FAILURE(line.Play(samples));
        ASSERT_GE(line.times.size(), times.size() * 8 / 10);
        Timecode first;
        first.Init(r.code);
        first.Set(uint8_t(start.h), uint8_t(start.m), uint8_t(start.s), uint8_t(start.f));
        const double startMs = first.ToCount(1000);
        for (size_t i = 0; i < line.times.size(); ++i) {
            const Timecode& t = line.times[i];
            // From the first frame on, the rate is the signal's.
            EXPECT_EQ(t.code, r.code) << t.Format();
            // The frame that just ended began one frame before the end of the audio heard so far,
            // less up to one chunk (10 ms) of audio delivered after it.
            const double endMs = startMs + line.at[i] * 1000.0 / 48000;
            const double ms = t.ToCount(1000);
            EXPECT_NEAR(ms, endMs - r.frameMs - 5, r.frameMs) << t.Format() << " at " << line.at[i];
        }
    }
}

// A sequence timer following LTC from a fake line on a worker loop of the fake clock; the line is
// opened by the case.
struct LineTimer {
    LineTimer() {
        player.timer = &timer;
        timer.SetSyncSource(CSeqcTimer::kLtc);
    }
    ~LineTimer() { timer.SetSyncSource(CSeqcTimer::kInternal); }

    seqtest::SeqTestLoop loop;
    FakeLine line{loop.Worker()};
    seqtest::TimerRunner player;
    CSeqcTimer timer{&player, loop.Worker(), Sources(&line.src)};

    static TimecodeSourceGroup Sources(TimecodeSource* ltc) {
        TimecodeSourceGroup g;
        g.ltc = ltc;
        return g;
    }
};

// A rate LTC is sent at: frames a second, the rate code it reads as, frame numbers a second.
struct SignalRate {
    double fps;
    uint32_t code;
    int perSecond;
};

// One reader, never closed, hears a generator switched between the four rates while it plays, each
// parked, jogged and running: every frame it publishes carries its label and the rate it was sent at,
// from the first frame after each switch.
TEST(LtcRatePeerTest, RatesSwitchParkedJoggedAndRunningWithoutClosingTheReader) {
#ifdef ORBILUME_NO_LIBLTC
    GTEST_SKIP() << "libltc (libltc-dev) is not installed";
#endif
    // Each rate comes after a different one; 24 fps first parks right after 30 fps runs.
    const SignalRate rates[] = {{30, 30, 30}, {24, 24, 24}, {29.97, 29, 30},
                                {25, 25, 25}, {24, 24, 24}, {30, 30, 30}};
    std::vector<ltcpeer::Segment> segments;
    std::vector<uint32_t> codes;  // per segment
    int hour = 0;
    for (const SignalRate& r : rates) {
        ++hour;
        const int last = r.perSecond - 1;
        // Parked on the second's last frame (00:00:10:23 at 24 fps).
        segments.push_back({r.fps, std::vector<Time>(12, Time{hour, 0, 10, last})});
        // Jogged: back and forth, and still for a while, within the second.
        const int jog[] = {3, 4, 4, 3, 2, 5, 9, 9, 8, 12, 11, 11, 14};
        std::vector<Time> jogged;
        for (int f : jog) jogged.push_back({hour, 0, 12, f});
        segments.push_back({r.fps, jogged});
        // Running across a second.
        std::vector<Time> running;
        for (int i = 0; i < r.perSecond * 2; ++i)
            running.push_back({hour, 1, 20 + i / r.perSecond, i % r.perSecond});
        segments.push_back({r.fps, running});
        for (int k = 0; k < 3; ++k) codes.push_back(r.code);
    }
    std::vector<int16_t> samples;
    std::vector<size_t> ends;
    ASSERT_TRUE(ltcpeer::GenerateSegments(segments, 48000, -20, samples, ends));
    // Where each frame's 64 data bits end (the sync word is its last fifth): there it is decoded.
    struct Sent {
        Time label;
        uint32_t code;
        size_t decodedAt;
        size_t segment;
    };
    std::vector<Sent> sent;
    size_t frame = 0;
    for (size_t k = 0; k < segments.size(); ++k) {
        for (const Time& label : segments[k].labels) {
            const size_t begin = frame ? ends[frame - 1] : 0;
            sent.push_back({label, codes[k], ends[frame] - (ends[frame] - begin) / 5, k});
            ++frame;
        }
    }

    FakeLine line;
    ASSERT_NO_FATAL_FAILURE(line.Open());
    ASSERT_NO_FATAL_FAILURE(line.Play(samples));
    std::vector<size_t> heardPerSegment(segments.size());
    size_t before = 0;
    for (size_t i = 0; i < line.times.size(); ++i) {
        // The frames decoded in the chunk that ended at line.at[i] (a few samples either side).
        const Time got = ToTime(line.times[i]);
        const Sent* match = nullptr;
        for (const Sent& s : sent)
            if (s.decodedAt + 4 > before && s.decodedAt <= line.at[i] + 4 && s.label == got) match = &s;
        before = line.at[i];
        ASSERT_NE(match, nullptr) << Str(got) << " at " << line.at[i];
        EXPECT_EQ(line.times[i].code, match->code) << Str(got) << " at " << line.at[i];
        ++heardPerSegment[match->segment];
    }
    for (size_t k = 0; k < segments.size(); ++k) {
        // A switch may cost the frame it cuts, and the first sync word after it.
        EXPECT_GE(heardPerSegment[k] + 2, segments[k].labels.size()) << "segment " << k;
    }
}

// A sequence timer following LTC from one reader at each rate, on a fake clock that moves with the
// audio delivered: parked code holds it at the frame sent, running code moves it with the signal.
// Prints the locate error in frames: parked against the frame's label, running against the
// signal's time at each moment (the frame playing and how far into it).
TEST(LtcRatePeerTest, SequenceTimerLocatesToTheCodeAtEachRate) {
#ifdef ORBILUME_NO_LIBLTC
    GTEST_SKIP() << "libltc (libltc-dev) is not installed";
#endif
    const SignalRate rates[] = {{30, 30, 30}, {24, 24, 24}, {29.97, 29, 30}, {25, 25, 25}};
    LineTimer chase;
    ASSERT_NO_FATAL_FAILURE(chase.line.Open());
    seqtest::SeqTestLoop& loop = chase.loop;
    FakeLine& line = chase.line;
    CSeqcTimer& timer = chase.timer;
    // Each rate after another one: parked for a second at hh:00:10:(last), then running from
    // hh:02:30:00 for two seconds, then silent until the watchdog has parked the timer.
    std::vector<int16_t> samples;
    std::vector<size_t> ends;
    std::vector<ltcpeer::Segment> segments;
    int hour = 0;
    for (const SignalRate& r : rates) {
        ++hour;
        segments.push_back(
            {r.fps, std::vector<Time>(size_t(r.perSecond), Time{hour, 0, 10, r.perSecond - 1})});
        std::vector<Time> running;
        for (int i = 0; i < r.perSecond * 2; ++i)
            running.push_back({hour, 2, 30 + i / r.perSecond, i % r.perSecond});
        segments.push_back({r.fps, running});
    }
    ASSERT_TRUE(ltcpeer::GenerateSegments(segments, 48000, -20, samples, ends));
    // Silence between the rates: 2.5 s, longer than the watchdog.
    std::vector<int16_t> all;
    std::vector<size_t> segmentStart, segmentEnd;
    size_t frame = 0, from = 0;
    for (size_t k = 0; k < segments.size(); ++k) {
        segmentStart.push_back(all.size());
        const size_t to = ends[frame + segments[k].labels.size() - 1];
        all.insert(all.end(), samples.begin() + long(from), samples.begin() + long(to));
        segmentEnd.push_back(all.size());
        frame += segments[k].labels.size();
        from = to;
        if (k % 2 == 1) all.insert(all.end(), 48000 * 5 / 2, 0);
    }
    struct Error {
        double parked = 0, runningLow = 1e9, runningHigh = -1e9;
    };
    std::vector<Error> errors(std::size(rates));
    line.Play(all, [&] {
        loop.Advance(10, 10);
        const size_t at = line.delivered;
        for (size_t k = 0; k < segments.size(); ++k) {
            if (at <= segmentStart[k] || at > segmentEnd[k]) continue;
            const SignalRate& r = rates[k / 2];
            Timecode label;
            label.Init(r.code);
            const Time& l = segments[k].labels.front();
            label.Set(uint8_t(l.h), uint8_t(l.m), uint8_t(l.s), uint8_t(l.f));
            const double frameMs = r.code == 29 ? 1001.0 / 30 : 1000.0 / r.code;
            const double position = timer.Position();
            if (k % 2 == 0) {
                // The last reading of the parked second.
                if (at + 480 > segmentEnd[k])
                    errors[k / 2].parked = (position - label.ToCount(1000)) / frameMs;
                continue;
            }
            // Running, once locked (the second half): the signal's time is its first label plus the
            // audio played since.
            if (at < segmentStart[k] + (segmentEnd[k] - segmentStart[k]) / 2) continue;
            const double now = label.ToCount(1000) + (at - segmentStart[k]) * 1000.0 / 48000;
            const double e = (position - now) / frameMs;
            errors[k / 2].runningLow = std::min(errors[k / 2].runningLow, e);
            errors[k / 2].runningHigh = std::max(errors[k / 2].runningHigh, e);
        }
    });
    for (size_t i = 0; i < std::size(rates); ++i) {
        std::printf("LTC %.2f fps: parked %+.2f frames, running %+.2f..%+.2f frames\n", rates[i].fps,
                    errors[i].parked, errors[i].runningLow, errors[i].runningHigh);
        EXPECT_LE(std::abs(errors[i].parked), 1.5) << rates[i].fps;
        EXPECT_GE(errors[i].runningLow, -1.5) << rates[i].fps;
        EXPECT_LE(errors[i].runningHigh, 1.0) << rates[i].fps;
    }
}

// Code that runs into a frame and parks there (24 fps 00:00:10:23, 25 fps 00:00:10:24), read as on a
// loaded machine: the audio reaches the reader in bursts of 10 to 250 ms while the clock runs on.
// Once the frame has come twice the timer stands on it, within one frame, for as long as it is held.
TEST(LtcRatePeerTest, ParkedCodeHoldsTheTimerOnItsFrameThroughLateDeliveries) {
#ifdef ORBILUME_NO_LIBLTC
    GTEST_SKIP() << "libltc (libltc-dev) is not installed";
#endif
    const SignalRate rates[] = {{24, 24, 24}, {25, 25, 25}};
    for (const SignalRate& r : rates) {
        SCOPED_TRACE(r.fps);
        LineTimer chase;
        ASSERT_NO_FATAL_FAILURE(chase.line.Open());
        seqtest::SeqTestLoop& loop = chase.loop;
        FakeLine& line = chase.line;
        CSeqcTimer& timer = chase.timer;

        const Time parked{0, 0, 10, r.perSecond - 1};
        std::vector<Time> running;
        for (int i = 0; i < r.perSecond * 2 - 1; ++i)
            running.push_back({0, 0, 8 + i / r.perSecond, i % r.perSecond});
        const size_t heldFrames = size_t(r.perSecond) * 12;
        std::vector<int16_t> samples;
        std::vector<size_t> ends;
        ASSERT_TRUE(ltcpeer::GenerateSegments(
            {{r.fps, running}, {r.fps, std::vector<Time>(heldFrames, parked)}}, 48000, -20, samples, ends));
        // Decoded where the second parked frame's data bits end.
        const size_t second = running.size() + 1;
        const size_t repeatedAt = ends[second] - (ends[second] - ends[second - 1]) / 5;

        Timecode label;
        label.Init(r.code);
        label.Set(0, 0, 10, uint8_t(r.perSecond - 1));
        const double frameMs = 1000.0 / r.perSecond;
        const double target = label.ToCount(1000);
        line.samples = &samples;
        // Chunks of 10 ms held back and handed over together, as a starved reader gets them.
        const uint32_t bursts[] = {1, 1, 3, 1, 8, 1, 2, 15, 1, 25, 1, 4, 12, 1, 20};
        double worst = 0;
        size_t readings = 0, pending = 0, burst = 0, step = 0;
        for (size_t played = 0; played + 480 <= samples.size(); played += 480) {
            loop.Advance(10, 10);
            pending += 480;
            if (++step >= bursts[burst % std::size(bursts)]) {
                ASSERT_GE(line.unit->Deliver(uint32_t(pending)), 0);
                line.delivered += pending;
                pending = 0;
                step = 0;
                ++burst;
                loop.Settle();
            }
            if (line.delivered < repeatedAt) continue;
            ++readings;
            worst = std::max(worst, std::abs(timer.Position() - target) / frameMs);
        }
        std::printf("LTC %.0f fps parked %zu readings over %.1f s: worst %.2f frames off\n", r.fps, readings,
                    double(readings) / 100, worst);
        EXPECT_GT(readings, 1000u);
        EXPECT_LE(worst, 1.0);
    }
}

// Parked code with a gap in it (a starved player, a cable touched): every frame after the first,
// the first after the gap too, is published as a located time, whatever rate that frame reads at.
TEST(LtcRatePeerTest, ParkedCodeStaysParkedAcrossAGap) {
#ifdef ORBILUME_NO_LIBLTC
    GTEST_SKIP() << "libltc (libltc-dev) is not installed";
#endif
    for (double fps : {24.0, 25.0}) {
        SCOPED_TRACE(fps);
        std::vector<int16_t> held, samples;
        std::vector<size_t> ends;
        ASSERT_TRUE(ltcpeer::GenerateSegments({{fps, std::vector<Time>(25, Time{0, 1, 10, 23})}}, 48000, -20,
                                              held, ends));
        samples = held;
        samples.insert(samples.end(), 14400, 0);  // 0.3 s, longer than a dropout's 1/8 s
        samples.insert(samples.end(), held.begin(), held.end());
        FakeLine line;
        ASSERT_NO_FATAL_FAILURE(line.Open());
        ASSERT_NO_FATAL_FAILURE(line.Play(samples));
        ASSERT_GE(line.times.size(), 30u);
        for (size_t i = 0; i < line.times.size(); ++i) {
            EXPECT_EQ(Str(ToTime(line.times[i])), "00:01:10:23") << i;
            EXPECT_EQ(line.located[i], i > 0) << i;
        }
    }
}

}  // namespace
