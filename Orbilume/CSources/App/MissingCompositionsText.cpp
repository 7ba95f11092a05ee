/*
 * Builds one bounded sentence about what a show could not find. Build joins the two lists, Names
 * quotes and limits each list, and Shortened cuts long names by characters, never inside a UTF-8
 * sequence.
 */
#include "Orbilume/CSources/App/MissingCompositionsText.h"

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The byte offset of each character start, and the end.
std::vector<size_t> CharacterStarts(const std::string& text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i)
        if (!IsContinuation(text[i])) starts.push_back(i);
    // The extra end entry makes the count of characters size() - 1 and lets a cut fall at the very
    // end.
    starts.push_back(text.size());
    return starts;
}

}  // namespace

std::string MissingCompositionsText::Shortened(const std::string& text, size_t maxChars) {
    // A text never has more characters than bytes, so short ones skip the scan.
    if (text.size() <= maxChars) return text;
    const std::vector<size_t> starts = CharacterStarts(text);
    const size_t chars = starts.size() - 1;
    if (chars <= maxChars) return text;
    if (maxChars < 2) return "…";
    // Less at the start than at the end: a stored path ends in the file's name.
    const size_t head = (maxChars - 1) * 2 / 5;
    // One character is reserved for the "…": with maxChars 80, head is 79 * 2 / 5 = 31 and tail
    // 48, and 31 + 1 + 48 = 80.
    const size_t tail = maxChars - 1 - head;
    return text.substr(0, starts[head]) + "…" + text.substr(starts[chars - tail]);
}

std::string MissingCompositionsText::Names(const std::vector<std::string>& names) {
    std::string text;
    for (size_t i = 0; i < names.size() && i < kMaxNamed; ++i) {
        if (i) text += ", ";
        text += "\"" + Shortened(names[i], kMaxNameChars) + "\"";
    }
    // Twelve names give the first ten, then " and 2 more".
    if (names.size() > kMaxNamed) text += " and " + std::to_string(names.size() - kMaxNamed) + " more";
    return text;
}

std::string MissingCompositionsText::Build(const std::string& showPath,
                                           const std::vector<std::string>& compositions,
                                           const std::vector<std::string>& files) {
    if (compositions.empty() && files.empty()) return {};
    std::string text = "The show \"" + Shortened(showPath, kMaxNameChars) + "\" uses ";
    if (!compositions.empty()) {
        text += compositions.size() == 1 ? "a composition that cannot be found: "
                                         : "compositions that cannot be found: ";
        text += Names(compositions);
        if (!files.empty()) text += ", and ";
    }
    if (!files.empty()) {
        text += files.size() == 1 ? "a file that cannot be found: " : "files that cannot be found: ";
        text += Names(files);
    }
    // Both lists empty was answered at the top, so "they" means both have names.
    const char* what = files.empty() ? "the compositions" : compositions.empty() ? "the files" : "they";
    text += std::string(
                ". Their layers, filters, image sources and animators keep their settings and show nothing "
                "until ") +
            what + " are back beside the show.";
    return text;
}
