/*
 * Turns what other X clients send in selections and drags into atom lists, pasteboard type names
 * and URLs. Nothing here calls the server or keeps state, so each result depends on the arguments
 * alone. Property values arrive in Xlib's layout, where a format-32 item takes a whole long
 * whatever its size on the wire. Raw target names go through the two target tests into pasteboard
 * types, and the same tests serve when our own selection is requested.
 */
#include "Platform/AppKit/x11/X11SelectionData.h"

#include <cstring>
#include <unordered_set>

#include "Platform/AppKit/Pasteboard.h"

namespace plat::x11 {

namespace {

constexpr unsigned long kAtomType = 4;  // XA_ATOM
constexpr size_t kMaxUrls = 100000;
constexpr size_t kMaxTypeName = 256;

}  // namespace

size_t PackPropertyItems(int format, unsigned char* data, unsigned long count) {
    if (!data) return 0;
    switch (format) {
        case 8:
            // Format-8 and format-16 values already lie packed in memory, so only their size is
            // worked out.
            return count;
        case 16:
            return count * sizeof(short);
        case 32:
            // Each item moves to a lower or the same place: front to back never overwrites one unread.
            for (unsigned long i = 0; i < count; ++i) {
                // With 8-byte longs, three items are read at offsets 0, 8 and 16 and written at 0,
                // 4 and 8, giving 12 bytes.
                long item;
                std::memcpy(&item, data + i * sizeof(long), sizeof item);
                const uint32_t value = uint32_t(item);
                std::memcpy(data + i * 4, &value, 4);
            }
            return count * 4;
        default:
            return 0;
    }
}

std::vector<unsigned long> PropertyAtoms(unsigned long type, int format, const unsigned char* data,
                                         unsigned long count, size_t max) {
    std::vector<unsigned long> atoms;
    if (!data || type != kAtomType || format != 32) return atoms;
    // The limit counts atoms kept: a None in the list uses up none of max.
    for (unsigned long i = 0; i < count && atoms.size() < max; ++i) {
        long item;
        std::memcpy(&item, data + i * sizeof(long), sizeof item);
        if (const unsigned long atom = uint32_t(item)) atoms.push_back(atom);
    }
    return atoms;
}

bool XdndEnterHasTypeList(const long* data) {
    return data[1] & 1;
}

std::vector<unsigned long> XdndEnterTypes(const long* data, const std::vector<unsigned long>& typeList) {
    std::vector<unsigned long> types;
    if (XdndEnterHasTypeList(data)) {
        for (const unsigned long atom : typeList)
            if (atom && types.size() < kMaxDndTypes) types.push_back(atom);
    } else {
        // The three inline slots are data[2] to data[4], so data must hold five longs; unused
        // slots are zero and skipped.
        for (int i = 2; i <= 4; ++i)
            if (const unsigned long atom = uint32_t(data[i])) types.push_back(atom);
    }
    return types;
}

bool IsTextTarget(const std::string& name) {
    return name == "UTF8_STRING" || name == "text/plain;charset=utf-8" || name == "text/plain" ||
           name == "STRING" || name == "TEXT";
}

// Targets that describe the selection rather than hold a type of its data.
bool IsMetaTarget(const std::string& name) {
    // COMPOUND_TEXT does hold text, but is left out with the rest, as is a target whose name is
    // empty.
    return name == "TARGETS" || name == "TIMESTAMP" || name == "MULTIPLE" || name == "SAVE_TARGETS" ||
           name == "DELETE" || name == "INSERT_SELECTION" || name == "INSERT_PROPERTY" ||
           name == "COMPOUND_TEXT" || name.empty();
}

std::vector<std::string> PasteboardTypesForTargets(const std::vector<std::string>& targets) {
    std::vector<std::string> types;
    std::unordered_set<std::string> seen;
    auto add = [&](const std::string& t) {
        if (seen.insert(t).second) types.push_back(t);
    };
    // The cap is on targets looked at, not on types returned.
    const size_t n = std::min(targets.size(), kMaxSelectionTargets);
    for (size_t i = 0; i < n; ++i) {
        // TARGETS, UTF8_STRING, STRING, image/png becomes the string type and image/png, in order
        // of first appearance.
        const std::string& t = targets[i];
        if (IsMetaTarget(t) || t.size() > kMaxTypeName) continue;
        if (t == "text/uri-list")
            add(Pasteboard::kTypeFileURL);
        else if (IsTextTarget(t))
            add(Pasteboard::kTypeString);
        else
            add(t);
    }
    return types;
}

std::vector<std::string> ParseUriList(const std::string& text) {
    std::vector<std::string> urls;
    size_t pos = 0;
    while (pos < text.size() && urls.size() < kMaxUrls) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        size_t last = end;
        while (last > pos && (text[last - 1] == '\r' || text[last - 1] == ' ')) --last;
        if (last > pos && text[pos] != '#') urls.emplace_back(text, pos, last - pos);
        pos = end + 1;
    }
    return urls;
}

}  // namespace plat::x11
