/*
 * Holds typed data for exchange between a writer and a reader, with each type an Entry that is
 * promised, bytes or an array. Writers reach entries through Slot, which adds missing types, and
 * the data readers go through Resolve, which asks the owner to fill a promise first. Changes to
 * types or data end in Changed, which calls the hook. Only DeclareTypes and ClearContents raise
 * the change count. Separately, types map to four-character codes through a fixed table, then the
 * registered pairs, then the code's own text.
 */
#include "Platform/AppKit/Pasteboard.h"

#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Foundation/Bytes.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/FileRef.h"

namespace plat {

namespace {

struct TypeCode {
    const char* type;
    uint32_t code;
};

// Known types and their codes.
constexpr TypeCode kTypeCodes[] = {
    {Pasteboard::kTypeString, 0x75746638},     // 'utf8'
    {"public.utf16-plain-text", 0x75747874},   // 'utxt'
    {Pasteboard::kTypeFileURL, 0x6675726C},    // 'furl'
    {Pasteboard::kTypeURL, 0x75726C20},        // 'url '
    {Pasteboard::kTypeFileNames, 0x68667320},  // 'hfs '
    {"public.png", 0x504E4766},                // 'PNGf'
    {"public.tiff", 0x54494646},               // 'TIFF'
    {"public.rtf", 0x52544620},                // 'RTF '
};

struct NamedCode {
    std::string type;
    uint32_t code;
};

// The lock guards codes. The mapping functions have no main-thread check, unlike the pasteboard's
// contents.
struct Registered {
    std::mutex lock;
    std::vector<NamedCode> codes;
};

// Allocated once and kept until exit, so it is still usable while other static objects are
// destroyed.
Registered& RegisteredCodes() {
    static Registered* const registered = new Registered;
    return *registered;
}

// Leaves the output untouched when the type is not registered.
bool RegisteredCode(std::string_view type, uint32_t* code) {
    Registered& r = RegisteredCodes();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const NamedCode& nc : r.codes)
        if (nc.type == type) {
            *code = nc.code;
            return true;
        }
    return false;
}

bool RegisteredType(uint32_t code, std::string* type) {
    Registered& r = RegisteredCodes();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const NamedCode& nc : r.codes)
        if (nc.code == code) {
            *type = nc.type;
            return true;
        }
    return false;
}
}  // namespace

// A new entry starts out promised, the default form, until a setter stores something.
Pasteboard::Entry Pasteboard::MakeEntry(std::string_view type) {
    Entry e;
    e.type = std::string(type);
    return e;
}

Pasteboard::Pasteboard(std::string name) : fName(std::move(name)) {}

// The owner is told while the members still exist, as they are destroyed after this body.
Pasteboard::~Pasteboard() {
    TellOwnerGone();
}

// The three shared pasteboards keep their creating reference, so they live until exit.
Pasteboard* Pasteboard::General() {
    static Pasteboard* const board = new Pasteboard("general");
    return board;
}

Pasteboard* Pasteboard::Drag() {
    static Pasteboard* const board = new Pasteboard("drag");
    return board;
}

Pasteboard* Pasteboard::Selection() {
    static Pasteboard* const board = new Pasteboard("selection");
    return board;
}

Ref<Pasteboard> Pasteboard::CreateUnique() {
    static uint64_t serial = 0;
    return Adopt(new Pasteboard("unique-" + std::to_string(++serial)));
}

// The owner is cleared before the call, so a callback that clears the pasteboard again does not
// tell it twice.
void Pasteboard::TellOwnerGone() {
    if (PasteboardOwner* owner = std::exchange(fOwner, nullptr)) owner->PasteboardChangedOwner(this);
}

void Pasteboard::Changed() {
    if (fHook) fHook(this, fHookContext);
}

