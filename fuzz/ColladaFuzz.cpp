// A COLLADA file as the media loader reads it: the element tree, the id index, then every material,
// effect (GLSL passes with their programs included), newparam and surface built on a surfaceless
// software GL context, materials and passes applied, target paths of channels resolved and samplers
// evaluated; then, in a second document, Load, animations at a few times (negative and huge ones
// too) and Renders into a 64 x 64 framebuffer object. The first call also replays assimp's Collada files in
// place (package assimp-testmodels); with libFuzzer pass their folder as a second corpus to mutate them too:
//   fuzz_Collada fuzz/corpus/Collada /usr/share/assimp/models/Collada
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include <epoxy/gl.h>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/Stream/CXmlElement.h"
#include "Lib3/LSources/CoreString/LCharIn.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Models/CColladaAnimation.h"
#include "Orbilume/CSources/Models/CColladaCommonEffect.h"
#include "Orbilume/CSources/Models/CColladaDoc.h"
#include "Orbilume/CSources/Models/CColladaDrawState.h"
#include "Orbilume/CSources/Models/CColladaMaterial.h"
#include "Orbilume/CSources/Models/CColladaNewParam.h"
#include "Orbilume/CSources/Models/CColladaPass.h"
#include "Orbilume/CSources/Models/CColladaSurface.h"
#include "Orbilume/CSources/Models/CColladaTargetPath.h"
#include "Orbilume/CSources/Models/CColladaTreeWalker.h"
#include "Orbilume/CSources/Models/UColladaXml.h"
#include "Platform/GL/GLBindingScope.h"

