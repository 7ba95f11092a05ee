#include "Platform/Graphics/LibavLibraries.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

#include <string>

#include "Platform/Foundation/LazyFunctions.h"

// Every FFmpeg function the program calls, by the library that defines it. A call the list lacks
// fails the link (the libraries are not linked), so the list can't fall behind the code.
// The formatter does not settle on these lists and the stubs' assembly: they keep their own layout.
// clang-format off
#define ORB_LIBAV_SYMBOLS(X) \
    X(kAvUtil, av_audio_fifo_alloc) \
    X(kAvUtil, av_audio_fifo_free) \
    X(kAvUtil, av_audio_fifo_read) \
    X(kAvUtil, av_audio_fifo_size) \
    X(kAvUtil, av_audio_fifo_write) \
    X(kAvUtil, av_buffer_create) \
    X(kAvUtil, av_channel_layout_compare) \
    X(kAvUtil, av_channel_layout_copy) \
    X(kAvUtil, av_channel_layout_default) \
    X(kAvUtil, av_channel_layout_uninit) \
    X(kAvUtil, av_dict_free) \
    X(kAvUtil, av_dict_set) \
    X(kAvUtil, av_frame_alloc) \
    X(kAvUtil, av_frame_free) \
    X(kAvUtil, av_frame_get_buffer) \
    X(kAvUtil, av_frame_is_writable) \
    X(kAvUtil, av_frame_make_writable) \
    X(kAvUtil, av_frame_unref) \
    X(kAvUtil, av_log_set_level) \
    X(kAvUtil, av_free) \
    X(kAvUtil, av_freep) \
    X(kAvUtil, av_malloc) \
    X(kAvUtil, av_max_alloc) \
    X(kAvUtil, av_opt_set_int) \
    X(kAvUtil, av_rescale) \
    X(kAvUtil, av_rescale_q) \
    X(kAvUtil, av_strerror) \
    X(kAvCodec, av_new_packet) \
    X(kAvCodec, av_packet_alloc) \
    X(kAvCodec, av_packet_free) \
    X(kAvCodec, av_packet_move_ref) \
    X(kAvCodec, av_packet_rescale_ts) \
    X(kAvCodec, av_packet_unref) \
    X(kAvCodec, avcodec_alloc_context3) \
    X(kAvCodec, avcodec_default_get_buffer2) \
    X(kAvCodec, avcodec_descriptor_get) \
    X(kAvCodec, avcodec_find_decoder) \
    X(kAvCodec, avcodec_find_encoder_by_name) \
    X(kAvCodec, avcodec_flush_buffers) \
    X(kAvCodec, avcodec_free_context) \
    X(kAvCodec, avcodec_open2) \
    X(kAvCodec, avcodec_parameters_from_context) \
    X(kAvCodec, avcodec_parameters_to_context) \
    X(kAvCodec, avcodec_receive_frame) \
    X(kAvCodec, avcodec_receive_packet) \
    X(kAvCodec, avcodec_send_frame) \
    X(kAvCodec, avcodec_send_packet) \
    X(kAvFormat, av_guess_sample_aspect_ratio) \
    X(kAvFormat, av_interleaved_write_frame) \
    X(kAvFormat, av_read_frame) \
    X(kAvFormat, av_seek_frame) \
    X(kAvFormat, av_write_frame) \
    X(kAvFormat, av_write_trailer) \
    X(kAvFormat, avformat_alloc_context) \
    X(kAvFormat, avformat_alloc_output_context2) \
    X(kAvFormat, avformat_close_input) \
    X(kAvFormat, avformat_find_stream_info) \
    X(kAvFormat, avformat_free_context) \
    X(kAvFormat, avformat_new_stream) \
    X(kAvFormat, avformat_open_input) \
    X(kAvFormat, avformat_write_header) \
    X(kAvFormat, avio_alloc_context) \
    X(kAvFormat, avio_closep) \
    X(kAvFormat, avio_context_free) \
    X(kAvFormat, avio_flush) \
    X(kAvFormat, avio_open) \
    X(kAvFormat, avio_seek) \
    X(kSwResample, swr_alloc_set_opts2) \
    X(kSwResample, swr_close) \
    X(kSwResample, swr_convert) \
    X(kSwResample, swr_free) \
    X(kSwResample, swr_get_out_samples) \
    X(kSwResample, swr_init) \
    X(kSwResample, swr_set_matrix) \
    X(kSwScale, sws_alloc_context) \
    X(kSwScale, sws_freeContext) \
    X(kSwScale, sws_getCachedContext) \
    X(kSwScale, sws_getCoefficients) \
    X(kSwScale, sws_getContext) \
    X(kSwScale, sws_init_context) \
    X(kSwScale, sws_scale) \
    X(kSwScale, sws_scale_frame) \
    X(kSwScale, sws_setColorspaceDetails)

namespace {

enum LibavLibrary : int { kAvUtil, kAvCodec, kAvFormat, kSwScale, kSwResample, kLibavCount };

// Sonames of the major versions the headers describe; libavutil first: the others need it.
const char* const kSonames[kLibavCount] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
};

plat::LazyLibraries& LibavSet() {
    static plat::LazyLibraries* set = new plat::LazyLibraries(kSonames, kLibavCount);  // stubs may run during exit
    return *set;
}

void* ResolveLibavFunction(plat::LazyFunctionSlot* slot) {
    return LibavSet().Resolve(slot);
}

}  // namespace

#define ORB_LIBAV_SLOT(lib, name) ORB_LAZY_FUNCTION_SLOT(ResolveLibavFunction, lib, name)
ORB_LIBAV_SYMBOLS(ORB_LAZY_FUNCTION_ENTRY)
ORB_LIBAV_SYMBOLS(ORB_LIBAV_SLOT)
#undef ORB_LIBAV_SLOT
asm(".text\n" ORB_LIBAV_SYMBOLS(ORB_LAZY_FUNCTION_STUB));

namespace plat {

namespace {

// The libraries' notes (an encoder's settings and statistics) are no concern of the operator's: only
// their errors reach standard error. Once the libraries are in.
bool Quieted() {
    static const bool quiet = (av_log_set_level(AV_LOG_ERROR), true);
    return quiet;
}

}  // namespace

bool LibavLibraries::Load(std::string* error) {
    return LibavSet().Load(error) && Quieted();
}

bool LibavLibraries::LoadOrReport() {
    return LibavSet().LoadOrReport("movies and GIF, BMP, TIFF, WebP and TGA images are off") && Quieted();
}

bool LibavLibraries::Loaded() {
    return LibavSet().Loaded();
}

}  // namespace plat
// clang-format on
