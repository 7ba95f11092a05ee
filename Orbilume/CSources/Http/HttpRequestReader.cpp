/*
 * Builds an HttpRequest from the bytes of a head, however they are split between calls. The
 * request line gathers in fLine until a line feed; EndRequestLine then either ends the head or
 * switches fPhase to 1, after which a CHeaderLineParser takes the bytes and OnHeader stores what
 * the named lines set. Passing a line, byte or count limit ends the head at once, while a bad
 * header value only marks the status and reading goes on to the end of the block. Reset must come
 * before the bytes of the next request.
 */
#include "Orbilume/CSources/Http/HttpRequestReader.h"

#include <algorithm>
#include <string_view>

#include "Common/Internet/CBase64Decoder.h"
#include "Orbilume/CSources/Http/HttpHost.h"

namespace {

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Equal without regard to ASCII case; lower is in lower case.
bool EqualsLower(std::string_view text, const char* lower) {
    // Both lengths count: "clos" against "close" matches every byte but fails the last test.
    size_t i = 0;
    for (; i < text.size(); ++i)
        if (!lower[i] || Lower(text[i]) != lower[i]) return false;
    return lower[i] == 0;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The words of text separated by runs of blanks (and of any of extra).
template <typename F>
void ForEachWord(std::string_view text, const char* extra, F&& f) {
    size_t i = 0;
    auto separates = [&](char c) {
        if (IsBlank(c)) return true;
        for (const char* e = extra; *e; ++e)
            if (*e == c) return true;
        return false;
    };
    while (i < text.size()) {
        while (i < text.size() && separates(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !separates(text[i])) ++i;
        // f returns false to stop the walk. An empty word arises only from separators at the end
        // of text.
        if (i > start && !f(text.substr(start, i - start))) return;
    }
}

// Borrows the bytes of s without copying them, so OnHeader copies whatever it keeps.
std::string_view View(const LVariStr<16>& s) {
    return std::string_view(reinterpret_cast<const char*>(static_cast<const unsigned char*>(s)), s.Length());
}

// "HTTP/<major>.<minor>": -1 when malformed, else major * 1000 + minor (both capped at 999).
int ParseVersion(std::string_view v) {
    if (v.compare(0, 5, "HTTP/") != 0) return -1;
    size_t i = 5;
    auto number = [&](int& out) {
        size_t start = i;
        out = 0;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9') {
            // Digits past the bound are still consumed but no longer counted, so a long run cannot
            // overflow out.
            if (out < 999) out = out * 10 + (v[i] - '0');
            ++i;
        }
        return i > start;
    };
    int major = 0, minor = 0;
    if (!number(major) || i >= v.size() || v[i] != '.') return -1;
    ++i;
    if (!number(minor) || i != v.size()) return -1;
    // "HTTP/1.1" becomes 1001 and "HTTP/1.0" 1000.
    return major * 1000 + minor;
}

}  // namespace

// fMaxBody stays, as it is a limit for all requests. The header parser is dropped here and made
// anew by EndRequestLine, so no half-read field carries over.
void HttpRequestReader::Reset() {
    fRequest = HttpRequest();
    fLine.clear();
    fHeaders.reset();
    fHeadBytes = 0;
    fHeadLines = 0;
    fPhase = 0;
}

int HttpRequestReader::Feed(uint8_t byte) {
    if (fPhase == 1) return FeedHeader(byte);
    // Dropped wherever it stands in the line, so CR LF and a bare LF both end it.
    if (byte == '\r') return kMore;
    if (byte == '\n') {
        if (fLine.empty()) return kMore;  // blank lines before a request are skipped
        return EndRequestLine();
    }
    // A line of exactly kMaxLine bytes still passes when its line end follows; one more byte fails
    // it.
    if (fLine.size() >= kMaxLine) {
        fRequest.Fail(HttpRequest::kUriTooLong);
        return kHeadDone;
    }
    fLine.push_back(char(byte));
    return kMore;
}

int HttpRequestReader::Feed(const uint8_t* bytes, uint32_t length, uint32_t& taken) {
    uint32_t i = 0;
    while (i < length) {
        // FeedRun never ends the head. When it takes nothing, the next byte goes through the
        // single-byte Feed, which alone decides on line ends and limits, and each turn still
        // advances.
        if (const uint32_t run = FeedRun(bytes + i, length - i)) {
            i += run;
            continue;
        }
        if (Feed(bytes[i++]) == kHeadDone) {
            // Counts the completing byte too; what follows it in the buffer is body or the next
            // request and stays with the caller.
            taken = i;
            return kHeadDone;
        }
    }
    taken = i;
    return kMore;
}

uint32_t HttpRequestReader::FeedRun(const uint8_t* bytes, uint32_t length) {
    if (fPhase == 1) {
        // Clipped to what is left of kMaxHead, so the byte beyond it reaches FeedHeader and fails
        // there. FeedHeader can leave fHeadBytes one past the limit; the inner min keeps the
        // subtraction from wrapping.
        const uint32_t run =
            fHeaders->FeedRun(bytes, std::min(length, kMaxHead - std::min(fHeadBytes, kMaxHead)));
        fHeadBytes += run;
        return run;
    }
    if (fLine.size() >= kMaxLine) return 0;
    const uint32_t limit = std::min(length, uint32_t(kMaxLine - fLine.size()));
    uint32_t n = 0;
    while (n < limit && bytes[n] != '\r' && bytes[n] != '\n') ++n;
    fLine.append(reinterpret_cast<const char*>(bytes), n);
    return n;
}

int HttpRequestReader::EndRequestLine() {
    // The first three words, separated by runs of blanks.
    std::string_view words[3];
    // Words after the third are ignored.
    int count = 0;
    for (size_t i = 0; i < fLine.size() && count < 3;) {
        while (i < fLine.size() && IsBlank(fLine[i])) ++i;
        const size_t start = i;
        while (i < fLine.size() && !IsBlank(fLine[i])) ++i;
        if (i > start) words[count++] = std::string_view(fLine).substr(start, i - start);
    }
    HttpRequest& r = fRequest;
    // The version first, so that a refused method on a 1.1 connection is answered as 1.1.
    const int version = count == 3 ? ParseVersion(words[2]) : -1;
    // Later minor versions such as 1.2 count as 1.1 as well.
    if (version >= 1001 && version < 2000) r.Set(HttpRequest::kHttp11);
    if (EqualsLower(words[0], "get"))
        r.method = HttpRequest::kGet;
    else if (EqualsLower(words[0], "head"))
        r.method = HttpRequest::kHead;
    else if (EqualsLower(words[0], "post"))
        r.method = HttpRequest::kPost;
    // A line of blanks alone has no words and ends here too.
    if (r.method == HttpRequest::kNone) {
        r.Fail(HttpRequest::kNotImplemented);
        return kHeadDone;
    }
    if (count < 2) {
        r.Fail(HttpRequest::kBadRequest);
        return kHeadDone;
    }
    r.path.assign(words[1]);
    // A GET without a version has no headers, so the head ends with this line.
    if (count < 3) {
        if (r.method == HttpRequest::kGet)
            r.Set(HttpRequest::kSimple);
        else
            r.Fail(HttpRequest::kNotImplemented);
        return kHeadDone;
    }
    if (version < 0) {
        r.Fail(HttpRequest::kBadRequest);
        return kHeadDone;
    }
    if (version / 1000 != 1) {
        r.Fail(HttpRequest::kBadVersion);
        return kHeadDone;
    }
    fPhase = 1;
    fHeaders.emplace();
    return kMore;
}

int HttpRequestReader::FeedHeader(uint8_t byte) {
    if (++fHeadBytes > kMaxHead) {
        fRequest.Fail(HttpRequest::kHeadTooLarge);
        return kHeadDone;
    }
    const int result = fHeaders->Feed(byte);
    if (fHeaders->Overflowed()) {
        fRequest.Fail(HttpRequest::kHeadTooLarge);
        return kHeadDone;
    }
    if (result == CHeaderLineParser::kNone) return kMore;
    // A line with neither name nor value is the blank one that closes the block. With kLineAndEnd
    // the last header arrives together with the end, so it is still counted and stored before
    // kHeadDone is returned.
    const bool blockEnd = result == CHeaderLineParser::kLineAndEnd ||
                          (fHeaders->Name().Length() == 0 && fHeaders->Value().Length() == 0);
    if (result == CHeaderLineParser::kLineAndEnd || !blockEnd) {
        if (++fHeadLines > kMaxLines) {
            fRequest.Fail(HttpRequest::kHeadTooLarge);
            return kHeadDone;
        }
        if (fHeaders->Name().Length() > 0) OnHeader(View(fHeaders->Name()), View(fHeaders->Value()));
    }
    return blockEnd ? kHeadDone : kMore;
}

void HttpRequestReader::OnHeader(std::string_view name, std::string_view value) {
    HttpRequest& r = fRequest;
    if (EqualsLower(name, "content-length")) {
        ReadContentLength(value);
    } else if (EqualsLower(name, "transfer-encoding")) {
        // A coded request body would be read as raw bytes.
        r.Fail(HttpRequest::kBadRequest);
    } else if (EqualsLower(name, "content-type")) {
        r.contentType = value;
    } else if (EqualsLower(name, "authorization")) {
        ReadAuthorization(value);
    } else if (EqualsLower(name, "host")) {
        // More than one names no single origin.
        const bool second = !r.host.empty();
        r.host = value;
        HttpHost host;
        // Parse refuses an empty value, so a non-empty r.host is enough to tell a second header
        // from a first one that passed.
        if (second || !HttpHost::Parse(r.host, host)) r.Fail(HttpRequest::kBadRequest);
    } else if (EqualsLower(name, "origin")) {
        r.origin = value;
    } else if (EqualsLower(name, "referer")) {
        r.referer = value;
    } else if (EqualsLower(name, "sec-fetch-site")) {
        r.fetchSite = value;
    } else if (EqualsLower(name, "cookie")) {
        // "a=1" and "b=2" in two headers become "a=1; b=2".
        if (!r.cookie.empty()) r.cookie += "; ";
        r.cookie += value;
    } else if (r.Has(HttpRequest::kHttp11) && EqualsLower(name, "connection")) {
        // "keep-alive, Close" gives two words, and the second sets kClose. The version flag tested
        // above was set by EndRequestLine before any header came.
        ForEachWord(value, ",", [&](std::string_view w) {
            if (EqualsLower(w, "close")) r.Set(HttpRequest::kClose);
            return true;
        });
    } else if (r.Has(HttpRequest::kHttp11) && EqualsLower(name, "expect")) {
        if (value.substr(0, 4) == "100-") r.Set(HttpRequest::kExpect100);
    }
}

void HttpRequestReader::ReadContentLength(std::string_view value) {
    HttpRequest& r = fRequest;
    size_t i = 0;
    while (i < value.size() && uint8_t(value[i]) <= ' ') ++i;
    const size_t start = i;
    uint64_t n = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        n = n * 10 + uint64_t(value[i] - '0');
        // Tested after each digit, so n is within fMaxBody whenever it is multiplied by ten: with
        // a limit of 1000, "1001" fails on its last digit.
        if (n > fMaxBody) {
            r.Fail(HttpRequest::kBodyTooLarge);
            return;
        }
    }
    const size_t end = i;
    while (i < value.size() && IsBlank(value[i])) ++i;
    // A repeated header passes only with the same number. "10, 10" in one value is refused at the
    // comma, and a value without digits has end equal to start.
    if (end == start || i != value.size() || (r.contentLength >= 0 && uint64_t(r.contentLength) != n)) {
        r.Fail(HttpRequest::kBadRequest);
        return;
    }
    r.contentLength = int64_t(n);
}

void HttpRequestReader::ReadAuthorization(std::string_view value) {
    int index = 0;
    bool basic = false;
    ForEachWord(value, "", [&](std::string_view w) {
        if (index++ == 0) {
            // Another scheme stops the walk here and leaves user and password empty.
            basic = EqualsLower(w, "basic");
            return basic;
        }
        CBase64Decoder decoder;
        std::string decoded;
        for (char c : w) {
            if (decoder.Feed(&c, 1) != 0) break;
            // Each character carries six bits, so a byte is taken only once eight have gathered.
            if (decoder.BitCount() >= 8) decoded.push_back(char(decoder.NextByte()));
        }
        // Only the first ':' separates: the password may hold more.
        const size_t colon = decoded.find(':');
        // "u:a:b" gives user "u" and password "a:b"; without a ':' the whole text is the user.
        fRequest.user = decoded.substr(0, colon);
        fRequest.password = colon == std::string::npos ? std::string() : decoded.substr(colon + 1);
        // Words after the credentials are not looked at.
        return false;
    });
}
