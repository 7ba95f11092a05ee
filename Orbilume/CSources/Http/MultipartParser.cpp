/*
 * Splits a multipart form body into its parts, one byte at a time. The scanner tells boundary
 * lines from content; DataByte gives content to the header parser until the head ends, then
 * collects it in fValue. Feed answers kData when the value grew and kField when a named part is
 * complete. For file contents FeedDataRun takes whole runs past the scanner and leaves anything
 * that may start a boundary to Feed. Once the input is over, Problem tells whether something was
 * lost.
 */
#include "Orbilume/CSources/Http/MultipartParser.h"

#include <cstring>

namespace {

bool IsMultipartBlank(char c) {
    return c == ' ' || c == '\t';
}

// Only text is folded, and only in ASCII, so lower must already be lower case. Against "name",
// "Name" matches, "names" fails at the terminating zero and "nam" fails at the final test.
bool MultipartEqualsLower(const std::string& text, const char* lower) {
    size_t i = 0;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (!lower[i] || c != lower[i]) return false;
    }
    return lower[i] == 0;
}

std::string PartHeaderText(const LVariStr<16>& s) {
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(s)), s.Length());
}

}  // namespace

MultipartParser::MultipartParser(const std::string& boundary)
    : fScanner(LString(boundary.data(), uint32_t(boundary.size()))) {
    StartPart();
}

void MultipartParser::StartPart() {
    // Each part gets a fresh header parser. fHeadTooLong is not reset, so Problem can still report
    // it after later parts were read well.
    fHeaders.emplace();
    fHeadBytes = 0;
    fName.clear();
    fFileName.clear();
    fValue.clear();
    fInData = false;
    fOverflow = false;
}

int MultipartParser::Feed(uint8_t byte) {
    if (fEnded) return kNothing;  // the epilogue
    // The reset waits for the next byte, so the name, file name and value of a finished part can
    // still be read after Feed returned kField.
    if (fPartEnded) {
        fPartEnded = false;
        StartPart();
    }
    switch (fScanner.Feed(byte)) {
        case CBoundaryScanner::kData:
            return DataByte(byte);
        case CBoundaryScanner::kFlush: {
            int result = kNothing;
            const uint8_t* held = fScanner.Held();
            const uint32_t count = fScanner.HeldCount();
            // The held bytes proved to be content and are replayed in order; the one result
            // returned is that of the last.
            for (uint32_t i = 0; i < count; ++i) result = DataByte(held[i]);
            return result;
        }
        case CBoundaryScanner::kNextPart:
        case CBoundaryScanner::kEnd: {
            fEnded = fScanner.ClosingSeen();
            fPartEnded = true;
            // A plain field that outgrew kMaxField is dropped whole, not handed on cut short. A
            // named field with an empty value still counts as kField.
            const bool dropped = fOverflow && fFileName.empty();
            return fInData && !fName.empty() && !dropped ? kField : kNothing;
        }
        default:
            return kNothing;
    }
}

uint32_t MultipartParser::FeedDataRun(const uint8_t* bytes, uint32_t length) {
    // In file data with nothing held, only CR LF can begin a boundary line: a CR followed by
    // anything else is data, as the scanner would find one byte later. A CR that ends the bytes
    // is left to Feed.
    if (fEnded || fPartEnded || !fInData || fFileName.empty() || fName.empty() || fScanner.State() != 0)
        return 0;
    // For the seven bytes a b CR c d CR LF, the CR at 2 is followed by c, so run moves to 3; the
    // CR at 5 is followed by LF and stops it. Five bytes are appended and 5 is returned.
    uint32_t run = 0;
    while (run < length) {
        const void* cr = std::memchr(bytes + run, '\r', length - run);
        if (!cr) {
            run = length;
            break;
        }
        run = uint32_t(static_cast<const uint8_t*>(cr) - bytes);
        if (run + 1 >= length || bytes[run + 1] == '\n') break;
        ++run;
    }
    fValue.append(reinterpret_cast<const char*>(bytes), run);
    // Zero is an ordinary result, for instance when the first byte is a CR before LF; the caller
    // must then give the next byte to Feed to move on.
    return run;
}

