#include "tests/support/basics/SmallFileSystem.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace testsupport {

SmallFileSystem::SmallFileSystem(size_t bytes) : fMount(fDir.File("fs")) {
    if (::mkdir(fMount.c_str(), 0755) != 0) return;
    if (::unshare(CLONE_NEWNS) != 0) return;
    // Mounts made here stay out of the namespace the test started in.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    fReady = ::mount("tmpfs", fMount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    if (fReady) (void)::umount2(fMount.c_str(), MNT_DETACH);
}

bool SmallFileSystem::Fill() const {
    const int fd = ::open(File("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return errno == ENOSPC;
    const std::vector<char> block(4096, 'f');
    bool full = false;
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        full = n < 0 && errno == ENOSPC;
        break;
    }
    // Smaller pieces take what a block did not.
    while (full) {
        const ssize_t n = ::write(fd, block.data(), 1);
        if (n < 0) break;
    }
    ::close(fd);
    return full;
}

bool SmallFileSystem::MakeReadOnly() const {
    return fReady && ::mount(nullptr, fMount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                             nullptr) == 0;
}

}  // namespace testsupport
