/*
 * Turns a mount table into a list of named volumes and finds the volume that holds a path. Table
 * text goes through ParseMountTable to mount points and on to VolumesFromMountPoints, which puts
 * the start-up volume at index 0. MountedVolumes reuses a process-wide snapshot of parsed points
 * for tables below /proc/, while each MountWatcher keeps its own descriptor and last list to
 * compare with. gVolumeMutex guards the table path and roots, the snapshot has its own mutex, and
 * the two are not held together.
 */
#include "Platform/Foundation/Volumes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace plat {
namespace {

std::mutex gVolumeMutex;
std::string gTablePath;
std::vector<std::string> gRoots;

const std::vector<std::string>& DefaultRoots() {
    static const std::vector<std::string> roots = {"/media", "/mnt", "/run/media"};
    return roots;
}

// Copies both settings out under the lock, so callers read the table without holding it. An empty
// path and an empty root list fall back to their defaults separately.
void Settings(std::string& table, std::vector<std::string>& roots) {
    std::lock_guard<std::mutex> lock(gVolumeMutex);
    table = gTablePath.empty() ? std::string("/proc/self/mounts") : gTablePath;
    roots = gRoots.empty() ? DefaultRoots() : gRoots;
}

// The kernel writes blank, tab, newline and backslash in mount points as \ooo.
std::string DecodeField(const std::string& s) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        // Three characters must follow the backslash, so s[i + k] below stays in range. For \040
        // the loop gives v = 0, 4, 32, a blank, and i moves on by 4; \400 would be 256, which does
        // not fit a byte, and is kept as written.
        bool octal = s[i] == '\\' && s.size() - i > 3;
        int v = 0;
        for (size_t k = 1; octal && k <= 3; ++k) {
            octal = s[i + k] >= '0' && s[i + k] <= '7';
            v = v * 8 + (s[i + k] - '0');
        }
        if (octal && v < 256) {
            out += static_cast<char>(v);
            i += 4;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// Bounded read: mount tables are small, but /proc files report no size.
std::string ReadTable(int fd) {
    std::string text;
    char buf[8192];
    // The same descriptor is read many times, so each read starts again at the beginning; if the
    // rewind fails the result is empty text.
    if (lseek(fd, 0, SEEK_SET) < 0) return text;
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 && text.size() < (16u << 20))
        text.append(buf, static_cast<size_t>(n));
    return text;
}

std::vector<Volume> ReadVolumes(int fd) {
    std::string table;
    std::vector<std::string> roots;
    Settings(table, roots);
    return VolumesFromMountPoints(ParseMountTable(ReadTable(fd)), roots);
}

size_t Depth(const std::string& path, const std::string& root) {
    // Gives 0 unless path lies below root. With root /media, /media/usb gives 1 and
    // /media/disks/usb gives 2; /media itself is too short and /mediafiles/usb has no slash right
    // after the root, so both give 0.
    if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/')
        return 0;
    size_t depth = 1;
    for (size_t i = root.size() + 1; i < path.size(); ++i) depth += path[i] == '/';
    return depth;
}

}  // namespace

std::vector<std::string> ParseMountTable(const std::string& text) {
    std::vector<std::string> points;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string fields[3];
        int count = 0;
        size_t i = pos;
        while (i < end && count < 3) {
            while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
            size_t start = i;
            while (i < end && text[i] != ' ' && text[i] != '\t') ++i;
            if (i > start) fields[count++] = text.substr(start, i - start);
        }
        // A field is counted only when it has characters, so with three counted fields[1][0]
        // exists. Entries whose mount point is not an absolute path are dropped here.
        if (count == 3 && fields[1][0] == '/') {
            // Decoding comes after the split, so an escaped blank inside a mount point does not
            // end the field.
            std::string point = DecodeField(fields[1]);
            while (point.size() > 1 && point.back() == '/') point.pop_back();
            points.push_back(point);
        }
        pos = end + 1;
    }
    return points;
}

std::vector<Volume> VolumesFromMountPoints(const std::vector<std::string>& mountPoints,
                                           const std::vector<std::string>& roots) {
    // VolumeOfPath falls back to element 0, so this entry must stay first. Being in the list
    // already, it also keeps a later mount point from taking its name.
    std::vector<Volume> volumes = {{kStartupVolumeName, "/"}};
    for (const std::string& point : mountPoints) {
        bool underRoot = false;
        for (const std::string& root : roots) {
            size_t d = Depth(point, root);
            if (d == 1 || d == 2) underRoot = true;
        }
        if (!underRoot) continue;
        std::string name = point.substr(point.find_last_of('/') + 1);
        bool taken = false;
        for (const Volume& v : volumes) taken = taken || v.name == name;
        if (!taken) volumes.push_back({name, point});
    }
    return volumes;
}

