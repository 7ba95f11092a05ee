/*
 * Splits a Host header value in one left-to-right pass: the name first, copied in lower case, then
 * the optional port. A value is accepted only if the pass reaches its end.
 */
#include "Orbilume/CSources/Http/HttpHost.h"

#include <arpa/inet.h>

#include <string_view>

namespace {

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool IsNameByte(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    constexpr std::string_view kOther = "-._~!$&'()*+,;=";
    return kOther.find(c) != std::string_view::npos;
}

char HostLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

bool HttpHost::Parse(const std::string& value, HttpHost& out) {
    // Cleared first, so nothing of an earlier result survives. A refused value may leave part of a
    // name here, so out counts only when true is returned.
    out = HttpHost();
    size_t i = 0;
    if (!value.empty() && value[0] == '[') {
        const size_t close = value.find(']');
        if (close == std::string::npos) return false;
        // "[::1]:80" gives close 4 and inside "::1"; reading goes on at the ':' after the bracket.
        const std::string inside = value.substr(1, close - 1);
        in6_addr a{};
        if (inside.find('%') != std::string::npos || inet_pton(AF_INET6, inside.c_str(), &a) != 1)
            return false;
        for (size_t k = 0; k <= close; ++k) out.name.push_back(HostLower(value[k]));
        i = close + 1;
    } else {
        for (; i < value.size() && value[i] != ':'; ++i) {
            const char c = value[i];
            if (c == '%') {
                // The escape is checked, not decoded: its digits pass the loop as name bytes, and
                // "%2F" is kept as "%2f".
                if (i + 2 >= value.size() || !IsHex(value[i + 1]) || !IsHex(value[i + 2])) return false;
            } else if (!IsNameByte(c)) {
                return false;
            }
            out.name.push_back(HostLower(c));
        }
        if (out.name.empty()) return false;
    }
    if (i == value.size()) return true;
    if (value[i] != ':') return false;
    ++i;
    if (i == value.size()) return true;  // "host:" names no port
    // Five digits make at most 99999, so port cannot overflow before the range check.
    if (value.size() - i > 5) return false;
    int port = 0;
    for (; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') return false;
        port = port * 10 + (value[i] - '0');
    }
    if (port > 65535) return false;
    out.port = port;
    return true;
}
