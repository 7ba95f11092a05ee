#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The mix functions a layer is drawn with over the layers below it, in the order of their numbers
// (the number is the layer's mix parameter and the pop-up's item). Adding one is a row here and,
// if its title is new, a line at the end of the "CHANNELCELL" string list.
namespace MixFunctions {

// GL enumerants, kept as numbers so the document and the editors need no GL header; the engine
// checks them against GL's own.
namespace gl {
inline constexpr uint32_t kOne = 0x0001;                  // GL_ONE
inline constexpr uint32_t kOneMinusSrcAlpha = 0x0303;     // GL_ONE_MINUS_SRC_ALPHA
inline constexpr uint32_t kFuncAdd = 0x8006;              // GL_FUNC_ADD
inline constexpr uint32_t kMax = 0x8008;                  // GL_MAX
inline constexpr uint32_t kFuncReverseSubtract = 0x800B;  // GL_FUNC_REVERSE_SUBTRACT
}  // namespace gl

// What the first layer drawn in a frame does: there is nothing below it to blend with.
enum class FirstLayer : uint8_t {
    kOpaque,  // drawn without blending
    kSkip,    // not drawn (taking away from black leaves black)
};

struct MixFunction {
    const char* name;            // as stored in the layer's "_oblayer_MixFunc" input
    uint32_t equation;           // glBlendEquation
    uint32_t sourceFactor;       // glBlendFunc
    uint32_t destinationFactor;  // glBlendFunc
    FirstLayer first;
    uint32_t titleIndex;  // the pop-up item's title in the "CHANNELCELL" string list
};

inline constexpr MixFunction kTable[] = {
    {"max", gl::kMax, gl::kOne, gl::kOne, FirstLayer::kOpaque, 0},
    {"add", gl::kFuncAdd, gl::kOne, gl::kOne, FirstLayer::kOpaque, 1},
    {"sub", gl::kFuncReverseSubtract, gl::kOne, gl::kOne, FirstLayer::kSkip, 2},
    {"rep", gl::kFuncAdd, gl::kOne, gl::kOneMinusSrcAlpha, FirstLayer::kOpaque, 3},
};
inline constexpr uint32_t kCount = static_cast<uint32_t>(std::size(kTable));

// The stored names in number order, for the parameter's choices.
inline constexpr std::array<const char*, kCount> kNames = [] {
    std::array<const char*, kCount> names{};
    for (uint32_t i = 0; i < kCount; ++i) names[i] = kTable[i].name;
    return names;
}();

// The function of a number; an unknown number draws as the first ("max").
inline const MixFunction& At(uint32_t number) {
    return kTable[number < kCount ? number : 0];
}

// The number of a stored name, or -1.
inline int IndexOf(const char* text, size_t length) {
    for (uint32_t i = 0; i < kCount; ++i)
        if (std::strlen(kTable[i].name) == length && std::memcmp(kTable[i].name, text, length) == 0)
            return static_cast<int>(i);
    return -1;
}

}  // namespace MixFunctions
