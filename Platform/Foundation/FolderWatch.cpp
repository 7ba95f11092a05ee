#include "Platform/Foundation/FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace plat {

FolderWatch::FolderWatch(const std::vector<std::string>& folders) {
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    bool any = false;
    for (const std::string& folder : folders) {
        constexpr uint32_t kEvents =
            IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_ONLYDIR;
        if (::inotify_add_watch(fd, folder.c_str(), kEvents) >= 0) any = true;
    }
    if (!any) {
        ::close(fd);
        return;
    }
    fFd = fd;
}

FolderWatch::~FolderWatch() {
    if (fFd >= 0) ::close(fFd);
}

bool FolderWatch::TakeChanges() {
    if (fFd < 0) return false;
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fFd, buffer, sizeof buffer);
        if (n > 0) {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return changed;
    }
}

}  // namespace plat
