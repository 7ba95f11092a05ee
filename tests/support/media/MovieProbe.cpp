/*
 * Answers questions about a movie file by running ffprobe or ffmpeg and parsing what they print.
 * Stream fields are read once and cached in mutable members, so the const getters may be called in
 * any order; the other queries run their command again on each call. The frame readers take the
 * picture size from the cached fields, then decode to raw BGRA and hand the pixels to
 * BarsNumberIn. The cache has no lock, so one probe belongs to one thread at a time.
 */
#include "tests/support/media/MovieProbe.h"

#include <cstring>
#include <sstream>

#include "tests/support/basics/CommandOutput.h"
#include "tests/support/media/MovieFixtures.h"

namespace testsupport {

namespace {

// Makes a single shell word. Single quotes cannot hold a quote, so each one closes the string,
// adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Get(const std::map<std::string, std::string>& m, const std::string& key) {
    auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

}  // namespace

MovieProbe::MovieProbe(const std::string& path) : fPath(path) {}

void MovieProbe::ReadStreams() const {
    if (fStreamsRead) return;
    // Set before the command runs, so a file that ffprobe cannot read is tried once and its fields
    // stay empty.
    fStreamsRead = true;
    std::istringstream in(
        CommandOutput("ffprobe -v error -count_frames -show_streams -of default " + Quote(fPath)));
    // Sections [STREAM] ... [/STREAM]; the first of each type is kept.
    std::map<std::string, std::string> fields;
    std::string line;
    while (std::getline(in, line)) {
        if (line == "[STREAM]") {
            fields.clear();
        } else if (line == "[/STREAM]") {
            const std::string type = Get(fields, "codec_type");
            if (type == "video" && fVideo.empty()) fVideo = fields;
            if (type == "audio" && fAudio.empty()) fAudio = fields;
        } else if (const size_t eq = line.find('='); eq != std::string::npos) {
            // Splits at the first equals sign, so a value may contain more of them. emplace keeps
            // the first value when a key repeats within a section.
            fields.emplace(line.substr(0, eq), line.substr(eq + 1));
        }
    }
}

bool MovieProbe::Ok() const {
    ReadStreams();
    return !fVideo.empty() || !fAudio.empty();
}

std::string MovieProbe::Video(const std::string& key) const {
    ReadStreams();
    return Get(fVideo, key);
}

std::string MovieProbe::Audio(const std::string& key) const {
    ReadStreams();
    return Get(fAudio, key);
}

std::string MovieProbe::Duration() const {
    std::string out =
        CommandOutput("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(fPath));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

namespace {

std::vector<bool> KeyFlags(const std::string& path) {
    std::vector<bool> keys;
    std::istringstream in(
        CommandOutput("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of "
                      "csv=p=0 " +
                      Quote(path)));
    std::string line;
    // One line per packet, in the order ffprobe lists them; the flags text of a key packet begins
    // with K.
    while (std::getline(in, line))
        if (!line.empty()) keys.push_back(line[0] == 'K');
    return keys;
}

}  // namespace

int MovieProbe::MaxKeyFrameDistance() const {
    const std::vector<bool> keys = KeyFlags(fPath);
    int last = -1, most = 0;
    for (int i = 0; i < int(keys.size()); ++i)
        if (keys[i]) {
            if (last >= 0) most = std::max(most, i - last);
            last = i;
        }
    // With no key packet the answer is one more than the packet count, larger than any file with a
    // key packet can give.
    if (last < 0) return int(keys.size()) + 1;
    // The tail counts as a distance too: keys at 0 and 10 in 90 packets give 80, not 10.
    return std::max(most, int(keys.size()) - last);
}

int MovieProbe::KeyPackets() const {
    int n = 0;
    for (bool k : KeyFlags(fPath)) n += k;
    return n;
}

int MovieProbe::Packets() const {
    return int(KeyFlags(fPath).size());
}

int MovieProbe::FrameBars(int n) const {
    const int w = std::atoi(Video("width").c_str());
    const int h = std::atoi(Video("height").c_str());
    if (w <= 0 || h <= 0) return -1;
    const std::string raw =
        CommandOutput("ffmpeg -nostdin -v error -i " + Quote(fPath) + " -vf 'select=eq(n\\," +
                      std::to_string(n) + ")' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt bgra -");
    // Exactly one picture is expected; a frame number past the end yields no bytes and so -1.
    if (raw.size() != size_t(w) * h * 4) return -1;
    return BarsNumberIn(reinterpret_cast<const uint8_t*>(raw.data()), w, h, size_t(w) * 4);
}

std::vector<int> MovieProbe::AllFrameBars() const {
    const int w = std::atoi(Video("width").c_str());
    const int h = std::atoi(Video("height").c_str());
    std::vector<int> bars;
    if (w <= 0 || h <= 0) return bars;
    const std::string raw = CommandOutput("ffmpeg -nostdin -v error -i " + Quote(fPath) +
                                          " -vsync 0 -f rawvideo -pix_fmt bgra -");
    const size_t frame = size_t(w) * h * 4;
    // Takes whole pictures only, 16384 bytes each at 128x32; a cut-off last one is left out.
    for (size_t at = 0; at + frame <= raw.size(); at += frame)
        bars.push_back(BarsNumberIn(reinterpret_cast<const uint8_t*>(raw.data()) + at, w, h, size_t(w) * 4));
    return bars;
}

std::vector<int16_t> MovieProbe::DecodedAudio(uint32_t channels) const {
    const std::string raw = CommandOutput("ffmpeg -nostdin -v error -i " + Quote(fPath) + " -map 0:a:0 -ac " +
                                          std::to_string(channels) + " -f s16le -");
    // An odd last byte is dropped. The copy keeps the byte order, so the s16le output fits a
    // little-endian machine.
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
}

}  // namespace testsupport
