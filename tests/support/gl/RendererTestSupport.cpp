/*
 * Supplies renderer tests with a known picture and a place to draw. PatternPixel defines the
 * picture; the image and pixel buffer versions are filled from it, so a test can compute the
 * expected value of each pixel and check it with PixelNear. Render targets are plain GL names that
 * the caller releases with DeleteRenderTarget while the same context is current.
 */
#include "tests/support/gl/RendererTestSupport.h"

#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>

#include "Platform/GL/GLImageStorage.h"

namespace composertest {

testing::AssertionResult PixelNear(uint32_t actual, uint32_t expected, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        int a = static_cast<int>((actual >> shift) & 0xFF);
        int e = static_cast<int>((expected >> shift) & 0xFF);
        // A difference equal to the tolerance still passes; the first channel beyond it ends the
        // comparison.
        if (std::abs(a - e) > tolerance)
            return testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
    }
    return testing::AssertionSuccess();
}

uint32_t PatternPixel(uint32_t x, uint32_t y) {
    // Blue rises with the column and green with the row, so a flipped or shifted picture shows.
    // Pixel (1, 2) has blue 70, green 150 and red 160, giving 0xFFA09646. Within 4 x 3 each
    // channel stays between 20 and 200, so none spills into its neighbour.
    uint32_t b = 20 + x * 50, g = 30 + y * 60, r = 200 - x * 20 - y * 10;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

uint32_t Inverted(uint32_t pixel) {
    // Alpha is kept and the colour bits are flipped: 0xFFC81E14 becomes 0xFF37E1EB.
    return (pixel & 0xFF000000u) | (~pixel & 0x00FFFFFFu);
}

plat::Ref<plat::BufferImage> PatternBuffer() {
    plat::Ref<plat::BufferImage> image = plat::BufferImage::Create(kPatternWidth, kPatternHeight);
    for (uint32_t y = 0; y < kPatternHeight; ++y)
        for (uint32_t x = 0; x < kPatternWidth; ++x) {
            uint32_t p = PatternPixel(x, y);
            // Rows are located by BytesPerRow, which may exceed 4 * width when they are padded.
            std::memcpy(image->MutableData() + image->BytesPerRow() * y + 4 * x, &p, 4);
        }
    return image;
}

plat::Ref<plat::PixelBuffer> PatternPixelBuffer() {
    plat::Ref<plat::PixelBuffer> pixels = plat::PixelBuffer::Create(kPatternWidth, kPatternHeight);
    // The base address is used only between Lock and Unlock.
    if (!pixels || !pixels->Lock(0)) return nullptr;
    for (uint32_t y = 0; y < kPatternHeight; ++y)
        for (uint32_t x = 0; x < kPatternWidth; ++x) {
            uint32_t p = PatternPixel(x, y);
            std::memcpy(pixels->BaseAddress() + pixels->BytesPerRow() * y + 4 * x, &p, 4);
        }
    pixels->Unlock(0);
    return pixels;
}

uint32_t BufferPixel(const plat::BufferImage& image, uint32_t x, uint32_t y) {
    uint32_t p = 0;
    std::memcpy(&p, image.Row(y) + 4 * x, 4);
    return p;
}

RenderTarget MakeRenderTarget(uint32_t target, int32_t width, int32_t height) {
    RenderTarget t;
    glGenTextures(1, &t.texture);
    glBindTexture(target, t.texture);
    // The default minification filter of a 2D texture expects mipmaps; with level 0 alone the
    // texture would be incomplete when sampled.
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Stored as the program's targets are.
    glTexImage2D(target, 0, plat::kImageInternalFormat, width, height, 0, plat::kImageFormat,
                 plat::kImageType, nullptr);
    glBindTexture(target, 0);
    glGenFramebuffers(1, &t.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, t.texture, 0);
    glViewport(0, 0, width, height);
    glClearColor(0, 0, 0, 0);
    // The storage was allocated without data, so its content is undefined until this clear.
    glClear(GL_COLOR_BUFFER_BIT);
    return t;
}

void DeleteRenderTarget(const RenderTarget& t) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &t.framebuffer);
    glDeleteTextures(1, &t.texture);
}

}  // namespace composertest
