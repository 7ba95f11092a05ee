/*
 * Holds fixture definitions in one sorted record array and supplies the derived values and grouped
 * edits of a single definition. Loading walks a folder, parses a file into a detached record,
 * checks it, names it after the file and hands it to Add, which places or deletes it. Lookups by
 * name share one binary search, so they depend on the array staying sorted and its names unique.
 * The edit methods work through a record reference and treat stored counts and array lengths as
 * values that may disagree.
 */
#include "Orbilume/CSources/Led/CDimDefStore.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "Common/Container/CArray.h"
#include "Common/Stream/CMemStream.h"
#include "Lib3/LSources/CoreData/CRecordUndo.h"
#include "Lib3/LSources/CoreData/XmlDocument.h"
#include "Lib3/LSources/CoreString/LString.h"
#include "Orbilume/CSources/Document/CDimTypes.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/FileIO.h"

namespace {

using T = CDimTypes;

// The view borrows the characters of the record's name, so use it before the record is deleted or
// renamed.
std::string_view DefNameOf(const CRecord* def) {
    const LString& name = def->GetString(T::kDidfName);
    return {name.CStr(), name.Length()};
}

// An absent array counts as empty, so callers need no null test of their own.
uint32_t IntCount(const CRecord* def, uint32_t field) {
    const CArrayBase* a = def->GetArray(field);
    return a ? a->Count() : 0;
}

// Precondition: i is below IntCount for the same field, since neither the array nor the index is
// tested here.
int32_t IntAt(const CRecord* def, uint32_t field, uint32_t i) {
    return *static_cast<const int32_t*>(def->GetArray(field)->At(i));
}

// Brackets edits into one undo group of the editor.
class Group {
public:
    explicit Group(LHandler* editor) : mToken(CRecordUndo::BeginGroup(editor)) {}
    // Closing in the destructor ends the group on early returns too, which the edit methods rely
    // on.
    ~Group() { CRecordUndo::EndGroup(mToken); }
    // A copy would end the same group twice.
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;

private:
    void* mToken;
};

// True when the text holds one closed DIDF root element and nothing but blanks after it.
bool RootClosed(std::string_view text) {
    size_t end = text.size();
    while (end > 0 &&
           (text[end - 1] == ' ' || text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == '\t'))
        --end;
    text = text.substr(0, end);
    if (text.ends_with("</YOBM_DIDF>")) return true;
    if (!text.ends_with("/>")) return false;
    // For a self-closing end, the last opening bracket must start the root itself. If it starts a
    // child element, the root is still open and the text is refused. The root's opening is 10
    // characters long, so the character at open + 10 must end the name; a longer name with the
    // same beginning fails.
    const size_t open = text.rfind('<');
    return open != std::string_view::npos && text.substr(open).starts_with("<YOBM_DIDF") &&
           (text.size() > open + 10 && (text[open + 10] == ' ' || text[open + 10] == '/' ||
                                        text[open + 10] == '\t' || text[open + 10] == '\n'));
}

}  // namespace

// On success the caller owns the returned record. Each refusal after the record exists deletes it
// first, so a null result leaves nothing to free.
CRecord* CDimDefStore::ReadDefinition(std::string_view text, std::string& reason) {
    if (text.size() > kMaxFileBytes) {
        reason = "too large";
        return nullptr;
    }
    if (!RootClosed(text) || text.find("<YOBM_DIDF") == std::string_view::npos) {
        reason = "not a closed definition document";
        return nullptr;
    }
    // The text is a read-only view, so the stream gets a buffer of its own, which must outlive the
    // reading.
    std::string copy(text);
    CRecord* def = CRecord::New(CDimTypes::Didf());
    if (!def) {
        reason = "out of memory";
        return nullptr;
    }
    CMemStream in(copy.data(), static_cast<uint32_t>(copy.size()));
    // A failed read may have filled part of the record, so the whole record is discarded.
    if (ReadXmlDocument(in, CRecordRef(&def)) != 1) {
        CRecord::Delete(def);
        reason = "not a definition document";
        return nullptr;
    }
    const uint32_t columns = def->GetUInt(T::kDidfColumns), rows = def->GetUInt(T::kDidfRows);
    // Both sides are tested, because a zero side would leave no dots. The largest grid accepted is
    // 170 by 170, or 28900 dots.
    if (columns == 0 || rows == 0 || columns > kMaxDots || rows > kMaxDots) {
        CRecord::Delete(def);
        reason = "dot grid out of range";
        return nullptr;
    }
    return def;
}

