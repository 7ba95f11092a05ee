/*
 * Decodes one stream of a movie through FFmpeg: the video as timed frames, or the sound as
 * converted sample chunks. Open picks the streams and opens only the codec that the options ask
 * for; Next and NextSound then feed packets and take frames until the codec is drained. Seeks
 * flush the codec, clear the end flags and read forward from an earlier point, and fPending keeps
 * a video frame read one too far for the next call. Format context, packet and flags are shared by
 * these methods, so calls on one decoder must not overlap.
 */
#include "Platform/Media/MovieDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "Platform/Graphics/LibavLibraries.h"
#include "Platform/Media/MovieSoundConverter.h"

namespace plat {

namespace {

constexpr int64_t kProbeSize = 8 * 1024 * 1024;
// Counted in AV_TIME_BASE units, so this is five seconds of media.
constexpr int64_t kAnalyzeDuration = 5 * int64_t{AV_TIME_BASE};
constexpr int kIOBufferSize = 32768;

// FFmpeg calls this while it reads and gives up on a nonzero result. The decode loops also ask it
// directly, so cancelling stops them between packets. A null pointer means the work can't be
// cancelled.
int Interrupt(void* opaque) {
    auto* cancel = static_cast<const std::atomic<bool>*>(opaque);
    return cancel && cancel->load(std::memory_order_relaxed) ? 1 : 0;
}

int ReadSource(void* opaque, uint8_t* buffer, int size) {
    int n = static_cast<MovieByteSource*>(opaque)->Read(buffer, size);
    // FFmpeg wants AVERROR_EOF for the end rather than 0, and one of its own error codes rather
    // than the source's negative value.
    if (n == 0) return AVERROR_EOF;
    return n < 0 ? AVERROR(EIO) : n;
}

int64_t SeekSource(void* opaque, int64_t offset, int whence) {
    auto* source = static_cast<MovieByteSource*>(opaque);
    // AVSEEK_SIZE asks for the length without moving. AVSEEK_FORCE is only a hint bit, removed so
    // that the source sees a plain whence.
    if (whence & AVSEEK_SIZE) return source->Size();
    return source->Seek(offset, whence & ~AVSEEK_FORCE);
}

bool IsDefault(const AVStream* s) {
    return (s->disposition & AV_DISPOSITION_DEFAULT) != 0;
}

// The first stream of a kind, the first with the default disposition when there is one.
int ChooseStream(const AVFormatContext* format, AVMediaType type) {
    int chosen = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* s = format->streams[i];
        // Cover art is stored as a video stream; skipping it keeps a song with a cover from
        // counting as a movie with video.
        if (s->codecpar->codec_type != type || (s->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        // With a plain stream 1 and a default stream 2, 1 is taken first, then replaced by 2, and
        // the loop ends there.
        if (chosen < 0 || (IsDefault(s) && !IsDefault(format->streams[chosen]))) chosen = static_cast<int>(i);
        if (IsDefault(s)) break;
    }
    return chosen;
}

double Seconds(AVRational r) {
    // Unset or invalid ratios give 0, so callers need only test for a positive value before
    // dividing.
    return r.num > 0 && r.den > 0 ? av_q2d(r) : 0;
}

bool IsImageFormat(const AVInputFormat* format) {
    if (!format || !format->name) return false;
    const std::string name = format->name;
    // FFmpeg names its single-image demuxers after the format, as in "png_pipe"; the length test
    // asks for something before the suffix.
    return name == "image2" || (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
}

}  // namespace

MovieFrame::~MovieFrame() {
    av_frame_free(&fFrame);
}

size_t MovieFrame::ByteSize() const {
    // Counts whole buffers, padding included, as this is a measure of memory held and not of
    // picture size. A buffer shared by two frames counts in both.
    size_t total = sizeof(AVFrame);
    for (AVBufferRef* b : fFrame->buf)
        if (b) total += b->size;
    return total;
}

MovieDecoder::MovieDecoder() = default;

MovieDecoder::~MovieDecoder() {
    fPending = nullptr;
    fSoundConverter.reset();
    avcodec_free_context(&fSoundCodec);
    avcodec_free_context(&fCodec);
    av_packet_free(&fPacket);
    avformat_close_input(&fFormat);
    // Closing the format leaves a custom I/O context alone, so it is freed here, after its last
    // user. FFmpeg may have replaced the buffer it was given, hence the free through fIO and not
    // through the first pointer. The byte source is a member and outlives this body.
    if (fIO) {
        av_freep(&fIO->buffer);
        avio_context_free(&fIO);
    }
}

std::unique_ptr<MovieDecoder> MovieDecoder::OpenFile(const std::string& path, const Options& options) {
    // Only regular files: opening a FIFO without a writer would block where no interrupt reaches.
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)
        return nullptr;
    if (!LibavLibraries::LoadOrReport()) return nullptr;
    std::unique_ptr<MovieDecoder> decoder(new MovieDecoder());
    // The explicit protocol keeps a colon in the path from being read as one: "a:b.mov" opens as
    // "file:a:b.mov".
    if (!decoder->Open("file:" + path, options)) return nullptr;
    return decoder;
}

std::unique_ptr<MovieDecoder> MovieDecoder::OpenSource(std::unique_ptr<MovieByteSource> source,
                                                       const Options& options) {
    if (!source || !LibavLibraries::LoadOrReport()) return nullptr;
    std::unique_ptr<MovieDecoder> decoder(new MovieDecoder());
    // Stored before the I/O context takes its raw pointer, so that the source lives as long as the
    // context.
    decoder->fSource = std::move(source);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIOBufferSize));
    if (!buffer) return nullptr;
    decoder->fIO =
        avio_alloc_context(buffer, kIOBufferSize, 0, decoder->fSource.get(), ReadSource, nullptr, SeekSource);
    if (!decoder->fIO) {
        // A failed allocation doesn't take over the buffer; after success the destructor frees it.
        av_free(buffer);
        return nullptr;
    }
    if (!decoder->Open("", options)) return nullptr;
    return decoder;
}

