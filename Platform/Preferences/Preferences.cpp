/*
 * Keeps one tree of nodes per application id in a process-wide registry and moves it to and from a
 * property-list file. AppValue loads a tree on first use; AppDictionary hands out a dictionary
 * below its root, which the Dict functions then read and change in place. Nothing reaches the disk
 * until Synchronize turns the whole tree back into a value and writes it. The registry's mutex is
 * held inside the Preferences methods only, so work on nodes relies on the main-thread rule.
 */
#include "Platform/Preferences/Preferences.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/Foundation/FileIO.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Foundation/TextEncoding.h"

namespace plat {

// A node of an application's value. Dictionaries hold their entries in order, each child at a fixed
// address until it is replaced or removed; any other value is held whole.
struct PrefNode {
    // Tells which of the two members below is in use: entries when true, value when false.
    bool dictionary = false;
    Value value;
    // Children sit behind pointers so that growth of the vector moves only the pointers; a node
    // already handed out stays where it is when siblings are added.
    std::vector<std::pair<std::string, std::unique_ptr<PrefNode>>> entries;
};

namespace {

// 16 << 20 is 16,777,216 bytes, or 16 MiB.
constexpr size_t kMaxFileSize = size_t{16} << 20;
// The root and 64 levels below it.
constexpr uint32_t kMaxDepth = 65;

// New preferences are private to the user: 0600 files in 0700 folders.
constexpr AtomicWriteOptions kPreferencesWrite{.mode = 0600, .makeFolders = true, .folderMode = 0700};

using NodePtr = std::unique_ptr<PrefNode>;

// The mutex guards both maps and the current id. It is not recursive, so a method holding it must
// not call CurrentApplicationId.
struct Registry {
    std::mutex mutex;
    // Owned here, so a process need not call Reset for its values to be freed at exit.
    std::map<std::string, NodePtr> values;
    // Kept copies that reading an application's file set aside, until the application takes them.
    std::map<std::string, std::vector<std::string>> setAside;
    std::string current = "orbilume";
};

Registry& Values() {
    static Registry registry;
    return registry;
}

bool ValidId(const std::string& id) {
    // The id becomes a single file name. With ".plist" added, 200 bytes grow to 206, below the
    // usual limit of 255.
    if (id.empty() || id.size() > 200 || id == "." || id == "..") return false;
    for (char c : id) {
        // Without the cast, a UTF-8 byte such as 0xC3 would be negative where char is signed, and
        // would be refused as a control character.
        if (c == '/' || c == '\0' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

std::string ConfigFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path is accepted; a relative one would depend on the working directory, so
    // it falls through to HOME.
    if (config && config[0] == '/') return std::string(config) + "/orbilume";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/orbilume";
}

NodePtr NewDictionary() {
    auto node = std::make_unique<PrefNode>();
    node->dictionary = true;
    return node;
}

NodePtr FromValue(const Value& value) {
    if (value.Kind() != ValueKind::Dictionary) {
        auto node = std::make_unique<PrefNode>();
        node->value = value;
        return node;
    }
    NodePtr node = NewDictionary();
    for (const auto& [key, item] : value.DictionaryValue()) node->entries.emplace_back(key, FromValue(item));
    return node;
}

// Builds a full copy of the tree. Values that are not dictionaries come back as they were read, so
// kinds the Dict functions cannot create, such as numbers, survive a load and a save.
Value ToValue(const PrefNode& node) {
    if (!node.dictionary) return node.value;
    Dictionary d;
    for (const auto& [key, child] : node.entries) d.Set(key, ToValue(*child));
    return Value(std::move(d));
}

// The file's dictionary, or a new empty one when it is missing or unreadable.
NodePtr Load(const std::string& path, std::vector<std::string>& setAside) {
    PropertyListLimits limits;
    limits.maxInputBytes = kMaxFileSize;
    limits.maxDepth = kMaxDepth;
    Value root;
    std::string bytes;
    // The order matters: each test uses what the one before it filled in. A missing file, a failed
    // parse and a root of another kind all end in the same empty dictionary.
    if (path.empty() || ReadSavedFile(path, kMaxFileSize, bytes, nullptr, &setAside) != ReadFileResult::kOk ||
        !ReadPropertyList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), root, nullptr,
                          limits) ||
        root.Kind() != ValueKind::Dictionary)
        return NewDictionary();
    (void)RemoveStaleTemporaries(path);
    return FromValue(root);
}

PrefNode* AppValue(Registry& r, const std::string& appId) {
    auto it = r.values.find(appId);
    // Once loaded, the tree is used as it is; changes made to the file by others are not seen
    // until Reset.
    if (it != r.values.end()) return it->second.get();
    NodePtr& root = r.values[appId];
    std::vector<std::string> aside;
    // The mutex is held here. FilePath would lock it again for an empty id, so callers must pass
    // one already resolved and checked.
    root = Load(Preferences::FilePath(appId), aside);
    if (!aside.empty()) {
        std::vector<std::string>& kept = r.setAside[appId];
        kept.insert(kept.end(), aside.begin(), aside.end());
    }
    return root.get();
}

// Keys are stored as UTF-8 (invalid bytes replaced), so that every value can be written.
std::string KeyOf(const char* key) {
    return ValidUtf8(key);
}

// Returns the slot rather than the node, so that Set can replace what it holds. The slot's address
// is good only until the entries change.
std::unique_ptr<PrefNode>* Find(PrefNode* dict, const char* key) {
    const std::string k = KeyOf(key);
    for (auto& [name, child] : dict->entries)
        if (name == k) return &child;
    return nullptr;
}

// Replaces the value under key in place, or appends it.
PrefNode* Set(PrefNode* dict, const char* key, NodePtr node) {
    // Taken before the move, which leaves node null. Replacing a value frees the old node with all
    // its children, so pointers to them end here.
    PrefNode* raw = node.get();
    if (std::unique_ptr<PrefNode>* slot = Find(dict, key))
        *slot = std::move(node);
    else
        dict->entries.emplace_back(KeyOf(key), std::move(node));
    return raw;
}

NodePtr Scalar(Value value) {
    auto node = std::make_unique<PrefNode>();
    node->value = std::move(value);
    return node;
}

}  // namespace

std::string Preferences::FilePath(const std::string& appId) {
    const std::string id = appId.empty() ? CurrentApplicationId() : appId;
    if (!ValidId(id)) return std::string();
    return ConfigFolder() + "/" + id + ".plist";
}

std::string Preferences::CurrentApplicationId() {
    Registry& r = Values();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.current;
}

void Preferences::SetCurrentApplicationId(const std::string& appId) {
    Registry& r = Values();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Stored unchecked; an unusable id shows up later, as an empty path or a null dictionary.
    r.current = appId;
}

PrefNode* Preferences::AppDictionary(const std::string& appId, const char* key, bool create) {
    // Resolved before the lock is taken, because CurrentApplicationId locks the same mutex.
    const std::string id = appId.empty() ? CurrentApplicationId() : appId;
    if (!ValidId(id) || !key) return nullptr;
    Registry& r = Values();
    std::lock_guard<std::mutex> lock(r.mutex);
    PrefNode* root = AppValue(r, id);
    if (std::unique_ptr<PrefNode>* value = Find(root, key); value && (*value)->dictionary)
        return value->get();
    if (!create) return nullptr;
    // Also reached when the key holds a value of another type; that value is then freed and lost
    // from the tree.
    return Set(root, key, NewDictionary());
}

bool Preferences::Synchronize(const std::string& appId, int* error) {
    // Preset for the two failures that come before the write: an id that cannot name a file and a
    // tree that cannot be encoded.
    if (error) *error = EINVAL;
    const std::string id = appId.empty() ? CurrentApplicationId() : appId;
    const std::string path = FilePath(id);
    if (path.empty()) return false;
    ByteArray bytes;
    {
        // The lock covers only the encoding, so a slow disk does not hold up other callers. If the
        // id was not used yet, AppValue reads its file first, and its contents are what gets
        // written.
        Registry& r = Values();
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!WritePropertyList(ToValue(*AppValue(r, id)), PropertyListFormat::Xml, bytes)) return false;
    }
    return WriteFileAtomically(path, bytes.data(), bytes.size(), kPreferencesWrite, error);
}