namespace {

// The kernel's mount table as last read, kept open: read again only when the kernel signals a change
// (POLLPRI; the poll itself takes the signal) or the process moved to another mount namespace. A
// forked child opens its own (the signal belongs to the open file, which it would share).
struct MountSnapshot {
    std::mutex mutex;
    int fd = -1;
    std::string table;
    pid_t owner = 0;
    ino_t space = 0;
    std::vector<std::string> points;
};

MountSnapshot& Snapshot() {
    static MountSnapshot* snapshot = new MountSnapshot;  // left for the exit: other threads may ask
    return *snapshot;
}

ino_t MountNamespace() {
    struct stat st;
    return stat("/proc/self/ns/mnt", &st) == 0 ? st.st_ino : 0;
}

bool KernelMountPoints(const std::string& table, std::vector<std::string>& points) {
    MountSnapshot& s = Snapshot();
    std::lock_guard<std::mutex> lock(s.mutex);
    const ino_t space = MountNamespace();
    const pid_t self = getpid();
    // The first call, a new namespace, another table path or a fork each call for a fresh
    // descriptor and a full read.
    bool stale = s.fd < 0 || space != s.space || table != s.table || self != s.owner;
    if (stale) {
        if (s.fd >= 0) close(s.fd);
        s.fd = open(table.c_str(), O_RDONLY | O_CLOEXEC);
        if (s.fd < 0) return false;
        s.table = table;
        s.owner = self;
        s.space = space;
    } else {
        struct pollfd p = {s.fd, POLLPRI, 0};
        // The timeout of 0 checks without waiting. The signal is taken before the table is read,
        // so a change that arrives during the read is signalled again at the next call instead of
        // being lost.
        stale = poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
    }
    if (stale) s.points = ParseMountTable(ReadTable(s.fd));
    points = s.points;
    return true;
}

}  // namespace

std::vector<Volume> MountedVolumes() {
    std::string table;
    std::vector<std::string> roots;
    Settings(table, roots);
    // The kernel's tables signal their changes; a test's file is read at every call.
    if (table.rfind("/proc/", 0) == 0) {
        std::vector<std::string> points;
        if (!KernelMountPoints(table, points)) return {{kStartupVolumeName, "/"}};
        return VolumesFromMountPoints(points, roots);
    }
    int fd = open(table.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {{kStartupVolumeName, "/"}};
    std::vector<Volume> volumes = ReadVolumes(fd);
    close(fd);
    return volumes;
}

Volume VolumeOfPath(const std::string& absolutePath, std::string& inside) {
    std::vector<Volume> volumes = MountedVolumes();
    const Volume* best = &volumes[0];
    for (const Volume& v : volumes) {
        if (v.mountPoint.size() <= best->mountPoint.size()) continue;
        // The slash test stops /media/usb from claiming /media/usb2/a; the mount point itself,
        // with nothing after it, does match.
        if (absolutePath.compare(0, v.mountPoint.size(), v.mountPoint) == 0 &&
            (absolutePath.size() == v.mountPoint.size() || absolutePath[v.mountPoint.size()] == '/'))
            best = &v;
    }
    // For /media/usb/a.txt on /media/usb this leaves /a.txt, and for /media/usb an empty string.
    // The start-up mount point is not cut off, since its one slash also begins the inside path.
    inside = best->mountPoint == "/" ? absolutePath : absolutePath.substr(best->mountPoint.size());
    if (inside == "/") inside.clear();
    return *best;
}

void SetMountTableForTesting(const std::string& path, const std::vector<std::string>& roots) {
    std::lock_guard<std::mutex> lock(gVolumeMutex);
    gTablePath = path;
    gRoots = roots;
}

std::string MountTablePath() {
    std::string table;
    std::vector<std::string> roots;
    Settings(table, roots);
    return table;
}

MountWatcher::MountWatcher() {
    fFd = open(MountTablePath().c_str(), O_RDONLY | O_CLOEXEC);
    if (fFd < 0) return;
    // The first Poll compares with this list, so volumes already mounted at construction are not
    // reported as new.
    fVolumes = ReadVolumes(fFd);
    fEpoll = epoll_create1(EPOLL_CLOEXEC);
    // Without an epoll set FileDescriptor gives -1, but Poll still works, as it reads the table
    // again at each call.
    if (fEpoll < 0) return;
    struct epoll_event ev = {};
    ev.events = EPOLLPRI;
    epoll_ctl(fEpoll, EPOLL_CTL_ADD, fFd, &ev);  // refused for plain files: then never readable
}

MountWatcher::~MountWatcher() {
    if (fEpoll >= 0) close(fEpoll);
    if (fFd >= 0) close(fFd);
}

void MountWatcher::Poll(std::vector<Volume>& mounted, std::vector<Volume>& unmounted) {
    mounted.clear();
    unmounted.clear();
    if (fFd < 0) return;
    struct epoll_event events[4];
    if (fEpoll >= 0) epoll_wait(fEpoll, events, 4, 0);  // takes the change signal
    std::vector<Volume> now = ReadVolumes(fFd);
    Diff(fVolumes, now, mounted, unmounted);
    fVolumes = std::move(now);
}

// Appends to both outputs without clearing them, which Poll does first. A name that moved to
// another mount point gives two entries, one unmounted and one mounted.
void MountWatcher::Diff(const std::vector<Volume>& before, const std::vector<Volume>& after,
                        std::vector<Volume>& mounted, std::vector<Volume>& unmounted) {
    auto contains = [](const std::vector<Volume>& list, const Volume& v) {
        for (const Volume& w : list) {
            if (w.name == v.name && w.mountPoint == v.mountPoint) return true;
        }
        return false;
    };
    for (const Volume& v : after) {
        if (!contains(before, v)) mounted.push_back(v);
    }
    for (const Volume& v : before) {
        if (!contains(after, v)) unmounted.push_back(v);
    }
}

}  // namespace plat
