// Input: a format byte (one of the formats the capture accepts), width and height bytes (1-64), a
// stride byte (bytes added to the shortest row), then the frame's bytes, placed so that they end where
// an unreadable page begins: a read past the frame faults even inside libswscale and libavcodec,
// which are built without the sanitizers.
#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {
#include <libavutil/log.h>
}

#include "Platform/Media/v4l2/V4l2Format.h"
#include "Platform/Media/v4l2/V4l2FrameConverter.h"
#include "tests/support/basics/GuardedFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    static const uint32_t kFormats[] = {V4L2_PIX_FMT_YUYV,   V4L2_PIX_FMT_NV12,  V4L2_PIX_FMT_YUV420,
                                        V4L2_PIX_FMT_RGB24,  V4L2_PIX_FMT_BGR24, V4L2_PIX_FMT_ABGR32,
                                        V4L2_PIX_FMT_XBGR32, V4L2_PIX_FMT_MJPEG};
    static plat::V4l2FrameConverter converter;  // kept, as a capture stream keeps its own
    if (size < 4) return 0;
    const uint32_t fourcc = kFormats[data[0] % (sizeof kFormats / sizeof kFormats[0])];
    if (!plat::V4l2CanConvert(fourcc)) return 0;
    const uint32_t width = 1 + data[1] % 64, height = 1 + data[2] % 64;
    const uint32_t minimum = fourcc == V4L2_PIX_FMT_YUYV                                      ? width * 2
                             : fourcc == V4L2_PIX_FMT_RGB24 || fourcc == V4L2_PIX_FMT_BGR24   ? width * 3
                             : fourcc == V4L2_PIX_FMT_ABGR32 || fourcc == V4L2_PIX_FMT_XBGR32 ? width * 4
                                                                                              : width;
    const uint32_t bytesPerLine = minimum + data[3] % 16;
    const size_t bytes = size - 4;
    testsupport::GuardedFrame frame(bytes);
    if (!frame.data) return 0;
    if (bytes > 0) std::memcpy(frame.data, data + 4, bytes);
    (void)converter.Convert(fourcc, width, height, bytesPerLine, bytes > 0 ? frame.data : nullptr, bytes);
    return 0;
}
