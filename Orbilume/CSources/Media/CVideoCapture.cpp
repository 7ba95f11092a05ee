/*
 * Opens a capture device by name and passes its frames from the stream's thread to the render
 * threads. Arrived keeps the newest frame under mFrameLock, GetFrameInfo gives it a serial so that
 * callers can tell whether it is new, and DrawFrame scales it into a caller's texture through a
 * framebuffer on the capture's own context. The device iterator walks a snapshot of the registry's
 * list between Begin and End.
 */
#include "Orbilume/CSources/Media/CVideoCapture.h"

#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "Common/OpenGL/COpenGLContext_Cca.h"
#include "Common/OpenGL/COpenGLFBO.h"
#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Platform/GL/GLBindingScope.h"
#include "Platform/Media/CaptureRegistry.h"
#include "Platform/Video/GLTextureCache.h"

plat::Ref<CVideoCapture> CVideoCapture::OpenCapture(CVCapSourceList* owner, const LString& name) {
    return OpenCapture(owner, name, plat::CaptureRegistry::Default());
}

plat::Ref<CVideoCapture> CVideoCapture::OpenCapture(CVCapSourceList* owner, const LString& name,
                                                    plat::CaptureRegistry& registry) {
    plat::Ref<CVideoCapture> capture = plat::Adopt(new CVideoCapture(owner, name));
    // The callbacks hold a plain pointer: a counted one would make the capture and its stream keep
    // each other alive. This is why the destructor resets the stream before anything the callbacks
    // touch.
    CVideoCapture* raw = capture.get();
    plat::CaptureCallbacks callbacks;
    callbacks.frame = [raw](plat::Ref<plat::PixelBuffer> frame) { raw->Arrived(std::move(frame)); };
    callbacks.gone = [raw] { raw->mGone = true; };
    capture->mStream = registry.Open(std::string(name.CStr(), name.Length()), std::move(callbacks));
    // Dropping the half-made capture here also takes it off the owner's list, through the base
    // destructor.
    if (!capture->mStream) return nullptr;
    // Made only for a device that opened: slots retry missing names on every rebind.
    capture->mContext = std::make_unique<COpenGLContext_Cca>(nullptr, nullptr);
    return capture;
}

CVideoCapture::CVideoCapture(CVCapSourceList* owner, const LString& name)
    : CVCapSource(owner, name), mFbo(new COpenGLFBO) {}

CVideoCapture::~CVideoCapture() {
    // No callback runs once the stream is gone.
    mStream.reset();
    {
        std::lock_guard<std::mutex> lock(mFrameLock);
        mLatest = nullptr;
    }
    mFbo->Release();
    mContext.reset();
}

bool CVideoCapture::IsOpen() const {
    return mStream && !mGone;
}

void CVideoCapture::Start() {
    // Calls are counted even without a stream, so each Stop still pairs with its Start: Start,
    // Start, Stop leaves the count at 1 and the stream running.
    if (++mRunCount != 1 || !mStream) return;
    // A device that cannot stream any more is gone: the slots open it anew.
    if (!mStream->Start()) mGone = true;
}

void CVideoCapture::Stop() {
    // A surplus Stop is ignored; otherwise the unsigned count would wrap and the next Start would
    // not reach 1.
    if (mRunCount == 0) return;
    if (--mRunCount == 0 && mStream) mStream->Stop();
}

void CVideoCapture::Arrived(plat::Ref<plat::PixelBuffer> frame) {
    if (!frame) return;
    std::lock_guard<std::mutex> lock(mFrameLock);
    mLatest = std::move(frame);
    mNewFrame = true;
}

uint32_t CVideoCapture::GetFrameInfo(uint32_t& width, uint32_t& height) {
    std::lock_guard<std::mutex> lock(mFrameLock);
    if (!mLatest) {
        width = height = 0;
        mSerial = 0;
        return 0;
    }
    width = uint32_t(mLatest->Width());
    height = uint32_t(mLatest->Height());
    if (mNewFrame) {
        // The serial moves once per query that finds something new, not once per arrival: three
        // frames between two calls raise it from 5 to 6. After 4294967295 it goes to 1, because 0
        // means no frame.
        if (++mSerial == 0) mSerial = 1;
        mNewFrame = false;
    }
    return mSerial;
}

