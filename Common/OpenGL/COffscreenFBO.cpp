/*
 * Renders frames with depth into pooled rectangle textures and copies each out, top row first,
 * through a second context. SetSize allocates the storage, Begin takes a texture for the frame,
 * Resolve completes it and GetTexture makes the copy on first request. fColour holds the frame's
 * texture and fOutput its finished copy; both are emptied when the size changes or the picture is
 * dropped. The multisampled framebuffer object also serves plain targets, with the texture
 * attached to it directly.
 */
#include "Common/OpenGL/COffscreenFBO.h"

#include <epoxy/gl.h>

#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Common/OpenGL/UGLError.h"
#include "Common/OpenGL/UGLQuad.h"
#include "Platform/Video/GLTextureCache.h"
#include "Platform/Video/PixelBuffer.h"

namespace {

// False when GL refuses storage of this size. A pooled texture that already has the size keeps its
// storage: new storage would be allocated and cleared every frame.
bool SpecifyColour(GLuint name, uint32_t width, uint32_t height) {
    // Clears older errors, so that both returns report only what happened in here.
    UGLError::Clear();
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, name);
    GLint w = 0, h = 0;
    // A texture without storage reports a size of 0, so a fresh name goes on to the allocation
    // below.
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE_ARB, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE_ARB, 0, GL_TEXTURE_HEIGHT, &h);
    if (w > 0 && static_cast<uint32_t>(w) == width && static_cast<uint32_t>(h) == height) {
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
        return UGLError::Ok();
    }
    // Unsized, so that the driver stores the frame in the BGRA order it is read out in (a sized
    // RGBA8 may be stored RGBA and every read swizzled).
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
    return UGLError::Ok();
}

// Name 0 detaches whatever texture is there.
void AttachColourTexture(GLenum framebuffer, GLuint name) {
    glFramebufferTexture2DEXT(framebuffer, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_RECTANGLE_ARB, name, 0);
}

}  // namespace

// Depth is attached here without storage; AttachDepth supplies it once SetSize gives a size. With
// an invalid context nothing is set up, and Begin returns false.
COffscreenFBO::COffscreenFBO(const SOpenGLOp* op)
    : fContext(nullptr, op), fCopyContext(nullptr, nullptr), fPool(GL_TEXTURE_RECTANGLE_ARB) {
    if (!fContext.valid()) return;
    COpenGLScope_Cca scope(fContext);
    // Stays bound in the own context for the target's life.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fMultisampleFBO.Prepare(fContext));
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, fDepth.Prepare(fContext));
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                 fDepth.name());
}

// Attachments and bindings are undone while the context and the renderbuffers still exist, since
// members are destroyed only after this body.
COffscreenFBO::~COffscreenFBO() {
    if (fContext.valid()) {
        COpenGLScope_Cca scope(fContext);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, 0);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    }
    fPool.Relinquish();
}

// The new size must be stored before Allocate, which reads it. The last frame and its copy have
// the old size, so both are dropped. A zero width or height allocates nothing.
void COffscreenFBO::SetSize(uint32_t width, uint32_t height) {
    fPixBuf.SetSize(width, height);
    fWidth = width;
    fHeight = height;
    Allocate();
    fOutput = nullptr;
    fColour.Clear();
}

// Depth storage: 24 bits, else 16, else 32; only an unsupported combination moves on.
void COffscreenFBO::AttachDepth(bool multisample) {
    const GLenum formats[] = {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT32};
    const GLsizei w = static_cast<GLsizei>(fWidth), h = static_cast<GLsizei>(fHeight);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, fDepth.name());
    for (GLenum format : formats) {
        if (multisample) {
            glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, COffscreenFBO::kSamples, format, w, h);
        } else {
            glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, format, w, h);
        }
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                     fDepth.name());
        // The status covers colour and depth together, so the caller attaches colour storage
        // first. Any status other than unsupported, even another incomplete one, ends the search
        // with the format just tried.
        if (glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_UNSUPPORTED_EXT) break;
    }
}

void COffscreenFBO::Allocate() {
    if (fWidth == 0 || fHeight == 0 || !fContext.valid()) return;
    COpenGLScope_Cca scope(fContext);
    // Multisampled colour lives in a renderbuffer that stays attached between frames; Begin then
    // only has to supply a texture to resolve into.
    if (fContext.multisample()) {
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, fMultisampleColour.Prepare(fContext));
        glRenderbufferStorageMultisampleEXT(GL_RENDERBUFFER_EXT, COffscreenFBO::kSamples, GL_RGBA,
                                            static_cast<GLsizei>(fWidth), static_cast<GLsizei>(fHeight));
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT,
                                     fMultisampleColour.name());
        AttachDepth(true);
        glEnable(GL_MULTISAMPLE);
        fMultisampling = true;
        return;
    }
    glDisable(GL_MULTISAMPLE);
    fPool.magic(fWidth, fHeight);
    // This texture is borrowed only to give AttachDepth a colour attachment to test formats with.
    // It is detached again below, and Begin attaches the frame's own.
    plat::Ref<COpenGLTexture> texture = fPool.AllocTexture(fContext);
    if (!texture) return;
    if (!SpecifyColour(texture->name(), fWidth, fHeight)) return;
    AttachColourTexture(GL_FRAMEBUFFER_EXT, texture->name());
    AttachDepth(false);
    AttachColourTexture(GL_FRAMEBUFFER_EXT, 0);
    fMultisampling = false;
}