CRecord* CDimDefStore::ReadDefinitionFile(const std::string& path, std::string& reason) {
    std::string text;
    // Passing the limit lets the reader refuse a large file itself; ReadDefinition repeats the
    // test for text that did not come from a file.
    switch (plat::ReadWholeFile(path, kMaxFileBytes, text)) {
        case plat::ReadFileResult::kOk:
            break;
        case plat::ReadFileResult::kTooLarge:
            reason = "too large";
            return nullptr;
        default:
            reason = "unreadable";
            return nullptr;
    }
    return ReadDefinition(text, reason);
}

void CDimDefStore::LoadAll(const std::string& builtInFolder, const std::string& userFolder) {
    // Built-in definitions go first because Add keeps the earlier of two equal names.
    if (!builtInFolder.empty()) LoadFolder(builtInFolder, false);
    if (!userFolder.empty()) LoadFolder(userFolder, true);
}

void CDimDefStore::LoadFolder(const std::string& folder, bool user) {
    PLAT_DCHECK_MAIN_THREAD();
    // One counter is shared by the whole walk, so sub-folders draw on the same budget as their
    // parent.
    uint32_t entries = 0;
    Walk(folder, user, 0, entries);
}

void CDimDefStore::Walk(const std::string& folder, bool user, uint32_t depth, uint32_t& entries) {
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened is skipped without an entry in the report.
    if (!dir) return;
    std::vector<std::string> names;
    while (const dirent* e = readdir(dir)) {
        // Hidden names, "." and ".." count too, as the test for them comes later. Names collected
        // before the limit are still loaded, but the raised counter then keeps the walk out of
        // further sub-folders.
        if (++entries > kMaxEntries) break;
        if (e->d_name[0] == '.') continue;  // hidden, "." and ".."
        names.emplace_back(e->d_name);
    }
    // Closing before the recursion keeps one directory handle open at a time, however deep the
    // walk goes.
    closedir(dir);
    // readdir promises no order. Sorting makes it repeatable which of two equally named files
    // wins: with sub-folders "a" and "b", the file in "a" is added first and kept.
    std::sort(names.begin(), names.end());
    const std::string prefix = folder + "/";
    for (const std::string& name : names) {
        const std::string path = prefix + name;
        struct stat st;
        // lstat reports a link as a link, so a link to a folder fails the directory test below and
        // cannot lead the walk in a circle.
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The top folder has depth 0, so with a limit of 8 the depths 0 to 7 are read.
            if (depth + 1 < kMaxDepth && entries <= kMaxEntries) Walk(path, user, depth + 1, entries);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            // A link to a file is read; one to a folder is never entered.
            if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        } else if (!S_ISREG(st.st_mode)) {
            continue;
        }
        std::string reason;
        CRecord* def = ReadDefinitionFile(path, reason);
        if (!def) {
            mReport.push_back({path, reason});
            continue;
        }
        // The definition is named after its file, whatever its 'dfid' says.
        def->StringSlot(T::kDidfName) = LString(name.c_str(), static_cast<uint32_t>(name.size()));
        def->Slot(T::kDidfUser).u8 = user ? 1 : 0;
        // Add takes the record over, so def is not used after this call. A refused duplicate
        // leaves the path of the first file in place.
        if (Add(def) && user) mFiles[name] = path;
    }
}

std::string CDimDefStore::FileOf(std::string_view name) const {
    auto it = mFiles.find(std::string(name));
    return it == mFiles.end() ? std::string() : it->second;
}

