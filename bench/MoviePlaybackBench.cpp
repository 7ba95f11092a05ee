// A render loop at 60 Hz of movie time over a 1080p60 H.264 file (made here with ffmpeg): CAVMovie's
// CopyFrame plus the upload of each new frame into a rectangle texture (glTexSubImage2D), beside a
// bare glTexSubImage2D of the same size, timed frame by frame beside ours (load on a shared machine
// moves both alike). Counters: render-thread ms per frame, frames handed out, "ratio" = our
// render-thread cost / the bare uploads' and "median_ratio" the median of the frames' ratios.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Media/CAVMovie.h"
#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/GL/GLContext.h"
#include "Platform/GL/GLPixelFormat.h"
#include "Platform/Media/MovieItem.h"
#include "Platform/Media/MoviePlayer.h"
#include "Platform/Video/GLTextureCache.h"
#include "Platform/Video/PixelBuffer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

const std::string& MoviePath() {
    // The static runs this once per process, on the first call. `test -s` succeeds when a
    // non-empty file is already there, so ffmpeg runs only if it is missing or empty; after a
    // change to the settings an old file would go on being used. An empty string tells the caller
    // that the movie could not be made.
    static const std::string path = [] {
        std::string file = "/tmp/orbilume-movie-playback-1080p60.mp4";
        std::string cmd = "test -s " + file +
                          " || ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=s=1920x1080:r=60 -vf "
                          "noise=alls=30:allf=t -t 3 -c:v libx264 -preset veryfast -b:v 24M -g 60 -bf 2 "
                          "-pix_fmt yuv420p " +
                          file;
        return std::system(cmd.c_str()) == 0 ? file : std::string();
    }();
    return path;
}

// Movie time stands still until the render loop stores a new value, so a slow machine gets the
// same sequence of ticks as a fast one. The atomic lets another thread call Now() while the loop
// stores.
class StepClock : public plat::Clock {
public:
    double Now() const override { return fNow.load(); }
    std::atomic<double> fNow{100};
};

// The cache is set last and stays null if any earlier step fails, so callers test only that. The
// members are released in reverse order: cache, context, then format.
struct GL {
    plat::Ref<plat::GLPixelFormat> format;
    plat::Ref<plat::GLContext> context;
    plat::Ref<plat::GLTextureCache> cache;
    GL() {
        // The variables have to be set before the first GL call that reads them. Software
        // rendering is forced (last argument 1), while an EGL_PLATFORM already in the environment
        // is kept (0).
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("EGL_PLATFORM", "surfaceless", 0);
        format = plat::GLPixelFormat::Create({});
        context = format ? plat::GLContext::Create(format.get(), nullptr) : nullptr;
        if (!context || !context->MakeCurrent()) return;
        cache = plat::GLTextureCache::Create(context.get(), format.get());
    }
};

void Pump() {
    plat::RunLoop::Current()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
}

// The peer: a bare upload of a 1080p frame from memory into a texture of its own, one per call.
class BareUpload {
public:
    // size_t{1920} makes the whole product a size_t: 8,294,400 bytes for one BGRA frame.
    BareUpload() : fBytes(size_t{1920} * 1080 * 4, 0x5a) {
        glGenTextures(1, &fTexture);
        glBindTexture(GL_TEXTURE_RECTANGLE, fTexture);
        // The null pointer only allocates storage, so the timed glTexSubImage2D replaces pixels
        // and never creates the texture.
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 1920, 1080, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     nullptr);
    }
    ~BareUpload() { glDeleteTextures(1, &fTexture); }
    double Seconds() {
        // One byte changes before the timer starts, so no two uploads in a row carry the same
        // data. Round 65, for example, writes 65 into byte 1.
        fBytes[fRound % 64] = static_cast<uint8_t>(fRound);
        ++fRound;
        const auto start = Clock::now();
        glBindTexture(GL_TEXTURE_RECTANGLE, fTexture);
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, 1920, 1080, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        fBytes.data());
        // GL may queue the upload and return at once; waiting here puts the whole copy inside the
        // measured time.
        glFinish();
        // The leading :: is needed: inside the class, the member Seconds hides the free function.
        return ::Seconds(Clock::now() - start);
    }

private:
    std::vector<uint8_t> fBytes;
    GLuint fTexture = 0;
    uint32_t fRound = 0;
};

