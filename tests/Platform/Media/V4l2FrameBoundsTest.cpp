// Conversions read only the bytes a frame holds: each frame ends where an unreadable page begins.
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <cstring>

#include "Platform/Media/v4l2/V4l2Format.h"
#include "Platform/Media/v4l2/V4l2FrameConverter.h"
#include "tests/support/basics/GuardedFrame.h"

namespace {

using testsupport::GuardedFrame;

// One converter runs through all the cases, so it must also cope with a change of format and size
// from one frame to the next. A read past the frame hits the unreadable page and ends the test
// program instead of passing unnoticed.
TEST(V4l2FrameBounds, EveryFormatConvertsAFrameThatEndsAtAnUnreadablePage) {
    struct Case {
        uint32_t fourcc;
        uint32_t width, height, bytesPerLine;
    };
    // The odd sizes leave incomplete groups at the edges: a YUYV row of 33 pixels has 66 bytes,
    // which is 16 whole four-byte groups and one half group. YUV420 at 36x6 has a stride of 40, so
    // its rows carry padding.
    const Case cases[] = {
        {V4L2_PIX_FMT_BGR24, 640, 480, 1920}, {V4L2_PIX_FMT_BGR24, 1280, 720, 3840},
        {V4L2_PIX_FMT_BGR24, 33, 5, 99},      {V4L2_PIX_FMT_RGB24, 100, 10, 300},
        {V4L2_PIX_FMT_YUYV, 100, 10, 200},    {V4L2_PIX_FMT_YUYV, 642, 4, 1284},
        {V4L2_PIX_FMT_YUYV, 33, 3, 66},       {V4L2_PIX_FMT_NV12, 100, 10, 100},
        {V4L2_PIX_FMT_NV12, 33, 7, 33},       {V4L2_PIX_FMT_NV12, 1280, 720, 1280},
        {V4L2_PIX_FMT_YUV420, 100, 10, 100},  {V4L2_PIX_FMT_YUV420, 33, 7, 33},
        {V4L2_PIX_FMT_YUV420, 36, 6, 40},     {V4L2_PIX_FMT_ABGR32, 33, 5, 132},
        {V4L2_PIX_FMT_XBGR32, 7, 3, 28},
    };
    plat::V4l2FrameConverter converter;
    for (const Case& c : cases) {
        const size_t bytes = plat::V4l2FrameBytes(c.fourcc, c.width, c.height, c.bytesPerLine);
        // More than one byte is needed so that the shortened frame below is not empty.
        ASSERT_GT(bytes, 1u);
        GuardedFrame frame(bytes);
        ASSERT_TRUE(frame.data);
        // The pixel values are not checked here, just the size of the image and that the reads
        // stay inside the frame.
        std::memset(frame.data, 0x80, bytes);
        SCOPED_TRACE(std::to_string(c.fourcc) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        plat::Ref<plat::PixelBuffer> image =
            converter.Convert(c.fourcc, c.width, c.height, c.bytesPerLine, frame.data, bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(uint32_t(image->Width()), c.width);
        EXPECT_EQ(uint32_t(image->Height()), c.height);
        // A byte short is refused before anything is read.
        GuardedFrame shorter(bytes - 1);
        EXPECT_FALSE(converter.Convert(c.fourcc, c.width, c.height, c.bytesPerLine, shorter.data, bytes - 1));
    }
}

TEST(V4l2FrameBounds, PaddedRowsKeepThePixels) {
    // BGR24 with a stride longer than the row: the padding bytes are not pixels.
    constexpr uint32_t kW = 5, kH = 3, kBpl = 20;
    const size_t bytes = plat::V4l2FrameBytes(V4L2_PIX_FMT_BGR24, kW, kH, kBpl);
    GuardedFrame frame(bytes);
    ASSERT_TRUE(frame.data);
    // 0xEE is 238, far from 10, 20 and 30, so padding taken for a pixel fails the comparisons
    // below.
    std::memset(frame.data, 0xEE, bytes);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            // Pixel x = 2 of row y = 1 starts at 1 * 20 + 2 * 3 = 26.
            uint8_t* p = frame.data + y * kBpl + x * 3;
            p[0] = 10;
            p[1] = 20;
            p[2] = 30;
        }
    plat::V4l2FrameConverter converter;
    plat::Ref<plat::PixelBuffer> image =
        converter.Convert(V4L2_PIX_FMT_BGR24, kW, kH, kBpl, frame.data, bytes);
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->Lock(plat::kPixelBufferLockReadOnly));
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            // The output has four bytes a pixel and a row stride of its own, unrelated to kBpl.
            const uint8_t* q = image->BaseAddress() + y * image->BytesPerRow() + x * 4;
            EXPECT_NEAR(q[0], 10, 1);
            EXPECT_NEAR(q[1], 20, 1);
            EXPECT_NEAR(q[2], 30, 1);
            // The source has no alpha, so the converter must supply an opaque one.
            EXPECT_EQ(q[3], 255);
        }
    image->Unlock(plat::kPixelBufferLockReadOnly);
}

}  // namespace
