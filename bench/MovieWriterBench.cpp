// The movie writer beside a bare libswscale + libavcodec + libavformat loop with the same settings
// (BGRA to yuv420p BT.709 or yuvj420p, libx264 veryfast with key frames every 100 or mjpeg at
// quality 0.5, the mov muxer at time scale 600), in the same run: 120 frames of 1280x720 BGRA, a
// moving noisy pattern, conversion and muxing included, into a file under /tmp. Counters: fps, and
// "ratio" = our time / the bare loop's time (at most 1.15). Arguments: 0 H.264, 1 JPEG.
// BM_MovieRecorderHandOff goes through the recorder: frames offered as fast as the pacing takes them
// (0 frames per second), queued and appended on its worker thread, the movie finished.
// BM_MovieWriterBesideFfmpegCli times the writer beside the ffmpeg command line encoding the same
// frames from a raw file (process start included), each with its threads.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Orbilume/CSources/Media/CMovieRecorder.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/MovieWriter.h"
#include "Platform/Video/PixelBuffer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 120;
// Eight BGRA frames take about 29 MB, where 120 would take 442 MB. Frame i uses pattern i % 8, so
// frame 119 shows pattern 7.
constexpr int kPatterns = 8;  // distinct frames, cycled

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// kPatterns pixel buffers: diagonal bands that move from frame to frame, with noise.
const std::vector<plat::Ref<plat::PixelBuffer>>& Frames() {
    // Built once, on the first call, and empty if a buffer cannot be made or locked. The
    // benchmarks test for that before their loops, which also keeps the drawing out of the timing.
    static const std::vector<plat::Ref<plat::PixelBuffer>> frames = [] {
        std::vector<plat::Ref<plat::PixelBuffer>> out;
        // A fixed start value makes the noise, and so the encoders' work, the same in each run.
        // The unsigned arithmetic below wraps by design.
        uint32_t noise = 12345;
        for (int f = 0; f < kPatterns; ++f) {
            plat::Ref<plat::PixelBuffer> b = plat::PixelBuffer::Create(kWidth, kHeight);
            if (!b || !b->Lock(0)) return std::vector<plat::Ref<plat::PixelBuffer>>();
            for (int y = 0; y < kHeight; ++y) {
                // Rows are found through BytesPerRow, which may be more than the 5120 bytes of
                // 1280 pixels.
                uint8_t* row = b->BaseAddress() + size_t(y) * b->BytesPerRow();
                for (int x = 0; x < kWidth; ++x) {
                    noise = noise * 1664525u + 1013904223u;
                    // Bands are 40 steps of x + y wide and cycle through 0 to 5. At the top left
                    // corner, frame 1 gives 24 / 40 = 0 and frame 2 gives 48 / 40 = 1.
                    const int band = ((x + y + f * 24) / 40) % 6;
                    // The top five bits, 0 to 31, moved down to -16 to 15.
                    const int n = int(noise >> 27) - 16;
                    // The clamp is needed before the cast: band 0 with noise of 15 gives green
                    // 270, which would wrap to 14 instead of staying at 255. Bytes go in the order
                    // blue, green, red, alpha.
                    row[x * 4 + 0] = uint8_t(std::clamp(band * 40 + n, 0, 255));
                    row[x * 4 + 1] = uint8_t(std::clamp(255 - band * 35 + n, 0, 255));
                    row[x * 4 + 2] = uint8_t(std::clamp((x * 255) / kWidth + n, 0, 255));
                    row[x * 4 + 3] = 255;
                }
            }
            b->Unlock(0);
            out.push_back(b);
        }
        return out;
    }();
    return frames;
}

const char* Codec(int64_t arg) {
    return arg == 0 ? plat::kMovieCodecH264 : plat::kMovieCodecJPEG;
}

// The process id keeps two runs at the same time apart, and the name keeps the encoders apart.
// Each encoder removes its file when done.
std::string OutPath(const char* who) {
    return "/tmp/orbilume-writer-bench-" + std::string(who) + "-" + std::to_string(getpid()) + ".mov";
}

