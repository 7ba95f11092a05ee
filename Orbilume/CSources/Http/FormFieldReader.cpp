/*
 * Picks the reader for a posted form body from its Content-Type. ForContentType asks BoundaryOf
 * whether the type is multipart and which boundary it names, then builds the matching parser. The
 * helpers above them compare and trim header text without regard to the locale.
 */
#include "Orbilume/CSources/Http/FormFieldReader.h"

#include "Orbilume/CSources/Http/MultipartParser.h"
#include "Orbilume/CSources/Http/UrlFormParser.h"

namespace {

bool IsFormBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string Trimmed(const std::string& s, size_t from, size_t to) {
    while (from < to && IsFormBlank(s[from])) ++from;
    while (to > from && IsFormBlank(s[to - 1])) --to;
    return s.substr(from, to - from);
}

// Only the text is folded to lower case, so the second argument must already be lower case. The
// test of lower[i] stops at its terminator, so a longer text never reads past it.
bool FormEqualsLower(const std::string& text, const char* lower) {
    size_t i = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (!lower[i] || c != lower[i]) return false;
    }
    return lower[i] == 0;
}

}  // namespace

// A first boundary parameter wins. For multipart/form-data; charset=x; boundary="a;b" the loop
// skips charset and yields a;b, since a semicolon inside quotes does not end the value.
bool FormFieldReader::BoundaryOf(const std::string& contentType, std::string& boundary) {
    boundary.clear();
    size_t semi = contentType.find(';');
    if (semi == std::string::npos) semi = contentType.size();
    if (!FormEqualsLower(Trimmed(contentType, 0, semi), "multipart/form-data")) return false;
    size_t i = semi;
    while (i < contentType.size()) {
        ++i;  // past the ';'
        size_t nameStart = i;
        while (i < contentType.size() && contentType[i] != '=' && contentType[i] != ';') ++i;
        const std::string name = Trimmed(contentType, nameStart, i);
        // A parameter without '=' has no value; i rests on the next ';' or the end, which is where
        // the loop expects it.
        if (i >= contentType.size() || contentType[i] == ';') continue;
        ++i;  // past the '='
        while (i < contentType.size() && IsFormBlank(contentType[i])) ++i;
        std::string value;
        if (i < contentType.size() && contentType[i] == '"') {
            for (++i; i < contentType.size() && contentType[i] != '"'; ++i) {
                if (contentType[i] == '\\' && i + 1 < contentType.size() && contentType[i + 1] == '"') ++i;
                value.push_back(contentType[i]);
            }
            while (i < contentType.size() && contentType[i] != ';') ++i;
        } else {
            size_t valueStart = i;
            while (i < contentType.size() && contentType[i] != ';') ++i;
            value = Trimmed(contentType, valueStart, i);
        }
        if (FormEqualsLower(name, "boundary")) {
            boundary = value;
            break;
        }
    }
    return true;
}

std::unique_ptr<FormFieldReader> FormFieldReader::ForContentType(const std::string& contentType) {
    std::string boundary;
    if (!BoundaryOf(contentType, boundary)) return std::make_unique<UrlFormParser>();
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    if (boundary.empty() || boundary.size() > kMaxBoundary ||
        boundary.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return nullptr;
    return std::make_unique<MultipartParser>(boundary);
}
