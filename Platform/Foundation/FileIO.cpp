#include "Platform/Foundation/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace plat {

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

constexpr size_t kPrefixBytes = 64;  // of the file name in a temporary name
constexpr const char kTempMarker[] = ".orbsave-";
constexpr size_t kTempRandom = 6;  // mkstemp's XXXXXX
constexpr int kMaxLinks = 40;
constexpr size_t kMaxInPlaceBytes = size_t(1) << 30;

// path with its symbolic links followed; false when there are too many.
bool ResolveTarget(const std::string& path, std::string& target) {
    target = path;
    for (int i = 0; i <= kMaxLinks; ++i) {
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char buffer[4096];
        const ssize_t n = ::readlink(target.c_str(), buffer, sizeof buffer);
        if (n <= 0 || size_t(n) >= sizeof buffer) return false;
        const std::string to(buffer, size_t(n));
        target = to[0] == '/' ? to : Join(FolderOf(target), to);
    }
    return false;
}

constexpr const char kKeptMarker[] = ".orbkept-";

// Which file a kept copy belongs to and what that file held before the rewrite. It is written into
// the copy's name (the copy itself holds exactly the new contents), so that the copy is never put
// onto another file, nor onto this file once something else has changed it.
struct KeptState {
    uint64_t device = 0, inode = 0;
    uint64_t birth = 0;  // nanoseconds; 0 when the file system does not tell
    uint64_t oldSize = 0, oldHash = 0, newSize = 0, newHash = 0;
};
constexpr int kKeptFields = 7;

uint64_t HashBytes(const void* bytes, size_t size) {
    // FNV-1a, 64 bits.
    uint64_t h = 14695981039346656037ull;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// The identity of the file at path (or of fd, when path is empty); false when it cannot be read.
// noFollow: of a regular file named path itself, never of what a symbolic link there names.
bool FileIdentity(int fd, const std::string& path, KeptState& state, bool noFollow = false) {
    struct statx sx;
    const unsigned mask = STATX_TYPE | STATX_INO | STATX_BTIME;
    const bool ok = path.empty()
                        ? ::statx(fd, "", AT_EMPTY_PATH, mask, &sx) == 0
                        : ::statx(AT_FDCWD, path.c_str(), noFollow ? AT_SYMLINK_NOFOLLOW : 0, mask, &sx) == 0;
    if (!ok || (noFollow && !S_ISREG(sx.stx_mode))) return false;
    state.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    state.inode = sx.stx_ino;
    state.birth = (sx.stx_mask & STATX_BTIME)
                      ? uint64_t(sx.stx_btime.tv_sec) * 1000000000ull + sx.stx_btime.tv_nsec
                      : 0;
    return true;
}

std::string Hex(uint64_t value) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(value));
    return hex;
}

// The kept copy of an in-place rewrite, named after the file's inode so that a save through any of
// its links in that folder finds it; the rest of the name says what it belongs to.
std::string KeptCopyName(const std::string& target, const KeptState& k) {
    const std::string prefix = TemporaryPrefix(target);
    std::string name =
        prefix.substr(0, prefix.size() - (sizeof kTempMarker - 1)) + kKeptMarker + Hex(k.inode);
    for (uint64_t field : {k.device, k.birth, k.oldSize, k.oldHash, k.newSize, k.newHash})
        name += "-" + Hex(field);
    return name;
}

// A kept copy's name read back: its inode, and the rest when it has it (copies of older versions
// name the inode alone; full is then false).
bool ParseKeptName(const std::string& name, KeptState& k, bool& full) {
    const size_t at = name.rfind(kKeptMarker);
    if (name.empty() || name[0] != '.' || at == std::string::npos || at == 0) return false;
    uint64_t fields[kKeptFields] = {};
    int count = 0;
    const char* p = name.c_str() + at + sizeof kKeptMarker - 1;
    for (;;) {
        if (count == kKeptFields || !std::isxdigit(static_cast<unsigned char>(*p))) return false;
        char* end = nullptr;
        errno = 0;
        fields[count++] = std::strtoull(p, &end, 16);
        if (errno != 0 || end - p > 16) return false;
        p = end;
        if (*p == '\0') break;
        if (*p++ != '-') return false;
    }
    if (count != 1 && count != kKeptFields) return false;
    full = count == kKeptFields;
    k = {};
    k.inode = fields[0];
    if (full) {
        k.device = fields[1];
        k.birth = fields[2];
        k.oldSize = fields[3];
        k.oldHash = fields[4];
        k.newSize = fields[5];
        k.newHash = fields[6];
    }
    return true;
}

