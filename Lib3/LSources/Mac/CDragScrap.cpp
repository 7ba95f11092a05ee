/*
 * Reads typed data and file paths from the pasteboard of a drop. GetData finds the pasteboard type
 * that matches a scrap type, loads the bytes once and keeps them in fItems for later requests.
 * File paths are looked up afresh on each call from several kinds of pasteboard content.
 */
#include "Lib3/LSources/Mac/CDragScrap.h"

#include <limits>

#include "Lib3/LSources/Mac/LDrop.h"
#include "Platform/AppKit/Pasteboard.h"
#include "Platform/Foundation/FileRef.h"

std::string CDragScrap::FindType(plat::Pasteboard* pasteboard, const LScrapType& type) {
    if (!pasteboard) return std::string();
    for (const std::string& t : pasteboard->Types()) {
        if (!type.name.IsEmpty() && t == std::string(type.name.CStr(), type.name.Length())) return t;
        // Code 0 stands for no code, so it is never compared; otherwise it would match types whose
        // code is also 0.
        if (type.code != 0 && plat::Pasteboard::CodeForType(t) == type.code) return t;
    }
    return std::string();
}

bool CDragScrap::GetData(const LScrapType& type, uint32_t index, const uint8_t** bytes, uint32_t* size) {
    auto answer = [&](const Item& item) {
        // The caller gets a pointer into the kept item, not a copy of its own.
        if (bytes) *bytes = item.bytes.data();
        if (size) *size = uint32_t(item.bytes.size());
        return true;
    };
    // Index, code and name must all agree, so the same data asked for by name and by code is kept
    // twice.
    for (const Item& item : fItems)
        if (item.index == index && item.type.code == type.code && item.type.name == type.name)
            return answer(item);
    plat::Pasteboard* pb = fDrop ? fDrop->Pasteboard() : nullptr;
    const std::string found = FindType(pb, type);
    if (found.empty()) return false;
    Item item{type, index, {}};
    std::vector<plat::PasteboardElement> elements;
    if (pb->ArrayForType(found, &elements)) {
        // In an array the index picks the element, and only an element holding raw data will do. A
        // type without an array has a single value, which answers index 0 alone.
        if (index >= elements.size() || elements[index].kind != plat::PasteboardElement::Kind::kData)
            return false;
        item.bytes = std::move(elements[index].bytes);
    } else if (index != 0 || !pb->DataForType(found, &item.bytes)) {
        return false;
    }
    // The size is handed out as 32 bits, so larger data is refused instead of being reported with
    // a cut-off size.
    if (item.bytes.size() > std::numeric_limits<uint32_t>::max()) return false;
    fItems.push_back(std::move(item));
    return answer(fItems.back());
}

bool CDropFiles::HasFiles() const {
    plat::Pasteboard* pb = fDrop ? fDrop->Pasteboard() : nullptr;
    if (!pb) return false;
    return pb->HasType(plat::Pasteboard::kTypeFileURL) || pb->HasType(plat::Pasteboard::kTypeFileNames) ||
           pb->HasType(plat::Pasteboard::kTypeURL);
}

bool CDropFiles::GetPath(uint32_t index, std::string* path) const {
    plat::Pasteboard* pb = fDrop ? fDrop->Pasteboard() : nullptr;
    if (!pb) return false;
    auto fromUrl = [&](const std::string& text) {
        const plat::URL url(text);
        if (!url.IsFileURL()) return false;
        std::string p = url.Path();
        if (p.empty()) return false;
        if (path) *path = std::move(p);
        return true;
    };
    std::vector<std::string> urls;
    // The first source that has an entry for the index decides: an entry that is not a file URL
    // gives false without trying the sources below.
    if (pb->FileURLs(&urls) && index < urls.size()) return fromUrl(urls[index]);
    std::string one;
    // A single URL can only be item 0.
    if (index == 0 && pb->StringForType(plat::Pasteboard::kTypeURL, &one)) return fromUrl(one);
    std::vector<plat::PasteboardElement> names;
    if (pb->ArrayForType(plat::Pasteboard::kTypeFileNames, &names) && index < names.size() &&
        names[index].kind == plat::PasteboardElement::Kind::kString && !names[index].bytes.empty()) {
        const std::string p(names[index].bytes.begin(), names[index].bytes.end());
        // A zero byte would cut the path short in C calls, and a relative path has no known base,
        // so both are refused.
        if (p.find('\0') != std::string::npos || p[0] != '/') return false;
        if (path) *path = p;
        return true;
    }
    return false;
}

bool UDragPboard::HasType(LDrop* drop, const LScrapType& type) {
    // Only the type list is searched; no data is loaded.
    return drop && !CDragScrap::FindType(drop->Pasteboard(), type).empty();
}
