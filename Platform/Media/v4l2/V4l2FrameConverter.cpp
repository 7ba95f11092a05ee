/*
 * Turns raw or JPEG camera frames into BGRA pixel buffers with the libav libraries. Convert checks
 * the frame against its format, then either decodes it as JPEG or copies its planes into padded,
 * aligned memory; both ways end in Scale, which writes into a buffer from the pool. The scaler,
 * decoder, scratch memory and pool are kept between frames and replaced when the format or size
 * calls for it. That shared state means one converter serves one thread at a time.
 */
#include "Platform/Media/v4l2/V4l2FrameConverter.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "Platform/Graphics/LibavLibraries.h"
#include "Platform/Media/v4l2/V4l2Format.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace plat {

V4l2FrameConverter::~V4l2FrameConverter() {
    if (!LibavLibraries::Loaded()) return;  // nothing was made
    sws_freeContext(fSws);
    avcodec_free_context(&fJpeg);
    av_frame_free(&fFrame);
    av_packet_free(&fPacket);
    av_free(fPadded);
}

namespace {

constexpr size_t kAlign = 64;
// What libswscale may read past the last row of a plane, with a margin.
constexpr size_t kTail = 256;

// One plane of a raw frame: `rows` rows of `rowBytes` bytes, `stride` apart.
struct SPlane {
    const uint8_t* data = nullptr;
    size_t stride = 0;
    size_t rowBytes = 0;
    size_t rows = 0;
};

// Rounds up to a multiple of kAlign: 640 stays 640 and 641 becomes 704.
size_t Aligned(size_t n) {
    return (n + kAlign - 1) / kAlign * kAlign;
}

}  // namespace

// Scratch memory that grows but does not shrink. Growing discards the old contents, and the
// pointer holds until a larger request. The size is zeroed before allocating, so after a failure
// the next call tries again.
uint8_t* V4l2FrameConverter::Padded(size_t bytes) {
    if (bytes > fPaddedBytes) {
        av_free(fPadded);
        fPaddedBytes = 0;
        fPadded = static_cast<uint8_t*>(av_malloc(bytes));
        if (!fPadded) return nullptr;
        fPaddedBytes = bytes;
    }
    return fPadded;
}

Ref<PixelBuffer> V4l2FrameConverter::NewBuffer(uint32_t width, uint32_t height) {
    if (!fPool || uint32_t(fPool->Width()) != width || uint32_t(fPool->Height()) != height)
        fPool = PixelBufferPool::Create(int32_t(width), int32_t(height));
    return fPool ? fPool->CreatePixelBuffer() : nullptr;
}