// Lasts only once a frame is stored; before that, the next GetFrameInfo puts the serial back to 0.
void CVideoCapture::SetSerialForTest(uint32_t serial) {
    std::lock_guard<std::mutex> lock(mFrameLock);
    mSerial = serial;
}

void CVideoCapture::DrawFrame(plat::GLTexture* texture) {
    if (!texture || !texture->Image() || !mContext || !mContext->valid()) return;
    // Held for the whole draw, so the frame cannot be replaced while its pixels are read; a frame
    // arriving meanwhile waits in Arrived.
    std::lock_guard<std::mutex> lock(mFrameLock);
    plat::PixelBuffer* frame = mLatest.get();
    if (!frame) return;
    const GLsizei tw = texture->Image()->Width(), th = texture->Image()->Height();
    COpenGLScope_Cca scope(*mContext);
    const GLuint fbo = mFbo->Prepare(*mContext);
    if (!fbo) return;
    plat::GLFramebufferBindingScope target(fbo);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, texture->Target(),
                              texture->Name(), 0);
    glViewport(0, 0, tw, th);
    if (frame->Lock(plat::kPixelBufferLockReadOnly)) {
        plat::GLPixelStoreScope rows(plat::GLPixelStoreScope::Direction::kUnpack);
        glWindowPos2i(0, 0);
        // Each axis is scaled on its own, so the aspect is not kept: 1280x720 into 320x240 zooms
        // by 0.25 and 0.333.
        glPixelZoom(GLfloat(tw) / GLfloat(frame->Width()), GLfloat(th) / GLfloat(frame->Height()));
        // The row length is in pixels, 4 bytes each, and covers row padding: 2624 bytes per row
        // give 656, even if the frame is 640 wide.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(frame->BytesPerRow() / 4));
        glDrawPixels(frame->Width(), frame->Height(), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     frame->BaseAddress());
        // Submits the commands, so that a context sharing the texture can see the result.
        glFlush();
        frame->Unlock(plat::kPixelBufferLockReadOnly);
    }
    // Done even when the pixels could not be locked, so the reused framebuffer does not hold on to
    // the caller's texture.
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, texture->Target(), 0, 0);
}

struct CAVDeviceIterator::Devices {
    std::vector<plat::CaptureDeviceInfo> list;
};

CAVDeviceIterator::CAVDeviceIterator(plat::CaptureRegistry* registry)
    : mRegistry(registry ? registry : &plat::CaptureRegistry::Default()) {}

CAVDeviceIterator::~CAVDeviceIterator() = default;

void CAVDeviceIterator::Begin() {
    mDevices = std::make_unique<Devices>();
    mDevices->list = mRegistry->Devices();
    mIndex = 0;
}

bool CAVDeviceIterator::Next() {
    if (!mDevices || mIndex >= mDevices->list.size()) return false;
    // The index is one past the current device, and 0 means before the first. With two devices
    // Next stops at 2, so Name still gives the last one after Next has returned false.
    ++mIndex;
    return true;
}

bool CAVDeviceIterator::HasMediaType(uint32_t kind) const {
    if (!mDevices || mIndex == 0) return false;
    const uint32_t kinds = mDevices->list[mIndex - 1].kinds;
    switch (kind) {
        case 0:
            return kinds & plat::kCaptureAudio;
        case 1:
            return kinds & plat::kCaptureVideo;
        case 2:
            return kinds & plat::kCaptureMuxed;
        default:
            return false;
    }
}

LString CAVDeviceIterator::Name() const {
    if (!mDevices || mIndex == 0) return LString();
    return LString(mDevices->list[mIndex - 1].name.c_str());
}

void CAVDeviceIterator::End() {
    mDevices.reset();
    mIndex = 0;
}
