// Another program's selection and drag data as Xlib hands it over: property values of any format
// and length (packed into the owner's bytes), TARGETS and XdndTypeList atom lists, XdndEnter's
// types, target names mapped to pasteboard types, and "text/uri-list" bodies. Every list stays
// bounded and every read inside Xlib's copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "Platform/AppKit/x11/X11SelectionData.h"
#include "fuzz/FuzzReader.h"

namespace {

void Require(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace plat::x11;
    FuzzReader in{data, size};
    // A property value as XGetWindowProperty returns it: items of 1, 2 or sizeof(long) bytes and a
    // terminating zero byte.
    static const int kFormats[] = {8, 16, 32, 0, 24, -32};
    const int format = kFormats[in.Byte() % 6];
    const unsigned long type = in.Byte() % 2 ? 4 : in.Byte();
    const unsigned long count = in.Byte() | unsigned(in.Byte() & 3) << 8;
    const size_t item = format == 16 ? sizeof(short) : format == 32 ? sizeof(long) : 1;
    std::vector<unsigned char> value(count * item + 1, 0);
    for (size_t i = 0; i + 1 < value.size(); ++i) value[i] = in.Byte();
    const std::vector<unsigned char> original = value;

    const size_t max = in.Byte() % 80;
    const std::vector<unsigned long> atoms = PropertyAtoms(type, format, value.data(), count, max);
    Require(atoms.size() <= max && atoms.size() <= count);
    for (const unsigned long a : atoms) Require(a != 0 && a <= 0xFFFFFFFFul);

    long message[5];
    for (long& l : message) {
        uint64_t v = 0;
        for (int b = 0; b < 8; ++b) v = v << 8 | in.Byte();
        l = long(v);
    }
    const std::vector<unsigned long> offered = XdndEnterTypes(message, atoms);
    Require(offered.size() <= (XdndEnterHasTypeList(message) ? kMaxDndTypes : 3));
    for (const unsigned long a : offered) Require(a != 0);

    const size_t n = PackPropertyItems(format, value.data(), count);
    Require(n < value.size());
    if (format == 32)
        for (unsigned long i = 0; i < count; ++i) {
            long was;
            uint32_t now;
            std::memcpy(&was, original.data() + i * sizeof(long), sizeof was);
            std::memcpy(&now, value.data() + i * 4, 4);
            Require(now == uint32_t(was));
        }
    else if (n)
        Require(std::memcmp(value.data(), original.data(), n) == 0);

    // The rest: target names split at NUL bytes, and the same bytes as a URI list.
    const std::string rest(reinterpret_cast<const char*>(in.p), in.n);
    std::vector<std::string> targets;
    for (size_t pos = 0; pos <= rest.size() && targets.size() < 2 * kMaxSelectionTargets;) {
        size_t end = rest.find('\0', pos);
        if (end == std::string::npos) end = rest.size();
        targets.push_back(rest.substr(pos, end - pos));
        pos = end + 1;
    }
    const std::vector<std::string> types = PasteboardTypesForTargets(targets);
    std::unordered_set<std::string> seen;
    for (const std::string& t : types) {
        Require(seen.insert(t).second && !t.empty() && t.size() <= 256 && !IsMetaTarget(t));
        Require(!IsTextTarget(t) && t != "text/uri-list");
    }
    size_t total = 0;
    for (const std::string& url : ParseUriList(rest)) {
        Require(!url.empty() && url[0] != '#' && url.find('\n') == std::string::npos);
        Require(url.back() != '\r' && url.back() != ' ');
        total += url.size() + 1;
    }
    Require(total <= rest.size() + 1);
    return 0;
}