void CDimDefStore::SetFileOf(std::string_view name, const std::string& path) {
    // An empty path forgets the entry, after which FileOf answers as for an unknown name.
    if (path.empty())
        mFiles.erase(std::string(name));
    else
        mFiles[std::string(name)] = path;
}

CDimDefStore::CDimDefStore() : CRecordHolder(CRecord::New(CDimTypes::Dids())) {}

uint32_t CDimDefStore::Count() const {
    // A missing root counts as empty, and the index tests in At and RefAt then keep them from
    // using it.
    return Root() ? Root()->ArrayCount(T::kDidsDefinitions) : 0;
}

CRecord* CDimDefStore::At(uint32_t index) const {
    return index < Count() ? Root()->GetElement(T::kDidsDefinitions, index) : nullptr;
}

CRecordRef CDimDefStore::RefAt(uint32_t index) const {
    if (index >= Count()) return CRecordRef();
    // The reference is built from the address of the array slot, which is why a change of the
    // array ends its validity.
    return CRecordRef(&(*Root()->GetRecordArray(T::kDidsDefinitions))[index]);
}

CRecordRef CDimDefStore::RefOf(std::string_view name) const {
    const uint32_t bound = UpperBound(name);
    return bound > 0 && DefNameOf(At(bound - 1)) == name ? RefAt(bound - 1) : CRecordRef();
}

