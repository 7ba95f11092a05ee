#include "Platform/Media/MovieSoundConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace plat {

namespace {

// The frame's channel layout; a default one of its count when it names only a count.
bool FrameLayout(const AVFrame& frame, AVChannelLayout& layout) {
    const int channels = frame.ch_layout.nb_channels;
    if (channels <= 0 || channels > MovieSoundConverter::kMaxInputChannels) return false;
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&layout, channels);
        return true;
    }
    return av_channel_layout_copy(&layout, &frame.ch_layout) == 0;
}

// Resamples count input frames (none: flushes) into at most room frames at the end of out.
void Append(SwrContext* swr, const uint8_t** in, int count, int room, int channels,
            std::vector<int16_t>& out) {
    if (room <= 0) return;
    const size_t at = out.size();
    out.resize(at + static_cast<size_t>(room) * channels);
    uint8_t* to[1] = {reinterpret_cast<uint8_t*>(out.data() + at)};
    const int n = swr_convert(swr, to, room, in, count);
    out.resize(at + (n > 0 ? static_cast<size_t>(n) * channels : 0));
}

bool Convertible(const AVFrame& frame) {
    return frame.sample_rate > 0 && frame.sample_rate <= MovieSoundConverter::kMaxInputRate &&
           frame.format > AV_SAMPLE_FMT_NONE && frame.format < AV_SAMPLE_FMT_NB;
}

}  // namespace

struct MovieSoundConverter::Input {
    AVChannelLayout layout{};
    int rate = 0;
    int format = AV_SAMPLE_FMT_NONE;
    SwrContext* swr = nullptr;
    ~Input() {
        swr_free(&swr);
        av_channel_layout_uninit(&layout);
    }
};

MovieSoundConverter::MovieSoundConverter(int rate, int channels) : fRate(rate), fChannels(channels) {}

MovieSoundConverter::~MovieSoundConverter() = default;

bool MovieSoundConverter::Matches(const AVFrame& frame) const {
    if (!fInput || frame.sample_rate != fInput->rate || frame.format != fInput->format) return false;
    AVChannelLayout layout{};
    if (!FrameLayout(frame, layout)) return false;
    const bool same = av_channel_layout_compare(&layout, &fInput->layout) == 0;
    av_channel_layout_uninit(&layout);
    return same;
}

bool MovieSoundConverter::Rebuild(const AVFrame& frame) {
    fInput.reset();
    if (fRate < 8000 || fRate > 384000 || fChannels < 1 || fChannels > kMaxChannels || !Convertible(frame))
        return false;
    auto input = std::make_unique<Input>();
    if (!FrameLayout(frame, input->layout)) return false;
    input->rate = frame.sample_rate;
    input->format = frame.format;
    AVChannelLayout out{};
    av_channel_layout_default(&out, fChannels);
    const int made = swr_alloc_set_opts2(&input->swr, &out, AV_SAMPLE_FMT_S16, fRate, &input->layout,
                                         static_cast<AVSampleFormat>(input->format), input->rate, 0, nullptr);
    av_channel_layout_uninit(&out);
    if (made < 0 || !input->swr) return false;
    if (input->layout.nb_channels == 1) {
        // Mono plays at its own level on every output channel.
        const double gains[kMaxChannels] = {1, 1, 1, 1, 1, 1, 1, 1};
        if (swr_set_matrix(input->swr, gains, 1) < 0) return false;
    }
    if (swr_init(input->swr) < 0) return false;
    fInput = std::move(input);
    return true;
}

void MovieSoundConverter::Flush(std::vector<int16_t>& out) {
    Append(fInput->swr, nullptr, 0, swr_get_out_samples(fInput->swr, 0), fChannels, out);
}

bool MovieSoundConverter::Convert(const AVFrame& frame, std::vector<int16_t>& out) {
    if (!Matches(frame)) {
        if (fInput) Flush(out);
        if (!Rebuild(frame)) return false;
    }
    if (frame.nb_samples <= 0) return true;
    const int room = std::min(swr_get_out_samples(fInput->swr, frame.nb_samples), kMaxFrames);
    Append(fInput->swr, const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples, room, fChannels,
           out);
    return true;
}

void MovieSoundConverter::Reset() {
    if (!fInput) return;
    swr_close(fInput->swr);
    if (swr_init(fInput->swr) < 0) fInput.reset();
}

}  // namespace plat