// The new owner and types are in place before the former owner is told, so its callback sees the
// new state. An owner that declares again is not told it lost the pasteboard.
int64_t Pasteboard::DeclareTypes(const std::vector<std::string>& types, PasteboardOwner* owner) {
    PLAT_DCHECK_MAIN_THREAD();
    PasteboardOwner* former = std::exchange(fOwner, owner);
    fEntries.clear();
    ++fChangeCount;
    // Empty names and repeats are skipped: {"a", "", "a"} leaves one entry.
    for (const std::string& type : types)
        if (!type.empty() && !Find(type)) fEntries.push_back(MakeEntry(type));
    if (former && former != owner) former->PasteboardChangedOwner(this);
    Changed();
    return fChangeCount;
}

int64_t Pasteboard::ClearContents() {
    PLAT_DCHECK_MAIN_THREAD();
    fEntries.clear();
    ++fChangeCount;
    TellOwnerGone();
    Changed();
    return fChangeCount;
}

// Unlike DeclareTypes, keeps the entries already held and the change count.
int64_t Pasteboard::AddTypes(const std::vector<std::string>& types, PasteboardOwner* owner) {
    PLAT_DCHECK_MAIN_THREAD();
    // An existing owner stays, and is then the one asked for the added types too.
    if (!fOwner) fOwner = owner;
    for (const std::string& type : types)
        if (!type.empty() && !Find(type)) fEntries.push_back(MakeEntry(type));
    Changed();
    return fChangeCount;
}

// Clears the owner without calling it, and only if it is still the current one. Its unfilled
// entries remain listed, but reading them fails.
void Pasteboard::ForgetOwner(PasteboardOwner* owner) {
    if (owner && fOwner == owner) fOwner = nullptr;
}

// The pointer lasts only until fEntries next grows or is cleared.
Pasteboard::Entry* Pasteboard::Find(std::string_view type) {
    for (Entry& e : fEntries)
        if (e.type == type) return &e;
    return nullptr;
}

const Pasteboard::Entry* Pasteboard::Find(std::string_view type) const {
    for (const Entry& e : fEntries)
        if (e.type == type) return &e;
    return nullptr;
}

// Finds the entry or appends a promised one for the caller to fill; null for an empty type.
Pasteboard::Entry* Pasteboard::Slot(std::string_view type) {
    if (type.empty()) return nullptr;
    if (Entry* e = Find(type)) return e;
    fEntries.push_back(MakeEntry(type));
    return &fEntries.back();
}

bool Pasteboard::SetData(std::string_view type, const void* bytes, size_t size) {
    PLAT_DCHECK_MAIN_THREAD();
    // Null with size 0 is accepted and stores empty data, which readers get as a success, unlike
    // an unkept promise.
    if (!bytes && size) return false;
    Entry* e = Slot(type);
    if (!e) return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    e->form = Entry::Form::kBytes;
    e->bytes.assign(p, p + size);
    // An entry holds one form at a time, so the other form's storage is emptied.
    e->elements.clear();
    Changed();
    return true;
}

bool Pasteboard::SetData(std::string_view type, std::vector<uint8_t>&& bytes) {
    PLAT_DCHECK_MAIN_THREAD();
    Entry* e = Slot(type);
    if (!e) return false;
    e->form = Entry::Form::kBytes;
    e->bytes = std::move(bytes);
    e->elements.clear();
    Changed();
    return true;
}

// The length is passed along, so NUL bytes inside the text are kept.
bool Pasteboard::SetString(std::string_view type, std::string_view text) {
    return SetData(type, text.data(), text.size());
}

bool Pasteboard::SetArray(std::string_view type, std::vector<PasteboardElement> elements) {
    PLAT_DCHECK_MAIN_THREAD();
    Entry* e = Slot(type);
    if (!e) return false;
    e->form = Entry::Form::kArray;
    e->bytes.clear();
    e->elements = std::move(elements);
    Changed();
    return true;
}

