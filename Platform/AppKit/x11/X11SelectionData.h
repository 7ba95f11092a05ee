#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What other programs hand over in selections and drags, read without the server: property values
// as XGetWindowProperty returns them (format-8 items are bytes, format-16 shorts, format-32 longs),
// target lists, XdndEnter's types and "text/uri-list" bodies. Every list is bounded.
namespace plat::x11 {

inline constexpr size_t kMaxSelectionTargets = 4096;
inline constexpr size_t kMaxDndTypes = 64;

// Packs a property's items in place into the bytes the owner sent (format-32 items as 4 bytes, in
// host order) and returns their count of bytes; 0 for a format other than 8, 16 or 32.
size_t PackPropertyItems(int format, unsigned char* data, unsigned long count);

// The atoms of a value of type ATOM and format 32, None left out, at most max of them.
std::vector<unsigned long> PropertyAtoms(unsigned long type, int format, const unsigned char* data,
                                         unsigned long count, size_t max);

// The types an XdndEnter offers: its three inline atoms, or with bit 0 of data[1] the source's
// XdndTypeList (typeList, as PropertyAtoms read it). None left out, at most kMaxDndTypes.
bool XdndEnterHasTypeList(const long* data);
std::vector<unsigned long> XdndEnterTypes(const long* data, const std::vector<unsigned long>& typeList);

// The pasteboard types for another program's targets: "text/uri-list" as file URLs, the text
// targets as the string type, other names up to 256 bytes as themselves; targets that describe
// the selection (TARGETS, MULTIPLE, ...) left out; each type once.
std::vector<std::string> PasteboardTypesForTargets(const std::vector<std::string>& targets);
bool IsTextTarget(const std::string& name);
bool IsMetaTarget(const std::string& name);

// The URLs of a "text/uri-list" body (comments and blank lines dropped), at most 100,000.
std::vector<std::string> ParseUriList(const std::string& text);

}  // namespace plat::x11
