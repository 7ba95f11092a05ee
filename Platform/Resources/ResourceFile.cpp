/*
 * Reads and builds a big-endian container of typed resources, and keeps the opened files in a
 * process-wide registry. A file is a header, a table of fixed-size entries, then the names and
 * data that the entries point to by offsets from the file's start. Opening parses a file into
 * entries that own their bytes, so the disk is not needed again. Lookups search only the current
 * file, which opening, closing and UseResFile change.
 */
#include "Platform/Resources/ResourceFile.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "Platform/Foundation/Bytes.h"

namespace plat {

namespace {

constexpr uint8_t kMagic[4] = {'O', 'R', 'S', 'C'};
constexpr uint32_t kVersion = 1;
// Magic, version and count, 4 bytes each; an entry below is six 32-bit fields, 24 bytes.
constexpr size_t kHeaderSize = 12;
constexpr size_t kEntrySize = 24;
constexpr size_t kMaxName = 255;

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    StoreBE32(b, v);
    out.insert(out.end(), b, b + 4);
}

bool InRange(size_t size, uint32_t offset, uint32_t length) {
    // Subtracting avoids a sum that could wrap. With size 100 and offset 90, a length of 10 fits
    // and 11 does not; the first test keeps the subtraction valid.
    return offset <= size && length <= size - offset;
}

// References count up from 1 and are not reused after a close. The current one may name no open
// file; lookups then find nothing.
struct ResFileRegistry {
    std::mutex mutex;
    std::map<ResFileRef, std::vector<ResourceEntry>> files;
    ResFileRef current = kNoResFile;
    ResFileRef next = 1;
};

ResFileRegistry& Files() {
    static ResFileRegistry registry;
    return registry;
}

bool ReadFile(const std::string& path, std::vector<ResourceEntry>& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got = 0;
    bool ok = true;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        // Tested before appending, so an oversized or endless file is given up without being held
        // in memory.
        if (bytes.size() + got > kMaxResourceFileSize) {
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    // A read of 0 bytes means either the end or an error; only this call tells them apart.
    if (std::ferror(f)) ok = false;
    std::fclose(f);
    return ok && ParseResourceFile(bytes.data(), bytes.size(), out);
}

const ResourceEntry* FindCurrent(ResFileRegistry& r, uint32_t type, const std::string* name, int32_t id) {
    auto file = r.files.find(r.current);
    if (file == r.files.end()) return nullptr;
    for (const ResourceEntry& e : file->second) {
        if (e.type != type) continue;
        // A non-null name selects by name and ignores the id. The first match in file order wins
        // when entries repeat.
        if (name ? e.name == *name : e.id == id) return &e;
    }
    return nullptr;
}

ResourceHandle* MakeHandle(const ResourceEntry* e) {
    return e ? new ResourceHandle(e->data.data(), e->data.size()) : nullptr;
}

}  // namespace

bool ParseResourceFile(const uint8_t* bytes, size_t size, std::vector<ResourceEntry>& out) {
    out.clear();
    if (!bytes || size < kHeaderSize || size > kMaxResourceFileSize || std::memcmp(bytes, kMagic, 4) != 0 ||
        LoadBE32(bytes + 4) != kVersion)
        return false;
    const uint32_t count = LoadBE32(bytes + 8);
    // Division avoids overflow and limits the reserve below: a 60-byte file has room for (60 - 12)
    // / 24 = 2 entries, so a count of 3 is refused.
    if (count > kMaxResourceCount || (size - kHeaderSize) / kEntrySize < count) return false;
    out.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = bytes + kHeaderSize + size_t{i} * kEntrySize;
        ResourceEntry e;
        e.type = LoadBE32(p);
        e.id = int32_t(LoadBE32(p + 4));
        const uint32_t nameOffset = LoadBE32(p + 8);
        const uint32_t nameLength = LoadBE32(p + 12);
        const uint32_t dataOffset = LoadBE32(p + 16);
        const uint32_t dataLength = LoadBE32(p + 20);
        if (nameLength > kMaxName || !InRange(size, nameOffset, nameLength) ||
            !InRange(size, dataOffset, dataLength)) {
            // One bad entry rejects the whole file; clearing keeps callers from seeing a partial
            // list.
            out.clear();
            return false;
        }
        e.name.assign(reinterpret_cast<const char*>(bytes + nameOffset), nameLength);
        e.data.assign(bytes + dataOffset, bytes + dataOffset + dataLength);
        out.push_back(std::move(e));
    }
    return true;
}

