#include "Common/OpenGL/COpenGLContext_Cca.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <memory>

#include "Common/Container/CArray.h"
#include "Common/OpenGL/COpenGLContextPool.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/Rgn/CRgn.h"
#include "Platform/GL/GLBindingScope.h"
#include "Platform/GL/GLContext.h"
#include "Platform/GL/GLPixelFormat.h"
#include "Platform/GL/GLSurface.h"

namespace {

std::mutex gSharedMutex;
COpenGLContext_Cca* gShared = nullptr;
// Set while MakeForPool makes its context on this thread.
thread_local bool tMakingForPool = false;

}  // namespace

COpenGLContext_Cca::COpenGLContext_Cca(plat::GLWindowHost* window, const SOpenGLOp* op) : fWindow(window) {
    Make(op);
}

COpenGLContext_Cca::COpenGLContext_Cca(plat::GLWindowHost* window, const COpenGLContext_Cca& partner)
    : fWindow(window) {
    // Only a lock every context borrows outlives the partner: the shared context's (which lives to
    // the process's end) or one borrowed from it.
    const bool sameKind = (window != nullptr) == (partner.fWindow != nullptr);
    const bool lastingLock = partner.fLockBorrowed || &partner == Shared();
    if (!sameKind || !partner.fContext || !lastingLock || partner.fMultisample) {
        Make(nullptr);
        return;
    }
    fLock = partner.fLock;
    fLockBorrowed = true;
    fContext = partner.fContext;
    fFormat = partner.fFormat;
}

void COpenGLContext_Cca::Make(const SOpenGLOp* op) {
    plat::GLWindowHost* window = fWindow;
    COpenGLContext_Cca* shared = Shared();
    if (shared) {
        fLock = shared->fLock;
        fLockBorrowed = true;
    } else {
        fLock = new Mutex(plat::LockRank::kGL, "the GL lock");
    }

    const SOpenGLOp none{0, 0, 0};
    if (!op) op = &none;
    // Offscreen contexts of the default format in the shared group come and go with layers and
    // previews: they are kept for reuse.
    const bool defaultFormat = shared && op->depthBits == 0 && op->samples < 2;
    fPooled = !window && defaultFormat && !op->syncSwap;
    const bool fromPool = (fPooled || (window && defaultFormat)) && shared->fContext && !tMakingForPool;
    if (fPooled && fromPool) {
        fContext = COpenGLContextPool::Take(shared->fContext->ShareGroup(), &fUses);
        if (fContext) {
            fFormat.reset(fContext->PixelFormat());
            return;
        }
    }
    plat::GLPixelFormatAttributes attributes;
    attributes.depthBits = op->depthBits;
    attributes.samples = op->samples >= 2 ? op->samples : 0;
    attributes.doubleBuffer = window != nullptr;
    fFormat = plat::GLPixelFormat::Create(attributes);
    if (!fFormat) return;
    fMultisample = fFormat->SampleBuffers() > 0;

    // A window context of the default format starts from a kept one of the same config (those the
    // start-up warmer made): double buffering belongs to the window's surface, not the context. It
    // goes when its owner does.
    if (window && fromPool) {
        int uses = 0;
        fContext = COpenGLContextPool::Take(shared->fContext->ShareGroup(), &uses);
        if (fContext && fContext->PixelFormat()->NativeConfig() != fFormat->NativeConfig()) {
            COpenGLContextPool::Give(std::move(fContext), uses - 1);
            fContext = nullptr;
        }
    }
    if (!fContext)
        fContext = plat::GLContext::Create(fFormat.get(), shared ? shared->fContext.get() : nullptr);
    // A refused interval is kept and tried again when the surface is attached.
    if (fContext && window && op->syncSwap) (void)fContext->SetSwapInterval(1);
    if (fContext && fPooled) {
        COpenGLScope_Cca scope(*this);
        COpenGLContextPool::SaveDefaults();
    }
}

bool COpenGLContext_Cca::MakeForPool() {
    tMakingForPool = true;
    auto context = std::make_unique<COpenGLContext_Cca>(nullptr, nullptr);
    tMakingForPool = false;
    return context->valid() && context->fPooled;  // its destructor hands it to the pool
}

COpenGLContext_Cca::COpenGLContext_Cca(plat::GLContext* context, unsigned) : fContext(context) {
    fLock = new Mutex(plat::LockRank::kGL, "the GL lock");
    if (fContext) {
        fFormat.reset(fContext->PixelFormat());
        fMultisample = fFormat && fFormat->SampleBuffers() > 0;
    }
}

COpenGLContext_Cca::~COpenGLContext_Cca() {
    if (fContext) {
        bool keep = false;
        {
            COpenGLScope_Cca scope(*this);
            glFinish();
            (void)fContext->SetSurface(nullptr);  // going away: only the detach matters
            // A context current before the scope stays current after it, or one a partner still
            // draws with: not one to hand on.
            keep = fPooled && scope.locked() && fContext->RetainCount() == 1 &&
                   COpenGLContextPool::ResetToDefaults(fContext.get());
        }
        if (keep && !fContext->IsCurrent()) COpenGLContextPool::Give(std::move(fContext), fUses);
        fContext = nullptr;
    }
    if (!fLockBorrowed) delete fLock;
}