// Does not load the file itself, so the list is empty before the application's value is first
// used. The entry is erased once moved out, which makes a second call return nothing.
std::vector<std::string> Preferences::TakeSetAsideCopies(const std::string& appId) {
    const std::string id = appId.empty() ? CurrentApplicationId() : appId;
    Registry& r = Values();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.setAside.find(id);
    if (it == r.setAside.end()) return {};
    std::vector<std::string> aside = std::move(it->second);
    r.setAside.erase(it);
    return aside;
}

// Frees every node, so pointers obtained earlier must not be used afterwards. The current
// application id is kept.
void Preferences::Reset() {
    Registry& r = Values();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.values.clear();
    r.setAside.clear();
}

// Null gives None, so lookups can be chained without checks: GetString on the result of a DictGet
// that found nothing simply returns false.
PrefType TypeOf(const PrefNode* node) {
    if (!node) return PrefType::None;
    if (node->dictionary) return PrefType::Dictionary;
    switch (node->value.Kind()) {
        case ValueKind::String:
            return PrefType::String;
        case ValueKind::Data:
            return PrefType::Data;
        default:
            return PrefType::Other;
    }
}

PrefNode* DictGet(PrefNode* dict, const char* key) {
    if (TypeOf(dict) != PrefType::Dictionary || !key) return nullptr;
    std::unique_ptr<PrefNode>* slot = Find(dict, key);
    return slot ? slot->get() : nullptr;
}