// The bare loop; the number of frames written, 0 on failure.
int BareEncode(bool h264, const std::string& path) {
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "mov", path.c_str()) < 0) return 0;
    // Null when libavcodec was built without this encoder; the work below is then skipped and 0
    // returned.
    const AVCodec* codec = avcodec_find_encoder_by_name(h264 ? "libx264" : "mjpeg");
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    int written = 0;
    if (c) {
        c->width = kWidth;
        c->height = kHeight;
        // One frame at 30 per second is 20 of these units, so 120 frames take 2400 units, or 4 s.
        c->time_base = {1, 600};
        c->framerate = {30, 1};
        // The mov format keeps the codec's headers once in the file's own header, not in the key
        // frames, so the encoder must supply them up front.
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        if (h264) {
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            c->gop_size = 100;
            c->colorspace = AVCOL_SPC_BT709;
            av_dict_set(&options, "preset", "veryfast", 0);
        } else {
            c->pix_fmt = AV_PIX_FMT_YUVJ420P;
            c->flags |= AV_CODEC_FLAG_QSCALE;
            // With the fixed-scale flag set, libavcodec expects the quality in lambda units, so
            // the JPEG scale is multiplied by FF_QP2LAMBDA.
            c->global_quality = plat::MovieJPEGQScale(0.5) * FF_QP2LAMBDA;
        }
        const bool opened = avcodec_open2(c, codec, &options) >= 0;
        // avcodec_open2 leaves options it did not use in the dictionary, so it is freed whether or
        // not the open worked.
        av_dict_free(&options);
        AVStream* st = opened ? avformat_new_stream(format, nullptr) : nullptr;
        SwsContext* sws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_BGRA, kWidth, kHeight, c->pix_fmt,
                                         SWS_BILINEAR, nullptr, nullptr, nullptr);
        AVFrame* frame = av_frame_alloc();
        AVPacket* packet = av_packet_alloc();
        if (st && sws && frame && packet) {
            // Without this the scaler would use its default matrix for both codecs. H.264 gets
            // BT.709 in limited range (0), JPEG gets BT.601 in full range (1). The last three
            // values leave brightness, contrast and saturation unchanged.
            sws_setColorspaceDetails(sws, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                     sws_getCoefficients(h264 ? SWS_CS_ITU709 : SWS_CS_ITU601), h264 ? 0 : 1,
                                     0, 1 << 16, 1 << 16);
            st->time_base = c->time_base;
            // Done after the encoder is open, as its headers exist only then, and before the
            // muxer's header, which stores them.
            avcodec_parameters_from_context(st->codecpar, c);
            frame->format = c->pix_fmt;
            frame->width = kWidth;
            frame->height = kHeight;
            AVDictionary* mux = nullptr;
            av_dict_set(&mux, "movie_timescale", "600", 0);
            av_dict_set(&mux, "video_track_timescale", "600", 0);
            // The order matters: the muxer writes its header through format->pb, so the file must
            // be open first. The first failure skips the encoding, and written stays 0.
            if (av_frame_get_buffer(frame, 0) >= 0 &&
                avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 &&
                avformat_write_header(format, &mux) >= 0) {
                // Takes out whatever packets are ready, which may be none, since libx264 holds
                // frames back to look ahead. Both \"needs more input\" and \"finished\" end the
                // loop.
                auto drain = [&] {
                    while (avcodec_receive_packet(c, packet) >= 0) {
                        // The muxer may have chosen another time base for the stream while writing
                        // the header, so the timestamps are converted from the encoder's.
                        av_packet_rescale_ts(packet, c->time_base, st->time_base);
                        packet->stream_index = st->index;
                        // This call takes over the packet's reference and leaves it blank, so the
                        // packet can be used again without an unref.
                        av_interleaved_write_frame(format, packet);
                    }
                };
                for (int i = 0; i < kFrames; ++i) {
                    plat::PixelBuffer* b = Frames()[size_t(i % kPatterns)].get();
                    if (!b->Lock(plat::kPixelBufferLockReadOnly)) break;
                    // The encoder may still hold the last picture's buffer. If so, this gives the
                    // frame a buffer of its own, and the conversion below cannot overwrite pixels
                    // waiting to be encoded.
                    av_frame_make_writable(frame);
                    const uint8_t* src[1] = {b->BaseAddress()};
                    const int stride[1] = {int(b->BytesPerRow())};
                    sws_scale(sws, src, stride, 0, kHeight, frame->data, frame->linesize);
                    b->Unlock(plat::kPixelBufferLockReadOnly);
                    frame->pts = 20 * i;
                    // The mjpeg encoder takes its fixed scale from each frame, so setting it on
                    // the context alone is not enough.
                    if (!h264) frame->quality = c->global_quality;
                    if (avcodec_send_frame(c, frame) < 0) break;
                    drain();
                    ++written;
                }
                // A null frame tells the encoder that no more will come. The drain after it
                // collects the packets held back, which must be written before the trailer.
                avcodec_send_frame(c, nullptr);
                drain();
                av_write_trailer(format);
            }
            av_dict_free(&mux);
        }
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(sws);
        avcodec_free_context(&c);
    }
    // Reached on failure as well, so the file is closed only if it was opened, and before the
    // format context is freed.
    if (format->pb) avio_closep(&format->pb);
    avformat_free_context(format);
    unlink(path.c_str());
    return written;
}