// The regular files of folder whose names match, newest first.
template <typename Match>
std::vector<std::string> FilesNamed(const std::string& folder, Match match) {
    std::vector<std::pair<struct timespec, std::string>> found;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (!match(name)) continue;
            const std::string file = Join(folder, name);
            struct stat st;
            if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.emplace_back(st.st_mtim, file);
        }
        ::closedir(dir);
    }
    std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) {
        return x.first.tv_sec != y.first.tv_sec ? x.first.tv_sec > y.first.tv_sec
                                                : x.first.tv_nsec > y.first.tv_nsec;
    });
    std::vector<std::string> files;
    files.reserve(found.size());
    for (auto& f : found) files.push_back(std::move(f.second));
    return files;
}

// The kept copies in folder that name that inode, newest first.
std::vector<std::string> KeptCopies(const std::string& folder, uint64_t inode) {
    return FilesNamed(folder, [&](const std::string& name) {
        KeptState k;
        bool full = false;
        return ParseKeptName(name, k, full) && k.inode == inode;
    });
}

// A kept copy's anchor: a hard link to the file it was kept for, made before the copy. While it is
// there the file's inode cannot pass to another file, so the anchor proves whose the copy is on any
// file system (birth times or not), and the file is gone once the anchor is its only link.
constexpr const char kAnchorSuffix[] = ".link";

std::string AnchorOf(const std::string& copy) {
    return copy + kAnchorSuffix;
}

// Whether copy's anchor is a link to the file `file`.
bool AnchoredTo(const std::string& copy, const KeptState& file) {
    KeptState anchor;
    return FileIdentity(-1, AnchorOf(copy), anchor, true) && anchor.device == file.device &&
           anchor.inode == file.inode;
}

// Where the file names its kept copy while a rewrite runs, so that an open through a link in
// another folder finds it (file systems without user attributes: only beside the rewritten name).
constexpr const char kKeptAttribute[] = "user.orbilume.kept-copy";

std::string KeptCopyNamedBy(const std::string& target) {
    char value[PATH_MAX];
    const ssize_t n = ::getxattr(target.c_str(), kKeptAttribute, value, sizeof value);
    return n > 0 ? std::string(value, size_t(n)) : std::string();
}

// The file a kept copy was made for, as its name records it (the name may have been shortened).
std::string MadeFor(const std::string& copy) {
    const std::string name = BaseOf(copy);
    const size_t at = name.rfind(kKeptMarker);
    return Join(FolderOf(copy), at == std::string::npos || at < 1 ? name : name.substr(1, at - 1));
}

bool SyncFolder(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool ok = ::fsync(dir) == 0 || errno == EINVAL;  // EINVAL: the folder cannot be flushed
    const int error = errno;
    ::close(dir);
    errno = error;
    return ok;
}

// Whether the copy at `path` (named k) was made for the file `file` is now: the same file, one that
// took its inode since (the file it was kept for is gone), another file, or not known. Proof is the
// copy's anchor or, for copies made without one, equal birth times; the same inode alone is none.
enum class Owner { kThisFile, kGone, kElsewhere, kUnproven };
Owner OwnerOf(const std::string& path, const KeptState& copy, const KeptState& file) {
    if (copy.device != file.device) return Owner::kElsewhere;
    if (copy.inode != file.inode) return Owner::kElsewhere;
    if (AnchoredTo(path, file)) return Owner::kThisFile;
    if (copy.birth == 0 || file.birth == 0) return Owner::kUnproven;
    return copy.birth == file.birth ? Owner::kThisFile : Owner::kGone;
}

