/*
 * Times mix engine frames, movie frames and document edits, and reports them in counters, mostly
 * beside a plain GL or idle-thread floor. A process-wide environment sets up software rendering,
 * the shared context and a temporary folder of compositions, and the benchmarks call for it before
 * they make a window or an engine. A mix then builds its document, loads the engine from it and
 * renders into an off-screen target; a one-pixel read ends the frame, so the time covers finished
 * drawing. The edit benchmarks change that document on their own thread while a second thread
 * renders.
 */
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLFBOTarget.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/CoreData/CRecord.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Document/CDocModelTypes.h"
#include "Orbilume/CSources/Document/UDocModel.h"
#include "Orbilume/CSources/Document/UDocUnits.h"
#include "Orbilume/CSources/Engine/CLayer.h"
#include "Orbilume/CSources/Engine/CMediaCache.h"
#include "Orbilume/CSources/Engine/CMediaUnit.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Engine/CUnitParam.h"
#include "Orbilume/CSources/Media/CAVMovie.h"
#include "Orbilume/CSources/QCx/MQcRenderer_.h"
#include "Platform/GL/GLObjectCounts.h"
#include "Platform/Video/PixelBuffer.h"
#include "tests/support/gl/FrameOutputProbe.h"

// The mix engine's frame beside the same work in plain GL (the floor): N layers of a
// time-dependent full-frame shader, each rendered into its own target and blended into the
// output, then a one-pixel read (flush and wait).
namespace {

using T = CDocModelTypes;

// One text serves both sides: CompositionXml embeds it in the composition the engine loads and
// RawLayers compiles it directly, so a change here alters the mix and its floor alike. RawLayers
// looks up time and resolution by name, so the uniforms must keep these names.
constexpr char kFragment[] =
    "uniform float time; uniform vec2 resolution;"
    "void main() { vec2 p = gl_FragCoord.xy / resolution; float v = sin(p.x * 10.0 + time * 2.0) + cos(p.y * "
    "7.0 - time);"
    " gl_FragColor = vec4(0.5 + 0.5 * sin(v), 0.5 + 0.5 * cos(v * 2.0), p.x, 1.0); }";

// The fragment goes into the XML as it stands, without escaping, so the shader text must contain
// no less-than sign and no ampersand.
std::string CompositionXml() {
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>rootPatch</key><dict><key>state</key><dict><key>nodes</key><array>
<dict><key>key</key><string>g</string><key>class</key><string>glsl</string><key>state</key><dict>
<key>fragment</key><string>)") +
           kFragment + R"(</string><key>uniforms</key><array/></dict></dict>
</array></dict></dict></dict></plist>
)";
}

struct Env {
    Env() {
        // Both variables have to be in place before a GL context is made, because the GL libraries
        // read them as they start. Software rendering is forced over the caller's own setting
        // (last argument 1), while the EGL platform is a default that gives way to a value already
        // in the environment (last argument 0).
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("EGL_PLATFORM", "surfaceless", 0);
        common = COpenGLCommonCtx::Use();
        COpenGLContext_Cca::SetShared(common);
        MQcRenderer_::SetInternalFolder(std::string(ORBILUME_SOURCE_DIR) + "/SharedSupport/privatecompo");
        char pattern[] = "/tmp/mixbench-XXXXXX";
        if (mkdtemp(pattern)) dir = pattern;
        FILE* f = std::fopen((dir + "/plasma.qtz").c_str(), "w");
        if (f) {
            const std::string xml = CompositionXml();
            std::fwrite(xml.data(), 1, xml.size(), f);
            std::fclose(f);
        }
        // The file layer's composition, beside the show.
        const std::string copy = "cp " + std::string(ORBILUME_SOURCE_DIR) +
                                 "/SharedSupport/compositions/obImageInput.qtz " + dir + "/";
        if (std::system(copy.c_str()) != 0) std::fprintf(stderr, "no obImageInput.qtz\n");
    }
    COpenGLContext_Cca* common = nullptr;
    std::string dir;
    CAppPrefs prefs;
};