Ref<PixelBuffer> V4l2FrameConverter::Scale(int avFormat, uint32_t width, uint32_t height,
                                           const uint8_t* const planes[4], const int strides[4]) {
    // Returns the same context while the parameters match, and otherwise frees it and makes
    // another, so the result must replace fSws. Input and output sizes are equal: only the pixel
    // format changes.
    fSws = sws_getCachedContext(fSws, int(width), int(height), AVPixelFormat(avFormat), int(width),
                                int(height), AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!fSws) return nullptr;
    Ref<PixelBuffer> out = NewBuffer(width, height);
    if (!out || !out->Lock(0)) return nullptr;
    uint8_t* dst[4] = {out->BaseAddress(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(out->BytesPerRow()), 0, 0, 0};
    const int rows = sws_scale(fSws, planes, strides, 0, int(height), dst, dstStride);
    out->Unlock(0);
    // A partly converted picture is dropped rather than shown.
    return rows == int(height) ? out : nullptr;
}

Ref<PixelBuffer> V4l2FrameConverter::DecodeJpeg(uint32_t width, uint32_t height, const uint8_t* data,
                                                size_t bytes) {
    // The packet's size is an int that must also leave room for the decoder's padding.
    if (bytes == 0 || bytes > size_t(INT_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return nullptr;
    if (!fJpeg) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
        if (!codec) return nullptr;
        fJpeg = avcodec_alloc_context3(codec);
        if (!fJpeg) return nullptr;
        // Makes the decoder fail on errors it detects instead of returning a damaged picture.
        fJpeg->err_recognition = AV_EF_EXPLODE;
        if (avcodec_open2(fJpeg, codec, nullptr) < 0) {
            avcodec_free_context(&fJpeg);
            return nullptr;
        }
        fFrame = av_frame_alloc();
        fPacket = av_packet_alloc();
    }
    if (!fFrame || !fPacket || av_new_packet(fPacket, int(bytes)) < 0) return nullptr;
    // The decoder may read past the end of its input, so the data moves to a packet that
    // av_new_packet allocated with padding.
    std::memcpy(fPacket->data, data, bytes);
    Ref<PixelBuffer> out;
    if (avcodec_send_packet(fJpeg, fPacket) >= 0 && avcodec_receive_frame(fJpeg, fFrame) >= 0) {
        // A frame of another size than the format's is corrupt or from a format change: dropped.
        if (uint32_t(fFrame->width) == width && uint32_t(fFrame->height) == height &&
            !fFrame->decode_error_flags)
            out = Scale(fFrame->format, width, height, fFrame->data, fFrame->linesize);
        av_frame_unref(fFrame);
    } else {
        // Clears what a failed frame left in the decoder, so the next one starts afresh.
        avcodec_flush_buffers(fJpeg);
    }
    av_packet_unref(fPacket);
    return out;
}

Ref<PixelBuffer> V4l2FrameConverter::Convert(uint32_t fourcc, uint32_t width, uint32_t height,
                                             uint32_t bytesPerLine, const uint8_t* data, size_t bytes) {
    if (!data || width == 0 || height == 0 || width > 8192 || height > 8192) return nullptr;
    const size_t need = V4l2FrameBytes(fourcc, width, height, bytesPerLine);
    if (need == 0 || bytes < need || !LibavLibraries::LoadOrReport()) return nullptr;
    if (fourcc == V4L2_PIX_FMT_MJPEG) return DecodeJpeg(width, height, data, bytes);

    const size_t bpl = bytesPerLine, w = width, h = height;
    // Chroma has half the resolution, rounded up: a width of 5 needs 3 chroma columns.
    const size_t halfW = (w + 1) / 2, halfH = (h + 1) / 2;
    SPlane in[3];
    int count = 1;
    AVPixelFormat format;
    switch (fourcc) {
        case V4L2_PIX_FMT_YUYV:
            format = AV_PIX_FMT_YUYV422;
            // YUYV stores two pixels in 4 bytes, so an odd width still takes a whole last pair: 12
            // bytes for a width of 5.
            in[0] = {data, bpl, halfW * 4, h};
            break;
        case V4L2_PIX_FMT_NV12:
            format = AV_PIX_FMT_NV12;
            in[0] = {data, bpl, w, h};
            in[1] = {data + bpl * h, bpl, halfW * 2, halfH};
            count = 2;
            break;
        case V4L2_PIX_FMT_YUV420:
            format = AV_PIX_FMT_YUV420P;
            in[0] = {data, bpl, w, h};
            in[1] = {data + bpl * h, bpl / 2, halfW, halfH};
            in[2] = {in[1].data + (bpl / 2) * halfH, bpl / 2, halfW, halfH};
            count = 3;
            break;
        case V4L2_PIX_FMT_RGB24:
            format = AV_PIX_FMT_RGB24;
            in[0] = {data, bpl, w * 3, h};
            break;
        case V4L2_PIX_FMT_BGR24:
            format = AV_PIX_FMT_BGR24;
            in[0] = {data, bpl, w * 3, h};
            break;
        case V4L2_PIX_FMT_ABGR32:  // B, G, R, A in memory
            format = AV_PIX_FMT_BGRA;
            in[0] = {data, bpl, w * 4, h};
            break;
        case V4L2_PIX_FMT_XBGR32:
            // The fourth byte carries no alpha here, so it is declared as unused.
            format = AV_PIX_FMT_BGR0;
            in[0] = {data, bpl, w * 4, h};
            break;
        default:
            return nullptr;
    }
    // Each plane into aligned rows with room behind them; a row reads only what the frame holds (an
    // odd width's last chroma sample may lie past a stride of exactly the width: it repeats the one
    // before).
    size_t total = kTail;
    size_t strides[3] = {};
    for (int p = 0; p < count; ++p) {
        const SPlane& s = in[p];
        const size_t offset = size_t(s.data - data);
        // The last row needs its own bytes but not the rest of its stride. The height is not zero,
        // so rows - 1 cannot wrap.
        if (offset + s.stride * (s.rows - 1) + std::min(s.rowBytes, s.stride) > bytes) return nullptr;
        strides[p] = Aligned(s.rowBytes);
        total += strides[p] * s.rows;
    }
    uint8_t* copy = Padded(total);
    if (!copy) return nullptr;
    const uint8_t* planes[4] = {};
    int lineSizes[4] = {};
    uint8_t* at = copy;
    for (int p = 0; p < count; ++p) {
        const SPlane& s = in[p];
        const size_t have = std::min(s.rowBytes, s.stride);
        for (size_t r = 0; r < s.rows; ++r) {
            uint8_t* row = at + strides[p] * r;
            std::memcpy(row, s.data + s.stride * r, have);
            // For NV12 with width and stride both 5, a chroma row needs 6 bytes and 5 are there,
            // so the sixth repeats the fifth.
            if (have < s.rowBytes) std::memset(row + have, have ? row[have - 1] : 0, s.rowBytes - have);
            // The scratch memory is reused and starts uninitialised, so the gap up to the next row
            // is zeroed.
            std::memset(row + s.rowBytes, 0, strides[p] - s.rowBytes);
        }
        planes[p] = at;
        lineSizes[p] = int(strides[p]);
        at += strides[p] * s.rows;
    }
    // Here at points just behind the last plane, at the kTail bytes that total began with.
    std::memset(at, 0, kTail);
    return Scale(format, width, height, planes, lineSizes);
}

}  // namespace plat
