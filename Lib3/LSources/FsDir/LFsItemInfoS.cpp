/*
 * Reads and changes the metadata of one file system item, or walks the children of a folder in
 * sorted order. Opening a folder takes a snapshot of its names, and Next steps an index through
 * that snapshot, rebuilding the current path and spec. Setters only record values in a pending
 * set; the matching getters answer from that set before they look at the disk, and SetInfo writes
 * it out.
 */
#include "Lib3/LSources/FsDir/LFsItemInfoS.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "Lib3/LSources/Fs/CMacFileU.h"
#include "Lib3/LSources/Fs/LFsOpS.h"
#include "Platform/Foundation/Bytes.h"

namespace {

// Seconds from the Unix epoch to 1 January 2001 UTC: Unix time 978307200 becomes 0 here, and
// earlier dates become negative.
constexpr double kUnixTo2001 = 978307200.0;
const char kTypeAttr[] = "user.orbilume.type";
const char kCreatorAttr[] = "user.orbilume.creator";
const char kHiddenAttr[] = "user.orbilume.hidden";
const char kCreatedAttr[] = "user.orbilume.created";

// Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is the
// leaf. "/a/b.txt" gives "b.txt"; a path ending in a slash gives an empty leaf.
std::string Leaf(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

bool StatItem(const std::string& path, struct stat& st) {
    // stat follows links, so a link is described by its target; the lstat fallback lets a dangling
    // link still count as an item.
    return stat(path.c_str(), &st) == 0 || lstat(path.c_str(), &st) == 0;
}

uint32_t ReadCode(const std::string& path, const char* attr) {
    unsigned char b[4];
    // Only a value of exactly 4 bytes counts. A longer one does not fit the buffer and makes the
    // call fail, so it reads as 0 like an absent one.
    if (lgetxattr(path.c_str(), attr, b, 4) != 4) return 0;
    return plat::LoadFourCC(b);
}

bool Unsupported(int err) {
    // Linux answers EPERM for user attributes on symbolic links and special files, which cannot
    // carry them, so it is grouped with ENOTSUP.
    return err == ENOTSUP || err == EPERM;
}

// Writes or removes one attribute; a file system without user attributes is not a failure.
bool WriteAttr(const std::string& path, const char* attr, const void* value, size_t n, bool remove) {
    int r = remove ? lremovexattr(path.c_str(), attr) : lsetxattr(path.c_str(), attr, value, n, 0);
    // Removing an attribute that is not there already gives the wanted state, so ENODATA counts as
    // success.
    if (r == 0 || (remove && errno == ENODATA) || Unsupported(errno)) return true;
    return false;
}

bool WriteCode(const std::string& path, const char* attr, uint32_t code) {
    unsigned char b[4];
    plat::StoreFourCC(b, code);
    // Code 0 removes the attribute instead of storing four zero bytes; ReadCode gives 0 for an
    // absent attribute, so both directions agree.
    return WriteAttr(path, attr, b, 4, code == 0);
}

struct timespec ToTimespec(double g) {
    double unixSeconds = g + kUnixTo2001;
    // Rounding down, not toward zero, keeps tv_nsec from going negative before 1970: -1.25 Unix
    // seconds become tv_sec -2 and tv_nsec 750000000.
    double whole = std::floor(unixSeconds);
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(whole);
    ts.tv_nsec = static_cast<long>((unixSeconds - whole) * 1e9);
    return ts;
}

double FromTimespec(const struct timespec& ts) {
    return double(ts.tv_sec) - kUnixTo2001 + ts.tv_nsec / 1e9;
}

}  // namespace

LFsItemInfo::~LFsItemInfo() = default;

void LFsItemInfo::OpenFolder(const std::string& folder) {
    // The status starts as not found, so a folder that cannot be opened and an empty one both end
    // without a current item.
    fStatus = kNotFound;
    fNames.clear();
    fIndex = 0;
    fCurrent.clear();
    fFolder = folder;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (struct dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        fNames.emplace_back(e->d_name);
    }
    closedir(dir);
    // readdir promises no order; sorting by bytes makes the walk repeatable.
    std::sort(fNames.begin(), fNames.end());
    if (fNames.empty()) return;
    // The root already ends in a slash, so joining it the usual way would give "//name".
    SetCurrent(folder == "/" ? "/" + fNames[0] : folder + "/" + fNames[0]);
}

void LFsItemInfo::SetCurrent(const std::string& path) {
    fCurrent = path;
    fStatus = kFound;
}

bool LFsItemInfo::isDirectory() const {
    struct stat st;
    return HasCurrent() && StatItem(fCurrent, st) && S_ISDIR(st.st_mode);
}

bool LFsItemInfo::isInvisible() const {
    if (!HasCurrent()) return false;
    // A pending change answers first, ahead of the leading dot and the stored flag.
    if (fPending.visibility) return !fPending.visible;
    if (Leaf(fCurrent).compare(0, 1, ".") == 0) return true;
    char v;
    return lgetxattr(fCurrent.c_str(), kHiddenAttr, &v, 1) == 1 && v == '1';
}

LString LFsItemInfo::name() const {
    if (!HasCurrent()) return LString();
    // The root has no leaf, so its name is empty.
    std::string leaf = fCurrent == "/" ? std::string() : Leaf(fCurrent);
    for (char& c : leaf) {
        // A colon separates folders in classic Mac paths, so a POSIX name "a:b" is shown as "a/b".
        if (c == ':') c = '/';
    }
    return LString(leaf.c_str(), static_cast<uint32_t>(leaf.size()));
}

double LFsItemInfo::createdG() const {
    if (!HasCurrent()) return 0;
    if (fPending.created) return fPending.createdG;
    double stored;
    // The attribute holds the raw bytes of a double in seconds since 2001, as SetInfo writes them,
    // so no conversion follows; any other size is ignored.
    if (lgetxattr(fCurrent.c_str(), kCreatedAttr, &stored, sizeof stored) == sizeof stored) return stored;
    struct statx sx;
    if (statx(AT_FDCWD, fCurrent.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
        // The returned mask tells whether the file system supplied a birth time; without that bit
        // stx_btime holds nothing usable.
        const struct statx_timestamp& t = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_mtime;
        struct timespec ts = {t.tv_sec, t.tv_nsec};
        return FromTimespec(ts);
    }
    return 0;
}

double LFsItemInfo::modifiedG() const {
    if (!HasCurrent()) return 0;
    if (fPending.modified) return fPending.modifiedG;
    struct stat st;
    return StatItem(fCurrent, st) ? FromTimespec(st.st_mtim) : 0;
}

uint32_t LFsItemInfo::creator() const {
    if (!HasCurrent()) return 0;
    return fPending.creator ? fPending.creatorCode : ReadCode(fCurrent, kCreatorAttr);
}

uint32_t LFsItemInfo::filetype() const {
    if (!HasCurrent()) return 0;
    return fPending.filetype ? fPending.filetypeCode : ReadCode(fCurrent, kTypeAttr);
}

void LFsItemInfo::SetCreatedG(double seconds) {
    if (!HasCurrent()) return;
    fPending.created = true;
    fPending.createdG = seconds;
}

void LFsItemInfo::SetModifiedG(double seconds) {
    if (!HasCurrent()) return;
    fPending.modified = true;
    fPending.modifiedG = seconds;
}

void LFsItemInfo::SetVisibility(bool visible) {
    if (!HasCurrent()) return;
    fPending.visibility = true;
    fPending.visible = visible;
}

void LFsItemInfo::SetCreator(uint32_t code) {
    if (!HasCurrent()) return;
    fPending.creator = true;
    fPending.creatorCode = code;
}

void LFsItemInfo::SetFiletype(uint32_t code) {
    if (!HasCurrent()) return;
    fPending.filetype = true;
    fPending.filetypeCode = code;
}

void LFsItemInfo::SetInfo() {
    if (fStatus != kFound || fCurrent.empty()) return;
    const Pending p = fPending;
    // The pending set is emptied before anything is written, so changes from a failed call are not
    // tried again by the next one.
    fPending = Pending();
    const char* path = fCurrent.c_str();
    bool ok = true;
    if (p.modified) {
        struct timespec times[2];
        // UTIME_OMIT leaves the access time as it is; only the second entry, the modification
        // time, is set.
        times[0].tv_nsec = UTIME_OMIT;
        times[0].tv_sec = 0;
        times[1] = ToTimespec(p.modifiedG);
        ok = utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW) == 0;
    }
    // Each step runs only if the ones before it succeeded. A failure therefore leaves earlier
    // changes in place, and errno still belongs to the failed call when the status is chosen
    // below.
    if (ok && p.created) ok = WriteAttr(fCurrent, kCreatedAttr, &p.createdG, sizeof p.createdG, false);
    if (ok && p.filetype) ok = WriteCode(fCurrent, kTypeAttr, p.filetypeCode);
    if (ok && p.creator) ok = WriteCode(fCurrent, kCreatorAttr, p.creatorCode);
    // Visible is stored as the absence of the attribute, so showing an item removes it and hiding
    // writes "1".
    if (ok && p.visibility) ok = WriteAttr(fCurrent, kHiddenAttr, "1", 1, p.visible);
    if (!ok) fStatus = errno == ENOENT ? kNotFound : kWriteFailed;
}

LFsItemInfoS::LFsItemInfoS(const LFsSpec& spec, bool enumerate) : fEnumerate(enumerate), fSpec(spec) {
    LString path = CMacFileU::PathFromLFsSpec(spec);
    if (path.IsEmpty()) return;
    if (enumerate) {
        OpenFolder(path.CStr());
        UpdateCurrentSpec();
        return;
    }
    struct stat st;
    if (StatItem(path.CStr(), st)) SetCurrent(path.CStr());
}

// NOLINTNEXTLINE(bugprone-copy-constructor-init): not a copy, a new enumeration of the parent's current item
LFsItemInfoS::LFsItemInfoS(const LFsItemInfoS& parent) : LFsItemInfo(), fEnumerate(true) {
    // The parent's current item becomes the base folder here; UpdateCurrentSpec descends from
    // fSpec, so this has to come first.
    parent.GetSpec(fSpec);
    if (parent.Status() != kFound) {
        fStatus = parent.Status();
        return;
    }
    // A current item that is not a folder has no children, and the status keeps its initial
    // kNotFound.
    if (!parent.isDirectory()) return;
    OpenFolder(parent.fCurrent);
    UpdateCurrentSpec();
}

void LFsItemInfoS::Next() {
    // Unwritten changes belong to the item being left and must not reach the next one.
    DropPending();
    // Without enumeration there is only one item, so the first call ends the walk; calls after the
    // end stay at kNotFound.
    if (!fEnumerate || fStatus != kFound) {
        fStatus = kNotFound;
        return;
    }
    if (++fIndex >= fNames.size()) {
        fStatus = kNotFound;
        fCurrent.clear();
        return;
    }
    SetCurrent(fFolder == "/" ? "/" + fNames[fIndex] : fFolder + "/" + fNames[fIndex]);
    UpdateCurrentSpec();
}

void LFsItemInfoS::UpdateCurrentSpec() {
    if (fStatus != kFound || fIndex >= fNames.size()) {
        fCurrentSpec = LFsSpec();
        return;
    }
    LString leaf = name();
    fCurrentSpec = LFsDescendS(fSpec, leaf.Text()).Spec();
}

void LFsItemInfoS::GetSpec(LFsSpec& spec) const {
    spec = fEnumerate ? fCurrentSpec : fSpec;
}
