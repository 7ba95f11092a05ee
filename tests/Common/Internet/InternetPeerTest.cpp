/*
 * Tests the Internet parsers against real tools: curl supplies requests and form bodies, and the
 * base64 command supplies encoded text. A loopback listener captures what curl sends. ParseBlock
 * then reads the header block and returns where the body starts, which the form test passes on to
 * SplitMultipart. The same ParseBlock reads the headers inside each part.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "Common/Internet/CBase64Decoder.h"
#include "Common/Internet/CHeaderLineParser.h"
#include "tests/Common/Internet/MultipartSplit.h"
#include "tests/support/basics/TempDir.h"
#include "tests/support/peers/LoopbackListener.h"

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

// Starts curl against the listener and returns the request it sent.
std::string CaptureCurl(testsupport::LoopbackListener& listener, const std::string& args) {
    // The time limit ends curl even if it gets no answer, and --noproxy keeps proxy settings in
    // the environment from diverting the request.
    const std::string cmd = "curl -s -o /dev/null -m 10 --noproxy '*' " + args +
                            " http://127.0.0.1:" + std::to_string(listener.Port()) + "/panel/x";
    FILE* curl = popen(cmd.c_str(), "r");
    if (!curl) return {};
    // curl runs alongside this call. The capture must come before pclose, which waits for curl to
    // exit.
    std::string request = listener.CaptureHttpRequest();
    pclose(curl);
    return request;
}

// The header block after the request line, split by hand at CR LF.
Lines SplitByHand(const std::string& head) {
    Lines lines;
    // Skips the request line, so head must contain at least the CR LF that ends it.
    size_t pos = head.find("\r\n") + 2;
    for (size_t end; (end = head.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
        const std::string line = head.substr(pos, end - pos);
        const size_t colon = line.find(':');
        // The empty line takes this branch too and becomes a pair of empty strings, as the parser
        // reports it.
        if (colon == std::string::npos) {
            lines.emplace_back(line, "");
            continue;
        }
        size_t v = colon + 1;
        while (v < line.size() && line[v] == ' ') ++v;
        lines.emplace_back(line.substr(0, colon), line.substr(v));
    }
    return lines;
}

// Feeds bytes from `from` until the empty line; returns the index after it.
size_t ParseBlock(const std::string& bytes, size_t from, Lines& lines) {
    CHeaderLineParser parser;
    for (size_t i = from; i < bytes.size(); ++i) {
        const int r = parser.Feed(static_cast<uint8_t>(bytes[i]));
        if (!r) continue;
        lines.emplace_back(parser.Name().CStr(), parser.Value().CStr());
        // One report covers both the header and the end here, so the empty line is added to give
        // the same list as a CR LF block.
        if (r == CHeaderLineParser::kLineAndEnd) lines.emplace_back("", "");
        // The byte after the one that ended the block is the first of the body.
        if (r == CHeaderLineParser::kLineAndEnd || lines.back().first.empty()) return i + 1;
    }
    return bytes.size();
}

TEST(InternetPeerTest, CurlRequestGivesItsHeaderLinesAndOneEmptyLine) {
    testsupport::LoopbackListener listener;
    ASSERT_TRUE(listener.Ok());
    const std::string request =
        CaptureCurl(listener, "-H 'X-Token: a b:c' -H 'Authorization: Basic dXNlcjpwYXNz' -A 'probe/1'");
    const size_t end = request.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << request;
    // The 4 keeps both CR LF pairs, so that the split ends with the empty line.
    Lines expected = SplitByHand(request.substr(0, end + 4));
    ASSERT_EQ(expected.back(), (std::pair<std::string, std::string>{"", ""}));
    ASSERT_GE(expected.size(), 5u);

    Lines parsed;
    const size_t after = ParseBlock(request, request.find("\r\n") + 2, parsed);
    EXPECT_EQ(parsed, expected);
    EXPECT_EQ(after, end + 4);  // the empty line is reported at its own LF
}

TEST(InternetPeerTest, CurlFormBodySplitsIntoItsParts) {
    testsupport::TempDir dir;
    // The content imitates a boundary: it has CR LF followed by hyphens, an empty line, and
    // "\r\n--" right before the real boundary. As 7 and 256 share no factor, the 300 steps of i *
    // 7 run through all 256 byte values.
    std::string file = "line one\r\n--not a boundary\r\n\r\n-";
    for (int i = 0; i < 300; ++i) file.push_back(static_cast<char>(i * 7 % 256));
    file += "\r\n--";
    dir.Write("blob.bin", file);
    testsupport::LoopbackListener listener;
    ASSERT_TRUE(listener.Ok());
    // The empty Expect header stops curl from waiting for a 100 Continue reply before it sends the
    // body.
    const std::string request =
        CaptureCurl(listener, "-H 'Expect:' -F 'name=plain value' -F 'upload=@" + dir.File("blob.bin") + "'");
    Lines head;
    const size_t bodyAt = ParseBlock(request, request.find("\r\n") + 2, head);
    std::string boundary;
    for (const auto& [name, value] : head)
        if (name == "Content-Type") boundary = value.substr(value.find("boundary=") + 9);
    ASSERT_FALSE(boundary.empty()) << request;

    const MultipartResult r = SplitMultipart(request.substr(bodyAt), boundary.c_str());
    EXPECT_TRUE(r.ended);
    // The body starts directly with a boundary line, so bytes here would mean that bodyAt is
    // wrong.
    EXPECT_TRUE(r.preamble.empty());
    ASSERT_EQ(r.parts.size(), 2u);
    std::vector<std::string> contents;
    for (const std::string& part : r.parts) {
        Lines partHead;
        const size_t dataAt = ParseBlock(part, 0, partHead);
        ASSERT_GE(partHead.size(), 2u);
        EXPECT_EQ(partHead[0].first, "Content-Disposition");
        contents.push_back(part.substr(dataAt));
    }
    EXPECT_EQ(contents[0], "plain value");
    EXPECT_EQ(contents[1], file);
}

TEST(InternetPeerTest, Base64AgreesWithCoreutils) {
    testsupport::TempDir dir;
    std::mt19937 rng(7);
    // The sizes leave 0, 1 and 2 bytes over after groups of three, which covers all padding forms.
    // 57 bytes fill one line of 76 characters exactly, and 58 need a second line.
    for (size_t size : {0, 1, 2, 3, 4, 5, 57, 58, 1000}) {
        std::string bytes;
        for (size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(rng()));
        dir.Write("in", bytes);
        const std::string cmd = "base64 " + dir.File("in") + " > " + dir.File("out");  // wrapped lines
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        const std::string text = dir.Read("out");
        CBase64Decoder d;
        std::string decoded;
        // Byte by byte, taking a byte whenever 8 bits are held; the line feeds of the wrapped
        // form are skipped as a caller does.
        for (char c : text) {
            if (c == '\n') continue;
            ASSERT_EQ(d.Feed(&c, 1), 0u);
            while (d.BitCount() >= 8) decoded.push_back(static_cast<char>(d.NextByte()));
        }
        EXPECT_EQ(decoded, bytes) << size;
    }
}

}  // namespace
