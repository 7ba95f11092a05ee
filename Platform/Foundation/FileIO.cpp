#include "Platform/Foundation/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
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

// The kept copy of an in-place rewrite of target, named after the file's inode so that a save
// through any of its links in that folder finds it.
std::string KeptSuffix(ino_t inode) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(inode));
    return std::string(kKeptMarker) + hex;
}

std::string KeptCopyName(const std::string& target, ino_t inode) {
    const std::string prefix = TemporaryPrefix(target);
    return prefix.substr(0, prefix.size() - (sizeof kTempMarker - 1)) + KeptSuffix(inode);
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

// The kept copies of the file with that inode in folder, newest first.
std::vector<std::string> KeptCopies(const std::string& folder, ino_t inode) {
    const std::string suffix = KeptSuffix(inode);
    return FilesNamed(folder, [&](const std::string& name) {
        return name.size() > suffix.size() + 1 && name[0] == '.' &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
}

void SyncFolder(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

void RemoveKeptCopies(const std::string& folder, ino_t inode) {
    bool removed = false;
    for (const std::string& file : KeptCopies(folder, inode)) removed |= ::unlink(file.c_str()) == 0;
    if (removed) SyncFolder(folder);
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

// Writes the whole contents over target's own bytes and flushes them.
bool OverwriteWhole(int fd, const void* bytes, size_t size) {
    return WriteAllAt(fd, bytes, size, 0) && ::ftruncate(fd, off_t(size)) == 0 && ::fsync(fd) == 0;
}

// Rewrites target in place (its other links see the new contents). The complete new contents are
// already on disk in a kept copy beside it, so a cut-off rewrite is finished by the next read. On
// failure the previous contents are put back; *restored tells whether that reached the disk.
bool RewriteInPlace(const std::string& target, const void* bytes, size_t size, int& error, bool& restored) {
    restored = false;
    std::string previous;
    const ReadFileResult read = ReadWholeFile(target, kMaxInPlaceBytes, previous);
    if (read != ReadFileResult::kOk) {
        error = read == ReadFileResult::kTooLarge ? EFBIG : (errno ? errno : EIO);
        restored = true;
        return false;
    }
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        restored = true;
        return false;
    }
    bool ok = OverwriteWhole(fd, bytes, size);
    if (!ok) {
        error = errno ? errno : EIO;
        restored = OverwriteWhole(fd, previous.data(), previous.size());
    }
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    return ok;
}

// Renames the flushed temporary to target's kept copy, rewrites target in place, then removes the
// copy. The copy stays when target may be damaged.
bool ReplaceInPlace(const std::string& temp, const std::string& target, ino_t inode, const void* bytes,
                    size_t size, int& error) {
    const std::string folder = FolderOf(target);
    const std::string kept = KeptCopyName(target, inode);
    if (::rename(temp.c_str(), kept.c_str()) != 0) {
        error = errno;
        return false;
    }
    SyncFolder(folder);
    bool restored = false;
    const bool ok = RewriteInPlace(target, bytes, size, error, restored);
    if (ok || restored) RemoveKeptCopies(folder, inode);
    return ok;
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
    // The file may grow or shrink while it is read: read to its end, up to the limit.
    for (;;) {
        if (got == out.size()) {
            if (out.size() >= maxBytes) {
                char probe;
                const ssize_t n = ::read(fd, &probe, 1);
                if (n > 0)
                    result = ReadFileResult::kTooLarge;
                else if (n < 0 && errno == EINTR)
                    continue;
                else if (n < 0)
                    result = ReadFileResult::kError;
                break;
            }
            out.resize(std::min(maxBytes, out.size() + 65536));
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
    if (ok && inPlace) {
        ok = ReplaceInPlace(temp, target, old.st_ino, bytes, size, e);
    } else if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        e = errno;
        ok = false;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        err = e ? e : EIO;
        return false;
    }
    SyncFolder(folder);
    // Copies kept by an interrupted rewrite of the replaced file are obsolete now.
    if (exists && !inPlace) RemoveKeptCopies(folder, old.st_ino);
    return true;
}

ReadFileResult ReadSavedFile(const std::string& path, size_t maxBytes, std::string& out,
                             SaveRecovery* recovery) {
    if (recovery) *recovery = SaveRecovery::kNone;
    const std::string target = SaveTarget(path);
    struct stat st;
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const std::string folder = FolderOf(target);
        const std::vector<std::string> kept = KeptCopies(folder, st.st_ino);
        std::string copy;
        if (!kept.empty() && ReadWholeFile(kept.front(), maxBytes, copy) == ReadFileResult::kOk) {
            std::string now;
            const ReadFileResult read = ReadWholeFile(target, maxBytes, now);
            if (read == ReadFileResult::kOk && now == copy) {
                RemoveKeptCopies(folder, st.st_ino);
            } else {
                int error = 0;
                bool restored = false;
                if (RewriteInPlace(target, copy.data(), copy.size(), error, restored)) {
                    RemoveKeptCopies(folder, st.st_ino);
                    if (recovery) *recovery = SaveRecovery::kWrittenBack;
                } else {
                    if (recovery) *recovery = SaveRecovery::kFromCopy;
                    out = std::move(copy);
                    return ReadFileResult::kOk;
                }
            }
        }
    }
    return ReadWholeFile(path, maxBytes, out);
}

}  // namespace plat