namespace {

// Media times the animations are asked for.
constexpr double kTimes[] = {0.0, 0.37, -2.5, 1e9, -1e300};

// The context is made on the first call and the same pointer is returned from then on, so GL state
// left behind by one input is still there for the next.
COpenGLContext_Cca* Context() {
    static COpenGLContext_Cca* common = [] {
        // Both variables are set before COpenGLCommonCtx::Use(), because Mesa and EGL read them
        // while a display and context are being set up. This one overwrites the caller's setting,
        // while the 0 on the next line keeps an EGL_PLATFORM already present in the environment.
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("EGL_PLATFORM", "surfaceless", 0);
        av_log_set_level(AV_LOG_QUIET);
        COpenGLContext_Cca* c = COpenGLCommonCtx::Use();
        COpenGLContext_Cca::SetShared(c);
        return c;
    }();
    return common;
}

// Parses the bytes into a tree, gathers the elements of interest by name, then builds them kind by
// kind, materials first and samplers last. Input that does not parse ends here, before any GL
// work. The gathered pointers lead into doc's tree, so they are good only as long as doc lives.
void BuildAll(const uint8_t* data, size_t size, const LFsSpec& spec) {
    CColladaDoc doc(spec);
    LCStrCharIn in(data, static_cast<uint32_t>(size));
    if (!doc.ReadXml(in)) return;
    // This comes before the index and the walk, so that neither of them picks up elements it takes
    // out of the tree.
    doc.DropUnsupportedProfiles();
    doc.BuildIdIndex();
    std::vector<CXmlElement*> materials, profiles, newparams, surfaces, channels, passes, samplers;
    // The walk finishes before the first object is built, so nothing the builders do can disturb
    // the walker's position.
    for (CColladaTreeWalker w(doc.root(), nullptr); w.Next();) {
        CXmlElement* e = w.current();
        if (UColladaXml::NameIs(e, "material")) materials.push_back(e);
        if (UColladaXml::NameIs(e, "profile_COMMON")) profiles.push_back(e);
        if (UColladaXml::NameIs(e, "newparam")) newparams.push_back(e);
        if (UColladaXml::NameIs(e, "surface")) surfaces.push_back(e);
        if (UColladaXml::NameIs(e, "channel")) channels.push_back(e);
        if (UColladaXml::NameIs(e, "pass")) passes.push_back(e);
        if (UColladaXml::NameIs(e, "sampler")) samplers.push_back(e);
    }
    // One draw state serves all materials and passes of the document, so each Apply starts from
    // what the earlier ones left in it.
    CColladaDrawState state;
    state.context = Context();
    for (CXmlElement* e : materials) {
        CColladaMaterial* m = CColladaMaterial::BuildFor(doc, e);
        if (!m) continue;
        (void)m->TextureUnitOf(0);
        if (m->common()) {
            (void)m->common()->TransparencyMode(state);
            (void)m->common()->TextureUnitOfTexcoord("UV0");
        }
        // Locals are destroyed in reverse order, so attribs ends while the scope on the context is
        // still open. Swapping the two declarations would end it after that scope.
        COpenGLScope_Cca scope(*Context());
        const plat::GLAttribScope attribs(GL_ALL_ATTRIB_BITS, 0);
        m->Apply(state);
    }
    for (CXmlElement* e : profiles) {
        // A profile that already has an object attached is skipped, so no second effect is made
        // for it.
        if (e->Attached()) continue;
        auto effect = std::make_unique<CColladaCommonEffect>();
        // When Read succeeds, the unique_ptr gives the effect up and it must not be deleted here;
        // when it fails, the effect is destroyed at the end of this iteration.
        if (effect->Read(doc, e)) (void)effect.release();
    }
    for (CXmlElement* e : newparams) (void)CColladaNewParam::Build(doc, e);
    for (CXmlElement* e : surfaces) (void)CColladaSurface::Build(doc, e);
    for (CXmlElement* e : channels) {
        SColladaTarget target;
        (void)CColladaTargetPath::Resolve(doc, e, e->GetAttribute("target"), target);
    }
    for (CXmlElement* e : passes) {
        CColladaPass* pass = CColladaPass::Build(doc, e);
        if (!pass) continue;
        COpenGLScope_Cca scope(*Context());
        const plat::GLAttribScope attribs(GL_ALL_ATTRIB_BITS, 0);
        pass->Apply(state);
        // The current program belongs to no attribute group that glPushAttrib saves, so one left
        // bound by a pass is unbound by hand.
        glUseProgram(0);
    }
    for (CXmlElement* e : samplers) {
        CColladaSampler* sampler = CColladaSampler::Build(doc, e);
        if (!sampler) continue;
        float values[CColladaSampler::kMaxValues];
        // The times go up to -1e300, which a double holds but which is far beyond the float range
        // of about 3.4e38.
        for (double t : kTimes) (void)sampler->Evaluate(t, values);
    }
    COpenGLScope_Cca scope(*Context());
    // glGetError clears one recorded error per call, hence the loop. Without it, errors raised by
    // this document would be reported to whoever asks next on the shared context.
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Loads a fresh document and renders it once into a 64 x 64 framebuffer object.
void LoadAndRender(const uint8_t* data, size_t size, const LFsSpec& spec) {
    CColladaDoc doc(spec);
    LCStrCharIn in(data, static_cast<uint32_t>(size));
    if (!doc.ReadXml(in)) return;
    // The budget is set before Load so that it is in force while the document loads. The second
    // figure is 16 * 1,048,576 = 16,777,216.
    doc.SetCopyBudget(100000, uint64_t{16} << 20);
    doc.Load();
    // The raw GL calls below need this scope. As doc is declared earlier, it is destroyed only
    // after the scope has closed.
    COpenGLScope_Cca scope(*Context());
    GLuint fbo = 0, rb[2] = {0, 0};
    // A surfaceless context has no default framebuffer to draw into, so colour and depth storage
    // are supplied here, both of the same size as the viewport.
    glGenFramebuffers(1, &fbo);
    glGenRenderbuffers(2, rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 64, 64);
    glBindRenderbuffer(GL_RENDERBUFFER, rb[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, 64, 64);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb[1]);
    glViewport(0, 0, 64, 64);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // This render sees the document as loaded, before any Animate call. The second one follows all
    // the times in kTimes, and is skipped when there are no animations.
    doc.Render(*Context(), 0.5);
    for (double t : kTimes) doc.Animate(t);
    if (!doc.animations().empty()) doc.Render(*Context(), -1.5);
    // Waits until the queued drawing has been carried out, so that its work falls within this
    // input and not a later one.
    glFinish();
    // The context outlives this call, so the framebuffer and renderbuffers would pile up input
    // after input if they were not deleted.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(2, rb);
    while (glGetError() != GL_NO_ERROR) {
    }
}

void ReplayAssimp() {
    const std::filesystem::path dir = "/usr/share/assimp/models/Collada";
    std::error_code ec;
    // With the error code passed in, a missing folder yields an empty range instead of an
    // exception, and nothing is replayed.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string ext = entry.path().extension().string();
        // The comparison is exact: "a.dae" and "a.DAE" are replayed, "a.Dae" is not.
        if (ext != ".dae" && ext != ".DAE") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // A file that cannot be opened gives an empty string, which still goes through both
        // functions with size 0.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The file's real path is used, so relative references can lead to files that exist beside
        // it, unlike those of the fuzzed input.
        LFsSpec spec = CMacFileU::LFsSpecFromPath(entry.path().c_str());
        BuildAll(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), spec);
        LoadAndRender(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), spec);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The static's initializer runs once, ahead of the first input, so a crash in the first call
    // may come from a replayed file and not from data.
    static const bool replayed = [] {
        ReplayAssimp();
        return true;
    }();
    (void)replayed;
    // Relative image references resolve into a folder that does not exist.
    static const LFsSpec spec = CMacFileU::LFsSpecFromPath("/nonexistent-orbilume-fuzz/model.dae");
    BuildAll(data, size, spec);
    LoadAndRender(data, size, spec);
    return 0;
}
