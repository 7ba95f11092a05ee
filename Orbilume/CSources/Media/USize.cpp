/*
 * Fits sizes to boxes in integer arithmetic and reads device numbers from video-input identifiers.
 */
#include "Orbilume/CSources/Media/USize.h"

#include <cstring>

namespace {

int32_t Narrow(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
}

}  // namespace

USize USize::AspectFit(USize size, USize box, bool extend) {
    if (size.width <= 0 || size.height <= 0 || box.width <= 0 || box.height <= 0) return size;
    const int64_t sw = size.width, sh = size.height, bw = box.width, bh = box.height;
    if (!extend) {
        if (sw <= bw && sh <= bh) return size;
        // Cross products compare the aspects without division, and adding half the divisor rounds
        // to nearest: 1920x1080 in 1280x1280 gives 1280x720.
        if (bw * sh < bh * sw) return {box.width, Narrow((sw / 2 + bw * sh) / sw)};
        return {Narrow((sh / 2 + bh * sw) / sh), box.height};
    }
    if (bw > sw && bh > sh) {
        // The box is wider in shape, so the width grows: 640x480 in 1920x1080 gives 853x480.
        if (bw * sh >= bh * sw) return {Narrow((bh / 2 + bw * sh) / bh), size.height};
        return {size.width, Narrow((bw / 2 + bh * sw) / bw)};
    }
    return box;
}

int32_t VideoInputIndex(const char* identifier) {
    static constexpr char kPrefix[] = ".videoinput";
    constexpr size_t kLength = sizeof kPrefix - 1;
    if (!identifier || std::strncmp(identifier, kPrefix, kLength) != 0) return -1;
    int64_t n = 0;
    for (const char* p = identifier + kLength; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        // Stops before n can overflow on long digit runs. Text after the digits is ignored:
        // ".videoinput12x" gives 12.
        if (n > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(n);
}
