/*
 * Checks an incremental HTTP request head parser and the parser for Host values. Whole heads go
 * through a byte-by-byte helper, and the status, method, flags and header fields that result are
 * compared with literal expectations, refused heads included. Size limits, reuse after a reset and
 * Basic credentials have tests of their own. The last test has no literal expectations: it takes
 * the byte-by-byte outcome as the reference and requires the overload that takes blocks to reach
 * the same state and stop at the same byte for several block sizes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Orbilume/CSources/Http/HttpHost.h"
#include "Orbilume/CSources/Http/HttpRequestReader.h"

namespace {

// Feeds bytes until the head is done; the bytes left over.
size_t FeedHead(HttpRequestReader& reader, const std::string& bytes) {
    // Stops at the first kHeadDone, so what follows the head is counted but never fed. Zero means
    // the head ended on the last byte, while npos means the input ran out first; callers compare
    // with npos for that reason.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (reader.Feed(uint8_t(bytes[i])) == HttpRequestReader::kHeadDone) return bytes.size() - i - 1;
    return std::string::npos;
}

// One head and the request fields expected once the reader reports it done, whether accepted or
// refused.
struct Case {
    const char* name;
    std::string head;
    uint8_t status;
    uint8_t method;
    uint8_t flags;  // of kSimple, kHttp11, kClose, kExpect100
    // -1 stands for no accepted length, which differs from an explicit "Content-Length: 0".
    int64_t contentLength;
};

TEST(HttpRequestReaderTest, RequestLinesAndHeaders) {
    using R = HttpRequest;
    // Every row with a status other than kOk also expects kClose. Refusal can come before the
    // blank line: the PUT and simple POST rows hold just the request line and must still finish.
    // Fields keep what was read up to the refusal, so "differing lengths" expects the first value,
    // 5, and a head refused for its version lacks kHttp11.
    const Case cases[] = {
        {"get 1.1", "GET /a HTTP/1.1\r\n\r\n", R::kOk, R::kGet, R::kHttp11, -1},
        {"method without case", "gEt /a HTTP/1.1\r\n\r\n", R::kOk, R::kGet, R::kHttp11, -1},
        {"head 1.0", "HEAD /a HTTP/1.0\r\n\r\n", R::kOk, R::kHead, 0, -1},
        {"bare LF lines", "POST /a HTTP/1.1\nContent-Length: 3\n\n", R::kOk, R::kPost, R::kHttp11, 3},
        {"blank lines before", "\r\n\r\nGET /a HTTP/1.1\r\n\r\n", R::kOk, R::kGet, R::kHttp11, -1},
        {"simple request", "GET /x\r\n", R::kOk, R::kGet, R::kSimple, -1},
        {"simple POST", "POST /x\r\n", R::kNotImplemented, R::kPost, R::kClose, -1},
        {"PUT", "PUT / HTTP/1.1\r\n", R::kNotImplemented, R::kNone, R::kHttp11 | R::kClose, -1},
        {"PUT 1.0", "PUT / HTTP/1.0\r\n", R::kNotImplemented, R::kNone, R::kClose, -1},
        {"no path", "GET\r\n", R::kBadRequest, R::kGet, R::kClose, -1},
        {"HTTP/2.0", "GET / HTTP/2.0\r\n", R::kBadVersion, R::kGet, R::kClose, -1},
        {"not HTTP", "GET / FTP/1.1\r\n", R::kBadRequest, R::kGet, R::kClose, -1},
        {"bad version", "GET / HTTP/1.x\r\n", R::kBadRequest, R::kGet, R::kClose, -1},
        {"close", "GET / HTTP/1.1\r\nConnection: keep-alive, Close\r\n\r\n", R::kOk, R::kGet,
         R::kHttp11 | R::kClose, -1},
        {"close ignored on 1.0", "GET / HTTP/1.0\r\nConnection: close\r\n\r\n", R::kOk, R::kGet, 0, -1},
        {"expect", "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n", R::kOk, R::kPost,
         R::kHttp11 | R::kExpect100, 0},
        {"length with blanks", "POST / HTTP/1.1\r\nContent-Length:  12 \r\n\r\n", R::kOk, R::kPost,
         R::kHttp11, 12},
        {"same length twice", "POST / HTTP/1.1\r\nContent-Length: 5\r\ncontent-length: 5\r\n\r\n", R::kOk,
         R::kPost, R::kHttp11, 5},
        {"signed length", "POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\n", R::kBadRequest, R::kPost,
         R::kHttp11 | R::kClose, -1},
        {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", R::kBadRequest, R::kPost,
         R::kHttp11 | R::kClose, -1},
        {"empty length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", R::kBadRequest, R::kPost,
         R::kHttp11 | R::kClose, -1},
        {"length with letters", "POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\n", R::kBadRequest, R::kPost,
         R::kHttp11 | R::kClose, -1},
        {"differing lengths", "POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
         R::kBadRequest, R::kPost, R::kHttp11 | R::kClose, 5},
        {"length over the limit", "POST / HTTP/1.1\r\nContent-Length: 1001\r\n\r\n", R::kBodyTooLarge,
         R::kPost, R::kHttp11 | R::kClose, -1},
        {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         R::kBodyTooLarge, R::kPost, R::kHttp11 | R::kClose, -1},
        {"host and port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:18081\r\n\r\n", R::kOk, R::kGet, R::kHttp11, -1},
        {"host with user information", "GET / HTTP/1.1\r\nHost: 127.0.0.1:18081@evil.example\r\n\r\n",
         R::kBadRequest, R::kGet, R::kHttp11 | R::kClose, -1},
        {"empty host", "GET / HTTP/1.1\r\nHost:\r\n\r\n", R::kBadRequest, R::kGet, R::kHttp11 | R::kClose,
         -1},
        {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", R::kBadRequest, R::kGet,
         R::kHttp11 | R::kClose, -1},
        {"transfer encoding", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", R::kBadRequest,
         R::kPost, R::kHttp11 | R::kClose, -1},
    };
    for (const Case& c : cases) {
        // Names the row in failure messages, since every row fails on the same source lines.
        SCOPED_TRACE(c.name);
        // 1000 is the largest body length accepted here; the row with 1001 must give
        // kBodyTooLarge. The 23-digit row must give the same status, so a number too big for
        // int64_t may not wrap round into a small one.
        HttpRequestReader reader(1000);
        // An assertion rather than an expectation, as the fields below mean little if the head
        // never finished. It ends the whole test, so later rows are not run.
        ASSERT_NE(FeedHead(reader, c.head), std::string::npos);
        const HttpRequest& r = reader.Request();
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.flags, c.flags);
        EXPECT_EQ(r.contentLength, c.contentLength);
    }
}

TEST(HttpRequestReaderTest, PathIsTheSecondWord) {
    HttpRequestReader reader;
    // Runs of blanks between the words and the one after the version are skipped, and the path
    // keeps its escape and query undecoded. The 4 bytes left are "rest", so the reader stops right
    // after the blank line.
    ASSERT_EQ(FeedHead(reader, "GET  /a%20b?q=1   HTTP/1.1 \r\nContent-Type: text/x\r\n\r\nrest"), 4u);
    EXPECT_EQ(reader.Request().path, "/a%20b?q=1");
    EXPECT_EQ(reader.Request().contentType, "text/x");
}

TEST(HttpRequestReaderTest, BasicCredentialsSplitAtTheFirstColonOnly) {
    struct Cred {
        const char* encoded;
        const char* user;
        const char* password;
    };
    // The user ends at the first colon and the password keeps the others. Without a colon the
    // whole text is the user, and either part may be empty.
    const Cred cases[] = {
        {"dTphOmI6Yw==", "u", "a:b:c"},  // u:a:b:c
        {"dTphYg==", "u", "ab"},         // u:ab
        {"dQ==", "u", ""},               // u
        {"OnB3", "", "pw"},              // :pw
    };
    for (const Cred& c : cases) {
        SCOPED_TRACE(c.encoded);
        HttpRequestReader reader;
        // The odd casing of the scheme checks that it is matched without regard to case.
        ASSERT_NE(
            FeedHead(reader, std::string("GET / HTTP/1.1\r\nAuthorization: bAsIc ") + c.encoded + "\r\n\r\n"),
            std::string::npos);
        EXPECT_EQ(reader.Request().user, c.user);
        EXPECT_EQ(reader.Request().password, c.password);
    }
    // The same encoded text under another scheme must not be taken as credentials.
    HttpRequestReader digest;
    FeedHead(digest, "GET / HTTP/1.1\r\nAuthorization: Digest dTphOmI6Yw==\r\n\r\n");
    EXPECT_EQ(digest.Request().user, "");
}

TEST(HttpRequestReaderTest, LongLinesAndHeadsAreRefused) {
    {
        HttpRequestReader reader;
        // There is no line end here, so the reader has to refuse in the middle of the line instead
        // of waiting for one.
        const std::string line = "GET /" + std::string(HttpRequestReader::kMaxLine, 'a');
        ASSERT_NE(FeedHead(reader, line), std::string::npos);
        EXPECT_EQ(reader.Request().status, HttpRequest::kUriTooLong);
        EXPECT_TRUE(reader.Request().Has(HttpRequest::kClose));
    }
    {
        // A line of exactly the limit is read.
        HttpRequestReader reader;
        // "GET " takes 4 bytes and " HTTP/1.1" 9. The path is 1 + kMaxLine - 14 = kMaxLine - 13
        // bytes, which makes the line exactly kMaxLine without its CRLF.
        const std::string path = "/" + std::string(HttpRequestReader::kMaxLine - 14, 'a');
        ASSERT_NE(FeedHead(reader, "GET " + path + " HTTP/1.1\r\n\r\n"), std::string::npos);
        EXPECT_EQ(reader.Request().status, HttpRequest::kOk);
    }
    {
        HttpRequestReader reader;
        std::string head = "GET / HTTP/1.1\r\n";
        // These 101 lines add up to just 606 bytes, so this aims at the number of header lines and
        // not at their size.
        for (int i = 0; i < 101; ++i) head += "X: y\r\n";
        ASSERT_NE(FeedHead(reader, head + "\r\n"), std::string::npos);
        EXPECT_EQ(reader.Request().status, HttpRequest::kHeadTooLarge);
    }
    {
        HttpRequestReader reader;
        std::string head = "GET / HTTP/1.1\r\n";
        // Each line is 8005 bytes with its CRLF, 40025 together: this aims at the size of the head
        // as a whole.
        for (int i = 0; i < 5; ++i) head += "X: " + std::string(8000, 'v') + "\r\n";
        ASSERT_NE(FeedHead(reader, head + "\r\n"), std::string::npos);
        EXPECT_EQ(reader.Request().status, HttpRequest::kHeadTooLarge);
    }
    {
        HttpRequestReader reader;
        // A single overlong header line gives kHeadTooLarge, whereas an overlong request line
        // gives kUriTooLong.
        ASSERT_NE(FeedHead(reader, "GET / HTTP/1.1\r\nX: " + std::string(17000, 'v') + "\r\n\r\n"),
                  std::string::npos);
        EXPECT_EQ(reader.Request().status, HttpRequest::kHeadTooLarge);
    }
}

TEST(HttpHostTest, HostAndPortOrNothing) {
    // Accepted names come back in lower case, with brackets and escapes kept, and port -1 means
    // none was given, also after a bare colon as in "show:". Ports are bounded by value (65536
    // fails) and by form ("000080" fails although it equals 80). In the refused rows name and port
    // are mere fillers.
    const struct {
        const char* value;
        bool valid;
        const char* name;
        int port;
    } cases[] = {
        {"127.0.0.1:18081", true, "127.0.0.1", 18081},
        {"Show-PC.Local", true, "show-pc.local", -1},
        {"show:", true, "show", -1},
        {"[::1]:80", true, "[::1]", 80},
        {"[FE80::1]", true, "[fe80::1]", -1},
        {"a%2Db", true, "a%2db", -1},
        {"x!$&'()*+,;=-._~", true, "x!$&'()*+,;=-._~", -1},
        {"127.0.0.1:18081@evil.example", false, "", -1},
        {"user@host", false, "", -1},
        {"host:80:81", false, "", -1},
        {"host:8x", false, "", -1},
        {"host:65536", false, "", -1},
        {"host:000080", false, "", -1},
        {":80", false, "", -1},
        {"", false, "", -1},
        {"a b", false, "", -1},
        {"a/b", false, "", -1},
        {"a%2", false, "", -1},
        {"a%zz", false, "", -1},
        {"[::1", false, "", -1},
        {"[::1]x", false, "", -1},
        {"[fe80::1%25eth0]", false, "", -1},
        {"[127.0.0.1]", false, "", -1},
        {"h\xC3\xA9", false, "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        HttpHost host;
        ASSERT_EQ(HttpHost::Parse(c.value, host), c.valid);
        // After a failed parse the content of host is left unchecked, so callers can't rely on it.
        if (!c.valid) continue;
        EXPECT_EQ(host.name, c.name);
        EXPECT_EQ(host.port, c.port);
    }
}

TEST(HttpRequestReaderTest, ResetReadsTheNextRequest) {
    HttpRequestReader reader;
    // Sets fields that the second head doesn't mention, so that anything surviving the reset would
    // show below.
    FeedHead(reader, "POST /a HTTP/1.1\r\nContent-Length: 3\r\nContent-Type: t\r\n\r\n");
    reader.Reset();
    ASSERT_NE(FeedHead(reader, "GET /b HTTP/1.1\r\n\r\n"), std::string::npos);
    EXPECT_EQ(reader.Request().method, HttpRequest::kGet);
    EXPECT_EQ(reader.Request().contentLength, -1);
    EXPECT_EQ(reader.Request().contentType, "");
    EXPECT_EQ(reader.Request().path, "/b");
}

// Everything a head sets, and where the reader stopped, as one text.
std::string Outcome(const HttpRequestReader& reader, size_t left) {
    // Joined into one string so that a single comparison covers all the fields and a failure
    // prints both states in full.
    const HttpRequest& r = reader.Request();
    std::string out = std::to_string(r.status) + " " + std::to_string(r.method) + " " +
                      std::to_string(r.flags) + " " + std::to_string(r.contentLength) + " left " +
                      std::to_string(left);
    for (const std::string* s : {&r.path, &r.contentType, &r.user, &r.password, &r.host, &r.origin,
                                 &r.referer, &r.fetchSite, &r.cookie})
        out += "|" + *s;
    return out + "|phase " + std::to_string(reader.Phase()) + (reader.Started() ? " started" : "");
}

TEST(HttpRequestReaderTest, HeadsFedInPiecesReadAsFedByteByByte) {
    // No result is written down for these, just that it can't depend on how the bytes are cut.
    // They cover folded lines, odd header names, mixed line ends, long runs of CR, lengths around
    // the limits, bytes after the head and a head that never ends.
    const std::string heads[] = {
        "GET /file.bin HTTP/1.1\r\nHost: 127.0.0.1:8087\r\n\r\nGET /next HTTP/1.1\r\n\r\n",
        "\r\n\r\nGET  /a%20b?q=1   HTTP/1.1 \r\nContent-Type: text/x\r\n\r\nrest",
        "POST /a HTTP/1.1\nContent-Length: 3\nX-Folded: a\n  b\n\tc\nCookie: a=1\r\ncookie: b=2\r\n\r\nabc",
        "GET / HTTP/1.1\r\nAuthorization: Basic dTphOmI6Yw==\r\nOrigin : http://x\r\nReferer:http://x/\r\n"
        "Sec-Fetch-Site:   same-origin  \r\nConnection: keep-alive, close\r\n\r\n",
        "GET / HTTP/1.1\r\nName with blanks: v\r\n: no name\r\nX:\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: a\r\n\n",
        "GET /x\r\n",
        "PUT / HTTP/1.1\r\n",
        "GET /" + std::string(HttpRequestReader::kMaxLine, 'a'),
        "GET /" + std::string(HttpRequestReader::kMaxLine - 14, 'a') + " HTTP/1.1\r\n\r\n",
        "GET /\r" + std::string(HttpRequestReader::kMaxLine, '\r') + " HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nX: " + std::string(17000, 'v') + "\r\n\r\n",
        "GET / HTTP/1.1\r\n" + std::string(17000, 'n') + ": v\r\n\r\n",
        "GET / HTTP/1.1\r\nX: " + std::string(8000, 'v') + "\r\nY: " + std::string(8000, 'v') +
            "\r\nZ: " + std::string(8000, 'v') + "\r\nW: " + std::string(8000, 'v') + "\r\n\r\n",
        "GET / HTTP/1.1\r\nX: unfinished",
    };
    for (const std::string& head : heads) {
        HttpRequestReader byteByByte(1000);
        const size_t left = FeedHead(byteByByte, head);
        // An unfinished head gives npos, which becomes 0 to match the loop below, where all bytes
        // are then taken and head.size() - at is 0.
        const std::string expected = Outcome(byteByByte, left == std::string::npos ? 0 : left);
        // Small sizes cut inside words and line ends, 4096 cuts the long lines, and head.size()
        // feeds all at once. Size 1 is no repeat of the reference, since it goes through the block
        // overload.
        for (size_t piece : {size_t(1), size_t(2), size_t(5), size_t(13), size_t(4096), head.size()}) {
            SCOPED_TRACE(testing::Message() << "piece " << piece << " of " << head.substr(0, 60));
            HttpRequestReader reader(1000);
            const auto* bytes = reinterpret_cast<const uint8_t*>(head.data());
            size_t at = 0;
            int result = HttpRequestReader::kMore;
            while (at < head.size() && result == HttpRequestReader::kMore) {
                uint32_t taken = 0;
                // The last block may be shorter: the 8 bytes of "GET /x\r\n" in pieces of 5 are
                // fed as 5 and then 3.
                const uint32_t length = uint32_t(std::min(piece, head.size() - at));
                result = reader.Feed(bytes + at, length, taken);
                // Keeps at within head, so the subtractions from head.size() can't wrap round.
                ASSERT_LE(taken, length);
                // Asking for more is allowed only once the whole block is used. A reader that
                // returned kMore with nothing taken would otherwise keep this loop running
                // forever.
                if (result == HttpRequestReader::kMore) {
                    ASSERT_EQ(taken, length);
                }
                at += taken;
            }
            // When the head ends inside a block, taken must stop there. For the first head the 22
            // bytes of the second request have to remain, whatever the block size.
            EXPECT_EQ(Outcome(reader, head.size() - at), expected);
        }
    }
}

}  // namespace