bool MovieDecoder::Open(const std::string& url, const Options& options) {
    // No file makes FFmpeg allocate more than that at once, whatever its header claims.
    static std::once_flag limited;
    std::call_once(limited, [] { av_max_alloc(kMaxAllocation); });
    fFormat = avformat_alloc_context();
    fPacket = av_packet_alloc();
    if (!fFormat || !fPacket) return false;
    fFormat->interrupt_callback.callback = Interrupt;
    fFormat->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(options.cancel);
    fFormat->probesize = kProbeSize;
    fFormat->max_analyze_duration = kAnalyzeDuration;
    fFormat->max_streams = 256;
    AVDictionary* dict = nullptr;
    if (fIO) {
        // Must be set before avformat_open_input, which then reads through it instead of opening
        // the empty url.
        fFormat->pb = fIO;
        fFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    // Nested opens (playlists, references) reach local files only.
    av_dict_set(&dict, "protocol_whitelist", "file", 0);
    int opened = avformat_open_input(&fFormat, url.c_str(), nullptr, &dict);
    av_dict_free(&dict);
    if (opened < 0) return false;  // fFormat was freed
    // Asks libavformat to work out missing presentation times; Wrap puts a frame without a
    // timestamp at 0.
    fFormat->flags |= AVFMT_FLAG_GENPTS;
    if (avformat_find_stream_info(fFormat, nullptr) < 0) return false;
    // Probing may end early on a cancel and still report success, so the flag is asked again
    // before its results are used.
    if (Interrupt(fFormat->interrupt_callback.opaque)) return false;

    fVideo = ChooseStream(fFormat, AVMEDIA_TYPE_VIDEO);
    fAudio = ChooseStream(fFormat, AVMEDIA_TYPE_AUDIO);
    const bool sound = options.soundRate > 0;
    const int used = sound ? fAudio : fVideo;
    // The demuxer drops packets of discarded streams, which saves reading data that the loops
    // would throw away.
    for (unsigned i = 0; i < fFormat->nb_streams; ++i)
        if (static_cast<int>(i) != used) fFormat->streams[i]->discard = AVDISCARD_ALL;
    if (fVideo < 0 && fAudio < 0) return false;
    // A movie with only sound still opens when no sound is asked for: it gives its info, and Next
    // returns null.
    if (sound) {
        if (!OpenSound(options)) return false;
    } else if (fVideo >= 0 && !OpenVideo(options.threads)) {
        return false;
    }
    FillInfo();
    return true;
}

bool MovieDecoder::OpenVideo(int threads) {
    const AVStream* stream = fFormat->streams[fVideo];
    const AVCodecParameters* par = stream->codecpar;
    // Refused before anything of that size is allocated.
    if (par->width <= 0 || par->height <= 0 || par->width > kMaxDimension || par->height > kMaxDimension ||
        int64_t{par->width} * par->height > kMaxPixels)
        return false;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return false;
    fCodec = avcodec_alloc_context3(codec);
    if (!fCodec || avcodec_parameters_to_context(fCodec, par) < 0) return false;
    // The header checked above may understate the picture; this makes the codec hold to the same
    // limit for sizes found in the data.
    fCodec->max_pixels = kMaxPixels;
    fCodec->thread_count = threads;
    fCodec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    fCodec->pkt_timebase = stream->time_base;
    if (avcodec_open2(fCodec, codec, nullptr) < 0) return false;
    // Kept in seconds and subtracted from each frame's time, so that movies begin near 0: a start
    // of 9000 at a time base of 1/90000 is 0.1 s.
    if (stream->start_time != AV_NOPTS_VALUE) fStart = stream->start_time * av_q2d(stream->time_base);
    return true;
}

bool MovieDecoder::OpenSound(const Options& options) {
    if (fAudio < 0 || !(options.soundRate >= 8000 && options.soundRate <= 384000) ||
        options.soundChannels < 1 || options.soundChannels > MovieSoundConverter::kMaxChannels)
        return false;
    const AVStream* stream = fFormat->streams[fAudio];
    const AVCodecParameters* par = stream->codecpar;
    if (par->sample_rate <= 0 || par->sample_rate > MovieSoundConverter::kMaxInputRate ||
        par->ch_layout.nb_channels <= 0 ||
        par->ch_layout.nb_channels > MovieSoundConverter::kMaxInputChannels)
        return false;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) return false;
    fSoundCodec = avcodec_alloc_context3(codec);
    if (!fSoundCodec || avcodec_parameters_to_context(fSoundCodec, par) < 0) return false;
    fSoundCodec->pkt_timebase = stream->time_base;
    if (avcodec_open2(fSoundCodec, codec, nullptr) < 0) return false;
    // Made for each frame's layout, rate and format as they come: a stream may change them.
    const int rate = static_cast<int>(options.soundRate);
    fSoundConverter = std::make_unique<MovieSoundConverter>(rate, options.soundChannels);
    // The truncated rate, the same one the converter was made with, so that frame counts and times
    // agree.
    fSoundRate = rate;
    fSoundChannels = options.soundChannels;
    if (stream->start_time != AV_NOPTS_VALUE) fSoundStart = stream->start_time * Seconds(stream->time_base);
    return true;
}

