// Input: a movie file's bytes, read through a memory byte source, decoded as the player plays them.
// Video as an item's thread serves it: the first frames, each converted by one converter (as the
// read-ahead does), an exact seek, a step back and a span backwards. Sound as the player's sound
// thread decodes it: opened with its options, every chunk up to a bound, a seek and more chunks.
// Frame threads are left out (threads = 1) so that a replay decodes the same way each time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "Platform/Media/MovieDecoder.h"
#include "Platform/Media/MovieFrameConverter.h"
#include "Platform/Media/MovieSound.h"
#include "Platform/Video/PixelBuffer.h"

namespace {

class MemorySource final : public plat::MovieByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : fData(data), fSize(static_cast<int64_t>(size)) {}
    int Read(uint8_t* buffer, int size) override {
        int64_t n = std::min<int64_t>(size, fSize - fPos);
        if (n <= 0) return 0;
        std::memcpy(buffer, fData + fPos, static_cast<size_t>(n));
        fPos += n;
        return static_cast<int>(n);
    }
    int64_t Seek(int64_t offset, int whence) override {
        int64_t base = whence == SEEK_CUR ? fPos : whence == SEEK_END ? fSize : 0;
        if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
        if (offset > fSize || offset < -fSize || base + offset < 0 || base + offset > fSize) return -1;
        fPos = base + offset;
        return fPos;
    }
    int64_t Size() override { return fSize; }

private:
    const uint8_t* fData;
    int64_t fSize;
    int64_t fPos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    if (!data) return 0;
    plat::MovieDecoder::Options options;
    options.threads = 1;
    auto decoder = plat::MovieDecoder::OpenSource(std::make_unique<MemorySource>(data, size), options);
    if (!decoder) return 0;
    const plat::MovieInfo info = decoder->Info();
    if (info.hasAudio) {
        auto audio = plat::MovieDecoder::OpenSource(std::make_unique<MemorySource>(data, size),
                                                    plat::MovieSound::DecoderOptions(48000, nullptr));
        if (audio) {
            plat::MovieSoundChunk chunk;
            for (int i = 0; i < 256 && audio->NextSound(chunk); ++i) {
            }
            if (audio->SeekSound(info.duration / 2))
                for (int i = 0; i < 16 && audio->NextSound(chunk); ++i) {
                }
        }
    }
    if (!info.hasVideo) return 0;
    plat::MovieFrameConverter converter;  // one for the item, as its thread keeps one
    for (int i = 0; i < 32; ++i) {
        plat::Ref<plat::MovieFrame> frame = decoder->Next();
        if (!frame) break;
        frame->SetConverted(converter.Convert(*frame));
    }
    plat::Ref<plat::MovieFrame> seeked = decoder->SeekExact(info.duration / 2);
    if (seeked) {
        (void)converter.Convert(*seeked);
        // One step back, as the player does it.
        double back = seeked->Time() - (seeked->Duration() > 0 ? seeked->Duration() : 0.04) / 2;
        plat::Ref<plat::MovieFrame> previous = decoder->SeekExact(back < 0 ? 0 : back);
        if (previous) (void)converter.Convert(*previous);
    }
    // Backwards: a span, its frames converted as they are shown.
    std::vector<plat::Ref<plat::MovieFrame>> span;
    decoder->DecodeSpan(info.duration * 0.75, size_t{16} << 20, span);
    for (const plat::Ref<plat::MovieFrame>& frame : span)
        if (frame) (void)converter.Convert(*frame);
    return 0;
}
