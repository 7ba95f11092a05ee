#pragma once

#include <cstdint>
#include <string>
#include <vector>

// LTC made by libltc's encoder (the peer of LtcDecoder).
namespace ltcpeer {

struct Time {
    int h, m, s, f;
    friend bool operator==(const Time&, const Time&) = default;
};

// `frames` frames at `fps` (24, 25, 29.97 drop-frame or 30) from `start`, as 16-bit mono samples at
// `rate`, at `dbfs` volume. Returns false without libltc.
bool Generate(const Time& start, uint32_t frames, uint32_t rate, double dbfs, std::vector<int16_t>& samples,
              std::vector<Time>& times, double fps = 25);
// A run of frames at one rate, each with its own label: running, parked (one label again and
// again) or jogged code.
struct Segment {
    double fps;
    std::vector<Time> labels;
};
// The segments one after another from one encoder whose rate is switched between them, as a
// generator's is while it plays, as 16-bit mono samples at `rate` and `dbfs`; `ends` gets the sample
// at which each frame ends. Returns false without libltc.
bool GenerateSegments(const std::vector<Segment>& segments, uint32_t rate, double dbfs,
                      std::vector<int16_t>& samples, std::vector<size_t>& ends);
// Writes 16-bit mono PCM as a WAV file.
bool WriteWav(const std::string& path, const std::vector<int16_t>& samples, uint32_t rate);
// Reads a WAV file through sox as 16-bit mono at its own rate.
bool ReadThroughSox(const std::string& path, std::vector<int16_t>& samples);

}  // namespace ltcpeer
