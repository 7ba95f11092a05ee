/*
 * GoogleTest cases for two still savers: one reads the GL viewport and writes it as a PNG file,
 * the other scales a frame and encodes it to PNG in memory. Results arrive through the main run
 * loop, so a test starts the work, pumps the loop until a completion counter moves, and only then
 * looks at the outcome. Most checks decode the PNG again and compare its size and chosen pixels
 * with what was drawn. The GL cases draw and capture inside a context scope and wait outside it.
 */
#include <dirent.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/Stream/CMemStream.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Media/CObStillSaver_CGi_File.h"
#include "Orbilume/CSources/Media/CObStillSaver_CGi_MemA.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Graphics/BitmapImage.h"
#include "Platform/Graphics/PNGDecoder.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/gl/OpenGLFixture.h"

namespace {

// Pumps the run loop in slices of at most 0.01 s, testing the condition before the deadline, so a
// condition that already holds succeeds without turning the loop. On timeout it returns false
// instead of hanging the test run.
template <typename Pred>
bool RunUntil(Pred done, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        plat::RunLoop::Current()->RunInMode(plat::kRunLoopDefaultMode, 0.01, true);
    }
    return true;
}

// Keeps the loop turning for a fixed time whatever happens. Tests use it to show that something
// does not happen, such as a second completion.
void RunFor(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
        plat::RunLoop::Current()->RunInMode(plat::kRunLoopDefaultMode, 0.01, false);
}

