#pragma once

#include <cstddef>
#include <string>

#include "tests/support/basics/TempDir.h"

namespace testsupport {

// A tmpfs of a few kilobytes mounted in a mount namespace of the calling thread's own (unshare):
// saves into it can fill it, and it can be made read-only. Needs CAP_SYS_ADMIN; Ready() is false
// without it, and the test skips.
class SmallFileSystem {
public:
    explicit SmallFileSystem(size_t bytes);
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
    TempDir fDir;
    std::string fMount;
    bool fReady = false;
};

}  // namespace testsupport
