#pragma once

#include <cstdint>
#include <memory>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLFBO.h"
#include "Common/OpenGL/COpenGLTexture.h"
#include "Common/OpenGL/CPixBufTarget.h"
#include "Common/OpenGL/CRefH.h"

// The engine's mix buffer: a 2D texture behind a framebuffer object, with a copy into a pixel
// buffer (top row first) for compositions that take the mix as an image. Its context is made by the
// first enabled Prepare (a mix drawn straight into its window needs none), the copy's by the first
// copy (most shows never take the mix as an image); one thread uses it.
class CGLTexTarget {
public:
    CGLTexTarget();
    ~CGLTexTarget();
    CGLTexTarget(const CGLTexTarget&) = delete;
    CGLTexTarget& operator=(const CGLTexTarget&) = delete;

    // The context made later draws with partner's GL context (an offscreen partner), not one of its
    // own; set before the first Prepare.
    void SetPartner(const COpenGLContext_Cca* partner) { fPartner = partner; }
    // Makes the texture at the size and binds the framebuffer object with the viewport set; when not
    // enabled, releases the texture.
    void Prepare(uint32_t width, uint32_t height, bool enable);
    // Flushes and restores the framebuffer binding Prepare found.
    void End();
    void Release();
    void Clear();
    void CopyToPixelBuffer();
    // The last pixel-buffer texture, or null.
    plat::Ref<plat::GLTexture> CopyPixelBufferTexture();
    void BindTexture(COpenGLContext_Cca& context);
    void UnbindTexture(COpenGLContext_Cca& context);

    // Valid once a texture was made.
    COpenGLContext_Cca& context() { return *fContext; }
    COpenGLTexture* texture() const { return fTexture.Get(); }
    uint32_t fbo() const { return fFBO.name(); }
    uint32_t width() const { return fWidth; }
    uint32_t height() const { return fHeight; }
    CPixBufTarget& pixBufTarget() { return fPixBuf; }

private:
    bool MakeContexts();
    bool MakeCopyContext();
    bool MakeTexture(uint32_t width, uint32_t height);

    const COpenGLContext_Cca* fPartner = nullptr;
    std::unique_ptr<COpenGLContext_Cca> fContext;
    COpenGLFBO fFBO;
    CRefH<COpenGLTexture> fTexture;
    uint32_t fSavedBinding = 0;
    uint32_t fWidth = 0;
    uint32_t fHeight = 0;
    CPixBufTarget fPixBuf;
    plat::Ref<plat::GLTexture> fPixBufTexture;
    COpenGLFBO fCopyFBO;
    std::unique_ptr<COpenGLContext_Cca> fCopyContext;
};
