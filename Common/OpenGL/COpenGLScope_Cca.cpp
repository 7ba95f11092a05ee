#include "Common/OpenGL/COpenGLScope_Cca.h"

#include <epoxy/gl.h>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Platform/GL/GLContext.h"
#include "Platform/GL/GLSurface.h"

COpenGLScope_Cca::COpenGLScope_Cca(COpenGLContext_Cca& context)
    : fContext(&context), fPrevious(plat::GLContext::Current()) {
    plat::GLContext* gl = context.glcontext();
    const bool same = fPrevious && fPrevious == gl;
    if (same && context.SurfaceBound()) return;
    context.lock().lock();
    fLocked = true;
    if (same) {
        // Another window context drawing with this GL context: its surface and viewport come back.
        fPreviousSurface.reset(gl->Surface());
        glGetIntegerv(GL_VIEWPORT, fPreviousViewport);
        fSurfaceSwitched = context.BindSurface();
        return;
    }
    // A context that cannot be made current (it is current on another thread) leaves none current,
    // so the scope's GL calls go nowhere rather than into the previous context.
    // The surface is attached first, so that one bind makes the context current with it.
    const bool rebound = context.BindSurface();
    if (!gl || !gl->MakeCurrent())
        (void)plat::GLContext::ClearCurrent();
    else if (rebound)
        context.FitViewport();
}

COpenGLScope_Cca::~COpenGLScope_Cca() {
    if (!fLocked) return;
    if (fSurfaceSwitched) {
        (void)fPrevious->SetSurface(fPreviousSurface.get());
        glViewport(fPreviousViewport[0], fPreviousViewport[1], fPreviousViewport[2], fPreviousViewport[3]);
        fContext->lock().unlock();
        return;
    }
    if (fPrevious == fContext->glcontext()) {
        fContext->lock().unlock();
        return;
    }
    // Best effort: a scope ending has no one to report a failed restore to.
    if (fPrevious) {
        (void)fPrevious->MakeCurrent();
    } else {
        (void)plat::GLContext::ClearCurrent();
    }
    fContext->lock().unlock();
}
