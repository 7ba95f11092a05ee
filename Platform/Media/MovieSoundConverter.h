#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct AVFrame;

namespace plat {

// Resamples decoded sound frames to interleaved signed 16-bit at one rate and channel count (mono
// at its own level on every output channel). Each frame is checked against what the resampler was
// made for (channel layout, rate, sample format): when a stream changes mid-file, what the old
// resampler still holds is flushed and a new one is made for the frame. One thread at a time.
class MovieSoundConverter {
public:
    static constexpr int kMaxChannels = 8;        // of the output
    static constexpr int kMaxInputChannels = 64;  // of a frame
    static constexpr int kMaxInputRate = 384000;
    static constexpr int kMaxFrames = 1 << 20;  // per converted frame

    // A rate of 8000..384000 and 1..kMaxChannels channels; others convert nothing.
    MovieSoundConverter(int rate, int channels);
    ~MovieSoundConverter();
    MovieSoundConverter(const MovieSoundConverter&) = delete;
    MovieSoundConverter& operator=(const MovieSoundConverter&) = delete;

    // Appends the frame's samples, converted, to out; false (and out as it was) for a frame that
    // names no channels, too many, or a rate or format that can't be resampled.
    bool Convert(const AVFrame& frame, std::vector<int16_t>& out);
    // Drops what the resampler holds (after a seek).
    void Reset();

private:
    struct Input;
    bool Matches(const AVFrame& frame) const;
    bool Rebuild(const AVFrame& frame);
    void Flush(std::vector<int16_t>& out);

    int fRate;
    int fChannels;
    std::unique_ptr<Input> fInput;  // null until the first frame
};

}  // namespace plat