// Uses the frames and timestamps of BareEncode. A refused frame ends the loop and a failed Finish
// sets the count to 0, so callers need only compare the result with kFrames.
int WriterEncode(bool h264, const std::string& path) {
    plat::Ref<plat::MovieWriter> w = plat::MovieWriter::Create(path, nullptr);
    plat::MovieVideoSettings s;
    s.codec = h264 ? plat::kMovieCodecH264 : plat::kMovieCodecJPEG;
    s.width = kWidth;
    s.height = kHeight;
    int written = 0;
    if (w && w->AddVideoInput(s) && w->StartWriting(0)) {
        for (int i = 0; i < kFrames; ++i) {
            if (!w->AppendPixelBuffer(Frames()[size_t(i % kPatterns)].get(), 20 * i)) break;
            ++written;
        }
        if (!w->Finish()) written = 0;
    }
    unlink(path.c_str());
    return written;
}

double BareSeconds(int64_t arg) {
    // Keeps one base time per codec, so the writer and the recorder are measured against the same
    // number. A failure returns 0 and is not stored, so the next call tries again.
    static std::map<int64_t, double> seconds;
    auto it = seconds.find(arg);
    if (it != seconds.end()) return it->second;
    // The best of three, as the benchmark's own iterations are.
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        if (BareEncode(arg == 0, OutPath("bare")) != kFrames) return 0;
        best = std::min(best, Seconds(Clock::now() - start));
    }
    return seconds[arg] = best;
}

void BM_BareEncodeMux(benchmark::State& state) {
    av_log_set_level(AV_LOG_QUIET);
    if (Frames().empty()) return state.SkipWithError("no frames");
    int frames = 0;
    for (auto _ : state) frames += BareEncode(state.range(0) == 0, OutPath("bare"));
    // Each of the three iterations must write all 120 frames, 360 together; fewer would make the
    // rate look better than it is.
    if (frames != kFrames * int(state.iterations())) return state.SkipWithError("the bare loop failed");
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.SetLabel(Codec(state.range(0)));
}
BENCHMARK(BM_BareEncodeMux)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_MovieWriterAppend(benchmark::State& state) {
    av_log_set_level(AV_LOG_QUIET);
    if (Frames().empty()) return state.SkipWithError("no frames");
    // Measured before the loop, so up to three bare encodes stay out of the benchmark's own time.
    const double bare = BareSeconds(state.range(0));
    if (bare <= 0) return state.SkipWithError("the bare loop failed");
    int frames = 0;
    double best = 1e9;
    for (auto _ : state) {
        const auto start = Clock::now();
        frames += WriterEncode(state.range(0) == 0, OutPath("writer"));
        best = std::min(best, Seconds(Clock::now() - start));
    }
    if (frames != kFrames * int(state.iterations())) return state.SkipWithError("the writer failed");
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // The best of our iterations over the best of the bare ones, so a single disturbed run on
    // either side does not move it.
    state.counters["ratio"] = best / bare;
    state.SetLabel(Codec(state.range(0)));
}
BENCHMARK(BM_MovieWriterAppend)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same frames as a raw BGRA file, for the ffmpeg command line to read; removed at exit.
struct RawFrames {
    // Stays empty unless the whole file was written and closed, so an empty path is the sign of
    // failure.
    std::string path;
    RawFrames() {
        const std::string p = "/tmp/orbilume-writer-bench-frames-" + std::to_string(getpid()) + ".bgra";
        FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) return;
        bool ok = true;
        for (const plat::Ref<plat::PixelBuffer>& b : Frames()) {
            if (!b->Lock(plat::kPixelBufferLockReadOnly)) ok = false;
            // Written row by row, 1280 items of 4 bytes, because raw video has no room for padding
            // at the row ends.
            for (int y = 0; y < kHeight && ok; ++y)
                ok = std::fwrite(b->BaseAddress() + size_t(y) * b->BytesPerRow(), 4, kWidth, f) ==
                     size_t(kWidth);
            if (ok) b->Unlock(plat::kPixelBufferLockReadOnly);
        }
        // fclose comes first, so the file is closed even after a failed write. Its result counts
        // too: buffered data may reach the disk only now and fail there.
        ok = std::fclose(f) == 0 && ok;
        if (ok)
            path = p;
        else
            unlink(p.c_str());
    }
    ~RawFrames() {
        if (!path.empty()) unlink(path.c_str());
    }
};

const std::string& RawFramesPath() {
    // The first call writes the file, about 29 MB, so it should come before any timing starts.
    static const RawFrames raw;
    return raw.path;
}