void BM_MoviePlaybackRenderLoop(benchmark::State& state) {
    if (MoviePath().empty()) return state.SkipWithError("ffmpeg could not make the movie");
    GL gl;
    if (!gl.cache) return state.SkipWithError("no GL context");
    // Declared after gl and so destroyed before it, while the context that glDeleteTextures needs
    // still exists.
    BareUpload bareUpload;
    (void)bareUpload.Seconds();  // warm
    double bareSeconds = 0;
    std::vector<double> ratios;
    StepClock clock;
    // The clock is a local, so it has to be taken out again with SetClock(nullptr) before this
    // function returns.
    plat::SetClock(&clock);
    double renderSeconds = 0;
    double copySeconds = 0;
    GLuint target = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_RECTANGLE, target);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 1920, 1080, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 nullptr);
    int handed = 0;
    int expected = 0;
    for (auto _ : state) {
        plat::Ref<CAVMovie> movie;
        CreateMovie(movie, CMacFileU::LFsSpecFromPath(MoviePath().c_str()));
        // Preparation runs off the render thread, but the join finishes it before the seek and the
        // rate are queued.
        std::thread loader([&] { PrepareMovie(movie); });
        loader.join();
        movie->QueueSeek(0, 1);
        movie->QueueRate(1);
        while (movie->IsSeeking() || movie->GetRate() != 1) Pump();
        plat::Ref<plat::MovieItem> item = movie->Player()->CurrentItem();
        // Rounds to whole frames and leaves the last one out: 3 s gives 180.5, cut to 180, then
        // 179 ticks.
        const int frames = static_cast<int>(movie->GetDuration() * 60 + 0.5) - 1;
        for (int i = 0; i < frames; ++i) {
            // The decoder's side (not the render thread's): the frame for this tick is ready.
            const double t = movie->Player()->CurrentTime();
            while (!movie->Player()->HasNewPixelBufferForItemTime(t)) std::this_thread::yield();
            glBindTexture(GL_TEXTURE_RECTANGLE, target);
            // The timer starts after the wait for the decoder, so decoding time does not count as
            // render-thread time.
            auto start = Clock::now();
            plat::Ref<plat::PixelBuffer> frame = movie->CopyFrame();
            copySeconds += Seconds(Clock::now() - start);
            if (frame && frame->Lock(plat::kPixelBufferLockReadOnly)) {
                // GL wants the row length in pixels, and a buffer's rows may be padded: 7680 bytes
                // make 1920 pixels. It goes back to 0 after the upload, because the bare upload's
                // rows are tightly packed and use the same GL state.
                glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(frame->BytesPerRow() / 4));
                glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, frame->Width(), frame->Height(), GL_BGRA,
                                GL_UNSIGNED_INT_8_8_8_8_REV, frame->BaseAddress());
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                glFinish();
                frame->Unlock(plat::kPixelBufferLockReadOnly);
                ++handed;
            }
            const double ours = Seconds(Clock::now() - start);
            renderSeconds += ours;
            const double bare = bareUpload.Seconds();
            bareSeconds += bare;
            // A tick without a frame gives no ratio, as it had no upload to compare; its time
            // still goes into renderSeconds.
            if (frame && bare > 0) ratios.push_back(ours / bare);
            ++expected;
            clock.fNow.store(clock.fNow.load() + 1 / 60.0);
            Pump();
        }
        movie = nullptr;
        Pump();
    }
    plat::SetClock(nullptr);
    glDeleteTextures(1, &target);
    // The max keeps the division defined when no frame was handed out.
    state.counters["render_ms_per_frame"] = renderSeconds / std::max(handed, 1) * 1000;
    state.counters["bare_upload_ms"] = bareSeconds / std::max(expected, 1) * 1000;
    state.counters["ratio"] =
        bareSeconds > 0 ? renderSeconds / std::max(handed, 1) / (bareSeconds / std::max(expected, 1)) : 0;
    std::sort(ratios.begin(), ratios.end());
    state.counters["median_ratio"] = ratios.empty() ? 0 : ratios[ratios.size() / 2];
    state.counters["missed_frames"] = expected - handed;
    state.counters["copy_ms_per_frame"] = copySeconds / std::max(handed, 1) * 1000;
}
BENCHMARK(BM_MoviePlaybackRenderLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
