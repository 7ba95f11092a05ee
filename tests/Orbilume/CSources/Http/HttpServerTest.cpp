/*
 * Exercises the HTTP server entirely in memory: request bytes go in through Drive, or by hand
 * through Deliver and WriteDone, on a connection without a socket, and the output, the closed flag
 * and the consumed count are checked. Expected error answers come from Refused, which rebuilds
 * them with the server's own status page and status line, so the wording may change while order
 * and framing may not. The fixture shares one server and one recording handler within a test, so
 * limits, refusals and answers set for one exchange stay in force for the next until they are
 * reset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Orbilume/CSources/Http/HttpServer.h"
#include "Orbilume/CSources/Http/HttpStatusPage.h"
#include "tests/Orbilume/CSources/Http/HttpTestServer.h"
#include "tests/support/basics/TempDir.h"

namespace {

using httptest::Drive;
using httptest::TestServer;

// An error's answer: its head with the status page as the body (end: how its length is told).
std::string Refused(uint8_t status, const std::string& extra = "", const std::string& end = "length") {
    const std::string page = HttpStatusPage(status, "");
    std::string out = std::string("HTTP/1.1 ") + HttpServer::StatusLine(status) + "\r\n" + extra +
                      "Content-Type: text/html; charset=utf-8\r\n"
                      "Cache-Control: no-cache, no-store, must-revalidate\r\n";
    // The word "length" is a marker for a Content-Length line counted from the page; any other
    // value goes in verbatim. kClosed therefore replaces the length with a close, and an empty
    // string leaves no framing header at all, as expected after a bad version or an overlong
    // request line.
    out += end == "length" ? "Content-Length:" + std::to_string(page.size()) + "\r\n" : end;
    return out + "\r\n" + page;
}
const std::string kClosed = "Connection: close\r\n";

// Records the bodies posted to "/post"; answers with a body when asked, or a redirect.
class RecordingHandler : public HttpPostHandler {
public:
    RecordingHandler() : HttpPostHandler("/post") {}
    struct Receiver : HttpBodyReceiver {
        std::string body;
    };
    // The type is recorded before the refusal check, so an empty types list proves that the server
    // never got as far as asking the handler.
    std::unique_ptr<HttpBodyReceiver> Begin(const std::string& contentType) override {
        types.push_back(contentType);
        if (refuse) return nullptr;
        return std::make_unique<Receiver>();
    }
    // Appends, since one body may arrive over several calls when the input is delivered in small
    // pieces. The cast holds because Begin creates no other kind of receiver.
    void Feed(HttpBodyReceiver& r, const uint8_t* bytes, uint32_t length) override {
        static_cast<Receiver&>(r).body.append(reinterpret_cast<const char*>(bytes), length);
    }
    // Bodies are listed only here, so a body that was cut short or is still being read never shows
    // up in the list. An empty redirect leaves the target empty, which the tests expect to give a
    // plain answer.
    void Finish(HttpBodyReceiver& r, std::string& target) override {
        bodies.push_back(static_cast<Receiver&>(r).body);
        target = redirect;
    }
    // Null stands for having no body to send; with no redirect either, the expected answer is 204
    // with a zero length.
    std::unique_ptr<HttpBodySource> ResponseBody(HttpBodyReceiver&) override {
        if (answer.empty()) return nullptr;
        return std::make_unique<HttpMemoryBody>(answer);
    }
    std::vector<std::string> types, bodies;
    std::string redirect, answer;
    bool refuse = false;
};

// Refuses everything with 401 and the challenge header.
class LockedServer : public TestServer {
public:
    using TestServer::TestServer;
    // Only the password is compared, so the user name doesn't matter. On a mismatch the status
    // must be set here, because a false from Route alone would not tell a 401 from a path that is
    // not found.
    bool CheckAccess(HttpConnection& c) override {
        if (c.Request().password == "a:b:c") return true;
        c.Request().status = HttpRequest::kUnauthorized;
        c.Request().extraHeaders += "WWW-Authenticate: Basic realm=\"x\"\r\n";
        return false;
    }
    bool Route(const std::string& path, std::unique_ptr<HttpBodySource>* body, std::string& headers,
               HttpConnection& c) override {
        // Checked ahead of the base class, so a refused request neither counts as a route nor
        // creates a body.
        if (!CheckAccess(c)) return false;
        return TestServer::Route(path, body, headers, c);
    }
};

// The loop is declared before the server that takes its address, so it is built first and
// destroyed last.
struct HttpServerTest : ::testing::Test {
    LAsyncLoop loop;
    TestServer server{&loop};
    RecordingHandler handler;
    void SetUp() override { server.AddPostHandler(&handler); }
};

TEST_F(HttpServerTest, AnswersOfTheRequestLine) {
    struct Case {
        const char* request;
        std::string response;
        bool closed;
    };
    // The rows differ mainly in how the end of the body is told. "/unknown" has 20 bytes in pieces
    // of 7, so HTTP/1.1 gets chunks of 7, 7 and 6 and then the zero chunk, while a request with
    // Connection: close gets the bare bytes and the close ends them. A request line without a
    // version gets the body with no head.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n\r\n",
         "HTTP/1.1 302 Moved Temporarily.\r\nLocation: http://0.0.0.0/index.html\r\nContent-Length:0\r\n\r\n",
         false},
        {"GET /known\r\n", "hello", true},
        {"PUT / HTTP/1.1\r\n\r\n", Refused(HttpRequest::kNotImplemented, "", kClosed), true},
        {"GET / HTTP/2.0\r\n\r\n", Refused(HttpRequest::kBadVersion, "", ""), true},
        {"GET / HTTP/9.9\r\n\r\n", Refused(HttpRequest::kBadVersion, "", ""), true},
        {"GET /known HTTP/1.0\r\n\r\n", "HTTP/1.1 200 OK.\r\nContent-Type: text/plain\r\n\r\nhello", true},
        {"GET /known HTTP/1.1\r\n\r\n",
         "HTTP/1.1 200 OK.\r\nContent-Type: text/plain\r\nContent-Length:5\r\n\r\nhello", false},
        {"GET /unknown HTTP/1.1\r\n\r\n",
         "HTTP/1.1 200 OK.\r\nTransfer-Encoding: "
         "chunked\r\n\r\n7\r\n0123456\r\n7\r\n789abcd\r\n6\r\nefghij\r\n0\r\n\r\n",
         false},
        {"GET /unknown HTTP/1.1\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 200 OK.\r\nConnection: close\r\n\r\n0123456789abcdefghij", true},
        // No interim response and no request body read for a GET.
        {"GET /known HTTP/1.1\r\nExpect: 100-continue\r\n\r\n",
         "HTTP/1.1 200 OK.\r\nContent-Type: text/plain\r\nContent-Length:5\r\n\r\nhello", false},
        {"GET /missing HTTP/1.1\r\n\r\n", Refused(HttpRequest::kNotFound), false},
        {"GET /none HTTP/1.1\r\n\r\n", Refused(HttpRequest::kUnavailable), false},
        {"GET /kn%00own HTTP/1.1\r\n\r\n", Refused(HttpRequest::kNotFound), false},
        {"GET /kn%0aown HTTP/1.1\r\n\r\n", Refused(HttpRequest::kNotFound), false},
        {"GET /kn%6Fwn?x=1 HTTP/1.1\r\n\r\n",
         "HTTP/1.1 200 OK.\r\nContent-Type: text/plain\r\nContent-Length:5\r\n\r\nhello", false},
        {"GET /kn%6 HTTP/1.1\r\n\r\n", Refused(HttpRequest::kNotFound), false},
        {"GET known HTTP/1.1\r\n\r\n", Refused(HttpRequest::kNotFound), false},
        {"POST /post HTTP/1.1\r\n\r\n", Refused(HttpRequest::kBadRequest, "", kClosed), true},
        {"POST /post HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
         "HTTP/1.1 204 No Content.\r\nContent-Length:0\r\n\r\n", false},
        {"POST /other HTTP/1.1\r\nContent-Length: 0\r\n\r\n", Refused(HttpRequest::kNotFound), false},
        {"GET /known HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         Refused(HttpRequest::kBadRequest, "", kClosed), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        // Each row opens a new connection, so a row that closes its own does not affect the next.
        const auto e = Drive(server, c.request);
        EXPECT_EQ(e.output, c.response);
        EXPECT_EQ(e.closed, c.closed);
    }
}

// A refused post's small body is read before the answer (a close with bytes unread would reset
// the connection and could lose the answer); one announced with 100-continue is not asked for.
TEST_F(HttpServerTest, ARefusedPostsBodyIsReadBeforeItsAnswer) {
    const std::string post = "POST /other HTTP/1.1\r\nContent-Length: 5000\r\n\r\n" + std::string(5000, 'b');
    auto e = Drive(server, post, 1000);
    EXPECT_EQ(e.output, Refused(HttpRequest::kNotFound, "", kClosed));
    // The head and all 5000 body bytes must be taken, although the path has no handler.
    EXPECT_EQ(e.consumed, post.size());
    EXPECT_TRUE(e.closed);
    // Only the head is sent. A server that waited for the body would leave the output empty, and
    // one that asked for it would put a 100 response ahead of the refusal.
    const std::string held = "POST /other HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5000\r\n\r\n";
    e = Drive(server, held);
    EXPECT_EQ(e.output, Refused(HttpRequest::kNotFound, "", kClosed));
    EXPECT_TRUE(e.closed);
}

TEST_F(HttpServerTest, HeadGetsTheHeadersOfTheGetAndNoBody) {
    auto e = Drive(server, "HEAD /known HTTP/1.1\r\n\r\n");
    EXPECT_EQ(e.output, "HTTP/1.1 200 OK.\r\nContent-Type: text/plain\r\nContent-Length:5\r\n\r\n");
    EXPECT_FALSE(e.closed);
    // The GET behind the HEAD exposes stray body bytes: a chunk, or even just the closing zero
    // chunk, would land between the two heads and break the comparison.
    e = Drive(server, "HEAD /unknown HTTP/1.1\r\n\r\nGET /known HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(e.output,
              "HTTP/1.1 200 OK.\r\nTransfer-Encoding: chunked\r\n\r\n"
              "HTTP/1.1 200 OK.\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\nhello");
}

TEST_F(HttpServerTest, PipelinedRequestsOnOneConnectionInSmallPieces) {
    const std::string two =
        "GET /known HTTP/1.1\r\n\r\nPOST /post HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd"
        "GET /known HTTP/1.1\r\nConnection: close\r\n\r\n";
    // Pieces of 1 and 3 bytes split tokens and line ends. With 16384 all three requests arrive in
    // one delivery, and since Drive delivers nothing more while bytes are unread, WriteDone must
    // itself go on to the next request.
    for (size_t chunk : {size_t(1), size_t(3), size_t(16384)}) {
        SCOPED_TRACE(chunk);
        handler.bodies.clear();
        const auto e = Drive(server, two, chunk);
        const std::string ok =
            "HTTP/1.1 200 OK.\r\nContent-Type: text/plain\r\nContent-Length:5\r\n\r\nhello";
        EXPECT_EQ(e.output,
                  ok + "HTTP/1.1 204 No Content.\r\nContent-Length:0\r\n\r\n" +
                      "HTTP/1.1 200 OK.\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\nhello");
        EXPECT_EQ(handler.bodies, std::vector<std::string>{"abcd"});
        EXPECT_TRUE(e.closed);
    }
}

TEST_F(HttpServerTest, InterimResponseIsOneWriteBeforeTheBody) {
    // Driven by hand because Drive joins the writes into one string, which would hide where the
    // interim response ends.
    HttpConnection* c = server.OpenDetached();
    const std::string head = "POST /post HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n";
    server.Deliver(*c, reinterpret_cast<const uint8_t*>(head.data()), uint32_t(head.size()));
    ASSERT_TRUE(c->IsWriting());
    EXPECT_EQ(c->Output(), "HTTP/1.1 100 Continue.\r\n\r\n");
    EXPECT_EQ(c->Output().size(), 26u);
    // Completing the interim write must only return the connection to reading: nothing is being
    // written and the handler has finished no body yet.
    server.WriteDone(*c);
    EXPECT_FALSE(c->IsWriting());
    EXPECT_TRUE(handler.bodies.empty());
    server.Deliver(*c, reinterpret_cast<const uint8_t*>("xyz"), 3);
    ASSERT_TRUE(c->IsWriting());
    EXPECT_EQ(c->Output(), "HTTP/1.1 204 No Content.\r\nContent-Length:0\r\n\r\n");
    EXPECT_EQ(handler.bodies, std::vector<std::string>{"xyz"});
}

TEST_F(HttpServerTest, RefusedBodiesNeverRunAsRequests) {
    // Each refusal leaves a body that reads as a request; the connection closes instead.
    const std::string smuggled = "GET /known HTTP/1.1\r\n\r\n";
    // The length matches the inner request exactly (23 bytes), so a server that skipped the body
    // handling would find a well-formed request waiting.
    const std::string length = "Content-Length: " + std::to_string(smuggled.size()) + "\r\n";
    handler.refuse = true;
    const std::string requests[] = {
        "POST /post HTTP/1.1\r\n" + length + "\r\n" + smuggled,            // handler refuses
        "POST /other HTTP/1.1\r\n" + length + "\r\n" + smuggled,           // no handler
        "GET /known HTTP/1.1\r\n" + length + "\r\n" + smuggled,            // GET with a body
        "HEAD /missing HTTP/1.1\r\n" + length + "\r\n" + smuggled,         // HEAD with a body
        "POST /post HTTP/1.1\r\nContent-Length: 2000\r\n\r\n" + smuggled,  // over the body limit
    };
    HttpServer::Limits limits;
    // Only the last row, announcing 2000, exceeds this; the 23-byte bodies have to be refused for
    // their own reasons.
    limits.maxBody = 1000;
    server.SetLimits(limits);
    for (const auto& r : requests) {
        SCOPED_TRACE(r);
        server.routes = 0;
        const auto e = Drive(server, r);
        EXPECT_TRUE(e.closed);
        // The outer request may be routed once; a second count would mean that the body ran as a
        // request.
        EXPECT_LE(server.routes, 1);
        // The search starts at 1 to pass over the first status line, so a match would be a second
        // response.
        EXPECT_EQ(e.output.find("HTTP/1.1", 1), std::string::npos) << e.output;
        EXPECT_NE(e.output.find("Connection: close"), std::string::npos);
    }
}

TEST_F(HttpServerTest, OverlongRequestLineAndHeadAreRefusedAndClosed) {
    auto e = Drive(server, "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(e.output, Refused(HttpRequest::kUriTooLong, "", ""));
    EXPECT_TRUE(e.closed);
    std::string head = "GET /known HTTP/1.1\r\n";
    while (head.size() < 40000) head += "X-Filler: " + std::string(1000, 'f') + "\r\n";
    e = Drive(server, head + "\r\n", 1000);
    EXPECT_EQ(e.output, Refused(HttpRequest::kHeadTooLarge, "", kClosed));
    EXPECT_TRUE(e.closed);
    // The filler lines bring the head to over 40000 bytes, delivered 1000 at a time; staying under
    // 34000 shows that the refusal comes before the whole head has been taken in.
    EXPECT_LT(e.consumed, 34000u);
    // A body over the limit is refused before it is read.
    server.SetLimits([] {
        HttpServer::Limits l;
        l.maxBody = 100;
        return l;
    }());
    e = Drive(server, "POST /post HTTP/1.1\r\nContent-Length: 101\r\n\r\n" + std::string(101, 'b'));
    EXPECT_EQ(e.output, Refused(HttpRequest::kBodyTooLarge, "", kClosed));
    EXPECT_TRUE(e.closed);
    // The body is one byte over the limit of 100, and the handler's Begin was never called for it.
    EXPECT_TRUE(handler.types.empty());
}

TEST_F(HttpServerTest, PostAnswers) {
    handler.answer = "done";
    auto e = Drive(server, "POST /post HTTP/1.1\r\nContent-Type: a/b\r\nContent-Length: 1\r\n\r\nz");
    EXPECT_EQ(e.output, "HTTP/1.1 200 OK.\r\nContent-Length:4\r\n\r\ndone");
    EXPECT_EQ(handler.types.back(), "a/b");
    handler.answer.clear();
    handler.redirect = "/next.html";
    e = Drive(server, "POST /post HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(
        e.output,
        "HTTP/1.1 302 Moved Temporarily.\r\nLocation: http://0.0.0.0/next.html\r\nContent-Length:0\r\n\r\n");
    handler.redirect.clear();
    handler.refuse = true;
    e = Drive(server, "POST /post HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    // With a zero length no body is left unread, so the refusal carries a Content-Length and no
    // close.
    EXPECT_EQ(e.output, Refused(HttpRequest::kServerError));
}

TEST(HttpServerAccessTest, CredentialsWithColonsInThePassword) {
    LAsyncLoop loop;
    LockedServer server(&loop);
    // u:a:b:c passes; u:ab (the colons dropped) does not.
    auto e = Drive(server, "GET /known HTTP/1.1\r\nAuthorization: Basic dTphOmI6Yw==\r\n\r\n");
    // The 17 characters are the status line and its carriage return, enough to tell that access
    // was granted.
    EXPECT_EQ(e.output.substr(0, 17), "HTTP/1.1 200 OK.\r");
    e = Drive(server, "GET /known HTTP/1.1\r\nAuthorization: Basic dTphYmM=\r\n\r\n");
    EXPECT_EQ(e.output, Refused(HttpRequest::kUnauthorized, "WWW-Authenticate: Basic realm=\"x\"\r\n"));
}

TEST_F(HttpServerTest, FileBodiesAreChunkedInPieces) {
    testsupport::TempDir dir;
    std::string bytes(40000, 'q');
    dir.Write("f.bin", bytes);
    server.filePath = dir.File("f.bin");
    const auto e = Drive(server, "GET /file HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(e.output, "HTTP/1.1 200 OK.\r\nConnection: close\r\n\r\n" + bytes);
    const auto chunked = Drive(server, "GET /file HTTP/1.1\r\n\r\n");
    // 40000 bytes make two pieces of 16384 (hex 4000) and a rest of 7232 (hex 1C40). As the bytes
    // are all alike, a prefix of the right size stands for any piece.
    EXPECT_EQ(chunked.output, "HTTP/1.1 200 OK.\r\nTransfer-Encoding: chunked\r\n\r\n4000\r\n" +
                                  bytes.substr(0, 16384) + "\r\n4000\r\n" + bytes.substr(0, 16384) +
                                  "\r\n1C40\r\n" + bytes.substr(0, 7232) + "\r\n0\r\n\r\n");
}

}  // namespace