const char* MultipartParser::Problem() const {
    // Tested first, so a form that also ended early is reported for its long head.
    if (fHeadTooLong)
        return "A part of the form had header lines longer than 16 KiB, so that part was not read.";
    if (!fEnded)
        return "The form ended before its closing boundary line, so the part it cut short was not stored.";
    return nullptr;
}

int MultipartParser::DataByte(uint8_t byte) {
    if (fInData) {
        // A part without a name is read to its boundary and dropped.
        if (fName.empty()) return kNothing;
        // The limit is for plain fields only; a part with a file name is appended whatever its
        // size.
        if (fFileName.empty() && fValue.size() >= kMaxField) {
            fOverflow = true;
            return kNothing;
        }
        fValue.push_back(char(byte));
        return kData;
    }
    // Counts all header lines of the part together. Past the limit fInData stays false, so the
    // part ends with kNothing even if its name was already read.
    if (++fHeadBytes > kMaxPartHead) {
        fHeadTooLong = true;
        return kNothing;  // the part keeps no name
    }
    const int line = fHeaders->Feed(byte);
    if (line == CHeaderLineParser::kNone) return kNothing;
    // A line with neither name nor value is the blank line that ends the head, also in a part that
    // has no headers.
    const bool end = line == CHeaderLineParser::kLineAndEnd ||
                     (fHeaders->Name().Length() == 0 && fHeaders->Value().Length() == 0);
    // An overflowed line is skipped, not used cut short; if it held the name, the part's data is
    // dropped.
    if (fHeaders->Name().Length() > 0 && !fHeaders->Overflowed())
        OnPartHeader(PartHeaderText(fHeaders->Name()), PartHeaderText(fHeaders->Value()));
    if (end) fInData = true;
    return kNothing;
}

// Content-Disposition: form-data; name="field"; filename="a.png"
void MultipartParser::OnPartHeader(const std::string& name, const std::string& value) {
    if (!MultipartEqualsLower(name, "content-disposition")) return;
    // Whatever stands before the first semicolon is not checked. Each turn starts on a semicolon
    // and reads one parameter, so the example above yields name, then filename.
    size_t i = value.find(';');
    while (i != std::string::npos && i < value.size()) {
        ++i;
        while (i < value.size() && IsMultipartBlank(value[i])) ++i;
        size_t nameStart = i;
        while (i < value.size() && value[i] != '=' && value[i] != ';') ++i;
        size_t nameEnd = i;
        while (nameEnd > nameStart && IsMultipartBlank(value[nameEnd - 1])) --nameEnd;
        const std::string param = value.substr(nameStart, nameEnd - nameStart);
        // A parameter without an equals sign is skipped; i stays on the semicolon for the next
        // turn to step over.
        if (i >= value.size() || value[i] == ';') continue;
        ++i;
        while (i < value.size() && IsMultipartBlank(value[i])) ++i;
        std::string text;
        if (i < value.size() && value[i] == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                // Only a backslash before a quote is an escape. Others are kept, so a Windows path
                // stays whole, and a semicolon inside the quotes is part of the text.
                if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '"') ++i;
                text.push_back(value[i]);
            }
            while (i < value.size() && value[i] != ';') ++i;
        } else {
            size_t start = i;
            while (i < value.size() && value[i] != ';') ++i;
            size_t end = i;
            while (end > start && IsMultipartBlank(value[end - 1])) --end;
            text = value.substr(start, end - start);
        }
        // The last of repeated parameters wins. An empty filename leaves fFileName empty, so the
        // part is treated as a plain field.
        if (MultipartEqualsLower(param, "name"))
            fName = text;
        else if (MultipartEqualsLower(param, "filename"))
            fFileName = text;
    }
}
