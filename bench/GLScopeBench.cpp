#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <memory>
#include <vector>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/Rgn/CRgn.h"
#include "Platform/GL/GLSurface.h"

// Scopes on small window views of one window, one after the other, each clearing its surface: views
// with a GL context each (the peer) beside views drawing with one partner's GL context, whose scope
// binds the view's surface. Cases: 4 and 16 views.
namespace {

enum class Kind { kOwnContexts, kOnePartner };

void ScopesOverViews(benchmark::State& state, Kind kind) {
    COpenGLContext_Cca::SetShared(COpenGLCommonCtx::Use());
    plat::OffscreenGLWindowHost window;
    COpenGLContext_Cca partner(&window, nullptr);
    std::vector<std::unique_ptr<COpenGLContext_Cca>> views;
    for (int64_t i = 0; i < state.range(0); ++i) {
        views.push_back(kind == Kind::kOnePartner ? std::make_unique<COpenGLContext_Cca>(&window, partner)
                                                  : std::make_unique<COpenGLContext_Cca>(&window, nullptr));
        const CLRect place{int32_t(i) * 70, 0, int32_t(i) * 70 + 64, 48};
        views.back()->SetPlace(place, CRgn(place));
    }
    if (!partner.valid() || !views.back()->valid()) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        for (const auto& view : views) {
            COpenGLScope_Cca scope(*view);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    }
    {
        COpenGLScope_Cca scope(*views.front());
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ScopesOverViews_OwnContexts(benchmark::State& state) {
    ScopesOverViews(state, Kind::kOwnContexts);
}
void BM_ScopesOverViews_OnePartner(benchmark::State& state) {
    ScopesOverViews(state, Kind::kOnePartner);
}

}  // namespace

BENCHMARK(BM_ScopesOverViews_OwnContexts)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScopesOverViews_OnePartner)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);
