#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

enum class IsfInputType : uint8_t { Event, Bool, Long, Float, Point2D, Color, Image, Audio, AudioFFT };
enum class IsfKind : uint8_t { Generator, Filter, Transition };

struct IsfInput {
    std::string name;
    std::string label;  // the name when the header gives none
    IsfInputType type = IsfInputType::Float;
    // DEFAULT, MIN and MAX as numbers: one for bool, event, long and float, two for point2D, four
    // for color (missing ones zero); has* say whether the header gave them.
    double defaultValue[4] = {0, 0, 0, 0};
    double minimum[2] = {0, 0};
    double maximum[2] = {0, 0};
    bool hasDefault = false;
    bool hasMinimum = false;
    bool hasMaximum = false;
    // long: the values the menu picks from and their labels (same length; labels default to the values).
    std::vector<int32_t> values;
    std::vector<std::string> labels;
    // audio, audioFFT: the samples asked for (0: as many as arrive).
    uint32_t maxSamples = 0;
};

struct IsfPass {
    std::string target;  // empty: renders the output
    bool persistent = false;
    bool floatTarget = false;
    std::string width;  // size expressions, empty: the render size
    std::string height;
};

struct IsfImported {
    std::string name;
    std::string path;  // as written, relative to the shader's folder
};

// The JSON header of an ISF fragment shader (the first comment of the file), checked: every name a
// GLSL identifier no other input, target or imported image uses, values of the right types, lists
// within bounds. ISFVSN 2 and the 1.0 form (PERSISTENT_BUFFERS, the vv_ names) are read.
struct IsfHeader {
    static constexpr size_t kMaxSourceBytes = size_t{1} << 20;
    static constexpr size_t kMaxHeaderBytes = size_t{256} << 10;
    static constexpr size_t kMaxInputs = 256;
    static constexpr size_t kMaxPasses = 32;
    static constexpr size_t kMaxImported = 32;
    static constexpr size_t kMaxValues = 1024;
    static constexpr size_t kMaxCategories = 64;
    static constexpr size_t kMaxNameLength = 64;
    static constexpr uint32_t kMaxAudioSamples = 8192;

    int version = 2;
    std::string description;
    std::string credit;
    std::vector<std::string> categories;
    std::vector<IsfInput> inputs;
    std::vector<IsfPass> passes;  // at least one
    std::vector<IsfImported> imported;
    IsfKind kind = IsfKind::Generator;
    // The shader text after the header comment, and the line of the file it starts on (1-based).
    std::string body;
    uint32_t bodyLine = 1;

    // False with a reason when the source has no header comment, the header is not valid JSON or
    // does not describe an ISF shader.
    [[nodiscard]] static bool Parse(std::string_view source, IsfHeader& out, std::string& error);

    const IsfInput* FindInput(std::string_view name) const;
};

// Whether text is a GLSL identifier that ISF leaves to shaders: not a GLSL keyword or reserved word,
// not a name ISF defines (built-in function names are allowed).
bool IsIsfIdentifier(std::string_view text);

}  // namespace plat