// Handles one decoded frame and may return true with no samples, when the conversion failed or
// everything lay before the seek target. NextSound loops over such results.
bool MovieDecoder::DecodeSound(MovieSoundChunk& chunk) {
    AVFrame* frame = av_frame_alloc();
    if (!frame) return false;
    bool got = false;
    while (!got && !Interrupt(fFormat->interrupt_callback.opaque)) {
        int received = avcodec_receive_frame(fSoundCodec, frame);
        if (received == 0) {
            got = true;
            break;
        }
        // EAGAIN means that the codec wants more input. After draining there is none to give, so
        // this, like an error, ends the sound.
        if (received != AVERROR(EAGAIN) || fDrained) break;
        int read = av_read_frame(fFormat, fPacket);
        if (read == AVERROR(EAGAIN)) continue;
        if (read < 0) {
            // A null packet makes the codec release the frames it still holds; fDrained sees to it
            // that this is sent only once.
            avcodec_send_packet(fSoundCodec, nullptr);
            fDrained = true;
            continue;
        }
        if (fPacket->stream_index == fAudio) (void)avcodec_send_packet(fSoundCodec, fPacket);
        av_packet_unref(fPacket);
    }
    if (!got) {
        av_frame_free(&frame);
        fAtEnd = true;
        return false;
    }
    const double tb = Seconds(fFormat->streams[fAudio]->time_base);
    const int64_t ts = frame->best_effort_timestamp;
    // A frame without a timestamp goes on at the running position. With that position at 2.00 s, a
    // frame stamped 2.05 stays at 2.00, while one stamped 2.50 moves it to 2.50.
    double time = ts != AV_NOPTS_VALUE && tb > 0 ? ts * tb - fSoundStart : fSoundPos;
    if (!std::isfinite(time)) time = fSoundPos;
    // Follow the stream's times across gaps; small jitter keeps the running position.
    if (fSoundPos < 0 || (time >= 0 && std::fabs(time - fSoundPos) > 0.1)) fSoundPos = time < 0 ? 0 : time;
    chunk.samples.clear();
    // A frame that can't be converted is dropped.
    (void)fSoundConverter->Convert(*frame, chunk.samples);
    av_frame_free(&frame);
    chunk.time = fSoundPos;
    // Samples are interleaved, so one frame here is one sample for each channel.
    const size_t frames = chunk.samples.size() / fSoundChannels;
    fSoundPos += frames / fSoundRate;
    if (fSoundFrom > chunk.time && frames > 0) {
        // With the target at 1.00 s and a chunk at 0.98 s, 48000 Hz gives 960 frames to drop: a
        // chunk of 1024 keeps 64 and now starts at 1.00.
        size_t drop = static_cast<size_t>(std::llround((fSoundFrom - chunk.time) * fSoundRate));
        if (drop > frames) drop = frames;
        chunk.samples.erase(chunk.samples.begin(),
                            chunk.samples.begin() + static_cast<std::ptrdiff_t>(drop * fSoundChannels));
        chunk.time += drop / fSoundRate;
        // When the whole chunk was dropped the target stays set, so the next one is trimmed as
        // well.
        if (drop < frames) fSoundFrom = -1;
    }
    return true;
}

