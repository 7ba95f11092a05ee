/*
 * Builds the small HTML page that goes with an error answer. The status line serves as both title
 * and heading, and the paragraph below is the caller's reason or, without one, a general sentence
 * chosen by status. These texts pass through AppendText, so markup characters in them are shown
 * and not interpreted.
 */
#include "Orbilume/CSources/Http/HttpStatusPage.h"

#include "Orbilume/CSources/Http/HttpRequestReader.h"
#include "Orbilume/CSources/Http/HttpServer.h"

namespace {

// The default case gives every status a sentence, so the result is never null and can be made into
// a std::string without a test.
const char* GeneralReason(uint8_t status) {
    switch (status) {
        case HttpRequest::kBadRequest:
        case HttpRequest::kBadLength:
            return "The request could not be read.";
        case HttpRequest::kUnauthorized:
            return "This panel needs its password. Reload the page and give the password when the browser "
                   "asks for it (any user name will do).";
        case HttpRequest::kForbidden:
            return "The panel refused this request.";
        case HttpRequest::kNotFound:
            return "There is no such page or file on this panel.";
        case HttpRequest::kNotImplemented:
            return "The panel does not answer this kind of request.";
        case HttpRequest::kUnavailable:
            return "The panel cannot answer this now. Try again in a moment.";
        case HttpRequest::kBadVersion:
            return "The panel answers HTTP/1.0 and HTTP/1.1 only.";
        case HttpRequest::kUriTooLong:
            return "The address asked for is too long.";
        case HttpRequest::kHeadTooLarge:
            return "The request's headers are too large.";
        case HttpRequest::kBodyTooLarge:
            return "What was sent is larger than the panel takes.";
        case HttpRequest::kConflict:
            return "The state of the machine does not allow this now.";
        default:
            return "The panel could not do what was asked.";
    }
}

// Text as HTML: the five characters that could end it escaped, the rest as it is.
void AppendText(std::string& out, const std::string& text) {
    // One pass over the input, so the ampersand of an escape just written is not escaped again.
    // Bytes of multi-byte UTF-8 characters are all above 127, match no case and go through
    // unchanged, as the page's charset expects.
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
}

}  // namespace

std::string HttpStatusPage(uint8_t status, const std::string& why) {
    // The status is a one-byte code, not the three-digit HTTP number, which would not fit;
    // StatusLine turns it into text.
    const std::string line = HttpServer::StatusLine(status);
    // Drops one final full stop: a line of 14 characters ending in one gives a title of 13. The
    // call to back() needs a line that is not empty.
    const std::string title = line.substr(0, line.size() - (line.back() == '.' ? 1 : 0));
    std::string out = "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>";
    AppendText(out, title);
    out += "</title></head>\r\n<body><h1>";
    AppendText(out, title);
    out += "</h1>\r\n<p>";
    AppendText(out, why.empty() ? std::string(GeneralReason(status)) : why);
    // This literal does not pass through AppendText, so its apostrophe is written already escaped.
    out += "</p>\r\n<p><a href=\"/\">The panel&#39;s start page</a></p></body></html>\r\n";
    return out;
}
