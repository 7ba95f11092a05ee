#pragma once

#include <string>

// The host and port of a Host header value: an IP literal in brackets (IPv6), or a registered name
// (which covers IPv4 addresses) of letters, digits, "-._~", percent escapes and "!$&'()*+,;=",
// then an optional ':' and a port of at most five digits up to 65535. Anything else (user
// information, a path, blanks, a second ':', an empty name) is refused.
struct HttpHost {
    std::string name;  // in lower case; an IP literal keeps its brackets
    int port = -1;     // -1 when none was given

    [[nodiscard]] static bool Parse(const std::string& value, HttpHost& out);
};