// Starts a frame by dropping the previous copy and taking a colour texture of the current size.
// When it returns false after a failed allocation fColour is empty, so GetTexture gives null
// rather than an older picture.
bool COffscreenFBO::Begin() {
    fOutput = nullptr;
    if (!fContext.valid()) return false;
    COpenGLScope_Cca scope(fContext);
    fPool.magic(fWidth, fHeight);
    fColour.HoldNew(fPool.AllocTexture(fContext));
    if (!fColour) return false;
    if (!SpecifyColour(fColour->name(), fWidth, fHeight)) {
        fColour.Clear();
        return false;
    }
    if (fMultisampling) {
        // The texture goes on the resolve framebuffer, then the multisampled one is bound again so
        // that the caller's drawing lands there.
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fResolveFBO.Prepare(fContext));
        AttachColourTexture(GL_FRAMEBUFFER_EXT, fColour->name());
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fMultisampleFBO.name());
    } else {
        AttachColourTexture(GL_FRAMEBUFFER_EXT, fColour->name());
    }
    return true;
}

void COffscreenFBO::Resolve() {
    if (!fContext.valid()) return;
    COpenGLScope_Cca scope(fContext);
    if (fMultisampling) {
        const GLint w = static_cast<GLint>(fWidth), h = static_cast<GLint>(fHeight);
        // Only the draw binding moves. The read binding is still the multisampled framebuffer from
        // Begin, which makes it the source of the blit. Both rectangles are the same size, as a
        // multisample resolve does not scale.
        glBindFramebufferEXT(GL_DRAW_FRAMEBUFFER_EXT, fResolveFBO.name());
        glBlitFramebufferEXT(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        AttachColourTexture(GL_DRAW_FRAMEBUFFER_EXT, 0);
        // Binds draw and read together again, the state the next frame and AttachDepth rely on.
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fMultisampleFBO.name());
    } else {
        AttachColourTexture(GL_FRAMEBUFFER_EXT, 0);
    }
    glFinish();  // the copy context samples the result
}

void COffscreenFBO::DropPicture() {
    fOutput = nullptr;
    // Emptying fOutput alone would let GetTexture copy the same frame again from fColour.
    fColour.Clear();
}

// The first call after a frame makes the copy and keeps it in fOutput; later calls return that
// same texture. When no texture or copy context is to be had fOutput stays null, so a later call
// tries again.
plat::Ref<plat::GLTexture> COffscreenFBO::GetTexture() {
    if (fOutput) return fOutput;
    if (!fColour) return nullptr;
    plat::Ref<plat::GLTexture> texture = fPixBuf.Get();
    if (!texture || !fCopyContext.valid()) return nullptr;
    {
        COpenGLScope_Cca scope(fCopyContext);
        if (!ReadInverted(texture.get())) {
            // Drawn upside down into the texture, then brought into its buffer.
            glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fCopyFBO.Prepare(fCopyContext));
            AttachColourTexture(GL_FRAMEBUFFER_EXT, texture->Name());
            glViewport(0, 0, static_cast<GLsizei>(fWidth), static_cast<GLsizei>(fHeight));
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, fColour->name());
            // Source and target have the same size, so each pixel takes exactly one texel and
            // needs no filtering.
            glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glEnable(GL_TEXTURE_RECTANGLE_ARB);
            // Rectangle textures are addressed in texels, hence the size in pixels where a 2D
            // texture would take 1 by 1.
            UGLQuad::DrawFlipped(static_cast<float>(fWidth), static_cast<float>(fHeight));
            glDisable(GL_TEXTURE_RECTANGLE_ARB);
            glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
            glFlush();
            AttachColourTexture(GL_FRAMEBUFFER_EXT, 0);
            fPixBuf.Download(texture.get());
        }
    }
    fOutput = texture;
    return texture;
}

// Where the driver reads rows top first (Mesa's pack invert), the frame is read straight into the
// texture's buffer and the buffer copied into the texture: no drawing pass over the whole frame.
bool COffscreenFBO::ReadInverted(plat::GLTexture* texture) {
    // Asked once, on the first call, and kept for every target in the process. The query needs a
    // current context, which GetTexture's scope supplies.
    static const bool invert = epoxy_has_gl_extension("GL_MESA_pack_invert");
    if (!invert) return false;
    // The lock is tried last, so no failed check can leave the image locked. A false return, here
    // or from the upload at the end, sends GetTexture to its drawing pass.
    plat::PixelBuffer* image = texture->Image();
    if (!image || static_cast<uint32_t>(image->Width()) != fWidth ||
        static_cast<uint32_t>(image->Height()) != fHeight || !image->Lock(0))
        return false;
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, fCopyFBO.Prepare(fCopyContext));
    AttachColourTexture(GL_FRAMEBUFFER_EXT, fColour->name());
    glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
    // GL counts the row length in pixels of 4 bytes, and rows may be padded: 1900 pixels in rows
    // of 7680 bytes give 1920.
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(image->BytesPerRow() / 4));
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, static_cast<GLsizei>(fWidth), static_cast<GLsizei>(fHeight), GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, image->BaseAddress());
    // Pack settings persist in the copy context, so they are put back for later reads.
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_INVERT_MESA, GL_FALSE);
    AttachColourTexture(GL_FRAMEBUFFER_EXT, 0);
    image->Unlock(0);
    return fPixBuf.Upload(texture);
}
