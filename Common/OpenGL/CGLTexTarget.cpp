/*
 * Renders into a texture through a framebuffer object and can copy the result, flipped, into a
 * pixel-buffer texture using a second context. Prepare builds what is lacking and leaves the
 * framebuffer object bound for the caller's drawing, and End puts the earlier binding back. A null
 * fTexture means there is no target, and End, Clear, the copy and the bind calls then do nothing.
 */
#include "Common/OpenGL/CGLTexTarget.h"

#include <epoxy/gl.h>

#include <utility>

#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/OpenGL/UGLError.h"
#include "Common/OpenGL/UGLQuad.h"
#include "Platform/GL/GLBindingScope.h"
#include "Platform/Video/GLTextureCache.h"

CGLTexTarget::CGLTexTarget() = default;

// The first call decides: a context that came out invalid is kept, and later calls return false
// without trying again. MakeCopyContext works the same way.
bool CGLTexTarget::MakeContexts() {
    if (fContext) return fContext->valid();
    fContext = fPartner ? std::make_unique<COpenGLContext_Cca>(nullptr, *fPartner)
                        : std::make_unique<COpenGLContext_Cca>(nullptr, nullptr);
    if (fContext->valid()) {
        COpenGLScope_Cca scope(*fContext);
        fFBO.Prepare(*fContext);
    }
    return fContext->valid();
}

bool CGLTexTarget::MakeCopyContext() {
    if (fCopyContext) return fCopyContext->valid();
    fCopyContext = std::make_unique<COpenGLContext_Cca>(nullptr, nullptr);
    if (fCopyContext->valid()) {
        COpenGLScope_Cca scope(*fCopyContext);
        fCopyFBO.Prepare(*fCopyContext);
    }
    return fCopyContext->valid();
}

CGLTexTarget::~CGLTexTarget() {
    Release();
}

void CGLTexTarget::Prepare(uint32_t width, uint32_t height, bool enable) {
    if (!enable || !MakeContexts()) {
        Release();
        return;
    }
    // Texture and attachment are reused from frame to frame while the size holds; a new size drops
    // them, so that MakeTexture runs again below.
    if (fTexture && (width != fWidth || height != fHeight)) Release();
    if (width == 0 || height == 0) return;
    if (!fTexture && !MakeTexture(width, height)) {
        Release();
        return;
    }
    COpenGLScope_Cca scope(*fContext);
    GLint binding = 0;
    // Read before the bind below, which would otherwise be the binding End restores.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding);
    fSavedBinding = static_cast<uint32_t>(binding);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fFBO.name());
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
}

bool CGLTexTarget::MakeTexture(uint32_t width, uint32_t height) {
    COpenGLScope_Cca scope(*fContext);
    plat::Ref<COpenGLTexture> texture = COpenGLTexture::New(*fContext, GL_TEXTURE_2D, nullptr);
    if (!texture) return false;
    {
        // Errors left by earlier GL calls are discarded, so that the check below judges this
        // allocation alone.
        UGLError::Clear();
        glBindTexture(GL_TEXTURE_2D, texture->name());
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                     GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        if (!UGLError::Ok()) {
            glBindTexture(GL_TEXTURE_2D, 0);
            return false;
        }
        // The attachment is stored in the framebuffer object, so Prepare later needs only to bind
        // it; the scope puts the current binding back.
        plat::GLFramebufferBindingScope bind(fFBO.name());
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D,
                                  texture->name(), 0);
        glBindTexture(GL_TEXTURE_2D, 0);
        // Stored last, after the failure exits: a texture in fTexture has storage, is attached and
        // matches fWidth and fHeight.
        fTexture.HoldNew(std::move(texture));
        fWidth = width;
        fHeight = height;
    }
    return true;
}

void CGLTexTarget::End() {
    if (!fTexture) return;
    COpenGLScope_Cca scope(*fContext);
    glFlush();
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fSavedBinding);
}

// The texture is detached before its reference is dropped, because GL detaches a deleted texture
// only from the framebuffer bound at that moment; elsewhere the attachment would keep its storage
// alive. Calling this with nothing made is harmless, and the contexts stay for the next Prepare.
void CGLTexTarget::Release() {
    fPixBufTexture = nullptr;
    if (fTexture && fContext && fContext->valid()) {
        COpenGLScope_Cca scope(*fContext);
        plat::GLFramebufferBindingScope bind(fFBO.name());
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
    }
    fTexture.Clear();
}

void CGLTexTarget::Clear() {
    if (!fTexture) return;
    COpenGLScope_Cca scope(*fContext);
    plat::GLFramebufferBindingScope bind(fFBO.name());
    glClear(GL_COLOR_BUFFER_BIT);
}

// Draws the mix into the pixel buffer's texture on the copy context, then has fPixBuf bring that
// texture into its buffer. The steps depend on their order: finish the mix, draw, wait for the
// drawing, detach, download.
void CGLTexTarget::CopyToPixelBuffer() {
    if (!fTexture) return;
    fPixBuf.SetSize(fWidth, fHeight);
    fPixBufTexture = fPixBuf.Get();
    plat::GLTexture* texture = fPixBufTexture.get();
    if (!texture || !MakeCopyContext()) return;
    {
        COpenGLScope_Cca scope(*fContext);
        glFinish();  // the copy context samples what this one drew
    }
    COpenGLScope_Cca scope(*fCopyContext);
    plat::GLFramebufferBindingScope bind(fCopyFBO.name());
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB,
                              texture->Name(), 0);
    glViewport(0, 0, static_cast<GLsizei>(fWidth), static_cast<GLsizei>(fHeight));
    glBindTexture(GL_TEXTURE_2D, fTexture->name());
    glEnable(GL_TEXTURE_2D);
    // GL_TEXTURE_2D coordinates are normalised, so 1 by 1 covers the whole texture whatever its
    // size.
    UGLQuad::DrawFlipped(1, 1);
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFlush();
    GLfloat pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, pixel);  // waits for the copy
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB, 0, 0);
    fPixBuf.Download(texture);
}

plat::Ref<plat::GLTexture> CGLTexTarget::CopyPixelBufferTexture() {
    return fPixBufTexture;
}

void CGLTexTarget::BindTexture(COpenGLContext_Cca& context) {
    if (!fTexture) return;
    COpenGLScope_Cca scope(context);
    glBindTexture(fTexture->target(), fTexture->name());
}

void CGLTexTarget::UnbindTexture(COpenGLContext_Cca& context) {
    if (!fTexture) return;
    COpenGLScope_Cca scope(context);
    glBindTexture(fTexture->target(), 0);
}
