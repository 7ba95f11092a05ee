#include "Platform/Graphics/LibavLibraries.h"

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
#include <libavutil/macros.h>
#include <libavutil/version.h>
#include <libswresample/version.h>
#include <libswscale/version.h>
}

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#if !defined(__x86_64__)
#error "the libav stubs are written for x86-64"
#endif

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

// Sonames of the major versions the headers describe.
const char* const kSonames[kLibavCount] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
};

struct LibavOpen {
    std::once_flag once;
    void* handles[kLibavCount] = {};
    std::string error;
    std::atomic<bool> loaded{false};
    std::atomic<bool> reported{false};
};

LibavOpen& LibavState() {
    static LibavOpen* open = new LibavOpen;  // stubs may run during exit
    return *open;
}

void OpenAll(LibavOpen& o) {
    // libavutil first: the others need it.
    for (int i = 0; i < kLibavCount; ++i) {
        o.handles[i] = dlopen(kSonames[i], RTLD_NOW | RTLD_LOCAL);
        if (!o.handles[i]) {
            const char* why = dlerror();
            o.error = why ? why : kSonames[i];
            return;
        }
    }
    o.loaded.store(true, std::memory_order_release);
}

}  // namespace

// One stub's slot: the address its jump goes through (the resolver first, the function after).
struct OrbLibavSlot {
    void* target;
    const char* name;
    int library;
};

extern "C" {

#define ORB_LIBAV_DECLARE(lib, name) void orbLibavLazy_##name();
ORB_LIBAV_SYMBOLS(ORB_LIBAV_DECLARE)
#undef ORB_LIBAV_DECLARE

#define ORB_LIBAV_SLOT(lib, name) \
    __attribute__((visibility("hidden"))) OrbLibavSlot orbLibavSlot_##name = {reinterpret_cast<void*>(&orbLibavLazy_##name), #name, lib};
ORB_LIBAV_SYMBOLS(ORB_LIBAV_SLOT)
#undef ORB_LIBAV_SLOT

// The first call of a stub: the libraries open, the slot takes the function. Ends the program
// when they can't (its caller skipped LibavLibraries::Load); there is nothing a stub could return.
__attribute__((visibility("hidden"), used)) void* OrbLibavResolve(OrbLibavSlot* slot) {
    std::string error;
    if (!plat::LibavLibraries::Load(&error)) {
        std::fprintf(stderr, "orbilume: %s is needed for %s and could not be loaded: %s\n",
                     kSonames[slot->library], slot->name, error.c_str());
        std::abort();
    }
    void* fn = dlsym(LibavState().handles[slot->library], slot->name);
    if (!fn) {
        std::fprintf(stderr, "orbilume: %s has no %s\n", kSonames[slot->library], slot->name);
        std::abort();
    }
    __atomic_store_n(&slot->target, fn, __ATOMIC_RELEASE);
    return fn;
}

}  // extern "C"

// Each function is a jump through its slot; the slot first holds a stub that names the slot to the
// resolver. The resolver keeps the argument registers (integer, vector, and %al of variadic calls)
// and jumps to the function it found, so the caller's call proceeds as if it had been direct.
#define ORB_LIBAV_STUB(lib, name)                                         \
    ".globl " #name "\n"                                                  \
    ".hidden " #name "\n"                                                 \
    ".type " #name ", @function\n" #name ":\n"                            \
    "  endbr64\n"                                                         \
    "  jmp *orbLibavSlot_" #name "(%rip)\n"                               \
    ".size " #name ", .-" #name "\n"                                      \
    ".type orbLibavLazy_" #name ", @function\n"                           \
    "orbLibavLazy_" #name ":\n"                                           \
    "  endbr64\n"                                                         \
    "  leaq orbLibavSlot_" #name "(%rip), %r11\n"                         \
    "  jmp orbLibavResolveStub\n"                                         \
    ".size orbLibavLazy_" #name ", .-orbLibavLazy_" #name "\n"

asm(".text\n"
    ".p2align 4\n"
    ".type orbLibavResolveStub, @function\n"
    "orbLibavResolveStub:\n"
    "  pushq %rdi\n  pushq %rsi\n  pushq %rdx\n  pushq %rcx\n  pushq %r8\n  pushq %r9\n  pushq %rax\n"
    "  subq $128, %rsp\n"
    "  movdqu %xmm0, 0(%rsp)\n  movdqu %xmm1, 16(%rsp)\n  movdqu %xmm2, 32(%rsp)\n"
    "  movdqu %xmm3, 48(%rsp)\n  movdqu %xmm4, 64(%rsp)\n  movdqu %xmm5, 80(%rsp)\n"
    "  movdqu %xmm6, 96(%rsp)\n  movdqu %xmm7, 112(%rsp)\n"
    "  movq %r11, %rdi\n"
    "  call OrbLibavResolve\n"
    "  movq %rax, %r11\n"
    "  movdqu 0(%rsp), %xmm0\n  movdqu 16(%rsp), %xmm1\n  movdqu 32(%rsp), %xmm2\n"
    "  movdqu 48(%rsp), %xmm3\n  movdqu 64(%rsp), %xmm4\n  movdqu 80(%rsp), %xmm5\n"
    "  movdqu 96(%rsp), %xmm6\n  movdqu 112(%rsp), %xmm7\n"
    "  addq $128, %rsp\n"
    "  popq %rax\n  popq %r9\n  popq %r8\n  popq %rcx\n  popq %rdx\n  popq %rsi\n  popq %rdi\n"
    "  jmp *%r11\n"
    ".size orbLibavResolveStub, .-orbLibavResolveStub\n"
    ORB_LIBAV_SYMBOLS(ORB_LIBAV_STUB));

#undef ORB_LIBAV_STUB

namespace plat {

bool LibavLibraries::Load(std::string* error) {
    LibavOpen& o = LibavState();
    std::call_once(o.once, [&] { OpenAll(o); });
    if (o.loaded.load(std::memory_order_acquire)) return true;
    if (error) *error = o.error;
    return false;
}

bool LibavLibraries::LoadOrReport() {
    std::string error;
    if (Load(&error)) return true;
    if (!LibavState().reported.exchange(true))
        std::fprintf(stderr, "orbilume: movies and GIF, BMP, TIFF, WebP and TGA images are off: %s\n",
                     error.c_str());
    return false;
}

bool LibavLibraries::Loaded() {
    return LibavState().loaded.load(std::memory_order_acquire);
}

}  // namespace plat
// clang-format on