bool Pasteboard::SetDataArray(std::string_view type, const std::vector<std::vector<uint8_t>>& items) {
    std::vector<PasteboardElement> elements;
    elements.reserve(items.size());
    for (const auto& item : items) elements.push_back({PasteboardElement::Kind::kData, item});
    return SetArray(type, std::move(elements));
}

// Both lists are built before either is stored, so one bad path leaves the pasteboard unchanged.
// Success runs the change hook twice, once for each type.
bool Pasteboard::SetFileURLs(const std::vector<std::string>& paths) {
    std::vector<PasteboardElement> urls, names;
    for (const std::string& path : paths) {
        const URL url = URL::FileURLWithPath(path);
        if (url.IsEmpty()) return false;
        const std::string& text = url.String();
        urls.push_back({PasteboardElement::Kind::kString, {text.begin(), text.end()}});
        names.push_back({PasteboardElement::Kind::kString, {path.begin(), path.end()}});
    }
    return SetArray(kTypeFileURL, std::move(urls)) && SetArray(kTypeFileNames, std::move(names));
}

std::vector<std::string> Pasteboard::Types() const {
    std::vector<std::string> types;
    types.reserve(fEntries.size());
    for (const Entry& e : fEntries) types.push_back(e.type);
    return types;
}

// Also true for a type that is only promised; the owner is not asked.
bool Pasteboard::HasType(std::string_view type) const {
    return Find(type) != nullptr;
}

// The order of the candidates decides, not the order of declaration.
std::string Pasteboard::AvailableType(const std::vector<std::string>& candidates) const {
    for (const std::string& c : candidates)
        if (Find(c)) return c;
    return std::string();
}

// Returns the entry even if its promise was not kept, so callers must check the form.
Pasteboard::Entry* Pasteboard::Resolve(std::string_view type) {
    Entry* e = Find(type);
    if (!e || e->form != Entry::Form::kPromised) return e;
    // Asked once at a time: a provider that reads its own promise gets nothing.
    if (!fOwner || fProviding) return e;
    // A copy of its own, so the name stays valid if the owner changes the storage behind the view.
    const std::string name(type);
    PasteboardOwner* owner = fOwner;
    // Counts for the whole pasteboard, not one type: while a provider runs, reading any other
    // promised type here does not ask the owner either.
    ++fProviding;
    owner->ProvideData(this, name);
    --fProviding;
    return Find(name);  // the provider may have added types
}

// A null out still makes the owner keep its promise, and only reports whether bytes are there.
bool Pasteboard::DataForType(std::string_view type, std::vector<uint8_t>* out) {
    PLAT_DCHECK_MAIN_THREAD();
    const Entry* e = Resolve(type);
    if (!e || e->form != Entry::Form::kBytes) return false;
    if (out) *out = e->bytes;
    return true;
}

bool Pasteboard::StringForType(std::string_view type, std::string* out) {
    PLAT_DCHECK_MAIN_THREAD();
    const Entry* e = Resolve(type);
    if (!e || e->form != Entry::Form::kBytes) return false;
    if (out) out->assign(reinterpret_cast<const char*>(e->bytes.data()), e->bytes.size());
    return true;
}

bool Pasteboard::ArrayForType(std::string_view type, std::vector<PasteboardElement>* out) {
    PLAT_DCHECK_MAIN_THREAD();
    const Entry* e = Resolve(type);
    if (!e || e->form != Entry::Form::kArray) return false;
    if (out) *out = e->elements;
    return true;
}

