#pragma once

#include <string>
#include <vector>

namespace plat {

// Watches folders (not their subfolders) for files made, removed, renamed or written, through inotify.
// A folder missing when the watch starts, or removed later, is waited for: its nearest existing parent
// is watched until the path down to it is made, and its appearance counts as a change. Fd() becomes
// readable when something happened; TakeChanges() handles what is pending without blocking. Used from
// one thread.
class FolderWatch {
public:
    explicit FolderWatch(const std::vector<std::string>& folders);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // -1 when no folder (nor a parent of one) could be watched.
    int Fd() const { return fFd; }
    // True when at least one change arrived since the last call.
    bool TakeChanges();

private:
    struct Target {
        std::string folder;   // the folder asked for
        std::string watched;  // the folder watched for it: itself, or its nearest existing parent
        int wd = -1;
    };
    // Watches the folder, else its nearest existing parent; true when the folder itself is watched.
    bool Arm(Target& target);
    // An event on a watch: true when it is a change of a folder asked for (or that folder appeared).
    bool Handle(int wd, uint32_t mask, const char* name);

    int fFd = -1;
    std::vector<Target> fTargets;
};

}  // namespace plat
