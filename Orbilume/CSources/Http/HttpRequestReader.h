#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Common/Internet/CHeaderLineParser.h"

struct PasswordCheck;

// The request line and headers of one HTTP request, and what they set.
struct HttpRequest {
    enum Method : uint8_t { kNone = 0, kGet = 1, kHead = 2, kPost = 3 };
    enum Flags : uint8_t {
        kSimple = 1,     // no version: the answer is the body alone
        kHttp11 = 2,     // the connection may persist
        kClose = 4,      // close after the response
        kExpect100 = 8,  // "Expect: 100-..." seen
        kChunked = 32,   // the response is sent chunked
    };
    // Status codes and their lines are in HttpServer.
    enum Status : uint8_t {
        kOk = 0,
        kNoContent = 1,
        kFound = 2,
        kBadRequest = 3,
        kBadLength = 4,
        kUnauthorized = 5,
        kForbidden = 6,
        kNotFound = 7,
        kServerError = 8,
        kNotImplemented = 9,
        kUnavailable = 10,
        kBadVersion = 11,
        kUriTooLong = 12,
        kHeadTooLarge = 13,
        kBodyTooLarge = 14,
        kConflict = 15,  // refused by the state of the machine (a show with unsaved changes)
    };

    uint8_t method = kNone;
    uint8_t flags = 0;
    uint8_t status = kOk;
    std::string path;  // as sent (percent-encoded); the location of a redirect later
    std::string contentType;
    std::string extraHeaders;  // response headers, each ending in CR LF
    std::string why;           // a refusal's reason, shown on its page
    std::string user;
    std::string password;
    // Headers kept for the access and forgery checks: "Host", "Origin", "Referer",
    // "Sec-Fetch-Site" and the "Cookie" headers (joined by "; ").
    std::string host;
    std::string origin;
    std::string referer;
    std::string fetchSite;
    std::string cookie;
    // Set by the server: the session this request runs in (identifier and anti-forgery token).
    std::string session;
    std::string token;
    // Set by the server's admission: the password check under way, then its verdict.
    std::shared_ptr<PasswordCheck> passwordCheck;
    bool passwordMatched = false;
    int64_t contentLength = -1;

    bool Has(uint8_t flag) const { return (flags & flag) != 0; }
    void Set(uint8_t flag) { flags = uint8_t(flags | flag); }
    void Fail(uint8_t code) {
        status = code;
        Set(kClose);
    }
};

// Reads the request line and the header block of one request from bytes fed one at a time, with
// no socket. Lines are bounded: the request line by kMaxLine (beyond, 414), the header block by
// kMaxHead bytes and kMaxLines lines, one field by CHeaderLineParser::kMaxField (beyond, 431), a
// Content-Length by the largest body (beyond, 413); each closes after the answer. A Host header
// that is no host and port (HttpHost) is 400.
class HttpRequestReader {
public:
    static constexpr uint32_t kMaxLine = 8 * 1024;
    static constexpr uint32_t kMaxHead = 32 * 1024;
    static constexpr uint32_t kMaxLines = 100;

    enum Result : int {
        kMore = 0,
        // The head is complete (or was cut off by an error): the request's status says which.
        kHeadDone = 1,
    };

    // Largest Content-Length accepted; more is answered 413.
    explicit HttpRequestReader(uint64_t maxBody = uint64_t(1) << 30) : fMaxBody(maxBody) {}

    // Starts the next request: fields emptied, the request line expected.
    void Reset();
    int Feed(uint8_t byte);
    // As Feed over the bytes in turn, stopping after the byte that completes the head; taken: the
    // bytes read. Runs of plain bytes within a line are taken at once.
    int Feed(const uint8_t* bytes, uint32_t length, uint32_t& taken);

    HttpRequest& Request() { return fRequest; }
    const HttpRequest& Request() const { return fRequest; }
    // 0 request line, 1 headers.
    uint8_t Phase() const { return fPhase; }
    // True once a byte of the current request arrived.
    bool Started() const { return fPhase == 1 || !fLine.empty(); }

private:
    int EndRequestLine();
    int FeedHeader(uint8_t byte);
    // The bytes at the start of bytes that only extend the line or field being read: the count.
    uint32_t FeedRun(const uint8_t* bytes, uint32_t length);
    void OnHeader(std::string_view name, std::string_view value);
    void ReadContentLength(std::string_view value);
    void ReadAuthorization(std::string_view value);

    HttpRequest fRequest;
    std::string fLine;
    std::optional<CHeaderLineParser> fHeaders;
    uint64_t fMaxBody;
    uint32_t fHeadBytes = 0;
    uint32_t fHeadLines = 0;
    uint8_t fPhase = 0;
};
