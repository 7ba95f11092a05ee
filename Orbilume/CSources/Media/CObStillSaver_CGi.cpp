#include "Orbilume/CSources/Media/CObStillSaver_CGi.h"

#include <epoxy/gl.h>

#include <cstring>

#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Platform/Foundation/Check.h"
#include "Platform/GL/GLBindingScope.h"

CObStillSaver_CGi::CObStillSaver_CGi() : mSignal(this, SignalEncode) {}

CObStillSaver_CGi::~CObStillSaver_CGi() = default;

void CObStillSaver_CGi::SignalEncode(void* self) {
    static_cast<CObStillSaver_CGi*>(self)->Encode();
}

uint32_t CObStillSaver_CGi::capturedWidth() {
    CPsxMutex::Locker lock(mMutex);
    return mWidth;
}

uint32_t CObStillSaver_CGi::capturedHeight() {
    CPsxMutex::Locker lock(mMutex);
    return mHeight;
}

void CObStillSaver_CGi::Capture(COpenGLContext_Cca& context) {
    COpenGLScope_Cca scope(context);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[2] <= 0 || viewport[3] <= 0) return;
    auto w = static_cast<uint64_t>(viewport[2]);
    auto h = static_cast<uint64_t>(viewport[3]);
    if (w * h > kMaxPixels) return;
    {
        CPsxMutex::Locker lock(mMutex);
        if (!mPixels.SetSize(static_cast<uint32_t>(w * h * 4), false)) return;
        mWidth = static_cast<uint32_t>(w);
        mHeight = static_cast<uint32_t>(h);
        {
            // Rows of exactly width * 4 bytes into client memory, whatever the caller left set.
            plat::GLPixelStoreScope rows(plat::GLPixelStoreScope::Direction::kPack);
            // Bytes A, R, G, B; bottom row first.
            glReadPixels(viewport[0], viewport[1], viewport[2], viewport[3], GL_BGRA, GL_UNSIGNED_INT_8_8_8_8,
                         mPixels.Data());
        }
        // The output shows the colour and ignores the alpha the blending left (a layer at a
        // fader below 1 leaves it below 1): the still is that opaque picture.
        uint8_t* pixels = mPixels.Data();
        for (uint64_t i = 0; i < w * h; ++i) pixels[i * 4] = 0xFF;
    }
    mSignal.Signal();
}

void CObStillSaver_CGi::Encode() {
    PLAT_DCHECK_MAIN_THREAD();
    plat::Ref<CStillFrame> frame;
    {
        CPsxMutex::Locker lock(mMutex);
        if (mWidth == 0 || mHeight == 0) return;
        size_t rowBytes = size_t{mWidth} * 4;
        auto* row = static_cast<uint8_t*>(std::malloc(rowBytes));
        if (!row) return;
        uint8_t* pixels = mPixels.Data();
        for (uint32_t i = 0, j = mHeight - 1; i < j; ++i, --j) {
            std::memcpy(row, pixels + i * rowBytes, rowBytes);
            std::memcpy(pixels + i * rowBytes, pixels + j * rowBytes, rowBytes);
            std::memcpy(pixels + j * rowBytes, row, rowBytes);
        }
        std::free(row);
        // The frame takes the buffer; the next capture makes a new one.
        frame = CStillFrame::Create(mPixels.Detach(), mWidth, mHeight);
        mWidth = 0;
        mHeight = 0;
    }
    (void)Write(frame, SStillOptions{});
}