// Removes a kept copy and its anchor; true when something was removed.
bool RemoveCopy(const std::string& copy) {
    const bool removed = ::unlink(copy.c_str()) == 0;
    return (::unlink(AnchorOf(copy).c_str()) == 0) | removed;
}

// Removes the copies and anchors in folder whose file is gone (the anchor is its only link left),
// and anchors whose copy is gone.
void RemoveGoneCopies(const std::string& folder) {
    bool removed = false;
    for (const std::string& anchor : FilesNamed(folder, [](const std::string& name) {
             const size_t suffix = sizeof kAnchorSuffix - 1;
             KeptState k;
             bool full = false;
             return name.size() > suffix && name.compare(name.size() - suffix, suffix, kAnchorSuffix) == 0 &&
                    ParseKeptName(name.substr(0, name.size() - suffix), k, full) && full;
         })) {
        const std::string copy = anchor.substr(0, anchor.size() - (sizeof kAnchorSuffix - 1));
        struct stat st;
        const bool copyThere = ::lstat(copy.c_str(), &st) == 0;
        if (copyThere && (::lstat(anchor.c_str(), &st) != 0 || st.st_nlink > 1)) continue;
        removed |= RemoveCopy(copy);
    }
    if (removed) (void)SyncFolder(folder);
}

// Removes the kept copies that belong to the file `file` (also those of older versions, which name
// its inode alone, and those of a file that had its inode before), with their anchors. Copies from
// elsewhere stay.
void RemoveKeptCopies(const std::string& folder, const KeptState& file) {
    bool removed = false;
    for (const std::string& path : KeptCopies(folder, file.inode)) {
        KeptState k;
        bool full = false;
        if (!ParseKeptName(BaseOf(path), k, full)) continue;
        if (full && OwnerOf(path, k, file) == Owner::kElsewhere) continue;
        removed |= RemoveCopy(path);
    }
    if (removed) (void)SyncFolder(folder);
}

// Creates a new temporary file beside target, mode masked by the umask like any new file.
int CreateTemporary(const std::string& target, mode_t mode, std::string& temp) {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string prefix = TemporaryPrefix(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kTempRandom];
        if (::getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) {
            for (size_t i = 0; i < kTempRandom; ++i)
                random[i] = static_cast<unsigned char>((uintptr_t(&random) >> i) + unsigned(attempt) * 7 + i);
        }
        temp = prefix;
        for (unsigned char r : random) temp += kChars[r % (sizeof kChars - 1)];
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes the whole contents over target's own bytes and flushes them. The file is emptied first, so
// that until the end it holds its old contents whole or the start of the new ones.
bool OverwriteWhole(int fd, const void* bytes, size_t size) {
    return ::ftruncate(fd, 0) == 0 && WriteAllAt(fd, bytes, size, 0) && ::fsync(fd) == 0;
}

// How an in-place rewrite ended.
enum class Rewrite {
    kDone,           // the file holds the new contents and they are on disk
    kDoneWithError,  // the same, but closing the file reported an error
    kRestored,       // failed; the file holds its previous contents
    kDamaged,        // failed, and the previous contents could not be put back
};

// Rewrites target in place (its other links see the new contents). On failure the previous
// contents are put back.
Rewrite RewriteInPlace(const std::string& target, const std::string& previous, const void* bytes, size_t size,
                       int& error) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return Rewrite::kRestored;
    }
    Rewrite result = Rewrite::kDone;
    if (!OverwriteWhole(fd, bytes, size)) {
        error = errno ? errno : EIO;
        result =
            OverwriteWhole(fd, previous.data(), previous.size()) ? Rewrite::kRestored : Rewrite::kDamaged;
    }
    // The contents were flushed before: an error now does not take them back.
    if (::close(fd) != 0 && result == Rewrite::kDone) {
        error = errno;
        result = Rewrite::kDoneWithError;
    }
    return result;
}