bool HaveProgram(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A file that cannot be opened gives the same empty vector as a file of zero length.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

// Names come in readdir order, which is not sorted, so comparing with a fixed list is only
// dependable for a single entry.
std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* d = opendir(path.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// A frame of uniform opaque grey (A, R, G, B bytes).
plat::Ref<CStillFrame> Frame(uint32_t w, uint32_t h) {
    auto* pixels = static_cast<uint8_t*>(std::malloc(size_t{w} * h * 4));
    for (size_t i = 0; i < size_t{w} * h; ++i) {
        pixels[i * 4] = 255;
        // 90 is 0x5A, the value Decoded looks for as 0xFF5A5A5A; change the two together.
        pixels[i * 4 + 1] = pixels[i * 4 + 2] = pixels[i * 4 + 3] = 90;
    }
    return CStillFrame::Create(pixels, w, h);
}

// Holds the framebuffer that DrawPattern creates on first use and later calls in the same test
// draw over.
class CObStillSaverTest : public OpenGLTest {
protected:
    void TearDown() override {
        // Deleting GL objects needs a current context, hence the scope, and it has to happen
        // before the base class tears down. A test that never drew has nothing to delete.
        if (fFramebuffer) {
            COpenGLScope_Cca scope(Common());
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glDeleteFramebuffers(1, &fFramebuffer);
            glDeleteTextures(1, &fColour);
        }
        OpenGLTest::TearDown();
    }

    // A 32 x 16 framebuffer, white outside the viewport (8, 4, 16, 8); inside: the viewport's top half
    // red, its bottom half `bottom`, and the viewport's top-left pixel blue. Call inside a scope.
    void DrawPattern(uint32_t bottom) {
        if (!fFramebuffer) {
            glGenTextures(1, &fColour);
            glBindTexture(GL_TEXTURE_2D, fColour);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 32, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glBindTexture(GL_TEXTURE_2D, 0);
            glGenFramebuffers(1, &fFramebuffer);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, fFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fColour, 0);
        glDisable(GL_SCISSOR_TEST);
        glViewport(0, 0, 32, 16);
        // Later fills paint over earlier ones, so the order matters. GL rows count from the
        // bottom: rows 4 to 7 are the viewport's lower half, 8 to 11 its upper half, and (8, 11)
        // is its top-left pixel.
        Fill(0, 0, 32, 16, 0xFFFFFFFFu);
        Fill(8, 4, 16, 4, bottom);
        Fill(8, 8, 16, 4, 0xFFFF0000u);
        Fill(8, 11, 1, 1, 0xFF0000FFu);
        // Fill leaves the scissor test on. The viewport is set last because its rectangle is what
        // the capture is expected to read.
        glDisable(GL_SCISSOR_TEST);
        glViewport(8, 4, 16, 8);
    }

    // glClear ignores the viewport but obeys the scissor box, so this paints exact pixels without
    // a shader. An 8-bit channel survives the trip through float: 0xBF becomes 191/255 and is
    // stored as 191 again.
    static void Fill(int x, int y, int w, int h, uint32_t argb) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, w, h);
        glClearColor(((argb >> 16) & 0xFF) / 255.f, ((argb >> 8) & 0xFF) / 255.f, (argb & 0xFF) / 255.f,
                     (argb >> 24) / 255.f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    GLuint fFramebuffer = 0;
    GLuint fColour = 0;
};

struct Completions {
    int count = 0;
    bool lastSaved = false;
    static void Record(void* self, bool saved) {
        auto* c = static_cast<Completions*>(self);
        ++c->count;
        c->lastSaved = saved;
    }
};

// The viewport's own rectangle, top row first, in a PNG that pngcheck accepts.
TEST_F(CObStillSaverTest, FileSaverWritesTheViewportTopRowFirst) {
    testsupport::TempDir dir;
    CObStillSaver_CGi_File saver;
    Completions done;
    saver.SetCompletion(Completions::Record, &done);
    saver.SetFile(CMacFileU::LFsSpecFromPath(dir.File("still.png").c_str()));
    {
        COpenGLScope_Cca scope(Common());
        DrawPattern(0xFF00FF00u);
        saver.Capture(Common());
        // Captures before the main thread runs give one encode of the latest pixels.
        DrawPattern(0xFFFFFF00u);
        saver.Capture(Common());
    }
    ASSERT_TRUE(RunUntil([&] { return done.count > 0; }));
    // A separate encode for the first capture would have time to complete here and raise the count
    // to 2.
    RunFor(0.05);
    EXPECT_EQ(done.count, 1);
    EXPECT_TRUE(done.lastSaved);
    EXPECT_EQ(saver.lastResult(), CObStillSaver_CGi_File::EResult::kSaved);
    // An extra check that is skipped where pngcheck is not installed.
    if (HaveProgram("pngcheck")) {
        EXPECT_EQ(std::system(("pngcheck -q " + dir.File("still.png") + " >/dev/null").c_str()), 0);
    }
    std::vector<uint8_t> png = ReadBytes(dir.File("still.png"));
    plat::Ref<plat::BitmapImage> image = plat::PNGDecoder::Decode(png.data(), png.size());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->Width(), 16);
    ASSERT_EQ(image->Height(), 8);
    // GL row r of the framebuffer lands on PNG row 11 - r, so PNG row 1 is red row 10 and PNG row
    // 7 is row 4 in the bottom colour. Without the flip, the bottom colour would be at (0, 0).
    // Pixel (15, 7) is framebuffer column 23, the last one before the white border.
    EXPECT_EQ(image->PixelAt(0, 0), 0xFF0000FFu) << "the viewport's top-left pixel comes first";
    EXPECT_EQ(image->PixelAt(5, 1), 0xFFFF0000u);
    EXPECT_EQ(image->PixelAt(5, 7), 0xFFFFFF00u) << "the latest capture";
    EXPECT_EQ(image->PixelAt(15, 7), 0xFFFFFF00u) << "nothing from outside the viewport";
}

// A layer at a fader below 1 leaves the mix's alpha below 1; the output shows the colour alone,
// and so does the still: opaque, not brightened by dividing by that alpha.
TEST_F(CObStillSaverTest, FileSaverKeepsTheColourTheOutputShowsOpaque) {
    testsupport::TempDir dir;
    CObStillSaver_CGi_File saver;
    Completions done;
    saver.SetCompletion(Completions::Record, &done);
    saver.SetFile(CMacFileU::LFsSpecFromPath(dir.File("still.png").c_str()));
    {
        COpenGLScope_Cca scope(Common());
        DrawPattern(0x800000BFu);  // blue 0xBF left with alpha 0x80
        saver.Capture(Common());
    }
    ASSERT_TRUE(RunUntil([&] { return done.count > 0; }));
    std::vector<uint8_t> png = ReadBytes(dir.File("still.png"));
    plat::Ref<plat::BitmapImage> image = plat::PNGDecoder::Decode(png.data(), png.size());
    ASSERT_TRUE(image);
    // Dividing by alpha would give 0xBF * 255 / 0x80, about 380, which clamps to 0xFF; the
    // expected blue stays 0xBF and only alpha becomes 0xFF.
    EXPECT_EQ(image->PixelAt(5, 7), 0xFF0000BFu);
    EXPECT_EQ(image->PixelAt(5, 1), 0xFFFF0000u);
}

// Every failure is reported and leaves no file behind.
TEST_F(CObStillSaverTest, FileSaverReportsFailureAndLeavesNoFile) {
    testsupport::TempDir dir;
    // Two ways to fail: a parent folder that does not exist, and a target name already held by a
    // directory.
    ASSERT_EQ(mkdir(dir.File("taken.png").c_str(), 0700), 0);
    for (const std::string& path : {dir.File("missing/still.png"), dir.File("taken.png")}) {
        CObStillSaver_CGi_File saver;
        Completions done;
        saver.SetCompletion(Completions::Record, &done);
        saver.SetFile(CMacFileU::LFsSpecFromPath(path.c_str()));
        {
            COpenGLScope_Cca scope(Common());
            DrawPattern(0xFF00FF00u);
            saver.Capture(Common());
        }
        ASSERT_TRUE(RunUntil([&] { return done.count > 0; }));
        EXPECT_FALSE(done.lastSaved) << path;
        EXPECT_EQ(saver.lastResult(), CObStillSaver_CGi_File::EResult::kFailed);
    }
    // Comparing the whole folder also catches a partial or temporary file left under another name.
    EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"taken.png"});
}