// A match, if there is one, sits just before the returned index. With names A, C, E and "C"
// sought, mid 1 moves lo to 2, mid 2 moves hi to 2, and the result 2 points past C. For "B" the
// result is 1, and entry 0 does not match.
uint32_t CDimDefStore::UpperBound(std::string_view name) const {
    uint32_t lo = 0, hi = Count();
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (name < DefNameOf(At(mid)))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

CRecord* CDimDefStore::Find(std::string_view name) const {
    const uint32_t bound = UpperBound(name);
    if (bound == 0) return nullptr;
    CRecord* before = At(bound - 1);
    return DefNameOf(before) == name ? before : nullptr;
}

bool CDimDefStore::Add(CRecord* definition) {
    PLAT_DCHECK_MAIN_THREAD();
    if (!definition) return false;
    // A record of another type or with a taken name is deleted here, so the caller must drop its
    // pointer after a false.
    if (definition->Type() != CDimTypes::Didf() || Find(DefNameOf(definition))) {
        CRecord::Delete(definition);
        return false;
    }
    return RootRef().InsertRecord(nullptr, T::kDidsDefinitions, UpperBound(DefNameOf(definition)),
                                  definition);
}

bool CDimDefStore::AddNew(std::string_view name, bool user) {
    CRecord* def = CRecord::New(CDimTypes::Didf());
    if (!def) return false;
    def->StringSlot(T::kDidfName) = LString(name.data(), static_cast<uint32_t>(name.size()));
    def->Slot(T::kDidfUser).u8 = user ? 1 : 0;
    return Add(def);
}

bool CDimDefStore::AddEmbedded(CRecord* definition) {
    // The type is checked before the slots are written, as they belong to this record type. Null
    // and foreign records go on to Add, which refuses them.
    if (definition && definition->Type() == CDimTypes::Didf()) {
        definition->Slot(T::kDidfUser).u8 = 1;
        definition->Slot(T::kDidfEmbedded).u8 = 1;
    }
    return Add(definition);
}

bool CDimDefStore::Delete(LHandler* editor, std::string_view name) {
    PLAT_DCHECK_MAIN_THREAD();
    const uint32_t bound = UpperBound(name);
    if (bound == 0 || DefNameOf(At(bound - 1)) != name) return false;
    RootRef().DeleteElement(editor, T::kDidsDefinitions, bound - 1);
    return true;
}

uint32_t CDimDefStore::PreChannels(const CRecord* def) {
    // Prefix and suffix apply to composition 0 alone; for other compositions a stored count is
    // ignored.
    return def->GetByte(T::kDidfComposition) == 0 ? def->GetByte(T::kDidfPrefixCount) : 0;
}

uint32_t CDimDefStore::PostChannels(const CRecord* def) {
    return def->GetByte(T::kDidfComposition) == 0 ? def->GetByte(T::kDidfSuffixCount) : 0;
}

uint32_t CDimDefStore::CodeChannels(const CRecord* def) {
    // Signed arithmetic keeps counts larger than the array from wrapping. Five entries with prefix
    // 1 and suffix 1 give 3; three entries with 2 and 2 give -1, returned as 0.
    const int64_t n = int64_t{IntCount(def, T::kDidfChannels)} - def->GetByte(T::kDidfPrefixCount) -
                      def->GetByte(T::kDidfSuffixCount);
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

uint32_t CDimDefStore::ChannelsPerDot(const CRecord* def) {
    switch (def->GetByte(T::kDidfComposition)) {
        case 0:
            return CodeChannels(def);
        case 2:
        case 3:
            return 4;
        default:
            return 3;
    }
}

uint64_t CDimDefStore::Footprint(const CRecord* def) {
    // Widening the first factor makes the whole product 64 bits. Prefix and suffix are added once,
    // not per dot: 3 code channels on a 4 by 5 grid with prefix 2 and suffix 1 give 60 + 3 = 63.
    uint64_t slots =
        uint64_t{ChannelsPerDot(def)} * def->GetUInt(T::kDidfColumns) * def->GetUInt(T::kDidfRows);
    if (def->GetByte(T::kDidfComposition) == 0)
        slots += def->GetByte(T::kDidfPrefixCount) + def->GetByte(T::kDidfSuffixCount);
    return slots;
}

int32_t CDimDefStore::DotOrder(const CRecord* def, uint32_t index) {
    if (index < IntCount(def, T::kDidfDotOrder)) return IntAt(def, T::kDidfDotOrder, index);
    // A dot without a stored entry keeps its natural number, counted from 1, so index 4 reads as
    // 5. Normalize relies on this when it trims the array.
    return static_cast<int32_t>(index + 1);
}

int32_t CDimDefStore::ChannelCode(const CRecord* def, uint32_t index) {
    return index < IntCount(def, T::kDidfChannels) ? IntAt(def, T::kDidfChannels, index) : 0;
}

uint32_t CDimDefStore::CodeArrayLength(const CRecord* def) {
    // The stored counts may claim more entries than exist: an array of 3 with prefix 2 and suffix
    // 2 gives 4.
    return std::max<uint32_t>(IntCount(def, T::kDidfChannels),
                              def->GetByte(T::kDidfPrefixCount) + def->GetByte(T::kDidfSuffixCount));
}

bool CDimDefStore::SetDotOrder(LHandler* editor, CRecordRef def, uint32_t index, int32_t value) {
    // The index limit also bounds how many padding entries one call can insert.
    if (!def || def->Type() != CDimTypes::Didf() || index >= (1u << 20)) return false;
    Group group(editor);
    uint32_t count = IntCount(def.Get(), T::kDidfDotOrder);
    if (count <= index) {
        // Padding uses the numbers DotOrder already returned, so the other dots read as before.
        // Setting index 3 of an empty array inserts 1, 2, 3, 4 and then replaces the 4.
        Group padding(editor);
        for (; count <= index; ++count)
            if (!def.InsertArrayValue(editor, T::kDidfDotOrder, count, static_cast<int32_t>(count + 1)))
                return false;
    }
    return def.SetArrayValue(editor, T::kDidfDotOrder, index, value);
}

void CDimDefStore::Normalize(LHandler* editor, CRecordRef def) {
    if (!def || def->Type() != CDimTypes::Didf()) return;
    Group group(editor);
    // Trailing entries equal to their natural number are dropped: 2, 1, 3, 4 becomes 2, 1, and
    // DotOrder returns the same values. The loop counts n down itself, so a refused removal cannot
    // keep it running.
    for (uint32_t n = IntCount(def.Get(), T::kDidfDotOrder);
         n > 0 && IntAt(def.Get(), T::kDidfDotOrder, n - 1) == static_cast<int32_t>(n); --n)
        (void)def.RemoveArrayValue(editor, T::kDidfDotOrder, n - 1);
    // Other compositions have a fixed channel count per dot, so these fields no longer affect the
    // footprint.
    if (def->GetByte(T::kDidfComposition) != 0) {
        (void)def.SetByte(editor, T::kDidfPrefixCount, 0);
        (void)def.SetByte(editor, T::kDidfSuffixCount, 0);
        (void)def.SetArray(editor, T::kDidfChannels, nullptr, 0);
    }
}

void CDimDefStore::SetPreChannels(LHandler* editor, CRecordRef def, uint32_t n) {
    // The count is stored in one byte, hence the limit of 255.
    if (!def || def->Type() != CDimTypes::Didf() || n > 255) return;
    uint32_t have = def->GetByte(T::kDidfPrefixCount);
    if (n == have) return;
    Group group(editor);
    // The stored count may claim more entries than the array holds.
    have = std::min(have, IntCount(def.Get(), T::kDidfChannels));
    // Growing and shrinking happen at the end of the prefix block, so the codes behind it move as
    // a whole. Prefix 1 with codes 7, 1, 2 raised to 3 gives 7, 0, 0, 1, 2.
    for (; have < n; ++have) (void)def.InsertArrayValue(editor, T::kDidfChannels, have, int32_t{0});
    for (; have > n; --have) (void)def.RemoveArrayValue(editor, T::kDidfChannels, have - 1);
    (void)def.SetByte(editor, T::kDidfPrefixCount, static_cast<uint8_t>(n));
}

void CDimDefStore::SetPostChannels(LHandler* editor, CRecordRef def, uint32_t n) {
    if (!def || def->Type() != CDimTypes::Didf() || n > 255) return;
    uint32_t have = def->GetByte(T::kDidfSuffixCount);
    if (n == have) return;
    Group group(editor);
    have = std::min(have, IntCount(def.Get(), T::kDidfChannels));
    // Suffix entries are appended at the end; the array length is read again on each pass because
    // the insertion has changed it.
    for (; have < n; ++have)
        (void)def.InsertArrayValue(editor, T::kDidfChannels, IntCount(def.Get(), T::kDidfChannels),
                                   int32_t{0});
    for (; have > n; --have)
        (void)def.RemoveArrayValue(editor, T::kDidfChannels, IntCount(def.Get(), T::kDidfChannels) - 1);
    (void)def.SetByte(editor, T::kDidfSuffixCount, static_cast<uint8_t>(n));
}

void CDimDefStore::SetCodeChannels(LHandler* editor, CRecordRef def, uint32_t n) {
    if (!def || def->Type() != CDimTypes::Didf() || n > 4096) return;
    Group group(editor);
    const uint32_t pre =
        std::min<uint32_t>(def->GetByte(T::kDidfPrefixCount), IntCount(def.Get(), T::kDidfChannels));
    uint32_t have = CodeChannels(def.Get());
    // Codes lie between prefix and suffix. With five entries, prefix 1 and suffix 1, have is 3:
    // growing inserts at index 4, before the suffix, and shrinking removes index 3.
    for (; have < n; ++have) (void)def.InsertArrayValue(editor, T::kDidfChannels, pre + have, int32_t{0});
    for (; have > n; --have) (void)def.RemoveArrayValue(editor, T::kDidfChannels, pre + have - 1);
}

bool CDimDefStore::SetChannelCode(LHandler* editor, CRecordRef def, uint32_t index, int32_t value) {
    if (!def || def->Type() != CDimTypes::Didf() || index >= 4096) return false;
    Group group(editor);
    // Zero is what ChannelCode returns past the end, so padding leaves the other channels reading
    // as they did.
    if (!def.PadArray(editor, T::kDidfChannels, int32_t{0}, index + 1)) return false;
    return def.SetArrayValue(editor, T::kDidfChannels, index, value);
}
