#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Encodes straight-alpha RGBA pixels (rows of 4 * width bytes) as a PNG file, with extra chunks
// written before the image data.
struct TestChunk {
    std::string type;
    std::vector<uint8_t> data;
};
std::vector<uint8_t> EncodeTestPNG(int width, int height, const std::vector<uint8_t>& rgba,
                                   const std::vector<TestChunk>& chunks = {}, bool interlaced = false);

// A PNG file's pixels as 8-bit RGB rows (3 * width bytes): palette and grey expanded, 16-bit samples
// scaled, alpha dropped without composing on a background. False when libpng cannot read it.
bool DecodeTestPNGToRgb(const std::vector<uint8_t>& png, int* width, int* height, std::vector<uint8_t>* rgb);

// A file's bytes, read whole; empty when it cannot be read.
std::vector<uint8_t> ReadTestFile(const std::string& path);

}  // namespace testsupport