bool COpenGLContext_Cca::SurfaceBound() const {
    return !fWindow || !fContext || fContext->Surface() == fSurface.get();
}

bool COpenGLContext_Cca::BindSurface() {
    if (SurfaceBound()) return false;
    // Not current on this thread: only kept, for the next MakeCurrent.
    (void)fContext->SetSurface(fSurface.get());  // a failed bind is retried by the next scope
    if (fContext->IsCurrent()) FitViewport();
    return true;
}

void COpenGLContext_Cca::FitViewport() {
    if (fSurface) glViewport(0, 0, fSurface->PixelWidth(), fSurface->PixelHeight());
}

void COpenGLContext_Cca::SetPlace(const CLRect& rect, const CRgn& visible) {
    if (!fContext) return;
    if (fPlace.IsEmpty() && rect.IsEmpty()) return;
    {
        COpenGLScope_Cca scope(*this);
        SetupRect(rect, visible);
    }
    fPlace = rect;
}

void COpenGLContext_Cca::SetupRect(const CLRect& rect, const CRgn& visible) {
    const int32_t width = std::max(0, rect.Width());
    const int32_t height = std::max(0, rect.Height());
    if (!fWindow) {
        glViewport(0, 0, width, height);
        return;
    }
    bool changed = false;
    bool resized = false;
    if (!rect.IsEmpty()) {  // a hidden surface keeps its last size and place
        if (!fSurface) {
            fSurface = fWindow->CreateGLSurface(fFormat.get(), width, height);
            if (!fSurface) return;
            (void)fContext->SetSurface(fSurface.get());  // a failed bind is retried by the next scope
            changed = true;
        } else if (fSurface->Width() != width || fSurface->Height() != height) {
            if (!fSurface->Resize(width, height)) return;
            changed = resized = true;
        }
        if (fSurface->X() != rect.left || fSurface->Y() != rect.top) {
            fSurface->SetOrigin(rect.left, rect.top);
            changed = true;
        }
    }
    if (fSurface) SetupClips(rect, visible);
    if (changed) glViewport(0, 0, fSurface->PixelWidth(), fSurface->PixelHeight());
    // The driver took the window's buffers at their old size when the scope made the context
    // current, and reads the size again only after a swap: without one, the next picture would
    // still be drawn at the old size and stay so (a still picture is not drawn again). A black
    // swap now; the owner's next drawing fills the new size.
    if (resized && fContext->Surface() == fSurface.get() && fContext->IsCurrent()) {
        {
            const plat::GLAttribScope clearColour(GL_COLOR_BUFFER_BIT, 0);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        (void)fContext->Swap();
    }
}

void COpenGLContext_Cca::SetupClips(const CLRect& rect, const CRgn& visible) {
    const CRgn whole(rect);
    CRgn shown(visible);
    shown &= whole;
    // A hidden view (an empty place) shows nothing: its surface goes below the window without holes,
    // so its last picture does not stay on the window.
    if (!rect.IsEmpty() && shown == whole) {
        if (!fClipped) return;
        fClipped = false;
        fSurface->SetClips({});
        fSurface->SetOrder(plat::GLSurfaceOrder::kAboveWindow);
        fWindow->GLSurfaceNeedsDisplay(fSurface.get());
        return;
    }
    bool redraw = false;
    if (!fClipped) {
        fClipped = true;
        fSurface->SetOrder(plat::GLSurfaceOrder::kBelowWindow);
        fWindow->SetGLWindowOpaque(false);
        redraw = true;
    }
    CArray<CLRect> rects;
    shown.GetRects(rects);
    std::vector<plat::GLSurfaceRect> clips;
    clips.reserve(rects.Count());
    for (uint32_t i = 0; i < rects.Count(); ++i) {
        const CLRect& r = rects[i];
        clips.push_back({r.left - rect.left, r.top - rect.top, r.Width(), r.Height()});
    }
    if (clips != fSurface->Clips()) {
        fSurface->SetClips(std::move(clips));
        redraw = true;
    }
    if (redraw) fWindow->GLSurfaceNeedsDisplay(fSurface.get());
}

void COpenGLContext_Cca::Swap() {
    if (fContext) (void)fContext->Swap();  // a refused swap loses one frame; the next one shows
}

void COpenGLContext_Cca::SetShared(COpenGLContext_Cca* context) {
    {
        std::lock_guard<std::mutex> lock(gSharedMutex);
        gShared = context;
    }
    // Kept contexts of another group would never be taken again.
    if (context && context->fContext) COpenGLContextPool::KeepOnly(context->fContext->ShareGroup());
}

COpenGLContext_Cca* COpenGLContext_Cca::Shared() {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    return gShared;
}

COpenGLContext_Cca* COpenGLCommonCtx::Use() {
    static std::unique_ptr<COpenGLContext_Cca> common(new COpenGLContext_Cca(nullptr, nullptr));
    return common.get();
}
