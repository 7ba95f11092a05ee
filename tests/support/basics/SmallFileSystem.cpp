/*
 * Mounts a small file system on a folder inside a temporary directory, to test running out of
 * space or writing to a read-only volume. The constructor first moves the calling thread into a
 * private mount namespace, then mounts either a tmpfs or an ext4 image made with the system's
 * tools. Any step that fails returns early and leaves fReady false, which the destructor and
 * MakeReadOnly check before they touch the mount.
 */
#include "tests/support/basics/SmallFileSystem.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace testsupport {

namespace {

// Runs args quietly; true when it exits with 0.
bool Run(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> argv;
        // The pointers borrow from args, which stays alive in the child until execvp replaces the
        // process. If that fails, exit code 127 makes Run return false.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

SmallFileSystem::SmallFileSystem(size_t bytes, Kind kind) : fMount(fDir.File("fs")) {
    if (::mkdir(fMount.c_str(), 0755) != 0) return;
    if (::unshare(CLONE_NEWNS) != 0) return;
    // Mounts made here stay out of the namespace the test started in.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    if (kind == Kind::kExt4WithoutBirthTimes) {
        fReady = MountExt4(bytes);
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    fReady = ::mount("tmpfs", fMount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

bool SmallFileSystem::MountExt4(size_t bytes) {
    const std::string image = fDir.File("ext4.img");
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool sized = ::ftruncate(fd, off_t(bytes)) == 0;
    ::close(fd);
    // The mount program sets the loop device up (and frees it with the last unmount).
    return sized && Run({"mkfs.ext4", "-q", "-F", "-I", "128", image}) &&
           Run({"mount", "-t", "ext4", "-o", "loop,nosuid,nodev", image, fMount}) &&
           ::chmod(fMount.c_str(), 0755) == 0;
}

SmallFileSystem::~SmallFileSystem() {
    // This runs before fDir is destroyed, so the mount is detached before the temporary folder is
    // removed. MNT_DETACH lets it succeed even while a file in it is still open.
    if (fReady) (void)::umount2(fMount.c_str(), MNT_DETACH);
}

bool SmallFileSystem::Fill() const {
    const int fd = ::open(File("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // With no room even to create the file, the file system already counts as full; any other
    // error does not.
    if (fd < 0) return errno == ENOSPC;
    const std::vector<char> block(4096, 'f');
    bool full = false;
    for (;;) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        // A short write is not the end: the loop goes on until a write fails, and only ENOSPC sets
        // full.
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
    // A remount replaces the mount's flags, so nosuid and nodev are named again beside the
    // read-only flag to keep them.
    return fReady && ::mount(nullptr, fMount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV,
                             nullptr) == 0;
}

}  // namespace testsupport
