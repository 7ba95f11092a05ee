/*
 * Makes, resizes and frees the EGL pixel buffer behind an offscreen drawable. Creation and
 * resizing both go through MakePbuffer, which works in pixels, while the object keeps the unscaled
 * size and multiplies by its scale.
 */
#include "Platform/GL/GLSurface.h"

#include <epoxy/egl.h>

#include "Platform/GL/GLContext.h"
#include "Platform/GL/GLDisplay.h"
#include "Platform/GL/GLPixelFormat.h"

namespace plat {

namespace {

constexpr int32_t kMaxSurfaceSide = 16384;

EGLSurface MakePbuffer(GLPixelFormat* format, int32_t width, int32_t height) {
    auto display = static_cast<EGLDisplay>(GLDisplay::Get());
    if (!display || !format || width <= 0 || height <= 0 || width > kMaxSurfaceSide ||
        height > kMaxSurfaceSide)
        return EGL_NO_SURFACE;
    const EGLint attributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    return eglCreatePbufferSurface(display, static_cast<EGLConfig>(format->NativeConfig()), attributes);
}

}  // namespace

Ref<GLSurface> GLSurface::CreateOffscreen(GLPixelFormat* format, int32_t width, int32_t height,
                                          int32_t scale) {
    // Sides are bounded before the multiplication, so it cannot overflow: 16384 × 3 is 49152.
    // MakePbuffer then checks the product, so a side of 6000 at scale 3 (18000 pixels) is still
    // refused.
    if (scale < 1 || scale > 3 || width > kMaxSurfaceSide || height > kMaxSurfaceSide) return nullptr;
    EGLSurface surface = MakePbuffer(format, width * scale, height * scale);
    if (surface == EGL_NO_SURFACE) return nullptr;
    auto* s = new GLSurface(format, surface, width, height);
    s->fScale = scale;
    return Adopt(s);
}

GLSurface::GLSurface(GLPixelFormat* format, void* surface, int32_t width, int32_t height)
    : fFormat(format), fSurface(surface), fWidth(width), fHeight(height) {}

GLSurface::~GLSurface() {
    if (fSurface) eglDestroySurface(static_cast<EGLDisplay>(GLDisplay::Get()), fSurface);
}

// The new buffer is made before anything changes, so a refusal leaves the surface as it was. False
// can also mean that binding again failed, and by then the new size and buffer are in place.
bool GLSurface::Resize(int32_t width, int32_t height) {
    if (width == fWidth && height == fHeight) return true;
    if (width > kMaxSurfaceSide || height > kMaxSurfaceSide) return false;
    EGLSurface surface = MakePbuffer(fFormat.get(), width * fScale, height * fScale);
    if (surface == EGL_NO_SURFACE) return false;
    EGLSurface old = fSurface;
    fSurface = surface;
    fWidth = width;
    fHeight = height;
    GLContext* current = GLContext::Current();
    // Runs after fSurface is replaced and before the old buffer is destroyed, so the context moves
    // to the new buffer first.
    bool bound = !(current && current->Surface() == this) || current->MakeCurrent();
    eglDestroySurface(static_cast<EGLDisplay>(GLDisplay::Get()), old);
    return bound;
}

}  // namespace plat
