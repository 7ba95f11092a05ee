#pragma once

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Composer/BufferImage.h"
#include "Platform/Composer/Composition.h"
#include "Platform/Composer/CompositionKeys.h"
#include "Platform/Composer/CompositionMessages.h"
#include "Platform/Composer/CompositionRenderer.h"
#include "Platform/Composer/ImageConversion.h"
#include "Platform/GL/GLContext.h"
#include "tests/support/gl/GLFixture.h"
#include "tests/support/gl/RendererTestSupport.h"

// ISF shaders rendered in a surfaceless GL context: the composition renderer, a target of the asked
// size, and the picture read back; composition messages are collected in gMessages.
namespace composertest {

using plat::Composition;
using plat::CompositionRenderer;
using plat::Value;

inline uint32_t IsfChannel(double unit) {
    return static_cast<uint32_t>(std::lround(std::clamp(unit, 0.0, 1.0) * 255.0));
}

// 0xAARRGGBB of channels 0 to 1.
inline uint32_t Rgba(double r, double g, double b, double a = 1.0) {
    return IsfChannel(a) << 24 | IsfChannel(r) << 16 | IsfChannel(g) << 8 | IsfChannel(b);
}

// An opaque image with a different colour in every pixel: red across, green down, a blue checker.
inline Ref<plat::BufferImage> Picture(uint32_t width, uint32_t height, bool swap = false) {
    Ref<plat::BufferImage> image = plat::BufferImage::Create(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t r = x * 255 / width, g = y * 255 / height, b = ((x / 8 + y / 8) % 2) ? 200 : 40;
            uint32_t p = 0xFF000000u | (swap ? b : r) << 16 | g << 8 | (swap ? r : b);
            std::memcpy(image->MutableData() + image->BytesPerRow() * y + 4 * x, &p, 4);
        }
    return image;
}

// The composition messages since the fixture's set-up.
extern std::vector<std::string> gMessages;
void CollectIsfMessage(const std::string& message);

class IsfRenderFixture : public testsupport::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        gMessages.clear();
        plat::SetCompositionMessageHandler(CollectIsfMessage);
    }
    void TearDown() override {
        plat::SetCompositionMessageHandler(nullptr);
        if (fTarget.framebuffer) DeleteRenderTarget(fTarget);
        GLTest::TearDown();
    }

    Ref<CompositionRenderer> Make(Composition* c) {
        if (!c) return nullptr;
        return CompositionRenderer::Create(Context(), Context()->PixelFormat(), plat::ColorSpace::kSRGB, c);
    }
    Ref<CompositionRenderer> Make(const std::string& source, const std::string& path = "/test/shader.fs") {
        std::string error;
        Ref<Composition> c =
            Composition::CreateFromIsf(source, {}, path, plat::NodeClassRegistry::Shared(), &error);
        EXPECT_TRUE(c) << error;
        return Make(c.get());
    }

    // A cleared target of the size, bound; kept while the test runs unless the size changes.
    void Target(int32_t width, int32_t height) {
        if (fTarget.framebuffer && fWidth == width && fHeight == height) {
            glBindFramebuffer(GL_FRAMEBUFFER, fTarget.framebuffer);
            glViewport(0, 0, width, height);
            return;
        }
        if (fTarget.framebuffer) DeleteRenderTarget(fTarget);
        fTarget = MakeRenderTarget(GL_TEXTURE_2D, width, height);
        fWidth = width;
        fHeight = height;
    }

    // The picture after a render, top row first: the published output image of a filter, else the target.
    std::vector<uint32_t> Render(CompositionRenderer& r, double time, int32_t width = 4, int32_t height = 4) {
        Target(width, height);
        EXPECT_TRUE(r.RenderAtTime(time));
        std::vector<uint32_t> pixels;
        const Value& out = r.OutputValue(plat::kProtocolOutputImage);
        if (r.GetComposition()->ConformsTo(plat::kProtocolImageFilter)) {
            const plat::Image* image = out.ImageValue();
            if (!image) return pixels;
            const plat::BufferImage* b = plat::BufferForImage(*image);
            if (!b) return pixels;
            for (uint32_t y = 0; y < b->Height(); ++y)
                for (uint32_t x = 0; x < b->Width(); ++x) pixels.push_back(BufferPixel(*b, x, y));
            return pixels;
        }
        std::vector<uint32_t> rows(static_cast<size_t>(width) * height);
        glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
        for (int32_t y = height - 1; y >= 0; --y)
            pixels.insert(pixels.end(), rows.begin() + y * width, rows.begin() + (y + 1) * width);
        return pixels;
    }

    RenderTarget fTarget;
    int32_t fWidth = 0, fHeight = 0;
};

}  // namespace composertest