TEST_F(CObStillSaverTest, EmptyViewportReadsAndSignalsNothing) {
    CObStillSaver_CGi_File saver;
    Completions done;
    saver.SetCompletion(Completions::Record, &done);
    {
        COpenGLScope_Cca scope(Common());
        DrawPattern(0xFF00FF00u);
        // Replaces the viewport DrawPattern set, so there are no pixels to read although the
        // framebuffer has content.
        glViewport(0, 0, 0, 0);
        saver.Capture(Common());
    }
    RunFor(0.1);
    EXPECT_EQ(done.count, 0);
    EXPECT_EQ(saver.capturedWidth(), 0u);
}

// Stands in as the saver's upper handler and counts its Done messages; other messages go on to
// LHandler.
class DoneCounter : public LHandler {
public:
    LMessage Handle(const LMessage& msg) override {
        if (msg.Is(CObStillSaver_CGi_MemA_Done)) {
            ++count;
            return LMessage();
        }
        return LHandler::Handle(msg);
    }
    int count = 0;
};

TEST(CObStillSaverMemA, FitsIntoASquareOfTheMaximum) {
    struct Case {
        uint32_t w, h, max, outW, outH;
    };
    // The longer side is brought down to the maximum and the shorter follows: 320 x 200 becomes
    // 160 x 100. Smaller sizes are not enlarged, and a maximum of 0 means no limit. The short side
    // rounds up: 90 * 160 / 161 is 89.4 and gives 90, and 10000 x 1 keeps a height of 1 rather
    // than 0.
    const Case cases[] = {
        {320, 200, 160, 160, 100}, {160, 90, 160, 160, 90}, {161, 90, 160, 160, 90},
        {200, 320, 160, 100, 160}, {320, 200, 0, 320, 200}, {160, 160, 160, 160, 160},
        {161, 161, 160, 160, 160}, {10000, 1, 160, 160, 1},
    };
    for (const Case& c : cases) {
        uint32_t w, h;
        CObStillSaver_CGi_MemA::FitSize(c.w, c.h, c.max, w, h);
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h << " into " << c.max;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h << " into " << c.max;
    }
}

class MemSaverTest : public ::testing::Test {
protected:
    // Writes a frame and waits for its Done; the PNG's size comes back (0 x 0 for an empty result).
    bool Encode(plat::Ref<CStillFrame> frame, uint32_t max, int32_t& w, int32_t& h) {
        // Taken before Write, so the Done of this encode is certain to count as new.
        int before = fUpper.count;
        fSaver.SetMaxSize(max);
        fSaver.SetState(CObStillSaver_CGi_MemA::kRequested);
        if (!fSaver.Write(frame, SStillOptions{})) return false;
        // The loop has not turned since Write, so the state must still be kEncoding however
        // quickly the worker finishes.
        EXPECT_EQ(fSaver.state(), CObStillSaver_CGi_MemA::kEncoding);
        if (!RunUntil([&] { return fUpper.count > before; })) return false;
        RunFor(0.05);
        EXPECT_EQ(fUpper.count, before + 1) << "one Done per encode";
        EXPECT_EQ(fSaver.state(), CObStillSaver_CGi_MemA::kDone);
        Decoded(w, h);
        return true;
    }