// Links target to the kept copy's anchor, renames the flushed temporary to the copy, names it in
// target's attribute, rewrites target in place, then removes all three. They stay when target may
// be damaged. Returns whether target holds the new contents.
bool ReplaceInPlace(const std::string& temp, const std::string& target, const void* bytes, size_t size,
                    int& error, bool& damaged) {
    damaged = false;
    const std::string folder = FolderOf(target);
    std::string previous;
    const ReadFileResult read = ReadWholeFile(target, kMaxInPlaceBytes, previous);
    KeptState state;
    if (read != ReadFileResult::kOk || !FileIdentity(-1, target, state)) {
        error = read == ReadFileResult::kTooLarge ? EFBIG : (errno ? errno : EIO);
        return false;
    }
    state.oldSize = previous.size();
    state.oldHash = HashBytes(previous.data(), previous.size());
    state.newSize = size;
    state.newHash = HashBytes(bytes, size);
    const std::string kept = KeptCopyName(target, state);
    // Without the anchor (no hard links here) only birth times can prove the copy's owner.
    (void)::link(target.c_str(), AnchorOf(kept).c_str());
    if (::rename(temp.c_str(), kept.c_str()) != 0) {
        error = errno;
        (void)::unlink(AnchorOf(kept).c_str());
        return false;
    }
    if (!SyncFolder(folder)) {
        // The copy may not survive a crash: do not touch the file.
        error = errno ? errno : EIO;
        (void)RemoveCopy(kept);
        return false;
    }
    char real[PATH_MAX];
    const bool named = ::realpath(kept.c_str(), real) &&
                       ::setxattr(target.c_str(), kKeptAttribute, real, std::strlen(real), 0) == 0;
    const Rewrite rewrite = RewriteInPlace(target, previous, bytes, size, error);
    if (rewrite == Rewrite::kDamaged) {
        damaged = true;
        return false;
    }
    RemoveKeptCopies(folder, state);
    if (named) (void)::removexattr(target.c_str(), kKeptAttribute);
    return rewrite == Rewrite::kDone || rewrite == Rewrite::kDoneWithError;
}

// Puts a kept copy that cannot be proved to belong to the file out of the way of later reads,
// under a name an operator finds beside it, after the file it was made for ("show (kept copy).obm"),
// and drops its anchor. Returns where it is now.
std::string SetAside(const std::string& copy) {
    (void)::unlink(AnchorOf(copy).c_str());
    const std::string target = MadeFor(copy);
    const std::string name = BaseOf(target);
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    for (int n = 1; n <= 100; ++n) {
        std::string leaf = stem;
        leaf += n == 1 ? " (kept copy)" : " (kept copy " + std::to_string(n) + ")";
        leaf += ext;
        std::string aside = Join(FolderOf(target), leaf);
        if (::renameat2(AT_FDCWD, copy.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            (void)SyncFolder(FolderOf(target));
            return aside;
        }
        if (errno == EEXIST) continue;
        if (errno != EINVAL) break;
        // No RENAME_NOREPLACE on this file system.
        if (::link(copy.c_str(), aside.c_str()) == 0) {
            (void)::unlink(copy.c_str());
            (void)SyncFolder(FolderOf(target));
            return aside;
        }
        if (errno != EEXIST) break;
    }
    return copy;
}

// Whether `now` is a state the rewrite recorded in k passes through: the old contents whole, or
// the start of the new ones (a kill after the file was emptied).
bool InRewrite(const KeptState& k, const std::string& now, const std::string& copy) {
    if (now.size() == k.oldSize && HashBytes(now.data(), now.size()) == k.oldHash) return true;
    return now.size() <= copy.size() && copy.compare(0, now.size(), now) == 0;
}

}  // namespace

