#include "Platform/Foundation/FileIO.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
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

// Rewrites a file that has other hard links in place (the new contents already proved writable in
// a temporary file); on failure it puts the previous contents back.
bool RewriteInPlace(const std::string& target, const void* bytes, size_t size, int& error) {
    std::string previous;
    const ReadFileResult read = ReadWholeFile(target, kMaxInPlaceBytes, previous);
    if (read != ReadFileResult::kOk) {
        error = read == ReadFileResult::kTooLarge ? EFBIG : (errno ? errno : EIO);
        return false;
    }
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    bool ok = WriteAllAt(fd, bytes, size, 0) && ::ftruncate(fd, off_t(size)) == 0 && ::fsync(fd) == 0;
    if (!ok) {
        error = errno ? errno : EIO;
        (void)WriteAllAt(fd, previous.data(), previous.size(), 0);
        (void)::ftruncate(fd, off_t(previous.size()));
        (void)::fsync(fd);
    }
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    return ok;
}

void SyncFolder(const std::string& folder) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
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

int RemoveStaleTemporaries(const std::string& path) {
    const std::string target = SaveTarget(path);
    const std::string folder = FolderOf(target);
    const std::string prefix = BaseOf(TemporaryPrefix(target));
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return 0;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + kTempRandom || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        if (!std::all_of(name.begin() + std::ptrdiff_t(prefix.size()), name.end(),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }))
            continue;
        stale.push_back(Join(folder, name));
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& file : stale) {
        struct stat st;
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(file.c_str()) == 0) ++removed;
    }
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
    std::string temp = TemporaryPrefix(target) + "XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        err = errno;
        return false;
    }
    mode_t mode = options.mode;
    if (options.keepExistingMode && exists) mode = old.st_mode & 07777;
    int e = 0;
    bool ok = ::fchmod(fd, mode) == 0;
    if (ok && !(WriteAllToFd(fd, bytes, size) && ::fsync(fd) == 0)) ok = false;
    if (!ok) e = errno;
    if (::close(fd) != 0 && ok) {
        e = errno;
        ok = false;
    }
    const bool inPlace = exists && S_ISREG(old.st_mode) && old.st_nlink > 1;
    if (ok && inPlace) {
        ok = RewriteInPlace(target, bytes, size, e);
    } else if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        e = errno;
        ok = false;
    }
    if (!ok || inPlace) ::unlink(temp.c_str());
    if (!ok) {
        err = e ? e : EIO;
        return false;
    }
    SyncFolder(folder);
    return true;
}

}  // namespace plat