    // Returns void because ASSERT_TRUE can only be used in such functions; sizes go out by
    // reference and stay 0 x 0 if decoding fails. An empty result is valid and skips the pixel
    // check.
    void Decoded(int32_t& w, int32_t& h) {
        LVariBuffer<uint8_t> buffer;
        uint64_t size;
        {
            CMemStream stream(buffer);
            fSaver.CopyTo(stream);
            size = stream.End();
        }
        w = h = 0;
        if (size == 0) return;
        plat::Ref<plat::BitmapImage> image =
            plat::PNGDecoder::Decode(buffer.Data(), static_cast<size_t>(size));
        ASSERT_TRUE(image);
        w = image->Width();
        h = image->Height();
        EXPECT_EQ(image->PixelAt(0, 0), 0xFF5A5A5Au);
    }

    // Declared before the saver, which is given its address, so it is built first and destroyed
    // last.
    DoneCounter fUpper;
    CObStillSaver_CGi_MemA fSaver{&fUpper};
};

TEST_F(MemSaverTest, ScalesToTheMaximumAndAnnouncesEachResult) {
    ASSERT_TRUE(fSaver.workerRunning());
    struct Case {
        uint32_t w, h, max;
        int32_t outW, outH;
    };
    const Case cases[] = {{320, 200, 160, 160, 100}, {160, 90, 160, 160, 90}, {320, 200, 0, 320, 200}};
    for (const Case& c : cases) {
        // -1 is no possible result, so a size that was never filled in would show.
        int32_t w = -1, h = -1;
        ASSERT_TRUE(Encode(Frame(c.w, c.h), c.max, w, h));
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
    }
}

// A failed encode announces an empty result, and the next request works.
TEST_F(MemSaverTest, FailedEncodeAnnouncesAnEmptyResult) {
    int32_t w = -1, h = -1;
    // A maximum of 0 keeps the full width of 20000; a limit of 160 would shrink the frame to 160 x
    // 1 before encoding. Write still returns true, and the failure only shows in the empty result
    // after Done.
    ASSERT_TRUE(Encode(Frame(20000, 1), 0, w, h));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(fSaver.dataSize(), 0u);
    ASSERT_TRUE(Encode(Frame(32, 8), 160, w, h));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 8);
}

TEST_F(MemSaverTest, ResetAnnouncesAnEmptyResult) {
    int32_t w = -1, h = -1;
    // Leaves a real PNG in the saver first, so the zero size at the end must come from Reset.
    ASSERT_TRUE(Encode(Frame(8, 8), 160, w, h));
    int before = fUpper.count;
    fSaver.Reset();
    EXPECT_EQ(fSaver.state(), CObStillSaver_CGi_MemA::kRequested);
    ASSERT_TRUE(RunUntil([&] { return fUpper.count > before; }));
    EXPECT_EQ(fSaver.state(), CObStillSaver_CGi_MemA::kDone);
    EXPECT_EQ(fSaver.dataSize(), 0u);
}

// New requests while the worker encodes replace the held frame; the last one is the result.
TEST_F(MemSaverTest, WritesDuringAnEncodeAreSafe) {
    // Widths run from 640 to 659, so none of these frames can be mistaken for the final one, 100
    // wide. The 2 ms turns let Done messages mix with new writes.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(fSaver.Write(Frame(640 + i, 360), SStillOptions{}));
        plat::RunLoop::Current()->RunInMode(plat::kRunLoopDefaultMode, 0.002, false);
    }
    int before = fUpper.count;
    ASSERT_TRUE(fSaver.Write(Frame(100, 50), SStillOptions{}));
    // A Done from an earlier frame may still arrive after the count was taken, so the width is
    // checked as well. Decoded runs on each poll, so any intermediate result must also be empty or
    // a complete PNG of the right grey.
    ASSERT_TRUE(RunUntil([&] {
        int32_t w, h;
        Decoded(w, h);
        return fUpper.count > before && w == 100;
    }));
}

}  // namespace