// Built on the first call and never deleted, so the reference stays valid until the process ends
// and outlives each Mix, whose engine is given a pointer to prefs.
Env& Environment() {
    static Env* env = new Env;
    return *env;
}

// A window stand-in: a target whose framebuffer stays bound in its context.
COpenGLFBOTarget* MakeWindow(int32_t w, int32_t h) {
    // The caller owns the reference that new creates and gives it up with Release, as ~RawLayers,
    // ~Mix and UploadMs do.
    auto* window = new COpenGLFBOTarget(static_cast<uint32_t>(w), static_cast<uint32_t>(h), nullptr);
    COpenGLScope_Cca scope(window->context());
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, window->fbo());
    glViewport(0, 0, w, h);
    return window;
}

// Reading into client memory returns only once the drawing it depends on is finished, so a clock
// stopped after this call covers the rendering and not just its submission. The framebuffer to be
// read must already be bound in the context, as MakeWindow and RawLayers::Frame leave it.
void ReadOnePixel(COpenGLContext_Cca& context) {
    COpenGLScope_Cca scope(context);
    uint8_t pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    benchmark::DoNotOptimize(pixel[0]);
}

// The floor: the shader and composite in plain GL, in one context.
class RawLayers {
public:
    RawLayers(int32_t w, int32_t h, int32_t n) : fW(w), fH(h), fWindow(MakeWindow(w, h)) {
        COpenGLScope_Cca scope(fWindow->context());
        const char* src = kFragment;
        GLuint fs = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(fs, 1, &src, nullptr);
        glCompileShader(fs);
        fProgram = glCreateProgram();
        // No vertex shader is attached, so the fixed-function vertex stage feeds the fragment
        // shader; the client-side vertex arrays in Frame rely on that.
        glAttachShader(fProgram, fs);
        glLinkProgram(fProgram);
        glDeleteShader(fs);
        fTextures.resize(static_cast<size_t>(n));
        fFbos.resize(static_cast<size_t>(n));
        glGenTextures(n, fTextures.data());
        glGenFramebuffers(n, fFbos.data());
        for (int32_t i = 0; i < n; ++i) {
            glBindTexture(GL_TEXTURE_2D, fTextures[static_cast<size_t>(i)]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
            // Each texture has level 0 alone, while the default minifying filter expects mipmaps;
            // without this line the textures would be incomplete and the composite could not
            // sample them.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glBindFramebuffer(GL_FRAMEBUFFER, fFbos[static_cast<size_t>(i)]);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   fTextures[static_cast<size_t>(i)], 0);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, fWindow->fbo());
    }
    ~RawLayers() {
        {
            COpenGLScope_Cca scope(fWindow->context());
            glDeleteFramebuffers(static_cast<GLsizei>(fFbos.size()), fFbos.data());
            glDeleteTextures(static_cast<GLsizei>(fTextures.size()), fTextures.data());
            glDeleteProgram(fProgram);
        }
        fWindow->Release();
    }
    // Draws each layer in two passes: the shader fills the layer's own texture, then
    // fixed-function texturing draws that texture over the window. Layer 0 is copied without
    // blending; after it, odd layers are added and even ones keep the larger of each component, so
    // four layers give copy, add, max, add. The window's framebuffer is the last one bound, which
    // ReadOnePixel needs.
    void Frame(float time) {
        static const float kQuad[8] = {-1, -1, -1, 1, 1, -1, 1, 1};
        static const float kCoords[8] = {0, 0, 0, 1, 1, 0, 1, 1};
        COpenGLScope_Cca scope(fWindow->context());
        glBindFramebuffer(GL_FRAMEBUFFER, fWindow->fbo());
        glViewport(0, 0, fW, fH);
        glClear(GL_COLOR_BUFFER_BIT);
        glVertexPointer(2, GL_FLOAT, 0, kQuad);
        glTexCoordPointer(2, GL_FLOAT, 0, kCoords);
        glEnableClientState(GL_VERTEX_ARRAY);
        for (size_t i = 0; i < fFbos.size(); ++i) {
            glBindFramebuffer(GL_FRAMEBUFFER, fFbos[i]);
            glUseProgram(fProgram);
            glUniform1f(glGetUniformLocation(fProgram, "time"), time);
            glUniform2f(glGetUniformLocation(fProgram, "resolution"), static_cast<float>(fW),
                        static_cast<float>(fH));
            // Blending may still be on from the previous layer's composite and must not mix the
            // new image with what the texture held before.
            glDisable(GL_BLEND);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            // Program 0 hands the composite back to fixed-function texturing; with the program
            // still active, the next draw would run the shader again instead of showing the
            // texture.
            glUseProgram(0);
            glBindFramebuffer(GL_FRAMEBUFFER, fWindow->fbo());
            if (i > 0) {
                glEnable(GL_BLEND);
                glBlendFunc(GL_ONE, GL_ONE);
                glBlendEquation(i % 2 ? GL_FUNC_ADD : GL_MAX);
            }
            glEnable(GL_TEXTURE_2D);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glBindTexture(GL_TEXTURE_2D, fTextures[i]);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glDisable(GL_TEXTURE_2D);
            glFlush();
        }
        glDisable(GL_BLEND);
        glDisableClientState(GL_VERTEX_ARRAY);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    COpenGLContext_Cca& context() { return fWindow->context(); }

private:
    int32_t fW, fH;
    COpenGLFBOTarget* fWindow;
    GLuint fProgram = 0;
    std::vector<GLuint> fTextures;
    std::vector<GLuint> fFbos;
};

// Milliseconds per frame of the floor, measured now.
double FloorMs(int32_t w, int32_t h, int32_t n) {
    RawLayers raw(w, h, n);
    // One untimed frame and read keep first-use costs, such as the driver's shader work, out of
    // the eight timed frames, whose shader times run from 0 to 0.112.
    raw.Frame(0);
    ReadOnePixel(raw.context());
    const auto start = std::chrono::steady_clock::now();
    constexpr int kFrames = 8;
    for (int i = 0; i < kFrames; ++i) {
        raw.Frame(static_cast<float>(i) * 0.016f);
        ReadOnePixel(raw.context());
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
           kFrames;
}

// A document of n plasma layers, modes alternating (and, with movie, a file layer on top), and
// its engine at w × h.
// With fill, the first of the n layers shows a colour fill clip on its image input instead.
struct Mix {
    Mix(int32_t w, int32_t h, int32_t n, bool movie = false, bool fill = false) {
        Env& env = Environment();
        // The show's path lies in the folder where Env put plasma.qtz and obImageInput.qtz, which
        // the layers below name without a folder.
        doc.SetDocumentPath(CMacFileU::LFsSpecFromPath((env.dir + "/show.obm").c_str()));
        static const char* const kModes[] = {"add", "max"};
        for (int32_t i = 0; i < n; ++i) {
            const bool image = fill && i == 0;
            const int32_t at = UDocUnits::AddCompositionLayer(
                doc.Mix(), nullptr, 99, LString(image ? "obImageInput.qtz" : "plasma.qtz"));
            CRecord* unit =
                doc.Mix()->GetElement(T::kMixsLayers, static_cast<uint32_t>(at))->GetSubRecord(T::kLayrUnit);
            if (image)
                (void)UDocUnits::SetUnitInput(doc.Mix(), nullptr, unit, LString("_protocolInput_Image"),
                                              LString(".colorfill"), true);
            (void)UDocUnits::SetUnitInput(doc.Mix(), nullptr, unit, LString("_oblayer_MixFunc"),
                                          LString(kModes[i % 2]), false);
            (void)UDocUnits::SetUnitInput(doc.Mix(), nullptr, unit, LString("_oblayer_Blend"), LString("1"),
                                          false);
        }
        if (movie) {
            // A negative index means the layer was not added; the mix then goes on without it, and
            // BM_MixFrameMovie skips when it finds no media unit. Env writes no movie.mov: that
            // benchmark puts its own movie into the cache entry.
            const int32_t at = UDocUnits::AddMediaLayer(
                doc, nullptr, 99, CMacFileU::LFsSpecFromPath((env.dir + "/movie.mov").c_str()));
            CRecord* layer =
                at >= 0 ? doc.Mix()->GetElement(T::kMixsLayers, static_cast<uint32_t>(at)) : nullptr;
            if (CRecord* unit = layer ? layer->GetSubRecord(T::kLayrUnit) : nullptr)
                (void)UDocUnits::SetUnitInput(doc.Mix(), nullptr, unit, LString("_oblayer_Blend"),
                                              LString("1"), false);
        }
        engine = std::make_unique<CMixEngine>(&doc, &env.prefs);
        engine->SetOutputSize(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
        engine->LoadLayers();
        window = MakeWindow(w, h);
    }
    ~Mix() {
        // The engine was given pointers to doc and prefs and has rendered in the window's context,
        // so it goes first, while all three still exist; doc is destroyed after this body.
        engine.reset();
        window->Release();
    }
    void Frame() {
        engine->RenderFrame(window->context(), CMixEngine::SFrameRequest{0});
        ReadOnePixel(window->context());
    }
    CDocModelHolder doc;
    std::unique_ptr<CMixEngine> engine;
    COpenGLFBOTarget* window = nullptr;
};

void BM_RawLayers(benchmark::State& state) {
    const auto w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const auto n = static_cast<int32_t>(state.range(2));
    (void)Environment();
    RawLayers raw(w, h, n);
    float t = 0;
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        raw.Frame(t += 0.016f);
        ReadOnePixel(raw.context());
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double frameMs = state.iterations() ? totalMs / static_cast<double>(state.iterations()) : 0;
    state.counters["frame_ms"] = frameMs;
    state.counters["ms_per_layer"] = frameMs / n;
}

// The floor is measured right before the mix, at the same size and layer count, and its GL objects
// are deleted before the mix is built. With adjusted set, three output keys are applied and an
// output that asks for the kept mix is connected, so the difference from the plain run is the cost
// of both together. A mix frame of 12 ms over a floor of 8 ms gives a ratio of 1.5.
void RunMix(benchmark::State& state, bool adjusted) {
    const auto w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const auto n = static_cast<int32_t>(state.range(2));
    (void)Environment();
    const double floorMs = FloorMs(w, h, n);
    testsupport::FrameOutputProbe readBack;  // ends with the engine
    Mix mix(w, h, n);
    if (adjusted) {
        mix.engine->ApplyOutputKey(LString("gmode"), LString("1"));
        mix.engine->ApplyOutputKey(LString("gcnrtrx"), LString("0.9"));
        mix.engine->ApplyOutputKey(LString("gcnrbly"), LString("0.1"));
        readBack.Connect(*mix.engine, IFrameOutput::Need::kKeptMix);
    }
    // Ten untimed frames let first-use objects come into being before the count below is taken;
    // gl_objects_per_frame then shows what running frames create, 0 if nothing.
    for (int i = 0; i < 10; ++i) mix.Frame();
    const uint64_t objects = plat::GLCreated().Total();
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        mix.Frame();
        totalMs +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double frameMs = state.iterations() ? totalMs / static_cast<double>(state.iterations()) : 0;
    state.counters["frame_ms"] = frameMs;
    state.counters["ms_per_layer"] = frameMs / n;
    state.counters["floor_ms"] = floorMs;
    state.counters["ratio_to_floor"] = floorMs > 0 ? frameMs / floorMs : 0;
    state.counters["gl_objects_per_frame"] = state.iterations()
                                                 ? static_cast<double>(plat::GLCreated().Total() - objects) /
                                                       static_cast<double>(state.iterations())
                                                 : 0;
}

// A movie that hands out a new frame (BGRA, three buffers filled beforehand, in turn) whenever
// asked while playing: the decoder's side of playback at no cost.
class FrameSource final : public CAVMovie {
public:
    FrameSource(int32_t w, int32_t h) : CAVMovie(LFsSpec()) {
        for (auto& frame : fFrames) {
            frame = plat::PixelBuffer::Create(w, h);
            if (frame && frame->Lock(0)) {
                std::fill(frame->BaseAddress(), frame->BaseAddress() + frame->DataSize(), uint8_t{0x80});
                frame->Unlock(0);
            }
        }
    }
    int32_t GetStatus() override { return kReady; }
    bool HasVideo() override { return true; }
    bool HasAudio() override { return false; }
    float GetDuration() override { return 1000; }
    // The time stays at 0 although the rate is 1: nothing here moves a clock, and new pictures
    // come from CopyFrame alone.
    float GetTime() override { return 0; }
    float GetRate() override { return 1; }
    void GetRange(float& s, float& e) override { s = 0, e = 1000; }
    void SetRange(float, float) override {}
    void SetLoop(bool) override {}
    void SetVolume(float) override {}
    void QueueRate(float) override {}
    void QueueSeek(float, float) override {}
    void QueueStep(bool, float) override {}
    // Returns null while playing is off, for no new frame, and otherwise the next of the three
    // buffers: index 1, then 2, 0, 1 and so on. Consecutive frames are thus different buffer
    // objects, although their pixels are filled alike.
    plat::Ref<plat::PixelBuffer> CopyFrame() override {
        if (!playing) return nullptr;
        fNext = (fNext + 1) % 3;
        return fFrames[fNext];
    }
    bool playing = false;

private:
    plat::Ref<plat::PixelBuffer> fFrames[3];
    size_t fNext = 0;
};

// Milliseconds of one w × h BGRA upload into an existing texture in plain GL (the peer of a
// movie frame), with the same one-pixel wait.
double UploadMs(int32_t w, int32_t h) {
    COpenGLFBOTarget* window = MakeWindow(w, h);
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, 0x80);
    double ms = 0;
    {
        COpenGLScope_Cca scope(window->context());
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The storage is allocated before the clock starts, so the loop times refills of an
        // existing texture and no allocation.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        constexpr int kFrames = 8;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            pixels[0] = static_cast<uint8_t>(i);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                            pixels.data());
            ReadOnePixel(window->context());
        }
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
             kFrames;
        glDeleteTextures(1, &texture);
    }
    window->Release();
    return ms;
}

// n plasma layers and a file layer whose movie hands over a new w × h frame every render, beside
// the same mix with the movie standing still: what playing adds per frame against a plain upload.
void BM_MixFrameMovie(benchmark::State& state) {
    const auto w = static_cast<int32_t>(state.range(0)), h = static_cast<int32_t>(state.range(1));
    const auto n = static_cast<int32_t>(state.range(2));
    (void)Environment();
    const double uploadMs = UploadMs(w, h);
    Mix mix(w, h, n, true);
    CUnitParam* param = mix.engine->LayerAt(static_cast<uint32_t>(n))
                            ? mix.engine->LayerAt(static_cast<uint32_t>(n))->Param("_protocolInput_Image")
                            : nullptr;
    CMediaUnit* media = param ? param->mediaUnit() : nullptr;
    CMediaCache* cache = mix.engine->MediaCache();
    if (!media || !cache) {
        state.SkipWithError("no file layer");
        return;
    }
    plat::Ref<FrameSource> movie = plat::Adopt(new FrameSource(w, h));
    {
        // The lookup and both assignments stay under one lock, so the entry cannot change in
        // between for others that take it, and its current movie and its movie source switch
        // together.
        std::lock_guard<std::mutex> lock(cache->Lock());
        CMediaEntry* entry = cache->FindEntry(media->id());
        if (!entry) {
            state.SkipWithError("no cache entry");
            return;
        }
        entry->current.movie = movie;
        entry->movieSource.SetMovie(movie);
    }
    movie->playing = true;
    for (int i = 0; i < 10; ++i) mix.Frame();  // warm-up: textures of the frame size join the pool
    const uint64_t objects = plat::GLCreated().Total();
    // Playing and still frames alternate, so that a load that changes over the run weighs on both.
    double playingMs = 0, stillMs = 0;
    uint64_t playing = 0, still = 0;
    for (auto _ : state) {
        // The flag is turned before the frame and the warm-up left it on, so the first timed frame
        // is a still one. Eleven iterations give six still and five playing frames, and each kind
        // is averaged over its own count.
        movie->playing = !movie->playing;
        const auto start = std::chrono::steady_clock::now();
        mix.Frame();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        (movie->playing ? playingMs : stillMs) += ms;
        ++(movie->playing ? playing : still);
    }
    const double frameMs = playing ? playingMs / static_cast<double>(playing) : 0;
    const double stillFrameMs = still ? stillMs / static_cast<double>(still) : 0;
    state.counters["frame_ms"] = frameMs;
    state.counters["still_ms"] = stillFrameMs;
    state.counters["upload_ms"] = uploadMs;
    // The extra time of a playing frame in units of one plain upload: 9 ms playing, 6 ms still and
    // 2 ms an upload give 1.5. The value can fall below zero when noise outweighs the difference.
    state.counters["added_to_upload"] = uploadMs > 0 ? (frameMs - stillFrameMs) / uploadMs : 0;
    state.counters["gl_objects_per_frame"] =
        playing ? static_cast<double>(plat::GLCreated().Total() - objects) / static_cast<double>(playing) : 0;
}

void BM_MixFrame(benchmark::State& state) {
    RunMix(state, false);
}

void BM_MixFrameAdjusted(benchmark::State& state) {
    RunMix(state, true);
}

// Value edits every millisecond and a layer inserted and removed while a render thread renders:
// the p99 of one value edit against the frame time.
void BM_MainThreadEdits(benchmark::State& state) {
    (void)Environment();
    Mix mix(1280, 720, 4);
    CRecord* unit = mix.doc.Mix()->GetElement(T::kMixsLayers, 0)->GetSubRecord(T::kLayrUnit);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> frames{0};
    std::atomic<double> frameMsSum{0};
    std::thread render([&] {
        while (!stop.load()) {
            const auto start = std::chrono::steady_clock::now();
            mix.Frame();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            // A separate load and store are enough because only this thread writes the sum; the
            // benchmark's thread reads it after the join.
            frameMsSum.store(frameMsSum.load() + ms);
            frames.fetch_add(1);
        }
    });
    std::vector<double> edits;
    std::vector<double> structure;
    uint32_t i = 0;
    for (auto _ : state) {
        char value[32];
        std::snprintf(value, sizeof value, "%.3f", (i % 100) / 100.0);
        const auto start = std::chrono::steady_clock::now();
        (void)UDocUnits::SetUnitInput(mix.doc.Mix(), nullptr, unit, LString("_oblayer_Blend"), LString(value),
                                      false);
        edits.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        // True at i = 100, 300, 500 and so on, five times in the 1,000 iterations registered
        // below. The add and the delete are timed together, apart from the value edit above, so
        // they do not enter its p99.
        if (i % 200 == 100) {
            const auto s = std::chrono::steady_clock::now();
            (void)UDocUnits::AddCompositionLayer(mix.doc.Mix(), nullptr, 99, LString("plasma.qtz"));
            UDocUnits::DeleteLayer(mix.doc, nullptr, mix.doc.Mix()->ArrayCount(T::kMixsLayers) - 1);
            structure.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - s).count());
        }
        ++i;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.store(true);
    render.join();
    std::sort(edits.begin(), edits.end());
    // With 1,000 sorted edits this picks index 990, which leaves nine samples above it.
    const double p99 = edits.empty() ? 0 : edits[std::min(edits.size() - 1, edits.size() * 99 / 100)];
    const double frameMs = frames.load() ? frameMsSum.load() / static_cast<double>(frames.load()) : 0;
    state.counters["edit_p99_ms"] = p99;
    state.counters["frame_ms"] = frameMs;
    state.counters["edit_p99_to_frame"] = frameMs > 0 ? p99 / frameMs : 0;
    state.counters["structure_max_ms"] =
        structure.empty() ? 0 : *std::max_element(structure.begin(), structure.end());
}

// A layer (or a filter on the first layer, or on the image unit of a layer's colour fill) added
// and removed on the main thread while a render thread renders 4 layers at 720p, beside the same
// edit with the render thread idle (the floor), in turn. An edit is the add, the main thread's
// service until the built unit is in, and the removal; hold_ms is the longest of these single
// main-thread calls (median over the edits), held_frames the same in 60 Hz frames. Argument 1: the
// engine knows its render thread (layers and filters build on the builder thread, frames take the
// layer list and the chains at their start); 0: edits build and delete at once under the frame
// lock. Argument 2: 0 a layer, 1 a filter of a layer, 2 a filter of a media unit.
void BM_StructuralEdit(benchmark::State& state) {
    (void)Environment();
    const bool attached = state.range(0) != 0;
    const bool filter = state.range(1) != 0;
    const bool onMedia = state.range(1) == 2;
    Mix mix(1280, 720, 4, false, onMedia);
    CRecord* first = mix.doc.Mix()->GetElement(T::kMixsLayers, 0)->GetSubRecord(T::kLayrUnit);
    // For a filter of a media unit, first moves from the layer's unit to the unit inside its image
    // input, which Mix filled because onMedia was passed as fill. The id for the add and the
    // lookup for the removal both come from first, so they aim at the same unit. A skip here comes
    // before the render thread starts, so there is nothing to join.
    if (onMedia) {
        CRecord* input = UDocModel::FindUnitInput(first, LString("_protocolInput_Image"));
        first = input ? input->GetSubRecord(T::kInptImage) : nullptr;
        if (!first) {
            state.SkipWithError("no image unit");
            return;
        }
    }
    const uint32_t firstId = first->GetUInt(T::kUnitId);
    // Attached before the render thread starts and detached after it is joined, so the engine's
    // mode does not change while frames are drawn.
    if (attached) mix.engine->AttachRenderThread();
    // pause is the request and idle the answer: the render thread raises idle only between frames,
    // so once it is seen after a pause no frame is running, and it lowers idle again before it
    // draws the next one.
    std::atomic<bool> stop{false}, pause{false}, idle{false};
    std::atomic<uint64_t> frames{0};
    std::atomic<double> frameMsSum{0};
    std::thread render([&] {
        while (!stop.load()) {
            if (pause.load()) {
                idle.store(true);
                std::this_thread::yield();
                continue;
            }
            idle.store(false);
            const auto start = std::chrono::steady_clock::now();
            mix.Frame();
            frameMsSum.store(
                frameMsSum.load() +
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            frames.fetch_add(1);
            // A window's render thread waits for the display's refresh between frames.
            std::this_thread::yield();
        }
    });
    auto since = [](std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    double serviceMax = 0, addMax = 0, removeMax = 0;
    // Returns the longest single call of one edit, not the sum: calls of 0.4, 0.1, 2.0 and 0.3 ms
    // give 2.0. The sleeps between services are left out, since the main thread is not held by the
    // engine then.
    auto edit = [&] {
        double hold = 0;
        auto t = std::chrono::steady_clock::now();
        if (filter)
            (void)UDocUnits::AddFilterUnit(mix.doc.Mix(), nullptr, firstId, 0, LString("plasma.qtz"));
        else
            (void)UDocUnits::AddCompositionLayer(mix.doc.Mix(), nullptr, 99, LString("plasma.qtz"));
        hold = since(t);
        addMax = std::max(addMax, hold);
        // The removal waits until no build is pending, so that it does not overtake the unit still
        // being built. Each service call is timed on its own, because the main thread is free
        // again between two of them.
        while (mix.engine->BuildsPending()) {
            t = std::chrono::steady_clock::now();
            mix.engine->ServiceSignal();
            const double s = since(t);
            serviceMax = std::max(serviceMax, s);
            hold = std::max(hold, s);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        t = std::chrono::steady_clock::now();
        // The filter was added at position 0 and the layer is expected at the end of the list, so
        // each branch takes out what the add above put in and the next edit starts from the same
        // document.
        if (filter)
            UDocUnits::DeleteUnitById(mix.doc, nullptr,
                                      first->GetElement(T::kUnitFilters, 0)->GetUInt(T::kUnitId));
        else
            UDocUnits::DeleteLayer(mix.doc, nullptr, mix.doc.Mix()->ArrayCount(T::kMixsLayers) - 1);
        removeMax = std::max(removeMax, since(t));
        return std::max(hold, since(t));
    };
    std::vector<double> bare, live;
    for (auto _ : state) {
        // Waiting for idle lets a frame in progress finish first, so the bare edit does not
        // overlap one.
        pause.store(true);
        while (!idle.load()) std::this_thread::yield();
        bare.push_back(edit());
        pause.store(false);
        // Two more finished frames prove that the render thread is drawing again before the live
        // edit starts. They also prove that idle has been lowered, so the wait in the next round
        // cannot pass on the old value.
        const uint64_t seen = frames.load();
        while (frames.load() < seen + 2) std::this_thread::yield();
        live.push_back(edit());
    }
    stop.store(true);
    render.join();
    if (attached) mix.engine->DetachRenderThread();
    // Sorts the caller's vector in place, which hold_max_ms depends on: live.back() is the largest
    // value only after median(live) has run. With 15 samples the median is index 7; an even count
    // gives the upper of the middle two.
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    };
    const double frameMs = frames.load() ? frameMsSum.load() / static_cast<double>(frames.load()) : 0;
    const double liveMs = median(live), bareMs = median(bare);
    state.counters["hold_ms"] = liveMs;
    state.counters["hold_max_ms"] = live.empty() ? 0 : live.back();
    state.counters["floor_ms"] = bareMs;
    // These three maxima cover the bare and the live edits alike, whereas hold_ms and hold_max_ms
    // come from the live ones alone.
    state.counters["service_max_ms"] = serviceMax;
    state.counters["add_max_ms"] = addMax;
    state.counters["remove_max_ms"] = removeMax;
    state.counters["frame_ms"] = frameMs;
    // One frame at 60 Hz lasts 16.7 ms, so a hold of 5 ms counts as 0.3 frames; held_mix_frames
    // takes the measured mix frame as its unit instead.
    state.counters["held_frames"] = liveMs / (1000.0 / 60.0);
    state.counters["held_mix_frames"] = frameMs > 0 ? liveMs / frameMs : 0;
}

}  // namespace

BENCHMARK(BM_RawLayers)
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 4})
    ->Args({1920, 1080, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MixFrame)
    ->ArgsProduct({{1280}, {720}, {1, 4, 8}})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 4})
    ->Args({1920, 1080, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MixFrameMovie)
    ->Args({1280, 720, 1})
    ->Args({1280, 720, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MixFrameAdjusted)->Args({1280, 720, 4})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MainThreadEdits)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Six runs, both engine modes with each of the three kinds of edit; 15 iterations give each run 15
// bare and 15 live edits.
BENCHMARK(BM_StructuralEdit)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
