/*
 * Turns an image file into a texture in three stages: Open finds the source, LoadImage decodes it
 * once and keeps the result, and UploadTexture scales it into a temporary buffer that goes to GL.
 * UploadTexture decodes on demand, so only Open has to come first. A new Open discards the decoded
 * image, which makes the next load decode again.
 */
#include "Orbilume/CSources/Media/CImageFileReader.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <string>

#include "Common/OpenGL/COpenGLScope_Cca.h"
#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Lib3/LSources/Fs/LFsSpec.h"
#include "Platform/GL/GLBindingScope.h"
#include "Platform/Graphics/BitmapImage.h"
#include "Platform/Graphics/ImageScaling.h"
#include "Platform/Graphics/ImageSource.h"

namespace {

bool IsCubeTarget(unsigned target) {
    // The six face targets have consecutive GL values, so one range test covers them.
    return target == GL_TEXTURE_CUBE_MAP ||
           (target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z);
}

}  // namespace

CImageFileReader::CImageFileReader() = default;
CImageFileReader::~CImageFileReader() = default;

bool CImageFileReader::Open(const LFsSpec& spec) {
    fImage = nullptr;
    fSource = nullptr;
    LString path = CMacFileU::PathFromLFsSpec(spec);
    if (path.Length() == 0) return false;
    fSource = plat::ImageSource::CreateWithFile(std::string(path.CStr(), path.Length()));
    return static_cast<bool>(fSource);
}

bool CImageFileReader::LoadImage() {
    if (fImage) return true;
    if (!fSource) return false;
    fImage = fSource->CreateImage();
    // Decoding resets the flag, so SetFlipped has an effect on an upload only when called after
    // the first load.
    fFlipped = false;
    return static_cast<bool>(fImage);
}

bool CImageFileReader::FitUploadSize(uint64_t& width, uint64_t& height, int32_t glMax) {
    if (glMax > 0) {
        auto max = static_cast<uint64_t>(glMax);
        // With a limit of 4096, 10000 x 3000 becomes 5000 x 1500, then 2500 x 750. A very thin
        // image can reach 0 on its short side and is refused below.
        while (width > max || height > max) {
            width /= 2;
            height /= 2;
        }
    }
    // The sides are checked before the product, which therefore cannot overflow: 8192 x 8192 is
    // exactly kMaxPixels and passes, 16384 x 16384 does not.
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

bool CImageFileReader::UploadTexture(COpenGLContext_Cca& context, unsigned target, int internalFormat,
                                     uint32_t width, uint32_t height) {
    if (!LoadImage()) return false;
    uint64_t w = width ? width : static_cast<uint64_t>(fImage->Width());
    uint64_t h = height ? height : static_cast<uint64_t>(fImage->Height());
    int32_t glMax = 0;
    if (target == GL_TEXTURE_2D || IsCubeTarget(target)) {
        bool cube = target != GL_TEXTURE_2D;
        glMax = cube ? fMaxCube : fMax2D;
        // A limit set through SetTextureLimits skips the GL query.
        if (glMax <= 0) {
            COpenGLScope_Cca scope(context);
            glGetIntegerv(cube ? GL_MAX_CUBE_MAP_TEXTURE_SIZE : GL_MAX_TEXTURE_SIZE, &glMax);
        }
    }
    if (!FitUploadSize(w, h, glMax)) return false;
    size_t rowBytes = static_cast<size_t>(w) * 4;
    size_t bytes = rowBytes * static_cast<size_t>(h);
    auto* pixels = static_cast<uint8_t*>(std::malloc(bytes));
    if (!pixels) return false;
    fLastUploadBytes = bytes;
    // Unless flipped, drawn upside down: the first row in memory is the image's bottom row.
    bool drawn = plat::DrawImageScaled(*fImage, pixels, static_cast<int32_t>(w), static_cast<int32_t>(h),
                                       rowBytes, !fFlipped);
    if (drawn) {
        COpenGLScope_Cca scope(context);
        plat::GLPixelStoreScope rows(plat::GLPixelStoreScope::Direction::kUnpack);
        glTexImage2D(target, 0, internalFormat, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, pixels);
    }
    std::free(pixels);
    return drawn;
}
