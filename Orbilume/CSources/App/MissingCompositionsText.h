#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The message that names the compositions and the media files a show could not find. Bounded
// whatever the show holds: the first kMaxNamed names of each list, then "and N more"; each name (and
// the show's path) shortened in its middle to kMaxNameChars characters, so its start and its file
// name stay readable.
struct MissingCompositionsText {
    static constexpr size_t kMaxNamed = 10;
    static constexpr size_t kMaxNameChars = 80;

    // Empty when nothing is missing.
    static std::string Build(const std::string& showPath, const std::vector<std::string>& compositions,
                             const std::vector<std::string>& files = {});
    // The names quoted, the first kMaxNamed of them, then "and N more".
    static std::string Names(const std::vector<std::string>& names);
    // At most maxChars UTF-8 characters: the start and the end around "…".
    static std::string Shortened(const std::string& text, size_t maxChars);
};
