#pragma once

#include <cstddef>
#include <string>

#include "tests/support/basics/TempDir.h"

namespace testsupport {

// A small file system mounted in a mount namespace of the calling thread's own (unshare), and in
// the programs it starts: a tmpfs of a few kilobytes (saves into it can fill it, and it can be made
// read-only), or an ext4 image with 128-byte inodes, which records no birth times and hands a freed
// inode to the next new file. Needs CAP_SYS_ADMIN (and loop devices for ext4); Ready() is false
// without it, and the test skips.
class SmallFileSystem {
public:
    enum class Kind { kTmpfs, kExt4WithoutBirthTimes };
    explicit SmallFileSystem(size_t bytes, Kind kind = Kind::kTmpfs);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Ready() const { return fReady; }
    const std::string& Path() const { return fMount; }
    std::string File(const std::string& name) const { return fMount + "/" + name; }
    // Takes every free byte with one file ("filler"); true when the file system is full.
    bool Fill() const;
    bool MakeReadOnly() const;

private:
    bool MountExt4(size_t bytes);

    TempDir fDir;
    std::string fMount;
    bool fReady = false;
};

}  // namespace testsupport
