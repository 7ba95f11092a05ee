// orbilume-render-still SHOW.obm OUT.png WIDTH HEIGHT
// Renders one output frame of a saved show, as the engine mixes it, to a PNG written the way the
// program writes its stills. It sits beside the program in the bundle and finds the shared support
// folder the same way. No window: software GL on a surfaceless EGL context. The layers start
// at the frame's time, so compositions that do not animate give the picture the program shows.
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLFBOTarget.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/Stream/CMemStream.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Document/CAppPrefs.h"
#include "Orbilume/CSources/Document/CDocModelHolder.h"
#include "Orbilume/CSources/Engine/CCompoRepository.h"
#include "Orbilume/CSources/Engine/CMixEngine.h"
#include "Orbilume/CSources/Media/CObStillSaver_CGi_File.h"
#include "Platform/Foundation/FileIO.h"

namespace {

constexpr size_t kMaxShowBytes = size_t{512} << 20;

uint32_t FixedClock() {
    return 100000;
}

int Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "orbilume-render-still: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: orbilume-render-still SHOW.obm OUT.png WIDTH HEIGHT\n");
        return 2;
    }
    const std::string show = argv[1], out = argv[2];
    const long width = std::strtol(argv[3], nullptr, 10), height = std::strtol(argv[4], nullptr, 10);
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return Fail("bad size", argv[3]);

    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("EGL_PLATFORM", "surfaceless", 1);
    COpenGLContext_Cca* common = COpenGLCommonCtx::Use();
    if (!common || !common->valid()) return Fail("no GL context", "");
    COpenGLContext_Cca::SetShared(common);

    std::string bytes;
    if (plat::ReadWholeFile(show, kMaxShowBytes, bytes) != plat::ReadFileResult::kOk)
        return Fail("cannot read", show);
    // Compositions are stored by name: the program's repository (the user's and the bundle's) resolves them.
    CCompoRepository repository;
    repository.Scan();
    CAppPrefs prefs;
    auto doc = std::make_unique<CDocModelHolder>();
    doc->SetDocumentPath(CMacFileU::LFsSpecFromPath(show.c_str()));
    // As the program opens a show: the engine follows the document, then the file is read into it.
    auto engine = std::make_unique<CMixEngine>(doc.get(), &prefs);
    engine->SetRepository(&repository);
    engine->SetClock(&FixedClock);
    engine->SetOutputSize(uint32_t(width), uint32_t(height));
    {
        CMemStream in(bytes.data(), static_cast<uint32_t>(bytes.size()));
        if (!doc->ReadXml(in)) return Fail("cannot read the show's records", show);
    }
    engine->LoadLayers();
    // A layer without its composition would render black: no reference at all is better.
    const std::vector<LString> missing = engine->TakeMissingCompositions();
    if (!missing.empty())
        return Fail("missing composition", std::string(missing[0].CStr(), missing[0].Length()));

    auto* target = new COpenGLFBOTarget(uint32_t(width), uint32_t(height), nullptr);
    {
        COpenGLScope_Cca scope(target->context());
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target->fbo());
        glViewport(0, 0, GLsizei(width), GLsizei(height));
    }
    CObStillSaver_CGi_File still;
    still.SetFile(CMacFileU::LFsSpecFromPath(out.c_str()));
    engine->RenderFrame(target->context(), CMixEngine::SFrameRequest{0});
    {
        COpenGLScope_Cca scope(target->context());
        glFinish();
    }
    still.Capture(target->context());
    still.Encode();
    const bool saved = still.lastResult() == CObStillSaver_CGi_File::EResult::kSaved;
    engine.reset();
    doc.reset();
    target->Release();
    COpenGLContext_Cca::SetShared(nullptr);
    return saved ? 0 : Fail("cannot write", out);
}