ReadFileResult ReadWholeFile(const std::string& path, size_t maxBytes, std::string& out) {
    out.clear();
    // Non-blocking open: a FIFO or device must not stall the caller before the type check refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadFileResult::kNotFound : ReadFileResult::kError;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadFileResult::kError;
    }
    if (uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        return ReadFileResult::kTooLarge;
    }
    out.resize(size_t(st.st_size));
    size_t got = 0;
    ReadFileResult result = ReadFileResult::kOk;
    // The file may grow or shrink while it is read: read to its end, up to the limit. A full buffer
    // is grown only when a small read past it finds more (most files end where fstat said).
    for (;;) {
        if (got == out.size()) {
            char probe[256];
            const ssize_t n = ::read(fd, probe, sizeof probe);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result = ReadFileResult::kError;
                break;
            }
            if (n == 0) break;
            if (size_t(n) > maxBytes - got) {
                result = ReadFileResult::kTooLarge;
                break;
            }
            out.resize(std::min(maxBytes, out.size() + 65536));
            std::memcpy(out.data() + got, probe, size_t(n));
            got += size_t(n);
            continue;
        }
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result = ReadFileResult::kError;
            break;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    ::close(fd);
    if (result != ReadFileResult::kOk) {
        out.clear();
        return result;
    }
    out.resize(got);
    return result;
}

