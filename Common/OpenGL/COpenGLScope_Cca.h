#pragma once

#include "Platform/Foundation/Object.h"

namespace plat {
class GLContext;
class GLSurface;
}  // namespace plat
class COpenGLContext_Cca;

// Makes a context current on this thread, with its own surface bound, and holds the GL lock while it
// lives. Entering a scope on the context that is already current, its surface bound, takes no lock;
// leaving restores the previous context (and the surface and viewport a window context sharing
// that GL context had).
class COpenGLScope_Cca {
public:
    explicit COpenGLScope_Cca(COpenGLContext_Cca& context);
    ~COpenGLScope_Cca();
    COpenGLScope_Cca(const COpenGLScope_Cca&) = delete;
    COpenGLScope_Cca& operator=(const COpenGLScope_Cca&) = delete;

    // Whether entering took the lock.
    bool locked() const { return fLocked; }

private:
    COpenGLContext_Cca* fContext;
    plat::GLContext* fPrevious;
    bool fLocked = false;
    bool fSurfaceSwitched = false;
    plat::Ref<plat::GLSurface> fPreviousSurface;
    int fPreviousViewport[4] = {};
};
