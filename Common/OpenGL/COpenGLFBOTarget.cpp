/*
 * Keeps an offscreen drawing target: a framebuffer with a rectangle texture for colour and, when
 * wanted, a depth renderbuffer. Setup picks the depth format and makes the framebuffer name before
 * SetSize, which needs both to build the attachments. The GL context may be a partner's, so the
 * framebuffer is bound only for a while.
 */
#include "Common/OpenGL/COpenGLFBOTarget.h"

#include <epoxy/gl.h>

#include "Common/OpenGL/COpenGLRequirement.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/OpenGL/UGLError.h"
#include "Platform/Foundation/Object.h"
#include "Platform/GL/GLBindingScope.h"
#include "Platform/GL/GLImageStorage.h"

// Only depthBits is read from op; the context gets a null op, since depth lives in a renderbuffer
// and not in the pixel format.
COpenGLFBOTarget::COpenGLFBOTarget(uint32_t width, uint32_t height, const SOpenGLOp* op)
    : fDepthFormat(GL_DEPTH_COMPONENT16), fContext(nullptr, nullptr), fDepthWanted(op && op->depthBits) {
    Setup(width, height);
}

COpenGLFBOTarget::COpenGLFBOTarget(uint32_t width, uint32_t height, const SOpenGLOp* op,
                                   const COpenGLContext_Cca& partner)
    : fDepthFormat(GL_DEPTH_COMPONENT16), fContext(nullptr, partner), fDepthWanted(op && op->depthBits) {
    Setup(width, height);
}

void COpenGLFBOTarget::Setup(uint32_t width, uint32_t height) {
    if (!fContext.valid()) return;
    COpenGLRequirement packed;
    packed.extensions.Append("GL_EXT_packed_depth_stencil");
    if (packed.Test(fContext, nullptr)) fDepthFormat = GL_DEPTH_STENCIL_EXT;
    COpenGLScope_Cca scope(fContext);
    fFBO.Prepare(fContext);
    SetSize(width, height);
}

COpenGLFBOTarget::~COpenGLFBOTarget() {
    if (fContext.valid()) {
        COpenGLScope_Cca scope(fContext);
        // Its context may be one another target is bound in (an offscreen partner's).
        plat::GLFramebufferBindingScope bind(fFBO.name());
        // Deleting a texture or renderbuffer detaches it only from a framebuffer bound in the
        // current context, so both are detached here, before the members holding them go.
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
        glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB, 0,
                                  0);
    }
}

void COpenGLFBOTarget::SetDrawingSlot(plat::Object* object) {
    fDrawing.reset(object);
}

void COpenGLFBOTarget::SetSize(uint32_t width, uint32_t height) {
    if ((width == fWidth && height == fHeight) || !fContext.valid()) return;
    COpenGLScope_Cca scope(fContext);
    plat::Ref<COpenGLTexture> texture = COpenGLTexture::New(fContext, GL_TEXTURE_RECTANGLE_ARB, nullptr);
    if (!texture) return;
    const GLsizei w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
    UGLError::Clear();
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, texture->name());
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, plat::kImageInternalFormat, w, h, 0, plat::kImageFormat,
                 plat::kImageType, nullptr);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    if (!UGLError::Ok()) return;  // a size GL refuses: keep the old texture and size
    plat::GLFramebufferBindingScope bind(fFBO.name());
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB,
                              texture->name(), 0);
    fTexture.HoldNew(std::move(texture));
    // Stored only after success: at 640 by 480, a refused 90000 by 90000 leaves the old numbers
    // here, so asking for it again is tried and not skipped.
    fWidth = width;
    fHeight = height;
    if (fDepthWanted) {
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, fDepth.Prepare(fContext));
        // Storage is made anew at each size, because an EXT framebuffer is incomplete when its
        // attachments differ in size.
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, fDepthFormat, w, h);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                     fDepth.name());
        // A binding left in this context would keep the renderbuffer alive after its deletion.
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    bind.Restore();
    // Submits the new storage and the clear, so that other contexts of the share group need not
    // wait for a later flush.
    glFlush();
}