// Tries an array of URLs, then a single URL, then the file names. The output is written only on
// success, and an empty array still counts as success.
bool Pasteboard::FileURLs(std::vector<std::string>* urls) {
    std::vector<std::string> found;
    std::vector<PasteboardElement> elements;
    std::string one;
    if (ArrayForType(kTypeFileURL, &elements)) {
        for (const PasteboardElement& el : elements) found.emplace_back(el.bytes.begin(), el.bytes.end());
    } else if (StringForType(kTypeFileURL, &one)) {
        found.push_back(one);
    } else if (ArrayForType(kTypeFileNames, &elements)) {
        for (const PasteboardElement& el : elements) {
            // Only string elements can be paths; others, and paths that give no URL, are left out
            // without failing the call.
            if (el.kind != PasteboardElement::Kind::kString) continue;
            const URL url = URL::FileURLWithPath(std::string(el.bytes.begin(), el.bytes.end()));
            if (!url.IsEmpty()) found.push_back(url.String());
        }
    } else {
        return false;
    }
    if (urls) *urls = std::move(found);
    return true;
}

bool Pasteboard::FileNames(std::vector<std::string>* paths) {
    std::vector<std::string> found;
    std::vector<PasteboardElement> elements;
    if (ArrayForType(kTypeFileNames, &elements)) {
        for (const PasteboardElement& el : elements)
            if (el.kind == PasteboardElement::Kind::kString)
                found.emplace_back(el.bytes.begin(), el.bytes.end());
    } else {
        // Reached only without a file-names array, so FileURLs can succeed here only through the
        // URL type. URLs without a path are dropped.
        std::vector<std::string> urls;
        if (!FileURLs(&urls)) return false;
        for (const std::string& u : urls) {
            std::string path = URL(u).Path();
            if (!path.empty()) found.push_back(std::move(path));
        }
    }
    if (paths) *paths = std::move(found);
    return true;
}

// Returns 0 when the type has no code. The fixed table comes first, then registered pairs, then
// text of up to four bytes.
uint32_t Pasteboard::CodeForType(std::string_view type) {
    for (const TypeCode& tc : kTypeCodes)
        if (type == tc.type) return tc.code;
    uint32_t registered = 0;
    if (RegisteredCode(type, &registered)) return registered;
    if (type.empty() || type.size() > 4) return 0;
    // A code's text: blanks that led the code were dropped, so shorter text is right-aligned.
    uint8_t b[4] = {' ', ' ', ' ', ' '};
    // "TXT" gets a pad of 1 and becomes ' ', 'T', 'X', 'T', or 0x20545854.
    const size_t pad = 4 - type.size();
    for (size_t i = 0; i < type.size(); ++i) {
        // TypeForCode stops at a NUL, so such text could not be turned back into the same type.
        if (type[i] == 0) return 0;
        b[pad + i] = static_cast<uint8_t>(type[i]);
    }
    return LoadBE32(b);
}

std::string Pasteboard::TypeForCode(uint32_t code) {
    for (const TypeCode& tc : kTypeCodes)
        if (tc.code == code) return tc.type;
    std::string registered;
    if (RegisteredType(code, &registered)) return registered;
    char text[5];
    FourCCToText(code, text);
    std::string out;
    // Only leading blanks are dropped: ' TXT' gives "TXT", while 'AB  ' keeps its trailing two.
    // Four blanks give an empty result.
    for (int i = 0; i < 4; ++i) {
        if (text[i] == 0) break;
        if (text[i] == ' ' && out.empty()) continue;
        out.push_back(text[i]);
    }
    return out;
}

// Joining the same pair again succeeds without adding it.
bool Pasteboard::RegisterTypeCode(std::string_view type, uint32_t code) {
    if (code == 0 || type.empty()) return false;
    // A match on just one half is a conflict: "public.png" with a code other than its own is
    // refused.
    for (const TypeCode& tc : kTypeCodes)
        if (type == tc.type || code == tc.code) return type == tc.type && code == tc.code;
    Registered& r = RegisteredCodes();
    // Held over both the search and the insertion, so two threads cannot register conflicting
    // pairs.
    std::lock_guard<std::mutex> hold(r.lock);
    for (const NamedCode& nc : r.codes)
        if (nc.type == type || nc.code == code) return nc.type == type && nc.code == code;
    r.codes.push_back({std::string(type), code});
    return true;
}

}  // namespace plat
