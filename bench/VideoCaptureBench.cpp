/*
 * Measures how long a video capture takes to scale and draw one camera frame into a texture,
 * against a plain OpenGL draw of the same size. A synthetic device delivers a frame first, then
 * the capture is stopped and the timed loop draws without waiting for a camera. The capture draws
 * in its own context and the bare draw in the common one, which must be registered as shared
 * before the capture is opened. Both sides end with glFinish, so the times cover the finished
 * drawing and not just the queuing of commands.
 */
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/OpenGL/CPixBufTarget.h"
#include "Orbilume/CSources/Media/CVideoCapture.h"
#include "Platform/Media/CaptureRegistry.h"
#include "Platform/Media/synthetic/SyntheticCapture.h"

namespace {

COpenGLContext_Cca& Common() {
    // Set before the context is asked for, because Mesa reads the variable when it loads its
    // driver; both sides are then drawn in software.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // Registered as the shared context, as the application does: the capture's context joins it.
    COpenGLContext_Cca* common = COpenGLCommonCtx::Use();
    COpenGLContext_Cca::SetShared(common);
    return *common;
}

// A 1920 x 1080 camera frame drawn into a 1280 x 720 texture: the capture's DrawFrame beside a bare
// glDrawPixels with the same zoom into the same texture, by turns; ratio = ours / bare.
void BM_CaptureDrawFrame(benchmark::State& state) {
    COpenGLContext_Cca& common = Common();
    plat::CaptureRegistry registry;
    auto synthetic = std::make_shared<plat::SyntheticCapture>();
    registry.AddProvider(synthetic);
    synthetic->AddDevice({"Bench", 1920, 1080, 30, plat::kCaptureVideo});
    plat::Ref<CVideoCapture> capture = CVideoCapture::OpenCapture(nullptr, "Bench", registry);
    if (!capture) return state.SkipWithError("no capture");
    capture->Start();
    uint32_t w = 0, h = 0;
    // Waits at most 500 x 10 ms, about 5 s, for the first frame. If none comes, w stays 0 and the
    // benchmark is skipped.
    for (int i = 0; i < 500 && capture->GetFrameInfo(w, h) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    capture->Stop();  // the newest frame stays
    if (w == 0) return state.SkipWithError("no frame");

    CPixBufTarget target;
    plat::Ref<plat::GLTexture> texture;
    GLuint fbo = 0;
    {
        // Texture and framebuffer are made with the common context current. Framebuffer names are
        // not shared between contexts, so fbo must be used and deleted there as well.
        COpenGLScope_Cca scope(common);
        texture = target.GetTexture(1280, 720);
        glGenFramebuffersEXT(1, &fbo);
    }
    plat::Ref<plat::PixelBuffer> frame = plat::PixelBuffer::Create(1920, 1080);
    if (!texture || !frame || !frame->Lock(0)) return state.SkipWithError("no texture");

    auto bare = [&] {
        COpenGLScope_Cca scope(common);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, texture->Target(),
                                  texture->Name(), 0);
        glViewport(0, 0, 1280, 720);
        glWindowPos2i(0, 0);
        // Both factors are 2/3: 1920 becomes 1280 and 1080 becomes 720, which fills the viewport
        // exactly.
        glPixelZoom(1280.0f / 1920.0f, 720.0f / 1080.0f);
        // OpenGL counts the row length in pixels, so the bytes are divided by the 4 of a BGRA
        // pixel. This keeps the rows straight when the buffer pads them.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(frame->BytesPerRow() / 4));
        glDrawPixels(1920, 1080, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, frame->BaseAddress());
        glFinish();
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    };
    auto ours = [&] {
        capture->DrawFrame(texture.get());
        // glFinish waits for the current context alone, so the capture's context has to be current
        // here.
        COpenGLScope_Cca scope(capture->context());
        glFinish();
    };
    using Clock = std::chrono::steady_clock;
    double oursTotal = 0, bareTotal = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        ours();
        auto t1 = Clock::now();
        bare();
        auto t2 = Clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count();
        const double b = std::chrono::duration<double>(t2 - t1).count();
        oursTotal += a, bareTotal += b;
        state.SetIterationTime(a + b);
    }
    state.counters["ours_ms"] = 1e3 * oursTotal / double(state.iterations());
    state.counters["bare_ms"] = 1e3 * bareTotal / double(state.iterations());
    state.counters["ratio"] = oursTotal / bareTotal;
    frame->Unlock(0);
    {
        // The framebuffer and this reference to the texture go while the common context is
        // current; the capture follows, and the sharing is undone last.
        COpenGLScope_Cca scope(common);
        glDeleteFramebuffersEXT(1, &fbo);
        texture = nullptr;
    }
    capture.reset();
    COpenGLContext_Cca::SetShared(nullptr);
}
BENCHMARK(BM_CaptureDrawFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
