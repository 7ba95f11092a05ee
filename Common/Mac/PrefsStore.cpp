/*
 * Gives keyed access to the shared "prefs" dictionary of an application, with handles that are
 * plain node pointers. PrefsDictNode does the lookups and typed copies, PrefsStore adds getting
 * the root and writing the file, and PrefsSection narrows the view to one sub-dictionary and
 * forwards to its target. Edits go into the shared value at once but reach the file through
 * Synchronize, called directly or by a writable store's destructor. A section's target must
 * outlive it.
 */
#include "Common/Mac/PrefsStore.h"

#include <cerrno>
#include <cstring>

#include "Platform/Preferences/Preferences.h"

namespace {

plat::PrefNode* Dict(PrefsNode::Handle h) {
    return static_cast<plat::PrefNode*>(h);
}

}  // namespace

PrefsNode::Handle PrefsDictNode::OpenSubWritable(Handle parent, const char* key) {
    if (mMode != kWritable || !parent) return nullptr;
    plat::PrefNode* child = plat::DictGet(Dict(parent), key);
    // An existing dictionary keeps its contents; a missing value or one of another type gives way
    // to a new dictionary.
    if (plat::TypeOf(child) == plat::PrefType::Dictionary) return child;
    return plat::DictSetDictionary(Dict(parent), key);
}

PrefsNode::Handle PrefsDictNode::OpenSub(Handle parent, const char* key) {
    plat::PrefNode* child = plat::DictGet(Dict(parent), key);
    return plat::TypeOf(child) == plat::PrefType::Dictionary ? child : nullptr;
}

void PrefsDictNode::Remove(Handle parent, const char* key) {
    if (mMode == kWritable) plat::DictRemove(Dict(parent), key);
}

bool PrefsDictNode::GetData(Handle parent, const char* key, void* buffer, uint32_t& size) {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    if (!plat::GetData(plat::DictGet(Dict(parent), key), bytes, length)) {
        size = 0;
        return false;
    }
    if (!buffer) {
        size = uint32_t(length);
        return true;
    }
    // On entry size is the buffer's capacity, on return the bytes copied: 10 stored bytes with
    // size 4 copy 4, while 3 stored bytes with size 8 copy 3 and set size to 3.
    if (length < size) size = uint32_t(length);
    if (size) std::memcpy(buffer, bytes, size);
    return true;
}

bool PrefsDictNode::GetString(Handle parent, const char* key, LString& out) {
    std::string text;
    if (!plat::GetString(plat::DictGet(Dict(parent), key), text)) return false;
    out = LString(text.data(), uint32_t(text.size()));
    return true;
}

void PrefsDictNode::SetData(Handle parent, const char* key, const void* bytes, uint32_t count) {
    if (mMode == kWritable) plat::DictSetData(Dict(parent), key, bytes, count);
}

void PrefsDictNode::SetString(Handle parent, const char* key, const LString& value) {
    if (mMode == kWritable) plat::DictSetString(Dict(parent), key, std::string(value.CStr(), value.Length()));
}

PrefsStore::PrefsStore(const LString& appId, int mode)
    : PrefsDictNode(plat::Preferences::AppDictionary(appId.CStr(), "prefs", mode == kWritable),
                    mode == kWritable ? kWritable : kReadOnly),
      mAppId(appId.CStr()),
      mStoreMode(mode) {}

PrefsStore::~PrefsStore() {
    // A destructor has no one to tell: a failed write leaves the file as it was.
    if (mStoreMode == kWritable && Root()) (void)Synchronize();
}

bool PrefsStore::Synchronize(int* error) {
    // Preset for a store without a root, where the call that could report an errno is not reached.
    if (error) *error = EINVAL;
    return Root() && plat::Preferences::Synchronize(mAppId, error);
}

// With a writable target, construction alone creates a missing section. mOpened records only that
// the section was found or made, not its handle; if that failed, the section stays closed for its
// whole life, even if the key appears later.
PrefsSection::PrefsSection(PrefsNode* target, const char* key) : mTarget(target), mKey(key ? key : "") {
    if (!mTarget || !key) return;
    Handle root = mTarget->Root();
    if (!root) return;
    mOpened = (mTarget->Mode() == kWritable ? mTarget->OpenSubWritable(root, key)
                                            : mTarget->OpenSub(root, key)) != nullptr;
}

PrefsSection::~PrefsSection() {
    if (Handle h = Root()) mTarget->CloseSub(h);
}

// Looks the section up without creating it, so reading or removing a key does not bring back a
// section that was removed meanwhile.
PrefsNode::Handle PrefsSection::Root() {
    if (!mOpened) return nullptr;
    Handle root = mTarget->Root();
    return root ? mTarget->OpenSub(root, mKey.c_str()) : nullptr;
}

// Unlike Root, this makes a lost section again, which is why the keyed setters go through it.
PrefsNode::Handle PrefsSection::WritableRoot() {
    if (!mOpened || mTarget->Mode() != kWritable) return nullptr;
    Handle root = mTarget->Root();
    return root ? mTarget->OpenSubWritable(root, mKey.c_str()) : nullptr;
}

int PrefsSection::Mode() {
    return mTarget ? mTarget->Mode() : kReadOnly;
}

PrefsNode::Handle PrefsSection::OpenSubWritable(Handle parent, const char* key) {
    return mTarget ? mTarget->OpenSubWritable(parent, key) : nullptr;
}

PrefsNode::Handle PrefsSection::OpenSub(Handle parent, const char* key) {
    return mTarget ? mTarget->OpenSub(parent, key) : nullptr;
}

void PrefsSection::CloseSub(Handle handle) {
    if (mTarget) mTarget->CloseSub(handle);
}

void PrefsSection::Remove(Handle parent, const char* key) {
    // The parent can be null here, since the overload without a parent passes Root(), which is
    // null once the section is gone.
    if (mTarget && parent) mTarget->Remove(parent, key);
}

bool PrefsSection::GetData(Handle parent, const char* key, void* buffer, uint32_t& size) {
    if (!mTarget || !parent) {
        size = 0;
        return false;
    }
    return mTarget->GetData(parent, key, buffer, size);
}

bool PrefsSection::GetString(Handle parent, const char* key, LString& out) {
    return mTarget && parent && mTarget->GetString(parent, key, out);
}

void PrefsSection::SetData(Handle parent, const char* key, const void* bytes, uint32_t count) {
    if (mTarget && parent) mTarget->SetData(parent, key, bytes, count);
}

void PrefsSection::SetString(Handle parent, const char* key, const LString& value) {
    if (mTarget && parent) mTarget->SetString(parent, key, value);
}
