/*
 * Makes timecode audio for decoder tests and moves it to and from files. Both generators set a
 * label, encode one frame, copy the encoder's buffer out and append it as 16-bit samples, so
 * results add to whatever the vectors already hold. Generate lets the encoder count the labels up,
 * while GenerateSegments sets each one from its list. When libltc is compiled out, both return
 * false and leave their outputs alone.
 */
#include "tests/support/media/LtcGenerator.h"

#ifndef ORBILUME_NO_LIBLTC
#include <ltc.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace ltcpeer {

#ifndef ORBILUME_NO_LIBLTC
namespace {

// 29.97 sets the drop-frame flag and drops the labels as drop-frame time does.
LTC_TV_STANDARD Standard(double fps) {
    // Compared exactly: any rate other than 25 or 24 gets the 525-line standard, 30 as well as
    // 29.97.
    return fps == 25 ? LTC_TV_625_50 : fps == 24 ? LTC_TV_FILM_24 : LTC_TV_525_60;
}

void SetLabel(LTCEncoder* e, const Time& t) {
    SMPTETimecode tc{};
    std::snprintf(tc.timezone, sizeof tc.timezone, "+0000");
    tc.hours = uint8_t(t.h);
    tc.mins = uint8_t(t.m);
    tc.secs = uint8_t(t.s);
    tc.frame = uint8_t(t.f);
    ltc_encoder_set_timecode(e, &tc);
}

}  // namespace
#endif

bool Generate(const Time& start, uint32_t frames, uint32_t rate, double dbfs, std::vector<int16_t>& samples,
              std::vector<Time>& times, double fps) {
#ifdef ORBILUME_NO_LIBLTC
    (void)start, (void)frames, (void)rate, (void)dbfs, (void)samples, (void)times, (void)fps;
    return false;
#else
    LTCEncoder* e = ltc_encoder_create(rate, fps, Standard(fps), 0);
    if (!e) return false;
    ltc_encoder_set_volume(e, dbfs);
    SetLabel(e, start);
    std::vector<ltcsnd_sample_t> buffer(ltc_encoder_get_buffersize(e));
    SMPTETimecode tc{};
    for (uint32_t i = 0; i < frames; ++i) {
        ltc_encoder_get_timecode(e, &tc);
        // Noted before the encoder steps on, so entry i is the label carried by frame i.
        times.push_back({tc.hours, tc.mins, tc.secs, tc.frame});
        ltc_encoder_encode_frame(e);
        // The centre 128 becomes 0, 255 becomes 32512 and 0 becomes -32768, so the product stays
        // within 16 bits.
        int n = ltc_encoder_copy_buffer(e, buffer.data());
        // Unsigned 8-bit around 128 to signed 16-bit.
        for (int k = 0; k < n; ++k) samples.push_back(int16_t((int(buffer[size_t(k)]) - 128) * 256));
        ltc_encoder_inc_timecode(e);
    }
    ltc_encoder_free(e);
    return true;
#endif
}

bool GenerateSegments(const std::vector<Segment>& segments, uint32_t rate, double dbfs,
                      std::vector<int16_t>& samples, std::vector<size_t>& ends) {
#ifdef ORBILUME_NO_LIBLTC
    (void)segments, (void)rate, (void)dbfs, (void)samples, (void)ends;
    return false;
#else
    // Made at the lowest rate, so its buffer holds a frame at every rate.
    LTCEncoder* e = ltc_encoder_create(rate, 24, LTC_TV_FILM_24, 0);
    if (!e) return false;
    std::vector<ltcsnd_sample_t> buffer(ltc_encoder_get_buffersize(e));
    bool ok = true;
    for (const Segment& segment : segments) {
        // A refused rate makes the result false, but the loop goes on and the outputs are still
        // filled.
        if (ltc_encoder_reinit(e, rate, segment.fps, Standard(segment.fps), 0) != 0) ok = false;
        ltc_encoder_set_volume(e, dbfs);
        for (const Time& t : segment.labels) {
            SetLabel(e, t);
            ltc_encoder_encode_frame(e);
            const int n = ltc_encoder_copy_buffer(e, buffer.data());
            for (int k = 0; k < n; ++k) samples.push_back(int16_t((int(buffer[size_t(k)]) - 128) * 256));
            // A running total over all segments: one past the frame's last sample.
            ends.push_back(samples.size());
        }
    }
    ltc_encoder_free(e);
    return ok;
#endif
}

bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) {
        char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        f.write(b, 4);
    };
    auto u16 = [&](uint16_t v) {
        char b[2] = {char(v), char(v >> 8)};
        f.write(b, 2);
    };
    const uint32_t data = uint32_t(samples.size() * 2);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 36 header bytes plus the data, so 1000
    // samples give 2000 and 2036.
    u32(36 + data);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(data);
    for (int16_t s : samples) u16(uint16_t(s));
    return bool(f);
}

bool ReadThroughSox(const std::string& path, std::vector<int16_t>& samples) {
    const std::string raw = path + ".raw";
    const std::string cmd = "sox '" + path + "' -t raw -e signed -b 16 -c 1 -L '" + raw + "'";
    if (std::system(cmd.c_str()) != 0) return false;
    std::ifstream f(raw, std::ios::binary);
    // The low byte is widened unsigned, or its top bit would spread into the high byte: 0x80 then
    // 0x01 must give 0x0180.
    char b[2];
    while (f.read(b, 2)) samples.push_back(int16_t(uint8_t(b[0]) | (uint8_t(b[1]) << 8)));
    return true;
}

}  // namespace ltcpeer
