/*
 * Encodes and decodes PNG images in memory through libpng, and reads whole files. libpng calls
 * Write and Read with the pointer set on its struct, so the output vector or the Source must
 * outlive the calls that use it. In decoding, a libpng error jumps back to the setjmp point, where
 * the structs are freed and the result is false.
 */
#include "tests/support/media/TestPNG.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstring>

namespace {
void Write(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
void Flush(png_structp) {}

struct Source {
    const std::vector<uint8_t>* bytes;
    size_t at;
};
void Read(png_structp png, png_bytep data, png_size_t n) {
    auto* in = static_cast<Source*>(png_get_io_ptr(png));
    // at never passes the size, so the subtraction cannot wrap. png_error does not return, so the
    // copy runs only when enough bytes are left.
    if (n > in->bytes->size() - in->at) png_error(png, "truncated");
    std::memcpy(data, in->bytes->data() + in->at, n);
    in->at += n;
}
}  // namespace

namespace testsupport {

std::vector<uint8_t> EncodeTestPNG(int width, int height, const std::vector<uint8_t>& rgba,
                                   const std::vector<TestChunk>& chunks, bool interlaced) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, Write, Flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (const TestChunk& c : chunks)
        png_write_chunk(png, reinterpret_cast<png_const_bytep>(c.type.c_str()), c.data.data(), c.data.size());
    std::vector<png_bytep> rows(height);
    // libpng wants non-const row pointers but only reads them here. rgba must hold width * height
    // * 4 bytes, as nothing checks its length.
    for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(rgba.data() + y * width * 4);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool DecodeTestPNGToRgb(const std::vector<uint8_t>& bytes, int* width, int* height,
                        std::vector<uint8_t>* rgb) {
    // The signature is only looked at, not consumed: Source starts at 0 and png_read_info reads it
    // again.
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    Source source{&bytes, 0};
    // Filled before the jump target so that a longjmp leaves nothing to free but the structs.
    std::vector<png_bytep> rows;
    // setjmp returns 0 when first called; a later png_error comes back here with a nonzero value.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        rgb->clear();
        return false;
    }
    png_set_read_fn(png, &source, Read);
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // The transforms must be requested before png_read_update_info, which works out the row size
    // they lead to.
    png_set_palette_to_rgb(png);
    png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
    png_set_scale_16(png);
    png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The rows below are spaced 3 * w bytes apart, so a longer row would run over the next one and
    // past the buffer at the end.
    if (png_get_rowbytes(png, info) != size_t(w) * 3) png_error(png, "not 8-bit RGB after the transforms");
    rgb->resize(size_t(w) * size_t(h) * 3);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y) rows[y] = rgb->data() + size_t(y) * w * 3;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    // Width and height are written only after this point, so a failed decode leaves the caller's
    // values as they were.
    png_destroy_read_struct(&png, &info, nullptr);
    *width = int(w);
    *height = int(h);
    return true;
}

std::vector<uint8_t> ReadTestFile(const std::string& path) {
    std::vector<uint8_t> bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    struct stat st;
    // The size is just a first guess; a file that reports 0 is still read by the loop.
    if (fstat(fd, &st) == 0 && st.st_size > 0) bytes.resize(size_t(st.st_size));
    size_t got = 0;
    for (;;) {
        // A full buffer grows before the next read, as a read of 0 bytes would look like the end.
        // A 100-byte file grows to 65636, meets the end there and is cut back to 100.
        if (got == bytes.size()) bytes.resize(bytes.size() + 65536);
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    bytes.resize(got);
    return bytes;
}

}  // namespace testsupport