// Replaces even an existing dictionary with an empty one, unlike AppDictionary, which keeps it.
PrefNode* DictSetDictionary(PrefNode* dict, const char* key) {
    if (TypeOf(dict) != PrefType::Dictionary || !key) return nullptr;
    return Set(dict, key, NewDictionary());
}

void DictSetString(PrefNode* dict, const char* key, const std::string& text) {
    if (TypeOf(dict) != PrefType::Dictionary || !key) return;
    // Text ends at its first NUL, as a C string would.
    Set(dict, key, Scalar(Value(ValidUtf8(std::string_view(text.c_str())))));
}

void DictSetData(PrefNode* dict, const char* key, const void* bytes, size_t size) {
    if (TypeOf(dict) != PrefType::Dictionary || !key) return;
    const auto* b = static_cast<const uint8_t*>(bytes);
    // Null bytes store an empty data value whatever the size says.
    Set(dict, key, Scalar(Value(b ? ByteArray(b, b + size) : ByteArray())));
}

void DictRemove(PrefNode* dict, const char* key) {
    if (TypeOf(dict) != PrefType::Dictionary || !key) return;
    const std::string k = KeyOf(key);
    auto& entries = dict->entries;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->first == k) {
            // Frees the child and everything below it. Erasing invalidates the iterator, so the
            // loop must end here.
            entries.erase(it);
            return;
        }
    }
}

// On false, out keeps its earlier content.
bool GetString(const PrefNode* node, std::string& out) {
    if (TypeOf(node) != PrefType::String) return false;
    out = node->value.StringValue();
    return true;
}

bool GetData(const PrefNode* node, const uint8_t*& bytes, size_t& size) {
    if (TypeOf(node) != PrefType::Data) return false;
    const ByteArray& data = node->value.DataValue();
    bytes = data.data();
    size = data.size();
    return true;
}

}  // namespace plat