bool MovieDecoder::NextSound(MovieSoundChunk& chunk) {
    chunk.samples.clear();
    if (!fSoundCodec) return false;
    while (!fAtEnd) {
        if (!DecodeSound(chunk)) return false;
        if (!chunk.samples.empty()) return true;
    }
    return false;
}

bool MovieDecoder::SeekSound(double t) {
    if (!fSoundCodec) return false;
    if (!std::isfinite(t) || t < 0) t = 0;
    const double tb = Seconds(fFormat->streams[fAudio]->time_base);
    if (tb <= 0) return false;
    const double target = (t + fSoundStart) / tb;
    // Keeps the cast to int64_t in range; written as a negation, it also turns away NaN.
    if (!(target < 9e18)) return false;
    // If the seek to the target fails, timestamp 0 is tried; the trimming in DecodeSound then
    // discards what comes before t.
    if (av_seek_frame(fFormat, fAudio, static_cast<int64_t>(std::floor(target)), AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(fFormat, fAudio, 0, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(fSoundCodec);
    fSoundConverter->Reset();
    fDrained = false;
    fAtEnd = false;
    // A negative position makes the next frame's own timestamp count, however far it is from where
    // playback was.
    fSoundPos = -1;
    fSoundFrom = t;
    return true;
}

void MovieDecoder::FillInfo() {
    fInfo.hasVideo = fVideo >= 0;
    fInfo.hasAudio = fAudio >= 0;
    double duration = 0;
    // The container's duration comes first, in AV_TIME_BASE units; the stream's own is used only
    // when that is missing.
    if (fFormat->duration != AV_NOPTS_VALUE && fFormat->duration > 0)
        duration = static_cast<double>(fFormat->duration) / AV_TIME_BASE;
    if (fVideo < 0) {
        fInfo.duration = std::isfinite(duration) ? duration : 0;
        return;
    }
    AVStream* stream = fFormat->streams[fVideo];
    if (duration <= 0 && stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        duration = stream->duration * Seconds(stream->time_base);
    fInfo.duration = std::isfinite(duration) && duration > 0 ? duration : 0;
    fInfo.width = stream->codecpar->width;
    fInfo.height = stream->codecpar->height;
    fInfo.naturalWidth = fInfo.width;
    fInfo.naturalHeight = fInfo.height;
    AVRational sar = av_guess_sample_aspect_ratio(fFormat, stream, nullptr);
    // Stretches the width for pixels that aren't square: 720 at 16:15 shows as 768.
    if (sar.num > 0 && sar.den > 0) fInfo.naturalWidth = fInfo.width * av_q2d(sar);
    double rate = Seconds(stream->avg_frame_rate);
    // An average rate that is missing or above 1000 gives way to the stream's base rate; if that
    // is no better, the rate is 0, for unknown.
    if (rate <= 0 || rate > 1000) rate = Seconds(stream->r_frame_rate);
    fInfo.frameRate = rate > 0 && rate <= 1000 ? rate : 0;
    fFrameDuration = fInfo.frameRate > 0 ? 1 / fInfo.frameRate : 0;
    const AVCodecDescriptor* desc = avcodec_descriptor_get(stream->codecpar->codec_id);
    fInfo.intraOnly = desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY);
    fInfo.isImage = IsImageFormat(fFormat->iformat);
    if (fInfo.isImage) {
        // A still is a one-frame movie.
        fInfo.duration = 0.04;
        fInfo.frameRate = 25;
        fFrameDuration = 0.04;
    }
}

// The MovieFrame takes over the AVFrame and frees it, so the caller must not.
Ref<MovieFrame> MovieDecoder::Wrap(AVFrame* frame) {
    const AVStream* stream = fFormat->streams[fVideo];
    const double tb = Seconds(stream->time_base);
    int64_t ts = frame->best_effort_timestamp;
    double time = ts != AV_NOPTS_VALUE && tb > 0 ? ts * tb - fStart : 0;
    if (!std::isfinite(time)) time = 0;
    // Without a duration of its own, a frame gets the nominal one, which is 0 when the frame rate
    // is unknown.
    double duration = frame->pkt_duration > 0 && tb > 0 ? frame->pkt_duration * tb : fFrameDuration;
    if (fInfo.isImage) time = 0;
    return Adopt(new MovieFrame(frame, time, duration));
}

Ref<MovieFrame> MovieDecoder::Next() {
    // A frame that a seek read ahead comes out before any decoding, or it would be missing from
    // the sequence.
    if (fPending) return std::move(fPending);
    if (fVideo < 0 || !fCodec || fAtEnd) return nullptr;
    while (!Interrupt(fFormat->interrupt_callback.opaque)) {
        // A new frame each round, since Wrap gives the filled one away.
        AVFrame* frame = av_frame_alloc();
        if (!frame) return nullptr;
        int received = avcodec_receive_frame(fCodec, frame);
        if (received == 0) return Wrap(frame);
        av_frame_free(&frame);
        if (received != AVERROR(EAGAIN) || fDrained) break;
        int read = av_read_frame(fFormat, fPacket);
        if (read == AVERROR(EAGAIN)) continue;
        if (read < 0) {
            // The end, or a cut or unreadable file: hand out what the decoder holds.
            avcodec_send_packet(fCodec, nullptr);
            fDrained = true;
            continue;
        }
        if (fPacket->stream_index == fVideo) {
            // A damaged packet is skipped.
            (void)avcodec_send_packet(fCodec, fPacket);
        }
        av_packet_unref(fPacket);
    }
    // A cancel ends here too: nothing more is decoded until a seek clears the flag.
    fAtEnd = true;
    return nullptr;
}

// Moves to a point at or before t without decoding; the callers read forward from there to the
// frame they want.
bool MovieDecoder::SeekToStart(double t) {
    const AVStream* stream = fFormat->streams[fVideo];
    const double tb = Seconds(stream->time_base);
    if (tb <= 0) return false;
    double target = (t + fStart) / tb;
    if (!std::isfinite(target) || target > 9e18 || target < -9e18) return false;
    int64_t ts = static_cast<int64_t>(std::floor(target));
    if (av_seek_frame(fFormat, fVideo, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
    // Drops frames from before the jump and lets a drained codec accept packets again.
    avcodec_flush_buffers(fCodec);
    fDrained = false;
    fAtEnd = false;
    fPending = nullptr;
    return true;
}

Ref<MovieFrame> MovieDecoder::SeekExact(double t) {
    if (fVideo < 0 || !fCodec) return nullptr;
    if (!std::isfinite(t) || t < 0) t = 0;
    if (fInfo.isImage) {
        // The still stays in fPending, so seeking again returns it without decoding, until Next
        // takes it.
        if (!fPending) {
            if (!SeekToStart(0)) return nullptr;
            fPending = Next();
        }
        return fPending;
    }
    // Absorbs rounding in computed times: at 25 fps the slack is 0.0001 s, so a t of 0.03999 still
    // finds the frame at 0.04.
    const double slack = fFrameDuration > 0 ? std::min(1e-4, fFrameDuration / 4) : 1e-4;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The first try seeks to the key frame before t; when that lands after t, start over from 0.
        if (!SeekToStart(attempt == 0 ? t : 0) && attempt == 0) continue;
        Ref<MovieFrame> best;
        while (Ref<MovieFrame> frame = Next()) {
            if (frame->Time() <= t + slack) {
                best = std::move(frame);
                continue;
            }
            if (best) {
                // With frames at 0, 0.04 and 0.08 and t at 0.05, the one at 0.04 is returned and
                // the one at 0.08 waits for Next.
                fPending = std::move(frame);
                return best;
            }
            if (attempt == 0 && t > 0) break;
            return frame;  // t is before the first frame
        }
        // The movie ended at or before t, so its last frame is the answer.
        if (best) return best;
    }
    return nullptr;
}

// Collects the frames from the seek point up to t, so that stepping backwards needs no new decode
// for each frame. Over the byte budget the oldest go first, as those nearest t matter most.
void MovieDecoder::DecodeSpan(double t, size_t maxBytes, std::vector<Ref<MovieFrame>>& out) {
    out.clear();
    if (fVideo < 0 || !fCodec) return;
    if (!std::isfinite(t) || t < 0) t = 0;
    // Each frame of such a movie decodes by itself, so there is nothing to gain from keeping those
    // before it.
    if (fInfo.isImage || fInfo.intraOnly) {
        if (Ref<MovieFrame> frame = SeekExact(t)) out.push_back(std::move(frame));
        return;
    }
    const double slack = fFrameDuration > 0 ? std::min(1e-4, fFrameDuration / 4) : 1e-4;
    for (int attempt = 0; attempt < 2 && out.empty(); ++attempt) {
        if (!SeekToStart(attempt == 0 ? t : 0)) continue;
        size_t bytes = 0;
        size_t first = 0;
        while (Ref<MovieFrame> frame = Next()) {
            if (frame->Time() > t + slack) {
                // No kept frame means the seek landed after t. The first try then leaves out
                // empty, which starts the second from 0; on the second, or with t at 0, the first
                // frame has to do.
                if (out.size() == first && (attempt == 1 || t <= 0))
                    out.push_back(std::move(frame));
                else
                    fPending = std::move(frame);
                break;
            }
            bytes += frame->ByteSize();
            out.push_back(std::move(frame));
            // With a budget of 10 MB and frames of 4 MB, the third makes 12 and the first is
            // released, leaving 8. The newest stays even if it exceeds the budget alone.
            while (bytes > maxBytes && out.size() - first > 1) {
                bytes -= out[first]->ByteSize();
                // The slot is emptied but not erased, which would shift the rest each time; first
                // marks where the live frames begin.
                out[first++] = nullptr;
            }
            // Empty slots are cleared out only once they outnumber the live ones: with first at 65
            // and 100 slots, 130 is over 100, so 35 frames move down.
            if (first > 64 && first * 2 > out.size()) {
                out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(first));
                first = 0;
            }
        }
        // Removes the empty slots still in front, so that the caller gets no null frames.
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(first));
    }
}

}  // namespace plat