bool WriteAllToFd(int fd, const void* bytes, size_t size) {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool WriteAllAt(int fd, const void* bytes, size_t size, uint64_t offset, size_t* written) {
    const char* p = static_cast<const char*>(bytes);
    size_t done = 0;
    bool ok = true;
    while (done < size) {
        const ssize_t n = ::pwrite(fd, p + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += size_t(n);
    }
    if (written) *written = done;
    return ok;
}

bool MakeFolders(const std::string& folder, mode_t mode) {
    if (folder.empty()) return false;
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WriteErrorText(int error) {
    switch (error) {
        case ENOSPC:
        case EDQUOT:
            return "the disk is full";
        case EROFS:
            return "the disk is read-only";
        case EACCES:
        case EPERM:
            return "you have no permission to write there";
        case ENOENT:
        case ENOTDIR:
            return "the folder does not exist";
        case EFBIG:
            return "the file is too large";
        case ENAMETOOLONG:
            return "the name is too long";
        case ELOOP:
            return "it is a loop of symbolic links";
        case EISDIR:
            return "a folder has that name";
        default:
            break;
    }
    char buffer[256];
    const char* text = ::strerror_r(error, buffer, sizeof buffer);  // GNU: may return a static text
    return text ? text : "error " + std::to_string(error);
}

std::string SaveFailedText(const std::string& path, int error) {
    std::string text = WriteErrorText(error) + ".";
    if (SaveWasCutOff(path))
        return text +
               " The file may hold only part of this save; the complete save is kept beside it and is "
               "put in place when the file is opened next.";
    return text + " The file on disk was not changed.";
}

std::string SavedWithErrorText(const std::string& what, const std::string& path, int error) {
    return what + " \"" + path +
           "\" was saved, but then the disk reported an error: " + WriteErrorText(error) +
           ". The file holds the new save; it may be lost if the computer stops before the disk has stored "
           "it.";
}

std::string SetAsideText(const std::string& path, const std::vector<std::string>& aside) {
    if (aside.empty()) return {};
    std::string text =
        "Beside \"" + path + "\" lay " +
        (aside.size() == 1 ? std::string("a copy") : std::to_string(aside.size()) + " copies") +
        " that an interrupted save kept, which cannot be shown to belong to the file as it is now. "
        "The file was opened as it is; the " +
        (aside.size() == 1 ? "copy is" : "copies are") + " kept as ";
    for (size_t i = 0; i < aside.size(); ++i) text += (i ? ", \"" : "\"") + aside[i] + "\"";
    return text + ".";
}

std::string SaveTarget(const std::string& path) {
    std::string target;
    return ResolveTarget(path, target) ? target : path;
}

std::string TemporaryPrefix(const std::string& target) {
    const std::string name = BaseOf(target);
    size_t cut = std::min(name.size(), kPrefixBytes);
    // Not inside a UTF-8 sequence.
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return Join(FolderOf(target), "." + name.substr(0, cut) + kTempMarker);
}

std::vector<std::string> StaleTemporaries(const std::string& path) {
    const std::string target = SaveTarget(path);
    const std::string prefix = BaseOf(TemporaryPrefix(target));
    return FilesNamed(FolderOf(target), [&](const std::string& name) {
        return name.size() == prefix.size() + kTempRandom && name.compare(0, prefix.size(), prefix) == 0 &&
               std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(),
                           [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    });
}

int RemoveStaleTemporaries(const std::string& path) {
    int removed = 0;
    for (const std::string& file : StaleTemporaries(path)) removed += ::unlink(file.c_str()) == 0;
    return removed;
}

bool WriteFileAtomically(const std::string& path, const void* bytes, size_t size,
                         const AtomicWriteOptions& options, int* error) {
    int ignored = 0;
    int& err = error ? *error : ignored;
    err = 0;
    if (path.empty() || path.back() == '/') {
        err = EINVAL;
        return false;
    }
    std::string target;
    if (!ResolveTarget(path, target)) {
        err = ELOOP;
        return false;
    }
    const std::string folder = FolderOf(target);
    if (options.makeFolders && !MakeFolders(folder, options.folderMode)) {
        err = errno ? errno : EIO;
        return false;
    }
    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;
    std::string temp;
    const int fd = CreateTemporary(target, options.mode, temp);
    if (fd < 0) {
        err = errno;
        return false;
    }
    int e = 0;
    bool ok = true;
    bool ownerKept = true;
    if (exists) {
        // The replacement takes the old file's permission bits and owner.
        struct stat now;
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
        if (ok && ::fstat(fd, &now) == 0 && (now.st_uid != old.st_uid || now.st_gid != old.st_gid))
            ownerKept = ::fchown(fd, old.st_uid, old.st_gid) == 0 && ::fchmod(fd, old.st_mode & 07777) == 0;
    }
    if (ok && !(WriteAllToFd(fd, bytes, size) && ::fsync(fd) == 0)) ok = false;
    if (!ok) e = errno;
    if (::close(fd) != 0 && ok) {
        e = errno;
        ok = false;
    }
    // Other links, or an owner this process cannot give a new file: the file itself is rewritten.
    const bool inPlace = exists && S_ISREG(old.st_mode) &&
                         (old.st_nlink > 1 || (!ownerKept && ::access(target.c_str(), W_OK) == 0));
    KeptState replaced;
    const bool known = exists && !inPlace && FileIdentity(-1, target, replaced);
    bool damaged = false;
    if (ok && inPlace) {
        ok = ReplaceInPlace(temp, target, bytes, size, e, damaged);
        if (ok) {
            // The file holds the new contents (e, when set, is an error closing it).
            err = e;
            return true;
        }
    } else if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        e = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        err = e ? e : EIO;
        return false;
    }
    // The new file is in place; a failed flush of the folder may still lose the rename in a crash.
    if (!SyncFolder(folder)) err = errno ? errno : EIO;
    // Copies kept by an interrupted rewrite of the replaced file are obsolete now.
    if (known) RemoveKeptCopies(folder, replaced);
    RemoveGoneCopies(folder);
    return true;
}

std::string KeptCopyPath(const std::string& path, const void* bytes, size_t size) {
    const std::string target = SaveTarget(path);
    std::string previous;
    KeptState state;
    if (ReadWholeFile(target, kMaxInPlaceBytes, previous) != ReadFileResult::kOk ||
        !FileIdentity(-1, target, state))
        return {};
    state.oldSize = previous.size();
    state.oldHash = HashBytes(previous.data(), previous.size());
    state.newSize = size;
    state.newHash = HashBytes(bytes, size);
    return KeptCopyName(target, state);
}

namespace {

// The kept copies that may be target's (file): those beside it that name its inode, newest first,
// then the one its attribute names in another folder when that copy's anchor proves it its own.
std::vector<std::string> CopiesFor(const std::string& target, const KeptState& file) {
    const std::string folder = FolderOf(target);
    std::vector<std::string> copies = KeptCopies(folder, file.inode);
    const std::string named = KeptCopyNamedBy(target);
    if (named.empty()) return copies;
    KeptState k;
    bool full = false;
    char real[PATH_MAX];
    const bool beside = ::realpath(folder.c_str(), real) && FolderOf(named) == real;
    if (!beside && ParseKeptName(BaseOf(named), k, full) && full &&
        OwnerOf(named, k, file) == Owner::kThisFile)
        copies.push_back(named);
    else if (!beside && ::access(named.c_str(), F_OK) != 0)
        (void)::removexattr(target.c_str(), kKeptAttribute);  // the rewrite it named is over
    return copies;
}

}  // namespace

bool SaveWasCutOff(const std::string& path) {
    const std::string target = SaveTarget(path);
    KeptState file;
    if (!FileIdentity(-1, target, file)) return false;
    std::string now;
    bool read = false;
    for (const std::string& copy : CopiesFor(target, file)) {
        KeptState k;
        bool full = false;
        if (!ParseKeptName(BaseOf(copy), k, full) || !full || OwnerOf(copy, k, file) != Owner::kThisFile)
            continue;
        if (!read && ReadWholeFile(target, kMaxInPlaceBytes, now) != ReadFileResult::kOk) return true;
        read = true;
        // A rewrite that never started, or was undone, left the file as it was.
        if (now.size() != k.oldSize || HashBytes(now.data(), now.size()) != k.oldHash) return true;
    }
    return false;
}

ReadFileResult ReadSavedFile(const std::string& path, size_t maxBytes, std::string& out,
                             SaveRecovery* recovery, std::vector<std::string>* setAside) {
    if (recovery) *recovery = SaveRecovery::kNone;
    if (setAside) setAside->clear();
    const std::string target = SaveTarget(path);
    struct stat st;
    KeptState file;
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !FileIdentity(-1, target, file))
        return ReadWholeFile(path, maxBytes, out);
    RemoveGoneCopies(FolderOf(target));
    bool settled = false;  // the file holds the contents of one of its own kept copies
    for (const std::string& kept : CopiesFor(target, file)) {
        const std::string folder = FolderOf(kept);
        KeptState k;
        bool full = false;
        if (!ParseKeptName(BaseOf(kept), k, full)) continue;
        const Owner owner = full ? OwnerOf(kept, k, file) : Owner::kElsewhere;
        // The file it was kept for is gone (another file took its inode since).
        if (owner == Owner::kGone) {
            if (RemoveCopy(kept)) (void)SyncFolder(folder);
            continue;
        }
        std::string copy, now;
        if (ReadWholeFile(kept, maxBytes, copy) != ReadFileResult::kOk ||
            ReadWholeFile(target, maxBytes, now) != ReadFileResult::kOk)
            continue;
        const bool own = owner == Owner::kThisFile && copy.size() == k.newSize &&
                         HashBytes(copy.data(), copy.size()) == k.newHash;
        if (now == copy || (own && settled)) {
            // Done, or an older cut-off save of this file that a later one replaced.
            if (RemoveCopy(kept)) (void)SyncFolder(folder);
            settled |= own;
            continue;
        }
        if (own && InRewrite(k, now, copy)) {
            int error = 0;
            const Rewrite rewrite = RewriteInPlace(target, now, copy.data(), copy.size(), error);
            if (rewrite == Rewrite::kDone || rewrite == Rewrite::kDoneWithError) {
                if (RemoveCopy(kept)) (void)SyncFolder(folder);
                if (recovery) *recovery = SaveRecovery::kWrittenBack;
                settled = true;
                continue;
            }
            // The file cannot be written: the copy is read and stays until a save succeeds.
            if (recovery) *recovery = SaveRecovery::kFromCopy;
            out = std::move(copy);
            return ReadFileResult::kOk;
        }
        // Not provably a cut-off save of the file as it is now (another file's, or its owner
        // unknown): never written over it.
        const std::string aside = SetAside(kept);
        if (setAside) setAside->push_back(aside);
    }
    if (settled) (void)::removexattr(target.c_str(), kKeptAttribute);
    return ReadWholeFile(path, maxBytes, out);
}

}  // namespace plat
