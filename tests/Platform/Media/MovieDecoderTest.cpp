/*
 * Decodes movies, stills and sound and checks the result against numbers drawn into the pictures,
 * tones of known pitch, and the ffprobe and ffmpeg command line tools. The fixture movies run at
 * 30 frames per second and carry their frame number as bars, so a time t maps to frame t * 30 and
 * a wrong, missing or repeated frame shows as a wrong number. Further tests feed in damaged,
 * oversized and lying files, which must be refused or decoded to an end within a memory budget.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/mem.h>
}

#include "Platform/Media/MovieDecoder.h"
#include "Platform/Media/MovieFrameConverter.h"
#include "Platform/Video/PixelBuffer.h"
#include "tests/support/basics/CommandOutput.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/media/MovieFixtures.h"

using namespace plat;
using testsupport::MovieFixtures;

namespace {

class MovieDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Problem() holds the reason the fixtures cannot be used, which becomes the skip message;
        // empty means they are ready.
        if (!MovieFixtures::Get().Problem().empty()) GTEST_SKIP() << MovieFixtures::Get().Problem();
    }
    static std::string Path(const std::string& name) { return MovieFixtures::Get().Path(name); }
    static std::unique_ptr<MovieDecoder> Open(const std::string& path) {
        MovieDecoder::Options options;
        return MovieDecoder::OpenFile(path, options);
    }
    // Reads the frame number back from the converted picture. No frame gives -1, which matches no
    // expected number, so callers can pass the result of Next() or SeekExact() unchecked.
    static int Number(const Ref<MovieFrame>& frame) {
        if (!frame) return -1;
        MovieFrameConverter converter;
        Ref<PixelBuffer> buffer = converter.Convert(*frame);
        return testsupport::BarsNumber(buffer.get());
    }
    // The output options leave just the bare value for atof. Empty output turns into 0, so a
    // failed ffprobe shows up as a mismatch in the comparison.
    static double Probe(const std::string& path, const std::string& entry) {
        std::string out = testsupport::CommandOutput("ffprobe -v error -show_entries " + entry +
                                                     " -of default=nw=1:nk=1 " + path);
        return std::atof(out.c_str());
    }
    // ffmpeg's own frame at t, read from its gray output.
    static int ReferenceNumber(const std::string& path, double t) {
        std::string out =
            testsupport::CommandOutput("ffmpeg -nostdin -v error -ss " + std::to_string(t) + " -i " + path +
                                       " -frames:v 1 -f rawvideo -pix_fmt gray -");
        // Gray output has one byte per pixel, so a 128 x 32 picture is 4096 bytes; less means that
        // ffmpeg gave no whole frame.
        if (out.size() < 128 * 32) return -1;
        // Row 16 starts at byte 16 * 128 = 2048, halfway down the 32 rows and so away from the top
        // and bottom edges.
        return testsupport::BarsNumberFromRow(reinterpret_cast<const uint8_t*>(out.data()) + 16 * 128, 1);
    }
};

TEST_F(MovieDecoderTest, InfoAgreesWithFFprobe) {
    struct Case {
        const char* name;
        bool audio;
        bool intraOnly;
    } cases[] = {{"bars.mp4", true, false}, {"bars.mov", false, false}, {"mjpeg.avi", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = Open(Path(c.name));
        ASSERT_TRUE(decoder);
        const MovieInfo& info = decoder->Info();
        EXPECT_TRUE(info.hasVideo);
        EXPECT_EQ(info.hasAudio, c.audio);
        EXPECT_NEAR(info.duration, Probe(Path(c.name), "format=duration"), 1e-3);
        EXPECT_EQ(info.width, 128);
        EXPECT_EQ(info.height, 32);
        EXPECT_DOUBLE_EQ(info.naturalWidth, 128);
        EXPECT_NEAR(info.frameRate, 30, 1e-6);
        EXPECT_EQ(info.intraOnly, c.intraOnly);
        EXPECT_FALSE(info.isImage);
    }
}

TEST_F(MovieDecoderTest, DecodesEveryFrameInOrder) {
    for (const char* name : {"bars.mp4", "mjpeg.avi", "intra.mp4"}) {
        SCOPED_TRACE(name);
        auto decoder = Open(Path(name));
        ASSERT_TRUE(decoder);
        int expected = 0;
        while (Ref<MovieFrame> frame = decoder->Next()) {
            EXPECT_EQ(Number(frame), expected);
            EXPECT_NEAR(frame->Time(), expected / 30.0, 1e-3);
            ++expected;
        }
        // The loop ends at the first null frame, so without this count a decoder that stopped
        // early would pass.
        EXPECT_EQ(expected, MovieFixtures::kFrames);
        EXPECT_TRUE(decoder->AtEnd());
    }
}

TEST_F(MovieDecoderTest, ExactSeekMatchesFFmpeg) {
    // The order jumps back and forth, so seeks go both ways from where the decoder stands; 5.0
    // lies past the 3 s end.
    const double times[] = {1.5, 0, 0.99, 1.0, 2.51, 0.0334, 2.99, 5.0};
    for (const char* name : {"bars.mp4", "mjpeg.avi"}) {
        auto decoder = Open(Path(name));
        ASSERT_TRUE(decoder);
        for (double t : times) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(t));
            Ref<MovieFrame> frame = decoder->SeekExact(t);
            // A time inside a frame belongs to that frame: 0.99 * 30 = 29.7 gives 29. The 1e-6
            // keeps a product that lands just under a whole number from losing a frame. Past the
            // end the last frame, 89, is expected.
            int expected = t >= 3 ? 89 : static_cast<int>(t * 30 + 1e-6);
            EXPECT_EQ(Number(frame), expected);
            // ffmpeg's -ss gives the frame that starts at t, so only frame times compare.
            if (t < 3 && std::abs(t * 30 - expected) < 1e-9) {
                // Of the times above, 1.5, 0 and 1.0 get here, as frames 45, 0 and 30.
                EXPECT_EQ(ReferenceNumber(Path(name), t), expected);
            }
            // Decoding continues after the seek target.
            if (expected < 89) {
                EXPECT_EQ(Number(decoder->Next()), expected + 1);
            }
        }
    }
}

TEST_F(MovieDecoderTest, SpanHoldsFramesFromKeyFrameAndDropsEarliestOverBound) {
    auto decoder = Open(Path("bars.mp4"));
    ASSERT_TRUE(decoder);
    std::vector<Ref<MovieFrame>> span;
    // A bound of 1 GiB is far more than these small frames need, so none is dropped and the whole
    // span can be checked.
    decoder->DecodeSpan(1.5, size_t{1} << 30, span);
    // From ffprobe's last key frame at or before 1.5 s up to frame 45.
    std::string keys = testsupport::CommandOutput(
        "ffprobe -v error -select_streams v -skip_frame nokey "
        "-show_entries frame=pts_time -of csv=p=0 " +
        Path("bars.mp4"));
    // ffprobe prints one time per line in rising order, so the last one that passes the test wins.
    // A key frame at 1.0 s, for example, becomes frame 30.
    int key = -1;
    for (const char* p = keys.c_str(); *p;) {
        double t = std::strtod(p, nullptr);
        if (t <= 1.5 + 1e-6) key = static_cast<int>(std::lround(t * 30));
        while (*p && *p != '\n') ++p;
        while (*p == '\n') ++p;
    }
    ASSERT_GE(key, 0);
    // Frames key to 45, both included: a key frame at 30 would give 46 - 30 = 16 frames.
    ASSERT_EQ(span.size(), static_cast<size_t>(46 - key));
    for (size_t i = 0; i < span.size(); ++i) EXPECT_EQ(Number(span[i]), key + static_cast<int>(i));
    const size_t one = span.front()->ByteSize();
    // Room for four frames keeps the four nearest the target, 42 to 45. The same vector is passed
    // again and ends up with 4 entries, so its old contents are replaced.
    decoder->DecodeSpan(1.5, one * 4, span);
    ASSERT_EQ(span.size(), 4u);
    EXPECT_EQ(Number(span.front()), 42);
    EXPECT_EQ(Number(span.back()), 45);
}

TEST_F(MovieDecoderTest, StillImagesAreOneShortFrame) {
    for (const char* name : {"still.png", "still.jpg"}) {
        SCOPED_TRACE(name);
        auto decoder = Open(Path(name));
        ASSERT_TRUE(decoder);
        EXPECT_TRUE(decoder->Info().isImage);
        EXPECT_GT(decoder->Info().duration, 0);
        EXPECT_LT(decoder->Info().duration, 0.1);
        EXPECT_EQ(Number(decoder->SeekExact(0)), 0);
        // A time past the short duration still gives the one picture.
        EXPECT_EQ(Number(decoder->SeekExact(1)), 0);
    }
}

TEST_F(MovieDecoderTest, BadInputFailsOrEndsCleanly) {
    testsupport::TempDir dir;
    dir.Write("junk.mov", std::string(5000, 'x'));
    dir.Write("empty.mov", "");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so the
    // open below must fail without waiting.
    ASSERT_EQ(mkfifo(dir.File("fifo.mov").c_str(), 0600), 0);
    // A mov whose index is at its end, cut before it.
    std::ifstream in(Path("bars.mov"), std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    dir.Write("cut.mov", whole.substr(0, whole.size() / 2));
    // missing.mov is not written above and stands for a path that does not exist.
    for (const char* name : {"junk.mov", "empty.mov", "fifo.mov", "cut.mov", "missing.mov"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Open(dir.File(name)));
    }
    EXPECT_FALSE(Open(dir.Path()));

    // A faststart file cut in the middle plays up to the cut.
    std::ifstream fin(Path("faststart.mp4"), std::ios::binary);
    std::string fast((std::istreambuf_iterator<char>(fin)), std::istreambuf_iterator<char>());
    dir.Write("cutfast.mp4", fast.substr(0, fast.size() / 2));
    auto decoder = Open(dir.File("cutfast.mp4"));
    ASSERT_TRUE(decoder);
    int frames = 0;
    int last = -1;
    while (Ref<MovieFrame> frame = decoder->Next()) {
        int n = Number(frame);
        // Numbers must rise but may skip, since only the order is promised up to the cut.
        EXPECT_GT(n, last);
        last = n;
        ++frames;
    }
    EXPECT_GT(frames, 0);
    EXPECT_LT(frames, MovieFixtures::kFrames);
    EXPECT_TRUE(decoder->AtEnd());

    // Flipped bits in the packets: decoding goes on to the end.
    std::string flipped = fast;
    // Starts a quarter into the file, because faststart puts the index at the front and the damage
    // is meant for the packets. One byte in every 997 has four of its bits flipped.
    for (size_t i = fast.size() / 4; i < fast.size(); i += 997)
        flipped[i] = static_cast<char>(flipped[i] ^ 0x5A);
    dir.Write("flipped.mp4", flipped);
    decoder = Open(dir.File("flipped.mp4"));
    ASSERT_TRUE(decoder);
    int decoded = 0;
    while (decoder->Next()) ++decoded;
    EXPECT_TRUE(decoder->AtEnd());
    // Damaged frames may be lost, so only some output is required. The seek that follows has no
    // expected result; it has to return.
    EXPECT_GT(decoded, 0);
    (void)decoder->SeekExact(1.5);
}

TEST_F(MovieDecoderTest, OversizedPicturesAreRefused) {
    testsupport::TempDir dir;
    // A valid stream header that claims 20000 x 16: refused before the decoder allocates it.
    ASSERT_TRUE(
        testsupport::Shell("ffmpeg -nostdin -v error -y -f lavfi -i color=s=20000x16:r=1 -frames:v 1 "
                           "-c:v mjpeg " +
                           dir.File("wide.avi")));
    EXPECT_FALSE(Open(dir.File("wide.avi")));
}

TEST_F(MovieDecoderTest, SoundModeResamplesTheToneAndSeeksToTheSample) {
    MovieDecoder::Options options;
    options.soundRate = 44100;
    options.soundChannels = 2;
    std::unique_ptr<MovieDecoder> sound = MovieDecoder::OpenFile(Path("bars.mp4"), options);
    ASSERT_TRUE(sound);
    // A soundRate in the options makes this a sound decoder, read through NextSound and SeekSound.
    EXPECT_FALSE(sound->Next()) << "no video in sound mode";
    MovieSoundChunk chunk;
    double next = 0;
    size_t frames = 0;
    while (sound->NextSound(chunk)) {
        ASSERT_EQ(chunk.samples.size() % 2, 0u);
        EXPECT_NEAR(chunk.time, next, 1e-3) << "chunks follow each other";
        // Samples are interleaved stereo, so half their number is the count of sample frames: 2048
        // samples are 1024 frames, or about 0.0232 s at 44100.
        next = chunk.time + chunk.samples.size() / 2 / 44100.0;
        frames += chunk.samples.size() / 2;
    }
    EXPECT_NEAR(frames / 44100.0, 3.0, 0.05);

    ASSERT_TRUE(sound->SeekSound(1.5));
    ASSERT_TRUE(sound->NextSound(chunk));
    // One sample period of tolerance: the seek has to cut into a chunk rather than start at the
    // nearest packet.
    EXPECT_NEAR(chunk.time, 1.5, 1.0 / 44100);

    // Without an audio stream, or asked for an impossible format: no sound decoder.
    EXPECT_FALSE(MovieDecoder::OpenFile(Path("bars.mov"), options));
    options.soundRate = 1;
    EXPECT_FALSE(MovieDecoder::OpenFile(Path("bars.mp4"), options));
}

// One channel of interleaved stereo between two times at 48 kHz: its RMS and its pitch from the
// zero crossings.
struct Tone {
    double level = 0;
    double pitch = 0;
};
// Returns a zero Tone when the range runs past the recording or holds fewer than two frames. The
// checks on pitch and level then fail, and the divisions below never see a zero.
Tone MeasureTone(const std::vector<int16_t>& stereo, int channel, double from, double to) {
    const size_t first = static_cast<size_t>(from * 48000), last = static_cast<size_t>(to * 48000);
    Tone tone;
    if (last * 2 > stereo.size() || last <= first + 1) return tone;
    double sum = 0;
    size_t crossings = 0;
    for (size_t i = first; i < last; ++i) {
        const int16_t v = stereo[i * 2 + channel];
        sum += double(v) * v;
        // Zero counts as positive, and the first frame has no predecessor inside the range to
        // compare with.
        if (i > first) crossings += (stereo[(i - 1) * 2 + channel] < 0) != (v < 0);
    }
    tone.level = std::sqrt(sum / double(last - first));
    // A sine crosses zero twice per cycle, hence the final / 2. Over 0.7 s, or 33600 frames, 440
    // Hz gives about 616 crossings, and 616 * 48000 / 33599 / 2 is about 440.
    tone.pitch = crossings * 48000.0 / double(last - first - 1) / 2;
    return tone;
}

// Sound whose channel count or rate changes mid-file (see fixtures/README.md): every frame is
// resampled for its own format, so each second keeps its tone, at its level on both channels, and
// the whole is as long as ffmpeg's own decode of it.
TEST_F(MovieDecoderTest, SoundThatChangesFormatMidFileKeepsEachSegment) {
    // ffmpeg's sine at its default amplitude of 1/8; its stereo segments were upmixed at -3 dB.
    constexpr double kMono = 32767.0 / 8 / 1.41421356, kStereo = kMono / 1.41421356;
    struct Segment {
        double from, to, pitch, level;  // away from the joint and each segment's encoder delay
    };
    struct Case {
        const char* name;
        Segment first, second;
    };
    // kMono is about 2896 and kStereo about 2048. The two files put the segments in opposite
    // order, so the format changes in both directions.
    const Case cases[] = {
        {"stereo-then-mono.mp3", {0.15, 0.85, 440, kStereo}, {1.2, 1.85, 660, kMono}},
        {"mono-then-stereo-44k.mp3", {0.15, 0.85, 440, kMono}, {1.2, 1.85, 660, kStereo}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string(MEDIA_FIXTURES) + "/" + c.name;
        MovieDecoder::Options options;
        options.soundRate = 48000;
        options.soundChannels = 2;
        std::unique_ptr<MovieDecoder> sound = MovieDecoder::OpenFile(path, options);
        ASSERT_TRUE(sound);
        std::vector<int16_t> all;
        MovieSoundChunk chunk;
        while (sound->NextSound(chunk)) all.insert(all.end(), chunk.samples.begin(), chunk.samples.end());

        for (const Segment& s : {c.first, c.second}) {
            for (int channel = 0; channel < 2; ++channel) {
                const Tone tone = MeasureTone(all, channel, s.from, s.to);
                EXPECT_NEAR(tone.pitch, s.pitch, s.pitch * 0.02)
                    << "at " << s.from << " s, channel " << channel;
                // 15 percent still tells the levels apart: 2048 reaches up to about 2355, while
                // 2896 reaches down to about 2462.
                EXPECT_NEAR(tone.level, s.level, s.level * 0.15)
                    << "at " << s.from << " s, channel " << channel;
            }
        }
        const std::string reference =
            testsupport::CommandOutput("ffmpeg -nostdin -v quiet -i " + path + " -f s16le -ac 2 -ar 48000 -");
        ASSERT_FALSE(reference.empty());
        // all counts 16-bit samples, two per frame; reference counts bytes, four per frame.
        EXPECT_NEAR(all.size() / 2 / 48000.0, reference.size() / 4 / 48000.0, 0.03);
    }
}

}  // namespace

namespace {

// A 1 KB WAV whose header claims far more than it holds: 65535 channels of 32-bit samples, a
// block of 65535 bytes and a data chunk of 4 GB.
std::string LyingWav() {
    // RIFF fields are little-endian, so the low byte goes first: 48000, or 0xBB80, is written by
    // le32 as 80 BB 00 00.
    auto le16 = [](std::string& s, uint32_t v) {
        s += char(v & 0xFF);
        s += char(v >> 8 & 0xFF);
    };
    auto le32 = [&](std::string& s, uint32_t v) {
        le16(s, v & 0xFFFF);
        le16(s, v >> 16);
    };
    std::string s = "RIFF";
    le32(s, 0xFFFFFFF0u);
    s += "WAVEfmt ";
    le32(s, 16);
    le16(s, 1);            // PCM
    le16(s, 65535);        // channels
    le32(s, 48000);        // rate
    le32(s, 0xFFFFFFFFu);  // bytes per second
    // Contradicts the fields around it: 65535 channels of 4 bytes would need a block of 262140.
    le16(s, 65535);        // block
    le16(s, 32);           // bits
    s += "data";
    le32(s, 0xFFFFFFFFu);
    // The header takes 44 bytes, which leaves 980 bytes of actual sound data.
    s.resize(1024, '\x7F');
    return s;
}

}  // namespace

TEST(MovieDecoderBudget, NoFileMakesFFmpegAllocateBeyondTheBudget) {
    testsupport::TempDir dir;
    dir.Write("lying.wav", LyingWav());
    // Rate 0 opens the file for pictures, 48000 for sound, so both ways of opening meet the false
    // header.
    for (double rate : {0.0, 48000.0}) {
        MovieDecoder::Options options;
        options.soundRate = rate;
        std::unique_ptr<MovieDecoder> decoder = MovieDecoder::OpenFile(dir.File("lying.wav"), options);
        // Refusing the file and opening it are both accepted; what counts is the allocation limit
        // checked below.
        if (decoder) {
            for (int i = 0; i < 4 && decoder->Next(); ++i) {
            }
        }
    }
    // Once a decoder was opened, FFmpeg refuses any single allocation above the budget.
    void* big = av_malloc(MovieDecoder::kMaxAllocation + 1);
    EXPECT_EQ(big, nullptr);
    av_free(big);
    // An ordinary 16 MiB request must still succeed, or the limit would get in the way of normal
    // decoding.
    void* fine = av_malloc(16 * 1024 * 1024);
    EXPECT_NE(fine, nullptr);
    av_free(fine);
}