// `ffmpeg` encoding the raw frames with the writer's settings, its own threads as it chooses.
bool CliEncode(bool h264, const std::string& path) {
    const std::string codec =
        h264 ? "-c:v libx264 -preset veryfast -g 100 -pix_fmt yuv420p"
             : "-c:v mjpeg -q:v " + std::to_string(plat::MovieJPEGQScale(0.5)) + " -pix_fmt yuvj420p";
    // Raw video has no header, so size, pixel format and rate are given ahead of -i. The file
    // holds only 8 frames: -stream_loop -1 repeats it without end and -frames:v stops after 120,
    // or 15 passes.
    const std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s " +
                                std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                " -r 30 -stream_loop -1 -i " + RawFramesPath() + " -frames:v " +
                                std::to_string(kFrames) + " " + codec + " -video_track_timescale 600 " + path;
    const bool ok = std::system(command.c_str()) == 0;
    unlink(path.c_str());
    return ok;
}

// The writer beside the ffmpeg command line, by turns in each iteration (wall time of each).
void BM_MovieWriterBesideFfmpegCli(benchmark::State& state) {
    av_log_set_level(AV_LOG_QUIET);
    const bool h264 = state.range(0) == 0;
    if (Frames().empty() || RawFramesPath().empty()) return state.SkipWithError("no frames");
    double ours = 0, cli = 0;
    // Flipped after each iteration, so over the four iterations each side goes first twice and
    // neither gains from running second.
    bool oursFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            // True on turn 0 when ours goes first and on turn 1 when it goes second, so each
            // iteration runs both sides once.
            if ((turn == 0) == oursFirst) {
                if (WriterEncode(h264, OutPath("writer")) != kFrames)
                    return state.SkipWithError("the writer failed");
                ours += Seconds(Clock::now() - start);
            } else {
                if (!CliEncode(h264, OutPath("cli"))) return state.SkipWithError("ffmpeg failed");
                cli += Seconds(Clock::now() - start);
            }
        }
        oursFirst = !oursFirst;
    }
    state.counters["ours_ms"] = ours / double(state.iterations()) * 1e3;
    state.counters["cli_ms"] = cli / double(state.iterations()) * 1e3;
    state.counters["ratio"] = cli > 0 ? ours / cli : 0;
    state.SetLabel(Codec(state.range(0)));
}
BENCHMARK(BM_MovieWriterBesideFfmpegCli)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4);

// Frames come ready-made instead of from GL.
class BenchRecorder : public CMovieRecorder {
protected:
    // The context is not used, which is why RecorderEncode can pass a null one to Tick. The count
    // goes up with each call and wraps through the 8 patterns.
    plat::Ref<plat::PixelBuffer> GrabFrame(COpenGLContext_Cca*) override {
        return Frames()[size_t(fNext++ % kPatterns)];
    }

private:
    int fNext = 0;
};

int RecorderEncode(bool h264, const std::string& path) {
    BenchRecorder r;
    r.SetCodec(LString(h264 ? plat::kMovieCodecH264 : plat::kMovieCodecJPEG));
    r.SetFrameRate(0);
    bool ok = false;
    // The callback writes to a local by reference, so it must have run before this function
    // returns; the wait for kIdle at the end sees to that.
    r.SetFinishedCallback([&ok](bool good, const std::string&) { ok = good; });
    if (!r.Start(CMacFileU::LFsSpecFromPath(path.c_str()), kWidth, kHeight, false)) return 0;
    // Counts frames taken and not ticks, as a tick need not take one. The short sleep gives the
    // worker time between offers.
    while (r.FramesTaken() < uint32_t(kFrames)) {
        r.Tick(nullptr);
        usleep(200);
    }
    r.Finish();
    // Finish does not by itself mean the movie is done. The run loop is kept turning until the
    // worker is idle, so work posted to this thread can run, and only then is ok read.
    while (r.GetState() != CWorkerThread::kIdle) {
        plat::RunLoop::Current()->RunInMode(plat::kRunLoopDefaultMode, 0, false);
        usleep(200);
    }
    unlink(path.c_str());
    // Counts frames appended, not taken. The caller wants exactly 120 for each iteration, so a
    // frame lost between the two shows up as a failure.
    return ok ? int(r.FramesAppended()) : 0;
}

void BM_MovieRecorderHandOff(benchmark::State& state) {
    av_log_set_level(AV_LOG_QUIET);
    if (Frames().empty()) return state.SkipWithError("no frames");
    const double bare = BareSeconds(state.range(0));
    if (bare <= 0) return state.SkipWithError("the bare loop failed");
    int frames = 0;
    double best = 1e9;
    for (auto _ : state) {
        // The time covers the start of the recorder, the hand-off with its sleeps, and the wait
        // until the movie is finished.
        const auto start = Clock::now();
        frames += RecorderEncode(state.range(0) == 0, OutPath("recorder"));
        best = std::min(best, Seconds(Clock::now() - start));
    }
    if (frames != kFrames * int(state.iterations())) return state.SkipWithError("the recorder failed");
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["ratio"] = best / bare;
    state.SetLabel(Codec(state.range(0)));
}
BENCHMARK(BM_MovieRecorderHandOff)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
