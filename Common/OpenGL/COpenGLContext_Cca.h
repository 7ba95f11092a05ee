#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "Lib3/LSources/CoreUI/CLRect.h"
#include "Platform/Foundation/LockOrder.h"
#include "Platform/Foundation/Object.h"

namespace plat {
class GLContext;
class GLPixelFormat;
class GLSurface;
class GLWindowHost;
struct GLSurfaceRect;
}  // namespace plat
class CRgn;

// Pixel-format options; a null pointer means all zero.
struct SOpenGLOp {
    uint8_t depthBits;  // 0: no depth buffer
    uint8_t samples;    // 2 or more: multisample with that many samples
    uint8_t syncSwap;   // non-zero: swap interval 1 (window contexts)
};

// One GL context with its pixel format and lock. Contexts made while a shared context is
// registered join its share group and borrow its lock, so all GL work is serialised by one lock.
// Offscreen ones of the default format in that group are reused (COpenGLContextPool): a new one may
// be a context another owner had, with every state back at the defaults. A window context of the
// default format also takes a kept one when there is one, but is not kept when it goes.
class COpenGLContext_Cca {
public:
    using Mutex = plat::OrderedRecursiveMutex;

    // A window context when window is non-null (its surface comes from the window), else offscreen.
    COpenGLContext_Cca(plat::GLWindowHost* window, const SOpenGLOp* op);
    // A window context of the default format drawing with partner's GL context (a window context:
    // its objects, state and lock) on a surface of its own, which a scope binds: many small views
    // of one window cost one context. With no window, an offscreen context drawing with an offscreen
    // partner's GL context (its owner keeps it from the pool while this one lives). A context of its
    // own when partner is of the other kind, has none or no shared lock.
    COpenGLContext_Cca(plat::GLWindowHost* window, const COpenGLContext_Cca& partner);
    // Wraps a context a host hands over (retained), with a lock of its own.
    COpenGLContext_Cca(plat::GLContext* context, unsigned unused);
    virtual ~COpenGLContext_Cca();
    COpenGLContext_Cca(const COpenGLContext_Cca&) = delete;
    COpenGLContext_Cca& operator=(const COpenGLContext_Cca&) = delete;

    virtual bool valid() const { return fContext != nullptr; }
    // True only for a window context whose place is empty.
    virtual bool empty() const { return fWindow && fPlace.IsEmpty(); }
    // Places a window context's surface at the rectangle (window coordinates, top-down); visible is
    // the part of the window where the surface may be seen. A surface partly hidden goes below the
    // window, which clears holes where it shows. An offscreen context only sets the viewport.
    virtual void SetPlace(const CLRect& rect, const CRgn& visible);
    // Presents the surface; call inside a scope.
    virtual void Swap();

    plat::GLContext* glcontext() const { return fContext.get(); }
    plat::GLPixelFormat* pixelformat() const { return fFormat.get(); }
    bool multisample() const { return fMultisample; }
    const CLRect& place() const { return fPlace; }
    // The holes of a surface below its window, in surface coordinates; empty when not overlapped.
    bool clipped() const { return fClipped; }
    Mutex& lock() const { return *fLock; }
    bool lockBorrowed() const { return fLockBorrowed; }
    // Attaches this window context's surface (none while it was never placed) when another one is,
    // with a viewport of its size when the GL context is current here. False when none changed.
    bool BindSurface();
    // Sets the viewport to the surface's size; call with the GL context current.
    void FitViewport();
    // False for a window context while the GL context has another surface attached.
    bool SurfaceBound() const;

    // Registers the context later contexts share objects and the lock with; null clears it.
    static void SetShared(COpenGLContext_Cca* context);
    static COpenGLContext_Cca* Shared();
    // Makes a new offscreen context of the shared group (none taken from the pool) and leaves it in
    // COpenGLContextPool; false when none could be made.
    static bool MakeForPool();

private:
    void Make(const SOpenGLOp* op);
    void SetupRect(const CLRect& rect, const CRgn& visible);
    void SetupClips(const CLRect& rect, const CRgn& visible);

    plat::Ref<plat::GLContext> fContext;
    plat::Ref<plat::GLPixelFormat> fFormat;
    Mutex* fLock = nullptr;
    bool fMultisample = false;
    bool fLockBorrowed = false;
    bool fPooled = false;  // an offscreen context of the shared group, kept for reuse when it goes
    int fUses = 1;         // owners the pooled context served, this one included
    bool fClipped = false;
    CLRect fPlace;
    plat::GLWindowHost* fWindow = nullptr;
    plat::Ref<plat::GLSurface> fSurface;
};

// The process's one offscreen context in whose share group shared GL objects are made and deleted.
class COpenGLCommonCtx {
public:
    // Made on first use, deleted at process exit.
    static COpenGLContext_Cca* Use();
};