std::vector<uint8_t> BuildResourceFile(const std::vector<ResourceEntry>& entries) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    PutBE32(out, kVersion);
    PutBE32(out, uint32_t(entries.size()));
    // Names and data start right after the table. One entry named "ab" with 3 data bytes puts its
    // name at 12 + 24 = 36 and its data at 38, and the file ends at 41.
    size_t offset = kHeaderSize + entries.size() * kEntrySize;
    for (const ResourceEntry& e : entries) {
        const size_t nameLength = e.name.size() > kMaxName ? kMaxName : e.name.size();
        PutBE32(out, e.type);
        PutBE32(out, uint32_t(e.id));
        PutBE32(out, uint32_t(offset));
        PutBE32(out, uint32_t(nameLength));
        PutBE32(out, uint32_t(offset + nameLength));
        PutBE32(out, uint32_t(e.data.size()));
        offset += nameLength + e.data.size();
    }
    for (const ResourceEntry& e : entries) {
        // Must cut names exactly as the first pass did, or the written offsets would no longer
        // match the bytes.
        const size_t nameLength = e.name.size() > kMaxName ? kMaxName : e.name.size();
        out.insert(out.end(), e.name.begin(), e.name.begin() + long(nameLength));
        out.insert(out.end(), e.data.begin(), e.data.end());
    }
    return out;
}

ResFileRef OpenResFile(const std::string& path) {
    std::vector<ResourceEntry> entries;
    // Reading and parsing happen before the lock, so a failure leaves the registry and the current
    // file untouched.
    if (!ReadFile(path, entries)) return kNoResFile;
    ResFileRegistry& r = Files();
    std::lock_guard<std::mutex> lock(r.mutex);
    const ResFileRef ref = r.next++;
    r.files[ref] = std::move(entries);
    r.current = ref;
    return ref;
}

bool OpenSystemResFile(const std::string& path) {
    std::vector<ResourceEntry> entries;
    if (!ReadFile(path, entries)) return false;
    ResFileRegistry& r = Files();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Replaces an earlier system file under its fixed reference and, unlike OpenResFile, does not
    // change the current one.
    r.files[kSystemResFile] = std::move(entries);
    return true;
}

void CloseResFile(ResFileRef ref) {
    ResFileRegistry& r = Files();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.files.erase(ref);
    // Falls back to the highest reference still open: with 1, 2 and 3 open and 3 current, closing
    // 3 selects 2. Closing a file that is not current leaves the choice alone.
    if (r.current == ref) r.current = r.files.empty() ? kNoResFile : r.files.rbegin()->first;
}

ResFileRef CurResFile() {
    ResFileRegistry& r = Files();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.current;
}

void UseResFile(ResFileRef ref) {
    ResFileRegistry& r = Files();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Not checked against the open files; an unknown reference makes lookups return null.
    r.current = ref;
}

ResourceHandle* Get1Resource(uint32_t type, int32_t id) {
    ResFileRegistry& r = Files();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The handle is made under the same lock as the search, so a close on another thread cannot
    // free the entry in between.
    return MakeHandle(FindCurrent(r, type, nullptr, id));
}

ResourceHandle* Get1NamedResource(uint32_t type, const std::string& name) {
    ResFileRegistry& r = Files();
    std::lock_guard<std::mutex> lock(r.mutex);
    return MakeHandle(FindCurrent(r, type, &name, 0));
}

}  // namespace plat
