#include "Platform/Foundation/FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace plat {
namespace {

constexpr uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                                   IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// On a parent only the next folder down the path matters.
constexpr uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string WatchParentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The first component of folder below parent ("b" for /a and /a/b/c), empty when folder is not below it.
std::string NextComponent(const std::string& parent, const std::string& folder) {
    const std::string prefix = parent == "/" ? parent : parent + "/";
    if (folder.compare(0, prefix.size(), prefix) != 0) return {};
    const std::string rest = folder.substr(prefix.size());
    return rest.substr(0, rest.find('/'));
}

}  // namespace

FolderWatch::FolderWatch(const std::vector<std::string>& folders) {
    fFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fFd < 0) return;
    bool any = false;
    for (const std::string& folder : folders) {
        if (folder.empty() || folder[0] != '/') continue;
        Target target{folder, {}, -1};
        (void)Arm(target);
        any = any || target.wd >= 0;
        fTargets.push_back(std::move(target));
    }
    if (!any) {
        ::close(fFd);
        fFd = -1;
    }
}

FolderWatch::~FolderWatch() {
    if (fFd >= 0) ::close(fFd);
}

bool FolderWatch::Arm(Target& target) {
    // Watch descriptors are shared by folders watched twice; the kernel keeps one per inode, and a
    // shared one is left in place.
    if (target.wd >= 0) {
        bool shared = false;
        for (const Target& t : fTargets) shared = shared || (&t != &target && t.wd == target.wd);
        if (!shared) (void)::inotify_rm_watch(fFd, target.wd);
        target.wd = -1;
    }
    for (std::string path = target.folder; !path.empty(); path = WatchParentFolder(path)) {
        const uint32_t events = path == target.folder ? kFolderEvents : kParentEvents;
        const int wd = ::inotify_add_watch(fFd, path.c_str(), events | IN_MASK_ADD);
        if (wd >= 0) {
            target.wd = wd;
            target.watched = path;
            return path == target.folder;
        }
        if (errno != ENOENT && errno != ENOTDIR) return false;
        if (path == "/") break;
    }
    return false;
}

bool FolderWatch::Handle(int wd, uint32_t mask, const char* name) {
    bool changed = false;
    for (Target& t : fTargets) {
        if (t.wd != wd) continue;
        const bool waiting = t.watched != t.folder;
        if (mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
            // The folder (or the parent waited on) went away: wait on what is left of the path.
            changed = changed || !waiting;
            t.wd = -1;
            changed = Arm(t) || changed;
            continue;
        }
        if (!waiting) {
            changed = true;
            continue;
        }
        if (name && NextComponent(t.watched, t.folder) == name && Arm(t)) changed = true;
    }
    return changed;
}

bool FolderWatch::TakeChanges() {
    if (fFd < 0) return false;
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return changed;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = event.len ? buffer + at + sizeof(inotify_event) : nullptr;
            if (event.mask & IN_Q_OVERFLOW) {
                changed = true;
                for (Target& t : fTargets) (void)Arm(t);
            } else if (Handle(event.wd, event.mask, name)) {
                changed = true;
            }
            at += ssize_t(sizeof(inotify_event)) + event.len;
        }
    }
}

}  // namespace plat
