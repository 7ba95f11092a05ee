/*
 * Records short movies through MovieWriter into a temporary directory, then reads them back with
 * MovieProbe and the ffmpeg tool, so the writer is judged by what another reader finds in the
 * file. A recording goes through Create, AddVideoInput, optionally AddAudioInput, StartWriting,
 * the appends and Finish, and it is probed only after Finish has returned. Video times are in
 * units of 1/600 s, audio times in sample frames. The bars drawn into a picture carry a number
 * that the probe reads back, which ties a decoded frame to the one appended. Later tests provoke
 * failures and check the status, the error text and what stays on disk.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Media/MovieWriter.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/media/MovieFixtures.h"
#include "tests/support/media/MovieProbe.h"

namespace {

using plat::MovieWriter;
using testsupport::MovieProbe;

struct MovieWriterTest : ::testing::Test {
    void SetUp() override {
        // The level holds for the whole process, so libav's messages below error level stay out of
        // the output of the tests that follow as well.
        av_log_set_level(AV_LOG_ERROR);
        // A skip raised in SetUp also keeps the test body from running, so the tests may take both
        // tools for granted.
        if (!testsupport::HaveProgram("ffprobe") || !testsupport::HaveProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    }
    testsupport::TempDir dir;

    // Writes `frames` bar frames 20 units apart (30 fps) and finishes.
    bool Record(const std::string& path, const plat::MovieVideoSettings& settings, int frames,
                std::string* error = nullptr) {
        plat::Ref<MovieWriter> w = MovieWriter::Create(path, error);
        if (!w || !w->AddVideoInput(settings) || !w->StartWriting(0)) return false;
        for (int i = 0; i < frames; ++i) {
            plat::Ref<plat::PixelBuffer> b = w->Pool()->CreatePixelBuffer();
            testsupport::DrawBars(b.get(), i);
            // The first frame is at 20, not at the start time 0, and frame i at 20 * (i + 1): 60
            // frames end at 1200 units, which is 2 s. A refused append only ends the loop; the
            // result still comes from Finish, which has to return false after a failure.
            if (!w->AppendPixelBuffer(b.get(), 20 * (i + 1))) break;
        }
        const bool ok = w->Finish();
        // The message is copied out here because the writer is released when this function
        // returns.
        if (error) *error = w->Error();
        return ok;
    }
};

// Sets only the codec and the size; the key frame interval, quality and other settings keep their
// defaults unless the caller changes them afterwards.
plat::MovieVideoSettings Video(const char* codec, int w, int h) {
    plat::MovieVideoSettings s;
    s.codec = codec;
    s.width = w;
    s.height = h;
    return s;
}

TEST_F(MovieWriterTest, VideoCodecsAreWrittenAtTimeScale600WithTheirTagsAndFrames) {
    // Each movie has 60 frames, so an interval of 100 is longer than the movie, while 10 forces
    // several key frames. A JPEG picture stands alone, so its key frame distance is 1 even though
    // 100 is asked for.
    struct Case {
        const char* codec;
        const char* codecName;
        const char* tag;
        int keyInterval;
        int maxKeyDistance;
    } cases[] = {
        {"avc1", "h264", "avc1", 100, 100},
        {"avc1", "h264", "avc1", 10, 10},
        {"jpeg", "mjpeg", "jpeg", 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.keyInterval));
        // The interval is part of the name because two cases share a codec: avc1100.mov and
        // avc110.mov.
        const std::string path = dir.File(std::string(c.codec) + std::to_string(c.keyInterval) + ".mov");
        plat::MovieVideoSettings s = Video(c.codec, 128, 32);
        s.keyFrameInterval = c.keyInterval;
        std::string error;
        ASSERT_TRUE(Record(path, s, 60, &error)) << error;
        MovieProbe p(path);
        ASSERT_TRUE(p.Ok());
        EXPECT_EQ(p.Video("codec_name"), c.codecName);
        EXPECT_EQ(p.Video("codec_tag_string"), c.tag);
        EXPECT_EQ(p.Video("time_base"), "1/600");
        EXPECT_EQ(p.Video("width"), "128");
        EXPECT_EQ(p.Video("height"), "32");
        EXPECT_EQ(p.Video("nb_read_frames"), "60");
        // 60 frames of 20 units are 1200 / 600 = 2 s. One frame of tolerance allows for the empty
        // 20 units before the first frame.
        EXPECT_NEAR(std::stod(p.Video("duration")), 2.0, 1.0 / 30);
        EXPECT_LE(p.MaxKeyFrameDistance(), c.maxKeyDistance);
        // Frames count from 0 and Record draws the index into the picture, so frame 30 has to read
        // 30; a lost or doubled frame before it would shift the number.
        EXPECT_EQ(p.FrameBars(30), 30);
        if (std::string(c.codec) == "avc1") {
            EXPECT_EQ(p.Video("color_primaries"), "bt709");
        }
    }
}

// JPEG frames are converted and encoded on several threads: the file still holds every frame once,
// in the order appended, at the times given.
TEST_F(MovieWriterTest, ThreadedJpegEncodingKeepsEveryFrameInOrder) {
    const std::string path = dir.File("order.mov");
    std::string error;
    constexpr int kFrames = 45;
    ASSERT_TRUE(Record(path, Video("jpeg", 320, 180), kFrames, &error)) << error;
    MovieProbe p(path);
    ASSERT_TRUE(p.Ok());
    EXPECT_EQ(p.Video("nb_read_frames"), std::to_string(kFrames));
    EXPECT_EQ(p.Packets(), kFrames);
    EXPECT_NEAR(std::stod(p.Video("duration")), kFrames / 30.0, 1.0 / 30);
    std::vector<int> expected(kFrames);
    for (int i = 0; i < kFrames; ++i) expected[size_t(i)] = i;
    // Compares the numbers read from the pictures with 0 to 44 in order. The counts above would
    // still be right if two frames had changed places.
    EXPECT_EQ(p.AllFrameBars(), expected);
}

TEST_F(MovieWriterTest, JpegQualityMapsMonotonicallyOntoQScaleAndSize) {
    // Quality 0 gives the coarsest scale, 31, and quality 1 the finest, 2. A straight line between
    // them is at 16.5 for 0.5, and 17 is expected. Values outside the range act like the nearer
    // end, and NaN acts like 0.
    const std::pair<double, int> table[] = {{0, 31}, {0.5, 17}, {1, 2}, {-1, 31}, {7, 2}, {NAN, 31}};
    for (const auto& [q, scale] : table) EXPECT_EQ(plat::MovieJPEGQScale(q), scale) << q;
    // Neighbours may be equal, since 101 quality steps share at most 30 whole scales; the scale
    // just must not rise as quality does.
    for (int i = 1; i <= 100; ++i)
        EXPECT_LE(plat::MovieJPEGQScale(i / 100.0), plat::MovieJPEGQScale((i - 1) / 100.0));

    // Gives the file size of a ten-frame movie, or 0 if it cannot be read, in which case the
    // comparison below fails too when both are 0. EXPECT is used because ASSERT cannot return from
    // a lambda that yields a value.
    auto size = [&](double quality) {
        plat::MovieVideoSettings s = Video("jpeg", 320, 180);
        s.quality = quality;
        const std::string path = dir.File("q" + std::to_string(int(quality * 100)) + ".mov");
        EXPECT_TRUE(Record(path, s, 10));
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
    };
    EXPECT_GT(size(0.9), size(0.2));
}

TEST_F(MovieWriterTest, SizesAreCheckedAndOddH264SizesLoseTheirLastColumnOrRow) {
    // For avc1 an odd side is rounded down to even, so 129x33 becomes 128x32 and 1x1 has nothing
    // left; JPEG keeps 129x33. A side of 8192 is the largest accepted. Zero, negative sizes and
    // codec names other than the two supported are refused.
    struct Case {
        const char* codec;
        int w, h;
        bool ok;
        int encodedW, encodedH;
    } cases[] = {
        {"avc1", 129, 33, true, 128, 32}, {"avc1", 130, 31, true, 130, 30}, {"jpeg", 129, 33, true, 129, 33},
        {"avc1", 8192, 2, true, 8192, 2}, {"avc1", 8193, 64, false, 0, 0},  {"jpeg", 64, 9000, false, 0, 0},
        {"avc1", 0, 32, false, 0, 0},     {"avc1", 1, 1, false, 0, 0},      {"avc1", -2, 32, false, 0, 0},
        {"hevc", 64, 32, false, 0, 0},    {"", 64, 32, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
        // Three cases are recorded in full to this same path, so a writer must also replace a
        // finished movie that is already there.
        plat::Ref<MovieWriter> w = MovieWriter::Create(dir.File("size.mov"), nullptr);
        ASSERT_TRUE(w);
        EXPECT_EQ(w->AddVideoInput(Video(c.codec, c.w, c.h)), c.ok);
        if (!c.ok) {
            EXPECT_FALSE(w->Error().empty());
            EXPECT_FALSE(w->StartWriting(0));
            continue;
        }
        EXPECT_EQ(w->EncodedWidth(), c.encodedW);
        EXPECT_EQ(w->EncodedHeight(), c.encodedH);
        // Only the 8192 case gets here with such a width, as the refused sizes have already left
        // through the branch above.
        if (c.w > 1000) continue;  // the encode of the largest size is left out for time
        ASSERT_TRUE(w->StartWriting(0));
        for (int i = 0; i < 3; ++i) {
            plat::Ref<plat::PixelBuffer> b = w->Pool()->CreatePixelBuffer();
            // The pool hands out buffers of the size asked for, not the encoded size: for avc1 at
            // 129x33 the buffer is 129 wide, and the last column is lost inside the writer.
            ASSERT_EQ(b->Width(), c.w);
            testsupport::DrawBars(b.get(), 5 + i);
            ASSERT_TRUE(w->AppendPixelBuffer(b.get(), 20 * i));
        }
        ASSERT_TRUE(w->Finish()) << w->Error();
        MovieProbe p(dir.File("size.mov"));
        EXPECT_EQ(p.Video("width"), std::to_string(c.encodedW));
        EXPECT_EQ(p.Video("height"), std::to_string(c.encodedH));
        EXPECT_EQ(p.Video("nb_read_frames"), "3");
        // The frames were drawn as 5, 6 and 7, so frame 1 reads 6.
        EXPECT_EQ(p.FrameBars(1), 6);
    }
}

TEST_F(MovieWriterTest, RepeatedTimesAreDroppedNotWritten) {
    plat::Ref<MovieWriter> w = MovieWriter::Create(dir.File("repeat.mov"), nullptr);
    ASSERT_TRUE(w->AddVideoInput(Video("avc1", 128, 32)));
    ASSERT_TRUE(w->StartWriting(0));
    plat::Ref<plat::PixelBuffer> b = w->Pool()->CreatePixelBuffer();
    testsupport::DrawBars(b.get(), 1);
    // The second 20 repeats a time and 10 goes back, so only 0, 20 and 40 are written. The appends
    // still return true: a dropped frame is not a failure and the recording goes on.
    for (int64_t t : {0, 20, 20, 10, 40}) EXPECT_TRUE(w->AppendPixelBuffer(b.get(), t));
    ASSERT_TRUE(w->Finish());
    EXPECT_EQ(MovieProbe(dir.File("repeat.mov")).Video("nb_read_frames"), "3");
}

TEST_F(MovieWriterTest, AudioFormatsGiveReadableTracksOfTheAppendedSamples) {
    const std::vector<plat::MovieAudioFormat> formats = plat::AvailableMovieAudioFormats();
    ASSERT_EQ(formats.size(), 3u);
    EXPECT_EQ(formats[0].id, 1819304813u);  // 'lpcm'
    struct Case {
        uint32_t id;
        const char* codecName;
        uint32_t channels;
        uint32_t rate;
    } cases[] = {
        {plat::kMovieAudioLPCM, "pcm_s16le", 2, 48000},
        {plat::kMovieAudioLPCM, "pcm_s16le", 1, 44100},
        {plat::kMovieAudioAAC, "aac", 2, 48000},
        {plat::kMovieAudioALAC, "alac", 2, 44100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codecName + std::to_string(c.channels));
        // Both LPCM cases share this name; the mono one overwrites the stereo one, which has been
        // probed by then.
        const std::string path = dir.File(std::string("audio") + c.codecName + ".mov");
        plat::Ref<MovieWriter> w = MovieWriter::Create(path, nullptr);
        ASSERT_TRUE(w->AddVideoInput(Video("avc1", 64, 32)));
        plat::MovieAudioSettings a;
        a.formatID = c.id;
        a.channels = c.channels;
        a.sampleRate = c.rate;
        ASSERT_TRUE(w->AddAudioInput(a)) << w->Error();
        ASSERT_TRUE(w->StartWriting(0));
        // One second of a sine in odd blocks, and 10 frames of video.
        std::vector<int16_t> all;
        for (uint32_t i = 0; i < c.rate; ++i) {
            const auto v = int16_t(std::lround(8000 * std::sin(2 * M_PI * 441.0 * i / c.rate)));
            // The second channel is the first one negated, so channels that were swapped or mixed
            // together would not compare equal.
            for (uint32_t ch = 0; ch < c.channels; ++ch) all.push_back(ch ? int16_t(-v) : v);
        }
        // Block sizes run 1, 4, 13, 40, 121, 364, 1093, 1503 and so on, never above 1777, so they
        // do not line up with an encoder's frame size. The position advances by the old size
        // before the next is worked out, and it doubles as the audio time, so the blocks join
        // without a gap.
        for (uint32_t at = 0, block = 1; at < c.rate; at += block, block = block * 3 % 1777 + 1) {
            const uint32_t n = std::min(block, c.rate - at);
            ASSERT_TRUE(w->AppendAudio(all.data() + size_t(at) * c.channels, n, at));
        }
        plat::Ref<plat::PixelBuffer> b = w->Pool()->CreatePixelBuffer();
        testsupport::DrawBars(b.get(), 3);
        // All the video comes after all the sound, so the writer has to cope with tracks that are
        // not interleaved by the caller. The last frame is at 540 units, 0.9 s.
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(w->AppendPixelBuffer(b.get(), 60 * i));
        ASSERT_TRUE(w->Finish()) << w->Error();

        MovieProbe p(path);
        EXPECT_EQ(p.Audio("codec_name"), c.codecName);
        EXPECT_EQ(p.Audio("channels"), std::to_string(c.channels));
        EXPECT_EQ(p.Audio("sample_rate"), std::to_string(c.rate));
        const std::vector<int16_t> decoded = p.DecodedAudio(c.channels);
        if (c.id == plat::kMovieAudioLPCM) {
            EXPECT_NEAR(std::stod(p.Audio("duration")), 1.0, 1e-3);
            // LPCM has to come back sample for sample. Comparing inside EXPECT_TRUE keeps a
            // mismatch from printing the vectors' contents.
            EXPECT_TRUE(decoded == all) << decoded.size() << " samples, not " << all.size();
        } else {
            // Lossy or lossless, the decoded length covers what was appended.
            EXPECT_GE(decoded.size(), all.size());
        }
    }
}

TEST_F(MovieWriterTest, AGapIsSilenceAndAnOverlapIsCutOff) {
    const std::string path = dir.File("gap.mov");
    plat::Ref<MovieWriter> w = MovieWriter::Create(path, nullptr);
    ASSERT_TRUE(w->AddVideoInput(Video("avc1", 64, 32)));
    plat::MovieAudioSettings a;
    a.channels = 1;
    a.sampleRate = 8000;
    ASSERT_TRUE(w->AddAudioInput(a));
    ASSERT_TRUE(w->StartWriting(0));
    std::vector<int16_t> ones(100, 1), twos(100, 2);
    ASSERT_TRUE(w->AppendAudio(ones.data(), 100, 0));
    ASSERT_TRUE(w->AppendAudio(twos.data(), 100, 150));  // 50 samples of silence first
    ASSERT_TRUE(w->AppendAudio(ones.data(), 100, 200));  // the first 50 overlap
    plat::Ref<plat::PixelBuffer> b = w->Pool()->CreatePixelBuffer();
    testsupport::DrawBars(b.get(), 0);
    ASSERT_TRUE(w->AppendPixelBuffer(b.get(), 0));
    ASSERT_TRUE(w->Finish());
    const std::vector<int16_t> d = MovieProbe(path).DecodedAudio(1);
    // Expected layout: 0-99 ones, 100-149 silence, 150-249 twos, then 250-299 from the second half
    // of the last block. The checks below look at both sides of each seam.
    ASSERT_EQ(d.size(), 300u);
    EXPECT_EQ(d[99], 1);
    EXPECT_EQ(d[100], 0);
    EXPECT_EQ(d[149], 0);
    EXPECT_EQ(d[150], 2);
    EXPECT_EQ(d[249], 2);
    EXPECT_EQ(d[250], 1);
}

TEST_F(MovieWriterTest, FailuresAreReportedAndLeaveNoMovieBehind) {
    // A destination that cannot be created: StartWriting fails, nothing is left.
    {
        // Permission bits do not stop root from creating files, so root gets a path under /proc,
        // where no such file can be made; other users get a directory without write permission.
        const std::string path = geteuid() == 0 ? "/proc/self/orbilume-test.mov" : dir.File("ro/x.mov");
        if (geteuid() != 0) {
            ASSERT_EQ(mkdir(dir.File("ro").c_str(), 0555), 0);
        }
        plat::Ref<MovieWriter> w = MovieWriter::Create(path, nullptr);
        ASSERT_TRUE(w->AddVideoInput(Video("avc1", 64, 32)));
        EXPECT_FALSE(w->StartWriting(0));
        EXPECT_NE(w->Error().find("cannot open"), std::string::npos) << w->Error();
        EXPECT_EQ(w->GetStatus(), MovieWriter::Status::kFailed);
        EXPECT_NE(access(path.c_str(), F_OK), 0);
        EXPECT_FALSE(w->Finish());
    }
    // A link to the full device: the first write fails, later appends and Finish refuse.
    {
        const std::string path = dir.File("full.mov");
        // /dev/full can be opened, but writes to it fail with "No space left on device".
        ASSERT_EQ(symlink("/dev/full", path.c_str()), 0);
        plat::Ref<MovieWriter> w = MovieWriter::Create(path, nullptr);
        ASSERT_TRUE(w->AddVideoInput(Video("jpeg", 64, 32)));
        bool failed = false;
        // The failure may already show in StartWriting or only in one of the first five appends;
        // both are accepted, and the checks after this block hold for either.
        if (w->StartWriting(0)) {
            plat::Ref<plat::PixelBuffer> b = w->Pool()->CreatePixelBuffer();
            testsupport::DrawBars(b.get(), 0);
            for (int i = 0; i < 5 && !failed; ++i) failed = !w->AppendPixelBuffer(b.get(), 20 * i);
            EXPECT_TRUE(failed);
            // 1000 is later than the times tried before, so the refusal comes from the failed
            // state and not from the order of times.
            EXPECT_FALSE(w->AppendPixelBuffer(b.get(), 1000));
        }
        EXPECT_EQ(w->GetStatus(), MovieWriter::Status::kFailed);
        EXPECT_NE(w->Error().find("No space left"), std::string::npos) << w->Error();
        EXPECT_FALSE(w->Finish());
        struct stat st {};
        // lstat looks at the link itself, where stat would follow it to the device.
        EXPECT_EQ(lstat(path.c_str(), &st), 0);  // the link itself stays
        EXPECT_TRUE(S_ISLNK(st.st_mode));
    }
    // Released unfinished, or cancelled: the partial file goes.
    for (bool cancel : {false, true}) {
        const std::string path = dir.File(cancel ? "cancelled.mov" : "dropped.mov");
        {
            plat::Ref<MovieWriter> w = MovieWriter::Create(path, nullptr);
            ASSERT_TRUE(w->AddVideoInput(Video("jpeg", 64, 32)));
            ASSERT_TRUE(w->StartWriting(0));
            plat::Ref<plat::PixelBuffer> b = w->Pool()->CreatePixelBuffer();
            testsupport::DrawBars(b.get(), 0);
            ASSERT_TRUE(w->AppendPixelBuffer(b.get(), 0));
            // Shows that the file did exist during recording, so its absence after the scope,
            // where the writer is released, means it was removed.
            EXPECT_EQ(access(path.c_str(), F_OK), 0);
            if (cancel) w->Cancel();
        }
        EXPECT_NE(access(path.c_str(), F_OK), 0) << path;
    }
}

// A file-size limit reached while writing: the writer fails, and the file is cut back to its last
// complete fragment, which plays to its end without a decoding error.
TEST_F(MovieWriterTest, AWriteFailureKeepsTheMovieUpToItsLastCompleteFragment) {
    struct Case {
        const char* codec;
        bool audio;
    };
    for (const Case& c : {Case{"jpeg", false}, Case{"avc1", true}}) {
        SCOPED_TRACE(c.codec);
        const std::string path = dir.File(std::string("limit-") + c.codec + ".mov");
        plat::Ref<MovieWriter> w = MovieWriter::Create(path, nullptr);
        ASSERT_TRUE(w->AddVideoInput(Video(c.codec, 160, 96)));
        if (c.audio) {
            ASSERT_TRUE(w->AddAudioInput(plat::MovieAudioSettings{}));
        }
        ASSERT_TRUE(w->StartWriting(0));
        constexpr rlim_t kLimit = 2 * 1024 * 1024;
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // By default SIGXFSZ ends the process when a write crosses the limit. Ignored, it lets the
        // write fail with "File too large" instead, so this must come before the limit is lowered.
        void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = old;
        // Only the soft limit is lowered; with the hard limit untouched, the old value can be put
        // back without privileges.
        limited.rlim_cur = kLimit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        // Noise keeps the frames large, so the limit is met within a few seconds of movie.
        std::vector<int16_t> tone(1600 * 2);
        // The integer division i / 2 gives both channels of a frame the same value. 1600 frames at
        // 48 kHz last 1/30 s, the same as 20 video units, so sound and picture advance together.
        for (size_t i = 0; i < tone.size(); ++i) tone[i] = int16_t(8000 * std::sin(double(i / 2) * 0.1));
        uint32_t seed = 1;
        int appended = 0;
        // 3000 frames are only an upper bound, 100 s of movie; the loop is meant to end at a
        // refused append, and the status check below fails if it does not.
        for (int i = 0; i < 3000; ++i) {
            plat::Ref<plat::PixelBuffer> b = w->Pool()->CreatePixelBuffer();
            ASSERT_TRUE(b->Lock(0));
            // The seed runs on from frame to frame, so pictures differ, yet it starts at 1 for
            // each case and the noise is repeatable. The top byte is taken because the low bits of
            // such a generator repeat quickly. Rows are stepped by BytesPerRow, which may exceed
            // Width * 4.
            for (int32_t y = 0; y < b->Height(); ++y)
                for (int32_t x = 0; x < b->Width() * 4; ++x)
                    b->BaseAddress()[y * b->BytesPerRow() + x] =
                        uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
            b->Unlock(0);
            if (!w->AppendPixelBuffer(b.get(), 20 * i)) break;
            if (c.audio && !w->AppendAudio(tone.data(), 1600, int64_t(i) * 1600)) break;
            ++appended;
        }
        EXPECT_EQ(w->GetStatus(), MovieWriter::Status::kFailed);
        EXPECT_FALSE(w->Finish());
        // The limit applies to the whole process and is inherited by child processes, so it is
        // lifted before the file is probed and ffmpeg is run.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_NE(w->Error().find("File too large"), std::string::npos) << w->Error();
        EXPECT_TRUE(w->Kept());
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_LE(st.st_size, off_t(kLimit));
        MovieProbe probe(path);
        const int frames = std::atoi(probe.Video("nb_read_frames").c_str());
        EXPECT_GT(frames, 30);
        // Frames accepted after the last complete fragment are cut away with the tail, so fewer
        // are read than were appended; more than 30 means over a second survived.
        EXPECT_LT(frames, appended);
        if (c.audio) {
            // The count covers both channels, so 48000 values are half a second of sound at 48
            // kHz.
            EXPECT_GT(probe.DecodedAudio(2).size(), 48000u);
        }
        // The null output decodes the whole file and discards the result. At this log level ffmpeg
        // prints only errors, so empty output means it met none.
        EXPECT_EQ(testsupport::CommandOutput("ffmpeg -v error -i '" + path + "' -f null - 2>&1"), "");
    }
}

}  // namespace
