// The tokenizer's events agree with Python's xml.sax on real well-formed XML files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Common/Stream/CXmlTokenizer.h"
#include "tests/Common/Stream/XmlTestUtil.h"
#include "tests/support/basics/CommandOutput.h"

namespace {

namespace fs = std::filesystem;

// Keeps an event on a single line, since SaxEvents splits the script's output at line feeds. The
// backslash is escaped too, so that a literal backslash followed by n stays different from a real
// line feed.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// XML line-end handling, which the tokenizer leaves to its consumers.
std::string NormalizeLineEnds(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\r') {
            out += s[i];
            continue;
        }
        out += '\n';
        // Skips the LF of a CR LF pair, so that a CR LF b CR c becomes three lines and not four.
        if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    }
    return out;
}

// Our events in the script's line format.
std::vector<std::string> OurEvents(const std::string& bytes) {
    xmltest::ChunkedIn in(bytes, 1024);
    CXmlTokenizer t(in);
    std::vector<std::string> out;
    std::string text;
    int depth = 0;
    // Text is gathered over several pieces because the tokenizer may cut it anywhere, and
    // comparing piece by piece would depend on block size. Text at depth 0, such as the line feed
    // after the XML declaration, lies outside the root element and is dropped.
    auto flush = [&] {
        if (!text.empty() && depth > 0) out.push_back("T " + Escape(NormalizeLineEnds(text)));
        text.clear();
    };
    for (;;) {
        int e = t.Next();
        if (e == CXmlTokenizer::kText) {
            text.append(reinterpret_cast<const char*>(t.PieceText()), t.PieceLength());
            continue;
        }
        if (e == CXmlTokenizer::kAttribute) {
            // The value has to be taken here, before the next call of Next, or it would be added
            // to text.
            LString v = t.ReadValue();
            std::string value(v.CStr(), v.Length());
            // The tokenizer passes raw tabs and line ends in values through, whereas an XML parser
            // reports them as blanks.
            std::replace_if(
                value.begin(), value.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
            out.push_back(std::string("A ") + t.AttrName().CStr() + "=" + Escape(value));
            // No flush is needed: attributes follow their start tag, which has already flushed the
            // text before it.
            continue;
        }
        // Has to come before depth changes. For <a>1</a> the 1 is flushed at the end tag while
        // depth is still 1; after the decrement it would be taken for text outside the root and
        // lost.
        flush();
        if (e == CXmlTokenizer::kEnd) break;
        if (e == CXmlTokenizer::kStartTag) {
            out.push_back(std::string("S ") + t.TagName().CStr());
            ++depth;
        } else {
            out.push_back("E");
            --depth;
        }
    }
    return out;
}

// The files in the peer directory are included in full, while those found on the machine are
// sampled and differ from one system to another.
std::vector<std::string> CandidateFiles() {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(std::string(XML_TEST_DIR) + "/peer"))
        files.push_back(entry.path().string());
    std::vector<std::string> found;
    for (const char* root :
         {"/usr/share/xml", "/usr/share/mime", "/usr/share/dbus-1", "/usr/share/fontconfig", "/etc/fonts",
          "/usr/share/metainfo", "/usr/share/doc", "/usr/share/polkit-1"}) {
        // With an error code a root that does not exist leaves the loop unentered instead of
        // throwing, so systems lacking some of these directories still run the test.
        std::error_code ec;
        for (auto it =
                 fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            const fs::path& p = it->path();
            std::string ext = p.extension().string();
            if (ext != ".xml" && ext != ".conf" && ext != ".svg" && ext != ".xsd") continue;
            std::error_code sizeError;
            // When the size cannot be read, file_size returns the largest value of its type, so
            // such a file is skipped as too big.
            if (!it->is_regular_file(sizeError) || it->file_size(sizeError) > 512 * 1024) continue;
            found.push_back(p.string());
        }
    }
    // Directory order is unspecified; sorting makes the sample the same for the same set of files.
    std::sort(found.begin(), found.end());
    // An even spread of at most 120 machine files keeps the run short.
    size_t step = std::max<size_t>(1, found.size() / 120);
    for (size_t i = 0; i < found.size(); i += step) files.push_back(found[i]);
    return files;
}

// Passes all files to one run of the script. Its output is a FILE line with the path, then that
// file's event lines, and so on until DONE.
std::map<std::string, std::vector<std::string>> SaxEvents(const std::vector<std::string>& files) {
    std::string command = "python3 " + std::string(XML_TEST_DIR) + "/sax_events.py";
    for (const std::string& f : files) command += " '" + f + "'";
    std::map<std::string, std::vector<std::string>> result;
    std::string all = testsupport::CommandOutput(command);
    std::istringstream in(all);
    std::string line, current;
    while (std::getline(in, line)) {
        // rfind limited to position 0 is a test for the prefix.
        if (line.rfind("FILE ", 0) == 0) {
            current = line.substr(5);
            // Creates the entry even if no event line follows, so that such a file is compared
            // instead of silently missing from the result.
            result[current];
        } else if (line == "DONE") {
            break;
        } else if (!current.empty()) {
            result[current].push_back(line);
        }
    }
    return result;
}

TEST(XmlPeer, TokenizerAgreesWithPythonSax) {
    std::vector<std::string> files = CandidateFiles();
    std::map<std::string, std::vector<std::string>> sax = SaxEvents(files);
    ASSERT_FALSE(sax.empty()) << "python3 xml.sax did not run";
    int compared = 0;
    for (const auto& [path, expected] : sax) {
        // A file whose first line starts with SKIP has no events to compare and does not count as
        // compared.
        if (!expected.empty() && expected[0].rfind("SKIP", 0) == 0) continue;
        // Binary mode keeps carriage returns, which the tokenizer has to see as they are in the
        // file.
        std::ifstream f(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::vector<std::string> ours = OurEvents(bytes);
        // Stops at the first difference. Agreement needs both lists to end there: with 5 events
        // against 7 equal so far, i is 5 and the message shows (end) for the shorter side.
        size_t i = 0;
        while (i < ours.size() && i < expected.size() && ours[i] == expected[i]) ++i;
        EXPECT_TRUE(i == ours.size() && i == expected.size())
            << path << ": first difference at event " << i << ": ours '"
            << (i < ours.size() ? ours[i] : "(end)") << "', sax '"
            << (i < expected.size() ? expected[i] : "(end)") << "'";
        ++compared;
    }
    // Without a minimum the test would pass when every file was skipped.
    EXPECT_GE(compared, 2);
    std::printf("compared %d files with xml.sax\n", compared);
}

}  // namespace
