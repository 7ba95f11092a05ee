#include "Orbilume/CSources/Led/LedLayoutFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr std::string_view kLayoutRoot = "<YOBM_DIMS";

// Position after the markup that may stand before the root (declaration, comments, doctype), or npos.
size_t SkipProlog(std::string_view s) {
    size_t i = 0;
    for (;;) {
        i = s.find('<', i);
        if (i == std::string_view::npos || i + 1 >= s.size()) return std::string_view::npos;
        const char next = s[i + 1];
        if (next != '?' && next != '!') return i;
        const std::string_view close = s.substr(i, 4) == "<!--" ? "-->" : ">";
        const size_t end = s.find(close, i + 2);
        if (end == std::string_view::npos) return std::string_view::npos;
        i = end + close.size();
    }
}

}  // namespace

bool IsLedLayoutText(std::string_view head) {
    const size_t root = SkipProlog(head);
    if (root == std::string_view::npos || head.substr(root, kLayoutRoot.size()) != kLayoutRoot) return false;
    const size_t after = root + kLayoutRoot.size();
    if (after >= head.size()) return false;
    const char c = head[after];
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsLedLayoutFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char buf[4096];
    size_t have = 0;
    while (have < sizeof buf) {
        const ssize_t n = ::read(fd, buf + have, sizeof buf - have);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
    }
    ::close(fd);
    return IsLedLayoutText(std::string_view(buf, have));
}
