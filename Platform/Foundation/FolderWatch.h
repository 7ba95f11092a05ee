#pragma once

#include <string>
#include <vector>

namespace plat {

// Watches folders (not their subfolders) for files made, removed, renamed or written, through inotify.
// Folders missing when the watch starts are not watched. Fd() becomes readable when something
// happened; TakeChanges() drains what is pending without blocking. Used from one thread.
class FolderWatch {
public:
    explicit FolderWatch(const std::vector<std::string>& folders);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // -1 when no folder could be watched.
    int Fd() const { return fFd; }
    // True when at least one change arrived since the last call.
    bool TakeChanges();

private:
    int fFd = -1;
};

}  // namespace plat
