/*
 * Lists a folder for a file panel and turns typed text into names and paths. List reads the
 * directory, fills one entry per item and asks Shows whether to keep it; Shows leaves the answer
 * to a delegate when there is one, else it applies the folder settings and Allows. Allows and
 * NameWithType both get the extension from ExtensionOf and fold ASCII case, so listing and saving
 * agree on what matches.
 */
#include "Common/ObjC/MFilePanelBase.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Platform/AppKit/FilePackage.h"
#include "Platform/Foundation/Check.h"
#include "Platform/Foundation/Collation.h"
#include "Platform/Foundation/TextEncoding.h"

namespace {

// stat follows links, so a link to a folder counts as a folder; a path that cannot be examined
// counts as none.
bool IsFolderPath(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void MFilePanelBase::SetAllowedFileTypes(const std::vector<std::string>& types) {
    // Setting an equal list does nothing. Otherwise the new list is stored before the hook runs,
    // because an override that lists again reads it.
    if (types == mAllowed) return;
    mAllowed = types;
    AllowedTypesChanged();
}

std::string MFilePanelBase::ExtensionOf(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension, while "x.tar.gz"
    // gives "gz" and "name." gives an empty one.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return name.substr(dot + 1);
}

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

}  // namespace

// Extensions compared without case: a "show.OBM" the Save panel accepted is a show.
bool MFilePanelBase::Allows(const std::string& name) const {
    if (mAllowed.empty()) return true;
    // A name without an extension yields an empty string here, so it passes only if the allowed
    // list holds an empty entry.
    const std::string ext = Lower(ExtensionOf(name));
    return std::any_of(mAllowed.begin(), mAllowed.end(),
                       [&](const std::string& a) { return Lower(a) == ext; });
}

std::string MFilePanelBase::NameWithType(const std::string& typed) const {
    // With "obm" allowed first, "show" and "show." both become "show.obm", "show.OBM" stays, and
    // "show.txt" becomes "show.txt.obm".
    if (mAllowed.empty() || mAllowed.front().empty()) return typed;
    const auto lower = Lower;
    const std::string ext = lower(ExtensionOf(typed));
    for (const std::string& allowed : mAllowed)
        if (!ext.empty() && lower(allowed) == ext) return typed;
    return typed + (typed.empty() || typed.back() != '.' ? "." : "") + mAllowed.front();
}

bool MFilePanelBase::Shows(const std::string& path, const MFileEntry& entry) const {
    // The delegate's answer is final: it is asked about dangling links too, and none of the
    // settings below apply.
    if (mDelegate) return mDelegate->ShouldShowEntry(*this, path, &entry);
    if (!entry.exists) return false;
    if (entry.folder && (mTreatPackages || !entry.package)) return true;
    // A package not treated as a folder goes on to the extension test even when files cannot be
    // chosen.
    if (!mChooseFiles && !entry.package) return false;
    return Allows(entry.name);
}

std::vector<MFileEntry> MFilePanelBase::List(const std::string& folder) const {
    PLAT_DCHECK_MAIN_THREAD();
    std::vector<MFileEntry> out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return out;
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    const size_t base = path.size();
    while (dirent* d = ::readdir(dir)) {
        if (d->d_name[0] == '.') continue;  // ".", ".." and hidden files
        MFileEntry e;
        e.name = d->d_name;
        // Cuts the buffer back to the folder and its slash, dropping the previous entry's name.
        path.resize(base);
        path += e.name;
        struct stat st {};
        // stat follows links; a link that loops or dangles fails and is not entered.
        if (::stat(path.c_str(), &st) != 0) {
            e.exists = false;
        } else {
            e.folder = S_ISDIR(st.st_mode);
            e.package = e.folder && plat::IsFilePackage(path);
        }
        // Asked before the shown name is filled in, so a delegate has to go by the raw name.
        if (!Shows(path, e)) continue;
        e.shown = plat::IsValidUtf8(e.name) ? e.name : plat::ValidUtf8(e.name);
        out.push_back(std::move(e));
    }
    ::closedir(dir);
    // Sorted by collation keys, made once per entry.
    std::vector<std::pair<std::string, size_t>> keys(out.size());
    std::u16string text;
    for (size_t i = 0; i < out.size(); ++i) {
        const bool folder = out[i].folder && !out[i].package;
        text.clear();
        (void)plat::DecodeUtf8(reinterpret_cast<const uint8_t*>(out[i].shown.data()), out[i].shown.size(),
                               text);
        // The leading byte, 0 for folders and 1 for the rest, outranks the collation key; packages
        // sort among the files.
        keys[i].first =
            std::string(1, folder ? '\0' : '\1') + plat::CollationKey(text.data(), text.size(), 0);
        keys[i].second = i;
    }
    std::sort(keys.begin(), keys.end(), [&out](const auto& a, const auto& b) {
        // Different names can have equal keys; comparing the raw bytes then keeps the order
        // independent of readdir.
        if (a.first != b.first) return a.first < b.first;
        return out[a.second].name < out[b.second].name;
    });
    std::vector<MFileEntry> sorted;
    sorted.reserve(out.size());
    // Entries are moved only after the sort, since the comparison reads their names through the
    // indexes.
    for (const auto& k : keys) sorted.push_back(std::move(out[k.second]));
    return sorted;
}

bool MFilePanelBase::IsValidSaveName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return false;
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::string MFilePanelBase::NearestExistingFolder(const std::string& path) {
    std::string p = path.empty() || path[0] != '/' ? "/" + path : path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // If only "/a" exists, "/a/b/c" is cut to "/a/b" and then "/a". A slash at index 0 is kept, so
    // the loop ends at "/" at the latest.
    while (p.size() > 1 && !IsFolderPath(p)) {
        const size_t slash = p.rfind('/');
        p.resize(slash == 0 ? 1 : slash);
    }
    return p;
}

std::string MFilePanelBase::Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return "/" + name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string MFilePanelBase::TypedPath(const std::string& folder, const std::string& typed,
                                      const std::string& home) {
    if (typed.empty()) return {};
    std::string path;
    if (typed[0] == '/')
        path = typed;
    else if (typed == "~" || typed.compare(0, 2, "~/") == 0)
        path = home + "/" + typed.substr(1);
    else
        path = folder + "/" + typed;
    // With home "/h", "~/x" arrives here as "/h//x", and cleaning removes the doubled slash. "~x"
    // is taken as a relative name.
    return CMacFileU::CleanAbsolutePath(path);
}
